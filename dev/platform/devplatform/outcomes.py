"""The dev switch of generation tasks: shares of tasks that fail or finish without a result, and how long they run."""
import math

from flask import current_app

from .web import Refusal


class OutcomeSwitch:
    """One switch per family of task kinds; its state lives in the app, the duration on the kinds."""

    def __init__(self, config_key, kinds):
        self.config_key = config_key
        self.kinds = kinds

    def state(self):
        return current_app.config.setdefault(self.config_key, {"failShare": 0.0, "emptyShare": 0.0,
                                                               "seen": 0, "failed": 0, "empty": 0})

    def next(self):
        """"fail", "empty" or "ok": after n tasks, round(n × share) of them have failed (or come back empty),
        exact shares, evenly spread."""
        state = self.state()
        state["seen"] += 1
        n = state["seen"]
        if state["failed"] < math.floor(n * state["failShare"] + 0.5):
            state["failed"] += 1
            return "fail"
        if state["empty"] < math.floor(n * state["emptyShare"] + 0.5):
            state["empty"] += 1
            return "empty"
        return "ok"

    def update(self, data):
        state = self.state()
        for key in ("failShare", "emptyShare"):
            if key in data:
                value = data[key]
                if isinstance(value, bool) or not isinstance(value, (int, float)) or not 0 <= value <= 1:
                    raise Refusal("SYSTEM_E400 %s 应为 0 到 1 之间的数" % key)
                state[key] = float(value)
        if state["failShare"] + state["emptyShare"] > 1:
            raise Refusal("SYSTEM_E400 failShare 与 emptyShare 之和不能超过 1")
        if "durationSeconds" in data:
            seconds = data["durationSeconds"]
            if isinstance(seconds, bool) or not isinstance(seconds, (int, float)) or not 0 < seconds <= 600:
                raise Refusal("SYSTEM_E400 durationSeconds 应为 0 到 600 之间的秒数")
            for kind in self.kinds:
                kind.duration = float(seconds)
        state.update(seen=0, failed=0, empty=0)
        return self.answer()

    def answer(self):
        state = self.state()
        return {"failShare": state["failShare"], "emptyShare": state["emptyShare"],
                "durationSeconds": self.kinds[0].duration}
