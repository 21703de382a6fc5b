"""WeChat QR sign-in: ticket states, the dev scan, binding and registering after a scan."""
import pytest

from conftest import DEMO_EMAIL, DEMO_PASSWORD

QR = "/api/client/auth/wechat-mp/qr-login"


@pytest.fixture
def qr_api(api):
    api.ok("POST", "/__dev/policy", {"captchaEnabled": False})
    return api


def create(api):
    record = api.ok("POST", QR + "/create")
    assert record["status"] == "pending" and record["expiresIn"] == 300
    return record["ticket"]


def status(api, ticket):
    return api.ok("GET", QR + "/status", query_string={"ticket": ticket})


def scan(api, ticket, **who):
    return api.ok("POST", "/__dev/wechat-scan", {"ticket": ticket, **who})


def bind(api, ticket, email=DEMO_EMAIL, password=DEMO_PASSWORD):
    return api.call("POST", QR + "/bind-account", {"ticket": ticket, "email": email, "password": password})[1]


def test_record_points_at_the_dev_scan_page(qr_api):
    record = qr_api.ok("POST", QR + "/create")
    assert record["qrUrl"] == "http://localhost/__dev/wechat-scan?ticket=" + record["ticket"]
    again = status(qr_api, record["ticket"])
    assert again["qrUrl"] == record["qrUrl"] and again["result"]["status"] == "pending"
    page = qr_api.client.get(record["qrUrl"]).get_data(as_text=True)
    assert record["ticket"] in page and "以新微信用户扫码" in page


def test_new_wechat_user_binds_an_account_then_signs_in_by_scan(qr_api):
    api = qr_api
    ticket = create(api)
    assert scan(api, ticket, openid="wx-1")["outcome"] == "need_bind"
    record = status(api, ticket)
    assert record["status"] == "confirmed"
    assert record["result"]["action"] == "need_bind" and "token" not in record["result"]
    env = bind(api, ticket)
    assert env["code"] == 200 and env["data"]["profile"]["wechatBound"] is True
    assert api.ok("GET", "/api/client/account/profile", token=env["data"]["token"])["email"] == DEMO_EMAIL
    # the ticket is used up
    assert status(api, ticket)["status"] == "expired"
    assert bind(api, ticket)["msg"] == "二维码已过期，请重新扫码"

    # the same WeChat user scanning later is signed in at once, by openid or by the bound account
    for who in ({"openid": "wx-1"}, {"existing": DEMO_EMAIL}):
        ticket = create(api)
        assert scan(api, ticket, **who) == {"ticket": ticket, "openid": "wx-1", "outcome": "confirmed",
                                            "account": DEMO_EMAIL}
        result = status(api, ticket)["result"]
        assert result["status"] == "confirmed" and result["profile"]["email"] == DEMO_EMAIL
        assert api.ok("GET", "/api/client/account/quota", token=result["token"])["cashBalance"] == 100
        # the session is handed out once
        assert status(api, ticket)["status"] == "expired"


def test_new_wechat_user_registers(qr_api):
    api = qr_api
    ticket = create(api)
    scan(api, ticket)
    assert qr_api.refused("POST", QR + "/register/send-code", {"ticket": ticket, "email": DEMO_EMAIL}) \
        == "该邮箱已注册，请返回绑定已有账号"
    body = {"ticket": ticket, "email": "wx@example.com"}
    assert api.ok("POST", QR + "/register/send-code", body) == {"devMode": True}
    code = api.last_code("wx@example.com")
    data = api.ok("POST", QR + "/register", {**body, "code": code, "password": "Secret123",
                                             "inviteCode": "123456", "agreedToTerms": True})
    assert data["profile"]["email"] == "wx@example.com" and data["profile"]["wechatBound"] is True
    assert status(api, ticket)["status"] == "expired"


@pytest.mark.parametrize("step", ["bind", "send-code", "register"])
def test_account_steps_need_a_scanned_live_ticket(qr_api, clock, step):
    api = qr_api

    def attempt(ticket):
        if step == "bind":
            return bind(api, ticket)["msg"]
        if step == "send-code":
            return api.refused("POST", QR + "/register/send-code", {"ticket": ticket, "email": "n@example.com"})
        return api.refused("POST", QR + "/register", {"ticket": ticket, "email": "n@example.com", "code": "1",
                                                      "password": "Secret123", "agreedToTerms": True})

    assert attempt("") == "请先刷新二维码并扫码"
    assert attempt("unknown") == "二维码已过期，请重新扫码"
    ticket = create(api)
    assert attempt(ticket) == "请先使用微信扫码"
    scan(api, ticket)
    clock.now += 1801
    assert attempt(ticket) == "二维码已过期，请重新扫码"


