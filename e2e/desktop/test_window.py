"""The host's window: embedded page, bridge, origin rules."""
import http.server
import os
import subprocess
import threading
import time

import pytest

from e2e.kit.processes import pids_of
from e2e.kit.webdriver import Driver, WebDriverError, isolated_binary, make_home


def test_page_comes_from_the_embedded_origin(desktop):
    # the window opens index.html; the app's router takes a signed-out member on to sign-in
    desktop.wait_for("return location.pathname === '/login'")
    assert desktop.url == "qel://app/login?redirect=%2Fchat"
    assert desktop.title == "登录 - QEL AI智能体"
    assert desktop.execute("return document.documentElement.classList.contains('dark')")
    # nothing of the front end exists beside the executable
    assert desktop.execute("return document.querySelectorAll('script[src^=\"/assets/\"]').length") >= 1


def test_native_window_is_titled_and_sized(desktop, display):
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env={**os.environ, "DISPLAY": display},
                          capture_output=True, text=True, check=True).stdout
    line = next((l for l in tree.splitlines() if '"QEL AI智能体"' in l), None)
    assert line is not None, tree
    assert "1400x900" in line


def test_page_invokes_a_native_command(desktop, desktop_home):
    target = os.path.join(desktop_home, "out", "nested", "poster.bin")
    assert desktop.invoke("write_bytes_to_path", {"path": "  " + target + " ", "bytes": [0, 127, 255]}) == ("ok", target)
    with open(target, "rb") as f:
        assert f.read() == bytes([0, 127, 255])


@pytest.mark.parametrize("cmd, args, text", [
    ("no_such_command", {}, "command no_such_command not found"),
    ("write_bytes_to_path", {"bytes": []}, "missing required key `path` for command `write_bytes_to_path`"),
    ("write_bytes_to_path", {"path": "/tmp/x", "bytes": [256]},
     "invalid args `bytes` for command `write_bytes_to_path`: expected a list of integers 0 to 255"),
])
def test_bad_calls_are_rejected(desktop, cmd, args, text):
    assert desktop.invoke(cmd, args) == ("error", text)


UNREADABLE = """
const [dir] = arguments;
const bridge = window.__QEL_BRIDGE__;
const settle = (p) => p.then(v => ['ok', v], e => ['error', String(e)]);
Promise.all([
  settle(bridge.invoke('write_bytes_to_path', { path: dir + '/s-\\ud83d.bin', bytes: [1] })),
  settle(bridge.invoke('download_image_to_downloads',
    { url: 'http://127.0.0.1:9/a.png', filename: '你好\\ud83d', onProgress: new bridge.Channel(() => {}) })),
]).then(done);
"""


def test_a_call_with_a_lone_surrogate_is_answered(desktop, desktop_home):
    out = os.path.join(desktop_home, "unreadable")
    assert desktop.execute_async(UNREADABLE, out, timeout=15) == [
        ["error", "invalid args for command `write_bytes_to_path`: expected valid Unicode text"],
        ["error", "invalid args for command `download_image_to_downloads`: expected valid Unicode text"],
    ]
    assert not os.path.exists(out)


def test_a_nul_in_a_path_or_address_is_refused_with_nothing_written(desktop, desktop_home):
    out = os.path.join(desktop_home, "nul")
    assert desktop.invoke("write_bytes_to_path", {"path": out + "/victim\u0000.txt", "bytes": [1]}) == \
        ("error", "保存文件失败: Invalid argument")
    assert desktop.invoke("write_bytes_to_path", {"path": out + "\u0000x/f", "bytes": [1]}) == \
        ("error", "保存文件失败: Invalid argument")
    assert desktop.invoke("fetch_image_as_data_url", {"url": "http://127.0.0.1:9/a\u0000.png"}) == \
        ("error", "下载图片失败: URL using bad/illegal format or missing URL")
    assert not os.path.exists(out)


def test_deep_route_survives_a_reload(desktop):
    desktop.navigate("qel://app/settings/deep/route?panel=about")
    # the app loaded on the deep path: its guard carries that path to sign-in
    desktop.wait_for("return location.pathname === '/login'")
    deep = "qel://app/login?redirect=%2Fsettings%2Fdeep%2Froute%3Fpanel%3Dabout"
    assert desktop.url == deep
    desktop.refresh()
    desktop.wait_for("return document.readyState === 'complete' && location.pathname === '/login'")
    assert desktop.url == deep
    assert desktop.execute("return !!document.getElementById('app') && !!window.__QEL_BRIDGE__")
    desktop.navigate("qel://app/index.html")


class _Recorder(http.server.BaseHTTPRequestHandler):
    hits = []

    def do_GET(self):
        _Recorder.hits.append(self.path)
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.end_headers()
        self.wfile.write(b"<title>outside</title>")

    def log_message(self, *args):
        pass


def test_navigation_to_another_origin_is_refused(desktop):
    server = http.server.HTTPServer(("127.0.0.1", 0), _Recorder)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    outside = f"http://127.0.0.1:{server.server_address[1]}/"
    try:
        desktop.execute("location.href = arguments[0]", outside)
        desktop.execute("window.open(arguments[0], '_blank')", outside + "popup")
        time.sleep(1.5)
        assert desktop.url.startswith("qel://app/")
        assert desktop.execute("return !!window.__QEL_BRIDGE__")
        assert _Recorder.hits == []
    finally:
        server.shutdown()


def test_automation_is_off_unless_asked_for(qelai, display, tmp_path):
    env = make_home(str(tmp_path))
    env["DISPLAY"] = display
    binary = isolated_binary(qelai, str(tmp_path))
    driver = Driver(env)
    try:
        with pytest.raises((OSError, WebDriverError)):
            driver.session(binary, [], timeout=8).close()
    finally:
        driver.stop()
    # the window that would not take the session was left open; stopping the driver ends it
    assert pids_of(binary) == []
