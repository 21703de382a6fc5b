"""Bookkeeping: every change of a member's balance is one ledger entry, written in the same
transaction as the balance, so the entries of a member always add up to the balance.

Money is integer fen throughout; answers turn it into yuan at the edge.
"""
import json
import time
from decimal import Decimal, InvalidOperation

SCHEMA = """
CREATE TABLE IF NOT EXISTS ledger (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  delta_cents INTEGER NOT NULL,
  balance_after INTEGER NOT NULL,
  action TEXT NOT NULL,
  change_type TEXT NOT NULL,
  biz_type TEXT NOT NULL,
  model_name TEXT NOT NULL DEFAULT '',
  ref_id TEXT NOT NULL DEFAULT '',
  remark TEXT NOT NULL DEFAULT '',
  created_at REAL NOT NULL
);
CREATE INDEX IF NOT EXISTS ledger_by_user ON ledger(user_id, id);
CREATE TABLE IF NOT EXISTS subscriptions (
  user_id INTEGER PRIMARY KEY REFERENCES users(id),
  plan_code TEXT NOT NULL,
  status TEXT NOT NULL,
  started_at REAL NOT NULL,
  expires_at REAL NOT NULL,
  paid_cents INTEGER NOT NULL,
  quota_total TEXT NOT NULL,
  quota_remaining TEXT NOT NULL
);
"""

DAY = 86400
QUOTA_KEYS = ("inference", "image", "video", "shortDrama", "materialDownload")

# rank orders the plans: a higher rank is an upgrade
PLANS = [
    {"planCode": "7d", "name": "体验周卡", "price_cents": 2900, "periodUnit": "day", "periodCount": 7, "rank": 1,
     "quota": {"inference": 300, "image": 50, "video": 5, "shortDrama": 2, "materialDownload": 10}},
    {"planCode": "1m", "name": "月度会员", "price_cents": 9900, "periodUnit": "month", "periodCount": 1, "rank": 2,
     "quota": {"inference": 2000, "image": 300, "video": 30, "shortDrama": 10, "materialDownload": 50}},
    {"planCode": "3m", "name": "季度会员", "price_cents": 26900, "periodUnit": "month", "periodCount": 3, "rank": 3,
     "quota": {"inference": 6000, "image": 1000, "video": 100, "shortDrama": 30, "materialDownload": 150}},
    {"planCode": "1y", "name": "年度会员", "price_cents": 99900, "periodUnit": "year", "periodCount": 1, "rank": 4,
     "quota": {"inference": 30000, "image": 5000, "video": 500, "shortDrama": 150, "materialDownload": 800}},
]
PLANS_BY_CODE = {p["planCode"]: p for p in PLANS}


# which plan counter a paid use takes while a plan runs
QUOTA_OF_ACTION = {"chat": "inference", "script_rewrite": "inference", "image_generate": "image",
                   "video_model_generate": "video", "short_drama_generate": "shortDrama",
                   "short_drama_character_create": "shortDrama", "material_download": "materialDownload"}


def init(conn):
    conn.executescript(SCHEMA)


class Short(Exception):
    """The balance cannot cover a charge."""


def open_balances(db, now):
    # a member who had a balance before the ledger existed (the seeded demo member) gets one
    # opening entry, so that the entries add up from the start
    with_gap = db.execute(
        "SELECT id, balance_cents - COALESCE((SELECT SUM(delta_cents) FROM ledger WHERE user_id = users.id), 0)"
        " AS gap FROM users").fetchall()
    for row in with_gap:
        if row["gap"]:
            db.execute("INSERT INTO ledger (user_id, delta_cents, balance_after, action, change_type, biz_type,"
                       " remark, created_at) SELECT id, ?, balance_cents, 'admin_recharge', 'recharge',"
                       " 'admin_recharge', '开户余额', ? FROM users WHERE id = ?", (row["gap"], now, row["id"]))


def yuan(cents):
    return round(cents / 100, 2)


def cents_of(value, zero=False):
    """A yuan amount (number or text) as fen; None unless it is positive (or zero, when allowed)
    with at most two decimals."""
    if isinstance(value, bool) or not isinstance(value, (int, float, str)):
        return None
    try:
        amount = Decimal(str(value).strip())
    except InvalidOperation:
        return None
    if not amount.is_finite() or amount < 0 or (amount == 0 and not zero) or amount != amount.quantize(Decimal("0.01")):
        return None
    return int(amount * 100)


