"""Model list, the task machinery (registry, records, event stream) and the script rewrite task."""
import json

import pytest

from devplatform import store, tasks
from devplatform.web import db


def events(raw):
    """The (event, data) pairs of an event-stream body."""
    out = []
    for block in raw.decode("utf-8").split("\n\n"):
        lines = dict(line.split(": ", 1) for line in block.strip().splitlines() if ": " in line)
        if lines:
            out.append((lines.get("event", "message"), json.loads(lines["data"])))
    return out


@pytest.fixture
def ticking(app, clock):
    """The stream's pauses move the server clock on."""
    def sleep(seconds):
        clock.now += seconds
    app.config["SLEEP"] = sleep
    return clock


def rewrite(api, **extra):
    return api.ok("POST", "/api/online-agent/script/rewrite",
                  {"text": "今天聊聊咖啡。咖啡提神\n咖啡好喝", "modelId": "qel-chat-fast", "temperature": 0.7, **extra})


def test_model_list_has_every_type_and_can_hide_one(api):
    assert api.call("GET", "/api/client/models")[0].status_code == 401
    api.login()
    models = api.ok("GET", "/api/client/models")
    assert {m["type"] for m in models} == {"inference", "image", "video", "short_drama"}
    assert all(isinstance(m.get(k, {}), dict) for m in models
               for k in ("imageCapabilities", "videoCapabilities", "inferenceCapabilities"))
    assert any(m.get("supportAttachments") for m in models if m["type"] == "inference")
    api.ok("POST", "/__dev/models", {"hiddenTypes": ["inference"]})
    assert "inference" not in {m["type"] for m in api.ok("GET", "/api/client/models")}
    assert "hiddenTypes" in api.refused("POST", "/__dev/models", {"hiddenTypes": ["nope"]})


def test_task_moves_from_pending_through_progress_to_its_result(api, clock):
    api.login()
    before = api.ok("GET", "/api/client/account/quota")["cashBalance"]
    task_id = rewrite(api, styleTemplate="幽默")["taskId"]
    assert api.ok("GET", "/api/client/account/quota")["cashBalance"] == pytest.approx(before - 0.05)
    seen = []
    for _ in range(4):
        record = api.ok("GET", "/api/online-agent/tasks/" + task_id)
        seen.append((record["status"], record["progress"], record["progressMessage"]))
        clock.now += 0.9
    assert [s[0] for s in seen] == ["pending", "processing", "processing", "success"]
    assert seen[1][1] < seen[2][1] and seen[1][2] == "理解原文" and seen[2][2] == "改写中"
    assert record["result"] == {"text": "【幽默】\n今天聊聊咖啡。\n咖啡提神。\n咖啡好喝。", "title": "今天聊聊咖啡",
                                "keywords": ["咖啡", "今天", "好喝", "提神", "聊聊"]}
    assert record["request"]["modelId"] == "qel-chat-fast" and record["createdAt"].endswith("Z")


@pytest.mark.parametrize("body,msg", [
    ({"text": " "}, "文案不能为空"),
    ({"text": "x", "modelId": "qel-image-pro"}, "模型不可用"),
    ({"text": "x" * 5001}, "最多"),
])
def test_rewrite_refusals(api, body, msg):
    api.login()
    assert msg in api.refused("POST", "/api/online-agent/script/rewrite", {"modelId": "qel-chat-fast", **body})


def test_a_script_of_5000_characters_is_taken(api):
    api.login()
    assert api.ok("POST", "/api/online-agent/script/rewrite", {"modelId": "qel-chat-fast", "text": "x" * 5000})["taskId"]


def test_rewrite_refused_for_lack_of_balance(api, app):
    api.login()
    api.ok("POST", "/api/client/dev/charge", {"amount": 100})
    assert "余额不足" in api.refused("POST", "/api/online-agent/script/rewrite",
                                   {"text": "x", "modelId": "qel-chat-fast"})


def test_stream_sends_updates_then_done(api, ticking):
    api.login()
    task_id = rewrite(api)["taskId"]
    resp = api.client.get("/api/online-agent/tasks/%s/stream" % task_id,
                          headers={"Authorization": "Bearer " + api.token})
    assert resp.mimetype == "text/event-stream"
    got = events(resp.data)
    assert [e for e, _ in got][-2:] == ["update", "done"]
    updates = [d for e, d in got if e == "update"]
    assert updates[0]["status"] == "pending" and updates[-1]["status"] == "success"
    assert [u["progress"] for u in updates] == sorted(u["progress"] for u in updates)
    assert len({u["progressMessage"] for u in updates}) >= 3


def test_tasks_belong_to_their_member(api, app, clock):
    api.login()
    task_id = rewrite(api)["taskId"]
    with app.app_context():
        other = store.create_user(db(), "other@qelai.local", "Other12345", clock())
        token = store.open_session(db(), other["id"], "pytest", clock())
    assert api.refused("GET", "/api/online-agent/tasks/" + task_id, token=token) == "任务不存在"
    assert api.refused("GET", "/api/online-agent/tasks/task_unknown") == "任务不存在"
    assert api.call("GET", "/api/online-agent/tasks/" + task_id, token="nope")[0].status_code == 401


def test_a_failing_worker_fails_the_task_and_refunds(api, app, clock):
    def broken(job):
        raise tasks.TaskFailed("IMAGE_E429", "")
    tasks.register(tasks.TaskKind("test_broken", broken, duration=1))
    api.login()
    with app.app_context():
        user = store.user_by_email(db(), "demo@qelai.local")
        task_id = tasks.submit("test_broken", user, {"x": 1}, cost_cents=300)
    balance = api.ok("GET", "/api/client/account/quota")["cashBalance"]
    clock.now += 5
    record = api.ok("GET", "/api/online-agent/tasks/" + task_id)
    assert (record["status"], record["errorCode"]) == ("failed", "IMAGE_E429")
    assert api.ok("GET", "/api/client/account/quota")["cashBalance"] == pytest.approx(balance + 3)


@pytest.mark.parametrize("mode,check", [
    ("fail", lambda r: r.status_code == 503 and "SYSTEM_E503" in r.get_json()["msg"]),
    ("no-body", lambda r: r.status_code == 204 and r.data == b""),
    ("error-event", lambda r: [e for e, _ in events(r.data)] == ["error"]),
    ("break", lambda r: [(e, d["status"]) for e, d in events(r.data)] == [("update", "pending")]),
])
def test_dev_switch_makes_streams_misbehave(api, ticking, mode, check):
    api.login()
    task_id = rewrite(api)["taskId"]
    assert api.ok("POST", "/__dev/streams", {"mode": mode})["mode"] == mode
    resp = api.client.get("/api/online-agent/tasks/%s/stream" % task_id,
                          headers={"Authorization": "Bearer " + api.token})
    assert check(resp)
    assert "mode" in api.refused("POST", "/__dev/streams", {"mode": "odd"})
