"""The workbench in the real window with a talking-head video in its preview: every select
of the page opens and closes under real clicks, and the window keeps answering and drawing
the whole page."""
import functools
import http.server
import json
import os
import shutil
import subprocess
import threading
import time

import pytest

from conftest import ROOT, signed_in_session

HISTORY_KEY = "qel.desktop.live.agent.history.v1"


class RangeHandler(http.server.SimpleHTTPRequestHandler):
    """Files with byte ranges, as a media pipeline reads them."""

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.translate_path(self.path)
        if not os.path.isfile(path):
            return self.send_error(404)
        size = os.path.getsize(path)
        start, end = 0, size - 1
        wanted = self.headers.get("Range", "")
        if wanted.startswith("bytes="):
            first, _, last = wanted[6:].partition("-")
            start = int(first or 0)
            end = min(int(last), size - 1) if last else size - 1
            self.send_response(206)
            self.send_header("Content-Range", f"bytes {start}-{end}/{size}")
        else:
            self.send_response(200)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(end - start + 1))
        self.end_headers()
        with open(path, "rb") as f:
            f.seek(start)
            self.wfile.write(f.read(end - start + 1))


@pytest.fixture(scope="module")
def media(desktop_home):
    """A clip encoded as the live-agent encodes its digital-human videos, served on loopback."""
    folder = os.path.join(desktop_home, "media")
    os.makedirs(folder)
    subprocess.run(
        ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
         "-f", "lavfi", "-i", "testsrc2=size=512x512:rate=25:duration=4",
         "-f", "lavfi", "-i", "sine=frequency=330:duration=4",
         "-map", "0:v", "-map", "1:a", "-vf", "format=yuv420p", "-c:v", "libx264", "-preset", "veryfast",
         "-c:a", "aac", "-b:a", "128k", "-shortest", "-movflags", "+faststart", os.path.join(folder, "talk.mp4")],
        check=True)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(RangeHandler, directory=folder))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    yield f"http://127.0.0.1:{server.server_address[1]}"
    server.shutdown()


def record(video_url):
    return {"id": "1766700000000", "time": "2025/12/25 10:00:00", "kind": "step4_generate", "status": "success",
            "script": "桌面端口播测试", "prompt": "", "speakerId": "", "audioUrl": "",
            "videoUrl": video_url, "extractedText": "桌面端口播测试", "rewrittenText": ""}


def wait_notice(window, text, timeout=15):
    window.wait_for("return [...document.querySelectorAll('.el-message')].some(m => m.textContent.includes(arguments[0]))",
                    text, timeout=timeout)


def screen(window, display):
    """The virtual display in grey levels, as the window draws it with the page scrolled to its top."""
    window.execute("window.scrollTo(0, 0); for (const e of document.querySelectorAll('*')) if (e.scrollTop) e.scrollTop = 0")
    time.sleep(0.5)
    return subprocess.run(
        ["ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0", "-i", display,
         "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"], check=True, capture_output=True).stdout


def test_every_select_opens_with_a_talking_head_video_in_the_preview(desktop, platform, media, display):
    session = signed_in_session()
    desktop.execute("localStorage.setItem('qel.desktop.member-session.v1', arguments[0]);"
                    "localStorage.setItem('qel-desktop:wechat-mp-bind-dismissed', String(Date.now()));"
                    "localStorage.setItem('qel-desktop:profile-setup-dismissed:' + arguments[1], String(Date.now()));"
                    "localStorage.setItem(arguments[2], arguments[3])",
                    session, json.loads(session)["profile"]["id"], HISTORY_KEY, json.dumps([record(media + "/talk.mp4")]))
    desktop.navigate("qel://app/history")
    desktop.wait_for("return document.querySelectorAll('[data-test=\"records\"] li').length === 1", timeout=20)
    desktop.execute("[...document.querySelectorAll('[data-test=\"records\"] button')]"
                    ".find(b => b.textContent.trim() === '重新使用').click()")
    wait_notice(desktop, "数据已加载，跳转到工作台")
    desktop.wait_for("return location.pathname === '/workbench'")
    # the preview has the clip's first frame and its length
    desktop.wait_for("const v = document.querySelector('[data-test=\"player\"]');"
                     "return !!v && v.readyState >= 2 && v.duration > 3", timeout=30)
    # the notice lies over the top row of cards until it fades
    desktop.wait_for("return !document.querySelector('.el-message')", timeout=10)

    before = screen(desktop, display)

    count = desktop.execute("""
        const selects = [...document.querySelectorAll('.el-select:not(.is-disabled) .el-select__wrapper')];
        selects.forEach((s, i) => s.setAttribute('data-probe', i));
        return selects.length;""")
    assert count >= 9
    for i in range(count):
        desktop.click(f'[data-probe="{i}"]')
        desktop.wait_for("return [...document.querySelectorAll('.el-select__popper')]"
                         ".some(p => getComputedStyle(p).display !== 'none')", timeout=10)
        # a second click on the field closes its list again
        desktop.click(f'[data-probe="{i}"]')
        desktop.wait_for("return ![...document.querySelectorAll('.el-select__popper')]"
                         ".some(p => getComputedStyle(p).display !== 'none')", timeout=10)
    # the window is still there, its preview loaded
    assert desktop.execute("return document.querySelector('[data-test=\"player\"]').readyState") >= 2
    assert desktop.title.endswith("QEL AI智能体")
    # and it still draws the whole page, not only the layers the lists added
    after = screen(desktop, display)
    assert len(after) == len(before)
    assert sum(abs(a - b) for a, b in zip(before, after)) / len(after) < 8


