#!/usr/bin/python3
"""CPU an idle window costs: the release host on the sign-in page and on every page of the
signed-in member, against a bare WebKitGTK window on a plain page.

For each, the CPU time (user + system) of the window's whole process tree (the program
and WebKit's web and network processes) over SECONDS idle seconds, after a settling
pause. Run it inside a private network namespace (it starts the dev platform server on
the fixed port 8030): unshare -n bash -c 'ip link set lo up && bench/idle/run.py'.
Usage: bench/idle/run.py [BUILD_DIR] [SECONDS]
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", ".."))
from bench.window_pages import ROOT, child_named, pages, platform_server, sign_in, tree, visit  # noqa: E402
from e2e.kit.webdriver import Display, Driver, isolated_binary, make_home  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
SETTLE = 3.0

PLAIN_PAGE = "<!doctype html><meta charset=utf-8><title>plain</title><p>一个普通的页面 A plain page.</p>"
# the same with a label that changes once a second, as the sign-in page's QR countdown does
TICKING_PAGE = PLAIN_PAGE + ("<button id=b>剩余 300 秒自动刷新</button><script>let n = 300;"
                             "setInterval(() => { b.textContent = `剩余 ${--n} 秒自动刷新` }, 1000)</script>")


def idle_cost(root):
    """CPU seconds the tree uses in SECONDS, and how many processes it has."""
    time.sleep(SETTLE)
    before = tree(root)
    time.sleep(SECONDS)
    after = tree(root)
    return sum(cpu - before.get(pid, 0.0) for pid, cpu in after.items()), len(after)


def measure_floor(env, home, name, html):
    page = os.path.join(home, name)
    os.makedirs(page)
    with open(os.path.join(page, "index.html"), "w") as f:
        f.write(html)
    # the plain page never sends the mount signal, so the floor stays open
    proc = subprocess.Popen([os.path.join(BUILD, "bench_startup_floor"), page], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        return idle_cost(proc.pid)
    finally:
        proc.kill()
        proc.wait()


def measure_host(env, home):
    binary = isolated_binary(os.path.join(BUILD, "qelai"), home)
    driver = Driver(env)
    try:
        window = driver.session(binary, ["--automation"])
        host = child_named(driver.proc.pid, "qelai")
        window.wait_for("return !!document.querySelector('img[alt=\"微信服务号二维码\"]')", timeout=30)
        rows = [("sign-in page", idle_cost(host))]
        sign_in(window)
        for path in pages(window):
            visit(window, path, settle=0)
            rows.append((path, idle_cost(host)))
        window.close()
        return rows
    finally:
        driver.stop()


def main():
    display = Display().start()
    try:
        with tempfile.TemporaryDirectory(prefix="qel-bench-idle-", ignore_cleanup_errors=True) as home:
            env = make_home(home)
            env["DISPLAY"] = display.name
            with platform_server(os.path.join(home, "platform")):
                floor = measure_floor(env, home, "plain", PLAIN_PAGE)
                ticking = measure_floor(env, home, "ticking", TICKING_PAGE)
                host = measure_host(env, home)
    finally:
        display.stop()
    print(f"CPU seconds used in {SECONDS:.0f} idle seconds (after {SETTLE:.0f} s to settle), whole process tree:")
    rows = [("bare WebKitGTK window, plain page", floor), ("… the same, a label changing every second", ticking)]
    rows += [(f"qelai, {name}", cost) for name, cost in host]
    for name, (cpu, count) in rows:
        print(f"  {name:42s} {cpu:6.2f} s  ({cpu / SECONDS * 100:5.1f}% of one core; {count} processes)")


if __name__ == "__main__":
    main()
