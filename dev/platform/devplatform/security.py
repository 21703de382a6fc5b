"""Account security of a signed-in member: e-mail change and password change by code, WeChat unbinding."""
from flask import Blueprint, g

from . import store
from .account import profile_of
from .auth import check_new_password, email_of, send_code, take_code
from .web import Refusal, body, db, member_required, ok, text

bp = Blueprint("security", __name__, url_prefix="/api/client/account")

CHANNELS = ("email", "phone")


def email_purpose():
    # a code belongs to the member who asked for it, not just to the address
    return "change-email:%d" % g.user["id"]


@bp.post("/change-email/send-code")
@member_required
def change_email_send_code():
    data = body()
    email = email_of({"email": text(data, "newEmail")})
    if email == g.user["email"]:
        raise Refusal("新邮箱与当前邮箱相同")
    if store.user_by_email(db(), email) is not None:
        raise Refusal("该邮箱已被其他账号使用")
    return ok(send_code(email, email_purpose()))


@bp.post("/change-email/confirm")
@member_required
def change_email_confirm():
    data = body()
    code = text(data, "code")
    if not (text(data, "newEmail") and code):
        raise Refusal("请填写新邮箱和验证码")
    email = email_of({"email": text(data, "newEmail")})
    conn = db()
    with store.transaction(conn):
        if store.user_by_email(conn, email) is not None:
            raise Refusal("该邮箱已被其他账号使用")
        take_code(email, email_purpose(), code)
        conn.execute("UPDATE users SET email = ? WHERE id = ?", (email, g.user["id"]))
    return ok(profile_of(store.user_by_id(conn, g.user["id"])))


def channel_of(data):
    channel = text(data, "channel") or "email"
    if channel not in CHANNELS:
        raise Refusal("验证方式无效")
    if channel == "phone":
        # members of this server have no phone number
        raise Refusal("当前账号未绑定手机号，请使用邮箱验证")
    return channel


@bp.post("/change-password/send-code")
@member_required
def change_password_send_code():
    channel_of(body())
    return ok(send_code(g.user["email"], "change-password"))


@bp.post("/change-password/confirm")
@member_required
def change_password_confirm():
    data = body()
    channel_of(data)
    code, password = text(data, "code"), text(data, "newPassword")
    if not (code and password):
        raise Refusal("请填写验证码和新密码")
    check_new_password(password)
    conn = db()
    with store.transaction(conn):
        take_code(g.user["email"], "change-password", code)
        store.set_password(conn, g.user["id"], password, keep_token=g.token)
    return ok(None)


@bp.post("/wechat-mp/unbind")
@member_required
def wechat_unbind():
    if g.user["wechat_openid"] is None:
        raise Refusal("当前账号未绑定微信")
    db().execute("UPDATE users SET wechat_openid = NULL WHERE id = ?", (g.user["id"],))
    return ok(None)
