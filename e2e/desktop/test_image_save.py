"""The image page in the real window: generate an image and save it through the native save path."""
import os

import pytest

from conftest import PLATFORM, click_button, platform_call, save_line_until_done, served, signed_in_session, watch_save_line

SAVED = "saved-images/cover.png"


@pytest.fixture(scope="module")
def desktop_env(desktop_home):
    # the save dialog answers with this path (honoured only under automation)
    return {"QEL_TEST_SAVE_PATH": os.path.join(desktop_home, SAVED)}


def test_generated_image_is_saved_to_disk_byte_for_byte(desktop, desktop_home, platform):
    platform_call("POST", "/__dev/image-tasks", {"failShare": 0, "emptyShare": 0, "durationSeconds": 1})
    desktop.execute("localStorage.setItem('qel.desktop.member-session.v1', arguments[0])", signed_in_session())
    desktop.navigate("qel://app/image")
    desktop.wait_for("return document.querySelector('.status-line')?.textContent.startsWith('已连接在线服务')",
                     timeout=20)
    assert desktop.title == "图片生成 - QEL AI智能体"
    desktop.type("textarea", "桌面端保存测试")
    click_button(desktop, "生成图片")
    url = desktop.wait_for("return document.querySelector('.carousel img')?.src", timeout=30)
    assert url.startswith(PLATFORM + "/media/")

    watch_save_line(desktop)
    click_button(desktop, "保存")
    target = os.path.join(desktop_home, SAVED)
    save_line_until_done(desktop)
    toast = desktop.wait_for("return [...document.querySelectorAll('.el-message')].map(m => m.textContent.trim())"
                             ".find(t => t.startsWith('已保存至 '))")
    assert toast == "已保存至 " + target
    with open(target, "rb") as f:
        assert f.read() == served(url)
    # the line clears itself a moment later
    desktop.wait_for("return !document.querySelector('.save-line')", timeout=10)
