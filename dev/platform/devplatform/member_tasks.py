"""The member's own task list (newest first, by type and status) and deleting a task."""
import os
import re

from flask import Blueprint, current_app, g, request

from . import store, tasks
from .web import Refusal, db, member_required, ok, positive_arg

bp = Blueprint("member_tasks", __name__)

MAX_PAGE_SIZE = 100
STATUSES = ("pending", "processing", "success", "failed")


@bp.get("/api/client/tasks")
@member_required
def list_tasks():
    page = positive_arg("page", 1)
    size = positive_arg("size", 20, MAX_PAGE_SIZE)
    kind = request.args.get("type", "").strip()
    status = request.args.get("status", "").strip()
    if status and status not in STATUSES:
        raise Refusal("SYSTEM_E400 status 应为 " + " / ".join(STATUSES))
    where, args = ["user_id = ?"], [g.user["id"]]
    if kind:
        where.append("kind = ?")
        args.append(kind)
    conn = db()
    # unfinished tasks are moved on first, so that the status filter sees where they are now
    for row in conn.execute("SELECT * FROM tasks WHERE %s AND status NOT IN ('success', 'failed')"
                            % " AND ".join(where), args).fetchall():
        tasks.advance(row)
    if status:
        where.append("status = ?")
        args.append(status)
    clause = " AND ".join(where)
    total = conn.execute("SELECT COUNT(*) FROM tasks WHERE " + clause, args).fetchone()[0]
    rows = conn.execute("SELECT * FROM tasks WHERE %s ORDER BY created_at DESC, rowid DESC LIMIT ? OFFSET ?" % clause,
                        [*args, size, (page - 1) * size]).fetchall()
    items = []
    for row in rows:
        item = tasks.record_of(row)
        if isinstance(item["request"], dict) and "n" in item["request"]:
            item["count"] = item["request"]["n"]
        items.append(item)
    return ok({"items": items, "total": total, "page": page, "size": size})


def _generated_media(result_text):
    """Ids of the files a task made, as its result names them."""
    return set(re.findall(r"/media/([0-9a-f]{24})\b", result_text or ""))


@bp.delete("/api/client/tasks/<task_id>")
@member_required
def delete_task(task_id):
    row = tasks.own_task(task_id)
    conn = db()
    # the files the task made go with it; uploads the member made stay
    files = []
    with store.transaction(conn):
        for media_id in _generated_media(row["result"]):
            media = conn.execute("SELECT file_name FROM media WHERE id = ? AND user_id = ? AND category = 'generated'",
                                 (media_id, row["user_id"])).fetchone()
            if media is not None:
                files.append(media["file_name"])
                conn.execute("DELETE FROM media WHERE id = ?", (media_id,))
        conn.execute("DELETE FROM tasks WHERE id = ?", (row["id"],))
    for name in files:
        try:
            os.remove(os.path.join(current_app.config["MEDIA_DIR"], name))
        except OSError:
            pass
    return ok({"taskId": row["id"], "deleted": True})
