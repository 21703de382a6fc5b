"""Referrals: two-level commissions, promotion, withdrawals, agent cards, the agent's group, and the
poster-image proxy that must not become a way into private networks."""
import http.server
import io
import ipaddress
import threading

import pytest
from PIL import Image

from conftest import Api, DEMO_EMAIL
from devplatform import credits, poster_image


class Members:
    """Members registered through the API, each with its own client token."""

    def __init__(self, app):
        self.app = app
        self.count = 0

    def new(self, inviter=None, bound=False):
        api = Api(self.app.test_client())
        self.count += 1
        email = "m%d@example.com" % self.count
        api.ok("POST", "/api/client/auth/register/send-code", {"email": email, **api.captcha()})
        data = api.ok("POST", "/api/client/auth/register",
                      {"email": email, "code": api.last_code(email), "password": "Member12345", "agreedToTerms": True,
                       "inviteCode": inviter.invite if inviter else ""})
        api.token, api.email, api.invite = data["token"], email, data["profile"]["inviteCode"]
        if bound:
            ticket = api.ok("POST", "/api/client/account/wechat-mp/bind/create")["ticket"]
            api.ok("POST", "/__dev/wechat-bind", {"ticket": ticket})
        return api


@pytest.fixture
def members(app):
    return Members(app)


def figures(api):
    return api.ok("GET", "/api/client/account/referral")


def balance(api):
    return api.ok("GET", "/api/client/account/quota")["cashBalance"]


def pay(api, amount):
    order = api.ok("POST", "/api/client/recharge/online/create", {"amount": amount, "payMethod": "wechat"})
    api.ok("POST", "/api/client/recharge/online/confirm-demo/" + order["orderNo"])
    return order["orderNo"]


def make_agent(api, **rates):
    return api.ok("POST", "/__dev/referral/agent", {"email": api.email, **rates})


def test_a_paid_order_pays_both_levels_of_a_chain_of_three(members):
    top = members.new()
    middle = members.new(top)
    payer = members.new(middle)
    order_no = pay(payer, 100)
    # a second confirmation books nothing again
    payer.ok("POST", "/api/client/recharge/online/confirm-demo/" + order_no)

    m, t = figures(middle), figures(top)
    assert (m["level1Count"], m["level2Count"], m["totalCommission"], m["siteRewardBalance"]) == (1, 0, 5, 5)
    assert (t["level1Count"], t["level2Count"], t["totalCommission"], t["siteRewardBalance"]) == (1, 1, 2, 2)
    # a member's reward is spendable: it is in the balance, with its ledger entry
    assert balance(middle) == 5 and balance(top) == 2
    entry = middle.ok("GET", "/api/client/billing/records")[0]
    assert (entry["bizType"], entry["cost"], entry["refId"]) == ("referral_commission", 5, order_no)
    assert m["availableWithdrawAmount"] == 0 and m["isAgent"] is False
    assert (m["memberL1Rate"], m["defaultAgentL1Rate"], m["autoAgentRemaining"]) == (0.05, 0.08, 49)


def test_an_agents_share_is_withdrawable_at_its_own_rate(members):
    top = members.new()
    middle = members.new(top)
    payer = members.new(middle)
    make_agent(top, l2Rate=0.04)
    make_agent(middle)
    pay(payer, 33.33)
    m, t = figures(middle), figures(top)
    # 8% of 33.33 is 2.6664, 4% is 1.3332: whole fen, rounded
    assert (m["totalCommission"], m["withdrawableAmount"], m["siteRewardBalance"]) == (2.67, 2.67, 0)
    assert (t["totalCommission"], t["withdrawableAmount"], t["agentL2Rate"], t["agentL1Rate"]) == (1.33, 1.33, 0.04, None)
    assert balance(middle) == 0 and balance(top) == 0
    profile = top.ok("GET", "/api/client/account/profile")
    assert (profile["isAgent"], profile["agentL2Rate"]) == (True, 0.04)


def test_direct_referrals_at_the_threshold_promote_a_member(members, monkeypatch):
    monkeypatch.setattr(credits, "AUTO_AGENT_THRESHOLD", 2)
    host = members.new()
    members.new(host)
    assert (figures(host)["isAgent"], figures(host)["autoAgentRemaining"]) == (False, 1)
    members.new(host)
    assert figures(host)["isAgent"] is True
    assert host.ok("GET", "/api/client/account/profile")["isAgent"] is True


def earning_agent(members, amount=1000):
    agent = members.new(bound=True)
    make_agent(agent, l1Rate=0.1)
    pay(members.new(agent), amount)
    return agent


def withdraw(api, amount):
    return api.call("POST", "/api/client/account/referral/withdrawals", {"amount": amount, "remark": ""})[1]


