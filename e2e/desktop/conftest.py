"""The real window, driven through WebKitWebDriver.

Fixtures: `desktop` starts the release qelai (copied alone into a temp folder,
with its own XDG folders) under a virtual display and yields a `Window` to
run scripts in its page. `desktop_env` lets a test module add environment
variables before the window starts.
"""
import os
import tempfile

import pytest

from webdriver import Display, Driver, isolated_binary, make_home

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


@pytest.fixture(scope="session")
def qelai():
    path = os.path.abspath(os.environ.get("QELAI", os.path.join(ROOT, "build", "qelai")))
    assert os.path.isfile(path), f"build qelai first ({path})"
    return path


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
    with tempfile.TemporaryDirectory(prefix="qel-e2e-") as tmp:
        yield tmp


@pytest.fixture(scope="module")
def desktop(qelai, display, desktop_env, desktop_home):
    env = make_home(desktop_home)
    env["DISPLAY"] = display
    env.update(desktop_env)
    binary = isolated_binary(qelai, desktop_home)
    driver = Driver(env)
    window = driver.session(binary, ["--automation"])
    window.wait_for("return document.readyState === 'complete' && !!window.__QEL_BRIDGE__")
    yield window
    window.close()
    driver.stop()
