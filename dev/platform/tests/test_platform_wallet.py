"""Wallet bookkeeping: orders, plans, cards, refunds and the ledger that must always add up."""
import random
import sqlite3
import threading

import pytest

from devplatform import store, tasks
from devplatform.web import db
from test_platform_chat import stream
from test_platform_videos import VIDEO

DAY = 86400


def ledger_sum_and_balance(settings, email):
    conn = sqlite3.connect(settings.data_dir / "platform.sqlite3")
    try:
        user_id, balance = conn.execute("SELECT id, balance_cents FROM users WHERE email = ?", (email,)).fetchone()
        total = conn.execute("SELECT COALESCE(SUM(delta_cents), 0) FROM ledger WHERE user_id = ?",
                             (user_id,)).fetchone()[0]
        return total, balance
    finally:
        conn.close()


def balance(api):
    return api.ok("GET", "/api/client/account/quota")["cashBalance"]


def order(api, amount=30, method="wechat"):
    return api.ok("POST", "/api/client/recharge/online/create", {"amount": amount, "payMethod": method})


def confirm(api, order_no):
    return api.ok("POST", "/api/client/recharge/online/confirm-demo/" + order_no)


def card(api, amount):
    return api.ok("POST", "/__dev/cards", {"amount": amount})["codes"][0]


def test_recharge_by_demo_confirmation_credits_pay_and_bonus_once(api):
    api.login()
    tiers = api.ok("GET", "/api/client/recharge/tiers")
    assert {"payAmount": 30, "bonusAmount": 3, "totalAmount": 33} in tiers
    created = order(api, "30")
    assert created["status"] == "pending" and created["demoMode"] is True
    assert created["codeUrl"].endswith("/__dev/pay?order=" + created["orderNo"])
    answer = confirm(api, created["orderNo"])
    assert answer["order"]["status"] == "paid" and answer["quota"]["cashBalance"] == 133
    # a second confirmation, a poll and the payment page change nothing
    assert confirm(api, created["orderNo"])["quota"]["cashBalance"] == 133
    assert api.ok("GET", "/api/client/recharge/orders/" + created["orderNo"])["status"] == "paid"
    api.client.post("/__dev/pay", data={"order": created["orderNo"]})
    assert balance(api) == 133
    top = api.ok("GET", "/api/client/billing/records")[0]
    assert (top["action"], top["changeType"], top["cost"], top["refId"]) == \
        ("online_recharge", "recharge", 33, created["orderNo"])


@pytest.mark.parametrize("amount", ["abc", "", None, True, -5, 0, "0.001", "NaN", "Infinity", 10 ** 9, [30]])
def test_amounts_that_are_not_money_are_refused(api, amount):
    api.login()
    assert api.refused("POST", "/api/client/recharge/online/create", {"amount": amount}) == "充值金额无效"
    assert balance(api) == 100


def test_alipay_and_unknown_methods_are_refused(api):
    api.login()
    assert api.refused("POST", "/api/client/recharge/online/create", {"amount": 10, "payMethod": "alipay"}) \
        == "支付宝通道暂未开通"
    assert api.refused("POST", "/api/client/recharge/online/create", {"amount": 10, "payMethod": "cash"}) \
        == "不支持的支付方式"


def test_an_expired_order_reads_expired_and_cannot_be_paid(api, clock):
    api.login()
    created = order(api, 50)
    clock.now += 901
    polled = api.ok("GET", "/api/client/recharge/orders/" + created["orderNo"])
    assert polled["status"] == "expired" and polled["codeUrl"] == ""
    assert api.refused("POST", "/api/client/recharge/online/confirm-demo/" + created["orderNo"]) \
        == "订单已过期，请重新下单"
    assert balance(api) == 100


def test_orders_belong_to_their_member(api, app):
    api.login()
    created = order(api)
    other = type(api)(app.test_client())
    email = "other@example.com"
    other.ok("POST", "/api/client/auth/register/send-code", {"email": email, **other.captcha()})
    other.token = other.ok("POST", "/api/client/auth/register", {
        "email": email, "code": other.last_code(email), "password": "Other12345", "agreedToTerms": True})["token"]
    assert other.refused("GET", "/api/client/recharge/orders/" + created["orderNo"]) == "订单不存在"
    assert other.refused("POST", "/api/client/recharge/online/confirm-demo/" + created["orderNo"]) == "订单不存在"