def post(db, user_id, delta_cents, action, change_type, now, biz_type=None, model_name="", ref_id="", remark=""):
    """Changes the balance by `delta_cents` and records it; raises Short rather than going below 0.

    The caller holds the transaction (store.transaction)."""
    cur = db.execute("UPDATE users SET balance_cents = balance_cents + ? WHERE id = ? AND balance_cents + ? >= 0",
                     (delta_cents, user_id, delta_cents))
    if cur.rowcount != 1:
        raise Short()
    balance = db.execute("SELECT balance_cents FROM users WHERE id = ?", (user_id,)).fetchone()[0]
    cur = db.execute("INSERT INTO ledger (user_id, delta_cents, balance_after, action, change_type, biz_type,"
                     " model_name, ref_id, remark, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     (user_id, delta_cents, balance, action, change_type, biz_type or action, model_name,
                      str(ref_id), remark, now))
    return cur.lastrowid


def entry_of(row):
    return {"id": row["id"], "action": row["action"], "modelName": row["model_name"],
            "cost": yuan(abs(row["delta_cents"])), "changeType": row["change_type"], "bizType": row["biz_type"],
            "refId": row["ref_id"], "remark": row["remark"], "balanceAfter": yuan(row["balance_after"]),
            "resolutionTier": "", "durationSeconds": None, "createdAt": stamp(row["created_at"])}


def entries(db, user_id, limit=200):
    rows = db.execute("SELECT * FROM ledger WHERE user_id = ? ORDER BY id DESC LIMIT ?", (user_id, limit))
    return [entry_of(r) for r in rows]


def stamp(t):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(t))


# --- subscriptions

def period_days(plan):
    unit, count = plan["periodUnit"], plan["periodCount"]
    return count * (30 if unit == "month" else 365 if unit == "year" else 1)


def plan_answer(plan):
    days = period_days(plan)
    return {"planCode": plan["planCode"], "name": plan["name"], "price": yuan(plan["price_cents"]),
            "periodUnit": plan["periodUnit"], "periodCount": plan["periodCount"],
            "dailyPrice": round(plan["price_cents"] / days / 100, 2), "quota": dict(plan["quota"])}


def active(db, user_id, now):
    """The member's subscription row while it runs, else None."""
    row = db.execute("SELECT * FROM subscriptions WHERE user_id = ?", (user_id,)).fetchone()
    if row is None or row["status"] != "active" or row["expires_at"] <= now:
        return None
    return row


def remaining_days(row, now):
    return round(max(0.0, row["expires_at"] - now) / DAY, 2)


def current(db, user_id, now):
    row = active(db, user_id, now)
    if row is None:
        return {"status": "none", "planCode": "", "planName": "", "expiredAt": "", "remainingDays": 0,
                "message": "", "canCancel": False, "quotaTotal": {}, "quotaRemaining": {}}
    plan = PLANS_BY_CODE.get(row["plan_code"], {"name": row["plan_code"]})
    return {"status": "active", "planCode": row["plan_code"], "planName": plan["name"],
            "expiredAt": stamp(row["expires_at"]), "remainingDays": remaining_days(row, now),
            "message": "当前套餐：" + plan["name"], "canCancel": True,
            "quotaTotal": json.loads(row["quota_total"]), "quotaRemaining": json.loads(row["quota_remaining"])}


def quote(db, user_id, plan, now):
    """What buying `plan` would do and cost. An upgrade is charged the new price less the unused
    part of what the current plan cost."""
    row = active(db, user_id, now)
    price = plan["price_cents"]
    answer = {"planCode": plan["planCode"], "action": None, "payAmount": yuan(price), "pay_cents": price,
              "remainingDays": 0, "message": "", "formula": ""}
    if row is None:
        return answer
    current_plan = PLANS_BY_CODE.get(row["plan_code"])
    days = remaining_days(row, now)
    answer["remainingDays"] = days
    if current_plan is None or current_plan["planCode"] == plan["planCode"]:
        answer.update(action="renew", message="续订后有效期顺延 %d 天" % period_days(plan))
        return answer
    if plan["rank"] < current_plan["rank"]:
        answer.update(action="downgrade", payAmount=0, pay_cents=0,
                      message="当前套餐高于所选套餐，不支持降级；可退订后再订阅")
        return answer
    total_seconds = row["expires_at"] - row["started_at"]
    left = max(0.0, row["expires_at"] - now)
    credit = min(row["paid_cents"], round(row["paid_cents"] * left / total_seconds)) if total_seconds > 0 else 0
    due = max(0, price - credit)
    answer.update(action="upgrade", payAmount=yuan(due), pay_cents=due,
                  message="按剩余 %s 天折算原套餐价值后补差价" % days,
                  formula="¥%.2f − 原套餐剩余价值 ¥%.2f = ¥%.2f" % (price / 100, credit / 100, due / 100))
    return answer


