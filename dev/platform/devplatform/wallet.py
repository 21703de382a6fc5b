"""The member's wallet: QR recharge orders, subscription plans, prepaid cards, the ledger, communities.

Orders are paid by a demo confirmation, from the client or from the dev payment page that the
order's QR code points to; no money is taken anywhere.
"""
import logging
import secrets
import time

from flask import Blueprint, g, render_template_string, request

from . import billing, credits, store
from .account import quota_of
from .web import Refusal, body, db, member_required, now, ok, text

bp = Blueprint("wallet", __name__)
log = logging.getLogger("devplatform")

ORDER_LIFETIME = 900
MAX_RECHARGE_CENTS = 5_000_000
# pay amount → bonus, in fen
TIERS = [(1000, 0), (3000, 300), (5000, 800), (10000, 2000), (20000, 5000), (50000, 15000)]
PAY_METHODS = ("wechat", "alipay")

SCHEMA = """
CREATE TABLE IF NOT EXISTS recharge_orders (
  order_no TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  pay_method TEXT NOT NULL,
  pay_cents INTEGER NOT NULL,
  bonus_cents INTEGER NOT NULL,
  status TEXT NOT NULL,
  created_at REAL NOT NULL,
  expires_at REAL NOT NULL,
  paid_at REAL
);
CREATE TABLE IF NOT EXISTS agent_communities (
  user_id INTEGER PRIMARY KEY REFERENCES users(id),
  name TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  qr_url TEXT NOT NULL
);
"""


def init(conn):
    conn.executescript(SCHEMA)


# --- recharge orders

def bonus_for(cents):
    return dict(TIERS).get(cents, 0)


def pay_url(order_no):
    return request.host_url + "__dev/pay?order=" + order_no


def order_row(order_no):
    return db().execute("SELECT * FROM recharge_orders WHERE order_no = ?", (order_no,)).fetchone()


def order_answer(row):
    state = row["status"]
    if state == "pending" and row["expires_at"] < now():
        state = "expired"
    return {"orderNo": row["order_no"], "status": state, "payMethod": row["pay_method"], "demoMode": True,
            "codeUrl": pay_url(row["order_no"]) if state == "pending" else "", "bizType": "recharge",
            "payAmount": billing.yuan(row["pay_cents"]), "bonusAmount": billing.yuan(row["bonus_cents"]),
            "totalAmount": billing.yuan(row["pay_cents"] + row["bonus_cents"]),
            "createdAt": billing.stamp(row["created_at"]), "expiresIn": max(0, int(row["expires_at"] - now()))}


def pay(order_no):
    """Pays a pending order once: credits pay amount and bonus. Returns the order row afterwards.

    Runs as one transaction; a second confirmation finds the order paid and credits nothing."""
    conn = db()
    with store.transaction(conn):
        row = order_row(order_no)
        if row is None:
            raise Refusal("订单不存在", 404)
        if row["status"] == "paid":
            return row
        if row["status"] != "pending" or row["expires_at"] < now():
            raise Refusal("订单已过期，请重新下单")
        conn.execute("UPDATE recharge_orders SET status = 'paid', paid_at = ? WHERE order_no = ?", (now(), order_no))
        billing.post(conn, row["user_id"], row["pay_cents"] + row["bonus_cents"], "online_recharge", "recharge",
                     now(), biz_type="recharge", ref_id=order_no,
                     remark="实付 ¥%.2f，赠送 ¥%.2f" % (row["pay_cents"] / 100, row["bonus_cents"] / 100))
        credits.credit_order(conn, order_no, row["user_id"], row["pay_cents"], now())
        return order_row(order_no)


def own_order(order_no):
    row = order_row(order_no)
    if row is None or row["user_id"] != g.user["id"]:
        raise Refusal("订单不存在", 404)
    return row


@bp.get("/api/client/recharge/tiers")
@member_required
def tiers():
    return ok([{"payAmount": billing.yuan(p), "bonusAmount": billing.yuan(b), "totalAmount": billing.yuan(p + b)}
               for p, b in TIERS])


