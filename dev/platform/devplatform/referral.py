"""Referrals: invite relations, two-level commissions from paid recharge orders, agents, withdrawals,
agent cards, the agent's community group and the invite poster templates.

The commissions themselves are booked by `credits` when an order is paid; this module shows them
and pays an agent's share out. Money is integer fen, rates basis points.
"""
import secrets
import time

from flask import Blueprint, g, request

from . import billing, credits, store
from .web import Refusal, body, db, member_required, now, ok, text

bp = Blueprint("referral", __name__)
dev = Blueprint("referral_dev", __name__, url_prefix="/__dev/referral")

MIN_WITHDRAW_CENTS = 1000
MAX_WITHDRAW_CENTS = 5_000_000
# pay amount → bonus, in fen: agents buy cards worth more than they pay
CARD_TIERS = [(10000, 1500), (30000, 6000), (50000, 12500), (100000, 30000)]
# withdrawals that still hold their amount
HOLDING = ("pending", "approved", "transferring")
NEXT_STATUS = {"pending": ("approved", "rejected"), "approved": ("transferring", "success", "failed"),
               "transferring": ("success", "failed")}
COMMUNITY_NAME_LIMIT, COMMUNITY_DESC_LIMIT = 40, 200
POSTERS = [{"id": "sunrise", "name": "朝霞橙", "imageUrl": "/static/posters/sunrise.jpg"},
           {"id": "ocean", "name": "深海蓝", "imageUrl": "/static/posters/ocean.jpg"}]

SCHEMA = """
CREATE TABLE IF NOT EXISTS referral_withdrawals (
  withdraw_no TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  amount_cents INTEGER NOT NULL,
  status TEXT NOT NULL,
  remark TEXT NOT NULL DEFAULT '',
  fail_reason TEXT NOT NULL DEFAULT '',
  created_at REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS agent_cards (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  code TEXT NOT NULL UNIQUE,
  pay_cents INTEGER NOT NULL,
  total_cents INTEGER NOT NULL,
  created_at REAL NOT NULL
);
"""


def init(conn):
    conn.executescript(SCHEMA)
    # the wallet's community table predates review and the display switch
    columns = {row["name"] for row in conn.execute("PRAGMA table_info(agent_communities)")}
    if "enabled" not in columns:
        conn.execute("ALTER TABLE agent_communities ADD COLUMN enabled INTEGER NOT NULL DEFAULT 1")
    if "status" not in columns:
        conn.execute("ALTER TABLE agent_communities ADD COLUMN status TEXT NOT NULL DEFAULT 'approved'")


def rate(bp_):
    return None if bp_ is None else bp_ / 10000


# --- agents

def level2_count(conn, user_id):
    return conn.execute("SELECT COUNT(*) FROM users WHERE invited_by IN (SELECT id FROM users WHERE invited_by = ?)",
                        (user_id,)).fetchone()[0]


def profile_fields(conn, user_id):
    """The referral part of the member's profile."""
    agent = credits.agent_of(conn, user_id, now())
    return {"isAgent": agent is not None, "agentL1Rate": rate(agent["l1_bp"]) if agent else None,
            "agentL2Rate": rate(agent["l2_bp"]) if agent else None}


def require_agent():
    agent = credits.agent_of(db(), g.user["id"], now())
    if agent is None:
        raise Refusal("仅平台代理商可使用该功能", 403)
    return agent


# --- commissions

def sums(conn, user_id):
    kinds = dict(conn.execute("SELECT kind, COALESCE(SUM(amount_cents), 0) FROM referral_commissions"
                              " WHERE beneficiary_id = ? GROUP BY kind", (user_id,)).fetchall())
    paid_out = conn.execute("SELECT COALESCE(SUM(amount_cents), 0) FROM referral_withdrawals WHERE user_id = ?"
                            " AND status = 'success'", (user_id,)).fetchone()[0]
    holding = conn.execute("SELECT COALESCE(SUM(amount_cents), 0) FROM referral_withdrawals WHERE user_id = ?"
                           " AND status IN (%s)" % ",".join("?" * len(HOLDING)), (user_id, *HOLDING)).fetchone()[0]
    withdrawable = kinds.get("agent", 0) - paid_out
    return {"total": kinds.get("agent", 0) + kinds.get("site", 0), "site": kinds.get("site", 0),
            "withdrawable": withdrawable, "pending": holding, "available": max(0, withdrawable - holding)}


