"""The video page in the real window: generate a video and save it through the native save path."""
import os

import pytest

from conftest import PLATFORM, click_button, platform_call, save_line_until_done, served, signed_in_session, watch_save_line

SAVED = "saved-videos/clip.mp4"


@pytest.fixture(scope="module")
def desktop_env(desktop_home):
    # the save dialog answers with this path (honoured only under automation)
    return {"QEL_TEST_SAVE_PATH": os.path.join(desktop_home, SAVED)}


def test_generated_video_is_saved_to_disk_byte_for_byte(desktop, desktop_home, platform):
    platform_call("POST", "/__dev/video-tasks", {"failShare": 0, "emptyShare": 0, "durationSeconds": 1})
    desktop.execute("localStorage.setItem('qel.desktop.member-session.v1', arguments[0])", signed_in_session())
    desktop.navigate("qel://app/video")
    desktop.wait_for("return document.querySelector('.status-line')?.textContent.endsWith('已连接在线服务')",
                     timeout=20)
    assert desktop.title == "视频生成 - QEL AI智能体"
    desktop.type("textarea", "桌面端视频保存")
    click_button(desktop, "生成视频")
    url = desktop.wait_for("return document.querySelector('.player video')?.src", timeout=40)
    assert url.startswith(PLATFORM + "/media/")
    # the controls wait for the metadata: the window can read the clip
    desktop.wait_for("return [...document.querySelectorAll('.player button')].every(b => !b.disabled)", timeout=20)
    watch_save_line(desktop)
    click_button(desktop, "下载")
    desktop.wait_for("return [...document.querySelectorAll('.el-message')].some(m => m.textContent.trim() === '视频已保存')",
                     timeout=30)
    save_line_until_done(desktop, timeout=5)
    with open(os.path.join(desktop_home, SAVED), "rb") as f:
        assert f.read() == served(url)
    platform_call("POST", "/__dev/video-tasks", {"durationSeconds": 5})
