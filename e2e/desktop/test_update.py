"""The self-updater in the real window: the dev platform server offers the next version that the
build signed; a tampered package is refused and the old version keeps running, the genuine one
replaces the window's own installation and the application restarts as the new version."""
import json
import os
import subprocess
import tempfile
import time

import pytest

from conftest import DEMO_EMAIL, DEMO_PASSWORD, platform_call
from e2e.kit.processes import pids_of
from e2e.kit.webdriver import Driver, isolated_binary, make_home

SESSION_KEY = "qel.desktop.member-session.v1"
BIND_DISMISSED = "qel-desktop:wechat-mp-bind-dismissed"


@pytest.fixture(scope="module")
def offered(qelai, platform):
    folder = os.path.join(os.path.dirname(qelai), "dev-update")
    with open(os.path.join(folder, "release.json"), encoding="utf-8") as f:
        version = json.load(f)["version"]
    platform_call("POST", "/__dev/release", {"updateDir": folder, "offer": True, "tampered": False})
    yield version
    platform_call("POST", "/__dev/release", {"updateDir": None, "tampered": False})


def version_of(binary):
    return subprocess.run([binary, "--version"], capture_output=True, text=True, timeout=20).stdout.strip()


def wait_until(check, timeout=60):
    deadline = time.time() + timeout
    while True:
        value = check()
        if value:
            return value
        assert time.time() < deadline, "timed out"
        time.sleep(0.2)


def signed_in(window):
    data = platform_call("POST", "/api/client/auth/login",
                         {"email": DEMO_EMAIL, "password": DEMO_PASSWORD, "deviceLabel": "desktop-e2e"})["data"]
    session = {"token": data["token"], "profile": data["profile"], "quota": data["quota"]}
    window.execute("localStorage.setItem(arguments[0], arguments[1]); localStorage.setItem(arguments[2], arguments[3])",
                   SESSION_KEY, json.dumps(session), BIND_DISMISSED, str(int(time.time() * 1000)))


UPDATE_BUTTON = ("const b = [...document.querySelectorAll('.update-actions button')]"
                 ".find(b => b.textContent.includes('立即更新')); if (b) b.click(); return !!b")


def test_tampered_refused_then_installed_and_restarted(qelai, display, platform, offered):
    home = tempfile.mkdtemp(prefix="qel-e2e-update-")
    env = make_home(home)
    env["DISPLAY"] = display
    binary = isolated_binary(qelai, home)
    assert version_of(binary) == "1.1.0"
    platform_call("POST", "/__dev/release", {"tampered": True})
    driver = Driver(env)
    try:
        window = driver.session(binary, ["--automation"])
        window.wait_for("return document.readyState === 'complete' && !!window.__QEL_BRIDGE__")
        signed_in(window)
        window.navigate("qel://app/chat")
        # the silent check 4 s after start finds the signed package
        title = window.wait_for("const h = document.querySelector('.update-card h2'); return h && h.textContent",
                                timeout=30)
        assert title == f"发现 v{offered}"
        assert window.execute(UPDATE_BUTTON)
        error = window.wait_for("const e = document.querySelector('.update-progress.error');"
                                " return e && e.textContent", timeout=60)
        assert "更新包签名无效" in error
        assert version_of(binary) == "1.1.0"
        assert os.listdir(os.path.dirname(binary)) == ["qelai"]

        platform_call("POST", "/__dev/release", {"tampered": False})
        assert window.execute(UPDATE_BUTTON)
        wait_until(lambda: version_of(binary) == offered)
        # the old process image is gone from the folder; the restart runs the new one
        restarted = wait_until(lambda: pids_of(binary))
        assert os.listdir(os.path.dirname(binary)) == ["qelai"]
        window.close()
        for pid in restarted:
            os.kill(pid, 9)

        # started again, the window reports the new version too
        window = driver.session(binary, ["--automation"])
        window.wait_for("return document.readyState === 'complete' && !!window.__QEL_BRIDGE__")
        window.navigate("qel://app/settings?panel=about")
        shown = window.wait_for("const v = document.querySelector('.current-version'); return v && v.textContent",
                                timeout=30)
        assert shown == f"v{offered}"
        window.close()
    finally:
        driver.stop()
        for pid in pids_of(binary) + pids_of(binary + " (deleted)"):
            os.kill(pid, 9)
        subprocess.run(["rm", "-rf", home], check=False)
