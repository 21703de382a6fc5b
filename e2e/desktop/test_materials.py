"""The materials page in the real window: a share token copied in the window is read through the
host's clipboard commands, a bought work is saved into the Downloads folder by the host, and the
keyboard scrolls the page as soon as it is open."""
import json
import os
import time
import urllib.request

import pytest

from conftest import PLATFORM, platform_call, signed_in_session


@pytest.fixture(scope="module")
def downloads(desktop_home):
    return os.path.join(desktop_home, "下载")


@pytest.fixture(scope="module")
def desktop_env(desktop_home, downloads):
    # GLib's user folders: the Downloads folder of this window
    config = os.path.join(desktop_home, "xdg_config_home")
    os.makedirs(config, exist_ok=True)
    os.makedirs(downloads, exist_ok=True)
    with open(os.path.join(config, "user-dirs.dirs"), "w", encoding="utf-8") as f:
        f.write('XDG_DOWNLOAD_DIR="%s"\n' % downloads)
    return {}


def call(token, method, path, body=None):
    req = urllib.request.Request(PLATFORM + path, data=json.dumps(body).encode() if body is not None else None,
                                 method=method, headers={"Content-Type": "application/json",
                                                         "Authorization": "Bearer " + token})
    with urllib.request.urlopen(req, timeout=20) as resp:
        envelope = json.loads(resp.read())
    assert envelope["code"] == 200, envelope
    return envelope["data"]


def new_member(email, yuan):
    platform_call("POST", "/api/client/auth/register/send-code", {"email": email})
    code = platform_call("GET", "/__dev/last-code?email=" + email)["data"]["code"]
    data = platform_call("POST", "/api/client/auth/register",
                         {"email": email, "code": code, "password": "Window12345", "agreedToTerms": True})["data"]
    card = platform_call("POST", "/__dev/cards", {"amount": yuan})["data"]["codes"][0]
    call(data["token"], "POST", "/api/client/recharge/card/redeem", {"redeemCode": card})
    return data


def published_image(token):
    """An image the demo member generated and published at ¥2; its original's bytes and key."""
    platform_call("POST", "/__dev/image-tasks", {"failShare": 0, "emptyShare": 0, "durationSeconds": 1})
    task = call(token, "POST", "/api/online-agent/image/generate", {
        "modelId": "qel-image-pro", "mode": "text2image", "prompt": "窗口里的素材", "size": "1:1", "resolution": "1k",
        "quality": "low", "output_format": "png", "output_compression": 100, "n": 1, "image_urls": []})["taskId"]
    deadline = time.time() + 20
    while True:
        record = call(token, "GET", "/api/online-agent/tasks/" + task)
        if record["status"] == "success":
            break
        assert time.time() < deadline, record
        time.sleep(0.2)
    url = record["result"]["images"][0]["url"]
    material = call(token, "POST", "/api/client/materials/item/publish", {
        "sourceType": "image", "sourceRef": task, "title": "窗口里的素材", "description": "", "images": [url],
        "mediaType": "image", "price": 2, "tags": []})
    with urllib.request.urlopen(url, timeout=10) as resp:
        return resp.read(), material["materialKey"]


def click_button(desktop, label, scope="document"):
    desktop.execute("const b = [...%s.querySelectorAll('button')].find(b => b.textContent.trim() === arguments[0]);"
                    "b.id = 'e2e-target';" % scope, label)
    desktop.click("#e2e-target")
    desktop.execute("document.getElementById('e2e-target')?.removeAttribute('id')")


def test_a_copied_token_opens_the_material_and_the_bought_file_lands_in_downloads(desktop, platform, downloads):
    author = json.loads(signed_in_session())
    original, key = published_image(author["token"])
    buyer = new_member("window-buyer@example.com", 10)
    session = json.dumps({"token": buyer["token"], "profile": buyer["profile"], "quota": buyer["quota"]})
    desktop.execute("localStorage.setItem('qel.desktop.member-session.v1', arguments[0]);"
                    "localStorage.setItem('qel-desktop:wechat-mp-bind-dismissed', String(Date.now()));"
                    "localStorage.setItem('qel-desktop:profile-setup-dismissed:' + arguments[1], String(Date.now()))",
                    session, buyer["profile"]["id"])
    desktop.navigate("qel://app/materials")
    desktop.wait_for("return document.title === '素材 - QEL AI智能体'")

    # the member copies a share text (a click, so the web view lets the page write it)
    text = "【QEL AI 口令】先复制本段，再打开 http://127.0.0.1:8030 查看作品\n#QW%sQ#" % key
    desktop.execute("const b = document.createElement('button'); b.id = 'copy'; b.textContent = 'copy';"
                    "b.style = 'position:fixed;left:0;bottom:0;z-index:99999;width:80px;height:30px';"
                    "b.onclick = () => navigator.clipboard.writeText(arguments[0]).then(() => b.remove());"
                    "document.body.append(b)", text)
    desktop.click("#copy")
    assert desktop.invoke("plugin:clipboard|read_text") == ("ok", text)

    # the watcher reads it through the host (the web view refuses reads outside a gesture)
    desktop.wait_for("return document.body.textContent.includes('发现作品口令')", timeout=10)
    click_button(desktop, "立即打开")
    desktop.wait_for("return [...document.querySelectorAll('.el-dialog')].some(d => d.textContent.includes('素材详情')"
                     " && d.textContent.includes('下载（¥2.00）'))", timeout=10)
    assert desktop.url.endswith("/materials?open=" + key)
    assert desktop.invoke("plugin:clipboard|read_text") in (("ok", ""), ("ok", None))

    click_button(desktop, "下载（¥2.00）")
    toasts = "return [...document.querySelectorAll('.el-message')].map(m => m.textContent.trim())"
    desktop.wait_for(toasts + ".includes('已扣费 ¥2.00，开始下载')", timeout=10)
    saved = desktop.wait_for(toasts + ".find(t => t.startsWith('已保存至 '))", timeout=20)[len("已保存至 "):]
    assert os.path.dirname(saved) == downloads
    with open(saved, "rb") as f:
        assert f.read() == original
    assert call(buyer["token"], "GET", "/api/client/account/quota")["cashBalance"] == 8


def test_keys_scroll_the_square_without_a_click_first(desktop, platform):
    platform_call("POST", "/__dev/materials", {"count": 40})
    session = json.loads(signed_in_session())
    desktop.execute("localStorage.setItem('qel.desktop.member-session.v1', arguments[0]);"
                    "localStorage.setItem('qel-desktop:wechat-mp-bind-dismissed', String(Date.now()));"
                    "localStorage.setItem('qel-desktop:profile-setup-dismissed:' + arguments[1], String(Date.now()))",
                    json.dumps(session), session["profile"]["id"])
    desktop.navigate("qel://app/materials")
    desktop.wait_for("return document.title === '素材 - QEL AI智能体'")
    # a script's click moves no focus, as a member's click inside the page would
    desktop.execute("[...document.querySelectorAll('[role=tab]')].find(b => b.textContent.trim() === '素材广场').click()")
    box = "document.querySelector('.shell-content')"
    desktop.wait_for("return %s.scrollHeight > %s.clientHeight + 400" % (box, box), timeout=30)
    assert desktop.execute("return %s.scrollTop" % box) == 0

    moved = 0
    for key in ("PageDown", "Space", "ArrowDown"):
        desktop.press(key)
        moved = desktop.wait_for("const y = %s.scrollTop; return y > arguments[0] && y" % box, moved, timeout=5)
    assert desktop.execute("return document.activeElement.closest('input, textarea') === null")