def figures(conn, user):
    agent = credits.agent_of(conn, user["id"], now())
    count = credits.level1_count(conn, user["id"])
    money = sums(conn, user["id"])
    config = {"l1Rate": rate(credits.MEMBER_RATES[0]), "l2Rate": rate(credits.MEMBER_RATES[1]),
              "agentL1Rate": rate(credits.AGENT_RATES[0]), "agentL2Rate": rate(credits.AGENT_RATES[1]),
              "autoAgentThreshold": credits.AUTO_AGENT_THRESHOLD,
              "minWithdrawAmount": billing.yuan(MIN_WITHDRAW_CENTS)}
    return {
        "inviteCode": user["invite_code"],
        "isAgent": agent is not None,
        "agentL1Rate": rate(agent["l1_bp"]) if agent else None,
        "agentL2Rate": rate(agent["l2_bp"]) if agent else None,
        "memberL1Rate": config["l1Rate"], "memberL2Rate": config["l2Rate"],
        "defaultAgentL1Rate": config["agentL1Rate"], "defaultAgentL2Rate": config["agentL2Rate"],
        "autoAgentThreshold": credits.AUTO_AGENT_THRESHOLD,
        "autoAgentRemaining": 0 if agent else max(0, credits.AUTO_AGENT_THRESHOLD - count),
        "wechatBound": user["wechat_openid"] is not None,
        "level1Count": count,
        "level2Count": level2_count(conn, user["id"]),
        "totalCommission": billing.yuan(money["total"]),
        "siteRewardBalance": billing.yuan(money["site"]),
        "withdrawableAmount": billing.yuan(money["withdrawable"]),
        "pendingWithdrawAmount": billing.yuan(money["pending"]),
        "availableWithdrawAmount": billing.yuan(money["available"]),
        "config": config,
    }


@bp.get("/api/client/account/referral")
@member_required
def referral():
    return ok(figures(db(), g.user))


# --- withdrawals

def withdrawal_of(row):
    return {"withdrawNo": row["withdraw_no"], "amount": billing.yuan(row["amount_cents"]),
            "status": row["status"], "createdAt": billing.stamp(row["created_at"]),
            "failReason": row["fail_reason"], "remark": row["remark"]}


@bp.get("/api/client/account/referral/withdrawals")
@member_required
def withdrawals():
    rows = db().execute("SELECT * FROM referral_withdrawals WHERE user_id = ? ORDER BY created_at DESC,"
                        " withdraw_no DESC LIMIT 50", (g.user["id"],)).fetchall()
    return ok({"items": [withdrawal_of(r) for r in rows], "total": len(rows)})


@bp.post("/api/client/account/referral/withdrawals")
@member_required
def withdraw():
    data, conn = body(), db()
    cents = billing.cents_of(data.get("amount"))
    if cents is None or cents > MAX_WITHDRAW_CENTS:
        raise Refusal("提现金额无效")
    if cents < MIN_WITHDRAW_CENTS:
        raise Refusal("最低提现金额为 ¥%.2f" % (MIN_WITHDRAW_CENTS / 100))
    remark = text(data, "remark")[:200]
    with store.transaction(conn):
        if credits.agent_of(conn, g.user["id"], now()) is None:
            raise Refusal("普通会员推广奖励可用于站内消费，升级代理后可提现", 403)
        if store.user_by_id(conn, g.user["id"])["wechat_openid"] is None:
            raise Refusal("请先绑定微信服务号后再提现")
        if cents > sums(conn, g.user["id"])["available"]:
            raise Refusal("提现金额超过可提现余额")
        withdraw_no = time.strftime("W%Y%m%d%H%M%S", time.localtime(now())) + secrets.token_hex(4).upper()
        conn.execute("INSERT INTO referral_withdrawals (withdraw_no, user_id, amount_cents, status, remark,"
                     " created_at) VALUES (?, ?, ?, 'pending', ?, ?)", (withdraw_no, g.user["id"], cents, remark, now()))
    row = conn.execute("SELECT * FROM referral_withdrawals WHERE withdraw_no = ?", (withdraw_no,)).fetchone()
    return ok(withdrawal_of(row))


