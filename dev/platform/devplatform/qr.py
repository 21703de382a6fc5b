"""WeChat service-account QR sign-in: tickets, their status, and binding or registering after a scan.

A ticket is "pending" until scanned, then "need_bind" (a WeChat user without an account) or
"ready" (one with an account; its session is handed out by the next status call), and ends
"done" or "conflict".
"""
import logging
import secrets

from flask import Blueprint, request

from . import store
from .auth import (checked_member, new_address, policy, register_member, require_captcha, send_code,
                   signed_in)
from .web import Refusal, body, db, now, ok, text

bp = Blueprint("qr", __name__, url_prefix="/api/client/auth/wechat-mp/qr-login")
log = logging.getLogger("devplatform")

# after a scan the member fills in a form (and may wait for an e-mail code): give it time
BIND_WINDOW = 1800
CONFLICT_TEXT = "该微信已绑定其他账号"
LIVE_STATES = ("pending", "need_bind", "ready")


def scan_url(ticket):
    return request.host_url + "__dev/wechat-scan?ticket=" + ticket


def load(ticket):
    row = db().execute("SELECT * FROM qr_tickets WHERE ticket = ?", (ticket,)).fetchone()
    if row is not None and row["state"] in LIVE_STATES and row["expires_at"] < now():
        return None
    return row


def record(ticket, status, result, expires_in=0):
    return {"ticket": ticket, "qrUrl": scan_url(ticket), "status": status,
            "expiresIn": expires_in, "result": {"action": "", **result}}


def status_of(ticket, claim=True):
    """The ticket's record; with `claim`, a ready ticket hands out its session (once)."""
    row = load(ticket)
    state = row["state"] if row else "expired"
    if state == "pending":
        return record(ticket, "pending", {"status": "pending", "message": "等待微信扫码"},
                      max(0, int(row["expires_at"] - now())))
    if state == "need_bind":
        # the scan is confirmed; the member still has to bind or register an account
        return record(ticket, "confirmed", {"status": "need_bind", "action": "need_bind",
                                            "message": "微信已扫码，请绑定或注册账号"})
    if state == "conflict":
        return record(ticket, "conflict", {"status": "conflict", "message": CONFLICT_TEXT})
    if state == "ready" and not claim:
        return record(ticket, "confirmed", {"status": "confirmed", "message": "已扫码，等待客户端登录"})
    if state == "ready":
        with store.transaction(db()):
            claimed = db().execute("UPDATE qr_tickets SET state = 'done' WHERE ticket = ? AND state = 'ready'",
                                   (ticket,)).rowcount == 1
            if claimed:
                session = signed_in(store.user_by_id(db(), row["user_id"]), {})
                return record(ticket, "confirmed", {"status": "confirmed", "action": "login",
                                                    "message": "登录成功", **session})
    return record(ticket, "expired", {"status": "expired", "message": "二维码已过期，请刷新"})


def scanned_ticket(data):
    """The ticket of a scan still waiting for an account, with its WeChat id."""
    ticket = text(data, "ticket")
    if not ticket:
        raise Refusal("请先刷新二维码并扫码")
    row = load(ticket)
    if row is None or row["state"] in ("done", "ready"):
        raise Refusal("二维码已过期，请重新扫码")
    if row["state"] == "pending":
        raise Refusal("请先使用微信扫码")
    if row["state"] == "conflict":
        raise Refusal(CONFLICT_TEXT)
    return row


def finish(row, user, data):
    db().execute("UPDATE qr_tickets SET state = 'done', user_id = ? WHERE ticket = ?", (user["id"], row["ticket"]))
    return signed_in(user, data)


def scan(ticket, openid="", existing=""):
    """What the phone would report: a WeChat user scanned the code. Returns the outcome."""
    with store.transaction(db()):
        row = load(ticket)
        if row is None or row["state"] not in LIVE_STATES:
            raise Refusal("二维码已过期，请刷新后重新扫码")
        if row["state"] != "pending":
            raise Refusal("该二维码已扫码")
        if existing:
            user = store.user_by_email(db(), existing.lower())
            if user is None:
                raise Refusal("账号不存在")
            if user["wechat_openid"] is None:
                raise Refusal("该账号未绑定微信")
            openid = user["wechat_openid"]
        openid = openid or "dev-wx-" + secrets.token_hex(8)
        user = store.user_by_openid(db(), openid)
        state = "ready" if user else "need_bind"
        db().execute("UPDATE qr_tickets SET state = ?, openid = ?, user_id = ?, expires_at = ? WHERE ticket = ?",
                     (state, openid, user["id"] if user else None, now() + BIND_WINDOW, ticket))
    return {"ticket": ticket, "openid": openid, "outcome": "confirmed" if user else "need_bind",
            "account": user["email"] if user else ""}


@bp.post("/create")
def create():
    if not policy().wechat_qr_enabled:
        raise Refusal("微信扫码登录未开启", 403)
    ticket = secrets.token_urlsafe(16)
    t, lifetime = now(), policy().qr_lifetime
    conn = db()
    conn.execute("DELETE FROM qr_tickets WHERE expires_at < ?", (t - BIND_WINDOW,))
    conn.execute("INSERT INTO qr_tickets (ticket, state, created_at, expires_at) VALUES (?, 'pending', ?, ?)",
                 (ticket, t, t + lifetime))
    log.info("WeChat QR ticket made; scan it at %s", scan_url(ticket))
    return ok(record(ticket, "pending", {"status": "pending", "message": "等待微信扫码"}, lifetime))


@bp.get("/status")
def status():
    ticket = (request.args.get("ticket") or "").strip()
    if not ticket:
        raise Refusal("缺少二维码票据")
    return ok(status_of(ticket))


class Conflict(Exception):
    """The scanned WeChat user is already bound to another account."""


def conflict_marked(data, step):
    """Runs `step` in a transaction; a conflict is kept on the ticket, for the status call to report."""
    try:
        with store.transaction(db()):
            return step()
    except Conflict:
        db().execute("UPDATE qr_tickets SET state = 'conflict' WHERE ticket = ?", (text(data, "ticket"),))
        raise Refusal(CONFLICT_TEXT, 409) from None


def free_openid(openid, user_id=None):
    holder = store.user_by_openid(db(), openid)
    if holder is not None and holder["id"] != user_id:
        raise Conflict()


@bp.post("/bind-account")
def bind_account():
    data = body()
    require_captcha(data)

    def step():
        row = scanned_ticket(data)
        user = checked_member(data)
        free_openid(row["openid"], user["id"])
        if user["wechat_openid"] not in (None, row["openid"]):
            raise Refusal("该账号已绑定其他微信")
        store.bind_openid(db(), user["id"], row["openid"])
        return finish(row, store.user_by_id(db(), user["id"]), data)
    return ok(conflict_marked(data, step))


@bp.post("/register/send-code")
def register_send_code():
    data = body()
    require_captcha(data)
    scanned_ticket(data)
    return ok(send_code(new_address(data, "wechat-register"), "wechat-register"))


@bp.post("/register")
def register():
    data = body()

    def step():
        row = scanned_ticket(data)
        free_openid(row["openid"])
        return finish(row, register_member(data, "wechat-register", openid=row["openid"]), data)
    return ok(conflict_marked(data, step))
