"""Chat benchmark in the real window (WebKitGTK under Xvfb), the same measurements as run.mjs.

Run inside a private network namespace after `make build` (it binds 8030):
  unshare -n bash -c 'ip link set lo up && /usr/bin/python3 bench/chat/window.py [BUILD_DIR] [RUNS]'
"""
import json
import os
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", ".."))
from bench.window_pages import ROOT, signed_in_window  # noqa: E402

MESSAGES, DELTAS = 2000, 200
INPAGE = open(os.path.join(os.path.dirname(__file__), "inpage.js"), encoding="utf-8").read()


def measure(window, session):
    window.navigate("qel://app/login")
    window.wait_for("return document.readyState === 'complete'")
    window.execute(INPAGE)
    size = window.execute("localStorage.setItem('qel.desktop.member-session.v1', arguments[0]);"
                          "return window.__chatBench.seed(arguments[1])", json.dumps(session), MESSAGES)
    window.navigate("qel://app/settings?panel=about")
    window.wait_for("return !!document.querySelector('a[href=\"/chat\"]')", timeout=30)
    window.execute(INPAGE)
    run = "window.__chatBench.%s.then(done, e => done({error: String(e)}));"
    cold = window.execute_async(run % "open()", timeout=300)
    window.execute("document.querySelector('a[href=\"/settings?panel=profile\"]').click()")
    window.wait_for("return location.pathname === '/settings'")
    warm = window.execute_async(run % "open()", timeout=300)
    stream = window.execute_async(run % ("stream(%d)" % DELTAS), timeout=600)
    expanded = window.execute_async(run % ("expand(%d)" % (MESSAGES + 2)), timeout=600)
    full = window.execute_async(run % ("stream(%d)" % DELTAS), timeout=600)
    for part in (cold, warm, stream, full):
        if "error" in part:
            raise RuntimeError(part["error"])
    return {"size": size, "cold": cold, "warm": warm, "stream": stream, "expanded": expanded, "full": full}


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    with tempfile.TemporaryDirectory(prefix="qel-bench-chat-", ignore_cleanup_errors=True) as tmp, \
            signed_in_window(build, tmp) as (window, session):
        results = [measure(window, session) for _ in range(runs)]

    def pick(f):
        return "%.1f" % statistics.median(f(r) for r in results)

    print("chat bench, real window (WebKitGTK): %d stored messages (%d KiB), %d deltas, median of %d runs"
          % (MESSAGES, results[0]["size"] // 1024, DELTAS, runs))
    print("  open, first time   %s ms laid out, %s ms to the next frame (%d messages in the DOM)"
          % (pick(lambda r: r["cold"]["laidOut"]), pick(lambda r: r["cold"]["framed"]), results[0]["cold"]["rendered"]))
    print("  open, again        %s ms laid out, %s ms to the next frame"
          % (pick(lambda r: r["warm"]["laidOut"]), pick(lambda r: r["warm"]["framed"])))
    print("  per delta          median %s ms, p95 %s ms, max %s ms, over 16 ms: %s of %d"
          % (pick(lambda r: r["stream"]["median"]), pick(lambda r: r["stream"]["p95"]),
             pick(lambda r: r["stream"]["max"]), pick(lambda r: r["stream"]["overFrame"]), DELTAS))
    print("  reply finished     %s ms to the rendered message" % pick(lambda r: r["stream"]["finished"]))
    print("  per delta, after reading back through the whole history (%d messages): median %s ms, p95 %s ms, over 16 ms: %s of %d"
          % (results[0]["expanded"], pick(lambda r: r["full"]["median"]), pick(lambda r: r["full"]["p95"]),
             pick(lambda r: r["full"]["overFrame"]), DELTAS))


if __name__ == "__main__":
    main()
