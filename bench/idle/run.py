#!/usr/bin/python3
"""CPU an idle window costs: the release host on the sign-in page and on the app shell,
against a bare WebKitGTK window on a plain page.

For each, the CPU time (user + system) of the window's whole process tree (the program
and WebKit's web and network processes) over SECONDS idle seconds, after a settling
pause. Run it inside a private network namespace (it starts the dev platform server on
the fixed port 8030): unshare -n bash -c 'ip link set lo up && bench/idle/run.py'.
Usage: bench/idle/run.py [BUILD_DIR] [SECONDS]
"""
import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
SETTLE = 3.0
PLATFORM = "http://127.0.0.1:8030"
EMAIL, PASSWORD = "bench@qelai.local", "Bench12345"
TICK = os.sysconf("SC_CLK_TCK")
sys.path.insert(0, os.path.join(ROOT, "e2e", "desktop"))
from webdriver import Display, Driver, isolated_binary, make_home  # noqa: E402

PLAIN_PAGE = "<!doctype html><meta charset=utf-8><title>plain</title><p>一个普通的页面 A plain page.</p>"
# the same with a label that changes once a second, as the sign-in page's QR countdown does
TICKING_PAGE = PLAIN_PAGE + ("<button id=b>剩余 300 秒自动刷新</button><script>let n = 300;"
                             "setInterval(() => { b.textContent = `剩余 ${--n} 秒自动刷新` }, 1000)</script>")


def processes():
    """pid -> (parent pid, CPU seconds) of every process readable in /proc."""
    out = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        out[int(name)] = (int(fields[1]), (int(fields[11]) + int(fields[12])) / TICK)
    return out


def tree_cpu(root):
    """CPU seconds used so far by `root` and all its descendants, by pid."""
    table = processes()
    wanted, todo = {}, [root]
    while todo:
        pid = todo.pop()
        if pid in table and pid not in wanted:
            wanted[pid] = table[pid][1]
            todo.extend(p for p, (ppid, _) in table.items() if ppid == pid)
    return wanted


def idle_cost(root):
    """CPU seconds the tree uses in SECONDS, and how many processes it has."""
    time.sleep(SETTLE)
    before = tree_cpu(root)
    time.sleep(SECONDS)
    after = tree_cpu(root)
    return sum(cpu - before.get(pid, 0.0) for pid, cpu in after.items()), len(after)


def child_named(parent, name, timeout=20):
    deadline = time.time() + timeout
    while time.time() < deadline:
        for pid, (ppid, _) in processes().items():
            try:
                comm = open(f"/proc/{pid}/comm").read().strip()
            except OSError:
                continue
            if ppid == parent and comm == name:
                return pid
        time.sleep(0.1)
    raise RuntimeError(f"no {name} under {parent}")


def call(method, path, body=None):
    req = urllib.request.Request(PLATFORM + path, data=json.dumps(body).encode() if body is not None else None,
                                 method=method, headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=10) as resp:
        return json.loads(resp.read())["data"]


def start_platform(data):
    env = dict(os.environ, QEL_DEV_PLATFORM_DEMO_EMAIL=EMAIL, QEL_DEV_PLATFORM_DEMO_PASSWORD=PASSWORD)
    proc = subprocess.Popen(["/usr/bin/python3", os.path.join(ROOT, "dev/platform/server.py"), "--host", "127.0.0.1",
                             "--port", "8030", "--data-dir", data, "--captcha", "off"],
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 20
    while True:
        try:
            urllib.request.urlopen(PLATFORM + "/api/portal/site", timeout=2).close()
            return proc
        except OSError:
            if proc.poll() is not None or time.time() > deadline:
                raise RuntimeError("dev platform server did not start")
            time.sleep(0.1)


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
        sign_in = idle_cost(host)
        session = call("POST", "/api/client/auth/login", {"email": EMAIL, "password": PASSWORD, "deviceLabel": "bench"})
        window.execute("localStorage.setItem('qel.desktop.member-session.v1', JSON.stringify(arguments[0]));"
                       "location.replace('/operations')",
                       {"token": session["token"], "profile": session["profile"], "quota": session["quota"]})
        window.wait_for("return !!document.querySelector('.side-nav') && location.pathname === '/operations'",
                        timeout=30)
        shell = idle_cost(host)
        window.close()
        return sign_in, shell
    finally:
        driver.stop()


def main():
    display = Display().start()
    try:
        with tempfile.TemporaryDirectory(prefix="qel-bench-idle-", ignore_cleanup_errors=True) as home:
            env = make_home(home)
            env["DISPLAY"] = display.name
            platform = start_platform(os.path.join(home, "platform"))
            try:
                floor = measure_floor(env, home, "plain", PLAIN_PAGE)
                ticking = measure_floor(env, home, "ticking", TICKING_PAGE)
                sign_in, shell = measure_host(env, home)
            finally:
                platform.terminate()
                platform.wait(10)
    finally:
        display.stop()
    print(f"CPU seconds used in {SECONDS:.0f} idle seconds (after {SETTLE:.0f} s to settle), whole process tree:")
    rows = (("bare WebKitGTK window, plain page", floor), ("… the same, a label changing every second", ticking),
            ("qelai, sign-in page", sign_in), ("qelai, app shell (/operations)", shell))
    for name, (cpu, count) in rows:
        print(f"  {name:42s} {cpu:6.2f} s  ({cpu / SECONDS * 100:5.1f}% of one core; {count} processes)")


if __name__ == "__main__":
    main()