def test_ticket_expires_after_its_lifetime(qr_api, clock):
    api = qr_api
    api.ok("POST", "/__dev/policy", {"qrLifetimeSeconds": 30})
    ticket = api.ok("POST", QR + "/create")["ticket"]
    clock.now += 20
    assert status(api, ticket)["expiresIn"] == 10
    clock.now += 11
    record = status(api, ticket)
    assert record["status"] == "expired" and record["result"]["status"] == "expired"
    assert api.refused("POST", "/__dev/wechat-scan", {"ticket": ticket}) == "二维码已过期，请刷新后重新扫码"
    assert status(api, "never-made")["status"] == "expired"


def test_a_ticket_is_scanned_once(qr_api):
    ticket = create(qr_api)
    scan(qr_api, ticket)
    assert qr_api.refused("POST", "/__dev/wechat-scan", {"ticket": ticket}) == "该二维码已扫码"


def test_scan_as_an_account_without_wechat_is_refused(qr_api):
    ticket = create(qr_api)
    assert qr_api.refused("POST", "/__dev/wechat-scan", {"ticket": ticket, "existing": DEMO_EMAIL}) \
        == "该账号未绑定微信"
    assert status(qr_api, ticket)["status"] == "pending"


@pytest.mark.parametrize("step", ["bind", "register"])
def test_wechat_user_bound_elsewhere_meanwhile_is_a_conflict(qr_api, step):
    api = qr_api
    first, second = create(api), create(api)
    scan(api, first, openid="wx-9")
    scan(api, second, openid="wx-9")
    assert bind(api, second)["code"] == 200
    # the older ticket tries to give the same WeChat user to another account
    if step == "bind":
        api.ok("POST", "/api/client/auth/register/send-code", {"email": "b@example.com"})
        api.ok("POST", "/api/client/auth/register", {"email": "b@example.com", "code": api.last_code("b@example.com"),
                                                     "password": "Secret123", "agreedToTerms": True})
        env = bind(api, first, "b@example.com", "Secret123")
    else:
        api.ok("POST", QR + "/register/send-code", {"ticket": first, "email": "b@example.com"})
        env = api.call("POST", QR + "/register", {"ticket": first, "email": "b@example.com", "password": "Secret123",
                                                  "code": api.last_code("b@example.com"), "agreedToTerms": True})[1]
    assert env["code"] == 409 and env["msg"] == "该微信已绑定其他账号"
    record = status(api, first)
    assert record["status"] == "conflict" and record["result"]["message"] == "该微信已绑定其他账号"
    # nothing of the refused step is kept
    if step == "bind":
        assert api.login("b@example.com", "Secret123")["profile"]["wechatBound"] is False
    else:
        assert api.refused("POST", "/api/client/auth/login",
                           {"email": "b@example.com", "password": "Secret123"}) == "邮箱或密码错误"


def test_an_account_bound_to_another_wechat_user_is_refused(qr_api):
    api = qr_api
    ticket = create(api)
    scan(api, ticket, openid="wx-1")
    bind(api, ticket)
    ticket = create(api)
    scan(api, ticket, openid="wx-2")
    assert bind(api, ticket)["msg"] == "该账号已绑定其他微信"
    # the member may still register a new account on the same ticket
    assert status(api, ticket)["result"]["action"] == "need_bind"


def test_bind_with_wrong_password_keeps_the_ticket(qr_api):
    ticket = create(qr_api)
    scan(qr_api, ticket)
    assert bind(qr_api, ticket, password="Wrong1234")["msg"] == "邮箱或密码错误"
    assert bind(qr_api, ticket)["code"] == 200


def test_scan_page_forms_scan_and_escape(qr_api):
    api = qr_api
    ticket = create(api)
    page = api.client.post("/__dev/wechat-scan", data={"ticket": ticket, "openid": "<b>x</b>"}).get_data(as_text=True)
    assert "已扫码" in page
    assert status(api, ticket)["result"]["action"] == "need_bind"
    bind(api, ticket)
    listing = api.client.get("/__dev/wechat-scan").get_data(as_text=True)
    assert "暂无" in listing
    fresh = create(api)
    page = api.client.get("/__dev/wechat-scan", query_string={"ticket": fresh}).get_data(as_text=True)
    assert "&lt;b&gt;x&lt;/b&gt;" in page and "<b>x</b>" not in page
    assert fresh in api.client.get("/__dev/wechat-scan").get_data(as_text=True)
    # the page looks at a scanned ticket without taking its session
    api.client.post("/__dev/wechat-scan", data={"ticket": fresh, "existing": DEMO_EMAIL})
    assert "token" in status(api, fresh)["result"]
