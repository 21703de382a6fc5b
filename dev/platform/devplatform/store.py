"""The SQLite file behind the server: members, sessions, one-time codes, QR tickets, uploads."""
import hashlib
import hmac
import secrets
import sqlite3
from contextlib import contextmanager

SCHEMA = """
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  password_salt BLOB NOT NULL,
  password_hash BLOB NOT NULL,
  nickname TEXT NOT NULL DEFAULT '',
  avatar TEXT NOT NULL DEFAULT '',
  invite_code TEXT NOT NULL UNIQUE,
  invited_by INTEGER REFERENCES users(id),
  wechat_openid TEXT UNIQUE,
  balance_cents INTEGER NOT NULL DEFAULT 0,
  created_at REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  device_label TEXT NOT NULL DEFAULT '',
  created_at REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS captchas (
  id TEXT PRIMARY KEY,
  answer TEXT NOT NULL,
  expires_at REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS email_codes (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL,
  purpose TEXT NOT NULL,
  code TEXT NOT NULL,
  sent_at REAL NOT NULL,
  expires_at REAL NOT NULL,
  used INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS email_codes_by_email ON email_codes(email, purpose);
CREATE TABLE IF NOT EXISTS qr_tickets (
  ticket TEXT PRIMARY KEY,
  state TEXT NOT NULL,
  openid TEXT,
  user_id INTEGER REFERENCES users(id),
  created_at REAL NOT NULL,
  expires_at REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS media (
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  category TEXT NOT NULL,
  name TEXT NOT NULL,
  content_type TEXT NOT NULL,
  size INTEGER NOT NULL,
  file_name TEXT NOT NULL,
  created_at REAL NOT NULL
);
"""


def connect(path):
    # autocommit; multi-step writes take the write lock up front through transaction()
    db = sqlite3.connect(path, timeout=10, isolation_level=None)
    db.row_factory = sqlite3.Row
    db.execute("PRAGMA foreign_keys = ON")
    return db


def init(db):
    db.execute("PRAGMA journal_mode = WAL")
    db.executescript(SCHEMA)


@contextmanager
def transaction(db):
    db.execute("BEGIN IMMEDIATE")
    try:
        yield db
    except BaseException:
        db.execute("ROLLBACK")
        raise
    db.execute("COMMIT")


# --- passwords and tokens

def hash_password(password, salt):
    return hashlib.scrypt(password.encode("utf-8"), salt=salt, n=2 ** 14, r=8, p=1, dklen=32)


def password_matches(user, password):
    return hmac.compare_digest(hash_password(password, user["password_salt"]), user["password_hash"])


def token_hash(token):
    return hashlib.sha256(token.encode("utf-8")).hexdigest()


def open_session(db, user_id, device_label, now):
    token = secrets.token_urlsafe(32)
    db.execute("INSERT INTO sessions (token_hash, user_id, device_label, created_at) VALUES (?, ?, ?, ?)",
               (token_hash(token), user_id, device_label[:120], now))
    return token


def user_for_token(db, token):
    return db.execute("SELECT users.* FROM sessions JOIN users ON users.id = sessions.user_id "
                      "WHERE sessions.token_hash = ?", (token_hash(token),)).fetchone()


def close_session(db, token):
    db.execute("DELETE FROM sessions WHERE token_hash = ?", (token_hash(token),))


# --- members

def user_by_email(db, email):
    return db.execute("SELECT * FROM users WHERE email = ?", (email,)).fetchone()


def user_by_id(db, user_id):
    return db.execute("SELECT * FROM users WHERE id = ?", (user_id,)).fetchone()


def user_by_invite(db, code):
    return db.execute("SELECT * FROM users WHERE invite_code = ?", (code,)).fetchone()


def user_by_openid(db, openid):
    return db.execute("SELECT * FROM users WHERE wechat_openid = ?", (openid,)).fetchone()


def new_invite_code(db):
    while True:
        code = str(secrets.randbelow(900000) + 100000)
        if user_by_invite(db, code) is None:
            return code


def create_user(db, email, password, now, nickname="", invite_code=None, invited_by=None,
                openid=None, balance_cents=0):
    salt = secrets.token_bytes(16)
    cur = db.execute(
        "INSERT INTO users (email, password_salt, password_hash, nickname, invite_code, invited_by,"
        " wechat_openid, balance_cents, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        (email, salt, hash_password(password, salt), nickname, invite_code or new_invite_code(db),
         invited_by, openid, balance_cents, now))
    return user_by_id(db, cur.lastrowid)


def set_password(db, user_id, password, keep_token=""):
    salt = secrets.token_bytes(16)
    db.execute("UPDATE users SET password_salt = ?, password_hash = ? WHERE id = ?",
               (salt, hash_password(password, salt), user_id))
    # a new password ends every session that the old one opened, but the one that changed it
    db.execute("DELETE FROM sessions WHERE user_id = ? AND token_hash != ?",
               (user_id, token_hash(keep_token) if keep_token else ""))


def update_profile(db, user_id, nickname, avatar):
    db.execute("UPDATE users SET nickname = ?, avatar = ? WHERE id = ?", (nickname, avatar, user_id))
    return user_by_id(db, user_id)


def bind_openid(db, user_id, openid):
    db.execute("UPDATE users SET wechat_openid = ? WHERE id = ?", (openid, user_id))


def seed_demo(db, settings, now):
    """Creates the demo member unless it exists; returns it."""
    with transaction(db):
        user = user_by_email(db, settings.demo_email)
        if user is None:
            taken = user_by_invite(db, settings.demo_invite_code) is not None
            user = create_user(db, settings.demo_email, settings.demo_password, now,
                               nickname=settings.demo_nickname,
                               invite_code=None if taken else settings.demo_invite_code,
                               balance_cents=round(settings.demo_balance * 100))
    return user
