import io
import json
import os
import shutil
import subprocess
import sys
import time

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, ROOT)

from liveagent import create_app  # noqa: E402
from liveagent.settings import Settings  # noqa: E402

MANIFEST = os.path.join(ROOT, "scripts", "desktop_models_manifest.json")
MODEL_FILES = os.path.join(ROOT, "model_files")
BASE = "http://127.0.0.1:8020"


def install_models(data_dir):
    """Puts the manifest's files where the downloader would."""
    with open(MANIFEST, encoding="utf-8") as f:
        manifest = json.load(f)
    for key, base in (("files", os.path.join(data_dir, "models")), ("assets", data_dir)):
        for e in manifest[key]:
            dest = os.path.join(base, e["dest"])
            os.makedirs(os.path.dirname(dest), exist_ok=True)
            shutil.copyfile(os.path.join(MODEL_FILES, e["source"]), dest)


@pytest.fixture
def data_dir(tmp_path):
    install_models(str(tmp_path))
    return tmp_path


@pytest.fixture
def app(data_dir):
    return create_app(Settings(data_dir=str(data_dir)))


@pytest.fixture
def client(app):
    return app.test_client()


class Agent:
    """The test client with the calls every test needs: envelopes, tasks, files behind URLs."""

    def __init__(self, client, data_dir):
        self.client, self.data_dir = client, data_dir

    def get(self, path, **kw):
        return self.client.get("/api/live-agent" + path, **kw)

    def post(self, path, json=None, data=None):
        if data is not None:
            return self.client.post("/api/live-agent" + path, data=data, content_type="multipart/form-data")
        return self.client.post("/api/live-agent" + path, json=json)

    def ok(self, resp):
        body = resp.get_json()
        assert body["code"] == 200, body
        return body["data"]

    def refused(self, resp, code=400):
        body = resp.get_json()
        assert resp.status_code == code and body["code"] == code, body
        return body["msg"]

    def wait(self, submitted, limit=60):
        task_id = self.ok(submitted)["taskId"]
        deadline = time.time() + limit
        while time.time() < deadline:
            t = self.ok(self.get("/tasks/" + task_id))
            if t["status"] in ("success", "failed"):
                return t
            time.sleep(0.05)
        raise AssertionError("task did not finish")

    def done(self, submitted):
        t = self.wait(submitted)
        assert t["status"] == "success", t
        return t["result"]

    def file(self, url):
        """The local path behind one of the service's URLs, read through the service itself."""
        assert url.startswith(BASE + "/api/live-agent/files/"), url
        resp = self.client.get(url[len(BASE):].split("?")[0])
        assert resp.status_code == 200
        path = os.path.join(str(self.data_dir), "served-" + os.path.basename(url.split("?")[0]))
        with open(path, "wb") as f:
            f.write(resp.get_data())
        return path

    def upload(self, path, field, payload, name):
        return self.post(path, data={field: (io.BytesIO(payload), name)})


@pytest.fixture
def agent(client, data_dir):
    return Agent(client, data_dir)


def ffprobe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-print_format", "json", "-show_format", "-show_streams", path],
                         capture_output=True, check=True)
    return json.loads(out.stdout)


def make_media(tmp_path, name, *args):
    path = str(tmp_path / name)
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args, path], check=True)
    with open(path, "rb") as f:
        return f.read()


@pytest.fixture
def face_png(tmp_path):
    return make_media(tmp_path, "face.png", "-f", "lavfi", "-i", "testsrc=size=64x64:rate=1", "-frames:v", "1")


@pytest.fixture
def tone_wav(tmp_path):
    return make_media(tmp_path, "tone.wav", "-f", "lavfi", "-i", "sine=frequency=220:duration=1", "-ac", "1")


class Peer:
    """A web server on loopback that logs every hit; `routes` maps a path to a handler(request)."""

    def __init__(self):
        import http.server
        import threading

        peer = self
        self.hits, self.routes = [], {}

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                peer.hits.append(self.path)
                route = peer.routes.get(self.path.split("?")[0])
                if route is None:
                    self.send_error(404)
                    return
                try:
                    route(self)
                except OSError:  # the fetcher hung up
                    pass

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.origin = f"http://127.0.0.1:{self.port}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, path):
        return self.origin + path

    def serve(self, path, payload, status=200, headers=()):
        def answer(req):
            req.send_response(status)
            for name, value in headers:
                req.send_header(name, value)
            req.send_header("Content-Length", str(len(payload)))
            req.end_headers()
            req.wfile.write(payload)
        self.routes[path] = answer

    def close(self):
        self.server.shutdown()
        self.server.server_close()


@pytest.fixture
def peer():
    p = Peer()
    yield p
    p.close()


@pytest.fixture
def spawned(monkeypatch):
    """Every program the service starts from here on."""
    started, real = [], subprocess.Popen

    def spy(args, *rest, **kw):
        started.append(args)
        return real(args, *rest, **kw)

    monkeypatch.setattr(subprocess, "Popen", spy)
    return started
