"""The real window, driven through WebKitWebDriver.

Fixtures: `desktop` starts the release qelai (copied alone into a temp folder,
with its own XDG folders) under a virtual display and yields a `Window` to
run scripts in its page; the links it opens outside are lines of links.txt
in `desktop_home`, its output is window.log there. `desktop_env` lets a test module add environment
variables before the window starts.

A failing test that had the window leaves a picture of the display and a copy of the window's log
in e2e-failures/ beside the qelai it ran (build/e2e-failures/<module>--<test>.png and .window.log).
"""
import json
import os
import re
import shutil
import tempfile
import urllib.request

import pytest

from e2e.kit.platform import PLATFORM, dev_platform, platform_call  # noqa: F401 (the tests take them from here)
from e2e.kit.webdriver import Display, Driver, grab_display, isolated_binary, make_home

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DEMO_EMAIL, DEMO_PASSWORD = "desktop-e2e@qelai.local", "DesktopE2e123"


@pytest.fixture(scope="session")
def qelai():
    path = os.path.abspath(os.environ.get("QELAI", os.path.join(ROOT, "build", "qelai")))
    assert os.path.isfile(path), f"build qelai first ({path})"
    return path


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    report = (yield).get_result()
    if not report.failed or report.when == "teardown" or "desktop" not in item.fixturenames:
        return
    display, home, qelai = (item.funcargs.get(name) for name in ("display", "desktop_home", "qelai"))
    if not (display and home and qelai):
        return
    folder = os.path.join(os.path.dirname(qelai), "e2e-failures")
    os.makedirs(folder, exist_ok=True)
    base = os.path.join(folder, re.sub(r"[^\w.-]+", "-", item.nodeid.split("/")[-1]))
    log = os.path.join(home, "window.log")
    if os.path.isfile(log):
        shutil.copyfile(log, base + ".window.log")
    if grab_display(display, base + ".png"):
        report.sections.append(("window picture", base + ".png"))


@pytest.fixture(scope="session")
def display():
    d = Display().start()
    yield d.name
    d.stop()


@pytest.fixture(scope="module")
def desktop_env():
    """Extra environment for the window of one module (override in the module)."""
    return {}


@pytest.fixture(scope="module")
def desktop_home():
    # WebKit's helper processes may still be writing caches there while they wind down
    with tempfile.TemporaryDirectory(prefix="qel-e2e-", ignore_cleanup_errors=True) as tmp:
        yield tmp


@pytest.fixture(scope="module")
def desktop(qelai, display, desktop_env, desktop_home):
    env = make_home(desktop_home)
    env["DISPLAY"] = display
    # links the page opens outside are written down here; no test starts a browser
    env["QEL_TEST_LINK_LOG"] = os.path.join(desktop_home, "links.txt")
    env.update(desktop_env)
    binary = isolated_binary(qelai, desktop_home)
    driver = Driver(env, os.path.join(desktop_home, "window.log"))
    window = driver.session(binary, ["--automation"])
    window.wait_for("return document.readyState === 'complete' && !!window.__QEL_BRIDGE__")
    yield window
    window.close()
    driver.stop()


@pytest.fixture(scope="module")
def platform(desktop_home):
    """The dev platform server on its default address; its output goes to dev-platform.log in desktop_home."""
    with tempfile.TemporaryDirectory(prefix="qel-e2e-platform-") as data, \
            open(os.path.join(desktop_home, "dev-platform.log"), "ab") as log, \
            dev_platform(data, DEMO_EMAIL, DEMO_PASSWORD, log) as address:
        yield address


def signed_in_session():
    """The demo member's session as the app stores it."""
    login = platform_call("POST", "/api/client/auth/login",
                          {"email": DEMO_EMAIL, "password": DEMO_PASSWORD, "deviceLabel": "desktop-e2e"})
    data = login["data"]
    return json.dumps({"token": data["token"], "profile": data["profile"], "quota": data["quota"]})


def member_list(window, key):
    """A list the signed-in member keeps for themself: stored under the key, ":" and the profile id."""
    return json.loads(window.execute(
        "const id = JSON.parse(localStorage.getItem('qel.desktop.member-session.v1')).profile.id;"
        "return localStorage.getItem(arguments[0] + ':' + id)", key) or "null")


def click_button(window, label, scope="document"):
    """Clicks the first button inside `scope` (a script expression) whose text is `label`."""
    window.execute("[...%s.querySelectorAll('button')].find(b => b.textContent.trim() === arguments[0]).click()"
                   % scope, label)


def watch_save_line(window):
    """From now on, keeps every text the save line shows, in order."""
    window.execute("""
        window.__saveTexts = [];
        new MutationObserver(() => {
          const t = document.querySelector('.save-line span')?.textContent.trim();
          if (t && window.__saveTexts.at(-1) !== t) window.__saveTexts.push(t);
        }).observe(document.body, { subtree: true, childList: true, characterData: true });
    """)


def save_line_until_done(window, timeout=30):
    """The save line's texts once the save is complete: from the first step to the last, with progress."""
    window.wait_for("return window.__saveTexts.includes('保存完成')", timeout=timeout)
    texts = window.execute("return window.__saveTexts")
    assert texts[0] == "准备保存..." and texts[-1] == "保存完成", texts
    assert any(t.startswith("已下载 ") for t in texts), texts
    return texts


def served(url):
    with urllib.request.urlopen(url, timeout=10) as resp:
        return resp.read()