def purchase(db, user_id, plan, now):
    """Buys `plan` from the balance; the caller holds the transaction. Returns the quote acted on."""
    q = quote(db, user_id, plan, now)
    if q["action"] == "downgrade":
        raise ValueError(q["message"])
    row = active(db, user_id, now)
    action = "subscription_upgrade" if q["action"] == "upgrade" else "subscription_purchase"
    remark = {"upgrade": "升级", "renew": "续订"}.get(q["action"], "订阅") + " " + plan["name"]
    if q["pay_cents"]:
        post(db, user_id, -q["pay_cents"], action, "consume", now, biz_type="subscription_balance",
             ref_id=plan["planCode"], remark=remark)
    total = dict(plan["quota"])
    if q["action"] == "renew":
        # the remaining period and counts carry over
        expires = row["expires_at"] + period_days(plan) * DAY
        left = json.loads(row["quota_remaining"])
        remaining = {k: left.get(k, 0) + v for k, v in total.items()}
        total = {k: json.loads(row["quota_total"]).get(k, 0) + v for k, v in total.items()}
        started, paid = row["started_at"], row["paid_cents"] + q["pay_cents"]
    else:
        expires, remaining, started, paid = now + period_days(plan) * DAY, dict(total), now, plan["price_cents"]
    db.execute("INSERT INTO subscriptions (user_id, plan_code, status, started_at, expires_at, paid_cents,"
               " quota_total, quota_remaining) VALUES (?, ?, 'active', ?, ?, ?, ?, ?)"
               " ON CONFLICT(user_id) DO UPDATE SET plan_code = excluded.plan_code, status = 'active',"
               " started_at = excluded.started_at, expires_at = excluded.expires_at, paid_cents = excluded.paid_cents,"
               " quota_total = excluded.quota_total, quota_remaining = excluded.quota_remaining",
               (user_id, plan["planCode"], started, expires, paid, json.dumps(total), json.dumps(remaining)))
    return q


def consume(db, user_id, cents, action, now, units=1, model_name="", ref_id="", remark=""):
    """Pays for one use: from the running plan's counter of its kind while that has `units` left,
    else from the balance; one ledger entry either way. Returns (entry id, units taken from the plan).

    The caller holds the transaction; raises Short when the balance has to pay and cannot."""
    key = QUOTA_OF_ACTION.get(action)
    row = active(db, user_id, now) if key else None
    left = json.loads(row["quota_remaining"]) if row else {}
    if row is not None and left.get(key, 0) >= units:
        left[key] -= units
        db.execute("UPDATE subscriptions SET quota_remaining = ? WHERE user_id = ?", (json.dumps(left), user_id))
        entry = post(db, user_id, 0, action, "consume", now, biz_type="subscription_quota", model_name=model_name,
                     ref_id=ref_id, remark="套餐额度抵扣 %d 次" % units)
        return entry, units
    return post(db, user_id, -cents, action, "consume", now, model_name=model_name, ref_id=ref_id,
                remark=remark), 0


def give_back_units(db, user_id, action, units, now, model_name="", ref_id=""):
    """Returns a failed use's counts to the plan that paid for it, while that plan still runs."""
    key = QUOTA_OF_ACTION.get(action)
    row = active(db, user_id, now)
    if row is not None and key:
        left = json.loads(row["quota_remaining"])
        left[key] = left.get(key, 0) + units
        db.execute("UPDATE subscriptions SET quota_remaining = ? WHERE user_id = ?", (json.dumps(left), user_id))
    post(db, user_id, 0, action + "_refund", "task_refund", now, model_name=model_name, ref_id=ref_id,
         remark="任务失败，套餐额度已退回")


def cancel(db, user_id, now):
    """Ends the running subscription without refund; False when none runs."""
    row = active(db, user_id, now)
    if row is None:
        return False
    db.execute("UPDATE subscriptions SET status = 'cancelled' WHERE user_id = ?", (user_id,))
    # no money moves; the entry tells the member when the plan ended
    post(db, user_id, 0, "subscription_cancel", "consume", now, ref_id=row["plan_code"],
         remark="退订 " + PLANS_BY_CODE.get(row["plan_code"], {"name": row["plan_code"]})["name"])
    return True


def refund(db, user_id, entry_id, now):
    """Gives a charge back once; the caller holds the transaction."""
    if isinstance(entry_id, bool) or not isinstance(entry_id, int):
        raise ValueError("扣费记录无效")
    row = db.execute("SELECT * FROM ledger WHERE id = ? AND user_id = ? AND delta_cents < 0 AND change_type = 'consume'",
                     (entry_id, user_id)).fetchone()
    if row is None:
        raise ValueError("扣费记录不存在")
    if db.execute("SELECT 1 FROM ledger WHERE user_id = ? AND change_type = 'task_refund' AND ref_id = ?",
                  (user_id, str(entry_id))).fetchone():
        raise ValueError("该扣费已退还")
    # a failed task's money coming back, not a refund of a recharge
    return post(db, user_id, -row["delta_cents"], row["action"] + "_refund", "task_refund", now,
                model_name=row["model_name"], ref_id=entry_id, remark="任务失败退费")
