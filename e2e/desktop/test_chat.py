"""Chat inside the real window: a reply streamed from the dev platform server to the qel://app page."""
import json

from conftest import DEMO_EMAIL, DEMO_PASSWORD, platform_call

SESSION_KEY = "qel.desktop.member-session.v1"

# Records every text the streaming reply shows, so the test sees it grow.
WATCH = """
window.__replyTexts = [];
new MutationObserver(() => {
  const el = document.querySelector('.message.assistant .streaming');
  if (el) window.__replyTexts.push(el.textContent);
}).observe(document.body, { childList: true, subtree: true, characterData: true });
"""


def test_a_streamed_reply_reaches_the_page(desktop, platform):
    data = platform_call("POST", "/api/client/auth/login",
                         {"email": DEMO_EMAIL, "password": DEMO_PASSWORD, "deviceLabel": "desktop-e2e"})["data"]
    desktop.execute("localStorage.clear(); localStorage.setItem(arguments[0], arguments[1])", SESSION_KEY,
                    json.dumps({"token": data["token"], "profile": data["profile"], "quota": data["quota"]}))
    desktop.navigate("qel://app/")
    desktop.wait_for("return location.pathname === '/chat' && "
                     "document.querySelector('.status-line')?.textContent === '当前渠道：千问视觉对话'", timeout=20)
    assert desktop.title == "交流 - QEL AI智能体"
    desktop.execute(WATCH)
    desktop.type(".composer textarea", "窗口里的问题")
    desktop.click(".composer .send")
    desktop.wait_for("return !!document.querySelector('.message.assistant .md-h2')", timeout=30)
    texts = desktop.execute("return window.__replyTexts.filter(t => t && t !== '正在思考...')")
    assert len(set(texts)) > 10, "the reply did not arrive in pieces"
    assert all(b.startswith(a) for a, b in zip(texts, texts[1:]))
    reply = desktop.execute("return document.querySelector('.message.assistant').textContent")
    assert "窗口里的问题" in reply and "def answer(question):" in reply
    # the reply was paid for, and the page refreshed the balance afterwards
    stored = desktop.wait_for("const s = JSON.parse(localStorage.getItem(arguments[0]));"
                              "return s.quota.cashBalance < arguments[1] && s.quota.cashBalance", SESSION_KEY,
                              data["quota"]["cashBalance"])
    assert abs(stored - (data["quota"]["cashBalance"] - 0.02)) < 1e-6
