"""The materials square: members publish their works with a price, others find and buy them.

A purchase is one transaction: the buyer's charge, the author's income and the purchase row
together, with the purchase unique per buyer and material, so a work is paid for once however
many download requests race. Only the member's own files are published, as copies, so deleting
the task that made them does not take a bought work away; images and videos get a watermarked
preview and only an owner or a buyer is told where the originals are.
"""
import io
import json
import os
import re
import secrets
import sqlite3
import subprocess
import tempfile
from urllib.parse import urlsplit

from flask import Blueprint, current_app, g, request
from PIL import Image, ImageDraw, UnidentifiedImageError

from . import billing, imaging, store, videos
from .images import absolute
from .web import Refusal, bearer_token, body, db, member_required, now, ok, positive_arg, text

bp = Blueprint("materials", __name__)

SCHEMA = """
CREATE TABLE IF NOT EXISTS materials (
  id INTEGER PRIMARY KEY,
  material_key TEXT NOT NULL UNIQUE,
  user_id INTEGER NOT NULL REFERENCES users(id),
  source_type TEXT NOT NULL,
  source_ref TEXT NOT NULL,
  media_type TEXT NOT NULL,
  title TEXT NOT NULL,
  description TEXT NOT NULL,
  preview_url TEXT NOT NULL,
  images TEXT NOT NULL,
  download_urls TEXT NOT NULL,
  tags TEXT NOT NULL,
  price_cents INTEGER NOT NULL,
  status TEXT NOT NULL,
  download_count INTEGER NOT NULL DEFAULT 0,
  published_at REAL NOT NULL
);
CREATE INDEX IF NOT EXISTS materials_by_status ON materials(status, published_at);
CREATE INDEX IF NOT EXISTS materials_by_user ON materials(user_id, source_type, source_ref);
CREATE TABLE IF NOT EXISTS material_purchases (
  material_id INTEGER NOT NULL REFERENCES materials(id),
  buyer_id INTEGER NOT NULL REFERENCES users(id),
  amount_cents INTEGER NOT NULL,
  created_at REAL NOT NULL,
  PRIMARY KEY (material_id, buyer_id)
);
"""

SOURCE_TYPES = ("image", "video", "oral", "short_drama")
DEFAULT_PRICES = {"image": 0.5, "video": 2, "oral": 1.5, "short_drama": 3}
TOPICS = ["风景", "旅行", "生活", "美食", "美女", "古风", "城市", "动物", "科技", "治愈"]
MAX_TITLE, MAX_DESCRIPTION, MAX_TAGS, MAX_IMAGES = 80, 200, 5, 9
MAX_PRICE_CENTS = 99900
DEFAULT_PAGE_SIZE, MAX_PAGE_SIZE = 24, 100
PREVIEW_SIDE = 1024
# a video's public preview: its start, never the whole of it, at a viewing size
PREVIEW_SECONDS, PREVIEW_WIDTH = 6.0, 640
VIDEO_DEMUXERS = ("mov", "matroska")
SORTS = {"latest": "m.published_at DESC, m.id DESC",
         "hot": "m.download_count DESC, m.published_at DESC, m.id DESC",
         "price": "m.price_cents ASC, m.published_at DESC, m.id DESC"}
GONE = "素材不存在或已下架"


def init(conn):
    conn.executescript(SCHEMA)


# --- reading requests

def price_cents(value):
    """A price in yuan as fen: a number from 0 to 999 with at most two decimals, else None."""
    cents = billing.cents_of(value, zero=True)
    return cents if cents is not None and cents <= MAX_PRICE_CENTS else None


def _text_list(value, name):
    if value is None:
        return []
    if not isinstance(value, list) or not all(isinstance(v, str) for v in value):
        raise Refusal("%s格式无效" % name)
    return [v.strip() for v in value if v.strip()]


def _viewer():
    """The signed-in member when a valid token came along; these reads work without one too."""
    token = bearer_token()
    return store.user_for_token(db(), token) if token else None


_OWN_MEDIA = re.compile(r"/media/([0-9a-f]{24})")


def _own_media(url):
    """The member's file on this server that an address names, else None."""
    parts = urlsplit(url)
    match = _OWN_MEDIA.fullmatch(parts.path) if parts.scheme in ("http", "https") else None
    if match is None:
        return None
    return db().execute("SELECT * FROM media WHERE id = ? AND user_id = ?", (match.group(1), g.user["id"])).fetchone()