@pytest.mark.parametrize("amount, msg", [
    (9.99, "最低提现金额为 ¥10.00"),
    (100.01, "提现金额超过可提现余额"),
    (0, "提现金额无效"),
    ("abc", "提现金额无效"),
    (10.001, "提现金额无效"),
])
def test_withdrawal_refusals(members, amount, msg):
    agent = earning_agent(members)
    assert withdraw(agent, amount)["msg"] == msg


def test_the_minimum_withdrawal_is_taken(members):
    assert withdraw(earning_agent(members), 10)["data"]["status"] == "pending"


def test_withdrawal_needs_an_agent_with_wechat(members):
    member = members.new(bound=True)
    assert withdraw(member, 10)["msg"] == "普通会员推广奖励可用于站内消费，升级代理后可提现"
    unbound = members.new()
    make_agent(unbound)
    assert withdraw(unbound, 10)["msg"] == "请先绑定微信服务号后再提现"


def test_withdrawals_hold_their_amount_until_reviewed(api, members):
    agent = earning_agent(members)
    first = withdraw(agent, 60)["data"]
    assert first["status"] == "pending"
    f = figures(agent)
    assert (f["withdrawableAmount"], f["pendingWithdrawAmount"], f["availableWithdrawAmount"]) == (100, 60, 40)
    assert withdraw(agent, 50)["msg"] == "提现金额超过可提现余额"

    review = "/__dev/referral/withdrawals/" + first["withdrawNo"]
    assert api.refused("POST", review, {"status": "success"}).startswith("SYSTEM_E409")
    api.ok("POST", review, {"status": "rejected", "failReason": "信息不符"})
    listed = agent.ok("GET", "/api/client/account/referral/withdrawals")["items"]
    assert [(w["status"], w["failReason"]) for w in listed] == [("rejected", "信息不符")]
    assert figures(agent)["availableWithdrawAmount"] == 100

    second = withdraw(agent, 100)["data"]["withdrawNo"]
    for status in ("approved", "transferring", "success"):
        api.ok("POST", "/__dev/referral/withdrawals/" + second, {"status": status})
    f = figures(agent)
    assert (f["totalCommission"], f["withdrawableAmount"], f["pendingWithdrawAmount"], f["availableWithdrawAmount"]) \
        == (100, 0, 0, 0)


def test_agent_cards_are_bought_from_the_balance_and_redeemable(api, members):
    api.login()
    api.ok("POST", "/__dev/referral/agent", {"email": DEMO_EMAIL})
    tiers = api.ok("GET", "/api/client/agent/card-tiers")
    assert tiers[0] == {"payAmount": 100, "bonusAmount": 15, "totalAmount": 115}
    assert api.refused("POST", "/api/client/agent/cards/purchase", {"payAmount": 99}) == "购码档位不存在"
    secret = api.ok("POST", "/api/client/agent/cards/purchase", {"payAmount": 100})["cardSecret"]
    assert balance(api) == 0
    resp, env = api.call("POST", "/api/client/agent/cards/purchase", {"payAmount": 100})
    assert resp.status_code == 402
    customer = members.new()
    customer.ok("POST", "/api/client/recharge/card/redeem", {"redeemCode": secret})
    assert balance(customer) == 115
    cards = api.ok("GET", "/api/client/agent/cards", query_string={"page": 1, "size": 10})["items"]
    assert [(c["cardSecret"], c["status"], c["cashBalance"]) for c in cards] == [(secret, "已使用", 0)]
    # members have no agent tools
    resp, _ = customer.call("GET", "/api/client/agent/card-tiers")
    assert resp.status_code == 403


def test_the_agents_group_is_shown_to_its_members_once_approved(api, members):
    agent = members.new()
    make_agent(agent)
    customer = members.new(agent)
    group = {"qrUrl": "/static/dev-community-qr.png", "name": " 创作群 ", "desc": "教程", "enabled": True}
    saved = agent.ok("PUT", "/api/client/agent/community", group)["community"]
    assert (saved["name"], saved["status"], saved["enabled"]) == ("创作群", "pending", True)

    def seen():
        return customer.ok("GET", "/api/client/account/agent-community")["visible"]

    assert not seen()
    api.ok("POST", "/__dev/referral/community/approve", {"email": agent.email})
    assert seen()
    # switching the display off hides it without a new review; a new picture needs one
    assert agent.ok("PUT", "/api/client/agent/community", {**group, "enabled": False})["community"]["status"] == "approved"
    assert not seen()
    assert agent.ok("PUT", "/api/client/agent/community", {**group, "qrUrl": "/media/x"})["community"]["status"] == "pending"
    assert agent.refused("PUT", "/api/client/agent/community", {**group, "qrUrl": "javascript:alert(1)"}) == "二维码图片地址无效"
    assert agent.refused("PUT", "/api/client/agent/community", {**group, "qrUrl": ""}) == "开启展示前请先上传群二维码"
    long_text = "群名称最多 40 个字符，群说明最多 200 个字符"
    assert agent.ok("PUT", "/api/client/agent/community", {**group, "name": "群" * 40, "desc": "说" * 200})
    assert agent.refused("PUT", "/api/client/agent/community", {**group, "name": "群" * 41}) == long_text
    assert agent.refused("PUT", "/api/client/agent/community", {**group, "desc": "说" * 201}) == long_text


