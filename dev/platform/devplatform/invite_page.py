"""The public site's sign-up page that invite links and poster QR codes open:
/login?tab=register&invite=<code>. Two steps, as in the client: an e-mail code, then the account."""
from flask import Blueprint, render_template_string, request

from . import captcha, store
from .auth import new_address, policy, register_member, require_captcha, send_code
from .web import Refusal, db, now

bp = Blueprint("invite_page", __name__)

PAGE = """<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width,initial-scale=1">
<title>注册 QEL AI智能体</title>
<style>body{font-family:sans-serif;max-width:460px;margin:2em auto;padding:0 1em;line-height:1.6}
label{display:block;margin:.6em 0}input[type=text],input[type=email],input[type=password]{width:100%;padding:.4em}
.note{color:#b45309}.done{color:#047857}.invite{padding:.6em 1em;border-radius:8px;background:#eef2ff}</style></head><body>
<h1>注册 QEL AI智能体</h1>
{% if invite %}<p class="invite">邀请码 <strong>{{ invite }}</strong>{% if inviter %}（来自 {{ inviter }} 的邀请）{% endif %}</p>{% endif %}
{% if message %}<p class="{{ 'done' if succeeded else 'note' }}">{{ message }}</p>{% endif %}
{% if not succeeded %}
<form method="post"><input type="hidden" name="step" value="send"><input type="hidden" name="invite" value="{{ invite }}">
  <label>邮箱 <input type="email" name="email" value="{{ email }}" required></label>
  {% if captcha_id %}<input type="hidden" name="captchaId" value="{{ captcha_id }}">
  <label><img src="{{ captcha_image }}" alt="captcha"> 图形验证码 <input type="text" name="captchaCode" required></label>{% endif %}
  <button>发送验证码</button></form>
<form method="post"><input type="hidden" name="step" value="register">
  <label>邮箱 <input type="email" name="email" value="{{ email }}" required></label>
  <label>邮箱验证码 <input type="text" name="code" required></label>
  <label>密码（至少 8 位，含字母和数字） <input type="password" name="password" required></label>
  <label>邀请码 <input type="text" name="inviteCode" value="{{ invite }}"></label>
  <label><input type="checkbox" name="agreedToTerms" value="1"> 我已阅读并同意用户协议与隐私政策</label>
  <button>注册</button></form>
{% endif %}
<p><a href="/download">下载 QEL AI智能体 客户端</a></p>
</body></html>"""


def masked(nickname, email):
    if nickname:
        return nickname
    name, _, domain = email.partition("@")
    return name[:2] + "***@" + domain


def page(invite, email="", message="", succeeded=False):
    inviter = store.user_by_invite(db(), invite) if invite else None
    captcha_id, image = captcha.create(db(), now()) if policy().captcha_enabled else ("", "")
    return render_template_string(PAGE, invite=invite, inviter=masked(inviter["nickname"], inviter["email"]) if inviter else "",
                                  email=email, message=message, succeeded=succeeded,
                                  captcha_id=captcha_id, captcha_image=image)


@bp.get("/login")
def sign_up_page():
    return page((request.args.get("invite") or "").strip()[:16])


@bp.post("/login")
def sign_up():
    form = {k: v.strip() for k, v in request.form.items()}
    invite = (form.get("invite") or form.get("inviteCode") or "")[:16]
    try:
        if form.get("step") == "send":
            require_captcha(form)
            send_code(new_address(form, "register"), "register")
            return page(invite, form.get("email", ""), "验证码已发送（开发模式：验证码见服务端日志）")
        data = {**form, "agreedToTerms": form.get("agreedToTerms") == "1"}
        with store.transaction(db()):
            register_member(data, "register")
    except Refusal as err:
        return page(invite, form.get("email", ""), err.msg)
    return page(invite, form.get("email", ""), "注册成功，请在 QEL AI智能体 客户端中登录。", True)
