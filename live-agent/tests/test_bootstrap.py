"""The model downloader against a local HTTP server (and a local folder): its exit code and status file."""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import pytest

from conftest import MODEL_FILES, ROOT

SCRIPT = os.path.join(ROOT, "scripts", "desktop_bootstrap.py")
A = bytes(range(256)) * 400   # 100 KiB, large enough to cut in the middle
B = b"second model file\n" * 10
FACE = b"\xff\xd8 face \xff\xd9"


class Server:
    """Serves `files`; `cut` maps a path to a byte count after which the next answer is dropped once."""

    def __init__(self, files):
        self.files, self.cut, self.ranges, self.requests = dict(files), {}, [], []
        server = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                server.requests.append(self.path)
                body = server.files.get(self.path)
                if body is None:
                    self.send_error(404)
                    return
                start = 0
                if "Range" in self.headers:
                    server.ranges.append(self.headers["Range"])
                    start = int(self.headers["Range"].split("=")[1].split("-")[0])
                self.send_response(206 if start else 200)
                if start:
                    self.send_header("Content-Range", f"bytes {start}-{len(body) - 1}/{len(body)}")
                self.send_header("Content-Length", str(len(body) - start))
                self.end_headers()
                limit = server.cut.pop(self.path, None)
                self.wfile.write(body[start:start + limit] if limit is not None else body[start:])
                if limit is not None:
                    self.close_connection = True

        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_port}/m"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def entry(dest, content, source=None, size=None, sha=None):
    return {"dest": dest, "size": len(content) if size is None else size,
            "sha256": sha or hashlib.sha256(content).hexdigest(), "source": source or dest}


@pytest.fixture
def project(tmp_path):
    """A copy of the downloader beside a manifest of the test's own."""
    scripts = tmp_path / "project" / "scripts"
    scripts.mkdir(parents=True)
    shutil.copy(SCRIPT, scripts)

    def write(files, assets=()):
        (scripts / "desktop_models_manifest.json").write_text(json.dumps({"files": files, "assets": list(assets)}))
        return str(scripts / "desktop_bootstrap.py")
    return write


@pytest.fixture
def server():
    s = Server({"/m/a.bin": A, "/m/dir/b.bin": B, "/m/face.jpg": FACE})
    yield s
    s.close()


def run(script, data_dir, source):
    env = dict(os.environ, LIVE_AGENT_MODELS_DIR=str(data_dir / "models"), QEL_LIVE_AGENT_DOWNLOAD_BACKOFF="0.01")
    proc = subprocess.run([sys.executable, script, "--data-dir", str(data_dir), "--source", source], env=env,
                          capture_output=True, timeout=60)
    status = json.loads((data_dir / "bootstrap.status.json").read_text(encoding="utf-8"))
    return proc.returncode, status


STANDARD = [entry("a.bin", A), entry("x/b.bin", B, source="dir/b.bin")]


def test_clean_download_verifies_and_reports_ready(project, server, tmp_path):
    code, status = run(project(STANDARD, [entry("temp/default_face.jpg", FACE, source="face.jpg")]),
                       tmp_path / "d", server.url)
    assert code == 0
    assert status == {"phase": "ready", "progress": 100, "message": "模型已就绪", "currentFile": "", "error": "",
                      "modelsReady": True}
    assert (tmp_path / "d/models/a.bin").read_bytes() == A and (tmp_path / "d/models/x/b.bin").read_bytes() == B
    assert (tmp_path / "d/temp/default_face.jpg").read_bytes() == FACE
    # A second run finds everything in place and fetches nothing.
    before = len(server.requests)
    assert run(project(STANDARD), tmp_path / "d", server.url)[0] == 0 and len(server.requests) == before


def test_a_cut_connection_is_resumed_with_a_range_request(project, server, tmp_path):
    server.cut["/m/a.bin"] = 40000
    code, _ = run(project(STANDARD), tmp_path / "d", server.url)
    assert code == 0 and server.ranges == ["bytes=40000-"]
    assert (tmp_path / "d/models/a.bin").read_bytes() == A


def test_a_part_left_by_an_earlier_run_is_resumed(project, server, tmp_path):
    (tmp_path / "d/models").mkdir(parents=True)
    (tmp_path / "d/models/a.bin.part").write_bytes(A[:1000])
    assert run(project(STANDARD), tmp_path / "d", server.url)[0] == 0
    assert "bytes=1000-" in server.ranges and not (tmp_path / "d/models/a.bin.part").exists()


def test_a_connection_that_keeps_dropping_fails_after_retries(project, server, tmp_path):
    class Always(dict):
        def pop(self, key, default=None):
            return 10 if key == "/m/a.bin" else default
    server.cut = Always()
    code, status = run(project(STANDARD), tmp_path / "d", server.url)
    assert code == 1 and status["phase"] == "failed" and "网络连接中断" in status["error"]
    assert len([r for r in server.requests if r == "/m/a.bin"]) == 4


@pytest.mark.parametrize("entries,text", [
    ([entry("a.bin", A, size=len(A) + 5)], "文件大小不符"),
    ([entry("a.bin", A, sha="0" * 64)], "文件校验失败（SHA-256 不一致）: a.bin"),
    ([entry("gone.bin", A)], "HTTP 404"),
    ([entry("a.bin", A, size=1 << 50)], "磁盘空间不足"),
    ([entry("../a.bin", A)], "清单中的路径无效"),
])
def test_failures_leave_no_file_under_its_final_name(project, server, tmp_path, entries, text):
    code, status = run(project(entries), tmp_path / "d", server.url)
    assert code == 1
    assert status["phase"] == "failed" and text in status["error"] and status["message"] == status["error"]
    assert status["modelsReady"] is False
    left = [p.name for p in (tmp_path / "d").rglob("*") if p.is_file() and p.name != "bootstrap.status.json"]
    assert not any(name.endswith(".bin") for name in left), left


def test_the_shipped_manifest_downloads_from_the_model_folder(tmp_path):
    """The real manifest and model files agree, and a folder works as the source."""
    env = dict(os.environ, LIVE_AGENT_MODELS_DIR=str(tmp_path / "models"))
    proc = subprocess.run([sys.executable, SCRIPT, "--data-dir", str(tmp_path), "--source", MODEL_FILES], env=env,
                          capture_output=True, timeout=60)
    assert proc.returncode == 0, proc.stderr
    manifest = json.load(open(os.path.join(ROOT, "scripts", "desktop_models_manifest.json"), encoding="utf-8"))
    for e in manifest["files"]:
        assert (tmp_path / "models" / e["dest"]).stat().st_size == e["size"]
    assert (tmp_path / "temp/default_face.jpg").is_file()
    dests = {e["dest"] for e in manifest["files"]}
    assert {"pretrained_models/CosyVoice-300M-SFT/cosyvoice.yaml", "Wav2Lip/checkpoints/wav2lip_gan.pth",
            "Wav2Lip/face_detection/detection/sfd/s3fd.pth"} <= dests
