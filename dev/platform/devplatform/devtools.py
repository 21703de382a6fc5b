"""Development-only endpoints: change the policy, read e-mail codes and captcha answers, scan QR codes."""
from flask import Blueprint, render_template_string, request

from . import captcha, qr
from .auth import policy, policy_answer
from .web import Refusal, body, db, now, ok, text

bp = Blueprint("devtools", __name__, url_prefix="/__dev")

POLICY_FIELDS = {"captchaEnabled": "captcha_enabled", "inviteRequired": "invite_required",
                 "wechatMpQrLoginEnabled": "wechat_qr_enabled"}


def dev_policy():
    return {**policy_answer(), "qrLifetimeSeconds": policy().qr_lifetime}


@bp.get("/policy")
def get_policy():
    return ok(dev_policy())


@bp.post("/policy")
def set_policy():
    data, p = body(), policy()
    for key, attr in POLICY_FIELDS.items():
        if key in data:
            if not isinstance(data[key], bool):
                raise Refusal("SYSTEM_E400 %s 应为 true 或 false" % key)
            setattr(p, attr, data[key])
    if "qrLifetimeSeconds" in data:
        lifetime = data["qrLifetimeSeconds"]
        if isinstance(lifetime, bool) or not isinstance(lifetime, int) or lifetime < 1:
            raise Refusal("SYSTEM_E400 qrLifetimeSeconds 应为正整数")
        p.qr_lifetime = lifetime
    return ok(dev_policy())


@bp.get("/last-code")
def last_code():
    email = (request.args.get("email") or "").strip().lower()
    purpose = (request.args.get("purpose") or "").strip()
    row = db().execute("SELECT email, purpose, code, sent_at, expires_at FROM email_codes WHERE email = ?"
                       " AND (? = '' OR purpose = ?) ORDER BY id DESC LIMIT 1",
                       (email, purpose, purpose)).fetchone()
    if row is None:
        raise Refusal("没有发往该邮箱的验证码", 404)
    return ok({"email": row["email"], "purpose": row["purpose"], "code": row["code"],
               "sentAt": row["sent_at"], "expiresAt": row["expires_at"]})


@bp.get("/captcha-answer")
def captcha_answer():
    answer = captcha.answer_of(db(), (request.args.get("captchaId") or "").strip(), now())
    if answer is None:
        raise Refusal("图形验证码不存在或已失效", 404)
    return ok({"captchaId": request.args.get("captchaId"), "answer": answer})


SCAN_PAGE = """<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>开发用微信扫码</title>
<style>body{font-family:sans-serif;max-width:560px;margin:2em auto;line-height:1.6}
fieldset{margin:1em 0;padding:1em}.note{color:#b45309}.done{color:#047857}</style></head><body>
<h1>开发用微信扫码</h1>
<p class="note">开发工具：模拟微信用户扫描登录二维码，仅用于开发环境。</p>
{% if message %}<p class="{{ 'done' if ok else 'note' }}">{{ message }}</p>{% endif %}
{% if ticket %}
  <p>票据 <code>{{ ticket }}</code>：{{ status.result.message }}（{{ status.status }}）</p>
  {% if status.status == 'pending' %}
  <form method="post"><fieldset><legend>以新微信用户扫码</legend>
    <input type="hidden" name="ticket" value="{{ ticket }}">
    <label>微信 openid（留空则随机生成）<input name="openid"></label>
    <button>扫码</button></fieldset></form>
  <form method="post"><fieldset><legend>以已绑定微信的账号扫码</legend>
    <input type="hidden" name="ticket" value="{{ ticket }}">
    {% if bound %}<select name="existing">{% for u in bound %}
      <option value="{{ u.email }}">{{ u.email }}（{{ u.wechat_openid }}）</option>{% endfor %}</select>
    <button>扫码</button>
    {% else %}<p>还没有绑定微信的账号：先以新微信用户扫码并绑定一个账号。</p>{% endif %}
  </fieldset></form>
  {% endif %}
{% else %}
  <p>等待扫码的二维码：</p>
  <ul>{% for t in pending %}<li><a href="?ticket={{ t.ticket | urlencode }}">{{ t.ticket }}</a></li>
  {% else %}<li>暂无，请先在客户端生成二维码。</li>{% endfor %}</ul>
{% endif %}
</body></html>"""


def scan_page(ticket, message="", succeeded=False):
    conn = db()
    pending = conn.execute("SELECT ticket FROM qr_tickets WHERE state = 'pending' AND expires_at >= ?"
                           " ORDER BY created_at DESC LIMIT 20", (now(),)).fetchall()
    bound = conn.execute("SELECT email, wechat_openid FROM users WHERE wechat_openid IS NOT NULL"
                         " ORDER BY email").fetchall()
    return render_template_string(SCAN_PAGE, ticket=ticket, status=qr.status_of(ticket, claim=False) if ticket else None,
                                  pending=pending, bound=bound, message=message, ok=succeeded)


@bp.get("/wechat-scan")
def wechat_scan_page():
    return scan_page((request.args.get("ticket") or "").strip())


@bp.post("/wechat-scan")
def wechat_scan():
    if request.is_json:
        data = body()
        return ok(qr.scan(text(data, "ticket"), text(data, "openid"), text(data, "existing")))
    ticket = (request.form.get("ticket") or "").strip()
    try:
        outcome = qr.scan(ticket, (request.form.get("openid") or "").strip(),
                          (request.form.get("existing") or "").strip())
    except Refusal as err:
        return scan_page(ticket, err.msg)
    text_ = "已扫码：客户端将进入登录。" if outcome["outcome"] == "confirmed" else "已扫码：该微信未绑定账号，请在客户端绑定或注册。"
    return scan_page(ticket, text_, True)
