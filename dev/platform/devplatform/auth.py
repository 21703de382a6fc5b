"""Sign-in: policy, image captcha, e-mail sign-in, registration with e-mail codes, password reset."""
import logging
import re
import secrets

from flask import Blueprint, current_app, request

from . import captcha, store
from .account import session_of
from .web import Refusal, bearer_token, body, db, now, ok, text

bp = Blueprint("auth", __name__, url_prefix="/api/client/auth")
log = logging.getLogger("devplatform")

CODE_LIFETIME = 600
EMAIL_PATTERN = re.compile(r"^[^@\s]+@[^@\s]+\.[^@\s]+$")


def policy():
    return current_app.config["POLICY"]


def policy_answer():
    p = policy()
    return {"captchaEnabled": p.captcha_enabled, "inviteRequired": p.invite_required,
            "wechatMpQrLoginEnabled": p.wechat_qr_enabled}


def device_label(data):
    return (text(data, "deviceLabel") or request.headers.get("User-Agent", ""))[:120]


def email_of(data):
    email = text(data, "email").lower()
    if not email:
        raise Refusal("请输入邮箱")
    if len(email) > 254 or not EMAIL_PATTERN.match(email):
        raise Refusal("邮箱格式不正确")
    return email


def check_new_password(password):
    if len(password) < 8:
        raise Refusal("密码至少 8 位")
    if len(password) > 128:
        raise Refusal("密码最多 128 位")
    if not (any(c.isascii() and c.isalpha() for c in password) and any(c.isdigit() for c in password)):
        raise Refusal("密码需同时包含字母和数字")


def require_captcha(data):
    """Checks the image captcha when the policy wants one; the answer is spent either way."""
    if not policy().captcha_enabled:
        return
    captcha_id, typed = text(data, "captchaId"), text(data, "captchaCode")
    if not captcha_id or not typed:
        raise Refusal("请输入图形验证码")
    if not captcha.check(db(), captcha_id, typed, now()):
        raise Refusal("图形验证码错误或已失效，请重新输入")


def normalize_invite(value):
    value = value.strip()
    if len(value) == 6 and value.isdigit():
        return value
    digits = "".join(c for c in value if c.isdigit())
    return digits if len(digits) == 6 else value


def inviter_of(data):
    code = normalize_invite(text(data, "inviteCode"))
    if not code:
        if policy().invite_required:
            raise Refusal("请填写邀请码")
        return None
    inviter = store.user_by_invite(db(), code)
    if inviter is None:
        raise Refusal("邀请码无效，请检查后重试")
    return inviter["id"]


def send_code(email, purpose):
    code = "%06d" % secrets.randbelow(10 ** 6)
    t = now()
    db().execute("INSERT INTO email_codes (email, purpose, code, sent_at, expires_at) VALUES (?, ?, ?, ?, ?)",
                 (email, purpose, code, t, t + CODE_LIFETIME))
    # no mail is sent from here: the log is where a developer reads the code
    log.info("dev-mode e-mail code for %s (%s): %s", email, purpose, code)
    return {"devMode": True}


def take_code(email, purpose, code):
    conn = db()
    row = conn.execute("SELECT id FROM email_codes WHERE email = ? AND purpose = ? AND code = ? AND used = 0"
                       " AND expires_at >= ?", (email, purpose, code, now())).fetchone()
    if row is None:
        raise Refusal("邮箱验证码错误或已过期")
    conn.execute("UPDATE email_codes SET used = 1 WHERE email = ? AND purpose = ?", (email, purpose))


def register_member(data, purpose, openid=None):
    """Checks a registration form and creates the member; the caller holds a transaction."""
    code, password = text(data, "code"), text(data, "password")
    if not (text(data, "email") and code and password):
        raise Refusal("请完整填写邮箱、验证码和密码")
    check_new_password(password)
    inviter = inviter_of(data)
    if data.get("agreedToTerms") is not True:
        raise Refusal("请先阅读并同意用户协议与隐私政策")
    email = new_address(data, purpose)
    take_code(email, purpose, code)
    # no nickname yet: the client asks the member to complete the profile
    return store.create_user(db(), email, password, now(), invited_by=inviter, openid=openid)


def new_address(data, purpose):
    email = email_of(data)
    if store.user_by_email(db(), email) is not None:
        raise Refusal("该邮箱已注册，请返回绑定已有账号" if purpose == "wechat-register" else "该邮箱已注册，请直接登录")
    return email


def signed_in(user, data):
    return session_of(user, store.open_session(db(), user["id"], device_label(data), now()))


def checked_member(data):
    email, password = text(data, "email").lower(), text(data, "password")
    if not email or not password:
        raise Refusal("请输入邮箱和密码")
    user = store.user_by_email(db(), email)
    if user is None or not store.password_matches(user, password):
        raise Refusal("邮箱或密码错误")
    return user


@bp.get("/policy")
def get_policy():
    return ok(policy_answer())


@bp.get("/captcha")
def get_captcha():
    if not policy().captcha_enabled:
        return ok({"enabled": False, "captchaId": "", "imageBase64": ""})
    captcha_id, image = captcha.create(db(), now())
    return ok({"enabled": True, "captchaId": captcha_id, "imageBase64": image})


@bp.post("/login")
def login():
    data = body()
    require_captcha(data)
    return ok(signed_in(checked_member(data), data))


@bp.post("/logout")
def logout():
    # signing out twice, or with a token already gone, is still a sign-out
    token = bearer_token()
    if token:
        store.close_session(db(), token)
    return ok(None)


@bp.post("/register/send-code")
def register_send_code():
    data = body()
    require_captcha(data)
    return ok(send_code(new_address(data, "register"), "register"))


@bp.post("/register")
def register():
    data = body()
    with store.transaction(db()):
        user = register_member(data, "register")
        return ok(signed_in(user, data))


@bp.post("/reset/send-code")
def reset_send_code():
    data = body()
    require_captcha(data)
    email = email_of(data)
    if store.user_by_email(db(), email) is None:
        raise Refusal("该邮箱未注册")
    return ok(send_code(email, "reset"))


@bp.post("/reset/password")
def reset_password():
    data = body()
    code, password = text(data, "code"), text(data, "password")
    if not (text(data, "email") and code and password):
        raise Refusal("请完整填写邮箱、验证码和新密码")
    email = email_of(data)
    check_new_password(password)
    with store.transaction(db()):
        user = store.user_by_email(db(), email)
        if user is None:
            raise Refusal("该邮箱未注册")
        take_code(email, "reset", code)
        store.set_password(db(), user["id"], password)
    return ok(None)