@bp.post("/api/client/recharge/online/create")
@member_required
def create_order():
    data = body()
    cents = billing.cents_of(data.get("amount"))
    if cents is None or cents > MAX_RECHARGE_CENTS:
        raise Refusal("充值金额无效")
    method = text(data, "payMethod") or "wechat"
    if method not in PAY_METHODS:
        raise Refusal("不支持的支付方式")
    if method == "alipay":
        raise Refusal("支付宝通道暂未开通")
    t = now()
    order_no = time.strftime("R%Y%m%d%H%M%S", time.localtime(t)) + secrets.token_hex(4).upper()
    db().execute("INSERT INTO recharge_orders (order_no, user_id, pay_method, pay_cents, bonus_cents, status,"
                 " created_at, expires_at) VALUES (?, ?, ?, ?, ?, 'pending', ?, ?)",
                 (order_no, g.user["id"], method, cents, bonus_for(cents), t, t + ORDER_LIFETIME))
    log.info("recharge order %s made; pay it at %s", order_no, pay_url(order_no))
    return ok(order_answer(order_row(order_no)))


@bp.get("/api/client/recharge/orders/<order_no>")
@member_required
def get_order(order_no):
    return ok(order_answer(own_order(order_no)))


@bp.post("/api/client/recharge/online/confirm-demo/<order_no>")
@member_required
def confirm_demo(order_no):
    own_order(order_no)
    row = pay(order_no)
    return ok({"order": order_answer(row), "quota": quota_of(store.user_by_id(db(), g.user["id"]))})


# --- subscriptions

def plan_of(code):
    plan = billing.PLANS_BY_CODE.get(code)
    if plan is None:
        raise Refusal("套餐不存在")
    return plan


def public_quote(q):
    return {k: v for k, v in q.items() if k != "pay_cents"}


@bp.get("/api/client/account/subscription/plans")
@member_required
def plans():
    return ok([billing.plan_answer(p) for p in billing.PLANS])


@bp.get("/api/client/account/subscription/current")
@member_required
def current_subscription():
    return ok(billing.current(db(), g.user["id"], now()))


@bp.get("/api/client/subscription/quote")
@member_required
def get_quote():
    plan = plan_of((request.args.get("planCode") or "").strip())
    return ok(public_quote(billing.quote(db(), g.user["id"], plan, now())))


@bp.post("/api/client/subscription/purchase")
@member_required
def purchase():
    plan = plan_of(text(body(), "period"))
    conn = db()
    try:
        with store.transaction(conn):
            billing.purchase(conn, g.user["id"], plan, now())
    except ValueError as err:
        raise Refusal(str(err)) from None
    except billing.Short:
        raise Refusal("余额不足，请先在线充值后再订阅", 402) from None
    return ok(quota_of(store.user_by_id(conn, g.user["id"])))


@bp.post("/api/client/subscription/cancel")
@member_required
def cancel():
    conn = db()
    with store.transaction(conn):
        if not billing.cancel(conn, g.user["id"], now()):
            raise Refusal("当前没有可退订的套餐")
    return ok(quota_of(store.user_by_id(conn, g.user["id"])))


# --- prepaid cards

@bp.post("/api/client/recharge/card/redeem")
@member_required
def redeem():
    code = text(body(), "redeemCode").upper()
    if not code:
        raise Refusal("请输入兑换码")
    conn = db()
    with store.transaction(conn):
        card = conn.execute("SELECT * FROM prepaid_cards WHERE code = ?", (code,)).fetchone()
        if card is None:
            raise Refusal("兑换码无效，请检查后重试")
        taken = conn.execute("UPDATE prepaid_cards SET redeemed_by = ?, redeemed_at = ? WHERE code = ?"
                             " AND redeemed_by IS NULL", (g.user["id"], now(), code)).rowcount
        if taken != 1:
            raise Refusal("该兑换码已被使用")
        billing.post(conn, g.user["id"], card["amount_cents"], "recharge_card", "recharge", now(),
                     biz_type="recharge_card", ref_id=code)
    return ok({"amount": billing.yuan(card["amount_cents"]), "quota": quota_of(store.user_by_id(conn, g.user["id"]))})


