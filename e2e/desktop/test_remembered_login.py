""""记住密码" in the real window on a desktop without a usable keyring: sign-in goes on and the
member learns that only the e-mail was remembered."""
import os

import pytest

from conftest import DEMO_EMAIL, DEMO_PASSWORD
from test_sign_in import reach_shell, sign_out


@pytest.fixture(scope="module")
def desktop_env(desktop_home):
    # a session bus nobody listens on: no Secret Service, no keyring to ask
    return {"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(desktop_home, "no-bus")}


def test_without_a_keyring_signs_in_and_remembers_only_the_email(desktop, platform):
    sign_out(desktop)
    desktop.execute("document.querySelector('#tab-email').click()")
    desktop.wait_for("return !!document.querySelector('#pane-email input[placeholder=\"请输入密码\"]')")
    desktop.type('#pane-email input[placeholder="请输入邮箱"]', DEMO_EMAIL)
    desktop.type('#pane-email input[placeholder="请输入密码"]', DEMO_PASSWORD)
    desktop.execute("document.querySelector('#pane-email .el-checkbox input').click()")
    desktop.execute("document.querySelector('#pane-email button.submit').click()")
    reach_shell(desktop, "运营 - QEL AI智能体")
    desktop.wait_for("return document.body.innerText.includes('系统密钥环不可用，仅记住了邮箱')")
    stored = desktop.execute("return JSON.parse(localStorage.getItem('qel-desktop:remembered-login'))")
    assert stored == {"email": DEMO_EMAIL}

    # signed out, the sign-in page offers the e-mail and no password
    desktop.execute("localStorage.removeItem('qel.desktop.member-session.v1')")
    desktop.navigate("qel://app/login")
    desktop.wait_for("return !!document.querySelector('.login-card')")
    desktop.execute("document.querySelector('#tab-email').click()")
    assert desktop.wait_for("return document.querySelector('#pane-email input[placeholder=\"请输入邮箱\"]').value") \
        == DEMO_EMAIL
    assert desktop.execute("return document.querySelector('#pane-email input[placeholder=\"请输入密码\"]').value") == ""
