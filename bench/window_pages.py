"""What the window benches share: the dev platform server, the signed-in release window, a process
tree's figures, and a signed-in walk over every page of the real window (through WebKitWebDriver).

A bench puts the repository's root on the import path and imports this as `bench.window_pages`.
Run them inside a private network namespace: the dev platform server takes the fixed port 8030.
"""
import os
import time
from contextlib import ExitStack, contextmanager

from e2e.kit.platform import dev_platform, platform_call
from e2e.kit.processes import processes
from e2e.kit.webdriver import Display, Driver, isolated_binary, make_home

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
EMAIL, PASSWORD = "bench@qelai.local", "Bench12345"
# WebDriver's limit for one in-page run; the long scrolls and streams take minutes
SCRIPT_TIMEOUT_MS = 600000

# The settings page's panels, each a page of its own for the member.
SETTINGS_PANELS = ("profile", "referral", "agent", "about")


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
    envelope = platform_call(method, path, body, timeout=60)
    if envelope["code"] != 200:
        raise RuntimeError(f"{path}: {envelope['msg']}")
    return envelope["data"]


def platform_server(data):
    """The dev platform server on its fixed port, its data in `data`, with the bench member."""
    return dev_platform(data, EMAIL, PASSWORD)


def login():
    """A new session of the bench member, as the page stores it."""
    session = call("POST", "/api/client/auth/login", {"email": EMAIL, "password": PASSWORD, "deviceLabel": "bench"})
    return {k: session[k] for k in ("token", "profile", "quota")}


@contextmanager
def signed_in_window(build, tmp):
    """The release window of `build` over the dev platform server, on a display and with a home of its
    own under `tmp`, ready for in-page runs of up to SCRIPT_TIMEOUT_MS. Yields (window, session): the
    bench member's session as the page stores it, for the bench to put into the page. Ends everything
    it started, the window by the pid its driver launched."""
    with ExitStack() as stack:
        stack.enter_context(platform_server(os.path.join(tmp, "platform")))
        display = Display().start()
        stack.callback(display.stop)
        env = make_home(os.path.join(tmp, "home"))
        env["DISPLAY"] = display.name
        driver = Driver(env)
        stack.callback(driver.stop)
        window = driver.session(isolated_binary(os.path.join(build, "qelai"), tmp), ["--automation"])
        stack.callback(window.close)
        window.wait_for("return document.readyState === 'complete' && !!window.__QEL_BRIDGE__", timeout=30)
        window.call("POST", "/timeouts", {"script": SCRIPT_TIMEOUT_MS})
        yield window, login()


def sign_in(window, start="/operations"):
    """Stores the bench member's session and reloads the window on `start`."""
    window.execute("localStorage.setItem('qel.desktop.member-session.v1', JSON.stringify(arguments[0]));"
                   "location.replace(arguments[1])", login(), start)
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
