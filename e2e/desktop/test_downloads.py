"""The page saving a remote file through the host, with progress over a channel."""
import http.server
import json
import os
import threading
import time

import pytest

BODY = bytes(range(256)) * 1024  # 256 KiB, sent in four pieces so that it arrives in several chunks


class _Files(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path not in ("/pic.png", "/cut.png"):
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "image/png")
        self.send_header("Content-Length", str(len(BODY)))
        self.end_headers()
        # /cut.png: the connection drops after half of the declared body
        end = len(BODY) // 2 if self.path == "/cut.png" else len(BODY)
        for at in range(0, end, len(BODY) // 4):
            self.wfile.write(BODY[at:at + len(BODY) // 4])
            self.wfile.flush()
            time.sleep(0.05)

    def log_message(self, *args):
        pass


@pytest.fixture(scope="module")
def files():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Files)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    yield f"http://127.0.0.1:{server.server_address[1]}"
    server.shutdown()


SAVE = """
const [url, savePath] = arguments;
const bridge = window.__QEL_BRIDGE__;
const messages = [];
// as text: the page's own key order, not the one the automation answer comes back in
const channel = new bridge.Channel(m => messages.push(JSON.stringify(m)));
bridge.invoke('download_image_to_path', { url, savePath, onProgress: channel })
  .then(v => done({ ok: v, messages }), e => done({ error: String(e), messages }));
"""


def test_page_saves_through_download_image_to_path(desktop, desktop_home, files):
    target = os.path.join(desktop_home, "saved", "pic.png")
    r = desktop.execute_async(SAVE, files + "/pic.png", target)
    assert r.get("ok") == target, r
    with open(target, "rb") as f:
        assert f.read() == BODY
    m = [json.loads(x) for x in r["messages"]]
    assert [list(x) for x in m] == [["received", "total", "percent", "stage"]] * len(m)
    assert m[0] == {"received": 0, "total": None, "percent": None, "stage": "starting"}
    assert m[1] == {"received": 0, "total": len(BODY), "percent": 0, "stage": "downloading"}
    assert [x["stage"] for x in m[2:-1]] == ["downloading"] * (len(m) - 3) and len(m) >= 6
    assert [x["received"] for x in m[1:-1]] == sorted({x["received"] for x in m[1:-1]})
    assert m[-1] == {"received": len(BODY), "total": len(BODY), "percent": 100, "stage": "finished"}


def test_page_sees_a_failed_request_as_its_text(desktop, desktop_home, files):
    target = os.path.join(desktop_home, "saved", "missing.png")
    r = desktop.execute_async(SAVE, files + "/missing.png", target)
    assert r == {"error": "图片请求失败: 404",
                 "messages": ['{"received":0,"total":null,"percent":null,"stage":"starting"}']}
    assert not os.path.exists(target)


def test_a_cut_transfer_keeps_the_file_it_was_to_replace(desktop, desktop_home, files):
    folder = os.path.join(desktop_home, "kept")
    os.makedirs(folder, exist_ok=True)
    target = os.path.join(folder, "keep.png")
    with open(target, "wb") as f:
        f.write(b"old bytes")
    r = desktop.execute_async(SAVE, files + "/cut.png", target)
    assert r.get("error", "").startswith("下载图片失败: "), r
    with open(target, "rb") as f:
        assert f.read() == b"old bytes"
    assert os.listdir(folder) == ["keep.png"]
