"""What the client's member prompts read: WeChat service-account binding and system notices.

Notices are published through /__dev/notices; a binding code is "scanned" on the dev page
/__dev/wechat-bind?ticket=... as a WeChat user (a new one, or one bound elsewhere for a conflict).
"""
import io
import secrets
import time
from pathlib import Path

from flask import Blueprint, Response, g, render_template_string, request
from PIL import Image, ImageDraw

from . import store
from .auth import policy
from .web import Refusal, body, db, member_required, now, ok, text

bp = Blueprint("prompts", __name__)
dev = Blueprint("prompts_dev", __name__, url_prefix="/__dev")

SCHEMA = """
CREATE TABLE IF NOT EXISTS bind_tickets (
  ticket TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  state TEXT NOT NULL,
  created_at REAL NOT NULL,
  expires_at REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS notices (
  id INTEGER PRIMARY KEY,
  title TEXT NOT NULL,
  content TEXT NOT NULL DEFAULT '',
  content_html TEXT NOT NULL DEFAULT '',
  popup INTEGER NOT NULL DEFAULT 1,
  channel TEXT NOT NULL DEFAULT 'desktop',
  audience TEXT,
  created_at REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS notice_reads (
  notice_id INTEGER NOT NULL REFERENCES notices(id),
  user_id INTEGER NOT NULL REFERENCES users(id),
  PRIMARY KEY (notice_id, user_id)
);
"""
CONFLICT_TEXT = "该微信已绑定其他账号"


def init(conn):
    conn.executescript(SCHEMA)


def seed_demo_avatar(conn, media_dir, user, t):
    """Gives the demo member a picture, so that its profile is complete and no prompt asks for one."""
    if user["avatar"]:
        return
    media_id = "demo-avatar"
    image = Image.new("RGB", (160, 160), (109, 74, 255))
    ImageDraw.Draw(image).ellipse((40, 30, 120, 110), fill=(255, 255, 255))
    image.save(str(Path(media_dir) / (media_id + ".png")), "PNG")
    conn.execute("INSERT OR REPLACE INTO media (id, user_id, category, name, content_type, size, file_name, created_at)"
                 " VALUES (?, ?, 'avatar', 'demo.png', 'image/png', ?, ?, ?)",
                 (media_id, user["id"], (Path(media_dir) / (media_id + ".png")).stat().st_size, media_id + ".png", t))
    conn.execute("UPDATE users SET avatar = ? WHERE id = ?", ("/media/" + media_id, user["id"]))


# --- WeChat service-account binding

def bind_url(ticket):
    return request.host_url + "__dev/wechat-bind?ticket=" + ticket


def bind_record(row):
    ticket, state = row["ticket"], row["state"]
    if state == "pending" and row["expires_at"] < now():
        state = "expired"
    messages = {"pending": "等待微信扫码确认", "expired": "二维码已过期，请刷新", "conflict": CONFLICT_TEXT,
                "confirmed": "微信服务号绑定成功"}
    return {"ticket": ticket, "qrUrl": bind_url(ticket), "status": state,
            "result": {"status": state, "message": messages[state], "bound": state == "confirmed"}}


@bp.post("/api/client/account/wechat-mp/bind/create")
@member_required
def bind_create():
    ticket, t = secrets.token_urlsafe(16), now()
    db().execute("INSERT INTO bind_tickets (ticket, user_id, state, created_at, expires_at) VALUES (?, ?, 'pending', ?, ?)",
                 (ticket, g.user["id"], t, t + policy().qr_lifetime))
    return ok(bind_record(db().execute("SELECT * FROM bind_tickets WHERE ticket = ?", (ticket,)).fetchone()))


@bp.get("/api/client/account/wechat-mp/bind/status")
@member_required
def bind_status():
    ticket = (request.args.get("ticket") or "").strip()
    row = db().execute("SELECT * FROM bind_tickets WHERE ticket = ? AND user_id = ?", (ticket, g.user["id"])).fetchone()
    if row is None:
        raise Refusal("绑定二维码不存在，请刷新")
    return ok(bind_record(row))


@bp.post("/api/client/account/wechat-mp/unbind")
@member_required
def unbind():
    db().execute("UPDATE users SET wechat_openid = NULL WHERE id = ?", (g.user["id"],))
    return ok(None)


@bp.get("/api/client/account/oauth-bindings")
@member_required
def oauth_bindings():
    openid = g.user["wechat_openid"]
    return ok([{"provider": "wechat_mp", "openid": openid[:4] + "****"}] if openid else [])


