"""Long work runs as tasks on one worker, first in first out."""
import collections
import threading
import time
import uuid

from .web import BadInput

KEEP_FINISHED = 500


class Task:
    def __init__(self, kind, work):
        self.id = uuid.uuid4().hex
        self.kind = kind
        self.work = work
        self.status = "queued"
        self.progress = 0
        self.message = "排队中"
        self.error = ""
        self.result = None
        self.created = time.time()

    def report(self, progress, message=None):
        """Called by the work: progress 0 to 100 and what it is doing."""
        self.progress = max(0, min(100, int(progress)))
        if message:
            self.message = message


class TaskQueue:
    def __init__(self, log):
        self._lock = threading.Lock()
        self._ready = threading.Condition(self._lock)
        self._waiting = collections.deque()
        self._tasks = collections.OrderedDict()
        self._running = None
        self._log = log
        threading.Thread(target=self._loop, name="task-worker", daemon=True).start()

    def submit(self, kind, work):
        """`work(task)` returns the result object or raises BadInput for a failure the page shows."""
        task = Task(kind, work)
        with self._lock:
            self._tasks[task.id] = task
            self._waiting.append(task)
            self._forget_old()
            self._ready.notify()
            return self._view(task)

    def get(self, task_id):
        with self._lock:
            task = self._tasks.get(task_id)
            if task is None:
                raise BadInput("任务不存在或已过期", 404)
            return self._view(task)

    def _forget_old(self):
        finished = [t for t in self._tasks.values() if t.status in ("success", "failed")]
        for t in finished[:max(0, len(finished) - KEEP_FINISHED)]:
            del self._tasks[t.id]

    def _view(self, task):
        # Computed under the lock at each read, so the position is the true one at that moment.
        if task.status == "queued":
            ahead = list(self._waiting).index(task) + (1 if self._running else 0)
            position, waiting = ahead + 1, ahead
            queue_status = "queued"
            queue_message = f"本机算力任务按顺序执行，当前排队第 {position} 位，前方等待 {waiting} 个任务"
        elif task.status == "running":
            position, waiting, queue_status, queue_message = 0, 0, "running", "本机算力任务处理中"
        else:
            position, waiting, queue_status, queue_message = 0, 0, "done", ""
        return {"taskId": task.id, "id": task.id, "kind": task.kind, "status": task.status,
                "progress": task.progress, "progressMessage": task.message, "queueStatus": queue_status,
                "queuePosition": position, "queueWaitingCount": waiting, "queueMessage": queue_message,
                "error": task.error, "result": task.result}

    def _loop(self):
        while True:
            with self._lock:
                while not self._waiting:
                    self._ready.wait()
                task = self._running = self._waiting.popleft()
                task.status, task.message = "running", "处理中"
            try:
                result, error = task.work(task), ""
            except BadInput as e:
                result, error = None, e.msg
            except Exception as e:  # a fault of one task must not stop the worker
                self._log.exception("task %s failed", task.id)
                result, error = None, f"任务执行失败: {e}"
            with self._lock:
                if error:
                    task.error, task.message, task.status = error, error, "failed"
                else:
                    task.result, task.progress, task.message, task.status = result, 100, "已完成", "success"
                self._running = None
