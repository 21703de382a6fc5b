"""Account security: e-mail change, password change, WeChat unbinding."""
import sqlite3

from conftest import DEMO_EMAIL


def test_email_change_needs_the_code_sent_to_the_new_address(api):
    api.login()
    assert api.refused("POST", "/api/client/account/change-email/send-code", {"newEmail": "x"}) == "邮箱格式不正确"
    assert api.refused("POST", "/api/client/account/change-email/send-code", {"newEmail": DEMO_EMAIL}) \
        == "新邮箱与当前邮箱相同"
    assert api.ok("POST", "/api/client/account/change-email/send-code", {"newEmail": "New@Example.com"})["devMode"]
    assert api.refused("POST", "/api/client/account/change-email/confirm", {"newEmail": "new@example.com",
                                                                           "code": "000000x"}) == "邮箱验证码错误或已过期"
    code = api.last_code("new@example.com")
    profile = api.ok("POST", "/api/client/account/change-email/confirm", {"newEmail": "new@example.com", "code": code})
    assert profile["email"] == "new@example.com"
    api.login("new@example.com")


def test_password_change_keeps_this_session_and_ends_the_others(api):
    other = api.login()["token"]
    api.login()
    assert api.refused("POST", "/api/client/account/change-password/send-code", {"channel": "phone"}) \
        == "当前账号未绑定手机号，请使用邮箱验证"
    api.ok("POST", "/api/client/account/change-password/send-code", {"channel": "email"})
    code = api.last_code(DEMO_EMAIL)
    body = {"channel": "email", "code": code, "newPassword": "short1"}
    assert api.refused("POST", "/api/client/account/change-password/confirm", body) == "密码至少 8 位"
    api.ok("POST", "/api/client/account/change-password/confirm", {**body, "newPassword": "Changed123"})
    assert api.ok("GET", "/api/client/account/profile")["email"] == DEMO_EMAIL
    assert api.call("GET", "/api/client/account/profile", token=other)[0].status_code == 401
    # the code is spent
    assert api.refused("POST", "/api/client/account/change-password/confirm", {**body, "newPassword": "Again1234"}) \
        == "邮箱验证码错误或已过期"
    api.login(DEMO_EMAIL, "Changed123")


def test_unbind_wechat(api, settings):
    api.login()
    assert api.refused("POST", "/api/client/account/wechat-mp/unbind") == "当前账号未绑定微信"
    conn = sqlite3.connect(settings.data_dir / "platform.sqlite3")
    conn.execute("UPDATE users SET wechat_openid = 'wx-1' WHERE email = ?", (DEMO_EMAIL,))
    conn.commit()
    conn.close()
    assert api.ok("GET", "/api/client/account/profile")["wechatBound"] is True
    api.ok("POST", "/api/client/account/wechat-mp/unbind")
    assert api.ok("GET", "/api/client/account/profile")["wechatBound"] is False


def test_a_member_without_a_nickname_can_set_an_avatar(api):
    email = "fresh@example.com"
    api.ok("POST", "/api/client/auth/register/send-code", {"email": email, **api.captcha()})
    api.token = api.ok("POST", "/api/client/auth/register", {
        "email": email, "code": api.last_code(email), "password": "Fresh12345", "agreedToTerms": True})["token"]
    profile = api.ok("POST", "/api/client/account/profile", {"nickname": "", "avatar": "/media/abc"})
    assert (profile["nickname"], profile["avatar"]) == ("", "/media/abc")
    api.ok("POST", "/api/client/account/profile", {"nickname": "新人", "avatar": "/media/abc"})
    assert api.refused("POST", "/api/client/account/profile", {"nickname": " ", "avatar": ""}) == "昵称不能为空"
