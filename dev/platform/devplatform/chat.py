"""The chat reply stream: a reply written from the conversation and sent a few characters at a time."""
import base64
import json
import time

from flask import Blueprint, current_app, g

from . import billing, models, store, tasks
from .web import Refusal, body, db, member_required, now, text

bp = Blueprint("chat", __name__)

ROLES = ("system", "user", "assistant")
TOKEN_SIZE = 3


def _parts(content):
    """(text, images) of a message content: a text, or a list of text and image_url parts."""
    if isinstance(content, str):
        return content, []
    if not isinstance(content, list):
        raise Refusal("SYSTEM_E400 消息内容无效")
    texts, images = [], []
    for part in content:
        if not isinstance(part, dict):
            raise Refusal("SYSTEM_E400 消息内容无效")
        if part.get("type") == "text" and isinstance(part.get("text"), str):
            texts.append(part["text"])
        elif part.get("type") == "image_url" and isinstance(part.get("image_url"), dict):
            images.append(str(part["image_url"].get("url") or ""))
        else:
            raise Refusal("SYSTEM_E400 消息内容无效")
    return "\n".join(texts), images


def _image_note(url):
    """Kind and size of an image sent as a data URL."""
    head, _, data = url.partition(",")
    if not head.startswith("data:image/") or ";base64" not in head:
        return "一张无法读取的图片"
    try:
        size = len(base64.b64decode(data, validate=False))
    except ValueError:
        return "一张无法读取的图片"
    return "%s 图片（约 %.1f KB）" % (head[11:head.index(";")], size / 1024)


def compose_reply(messages):
    """A reply that answers the last member message and uses every Markdown form the client renders."""
    question, images = "", []
    for m in reversed(messages):
        if m["role"] == "user":
            question, images = _parts(m["content"])
            break
    asked = question.strip().splitlines()[0][:40] if question.strip() else "（没有文字）"
    turns = sum(1 for m in messages if m["role"] == "user")
    lines = ["## 回答", "", "你问的是：**%s**。这是本会话的第 %d 个问题。" % (asked, turns), ""]
    if images:
        lines += ["我收到了 %d 张图片：" % len(images)]
        lines += ["%d. %s" % (i + 1, _image_note(u)) for i, u in enumerate(images)]
        lines.append("")
    if "[附件：" in question:
        names = [line[4:-1] for line in question.splitlines() if line.startswith("[附件：") and line.endswith("]")]
        lines += ["> 已读取文本附件：%s" % "、".join(names), ""]
    lines += [
        "要点如下：",
        "1. 先把问题拆成*可验证*的小步",
        "   - 每一步都写下预期结果",
        "   - 用 `print` 或日志核对",
        "2. 再逐步合并",
        "",
        "> 小提示：开发平台的回复由规则生成，仅用于演示流式输出。",
        "",
        "```python",
        "def answer(question):",
        "    return question.strip()",
        "```",
        "",
        "---",
        "以上回答共 **%d** 字。" % len(question),
    ]
    return "\n".join(lines)


def _valid_messages(data):
    messages = data.get("messages")
    if not isinstance(messages, list) or not messages:
        raise Refusal("SYSTEM_E400 消息不能为空")
    for m in messages:
        if not isinstance(m, dict) or m.get("role") not in ROLES:
            raise Refusal("SYSTEM_E400 消息格式无效")
        _parts(m.get("content"))
    return messages


@bp.post("/api/online-agent/chat/stream")
@member_required
def chat_stream():
    data = body()
    model = models.require_model(text(data, "modelId"), "inference")
    messages = _valid_messages(data)
    mode = tasks.stream_mode()
    if mode in ("fail", "no-body"):
        return tasks.misbehaving_answer(None)
    cents = round(model.get("pricePerReply", 0) * 100)
    if cents:
        try:
            with store.transaction(db()):
                billing.consume(db(), g.user["id"], cents, "chat", now(), model_name=model["id"])
        except billing.Short:
            raise Refusal("余额不足，请充值后再试（当前余额 ¥%.2f）" % (g.user["balance_cents"] / 100), 402) from None
    reply = compose_reply(messages)
    pieces = [reply[i:i + TOKEN_SIZE] for i in range(0, len(reply), TOKEN_SIZE)]
    delay = current_app.config.get("CHAT_TOKEN_DELAY", 0.03)
    sleep = current_app.config.get("SLEEP", time.sleep)

    def events():
        if mode == "error-event":
            yield tasks.sse("error", {"message": "模型服务出错（开发开关）"})
        for i, piece in enumerate(pieces):
            if mode == "break" and i == len(pieces) // 3:
                return
            yield "data: %s\n\n" % json.dumps({"content": piece}, ensure_ascii=False)
            if delay:
                sleep(delay)
        yield tasks.sse("done", {"finishReason": "stop"})

    return tasks.event_stream(events())