def test_controls_built_on_demand_answer_the_first_real_click(desktop, desktop_home, platform, media):
    """The face preview, the sliders and the lists are built only when used: each answers the
    first real click as one built with the page does."""
    session = signed_in_session()
    desktop.execute("localStorage.setItem('qel.desktop.member-session.v1', arguments[0]);"
                    "localStorage.setItem('qel-desktop:wechat-mp-bind-dismissed', String(Date.now()));"
                    "localStorage.setItem('qel-desktop:profile-setup-dismissed:' + arguments[1], String(Date.now()))",
                    session, json.loads(session)["profile"]["id"])
    desktop.navigate("qel://app/workbench")
    # the cards below the fold fill in after the first frame
    desktop.wait_for("return !!document.querySelector('[data-step=\"6\"] .el-slider')", timeout=20)

    # the last slider of card 6 (BGM volume, 0 to 100, at 30): a click in the middle of its track
    desktop.execute("const s = [...document.querySelectorAll('[data-step=\"6\"] .el-slider')].pop();"
                    "s.querySelector('.el-slider__runway').setAttribute('data-probe', 'bgm')")
    desktop.click('[data-probe="bgm"]')
    desktop.wait_for("return [...document.querySelectorAll('[data-step=\"6\"] .el-slider')].pop()"
                     ".querySelector('[role=\"slider\"]').getAttribute('aria-valuenow') === '50'")
    # the pointer rests on its button: the value tip shows
    desktop.wait_for("return [...document.querySelectorAll('.el-popper')]"
                     ".some(p => getComputedStyle(p).display !== 'none' && p.textContent.trim() === '50')", timeout=10)

    # the output format list of card 5: opens on the first click, and a choice takes
    desktop.execute("document.querySelector('[data-step=\"5\"] .el-select__wrapper').setAttribute('data-probe', 'format')")
    desktop.click('[data-probe="format"]')
    desktop.wait_for("return [...document.querySelectorAll('.el-select-dropdown__item')]"
                     ".some(o => o.offsetParent && o.textContent.trim() === 'mov')", timeout=10)
    desktop.execute("[...document.querySelectorAll('.el-select-dropdown__item')]"
                    ".find(o => o.offsetParent && o.textContent.trim() === 'mov').setAttribute('data-probe', 'mov')")
    # once the list has faded in
    desktop.wait_for("return getComputedStyle(document.querySelector('[data-probe=\"mov\"]').closest('.el-popper')).opacity === '1'")
    desktop.click('[data-probe="mov"]')
    desktop.wait_for("return document.querySelector('[data-probe=\"format\"]').textContent.trim() === 'mov'")

    # the face preview: the dialog opens on the first click of 预览, the picture drawn
    shutil.copy(os.path.join(ROOT, "live-agent", "model_files", "default_face.jpg"), os.path.join(desktop_home, "media", "face.jpg"))
    desktop.type('[data-step="4"] input[placeholder="输入图片URL 或 点击上传"]', media + "/face.jpg")
    desktop.wait_for("return [...document.querySelectorAll('[data-step=\"4\"] button')].some(b => b.textContent.trim() === '预览')")
    desktop.execute("[...document.querySelectorAll('[data-step=\"4\"] button')]"
                    ".find(b => b.textContent.trim() === '预览').setAttribute('data-probe', 'face')")
    desktop.click('[data-probe="face"]')
    desktop.wait_for("const d = document.querySelector('.el-dialog');"
                     "return !!d && d.getBoundingClientRect().height > 0 && d.textContent.includes('图片预览')"
                     " && d.querySelector('img.face-preview').naturalWidth > 0", timeout=10)