# --- ledger and communities

@bp.get("/api/client/billing/records")
@member_required
def records():
    return ok(billing.entries(db(), g.user["id"]))


@bp.get("/api/client/account/agent-community")
@member_required
def agent_community():
    """The group of the member's inviter (level 1) or of the inviter's inviter (level 2)."""
    conn = db()
    inviter, level = g.user["invited_by"], 1
    while inviter is not None and level <= 2:
        row = conn.execute("SELECT * FROM agent_communities WHERE user_id = ? AND enabled = 1"
                           " AND status = 'approved' AND qr_url != ''", (inviter,)).fetchone()
        if row is not None:
            return ok({"visible": True, "relationLevel": level,
                       "community": {"qrUrl": row["qr_url"], "name": row["name"], "desc": row["description"]}})
        inviter = store.user_by_id(conn, inviter)["invited_by"]
        level += 1
    return ok({"visible": False, "relationLevel": 0, "community": None})


# --- dev-only: payment page and card minting

PAY_PAGE = """<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>开发用扫码支付</title>
<style>body{font-family:sans-serif;max-width:560px;margin:2em auto;line-height:1.6}
.note{color:#b45309}.done{color:#047857}</style></head><body>
<h1>开发用扫码支付</h1>
<p class="note">开发工具：模拟扫码付款，不会产生真实扣款，仅用于开发环境。</p>
{% if message %}<p class="{{ 'done' if succeeded else 'note' }}">{{ message }}</p>{% endif %}
{% if order %}
  <p>订单 <code>{{ order.orderNo }}</code>：实付 ¥{{ '%.2f' % order.payAmount }}，到账 ¥{{ '%.2f' % order.totalAmount }}
  （{{ order.status }}）</p>
  {% if order.status == 'pending' %}
  <form method="post"><input type="hidden" name="order" value="{{ order.orderNo }}"><button>确认支付</button></form>
  {% endif %}
{% else %}<p>订单不存在。</p>{% endif %}
</body></html>"""


def pay_page(order_no, message="", succeeded=False):
    row = order_row(order_no) if order_no else None
    return render_template_string(PAY_PAGE, order=order_answer(row) if row else None, message=message,
                                  succeeded=succeeded)


@bp.get("/__dev/pay")
def dev_pay_page():
    return pay_page((request.args.get("order") or "").strip())


@bp.post("/__dev/pay")
def dev_pay():
    order_no = (request.form.get("order") or "").strip()
    try:
        pay(order_no)
    except Refusal as err:
        return pay_page(order_no, err.msg)
    return pay_page(order_no, "已支付：客户端将在下次查询时看到到账。", True)


@bp.post("/__dev/cards")
def dev_cards():
    """Mints prepaid cards: {amount (yuan), count} → codes."""
    data = body()
    cents = billing.cents_of(data.get("amount", 10))
    count = data.get("count", 1)
    if cents is None or cents > MAX_RECHARGE_CENTS:
        raise Refusal("SYSTEM_E400 amount 应为正的金额")
    if isinstance(count, bool) or not isinstance(count, int) or not 1 <= count <= 100:
        raise Refusal("SYSTEM_E400 count 应为 1 到 100 的整数")
    conn = db()
    with store.transaction(conn):
        codes = [credits.new_card(conn, cents, now()) for _ in range(count)]
    return ok({"amount": billing.yuan(cents), "codes": codes})


@bp.post("/__dev/agent-community")
def dev_agent_community():
    """Gives a member (by e-mail) a group that the members they invited see."""
    data = body()
    user = store.user_by_email(db(), text(data, "email").lower())
    if user is None:
        raise Refusal("账号不存在", 404)
    qr_url = text(data, "qrUrl")
    if not qr_url:
        raise Refusal("SYSTEM_E400 qrUrl 不能为空")
    db().execute("INSERT OR REPLACE INTO agent_communities (user_id, name, description, qr_url) VALUES (?, ?, ?, ?)",
                 (user["id"], text(data, "name"), text(data, "desc"), qr_url))
    return ok(None)