def bind_scan(ticket, openid):
    """What the phone would report: a WeChat user scanned the binding code."""
    with store.transaction(db()):
        row = db().execute("SELECT * FROM bind_tickets WHERE ticket = ?", (ticket,)).fetchone()
        if row is None or bind_record(row)["status"] != "pending":
            raise Refusal("二维码已过期，请刷新后重新扫码")
        openid = openid or "dev-wx-" + secrets.token_hex(8)
        holder = store.user_by_openid(db(), openid)
        if holder is not None and holder["id"] != row["user_id"]:
            db().execute("UPDATE bind_tickets SET state = 'conflict' WHERE ticket = ?", (ticket,))
            return "conflict"
        db().execute("UPDATE users SET wechat_openid = ? WHERE id = ?", (openid, row["user_id"]))
        db().execute("UPDATE bind_tickets SET state = 'confirmed' WHERE ticket = ?", (ticket,))
    return "confirmed"


BIND_PAGE = """<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>开发用微信绑定扫码</title>
<style>body{font-family:sans-serif;max-width:560px;margin:2em auto;line-height:1.6}.note{color:#b45309}</style></head>
<body><h1>开发用微信绑定扫码</h1>
<p class="note">开发工具：模拟微信用户扫描服务号绑定二维码，仅用于开发环境。</p>
{% if message %}<p>{{ message }}</p>{% endif %}
<form method="post"><input type="hidden" name="ticket" value="{{ ticket }}">
<label>微信 openid（留空则随机生成；填写已绑定其他账号的 openid 可模拟冲突）<input name="openid"></label>
<button>扫码绑定</button></form></body></html>"""


@dev.get("/wechat-bind")
def bind_page():
    return render_template_string(BIND_PAGE, ticket=(request.args.get("ticket") or "").strip(), message="")


@dev.post("/wechat-bind")
def bind_page_scan():
    if request.is_json:
        data = body()
        return ok({"outcome": bind_scan(text(data, "ticket"), text(data, "openid"))})
    ticket = (request.form.get("ticket") or "").strip()
    try:
        outcome = bind_scan(ticket, (request.form.get("openid") or "").strip())
        message = "已绑定：客户端将显示绑定成功。" if outcome == "confirmed" else CONFLICT_TEXT
    except Refusal as err:
        message = err.msg
    return render_template_string(BIND_PAGE, ticket=ticket, message=message)


# --- system notices

@bp.get("/api/client/notices")
@member_required
def notices():
    channel = (request.args.get("channel") or "desktop").strip()
    rows = db().execute("SELECT notices.*, notice_reads.user_id IS NOT NULL AS is_read FROM notices"
                        " LEFT JOIN notice_reads ON notice_reads.notice_id = notices.id AND notice_reads.user_id = ?"
                        " WHERE channel = ? AND (audience IS NULL OR audience = ?) ORDER BY notices.id",
                        (g.user["id"], channel, g.user["email"])).fetchall()
    return ok([{"id": str(r["id"]), "title": r["title"],
                "time": time.strftime("%Y-%m-%d %H:%M", time.localtime(r["created_at"])),
                "content": r["content"], "contentHtml": r["content_html"], "read": bool(r["is_read"]),
                "popup": bool(r["popup"])} for r in rows])


@bp.post("/api/client/notices/<notice_id>/read")
@member_required
def notice_read(notice_id):
    row = db().execute("SELECT id FROM notices WHERE id = ?", (notice_id,)).fetchone()
    if row is None:
        raise Refusal("公告不存在", 404)
    db().execute("INSERT OR IGNORE INTO notice_reads (notice_id, user_id) VALUES (?, ?)", (row["id"], g.user["id"]))
    return ok(None)


@dev.post("/notices")
def publish_notice():
    """Publishes a notice: title, content, contentHtml (served as it is given), popup, channel, and
    audience (one member's e-mail; everyone when absent)."""
    data = body()
    title = text(data, "title")
    if not title:
        raise Refusal("公告标题不能为空")
    popup = data.get("popup", True)
    cur = db().execute("INSERT INTO notices (title, content, content_html, popup, channel, audience, created_at)"
                       " VALUES (?, ?, ?, ?, ?, ?, ?)",
                       (title, text(data, "content"), data.get("contentHtml") if isinstance(data.get("contentHtml"), str)
                        else "", 0 if popup is False else 1, text(data, "channel") or "desktop",
                        text(data, "audience").lower() or None, now()))
    return ok({"id": str(cur.lastrowid)})


@bp.get("/assets/wechat-service-qr.png")
def service_qr():
    """The support block's fallback picture: the dev platform has no service account of its own."""
    image = Image.new("RGB", (240, 240), "white")
    draw = ImageDraw.Draw(image)
    for x, y in ((16, 16), (164, 16), (16, 164)):
        draw.rectangle((x, y, x + 60, y + 60), outline="black", width=10)
        draw.rectangle((x + 20, y + 20, x + 40, y + 40), fill="black")
    draw.text((96, 112), "QEL AI dev", fill="black")
    out = io.BytesIO()
    image.save(out, "PNG")
    return Response(out.getvalue(), mimetype="image/png")


@dev.delete("/notices")
def clear_notices():
    db().execute("DELETE FROM notice_reads")
    db().execute("DELETE FROM notices")
    return ok(None)