def test_poster_templates_are_served_images(api):
    api.login()
    templates = api.ok("GET", "/api/client/account/referral/share-posters")
    assert len(templates) == 2
    for t in templates:
        resp = api.client.get(t["imageUrl"])
        assert resp.status_code == 200 and resp.mimetype == "image/jpeg"
        resp.close()


# --- the poster-image proxy

def jpeg():
    out = io.BytesIO()
    Image.new("RGB", (16, 9), (200, 30, 30)).save(out, "JPEG")
    return out.getvalue()


class Origin:
    """A small HTTP server on one loopback address with fixed answers by path."""

    def __init__(self, host):
        routes = self.routes = {}

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                status, headers, content = routes.get(self.path, (404, {}, b""))
                self.send_response(status)
                for k, v in headers.items():
                    self.send_header(k, v)
                self.send_header("Content-Length", str(len(content)))
                self.end_headers()
                self.wfile.write(content)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer((host, 0), Handler)
        self.base = "http://%s:%d" % (host, self.server.server_port)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


@pytest.fixture
def origin(monkeypatch):
    # 127.0.0.2 stands for a public host; every other address keeps its real standing
    monkeypatch.setattr(poster_image, "is_public", lambda ip: ip == ipaddress.ip_address("127.0.0.2"))
    server = Origin("127.0.0.2")
    yield server
    server.close()


def proxied(api, url):
    return api.call("GET", "/api/client/media/poster-image", query_string={"url": url})[1]


def test_the_proxy_hands_back_a_real_image_as_a_data_url(api, origin):
    api.login()
    # the declared type does not count: the picture's own does
    origin.routes["/bg"] = (200, {"Content-Type": "text/plain"}, jpeg())
    origin.routes["/moved"] = (302, {"Location": "/bg"}, b"")
    for path in ("/bg", "/moved"):
        data_url = proxied(api, origin.base + path)["data"]["dataUrl"]
        assert data_url.startswith("data:image/jpeg;base64,/9j/")


def test_the_proxy_refuses_what_is_not_a_public_image(api, origin, monkeypatch):
    api.login()
    monkeypatch.setattr(poster_image, "LIMIT", 2048)
    loopback = origin.base.replace("127.0.0.2", "127.0.0.1")
    origin.routes["/page"] = (200, {"Content-Type": "image/png"}, b"<html><script>x</script></html>")
    origin.routes["/big"] = (200, {"Content-Type": "image/jpeg"}, jpeg() + b"\0" * 4096)
    origin.routes["/inside"] = (302, {"Location": loopback + "/bg"}, b"")
    cases = [
        (loopback + "/bg", "海报背景地址不可访问"),
        ("http://localhost/bg.png", "海报背景地址不可访问"),
        ("http://10.0.0.1/bg.png", "海报背景地址不可访问"),
        ("http://[::ffff:127.0.0.1]/bg.png", "海报背景地址不可访问"),
        (origin.base + "/inside", "海报背景地址不可访问"),
        (origin.base + "/page", "海报背景不是有效的图片"),
        (origin.base + "/big", "海报背景图片过大"),
        ("file:///etc/passwd", "海报背景地址无效"),
        ("http://user:pw@127.0.0.2/bg", "海报背景地址无效"),
        (origin.base + "/missing", "海报背景加载失败"),
    ]
    assert [(url, proxied(api, url)["msg"]) for url, _ in cases] == cases


def test_the_invite_link_opens_a_sign_up_page_that_binds_the_inviter(api, app):
    api.login()
    client = app.test_client()
    page = client.get("/login?tab=register&invite=123456").get_data(as_text=True)
    assert "邀请码 <strong>123456</strong>" in page and "演示会员" in page
    form = {"email": "invited@example.com", "invite": "123456", **api.captcha()}
    assert "验证码已发送" in client.post("/login", data={"step": "send", **form}).get_data(as_text=True)
    done = client.post("/login", data={"step": "register", "email": "invited@example.com", "code": api.last_code("invited@example.com"),
                                       "password": "Invited123", "inviteCode": "123456", "agreedToTerms": "1"})
    assert "注册成功" in done.get_data(as_text=True)
    assert figures(api)["level1Count"] == 1
