"""Script rewrite: an inference task that tidies a talking-head script and gives it a title."""
import re

from flask import Blueprint, g

from . import models, tasks
from .web import Refusal, body, member_required, ok, text

bp = Blueprint("rewrite", __name__)

PRICE_CENTS = 5
MAX_SCRIPT = 5000


def _sentences(script):
    parts = re.split(r"(?<=[。！？!?；;])\s*|\n+", script)
    return [p.strip() for p in parts if p.strip()]


def _keywords(script, limit=5):
    counts = {}
    for word in re.findall(r"[\u4e00-\u9fff]{2}|[A-Za-z]{3,}", script):
        counts[word] = counts.get(word, 0) + 1
    return [w for w, _ in sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))[:limit]]


def rewrite_script(job):
    request = job.request
    sentences = _sentences(request["text"])
    lines = []
    if request.get("styleTemplate"):
        lines.append("【%s】" % request["styleTemplate"])
    for s in sentences:
        lines.append(s if re.search(r"[。！？!?；;]$", s) else s + "。")
    if request.get("customPrompt"):
        lines.append("（按要求调整：%s）" % request["customPrompt"])
    title = sentences[0][:16].rstrip("。！？!?；;，,") if sentences else "口播文案"
    return {"text": "\n".join(lines), "title": title, "keywords": _keywords(request["text"])}


tasks.register(tasks.TaskKind("script_rewrite", rewrite_script, duration=2.0,
                              stages=[(0.0, "理解原文"), (0.5, "改写中")], done_message="改写完成"))


@bp.post("/api/online-agent/script/rewrite")
@member_required
def rewrite():
    data = body()
    script = text(data, "text")
    if not script:
        raise Refusal("SYSTEM_E400 文案不能为空")
    if len(script) > MAX_SCRIPT:
        raise Refusal("SYSTEM_E400 文案最多 %d 字" % MAX_SCRIPT)
    model = models.require_model(text(data, "modelId"), "inference")
    request = {"text": script, "modelId": model["id"], "styleTemplate": text(data, "styleTemplate"),
               "customPrompt": text(data, "customPrompt")}
    task_id = tasks.submit("script_rewrite", g.user, request, model_id=model["id"], cost_cents=PRICE_CENTS)
    return ok({"taskId": task_id, "status": "pending"})
