"""Online tasks: a registry of task kinds, each with a worker that makes its result; the task record,
its event stream and the dev switch that makes streams misbehave.

A task runs on the server's clock: it is pending for a moment, then processing with progress over
its kind's duration, and the first read after that runs the worker once and stores the outcome.
No threads: reading a record (a poll, or the stream's loop) moves it on.
"""
import json
import os
import secrets
import threading
import time
from dataclasses import dataclass, field
from datetime import datetime, timezone
from typing import Callable

from flask import Blueprint, Response, current_app, g, stream_with_context

from . import billing, store
from .web import Refusal, body, db, fail, member_required, now, ok

bp = Blueprint("tasks", __name__)

SCHEMA = """
CREATE TABLE IF NOT EXISTS tasks (
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  kind TEXT NOT NULL,
  model_id TEXT NOT NULL DEFAULT '',
  request TEXT NOT NULL,
  status TEXT NOT NULL,
  progress INTEGER NOT NULL DEFAULT 0,
  progress_message TEXT NOT NULL DEFAULT '',
  result TEXT,
  error TEXT NOT NULL DEFAULT '',
  error_code TEXT NOT NULL DEFAULT '',
  cost_cents INTEGER NOT NULL DEFAULT 0,
  quota_units INTEGER NOT NULL DEFAULT 0,
  created_at REAL NOT NULL,
  finished_at REAL
);
CREATE INDEX IF NOT EXISTS tasks_by_user ON tasks(user_id, created_at);
"""

PENDING_SECONDS = 0.5
FINAL = ("success", "failed")


class TaskFailed(Exception):
    """Raised by a worker: the task ends as "failed" with this code and text (the charge is refunded)."""

    def __init__(self, error_code, message):
        super().__init__(message)
        self.error_code = error_code
        self.message = message


@dataclass
class Job:
    """What a worker gets: the task, its member and request, and a way to store files it makes."""
    task_id: str
    user_id: int
    request: dict
    model_id: str

    def save_media(self, content, name, content_type, category="generated"):
        """Stores bytes as a served upload of the member; returns its path on this server."""
        media_id = secrets.token_hex(12)
        extension = os.path.splitext(name)[1].lower()[:10]
        file_name = media_id + "".join(c for c in extension if c.isalnum() or c == ".")
        with open(os.path.join(current_app.config["MEDIA_DIR"], file_name), "wb") as f:
            f.write(content)
        db().execute("INSERT INTO media (id, user_id, category, name, content_type, size, file_name, created_at)"
                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                     (media_id, self.user_id, category, name[:200], content_type, len(content), file_name, now()))
        return "/media/" + media_id


@dataclass
class TaskKind:
    name: str                                  # the server's task type, e.g. "script_rewrite"
    work: Callable[[Job], dict]                # makes the result; raises TaskFailed to fail
    duration: float = 3.0                      # seconds of "processing"
    stages: list = field(default_factory=lambda: [(0.0, "处理中")])  # (fraction, message) while processing
    done_message: str = "已完成"


KINDS = {}


def register(kind):
    """Adds a task kind; the module that owns its submission endpoint registers it at import."""
    KINDS[kind.name] = kind
    return kind


def init(conn):
    conn.executescript(SCHEMA)
    # data directories from before plans paid for tasks
    if "quota_units" not in {row["name"] for row in conn.execute("PRAGMA table_info(tasks)")}:
        conn.execute("ALTER TABLE tasks ADD COLUMN quota_units INTEGER NOT NULL DEFAULT 0")


def iso(ts):
    return datetime.fromtimestamp(ts, timezone.utc).isoformat(timespec="seconds").replace("+00:00", "Z")


def submit(kind_name, user, request, model_id="", cost_cents=0, units=1):
    """Charges the member (the running plan's counter first, `units` of it) and records a new task;
    returns its id. Refused with "余额不足…" when the balance has to pay and is short."""
    conn = db()
    task_id = "task_" + secrets.token_hex(8)
    with store.transaction(conn):
        plan_units = 0
        if cost_cents:
            try:
                _, plan_units = billing.consume(conn, user["id"], cost_cents, kind_name, now(), units=units,
                                                model_name=model_id, ref_id=task_id)
            except billing.Short:
                raise Refusal("余额不足，请充值后再试（当前余额 ¥%.2f）" % (user["balance_cents"] / 100), 402) from None
        # a task the plan paid for gives its counts back on failure, not money
        conn.execute("INSERT INTO tasks (id, user_id, kind, model_id, request, status, cost_cents, quota_units,"
                     " created_at) VALUES (?, ?, ?, ?, ?, 'pending', ?, ?, ?)",
                     (task_id, user["id"], kind_name, model_id, json.dumps(request, ensure_ascii=False),
                      0 if plan_units else cost_cents, plan_units, now()))
    return task_id


def record_of(row):
    return {
        "taskId": row["id"],
        "type": row["kind"],
        "modelId": row["model_id"],
        "status": row["status"],
        "progress": row["progress"],
        "progressMessage": row["progress_message"],
        "error": row["error"],
        "errorCode": row["error_code"],
        "result": json.loads(row["result"]) if row["result"] else None,
        "request": json.loads(row["request"]),
        "createdAt": iso(row["created_at"]),
    }


_finishing = threading.Lock()