def _store_file(content, name, content_type, category):
    media_id = secrets.token_hex(12)
    extension = "".join(c for c in os.path.splitext(name)[1].lower()[:10] if c.isalnum() or c == ".")
    file_name = media_id + extension
    with open(os.path.join(current_app.config["MEDIA_DIR"], file_name), "wb") as f:
        f.write(content)
    db().execute("INSERT INTO media (id, user_id, category, name, content_type, size, file_name, created_at)"
                 " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                 (media_id, g.user["id"], category, name[:200], content_type, len(content), file_name, now()))
    return absolute("/media/" + media_id)


def _read_media(row):
    with open(os.path.join(current_app.config["MEDIA_DIR"], row["file_name"]), "rb") as f:
        return f.read()


def watermarked(content):
    """A JPEG preview at most PREVIEW_SIDE on its long side, with the mark drawn across it."""
    try:
        with Image.open(io.BytesIO(content)) as source:
            picture = source.convert("RGB")
    except (UnidentifiedImageError, OSError):
        raise Refusal("图片文件无法读取") from None
    picture.thumbnail((PREVIEW_SIDE, PREVIEW_SIDE))
    width, height = picture.size
    layer = Image.new("RGBA", (width, height), (0, 0, 0, 0))
    draw = ImageDraw.Draw(layer)
    size = max(14, min(width, height) // 12)
    font = imaging._font(size)
    step_x, step_y = size * 7, size * 4
    for row, y in enumerate(range(-size, height + size, step_y)):
        for x in range(-step_x + (row % 2) * step_x // 2, width + step_x, step_x):
            draw.text((x, y), "QEL AI 预览", font=font, fill=(255, 255, 255, 96), stroke_width=1,
                      stroke_fill=(0, 0, 0, 64))
    marked = Image.alpha_composite(picture.convert("RGBA"), layer).convert("RGB")
    out = io.BytesIO()
    marked.save(out, "JPEG", quality=85)
    return out.getvalue()


def _probe_duration(path):
    """(demuxer, seconds) of an MP4/MOV or WEBM/MKV file, else None. The demuxer is forced and only local
    files may be opened, so an upload that is really a playlist cannot make the server fetch anything."""
    for demuxer in VIDEO_DEMUXERS:
        try:
            done = subprocess.run(["ffprobe", "-v", "error", "-protocol_whitelist", "file", "-f", demuxer,
                                   "-show_entries", "format=duration:stream=codec_type", "-of", "json", path],
                                  capture_output=True, timeout=30)
            info = json.loads(done.stdout or b"{}")
        except (OSError, subprocess.TimeoutExpired, ValueError):
            continue
        if done.returncode == 0 and any(s.get("codec_type") == "video" for s in info.get("streams", [])):
            try:
                return demuxer, float(info.get("format", {}).get("duration") or 0)
            except ValueError:
                return demuxer, 0.0
    return None


def video_preview(path):
    """The MP4 bytes of a preview: at most PREVIEW_SECONDS and half the video, smaller, with the mark
    drawn on it; None when the file is no readable video."""
    probed = _probe_duration(path)
    if probed is None:
        return None
    demuxer, duration = probed
    seconds = min(PREVIEW_SECONDS, duration / 2) if duration > 0 else PREVIEW_SECONDS / 2
    font = videos._font()
    with tempfile.TemporaryDirectory() as work:
        mark, out = os.path.join(work, "mark.txt"), os.path.join(work, "preview.mp4")
        with open(mark, "w", encoding="utf-8") as f:
            f.write("QEL AI 预览")
        draw = ("scale=w='min(iw,%d)':h=-2,drawtext=textfile=%s%s:expansion=none:fontsize=h/12:"
                "fontcolor=white@0.6:borderw=1:bordercolor=black@0.4:x=(w-text_w)/2:y=(h-text_h)/2"
                % (PREVIEW_WIDTH, mark, ":fontfile=%s" % font if font else ""))
        made = videos._ffmpeg(["-protocol_whitelist", "file", "-f", demuxer, "-i", path, "-t", "%.2f" % seconds,
                               "-map", "0:v:0", "-map", "0:a:0?", "-vf", draw, "-c:v", "libx264", "-preset",
                               "ultrafast", "-crf", "30", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k",
                               "-movflags", "+faststart", out])
        if not made or not os.path.exists(out):
            return None
        with open(out, "rb") as f:
            return f.read()


def _published_files(data, source_type, media_type):
    """The preview address, the watermarked preview images and the original download addresses."""
    download_url = text(data, "downloadUrl")
    preview_url = text(data, "previewUrl")
    if media_type == "image":
        addresses = _text_list(data.get("images"), "图片列表") or [a for a in (download_url or preview_url,) if a]
        if not addresses:
            raise Refusal("请提供作品图片")
        if len(addresses) > MAX_IMAGES:
            raise Refusal("单个作品最多 %d 张图片" % MAX_IMAGES)
        previews, originals = [], []
        for address in addresses:
            row = _own_media(address)
            if row is None or not row["content_type"].startswith("image/"):
                # previews must be watermarked here, so only this server's own files can be published
                raise Refusal("图片地址无效，仅支持发布本平台生成的图片")
            content = _read_media(row)
            originals.append(_store_file(content, row["name"], row["content_type"], "material"))
            previews.append(_store_file(watermarked(content), "preview.jpg", "image/jpeg", "material-preview"))
        return previews[0], previews, originals
    row = _own_media(download_url or preview_url)
    if row is None or not row["content_type"].startswith("video/"):
        # only a file of the member's on this server: an address from elsewhere would be fetched by every viewer
        raise Refusal("作品地址无效，仅支持发布本平台生成或您上传的视频")
    path = os.path.join(current_app.config["MEDIA_DIR"], row["file_name"])
    preview = video_preview(path)
    if preview is None:
        raise Refusal("视频文件无法读取")
    original = _store_file(_read_media(row), row["name"], row["content_type"], "material")
    return _store_file(preview, "preview.mp4", "video/mp4", "material-preview"), [], [original]


# --- answers

def _author(row):
    return {"authorNickname": row["nickname"] or "创作者", "authorAvatar": row["avatar"]}


def square_item(row):
    images = json.loads(row["images"])
    return {"materialKey": row["material_key"], "sourceType": row["source_type"], "mediaType": row["media_type"],
            "title": row["title"], "description": row["description"], "previewUrl": row["preview_url"],
            "images": images, "imageCount": len(images), "tags": json.loads(row["tags"]), **_author(row),
            "price": billing.yuan(row["price_cents"]), "downloadCount": row["download_count"],
            "publishedAt": billing.stamp(row["published_at"])}


def _purchased(material_id, user_id):
    return db().execute("SELECT 1 FROM material_purchases WHERE material_id = ? AND buyer_id = ?",
                        (material_id, user_id)).fetchone() is not None


def detail_of(row, viewer):
    owned = viewer is not None and viewer["id"] == row["user_id"]
    purchased = viewer is not None and not owned and _purchased(row["id"], viewer["id"])
    originals = json.loads(row["download_urls"]) if owned or purchased else []
    return {**square_item(row), "downloadUrl": originals[0] if originals else "", "downloadUrls": originals,
            "owned": owned, "purchased": purchased, "status": row["status"]}


def _material(key):
    return db().execute("SELECT m.*, u.nickname, u.avatar FROM materials m JOIN users u ON u.id = m.user_id"
                        " WHERE m.material_key = ?", (key.strip().lower(),)).fetchone()


def _visible(row, viewer):
    """Published, or (after unpublishing) still there for its author and its buyers."""
    if row is None:
        return False
    if row["status"] == "published":
        return True
    return viewer is not None and (viewer["id"] == row["user_id"] or _purchased(row["id"], viewer["id"]))


# --- endpoints

@bp.get("/api/client/materials/config")
def config():
    return ok({"defaultPrices": DEFAULT_PRICES, "topicTags": TOPICS})


@bp.get("/api/client/materials/square")
def square():
    page = positive_arg("page", 1)
    size = positive_arg("size", DEFAULT_PAGE_SIZE, MAX_PAGE_SIZE)
    where, args = ["m.status = 'published'"], []
    kind = request.args.get("type", "").strip()
    if kind:
        where.append("m.source_type = ?")
        args.append(kind)
    tag = request.args.get("tag", "").strip()
    if tag:
        where.append("EXISTS (SELECT 1 FROM json_each(m.tags) WHERE json_each.value = ?)")
        args.append(tag)
    keyword = request.args.get("keyword", "").strip()
    if keyword:
        pattern = "%" + re.sub(r"([\\%_])", r"\\\1", keyword) + "%"
        where.append("(u.invite_code = ? OR m.title LIKE ? ESCAPE '\\' OR m.description LIKE ? ESCAPE '\\')")
        args += [keyword, pattern, pattern]
    sort = SORTS.get(request.args.get("sort", "").strip() or "latest")
    if sort is None:
        raise Refusal("SYSTEM_E400 sort 应为 latest / hot / price")
    clause = " AND ".join(where)
    conn = db()
    base = "FROM materials m JOIN users u ON u.id = m.user_id WHERE " + clause
    total = conn.execute("SELECT COUNT(*) " + base, args).fetchone()[0]
    rows = conn.execute("SELECT m.*, u.nickname, u.avatar %s ORDER BY %s LIMIT ? OFFSET ?" % (base, sort),
                        [*args, size, (page - 1) * size]).fetchall()
    return ok({"items": [square_item(r) for r in rows], "total": total, "page": page, "size": size})


@bp.get("/api/client/materials/mine")
@member_required
def mine():
    conn = db()
    rows = conn.execute(
        "SELECT m.*, u.nickname, u.avatar, COALESCE((SELECT SUM(amount_cents) FROM material_purchases p"
        " WHERE p.material_id = m.id), 0) AS income FROM materials m JOIN users u ON u.id = m.user_id"
        " WHERE m.user_id = ? ORDER BY m.published_at DESC, m.id DESC", (g.user["id"],)).fetchall()
    return ok([{**detail_of(r, g.user), "sourceRef": r["source_ref"], "incomeTotal": billing.yuan(r["income"])}
               for r in rows])


@bp.get("/api/client/materials/<key>")
def detail(key):
    viewer = _viewer()
    row = _material(key)
    if not _visible(row, viewer):
        raise Refusal(GONE, 404)
    return ok(detail_of(row, viewer))


@bp.post("/api/client/materials/item/publish")
@member_required
def publish():
    data = body()
    source_type = text(data, "sourceType")
    if source_type not in SOURCE_TYPES:
        raise Refusal("作品类型无效")
    source_ref = text(data, "sourceRef")[:120]
    title = text(data, "title")
    if not title:
        raise Refusal("请填写标题")
    description = text(data, "description")
    if len(title) > MAX_TITLE or len(description) > MAX_DESCRIPTION:
        raise Refusal("标题最多 %d 个字，描述最多 %d 个字" % (MAX_TITLE, MAX_DESCRIPTION))
    cents = price_cents(data.get("price"))
    if cents is None:
        raise Refusal("下载单价应为 0～999 元，最多两位小数")
    tags = _text_list(data.get("tags"), "分类标签")
    if len(tags) > MAX_TAGS:
        raise Refusal("最多选择 %d 个标签" % MAX_TAGS)
    if any(tag not in TOPICS for tag in tags):
        raise Refusal("分类标签无效")
    media_type = "image" if source_type == "image" else "video"
    conn = db()
    task = conn.execute("SELECT user_id FROM tasks WHERE id = ?", (source_ref,)).fetchone() if source_ref else None
    if task is not None and task["user_id"] != g.user["id"]:
        raise Refusal("只能发布您自己的作品", 403)
    if source_ref and conn.execute("SELECT 1 FROM materials WHERE user_id = ? AND source_type = ? AND source_ref = ?"
                                   " AND status = 'published'", (g.user["id"], source_type, source_ref)).fetchone():
        raise Refusal("该作品已发布到素材广场", 409)
    preview, previews, originals = _published_files(data, source_type, media_type)
    key = "mat-" + "".join(secrets.choice("abcdefghijklmnopqrstuvwxyz0123456789") for _ in range(12))
    conn.execute("INSERT INTO materials (material_key, user_id, source_type, source_ref, media_type, title,"
                 " description, preview_url, images, download_urls, tags, price_cents, status, published_at)"
                 " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'published', ?)",
                 (key, g.user["id"], source_type, source_ref, media_type, title, description, preview,
                  json.dumps(previews), json.dumps(originals), json.dumps(list(dict.fromkeys(tags)), ensure_ascii=False),
                  cents, now()))
    return ok(detail_of(_material(key), g.user))


@bp.delete("/api/client/materials/<key>")
@member_required
def unpublish(key):
    row = _material(key)
    if row is None or row["user_id"] != g.user["id"]:
        raise Refusal("素材不存在", 404)
    db().execute("UPDATE materials SET status = 'offline' WHERE id = ?", (row["id"],))
    return ok({"materialKey": row["material_key"], "status": "offline"})


@bp.post("/api/client/materials/<key>/download")
@member_required
def download(key):
    conn = db()
    buyer = g.user["id"]
    charged, amount = False, 0
    # the check and the purchase share one write lock: a second request waits and finds the purchase
    with store.transaction(conn):
        row = _material(key)
        if not _visible(row, g.user):
            raise Refusal(GONE, 404)
        owned = row["user_id"] == buyer
        already = owned or _purchased(row["id"], buyer)
        if not already:
            amount = row["price_cents"]
            if amount:
                try:
                    _, by_plan = billing.consume(conn, buyer, amount, "material_download", now(),
                                                 ref_id=row["material_key"], remark="购买素材 " + row["title"][:40])
                except billing.Short:
                    balance = store.user_by_id(conn, buyer)["balance_cents"]
                    raise Refusal("余额不足，请充值后再试（当前余额 ¥%.2f）" % (balance / 100), 402) from None
                # the author earns the price either way (the plan's fee pays for a download it covers);
                # the ledger shows its model name as the title
                billing.post(conn, row["user_id"], amount, "material_income", "recharge", now(),
                             model_name="素材收入", ref_id=row["material_key"], remark="素材收入 " + row["title"][:40])
                charged = not by_plan
            try:
                conn.execute("INSERT INTO material_purchases (material_id, buyer_id, amount_cents, created_at)"
                             " VALUES (?, ?, ?, ?)", (row["id"], buyer, amount, now()))
            except sqlite3.IntegrityError:
                raise Refusal("请勿重复购买", 409) from None
        if not owned:
            conn.execute("UPDATE materials SET download_count = download_count + 1 WHERE id = ?", (row["id"],))
    return ok({"charged": charged, "amount": billing.yuan(amount if charged else 0), "alreadyOwned": already,
               "downloadUrls": json.loads(row["download_urls"])})


# --- the member's works that no task list names

WORK_TYPES = {"image_generate": "图片", "video_model_generate": "视频", "short_drama_generate": "短剧"}


def _first_line(prompt):
    line = " ".join((prompt or "").strip().splitlines()[:1]).strip()
    return line if len(line) <= 48 else line[:47] + "…"


@bp.get("/api/client/works")
@member_required
def works():
    rows = db().execute("SELECT * FROM tasks WHERE user_id = ? AND status = 'success' AND kind IN (%s)"
                        " ORDER BY created_at DESC LIMIT 200" % ",".join("?" * len(WORK_TYPES)),
                        (g.user["id"], *WORK_TYPES)).fetchall()
    items = []
    for row in rows:
        result = json.loads(row["result"] or "null") or {}
        preview = (result.get("images") or [{}])[0].get("url", "") if row["kind"] == "image_generate" \
            else result.get("videoUrl", "")
        if not preview:
            continue
        prompt = json.loads(row["request"]).get("prompt", "")
        items.append({"id": row["id"], "type": WORK_TYPES[row["kind"]], "title": _first_line(prompt) or "未命名作品",
                      "desc": prompt.strip() or WORK_TYPES[row["kind"]] + "任务记录", "previewUrl": preview,
                      "time": billing.stamp(row["created_at"])})
    return ok(items)


# --- dev only: a full square for trying the page and measuring it

SEED_RATIOS = ("1:1", "3:4", "4:3", "9:16", "16:9", "2:3")
SEED_PICTURES = 24
MAX_SEED = 5000


@bp.post("/__dev/materials")
def seed():
    """{`count`, `email`?}: publishes `count` image materials of that member (the demo member by
    default), drawing SEED_PICTURES small pictures of mixed shapes and reusing them."""
    data = body()
    count = data.get("count", 100)
    if isinstance(count, bool) or not isinstance(count, int) or not 0 < count <= MAX_SEED:
        raise Refusal("count 应为 1～%d" % MAX_SEED)
    email = text(data, "email") or current_app.config["DEMO"]["email"]
    conn = db()
    user = store.user_by_email(conn, email)
    if user is None:
        raise Refusal("没有这个会员", 404)
    g.user = user
    pictures = []
    for i in range(min(count, SEED_PICTURES)):
        ratio = SEED_RATIOS[i % len(SEED_RATIOS)]
        content, content_type = imaging.render("素材 %d" % (i + 1), ratio, "0.5k", "jpeg", i, 80)
        url = _store_file(content, "seed-%d.jpg" % i, content_type, "material")
        pictures.append(url)
    t = now()
    with store.transaction(conn):
        for i in range(count):
            key = "mat-" + "".join(secrets.choice("abcdefghijklmnopqrstuvwxyz0123456789") for _ in range(12))
            picture = pictures[i % len(pictures)]
            conn.execute("INSERT INTO materials (material_key, user_id, source_type, source_ref, media_type, title,"
                         " description, preview_url, images, download_urls, tags, price_cents, status, published_at)"
                         " VALUES (?, ?, 'image', ?, 'image', ?, ?, ?, ?, ?, ?, ?, 'published', ?)",
                         (key, user["id"], "seed-%d" % i, "示例素材 %d" % (i + 1), "用于试用和测量的示例作品",
                          picture, json.dumps([picture]), json.dumps([picture]),
                          json.dumps([TOPICS[i % len(TOPICS)]], ensure_ascii=False), (i % 5) * 50, t - i))
    return ok({"count": count})
