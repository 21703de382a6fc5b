"""Sign-in forms: captcha, e-mail codes, registration, password reset, policy."""
import base64
import io

import pytest
from PIL import Image

from conftest import DEMO_EMAIL, DEMO_PASSWORD
from devplatform import create_app
from devplatform.settings import parse


def new_captcha(api):
    c = api.ok("GET", "/api/client/auth/captcha")
    answer = api.ok("GET", "/__dev/captcha-answer", query_string={"captchaId": c["captchaId"]})["answer"]
    return c, answer


def login_body(**captcha):
    return {"email": DEMO_EMAIL, "password": DEMO_PASSWORD, "deviceLabel": "pytest", **captcha}


def set_policy(api, **fields):
    return api.ok("POST", "/__dev/policy", fields)


def test_captcha_is_a_png_picture(api):
    c, answer = new_captcha(api)
    assert c["enabled"] is True and c["captchaId"]
    head, _, payload = c["imageBase64"].partition(",")
    assert head == "data:image/png;base64"
    image = Image.open(io.BytesIO(base64.b64decode(payload)))
    assert image.format == "PNG" and image.size[0] > image.size[1] > 20
    assert len(answer) == 4


def test_captcha_is_large_and_drawn_from_unmistakable_characters(api):
    answers = set()
    for _ in range(30):
        c, answer = new_captcha(api)
        answers.update(answer)
    image = Image.open(io.BytesIO(base64.b64decode(c["imageBase64"].partition(",")[2])))
    # drawn at twice the 136 by 40 pixels it is shown at
    assert image.size == (272, 80)
    assert not answers & set("0O1IL2Z5S8BGRUVDQJ"), answers


def test_captcha_answer_is_spent_after_one_check(api):
    c, answer = new_captcha(api)
    # any case, surrounding blanks ignored
    api.ok("POST", "/api/client/auth/login", login_body(captchaId=c["captchaId"], captchaCode=f" {answer.lower()} "))
    msg = api.refused("POST", "/api/client/auth/login", login_body(captchaId=c["captchaId"], captchaCode=answer))
    assert "图形验证码错误" in msg


def test_wrong_captcha_answer_also_spends_it(api):
    c, answer = new_captcha(api)
    wrong = "".join("A" if ch != "A" else "B" for ch in answer)
    assert "图形验证码错误" in api.refused("POST", "/api/client/auth/login",
                                      login_body(captchaId=c["captchaId"], captchaCode=wrong))
    assert "图形验证码错误" in api.refused("POST", "/api/client/auth/login",
                                      login_body(captchaId=c["captchaId"], captchaCode=answer))


def test_captcha_expires(api, clock):
    c, answer = new_captcha(api)
    clock.now += 301
    assert "图形验证码错误" in api.refused("POST", "/api/client/auth/login",
                                      login_body(captchaId=c["captchaId"], captchaCode=answer))


@pytest.mark.parametrize("path,payload", [
    ("/api/client/auth/login", login_body()),
    ("/api/client/auth/register/send-code", {"email": "new@example.com"}),
    ("/api/client/auth/reset/send-code", {"email": DEMO_EMAIL}),
    ("/api/client/auth/wechat-mp/qr-login/bind-account", {"ticket": "t", "email": DEMO_EMAIL,
                                                          "password": DEMO_PASSWORD}),
    ("/api/client/auth/wechat-mp/qr-login/register/send-code", {"ticket": "t", "email": "new@example.com"}),
])
def test_captcha_required_while_enabled(api, path, payload):
    assert api.refused("POST", path, payload) == "请输入图形验证码"
    assert api.refused("POST", path, {**payload, "captchaId": "unknown", "captchaCode": "ABCD"}).startswith(
        "图形验证码错误")