def _stage(kind, fraction):
    message = kind.stages[0][1]
    for at, text in kind.stages:
        if fraction >= at:
            message = text
    return message


def advance(row):
    """Moves a task on to where the clock says it is; returns the current row."""
    if row["status"] in FINAL:
        return row
    kind = KINDS.get(row["kind"])
    conn, elapsed = db(), now() - row["created_at"]
    if kind is None:
        return _finish(conn, row, error=("SYSTEM_E500", "任务类型不受支持"))
    if elapsed < PENDING_SECONDS:
        return row
    if elapsed < PENDING_SECONDS + kind.duration:
        fraction = (elapsed - PENDING_SECONDS) / kind.duration
        progress = max(1, min(99, int(fraction * 100)))
        conn.execute("UPDATE tasks SET status = 'processing', progress = ?, progress_message = ? WHERE id = ?"
                     " AND status NOT IN ('success', 'failed')", (progress, _stage(kind, fraction), row["id"]))
        return _row(conn, row["id"])
    # the worker runs once, even when a poll and a stream read the task together
    with _finishing:
        row = _row(conn, row["id"])
        if row["status"] in FINAL:
            return row
        job = Job(row["id"], row["user_id"], json.loads(row["request"]), row["model_id"])
        try:
            result = kind.work(job)
        except TaskFailed as failure:
            return _finish(conn, row, error=(failure.error_code, failure.message))
        return _finish(conn, row, result=result, message=kind.done_message)


def _finish(conn, row, result=None, error=None, message=""):
    with store.transaction(conn):
        if error:
            conn.execute("UPDATE tasks SET status = 'failed', error_code = ?, error = ?, progress_message = ?,"
                         " finished_at = ? WHERE id = ?", (error[0], error[1], "生成失败", now(), row["id"]))
            if row["cost_cents"]:
                billing.post(conn, row["user_id"], row["cost_cents"], row["kind"] + "_refund", "task_refund", now(),
                             model_name=row["model_id"], ref_id=row["id"], remark="任务失败退费")
            elif row["quota_units"]:
                billing.give_back_units(conn, row["user_id"], row["kind"], row["quota_units"], now(),
                                        model_name=row["model_id"], ref_id=row["id"])
        else:
            conn.execute("UPDATE tasks SET status = 'success', progress = 100, progress_message = ?, result = ?,"
                         " finished_at = ? WHERE id = ?",
                         (message, json.dumps(result, ensure_ascii=False), now(), row["id"]))
    return _row(conn, row["id"])


def _row(conn, task_id):
    return conn.execute("SELECT * FROM tasks WHERE id = ?", (task_id,)).fetchone()


def own_task(task_id):
    row = _row(db(), task_id)
    if row is None or row["user_id"] != g.user["id"]:
        raise Refusal("任务不存在", 404)
    return row


@bp.get("/api/online-agent/tasks/<task_id>")
@member_required
def get_task(task_id):
    return ok(record_of(advance(own_task(task_id))))


# --- event streams

STREAM_MODES = ("normal", "fail", "break", "no-body", "error-event")


def stream_mode():
    return current_app.config.setdefault("STREAM_MODE", "normal")


def sse(event, data):
    text = data if isinstance(data, str) else json.dumps(data, ensure_ascii=False)
    return "event: %s\ndata: %s\n\n" % (event, text)


def event_stream(events):
    resp = Response(stream_with_context(events), mimetype="text/event-stream")
    resp.headers["Cache-Control"] = "no-cache"
    resp.headers["X-Accel-Buffering"] = "no"
    return resp


def misbehaving_answer(first_event):
    """The answer a stream gives under the dev switch, or None when it should run normally."""
    mode = stream_mode()
    if mode == "fail":
        return fail("SYSTEM_E503 流式服务暂时不可用", 503)
    if mode == "no-body":
        return Response(status=204)
    if mode == "error-event":
        return event_stream(iter([sse("error", {"message": "流式服务出错（开发开关）"})]))
    if mode == "break":
        return event_stream(iter([first_event] if first_event else []))
    return None


@bp.get("/api/online-agent/tasks/<task_id>/stream")
@member_required
def task_stream(task_id):
    row = advance(own_task(task_id))
    broken = misbehaving_answer(sse("update", record_of(row)))
    if broken is not None:
        return broken
    sleep, interval = current_app.config.get("SLEEP", time.sleep), current_app.config.get("STREAM_INTERVAL", 0.3)

    def events():
        current, seen = row, None
        while True:
            state = (current["status"], current["progress"], current["progress_message"])
            if state != seen:
                seen = state
                yield sse("update", record_of(current))
            if current["status"] in FINAL:
                yield sse("done", {"taskId": task_id})
                return
            sleep(interval)
            current = advance(_row(db(), task_id))

    return event_stream(events())


@bp.get("/__dev/streams")
def get_stream_mode():
    return ok({"mode": stream_mode(), "modes": list(STREAM_MODES)})


@bp.post("/__dev/streams")
def set_stream_mode():
    mode = body().get("mode")
    if mode not in STREAM_MODES:
        raise Refusal("SYSTEM_E400 mode 应为 " + " / ".join(STREAM_MODES))
    current_app.config["STREAM_MODE"] = mode
    return ok({"mode": mode, "modes": list(STREAM_MODES)})