# --- agent cards

def tier_answer(pay, bonus):
    return {"payAmount": billing.yuan(pay), "bonusAmount": billing.yuan(bonus), "totalAmount": billing.yuan(pay + bonus)}


@bp.get("/api/client/agent/card-tiers")
@member_required
def card_tiers():
    require_agent()
    return ok([tier_answer(p, b) for p, b in CARD_TIERS])


def card_of(row):
    unused = row["redeemed_by"] is None
    return {"id": row["id"], "cardSecret": row["code"], "payAmount": billing.yuan(row["pay_cents"]),
            "totalAmount": billing.yuan(row["total_cents"]), "cashBalance": billing.yuan(row["total_cents"] if unused else 0),
            "status": "未使用" if unused else "已使用", "createdAt": billing.stamp(row["created_at"])}


@bp.get("/api/client/agent/cards")
@member_required
def cards():
    require_agent()
    try:
        page = max(1, int(request.args.get("page", 1)))
        size = min(50, max(1, int(request.args.get("size", 10))))
    except ValueError:
        raise Refusal("SYSTEM_E400 分页参数无效") from None
    conn = db()
    rows = conn.execute("SELECT agent_cards.*, prepaid_cards.redeemed_by FROM agent_cards JOIN prepaid_cards"
                        " ON prepaid_cards.code = agent_cards.code WHERE agent_cards.user_id = ?"
                        " ORDER BY agent_cards.id DESC LIMIT ? OFFSET ?",
                        (g.user["id"], size, (page - 1) * size)).fetchall()
    total = conn.execute("SELECT COUNT(*) FROM agent_cards WHERE user_id = ?", (g.user["id"],)).fetchone()[0]
    return ok({"items": [card_of(r) for r in rows], "total": total, "page": page, "size": size})


@bp.post("/api/client/agent/cards/purchase")
@member_required
def purchase_card():
    require_agent()
    pay = billing.cents_of(body().get("payAmount"))
    bonus = dict(CARD_TIERS).get(pay)
    if bonus is None:
        raise Refusal("购码档位不存在")
    conn, t = db(), now()
    try:
        with store.transaction(conn):
            code = credits.new_card(conn, pay + bonus, t)
            billing.post(conn, g.user["id"], -pay, "agent_card_purchase", "consume", t, biz_type="agent_card_purchase",
                         ref_id=code, remark="代理购码：付 ¥%.2f，码值 ¥%.2f" % (pay / 100, (pay + bonus) / 100))
            conn.execute("INSERT INTO agent_cards (user_id, code, pay_cents, total_cents, created_at) VALUES (?, ?, ?, ?, ?)",
                         (g.user["id"], code, pay, pay + bonus, t))
    except billing.Short:
        raise Refusal("余额不足，请先充值后再购码", 402) from None
    return ok({"cardSecret": code, **tier_answer(pay, bonus)})


# --- the agent's community group

def community_of(row):
    if row is None:
        return {"qrUrl": "", "name": "", "desc": "", "enabled": False, "status": "approved"}
    return {"qrUrl": row["qr_url"], "name": row["name"], "desc": row["description"],
            "enabled": bool(row["enabled"]), "status": row["status"]}


def community_row(conn, user_id):
    return conn.execute("SELECT * FROM agent_communities WHERE user_id = ?", (user_id,)).fetchone()


@bp.get("/api/client/agent/community")
@member_required
def community():
    require_agent()
    return ok({"community": community_of(community_row(db(), g.user["id"]))})


def valid_image_address(value):
    # a path on this server (not "//host", which leaves it) or an http(s) address
    return (value.startswith("/") and not value.startswith("//")) or value.lower().startswith(("http://", "https://"))


