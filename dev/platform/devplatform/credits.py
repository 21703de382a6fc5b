"""Money a member gets other than by paying it in: prepaid card codes, and the two-level commissions
booked on a paid recharge order (the member's inviter the level-1 share, the inviter's inviter the
level-2 share). A member's share is a site reward credited to the balance; an agent's share waits for
a withdrawal. Members whose direct referrals reach the threshold become agents. Money is integer fen,
rates basis points. The caller holds the transaction and passes the time.
"""
import secrets

from . import billing, store

MEMBER_RATES = (500, 200)
AGENT_RATES = (800, 300)
AUTO_AGENT_THRESHOLD = 50

SCHEMA = """
CREATE TABLE IF NOT EXISTS prepaid_cards (
  code TEXT PRIMARY KEY,
  amount_cents INTEGER NOT NULL,
  created_at REAL NOT NULL,
  redeemed_by INTEGER REFERENCES users(id),
  redeemed_at REAL
);
CREATE TABLE IF NOT EXISTS referral_agents (
  user_id INTEGER PRIMARY KEY REFERENCES users(id),
  l1_bp INTEGER,
  l2_bp INTEGER,
  since REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS referral_commissions (
  id INTEGER PRIMARY KEY,
  order_no TEXT NOT NULL,
  level INTEGER NOT NULL,
  beneficiary_id INTEGER NOT NULL REFERENCES users(id),
  payer_id INTEGER NOT NULL REFERENCES users(id),
  base_cents INTEGER NOT NULL,
  rate_bp INTEGER NOT NULL,
  amount_cents INTEGER NOT NULL,
  kind TEXT NOT NULL,
  created_at REAL NOT NULL,
  UNIQUE (order_no, level)
);
CREATE INDEX IF NOT EXISTS referral_commissions_by_beneficiary ON referral_commissions(beneficiary_id);
"""


def init(conn):
    conn.executescript(SCHEMA)


# --- prepaid cards

def new_card(conn, cents, t):
    code = "QEL-" + "-".join(secrets.token_hex(2).upper() for _ in range(3))
    conn.execute("INSERT INTO prepaid_cards (code, amount_cents, created_at) VALUES (?, ?, ?)", (code, cents, t))
    return code


# --- agents

def share(cents, bp_):
    # half a fen and up rounds up
    return (cents * bp_ + 5000) // 10000


def level1_count(conn, user_id):
    return conn.execute("SELECT COUNT(*) FROM users WHERE invited_by = ?", (user_id,)).fetchone()[0]


def agent_of(conn, user_id, t):
    """The member's agent row; a member whose direct referrals reached the threshold is promoted here."""
    row = conn.execute("SELECT * FROM referral_agents WHERE user_id = ?", (user_id,)).fetchone()
    if row is None and level1_count(conn, user_id) >= AUTO_AGENT_THRESHOLD:
        conn.execute("INSERT OR IGNORE INTO referral_agents (user_id, since) VALUES (?, ?)", (user_id, t))
        row = conn.execute("SELECT * FROM referral_agents WHERE user_id = ?", (user_id,)).fetchone()
    return row


def agent_rates(agent):
    return (agent["l1_bp"] if agent["l1_bp"] is not None else AGENT_RATES[0],
            agent["l2_bp"] if agent["l2_bp"] is not None else AGENT_RATES[1])


# --- commissions

def credit_order(conn, order_no, payer_id, pay_cents, t):
    """Books both levels of commission on a paid order, once per order and level."""
    beneficiary = store.user_by_id(conn, payer_id)["invited_by"]
    for level in (1, 2):
        if beneficiary is None:
            return
        agent = agent_of(conn, beneficiary, t)
        bp_ = (agent_rates(agent) if agent else MEMBER_RATES)[level - 1]
        amount = share(pay_cents, bp_)
        kind = "agent" if agent else "site"
        cur = conn.execute("INSERT OR IGNORE INTO referral_commissions (order_no, level, beneficiary_id, payer_id,"
                           " base_cents, rate_bp, amount_cents, kind, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                           (order_no, level, beneficiary, payer_id, pay_cents, bp_, amount, kind, t))
        # a site reward is spendable at once; an agent's share waits for a withdrawal
        if cur.rowcount == 1 and kind == "site" and amount > 0:
            billing.post(conn, beneficiary, amount, "referral_commission", "income", t,
                         biz_type="referral_commission", ref_id=order_no,
                         remark="%s级推广奖励：订单 %s" % ("一" if level == 1 else "二", order_no))
        beneficiary = store.user_by_id(conn, beneficiary)["invited_by"]
