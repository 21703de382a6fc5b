"""The image page in the real window: generate an image and save it through the native save path."""
import json
import os
import urllib.request

import pytest

from conftest import PLATFORM, platform_call, signed_in_session

SAVED = "saved-images/cover.png"


@pytest.fixture(scope="module")
def desktop_env(desktop_home):
    # the save dialog answers with this path (honoured only under automation)
    return {"QEL_TEST_SAVE_PATH": os.path.join(desktop_home, SAVED)}


def test_generated_image_is_saved_to_disk_byte_for_byte(desktop, desktop_home, platform):
    platform_call("POST", "/__dev/image-tasks", {"failShare": 0, "emptyShare": 0, "durationSeconds": 1})
    session = signed_in_session()
    # the member prompts set aside: their dialogs would lie over what the test clicks
    desktop.execute("localStorage.setItem('qel.desktop.member-session.v1', arguments[0]);"
                    "localStorage.setItem('qel-desktop:wechat-mp-bind-dismissed', String(Date.now()));"
                    "localStorage.setItem('qel-desktop:profile-setup-dismissed:' + arguments[1], String(Date.now()))",
                    session, json.loads(session)["profile"]["id"])
    desktop.navigate("qel://app/image")
    desktop.wait_for("return document.querySelector('.status-line')?.textContent.startsWith('已连接在线服务')",
                     timeout=20)
    assert desktop.title == "图片生成 - QEL AI智能体"
    desktop.type("textarea", "桌面端保存测试")
    desktop.execute("[...document.querySelectorAll('button')].find(b => b.textContent.trim() === '生成图片').click()")
    url = desktop.wait_for("return document.querySelector('.carousel img')?.src", timeout=30)
    assert url.startswith(PLATFORM + "/media/")

    # every text the save line shows, in order
    desktop.execute("""
        window.__saveTexts = [];
        new MutationObserver(() => {
          const t = document.querySelector('.save-line span')?.textContent.trim();
          if (t && window.__saveTexts.at(-1) !== t) window.__saveTexts.push(t);
        }).observe(document.body, { subtree: true, childList: true, characterData: true });
    """)
    desktop.execute("[...document.querySelectorAll('button')].find(b => b.textContent.trim() === '保存').click()")
    target = os.path.join(desktop_home, SAVED)
    desktop.wait_for("return window.__saveTexts.includes('保存完成')", timeout=30)
    texts = desktop.execute("return window.__saveTexts")
    assert texts[0] == "准备保存..." and texts[-1] == "保存完成", texts
    assert any(t.startswith("已下载 ") for t in texts), texts
    toast = desktop.wait_for("return [...document.querySelectorAll('.el-message')].map(m => m.textContent.trim())"
                             ".find(t => t.startsWith('已保存至 '))")
    assert toast == "已保存至 " + target
    with urllib.request.urlopen(url, timeout=10) as resp:
        served = resp.read()
    with open(target, "rb") as f:
        assert f.read() == served
    # the line clears itself a moment later
    desktop.wait_for("return !document.querySelector('.save-line')", timeout=10)

    # the enlarged preview is built on its first use and opens on that first real click, the picture drawn
    # (once the notice that lies over the result has faded)
    desktop.wait_for("return !document.querySelector('.el-message')", timeout=10)
    desktop.execute("[...document.querySelectorAll('button')].find(b => b.textContent.trim() === '放大预览')"
                    ".setAttribute('data-probe', 'enlarge')")
    desktop.click('[data-probe="enlarge"]')
    desktop.wait_for("const img = document.querySelector('.image-preview .preview-body img');"
                     "return !!img && img.src === arguments[0] && img.naturalWidth > 0"
                     " && img.getBoundingClientRect().height > 0", url, timeout=10)