def test_concurrent_confirmations_of_one_order_credit_once(app, api, settings):
    api.login()
    created = order(api, 100)
    barrier = threading.Barrier(8)
    answers = []

    def confirm_at_once(via_page):
        client = app.test_client()
        barrier.wait()
        if via_page:
            client.post("/__dev/pay", data={"order": created["orderNo"]})
        else:
            answers.append(client.post("/api/client/recharge/online/confirm-demo/" + created["orderNo"],
                                       headers={"Authorization": "Bearer " + api.token}).get_json())

    threads = [threading.Thread(target=confirm_at_once, args=(i % 2 == 0,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(a["code"] == 200 and a["data"]["order"]["status"] == "paid" for a in answers)
    assert balance(api) == 220
    assert ledger_sum_and_balance(settings, "demo@qelai.local") == (22000, 22000)


def test_cards_redeem_once(api):
    api.login()
    code = card(api, 25)
    assert api.refused("POST", "/api/client/recharge/card/redeem", {"redeemCode": "  "}) == "请输入兑换码"
    assert api.refused("POST", "/api/client/recharge/card/redeem", {"redeemCode": "QEL-0000-0000-0000"}) \
        == "兑换码无效，请检查后重试"
    assert api.ok("POST", "/api/client/recharge/card/redeem", {"redeemCode": " %s " % code.lower()})["quota"][
        "cashBalance"] == 125
    assert api.refused("POST", "/api/client/recharge/card/redeem", {"redeemCode": code}) == "该兑换码已被使用"
    assert balance(api) == 125
    assert api.ok("GET", "/api/client/billing/records")[0]["action"] == "recharge_card"


def quote(api, code):
    return api.ok("GET", "/api/client/subscription/quote", query_string={"planCode": code})


def test_quotes_follow_the_remaining_days(api, clock, settings):
    api.login()
    api.ok("POST", "/api/client/recharge/card/redeem", {"redeemCode": card(api, 2000)})
    fresh = quote(api, "1m")
    assert (fresh["action"], fresh["payAmount"]) == (None, 99)
    quota = api.ok("POST", "/api/client/subscription/purchase", {"period": "1m"})
    assert quota["cashBalance"] == 2001 and quota["subscription"]["planCode"] == "1m"
    assert api.ok("GET", "/api/client/account/profile")["planName"] == "月度会员"
    clock.now += 10 * DAY
    renew = quote(api, "1m")
    assert (renew["action"], renew["payAmount"], renew["remainingDays"]) == ("renew", 99, 20)
    # 20 of 30 days left of ¥99: ¥66 counts towards the quarter plan
    up = quote(api, "3m")
    assert (up["action"], up["payAmount"]) == ("upgrade", 203)
    assert "66.00" in up["formula"]
    down = quote(api, "7d")
    assert down["action"] == "downgrade" and down["payAmount"] == 0 and down["message"]
    assert api.refused("POST", "/api/client/subscription/purchase", {"period": "7d"}) == down["message"]
    quota = api.ok("POST", "/api/client/subscription/purchase", {"period": "3m"})
    assert quota["cashBalance"] == 1798 and quota["subscription"]["planCode"] == "3m"
    assert quota["subscription"]["remainingDays"] == 90
    # a renewal adds the period and the plan's counts to what is left
    conn = sqlite3.connect(settings.data_dir / "platform.sqlite3")
    with conn:
        conn.execute("UPDATE subscriptions SET quota_remaining = ?",
                     ('{"inference": 5, "image": 0, "video": 99, "shortDrama": 30, "materialDownload": 1}',))
    conn.close()
    api.ok("POST", "/api/client/subscription/purchase", {"period": "3m"})
    current = api.ok("GET", "/api/client/account/subscription/current")
    assert current["remainingDays"] == 180
    assert current["quotaRemaining"] == {"inference": 6005, "image": 1000, "video": 199, "shortDrama": 60,
                                         "materialDownload": 151}
    assert current["quotaTotal"] == {"inference": 12000, "image": 2000, "video": 200, "shortDrama": 60,
                                     "materialDownload": 300}
    assert api.refused("GET", "/api/client/subscription/quote", query_string={"planCode": "2w"}) == "套餐不存在"


def test_a_plan_without_balance_is_refused_and_nothing_changes(api, settings):
    api.login()
    resp, env = api.call("POST", "/api/client/subscription/purchase", {"period": "1y"})
    assert resp.status_code == 402 and "余额不足" in env["msg"]
    assert balance(api) == 100
    assert api.ok("GET", "/api/client/account/subscription/current")["status"] == "none"
    assert ledger_sum_and_balance(settings, "demo@qelai.local") == (10000, 10000)
    # a balance that equals the price is enough
    api.ok("POST", "/api/client/recharge/card/redeem", {"redeemCode": card(api, 899)})
    assert api.ok("POST", "/api/client/subscription/purchase", {"period": "1y"})["cashBalance"] == 0


def test_cancel_returns_to_balance_use(api):
    api.login()
    assert api.refused("POST", "/api/client/subscription/cancel") == "当前没有可退订的套餐"
    api.ok("POST", "/api/client/subscription/purchase", {"period": "7d"})
    quota = api.ok("POST", "/api/client/subscription/cancel")
    assert quota["subscription"] is None and quota["cashBalance"] == 71
    assert [e["action"] for e in api.ok("GET", "/api/client/billing/records")[:2]] == \
        ["subscription_cancel", "subscription_purchase"]


def test_a_running_plan_pays_from_its_counters_and_only_then_the_balance(api, clock, settings):
    api.login()
    api.ok("POST", "/api/client/subscription/purchase", {"period": "7d"})  # video 5, inference 300
    rows = len(api.ok("GET", "/api/client/billing/records"))

    def left(key):
        return api.ok("GET", "/api/client/account/subscription/current")["quotaRemaining"][key]

    assert stream(api, [{"role": "user", "content": "你好"}]).status_code == 200
    assert left("inference") == 299
    for _ in range(5):
        api.ok("POST", "/api/online-agent/video/model-generate", VIDEO)
    assert (left("video"), balance(api)) == (0, 71)
    api.ok("POST", "/api/online-agent/video/model-generate", VIDEO)
    assert balance(api) == 70.8
    entries = api.ok("GET", "/api/client/billing/records")
    assert len(entries) == rows + 7
    assert [(e["action"], e["cost"], e["bizType"]) for e in entries[:2]] == [
        ("video_model_generate", 0.2, "video_model_generate"),
        ("video_model_generate", 0, "subscription_quota")]
    assert entries[6]["action"] == "chat" and entries[6]["cost"] == 0

    # a failed task the plan paid for gives its count back, not money
    api.ok("POST", "/api/client/subscription/purchase", {"period": "7d"})  # renewal: 5 more
    api.ok("POST", "/__dev/video-tasks", {"failShare": 1})
    task = api.ok("POST", "/api/online-agent/video/model-generate", VIDEO)["taskId"]
    assert left("video") == 4
    clock.now += 10
    assert api.ok("GET", "/api/online-agent/tasks/" + task)["status"] == "failed"
    assert left("video") == 5 and balance(api) == 41.8
    top = api.ok("GET", "/api/client/billing/records")[0]
    assert (top["action"], top["changeType"], top["cost"]) == ("video_model_generate_refund", "task_refund", 0)
    assert ledger_sum_and_balance(settings, "demo@qelai.local") == (4180, 4180)

    # past its end the balance pays again
    clock.now += 15 * DAY
    api.ok("POST", "/api/online-agent/video/model-generate", VIDEO)
    assert balance(api) == 41.6


def test_ledger_adds_up_after_a_random_sequence(api, settings, clock):
    api.login()
    rng = random.Random(19)
    charges = []
    for _ in range(120):
        step = rng.choice(["recharge", "card", "plan", "cancel", "charge", "refund", "expire"])
        if step == "recharge":
            created = order(api, rng.choice([10, 30, 50, "12.34"]))
            if rng.random() < 0.8:
                confirm(api, created["orderNo"])
        elif step == "card":
            api.ok("POST", "/api/client/recharge/card/redeem", {"redeemCode": card(api, rng.choice([1, 5, "0.5"]))})
        elif step == "plan":
            api.call("POST", "/api/client/subscription/purchase", {"period": rng.choice(["7d", "1m", "3m", "1y"])})
        elif step == "cancel":
            api.call("POST", "/api/client/subscription/cancel")
        elif step == "charge":
            resp, env = api.call("POST", "/api/client/dev/charge", {"amount": rng.choice([1, 7.5, 60, 300])})
            if env["code"] == 200:
                charges.append(env["data"]["chargeId"])
        elif step == "refund" and charges:
            # some refunds repeat: the second is refused
            api.call("POST", "/api/client/dev/refund", {"chargeId": rng.choice(charges)})
        else:
            clock.now += rng.choice([DAY, 10 * DAY])
        total, cents = ledger_sum_and_balance(settings, "demo@qelai.local")
        assert total == cents and cents >= 0
        assert round(balance(api) * 100) == cents
    entries = api.ok("GET", "/api/client/billing/records")
    assert {e["changeType"] for e in entries} >= {"recharge", "consume", "task_refund"}


def test_refunds_give_back_once(api):
    api.login()
    charged = api.ok("POST", "/api/client/dev/charge", {"amount": 8, "modelName": "dev-image"})
    assert charged["quota"]["cashBalance"] == 92
    assert api.ok("POST", "/api/client/dev/refund", {"chargeId": charged["chargeId"]})["quota"]["cashBalance"] == 100
    assert api.refused("POST", "/api/client/dev/refund", {"chargeId": charged["chargeId"]}) == "该扣费已退还"
    assert api.refused("POST", "/api/client/dev/refund", {"chargeId": "1"}) == "扣费记录无效"
    top = api.ok("GET", "/api/client/billing/records")[0]
    assert (top["action"], top["changeType"], top["modelName"]) == ("dev_charge_refund", "task_refund", "dev-image")


def test_agent_community_follows_the_inviter(api, app):
    api.login()
    assert api.ok("GET", "/api/client/account/agent-community")["visible"] is False
    api.ok("POST", "/__dev/agent-community", {"email": "demo@qelai.local", "name": "演示服务商群",
                                                "qrUrl": "/static/dev-community-qr.png"})
    invited = type(api)(app.test_client())
    email = "invited@example.com"
    invited.ok("POST", "/api/client/auth/register/send-code", {"email": email, **invited.captcha()})
    invited.token = invited.ok("POST", "/api/client/auth/register", {
        "email": email, "code": invited.last_code(email), "password": "Invited123", "inviteCode": "123456",
        "agreedToTerms": True})["token"]
    answer = invited.ok("GET", "/api/client/account/agent-community")
    assert answer["visible"] is True and answer["relationLevel"] == 1
    assert answer["community"]["name"] == "演示服务商群"


def test_a_failed_task_charges_and_refunds_in_the_ledger(api, app, clock, settings):
    def broken(job):
        raise tasks.TaskFailed("IMAGE_E500", "")
    tasks.register(tasks.TaskKind("ledger_broken", broken, duration=1))
    api.login()
    with app.test_request_context():
        task_id = tasks.submit("ledger_broken", store.user_by_email(db(), "demo@qelai.local"), {}, model_id="m-1",
                               cost_cents=250)
    clock.now += 5
    assert api.ok("GET", "/api/online-agent/tasks/" + task_id)["status"] == "failed"
    top = api.ok("GET", "/api/client/billing/records")[:2]
    assert [(e["action"], e["changeType"], e["cost"], e["modelName"]) for e in top] == [
        ("ledger_broken_refund", "task_refund", 2.5, "m-1"), ("ledger_broken", "consume", 2.5, "m-1")]
    assert ledger_sum_and_balance(settings, "demo@qelai.local") == (10000, 10000)
