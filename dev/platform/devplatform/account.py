"""The member's own data: profile, quota, uploads and a small paid call."""
import os
import secrets

from flask import Blueprint, current_app, g, request, send_file
from PIL import Image, UnidentifiedImageError

from . import billing, referral, store
from .web import Refusal, body, db, member_required, now, ok, text

bp = Blueprint("account", __name__)

AVATAR_LIMIT = 1024 * 1024
QR_LIMIT = 2 * 1024 * 1024
IMAGE_TYPES = {"PNG": ("image/png", ".png"), "JPEG": ("image/jpeg", ".jpg"),
               "WEBP": ("image/webp", ".webp"), "GIF": ("image/gif", ".gif")}
# uploads served back under our own origin keep their type only when it cannot run as a page
SERVED_PREFIXES = ("image/", "video/", "audio/")
IMAGE_CATEGORIES = ("avatar", "agent-qr")


def profile_of(user):
    running = billing.current(db(), user["id"], now())
    return {
        "id": user["id"],
        "account": user["email"],
        "email": user["email"],
        "nickname": user["nickname"],
        "avatar": user["avatar"],
        "phone": "",
        "planName": running["planName"],
        "expiredAt": running["expiredAt"],
        "inviteCode": user["invite_code"],
        **referral.profile_fields(db(), user["id"]),
        "wechatBound": user["wechat_openid"] is not None,
    }


def quota_of(user):
    running = billing.current(db(), user["id"], now())
    return {"cashBalance": billing.yuan(user["balance_cents"]), "expiredAt": running["expiredAt"],
            "subscription": running if running["status"] == "active" else None}


def session_of(user, token):
    return {"token": token, "profile": profile_of(user), "quota": quota_of(user)}


@bp.get("/api/client/account/profile")
@member_required
def profile():
    return ok(profile_of(g.user))


@bp.post("/api/client/account/profile")
@member_required
def save_profile():
    data = body()
    nickname = text(data, "nickname")
    avatar = text(data, "avatar")
    # a member without a nickname yet may still set an avatar; a nickname cannot be emptied
    if not nickname and g.user["nickname"]:
        raise Refusal("昵称不能为空")
    if len(nickname) > 32:
        raise Refusal("昵称最多 32 个字符")
    if avatar and not (avatar.startswith("/media/") or avatar.lower().startswith(("http://", "https://"))):
        raise Refusal("头像地址无效")
    return ok(profile_of(store.update_profile(db(), g.user["id"], nickname, avatar)))


@bp.get("/api/client/account/quota")
@member_required
def quota():
    return ok(quota_of(g.user))


@bp.post("/api/client/media/upload")
@member_required
def upload():
    upload = request.files.get("file")
    if upload is None or not upload.filename:
        raise Refusal("请选择要上传的文件")
    category = (request.form.get("category") or "file").strip()
    if not (0 < len(category) <= 32 and all(c.isalnum() or c == "-" for c in category)):
        raise Refusal("上传分类无效")
    content = upload.read()
    if not content:
        raise Refusal("上传文件为空")
    content_type = upload.mimetype if upload.mimetype.startswith(SERVED_PREFIXES) else "application/octet-stream"
    extension = os.path.splitext(upload.filename)[1].lower()[:10]
    if category in IMAGE_CATEGORIES:
        if category == "avatar" and len(content) > AVATAR_LIMIT:
            raise Refusal("头像请小于 1MB")
        if category == "agent-qr" and len(content) > QR_LIMIT:
            raise Refusal("二维码图片请小于 2MB")
        content_type, extension = _image_kind(upload.stream)
    media_id = secrets.token_hex(12)
    file_name = media_id + "".join(c for c in extension if c.isalnum() or c == ".")
    folder = current_app.config["MEDIA_DIR"]
    with open(os.path.join(folder, file_name), "wb") as f:
        f.write(content)
    db().execute("INSERT INTO media (id, user_id, category, name, content_type, size, file_name, created_at)"
                 " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                 (media_id, g.user["id"], category, upload.filename[:200], content_type, len(content),
                  file_name, now()))
    return ok({"id": media_id, "url": "/media/" + media_id, "name": upload.filename[:200],
               "size": len(content), "contentType": content_type, "category": category})


def _image_kind(stream):
    stream.seek(0)
    try:
        with Image.open(stream) as image:
            kind = IMAGE_TYPES.get(image.format)
            image.verify()
    except (UnidentifiedImageError, OSError, SyntaxError):
        kind = None
    if kind is None:
        raise Refusal("请选择图片文件")
    return kind


@bp.get("/media/<media_id>")
def media(media_id):
    row = db().execute("SELECT * FROM media WHERE id = ?", (media_id,)).fetchone()
    if row is None:
        raise Refusal("SYSTEM_E404 文件不存在", 404)
    resp = send_file(os.path.join(current_app.config["MEDIA_DIR"], row["file_name"]),
                     mimetype=row["content_type"], max_age=3600)
    resp.headers["X-Content-Type-Options"] = "nosniff"
    return resp


@bp.post("/api/client/dev/charge")
@member_required
def charge():
    """Takes an amount off the balance, so that balance refusals can be seen and tested."""
    data = body()
    try:
        amount = float(text(data, "amount") or "1")
    except ValueError:
        amount = 0
    if not 0 < amount <= 100000:
        raise Refusal("SYSTEM_E400 扣费金额无效")
    cents = round(amount * 100)
    user, conn = g.user, db()
    try:
        with store.transaction(conn):
            entry = billing.post(conn, user["id"], -cents, "dev_charge", "consume", now(),
                                 model_name=text(data, "modelName")[:64])
    except billing.Short:
        raise Refusal("余额不足，请充值后再试（当前余额 ¥%.2f）" % (user["balance_cents"] / 100), 402) from None
    return ok({"charged": cents / 100, "chargeId": entry, "quota": quota_of(store.user_by_id(conn, user["id"]))})


@bp.post("/api/client/dev/refund")
@member_required
def refund():
    """Gives a dev charge back once, as a failed task's refund would."""
    data, conn = body(), db()
    try:
        with store.transaction(conn):
            billing.refund(conn, g.user["id"], data.get("chargeId"), now())
    except ValueError as err:
        raise Refusal(str(err)) from None
    return ok({"quota": quota_of(store.user_by_id(conn, g.user["id"]))})
