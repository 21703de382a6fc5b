"""A small W3C WebDriver client for WebKitWebDriver, standard library only."""
import json
import os
import shutil
import socket
import subprocess
import time
import urllib.error
import urllib.request

from .processes import children, end


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriverError(Exception):
    pass


def _request(method, url, body=None, timeout=60):
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(url, data=data, method=method, headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as resp:
            return json.loads(resp.read())["value"]
    except urllib.error.HTTPError as e:
        value = json.loads(e.read()).get("value", {})
        raise WebDriverError(f"{value.get('error')}: {value.get('message')}") from None


class Display:
    """An Xvfb server of our own when no display is there."""

    def __init__(self):
        self.proc = None
        self.name = os.environ.get("DISPLAY")

    def start(self):
        if self.name:
            return self
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            self.name = ":" + f.readline().strip()
        return self

    def stop(self):
        if self.proc:
            self.proc.terminate()
            self.proc.wait(10)


def grab_display(display, path, timeout=20):
    """A picture of the whole X display in `path` (PNG), through ImageMagick's import: WebKitWebDriver's
    own screenshot can hang with software rendering. True when the picture was written."""
    tool = shutil.which("import")
    if not tool:
        return False
    try:
        done = subprocess.run([tool, "-display", display, "-window", "root", path], timeout=timeout,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        return False
    return done.returncode == 0 and os.path.isfile(path)


class Driver:
    """WebKitWebDriver, with the environment the launched browser inherits."""

    def __init__(self, env, log=None):
        """`log`: a file for the output of the driver and of the window it launches."""
        self.port = free_port()
        out = open(log, "ab") if log else subprocess.DEVNULL
        self.proc = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=env,
                                     stdout=out, stderr=subprocess.STDOUT)
        if log:
            out.close()
        self.base = f"http://127.0.0.1:{self.port}"
        deadline = time.time() + 10
        while time.time() < deadline:
            try:
                _request("GET", self.base + "/status", timeout=2)
                return
            except (OSError, WebDriverError):
                time.sleep(0.05)
        raise RuntimeError("WebKitWebDriver did not start")

    def session(self, binary, args, timeout=60):
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": args}}}}
        value = _request("POST", self.base + "/session", caps, timeout=timeout)
        return Window(self.base + "/session/" + value["sessionId"])

    def stop(self):
        """Ends the driver and every window it launched that still runs (a closed session may leave its
        window open, and a session that failed to start always does)."""
        windows = children(self.proc.pid)
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        end(windows)


class Window:
    def __init__(self, base):
        self.base = base

    def call(self, method, path, body=None, timeout=60):
        """One WebDriver command of this session: `path` below the session's address."""
        return _request(method, self.base + path, body, timeout)

    @property
    def url(self):
        return self.call("GET", "/url")

    @property
    def title(self):
        return self.call("GET", "/title")

    def navigate(self, url):
        return self.call("POST", "/url", {"url": url})

    def refresh(self):
        return self.call("POST", "/refresh", {})

    def execute(self, script, *args):
        return self.call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=60):
        """`script` ends by calling done(value); `done` is bound for it."""
        wrapped = "const done = arguments[arguments.length - 1];\n" + script
        return self.call("POST", "/execute/async", {"script": wrapped, "args": list(args)}, timeout=timeout)

    def set_size(self, width, height):
        """Resizes the native window (the host keeps it at least at its minimum size)."""
        return self.call("POST", "/window/rect", {"width": width, "height": height})

    def find(self, css):
        value = self.call("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(value.values()))

    def type(self, css, text):
        self.call("POST", f"/element/{self.find(css)}/value", {"text": text})

    def click(self, css):
        self.call("POST", f"/element/{self.find(css)}/click", {})

    # WebDriver's codes of the keys the tests press
    KEYS = {"PageDown": "\ue00f", "Space": "\ue00d", "ArrowDown": "\ue015", "End": "\ue010", "Home": "\ue011"}

    def press(self, *names):
        """Real key input to whatever has the focus in the window, one key after another."""
        steps = []
        for name in names:
            key = self.KEYS.get(name, name)
            steps += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
        self.call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": steps}]})
        self.call("DELETE", "/actions")

    def wheel(self, x, y, delta_y):
        """A real mouse wheel turn over the point (x, y) of the viewport."""
        self.call("POST", "/actions", {"actions": [
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
                {"type": "pointerMove", "x": x, "y": y, "duration": 0, "origin": "viewport"}, {"type": "pause", "duration": 0}]},
            {"type": "wheel", "id": "wheel", "actions": [{"type": "pause", "duration": 0},
                {"type": "scroll", "x": x, "y": y, "deltaX": 0, "deltaY": delta_y, "duration": 0, "origin": "viewport"}]}]})
        self.call("DELETE", "/actions")

    def invoke(self, cmd, args=None):
        """Invokes a native command from the page: ("ok", value) or ("error", text)."""
        return tuple(self.execute_async(
            "window.__QEL_BRIDGE__.invoke(arguments[0], arguments[1])"
            ".then(v => done(['ok', v]), e => done(['error', String(e)]));", cmd, args or {}))

    def wait_for(self, script, *args, timeout=15):
        deadline = time.time() + timeout
        while True:
            value = self.execute(script, *args)
            if value:
                return value
            if time.time() > deadline:
                raise AssertionError(f"timed out waiting for: {script}")
            time.sleep(0.1)

    def close(self):
        try:
            self.call("DELETE", "", timeout=15)
        except (OSError, WebDriverError):
            pass


def isolated_binary(qelai, tmp):
    """A copy of the executable alone in a folder: nothing of the front end beside it."""
    target = os.path.join(tmp, "bin", "qelai")
    os.makedirs(os.path.dirname(target))
    shutil.copy2(qelai, target)
    return target


def make_home(tmp):
    env = dict(os.environ)
    for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
        path = os.path.join(tmp, name.lower())
        os.makedirs(path, exist_ok=True)
        env[name] = path
    return env
