"""The invite poster in the real window: composed on a server template fetched by the host, saved
through the native save dialog and byte write, and its QR code read back from the file."""
import json
import os
import subprocess

import pytest

from conftest import DEMO_EMAIL, DEMO_PASSWORD, PLATFORM, platform_call

SESSION_KEY = "qel.desktop.member-session.v1"
SAVED = "posters/invite.jpg"

# What the page itself fetched from the platform server's poster folder, by kind of request.
PAGE_FETCHES = """
return performance.getEntriesByType('resource')
  .filter(e => e.name.includes('/static/posters/') || e.name.includes('/poster-image'))
  .map(e => e.initiatorType + ' ' + new URL(e.name).pathname)
"""

BUTTON = "return [...document.querySelectorAll('button')].find(b => b.textContent.trim() === arguments[0])"


def click_button(desktop, text):
    desktop.execute(BUTTON.replace("return ", "", 1) + ".click()", text)


@pytest.fixture(scope="module")
def desktop_env(desktop_home):
    # the save dialog answers with this path (honoured only under automation)
    return {"QEL_TEST_SAVE_PATH": os.path.join(desktop_home, SAVED)}


def test_the_poster_is_saved_natively_with_a_readable_invite_code(desktop, desktop_home, platform):
    data = platform_call("POST", "/api/client/auth/login",
                         {"email": DEMO_EMAIL, "password": DEMO_PASSWORD, "deviceLabel": "desktop-e2e"})["data"]
    invite = data["profile"]["inviteCode"]
    desktop.execute("localStorage.clear(); localStorage.setItem(arguments[0], arguments[1]);"
                    " localStorage.setItem('qel-desktop:wechat-mp-bind-dismissed', String(Date.now()));"
                    " localStorage.setItem('qel-desktop:profile-setup-dismissed:' + arguments[2], String(Date.now()))",
                    SESSION_KEY, json.dumps({"token": data["token"], "profile": data["profile"], "quota": data["quota"]}),
                    data["profile"]["id"])
    desktop.navigate("qel://app/settings?panel=referral")
    desktop.wait_for("return document.querySelector('.invite-code')?.textContent === arguments[0]", invite, timeout=20)

    click_button(desktop, "分享海报")
    # a template of the platform server, on another origin than the page
    desktop.wait_for(BUTTON, "朝霞橙", timeout=15)
    click_button(desktop, "朝霞橙")
    desktop.wait_for(BUTTON.replace("=== arguments[0])", "=== arguments[0] && !b.disabled)"), "保存海报", timeout=20)
    click_button(desktop, "保存海报")
    target = os.path.join(desktop_home, SAVED)
    toast = desktop.wait_for("return [...document.querySelectorAll('.el-message')].map(m => m.textContent.trim())"
                             ".find(t => t.startsWith('已保存至 '))", timeout=20)
    assert toast == "已保存至 " + target
    # the page showed the template's thumbnail itself, but the background for the canvas came
    # through the host: neither a direct download nor the platform's proxy
    fetched = desktop.execute(PAGE_FETCHES)
    assert "img /static/posters/sunrise.jpg" in fetched and all(f.startswith("img ") for f in fetched), fetched

    with open(target, "rb") as f:
        head = f.read(3)
    assert head == b"\xff\xd8\xff"
    read = subprocess.run(["zbarimg", "--quiet", "--raw", target], capture_output=True, text=True, timeout=30)
    assert read.returncode == 0, read.stderr
    assert read.stdout.strip() == PLATFORM + "/login?tab=register&invite=" + invite
