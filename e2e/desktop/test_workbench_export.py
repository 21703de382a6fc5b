"""The workbench's "导出保存" in the real window: the exported video is saved through the native save
path, with the progress line to "保存完成"."""
import http.server
import json
import os
import threading

import pytest

from conftest import click_button, save_line_until_done, signed_in_session, watch_save_line

HISTORY_KEY = "qel.desktop.live.agent.history.v1"
SAVED = "saved-exports/口播.mp4"
CLIP = b"\x00\x00\x00\x18ftypmp42" + bytes(range(256)) * 4096


class FakeAgent(http.server.BaseHTTPRequestHandler):
    """A live-agent that knows only the export task and serves the clip it names."""

    def log_message(self, *args):
        pass

    def _send(self, status, body, kind="application/json"):
        self.send_response(status)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Access-Control-Allow-Headers", "Content-Type")
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def _json(self, data):
        self._send(200, json.dumps({"code": 200, "msg": "ok", "data": data}).encode())

    def do_OPTIONS(self):
        self._send(204, b"")

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.server.posts.append((self.path, json.loads(self.rfile.read(length) or b"{}")))
        self._json({"taskId": "x1"} if self.path == "/api/live-agent/video/export" else {})

    def do_GET(self):
        base = "http://127.0.0.1:%d" % self.server.server_address[1]
        if self.path == "/api/live-agent/tasks/x1":
            return self._json({"status": "success", "result": {"downloadUrl": base + "/out.mp4?download=1"}})
        if self.path.startswith("/out.mp4"):
            return self._send(200, CLIP, "video/mp4")
        self._send(404, b"")


@pytest.fixture(scope="module")
def agent():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), FakeAgent)
    server.posts = []
    threading.Thread(target=server.serve_forever, daemon=True).start()
    yield server
    server.shutdown()


@pytest.fixture(scope="module")
def desktop_env(desktop_home):
    # the save dialog answers with this path (honoured only under automation)
    return {"QEL_TEST_SAVE_PATH": os.path.join(desktop_home, SAVED)}


def test_export_is_saved_natively_with_progress(desktop, desktop_home, platform, agent):
    base = "http://127.0.0.1:%d" % agent.server_address[1]
    record = {"id": "1766700000000", "time": "2025/12/25 10:00:00", "kind": "step4_generate", "status": "success",
              "script": "桌面端口播测试", "prompt": "", "speakerId": "", "audioUrl": "", "videoUrl": base + "/out.mp4",
              "extractedText": "桌面端口播测试", "rewrittenText": ""}
    session = signed_in_session()
    desktop.execute("localStorage.setItem('qel.desktop.member-session.v1', arguments[0]);"
                    "localStorage.setItem('qel-desktop:wechat-mp-bind-dismissed', String(Date.now()));"
                    "localStorage.setItem('qel-desktop:profile-setup-dismissed:' + arguments[1], String(Date.now()));"
                    "localStorage.setItem(arguments[2], arguments[3]);"
                    "localStorage.setItem('qel.desktop.agent-config.v1', arguments[4])",
                    session, json.loads(session)["profile"]["id"], HISTORY_KEY, json.dumps([record]),
                    json.dumps({"localAgentBase": base}))
    desktop.navigate("qel://app/history")
    desktop.wait_for("return document.querySelectorAll('[data-test=\"records\"] li').length === 1", timeout=20)
    desktop.execute("[...document.querySelectorAll('[data-test=\"records\"] button')]"
                    ".find(b => b.textContent.trim() === '重新使用').click()")
    desktop.wait_for("return location.pathname === '/workbench'", timeout=15)

    desktop.execute("[...document.querySelectorAll('.el-checkbox')].find(c => c.textContent.includes('我确认上传素材'))"
                    ".querySelector('input').click()")
    watch_save_line(desktop)
    click_button(desktop, "导出保存")
    save_line_until_done(desktop)
    desktop.wait_for("return [...document.querySelectorAll('.el-message')].some(m => m.textContent.trim() === '视频已保存')",
                     timeout=10)
    assert [p for p, _ in agent.posts] == ["/api/live-agent/video/export"]
    assert agent.posts[0][1]["videoUrl"] == base + "/out.mp4"
    with open(os.path.join(desktop_home, SAVED), "rb") as f:
        assert f.read() == CLIP
    # nothing went to the system browser
    links = os.path.join(desktop_home, "links.txt")
    assert not os.path.exists(links) or "out.mp4" not in open(links, encoding="utf-8").read()
