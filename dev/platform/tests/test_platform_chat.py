"""The chat reply stream."""
import base64
import json

import pytest


def stream(api, messages, model="qel-chat-vision"):
    resp = api.client.post("/api/online-agent/chat/stream", json={"messages": messages, "temperature": 0.7,
                                                                 "modelId": model},
                           headers={"Authorization": "Bearer " + api.token})
    return resp


def reply_of(resp):
    blocks = [b for b in resp.get_data(as_text=True).split("\n\n") if b.strip()]
    text, names = "", []
    for block in blocks:
        lines = dict(line.split(": ", 1) for line in block.splitlines())
        names.append(lines.get("event", "message"))
        if "event" not in lines:
            text += json.loads(lines["data"])["content"]
    return text, names


@pytest.fixture(autouse=True)
def fast(app):
    app.config["CHAT_TOKEN_DELAY"] = 0


def test_reply_streams_token_by_token_with_markdown_and_is_charged(api):
    api.login()
    before = api.ok("GET", "/api/client/account/quota")["cashBalance"]
    resp = stream(api, [{"role": "user", "content": "怎样调试?"}])
    assert resp.mimetype == "text/event-stream"
    text, names = reply_of(resp)
    assert names[-1] == "done" and names.count("message") > 20
    assert "**怎样调试?**" in text and "```python" in text and "\n   - " in text and "\n> " in text
    assert api.ok("GET", "/api/client/account/quota")["cashBalance"] == pytest.approx(before - 0.02)


def test_images_and_text_attachments_are_acknowledged(api):
    api.login()
    png = "data:image/png;base64," + base64.b64encode(b"\x89PNG" + b"0" * 2044).decode()
    content = [{"type": "text", "text": "看图\n\n[附件：a.txt]\n内容"},
               {"type": "image_url", "image_url": {"url": png}},
               {"type": "image_url", "image_url": {"url": "https://x/y.png"}}]
    text, _ = reply_of(stream(api, [{"role": "system", "content": "s"}, {"role": "user", "content": content}]))
    assert "收到了 2 张图片" in text and "png 图片（约 2.0 KB）" in text and "无法读取" in text
    assert "已读取文本附件：a.txt" in text


@pytest.mark.parametrize("body_messages,model,msg", [
    ([], "qel-chat-vision", "消息不能为空"),
    ([{"role": "robot", "content": "x"}], "qel-chat-vision", "消息格式无效"),
    ([{"role": "user", "content": [{"type": "video"}]}], "qel-chat-vision", "消息内容无效"),
    ([{"role": "user", "content": "x"}], "qel-image-pro", "模型不可用"),
])
def test_refusals(api, body_messages, model, msg):
    api.login()
    assert msg in stream(api, body_messages, model).get_json()["msg"]


def test_exhausted_balance_is_refused(api):
    api.login()
    api.ok("POST", "/api/client/dev/charge", {"amount": 100})
    resp = stream(api, [{"role": "user", "content": "x"}])
    assert resp.status_code == 402 and "余额不足" in resp.get_json()["msg"]


@pytest.mark.parametrize("mode,check", [
    ("fail", lambda r: r.status_code == 503),
    ("no-body", lambda r: r.status_code == 204),
    ("break", lambda r: "done" not in reply_of(r)[1] and len(reply_of(r)[0]) > 10),
    ("error-event", lambda r: reply_of(r)[1][0] == "error" and reply_of(r)[1][-1] == "done"),
])
def test_dev_switch(api, mode, check):
    api.login()
    api.ok("POST", "/__dev/streams", {"mode": mode})
    assert check(stream(api, [{"role": "user", "content": "x"}]))
