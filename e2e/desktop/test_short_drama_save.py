"""The short-drama page in the real window: a finished clip is saved through the native save path
with its progress line, and is still there on the next visit."""
import os

import pytest

from conftest import PLATFORM, click_button, platform_call, save_line_until_done, served, signed_in_session, watch_save_line

SAVED = "saved-dramas/clip.mp4"


@pytest.fixture(scope="module")
def desktop_env(desktop_home):
    # the save dialog answers with this path (honoured only under automation)
    return {"QEL_TEST_SAVE_PATH": os.path.join(desktop_home, SAVED)}


def test_finished_clip_is_saved_with_progress_and_kept(desktop, desktop_home, platform):
    platform_call("POST", "/__dev/video-tasks", {"failShare": 0, "emptyShare": 0, "durationSeconds": 1})
    desktop.execute("localStorage.setItem('qel.desktop.member-session.v1', arguments[0])", signed_in_session())
    desktop.navigate("qel://app/short-drama")
    assert desktop.wait_for("return document.title === '短剧 - QEL AI智能体'", timeout=20)
    desktop.execute("[...document.querySelectorAll('.el-tabs__item')].find(t => t.textContent.trim() === '短剧生成')"
                    ".click()")
    desktop.wait_for("return document.querySelector('textarea[placeholder^=\"描述短剧镜头\"]')?.offsetParent", timeout=20)
    desktop.type('textarea[placeholder^="描述短剧镜头"]', "雨夜里的重逢")
    desktop.wait_for("return [...document.querySelectorAll('button')]"
                     ".some(b => b.textContent.trim() === '生成短剧视频' && !b.disabled)", timeout=20)
    click_button(desktop, "生成短剧视频")
    url = desktop.wait_for("return document.querySelector('.player video')?.src", timeout=40)
    assert url.startswith(PLATFORM + "/media/")
    desktop.wait_for("return [...document.querySelectorAll('.player button')].every(b => !b.disabled)", timeout=20)

    watch_save_line(desktop)
    click_button(desktop, "下载", "document.querySelector('.player')")
    save_line_until_done(desktop)
    with open(os.path.join(desktop_home, SAVED), "rb") as f:
        assert f.read() == served(url)

    # leaving and coming back: the clip is in the history and plays again
    desktop.navigate("qel://app/video")
    desktop.wait_for("return document.title === '视频生成 - QEL AI智能体'", timeout=20)
    desktop.navigate("qel://app/short-drama")
    desktop.wait_for("return [...document.querySelectorAll('.history-entry')]"
                     ".some(e => e.textContent.includes('雨夜里的重逢'))", timeout=20)
    # the history clears the selection once its load ends: click until the clip stays shown
    assert desktop.wait_for("""
        const src = document.querySelector('.player video')?.src;
        if (!src) [...document.querySelectorAll('.history-entry')].find(e => e.textContent.includes('雨夜里的重逢')).click();
        return src;""", timeout=15) == url
    platform_call("POST", "/__dev/video-tasks", {"durationSeconds": 5})
