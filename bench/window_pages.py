"""What the window benches share: the dev platform server, a process tree's figures, and a
signed-in walk over every page of the real window (through WebKitWebDriver).

Run them inside a private network namespace: the dev platform server takes the fixed port 8030.
"""
import json
import os
import subprocess
import sys
import time
import urllib.request

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
PLATFORM = "http://127.0.0.1:8030"
EMAIL, PASSWORD = "bench@qelai.local", "Bench12345"
TICK = os.sysconf("SC_CLK_TCK")
sys.path.insert(0, os.path.join(ROOT, "e2e", "desktop"))
from webdriver import Display, Driver, isolated_binary, make_home  # noqa: E402,F401

# The settings page's panels, each a page of its own for the member.
SETTINGS_PANELS = ("profile", "referral", "agent", "about")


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


def tree(root):
    """pid -> CPU seconds so far, for `root` and all its descendants."""
    table = processes()
    wanted, todo = {}, [root]
    while todo:
        pid = todo.pop()
        if pid in table and pid not in wanted:
            wanted[pid] = table[pid][1]
            todo.extend(p for p, (ppid, _) in table.items() if ppid == pid)
    return wanted


def tree_memory(root):
    """pid -> (USS, RSS) in KiB over the tree. USS is what only that process holds (freed when
    it ends); RSS also counts every shared library page, once in each process that maps it."""
    out = {}
    for pid in tree(root):
        uss = rss = 0
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith(("Private_Clean:", "Private_Dirty:")):
                        uss += int(line.split()[1])
                    elif line.startswith("Rss:"):
                        rss += int(line.split()[1])
        except OSError:
            continue
        out[pid] = (uss, rss)
    return out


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
    with urllib.request.urlopen(req, timeout=60) as resp:
        envelope = json.loads(resp.read())
    if envelope["code"] != 200:
        raise RuntimeError(f"{path}: {envelope['msg']}")
    return envelope["data"]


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


def sign_in(window, start="/operations"):
    """Stores the bench member's session and reloads the window on `start`."""
    session = call("POST", "/api/client/auth/login", {"email": EMAIL, "password": PASSWORD, "deviceLabel": "bench"})
    window.execute("localStorage.setItem('qel.desktop.member-session.v1', JSON.stringify(arguments[0]));"
                   "location.replace(arguments[1])",
                   {"token": session["token"], "profile": session["profile"], "quota": session["quota"]}, start)
    window.wait_for("return !!document.querySelector('.side-nav') && location.pathname === arguments[0]", start,
                    timeout=30)


def pages(window):
    """Every page of the router table, as the paths to visit: each route with a component
    (redirects and the catch-all left out), the settings page once per panel."""
    paths = window.execute(
        "const router = document.querySelector('#app').__vue_app__.config.globalProperties.$router;"
        "return router.getRoutes().filter(r => !r.redirect && !r.path.includes(':') && r.path !== '/login')"
        ".map(r => r.path)")
    out = []
    for path in sorted(paths):
        if path == "/settings":
            out.extend(f"/settings?panel={p}" for p in SETTINGS_PANELS)
        else:
            out.append(path)
    return out


def visit(window, path, settle=1.0):
    """Moves the window's router to `path` (no reload) and waits until the page is shown."""
    window.execute_async(
        "const router = document.querySelector('#app').__vue_app__.config.globalProperties.$router;"
        "router.push(arguments[0]).then(() => requestAnimationFrame(() => done(true)))", path)
    window.wait_for("return location.pathname + location.search === arguments[0]", path, timeout=30)
    time.sleep(settle)