@bp.put("/api/client/agent/community")
@member_required
def save_community():
    require_agent()
    data, conn = body(), db()
    qr_url, name, desc = text(data, "qrUrl"), text(data, "name"), text(data, "desc")
    enabled = data.get("enabled") is True
    if qr_url and not valid_image_address(qr_url):
        raise Refusal("二维码图片地址无效")
    if enabled and not qr_url:
        raise Refusal("开启展示前请先上传群二维码")
    if len(name) > COMMUNITY_NAME_LIMIT or len(desc) > COMMUNITY_DESC_LIMIT:
        raise Refusal("群名称最多 %d 个字符，群说明最多 %d 个字符" % (COMMUNITY_NAME_LIMIT, COMMUNITY_DESC_LIMIT))
    with store.transaction(conn):
        old = community_row(conn, g.user["id"])
        # a new picture or text is reviewed again before members see it
        same = old is not None and (old["qr_url"], old["name"], old["description"]) == (qr_url, name, desc)
        status = old["status"] if same else "pending"
        conn.execute("INSERT INTO agent_communities (user_id, name, description, qr_url, enabled, status)"
                     " VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(user_id) DO UPDATE SET name = excluded.name,"
                     " description = excluded.description, qr_url = excluded.qr_url, enabled = excluded.enabled,"
                     " status = excluded.status", (g.user["id"], name, desc, qr_url, int(enabled), status))
    return ok({"community": community_of(community_row(conn, g.user["id"]))})


# --- poster templates

@bp.get("/api/client/account/referral/share-posters")
@member_required
def share_posters():
    return ok([dict(p) for p in POSTERS])


# --- dev-only: make an agent, review withdrawals and groups

def dev_member():
    user = store.user_by_email(db(), text(body(), "email").lower())
    if user is None:
        raise Refusal("账号不存在", 404)
    return user


def dev_rate(data, key):
    value = data.get(key)
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not 0 < value < 1:
        raise Refusal("SYSTEM_E400 %s 应为 0 到 1 之间的小数" % key)
    return round(value * 10000)


@dev.post("/agent")
def dev_agent():
    """Makes a member (by e-mail) an agent, with its own rates when given."""
    data, user = body(), dev_member()
    l1, l2 = dev_rate(data, "l1Rate"), dev_rate(data, "l2Rate")
    db().execute("INSERT INTO referral_agents (user_id, l1_bp, l2_bp, since) VALUES (?, ?, ?, ?)"
                 " ON CONFLICT(user_id) DO UPDATE SET l1_bp = excluded.l1_bp, l2_bp = excluded.l2_bp",
                 (user["id"], l1, l2, now()))
    return ok(profile_fields(db(), user["id"]))


@dev.get("/withdrawals")
def dev_withdrawals():
    rows = db().execute("SELECT referral_withdrawals.*, users.email FROM referral_withdrawals JOIN users"
                        " ON users.id = referral_withdrawals.user_id WHERE status IN (%s) ORDER BY created_at"
                        % ",".join("?" * len(HOLDING)), HOLDING).fetchall()
    return ok([{**withdrawal_of(r), "email": r["email"]} for r in rows])


@dev.post("/withdrawals/<withdraw_no>")
def dev_review_withdrawal(withdraw_no):
    """Moves a withdrawal on: pending → approved | rejected → transferring → success | failed."""
    data, conn = body(), db()
    status = text(data, "status")
    with store.transaction(conn):
        row = conn.execute("SELECT * FROM referral_withdrawals WHERE withdraw_no = ?", (withdraw_no,)).fetchone()
        if row is None:
            raise Refusal("提现记录不存在", 404)
        if status not in NEXT_STATUS.get(row["status"], ()):
            raise Refusal("SYSTEM_E409 不能从 %s 变为 %s" % (row["status"], status or "-"), 409)
        reason = text(data, "failReason")[:200] if status in ("failed", "rejected") else ""
        conn.execute("UPDATE referral_withdrawals SET status = ?, fail_reason = ? WHERE withdraw_no = ?",
                     (status, reason, withdraw_no))
    return ok(withdrawal_of(conn.execute("SELECT * FROM referral_withdrawals WHERE withdraw_no = ?",
                                         (withdraw_no,)).fetchone()))


@dev.post("/community/approve")
def dev_approve_community():
    user = dev_member()
    if db().execute("UPDATE agent_communities SET status = 'approved' WHERE user_id = ?", (user["id"],)).rowcount != 1:
        raise Refusal("该账号还没有交流群", 404)
    return ok(community_of(community_row(db(), user["id"])))
