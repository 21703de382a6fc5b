"""Member prompts: WeChat service-account binding and system notices."""
import pytest

BIND = "/api/client/account/wechat-mp/bind"


@pytest.fixture
def member(api):
    api.ok("POST", "/__dev/policy", {"captchaEnabled": False})
    api.login()
    return api


def test_demo_member_has_a_complete_profile(member):
    profile = member.ok("GET", "/api/client/account/profile")
    assert profile["nickname"] and profile["avatar"].startswith("/media/")
    assert member.client.get(profile["avatar"]).mimetype == "image/png"


def test_binding_by_a_dev_scan(member, clock):
    assert member.ok("GET", "/api/client/account/oauth-bindings") == []
    record = member.ok("POST", BIND + "/create")
    assert record["status"] == "pending" and record["result"]["bound"] is False
    assert record["qrUrl"].endswith("/__dev/wechat-bind?ticket=" + record["ticket"])
    assert member.ok("GET", BIND + "/status", query_string={"ticket": record["ticket"]})["status"] == "pending"
    assert member.ok("POST", "/__dev/wechat-bind", {"ticket": record["ticket"], "openid": "wx-a"})["outcome"] \
        == "confirmed"
    done = member.ok("GET", BIND + "/status", query_string={"ticket": record["ticket"]})
    assert done["status"] == "confirmed" and done["result"]["bound"] is True and done["ticket"] == record["ticket"]
    assert [b["provider"] for b in member.ok("GET", "/api/client/account/oauth-bindings")] == ["wechat_mp"]
    assert member.ok("GET", "/api/client/account/profile")["wechatBound"] is True
    # a scan is taken once
    assert member.refused("POST", "/__dev/wechat-bind", {"ticket": record["ticket"]}) == "二维码已过期，请刷新后重新扫码"
    member.ok("POST", "/api/client/account/wechat-mp/unbind")
    assert member.ok("GET", "/api/client/account/oauth-bindings") == []

    # expiry
    record = member.ok("POST", BIND + "/create")
    clock.now += 301
    assert member.ok("GET", BIND + "/status", query_string={"ticket": record["ticket"]})["status"] == "expired"


def test_a_wechat_user_bound_elsewhere_is_a_conflict(member, app):
    member.ok("POST", "/api/client/auth/register/send-code", {"email": "b@example.com"})
    member.ok("POST", "/api/client/auth/register", {"email": "b@example.com", "code": member.last_code("b@example.com"),
                                                    "password": "Secret123", "agreedToTerms": True})
    other = type(member)(app.test_client())
    other.login("b@example.com", "Secret123")
    ticket = other.ok("POST", BIND + "/create")["ticket"]
    member.ok("POST", "/__dev/wechat-bind", {"ticket": ticket, "openid": "wx-shared"})

    ticket = member.ok("POST", BIND + "/create")["ticket"]
    assert member.ok("POST", "/__dev/wechat-bind", {"ticket": ticket, "openid": "wx-shared"})["outcome"] == "conflict"
    record = member.ok("GET", BIND + "/status", query_string={"ticket": ticket})
    assert record["status"] == "conflict" and record["result"]["message"] == "该微信已绑定其他账号"
    assert member.ok("GET", "/api/client/account/oauth-bindings") == []
    # another member's ticket is not readable
    assert member.refused("GET", BIND + "/status", query_string={"ticket": other.ok("POST", BIND + "/create")["ticket"]})


def test_notices_in_order_with_their_read_marks(member):
    assert member.ok("GET", "/api/client/notices?channel=desktop") == []
    for title, popup in (("第一条", True), ("静默", False), ("第二条", True)):
        member.ok("POST", "/__dev/notices", {"title": title, "content": "c", "contentHtml": "<b>x</b>", "popup": popup})
    member.ok("POST", "/__dev/notices", {"title": "网页端", "channel": "web"})
    member.ok("POST", "/__dev/notices", {"title": "他人", "audience": "b@example.com"})
    notices = member.ok("GET", "/api/client/notices?channel=desktop")
    assert [(n["title"], n["popup"], n["read"]) for n in notices] == [
        ("第一条", True, False), ("静默", False, False), ("第二条", True, False)]
    assert notices[0]["contentHtml"] == "<b>x</b>" and notices[0]["time"]
    member.ok("POST", "/api/client/notices/%s/read" % notices[0]["id"])
    member.ok("POST", "/api/client/notices/%s/read" % notices[0]["id"])
    assert [n["read"] for n in member.ok("GET", "/api/client/notices?channel=desktop")] == [True, False, False]
    assert member.refused("POST", "/api/client/notices/999/read") == "公告不存在"
    assert member.call("GET", "/api/client/notices", token="")[0].status_code == 401
    assert member.client.get("/assets/wechat-service-qr.png").mimetype == "image/png"