def test_policy_changes_without_restart(api):
    assert api.ok("GET", "/api/client/auth/policy") == {
        "captchaEnabled": True, "inviteRequired": False, "wechatMpQrLoginEnabled": True}
    set_policy(api, captchaEnabled=False, inviteRequired=True, wechatMpQrLoginEnabled=False)
    assert api.ok("GET", "/api/client/auth/policy") == {
        "captchaEnabled": False, "inviteRequired": True, "wechatMpQrLoginEnabled": False}
    assert api.ok("GET", "/api/client/auth/captcha") == {"enabled": False, "captchaId": "", "imageBase64": ""}
    api.ok("POST", "/api/client/auth/login", login_body())
    assert api.refused("POST", "/api/client/auth/wechat-mp/qr-login/create") == "微信扫码登录未开启"
    assert api.refused("POST", "/__dev/policy", {"captchaEnabled": "yes"}).startswith("SYSTEM_E400")


def test_settings_set_the_starting_policy(settings, clock, tmp_path):
    s = parse(["--captcha", "off", "--invite-required", "--no-wechat-qr", "--qr-lifetime", "60",
               "--data-dir", str(tmp_path / "d")], env={})
    assert (s.policy.captcha_enabled, s.policy.invite_required, s.policy.wechat_qr_enabled,
            s.policy.qr_lifetime) == (False, True, False, 60)
    env = parse([], env={"QEL_DEV_PLATFORM_CAPTCHA": "off", "QEL_DEV_PLATFORM_DATA": str(tmp_path / "e")})
    assert env.policy.captcha_enabled is False and env.data_dir == tmp_path / "e"
    assert (env.host, env.port) == ("127.0.0.1", 8030)
    client = create_app(s, clock=clock).test_client()
    assert client.get("/api/client/auth/policy").get_json()["data"]["inviteRequired"] is True


@pytest.fixture
def open_api(api):
    """Captcha off, so that the flows read plainly."""
    set_policy(api, captchaEnabled=False)
    return api


def register_body(email, code, **extra):
    return {"email": email, "code": code, "password": "Secret123", "inviteCode": "", "agreedToTerms": True,
            **extra}


def test_registration_signs_in(open_api):
    api = open_api
    assert api.ok("POST", "/api/client/auth/register/send-code", {"email": " New@Example.com "}) == {"devMode": True}
    code = api.last_code("new@example.com")
    assert len(code) == 6 and code.isdigit()
    data = api.ok("POST", "/api/client/auth/register",
                  register_body("new@example.com", code, inviteCode="12-34-56"))
    assert data["profile"]["email"] == "new@example.com" and data["profile"]["nickname"] == ""
    invite = data["profile"]["inviteCode"]
    assert len(invite) == 6 and invite.isdigit() and invite != "123456"
    assert api.ok("GET", "/api/client/account/quota", token=data["token"])["cashBalance"] == 0
    api.login("new@example.com", "Secret123")
    # the code is used up
    assert api.refused("POST", "/api/client/auth/register", register_body("other@example.com", code))


@pytest.mark.parametrize("change,msg", [
    ({"code": ""}, "请完整填写邮箱、验证码和密码"),
    ({"email": " "}, "请完整填写邮箱、验证码和密码"),
    ({"password": "Abc1234"}, "密码至少 8 位"),
    ({"password": "A1" + "x" * 127}, "密码最多 128 位"),
    ({"password": "abcdefgh"}, "密码需同时包含字母和数字"),
    ({"password": "12345678"}, "密码需同时包含字母和数字"),
    ({"agreedToTerms": False}, "请先阅读并同意用户协议与隐私政策"),
    ({"agreedToTerms": "true"}, "请先阅读并同意用户协议与隐私政策"),
    ({"inviteCode": "654321"}, "邀请码无效，请检查后重试"),
    ({"inviteCode": "12345"}, "邀请码无效，请检查后重试"),
    ({"code": "WRONG"}, "邮箱验证码错误或已过期"),
    ({"email": "not-an-address"}, "邮箱格式不正确"),
])
def test_registration_refusals(open_api, change, msg):
    api = open_api
    api.ok("POST", "/api/client/auth/register/send-code", {"email": "new@example.com"})
    body = register_body("new@example.com", api.last_code("new@example.com"))
    assert api.refused("POST", "/api/client/auth/register", {**body, **change}) == msg
    # a refused form leaves the code usable
    api.ok("POST", "/api/client/auth/register", body)


