"""Masonry benchmark in the real window (WebKitGTK under Xvfb), the same measurements as run.mjs.

Run inside a private network namespace after `make build` (it binds 8030):
  unshare -n bash -c 'ip link set lo up && /usr/bin/python3 bench/masonry/window.py [BUILD_DIR] [RUNS] [CARDS]'
"""
import json
import os
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", ".."))
from bench.window_pages import ROOT, call, signed_in_window, tree  # noqa: E402

SCROLL_FRAMES, SCROLL_STEP = 600, 120
INPAGE = open(os.path.join(os.path.dirname(__file__), "inpage.js"), encoding="utf-8").read()


def cpu_ms():
    """CPU time (user + system) of this process's descendants: the window and WebKit's processes."""
    me = os.getpid()
    return round(1000 * sum(cpu for pid, cpu in tree(me).items() if pid != me))


def measure(window, session, cards):
    window.navigate("qel://app/login")
    window.wait_for("return document.readyState === 'complete'")
    window.execute("localStorage.setItem('qel.desktop.member-session.v1', arguments[0]);"
                   "localStorage.setItem('qel-desktop:wechat-mp-bind-dismissed', String(Date.now()));"
                   "localStorage.setItem('qel-desktop:profile-setup-dismissed:' + arguments[1], String(Date.now()))",
                   json.dumps(session), session["profile"]["id"])
    window.navigate("qel://app/materials")
    window.wait_for("return document.body.textContent.includes('素材中心')", timeout=30)
    window.execute(INPAGE)
    run = "window.__masonryBench.%s.then(done, e => done({error: String(e)}));"
    parts = {
        "load": window.execute_async(run % ("load(%d)" % cards), timeout=600),
        "relayout": window.execute_async(run % "relayout()", timeout=120),
        "back": window.execute_async(run % "relayout()", timeout=120),
    }
    before = cpu_ms()
    parts["scroll"] = window.execute_async(run % ("scroll(%d, %d)" % (SCROLL_FRAMES, SCROLL_STEP)), timeout=600)
    parts["scroll"]["cpu"] = cpu_ms() - before
    parts["append"] = window.execute_async(run % "append()", timeout=120)
    before = cpu_ms()
    parts["floor"] = window.execute_async(run % ("floor(%d, %d)" % (SCROLL_FRAMES, SCROLL_STEP)), timeout=600)
    parts["floor"]["cpu"] = cpu_ms() - before
    for name, part in parts.items():
        if "error" in part:
            raise RuntimeError("%s: %s" % (name, part["error"]))
    return parts


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    cards = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    with tempfile.TemporaryDirectory(prefix="qel-bench-masonry-", ignore_cleanup_errors=True) as tmp, \
            signed_in_window(build, tmp) as (window, session):
        # 40 more than measured, for the append
        call("POST", "/__dev/materials", {"count": cards + 40})
        results = [measure(window, session, cards) for _ in range(runs)]

    def pick(f):
        return "%.1f" % statistics.median(f(r) for r in results)

    r0 = results[0]
    n = r0["load"]["loaded"]
    print("masonry bench, real window (WebKitGTK): %d cards loaded (%s s through the page's own paging), median of %d runs"
          % (n, pick(lambda r: r["load"]["ms"] / 1000), runs))
    for key, label in (("relayout", "4 → 2 columns"), ("back", "2 → 4 columns")):
        print("  lay out all %d (%s)  %s ms placed, %s ms to the next frame; longest frame %s ms"
              % (n, label, pick(lambda r: r[key]["laidOut"]), pick(lambda r: r[key]["framed"]),
                 pick(lambda r: r[key]["max"])))
    print("  append %d to %d            %s ms from the answer to placed, %s ms to the next frame; longest frame %s ms"
          % (r0["append"]["added"], n, pick(lambda r: r["append"]["placed"]), pick(lambda r: r["append"]["framed"]),
             pick(lambda r: r["append"]["max"])))
    print("  scroll %d frames × %d px   frame median %s ms, p95 %s ms, max %s ms, over 16 ms: %s of %d"
          % (SCROLL_FRAMES, SCROLL_STEP, pick(lambda r: r["scroll"]["median"]), pick(lambda r: r["scroll"]["p95"]),
             pick(lambda r: r["scroll"]["max"]), pick(lambda r: r["scroll"]["over16"]), r0["scroll"]["frames"]))
    print("  CPU while scrolling      %s s (the window and WebKit's processes)" % pick(lambda r: r["scroll"]["cpu"] / 1000))
    print("  floor: a plain page      frame median %s ms, p95 %s ms, over 16 ms: %s of %d; CPU %s s"
          % (pick(lambda r: r["floor"]["median"]), pick(lambda r: r["floor"]["p95"]), pick(lambda r: r["floor"]["over16"]),
             r0["floor"]["frames"], pick(lambda r: r["floor"]["cpu"] / 1000)))
    print("  in the DOM               %d cards rendered, at most %d elements while scrolling (%d after loading)"
          % (r0["scroll"]["cards"], r0["scroll"]["nodes"], r0["load"]["nodes"]))


if __name__ == "__main__":
    main()
