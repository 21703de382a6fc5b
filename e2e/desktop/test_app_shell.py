"""The front end's shell inside the real window, against the dev platform server."""
import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.request

import pytest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
# The release build is made for the "local" environment: the dev platform server on this port.
PLATFORM = "http://127.0.0.1:8030"
DEMO_EMAIL, DEMO_PASSWORD = "desktop-e2e@qelai.local", "DesktopE2e123"
SESSION_KEY = "qel.desktop.member-session.v1"


@pytest.fixture(scope="module")
def platform():
    with tempfile.TemporaryDirectory(prefix="qel-e2e-platform-") as data:
        env = dict(os.environ, QEL_DEV_PLATFORM_DEMO_EMAIL=DEMO_EMAIL, QEL_DEV_PLATFORM_DEMO_PASSWORD=DEMO_PASSWORD)
        proc = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(ROOT, "dev/platform/server.py"), "--host", "127.0.0.1",
             "--port", "8030", "--data-dir", data, "--captcha", "off"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.time() + 20
            while True:
                try:
                    urllib.request.urlopen(PLATFORM + "/api/portal/site", timeout=2).close()
                    break
                except OSError:
                    if proc.poll() is not None or time.time() > deadline:
                        raise RuntimeError("dev platform server did not start")
                    time.sleep(0.1)
            yield PLATFORM
        finally:
            proc.terminate()
            proc.wait(10)


def demo_session(platform):
    body = json.dumps({"email": DEMO_EMAIL, "password": DEMO_PASSWORD, "deviceLabel": "desktop-e2e"}).encode()
    req = urllib.request.Request(platform + "/api/client/auth/login", data=body, method="POST",
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=10) as resp:
        data = json.loads(resp.read())["data"]
    # The stored profile is left empty: the start-up refresh must fetch it from the window.
    return {"token": data["token"], "profile": {}, "quota": data["quota"]}


def test_signed_out_start_goes_to_sign_in(desktop, platform):
    desktop.execute("localStorage.clear()")
    desktop.navigate("qel://app/image?x=1")
    desktop.wait_for("return location.pathname === '/login'")
    assert desktop.url == "qel://app/login?redirect=%2Fimage%3Fx%3D1"
    assert desktop.title == "登录 - QEL AI智能体"


def test_a_member_sees_the_side_navigation(desktop, platform):
    session = demo_session(platform)
    desktop.execute("localStorage.setItem(arguments[0], arguments[1])", SESSION_KEY, json.dumps(session))
    desktop.navigate("qel://app/operations")
    desktop.wait_for("return !!document.querySelector('.side-nav .nav-item.active')")
    labels = desktop.execute("return [...document.querySelectorAll('.side-nav .nav-label')].map(e => e.textContent)")
    assert labels == ["交流", "图片", "视频", "口播", "短剧", "素材", "运营", "设置"]
    assert desktop.execute("return document.querySelector('.nav-item.active .nav-label').textContent") == "运营"
    assert desktop.title == "运营 - QEL AI智能体"
    # the profile came from the platform server through the window's own origin
    stored = desktop.wait_for(
        "const s = JSON.parse(localStorage.getItem(arguments[0]) || 'null');"
        "return s && s.profile && s.profile.email", SESSION_KEY)
    assert stored == DEMO_EMAIL