@pytest.mark.parametrize("password", ["Abcd1234", "A1" + "x" * 126])
def test_registration_takes_passwords_at_their_limits(open_api, password):
    api = open_api
    api.ok("POST", "/api/client/auth/register/send-code", {"email": "new@example.com"})
    api.ok("POST", "/api/client/auth/register",
           {**register_body("new@example.com", api.last_code("new@example.com")), "password": password})
    api.login("new@example.com", password)


def test_invite_required_refuses_a_missing_code(open_api):
    api = open_api
    set_policy(api, inviteRequired=True)
    api.ok("POST", "/api/client/auth/register/send-code", {"email": "new@example.com"})
    body = register_body("new@example.com", api.last_code("new@example.com"))
    assert api.refused("POST", "/api/client/auth/register", body) == "请填写邀请码"
    api.ok("POST", "/api/client/auth/register", {**body, "inviteCode": "123456"})


def test_registration_codes_expire_and_belong_to_their_address(open_api, clock):
    api = open_api
    api.ok("POST", "/api/client/auth/register/send-code", {"email": "a@example.com"})
    code = api.last_code("a@example.com")
    assert api.refused("POST", "/api/client/auth/register", register_body("b@example.com", code)) \
        == "邮箱验证码错误或已过期"
    clock.now += 601
    assert api.refused("POST", "/api/client/auth/register", register_body("a@example.com", code)) \
        == "邮箱验证码错误或已过期"


def test_registered_address_gets_no_code(open_api):
    assert open_api.refused("POST", "/api/client/auth/register/send-code", {"email": DEMO_EMAIL}) \
        == "该邮箱已注册，请直接登录"
    assert open_api.refused("GET", "/__dev/last-code", query_string={"email": DEMO_EMAIL})


def test_code_is_written_to_the_log(open_api, caplog):
    caplog.set_level("INFO", logger="devplatform")
    open_api.ok("POST", "/api/client/auth/register/send-code", {"email": "new@example.com"})
    assert open_api.last_code("new@example.com") in caplog.text


def test_password_reset(open_api):
    api = open_api
    old_token = api.login()["token"]
    assert api.refused("POST", "/api/client/auth/reset/send-code", {"email": "nobody@example.com"}) == "该邮箱未注册"
    assert api.ok("POST", "/api/client/auth/reset/send-code", {"email": DEMO_EMAIL}) == {"devMode": True}
    code = api.last_code(DEMO_EMAIL)
    reset = {"email": DEMO_EMAIL, "code": code, "password": "Newpass123"}
    assert api.refused("POST", "/api/client/auth/reset/password", {**reset, "password": "short1"}) == "密码至少 8 位"
    assert api.refused("POST", "/api/client/auth/reset/password", {**reset, "code": ""}) \
        == "请完整填写邮箱、验证码和新密码"
    api.ok("POST", "/api/client/auth/reset/password", reset)
    assert api.refused("POST", "/api/client/auth/reset/password", reset) == "邮箱验证码错误或已过期"
    assert api.refused("POST", "/api/client/auth/login", login_body()) == "邮箱或密码错误"
    api.login(DEMO_EMAIL, "Newpass123")
    resp, _ = api.call("GET", "/api/client/account/profile", token=old_token)
    assert resp.status_code == 401


def test_a_reset_code_does_not_register(open_api):
    api = open_api
    api.ok("POST", "/api/client/auth/reset/send-code", {"email": DEMO_EMAIL})
    code = api.last_code(DEMO_EMAIL)
    api.ok("POST", "/api/client/auth/register/send-code", {"email": "new@example.com"})
    assert api.refused("POST", "/api/client/auth/register", register_body("new@example.com", code)) \
        == "邮箱验证码错误或已过期"
