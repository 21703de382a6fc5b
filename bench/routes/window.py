"""Route-open benchmark in the real window (WebKitGTK under Xvfb), the same measurements as run.mjs.

Run after `make build` (it binds 8030):
  /usr/bin/python3 bench/routes/window.py [BUILD_DIR] [WINDOWS]
"""
import json
import os
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", ".."))
from bench.window_pages import ROOT, signed_in_window  # noqa: E402
from e2e.kit.webdriver import WebDriverError  # noqa: E402

INPAGE = open(os.path.join(os.path.dirname(__file__), "inpage.js"), encoding="utf-8").read()
RUN = "window.__routesBench.%s.then(done, e => done({error: String(e)}));"


RELOADS = []


def open_route(window, path):
    """One open of `path` from the away page. WebDriver now and then reports an unload while the
    window stays on its page; the open is then made again (and a real reload is counted)."""
    for attempt in range(3):
        try:
            window.execute_async(RUN % "away()", timeout=60)
            result = window.execute_async(RUN % ("open(%s)" % json.dumps(path)), timeout=120)
        except WebDriverError as e:
            if attempt == 2:
                raise
            window.wait_for("return document.readyState === 'complete' && !!document.querySelector('.side-nav')", timeout=30)
            if not window.execute("return !!window.__routesBench"):
                RELOADS.append((path, "%s; now %s" % (e, window.execute(
                    "const n = performance.getEntriesByType('navigation')[0];"
                    "return n ? n.type + ' of ' + n.name : location.href"))))
                window.execute(INPAGE)
            continue
        if "error" in result:
            raise RuntimeError("%s: %s" % (path, result["error"]))
        return result


def measure(window, session):
    """One fresh window: seeded histories, then every route opened twice from a page of no route."""
    window.navigate("qel://app/login")
    window.wait_for("return document.readyState === 'complete'")
    window.execute(INPAGE)
    window.execute("localStorage.setItem('qel.desktop.member-session.v1', arguments[0]);"
                   "localStorage.setItem('qel-desktop:wechat-mp-bind-dismissed', String(Date.now()));"
                   "localStorage.setItem('qel-desktop:profile-setup-dismissed:' + arguments[1], String(Date.now()));"
                   "window.__routesBench.seed()", json.dumps(session), session["profile"]["id"])
    window.navigate("qel://app/bench-away")
    window.wait_for("return !!document.querySelector('.side-nav')", timeout=30)
    window.execute(INPAGE)
    out = {}
    for turn in ("first", "again"):
        for path in window.execute("return window.__routesBench.routes()"):
            out.setdefault(path, {})[turn] = open_route(window, path)
    return out


def table(title, runs):
    print(title)
    print("  %-26s %10s %10s %8s %10s %10s" % ("route", "first ms", "again ms", "chunks", "chunk ms", "again, laid out"))
    for path in runs[0]:
        def pick(turn, key):
            return statistics.median(r[path][turn][key] for r in runs)
        print("  %-26s %10.0f %10.0f %8.0f %10.0f %10.0f" % (path, pick("first", "framed"), pick("again", "framed"),
                                                      pick("first", "chunks"), pick("first", "chunkMs"),
                                                      pick("again", "shown")))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    windows = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    runs = []
    for _ in range(windows):
        with tempfile.TemporaryDirectory(prefix="qel-bench-routes-", ignore_cleanup_errors=True) as tmp, \
                signed_in_window(build, tmp) as (window, session):
            runs.append(measure(window, session))
    table("route opens, real window (WebKitGTK): to the frame after the main content, median of %d fresh windows"
          % windows, runs)
    for path, error in RELOADS:
        print("  the page reloaded itself on the way to %s (%s)" % (path, error))
    if os.environ.get("JSON"):
        with open(os.environ["JSON"], "w") as f:
            json.dump(runs, f)


if __name__ == "__main__":
    main()
