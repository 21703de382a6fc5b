"""The real server process on a free port, and the app on the data folder it is given."""
import json
import os
import re
import signal
import subprocess
import sys
import urllib.request
from pathlib import Path

from devplatform import create_app
from devplatform.settings import Settings

SERVER = Path(__file__).resolve().parent.parent / "server.py"


def test_server_process_serves_on_loopback(tmp_path):
    env = {**os.environ, "QEL_DEV_PLATFORM_DATA": str(tmp_path / "data"),
           "QEL_DEV_PLATFORM_DEMO_EMAIL": "dev@example.com"}
    # A test run started in the background of a shell inherits an ignored SIGINT; the server must see it.
    proc = subprocess.Popen([sys.executable, str(SERVER), "--port", "0", "--captcha", "off"], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    try:
        banner = [proc.stdout.readline() for _ in range(6)]
        text = "".join(banner)
        base = re.search(r"address:\s+(http://127\.0\.0\.1:\d+)", text).group(1)
        assert "dev@example.com / Demo12345" in text and "invite code 123456" in text
        assert "never for production" in text and "captcha off" in text
        assert (tmp_path / "data" / "platform.sqlite3").is_file()

        req = urllib.request.Request(base + "/api/client/auth/login", method="POST",
                                     data=json.dumps({"email": "dev@example.com", "password": "Demo12345"}).encode(),
                                     headers={"Content-Type": "application/json", "Origin": "http://127.0.0.1:1420"})
        with urllib.request.urlopen(req, timeout=10) as resp:
            assert resp.headers["Access-Control-Allow-Origin"] == "http://127.0.0.1:1420"
            token = json.load(resp)["data"]["token"]
        req = urllib.request.Request(base + "/api/client/account/profile", headers={"Authorization": "Bearer " + token})
        with urllib.request.urlopen(req, timeout=10) as resp:
            assert json.load(resp)["data"]["email"] == "dev@example.com"
    finally:
        proc.send_signal(signal.SIGINT)
        proc.wait(timeout=10)
        proc.stdout.close()


def test_a_data_dir_given_relative_to_the_working_folder_serves_its_media(tmp_path, monkeypatch):
    # `make run` passes .run/dev-platform
    monkeypatch.chdir(tmp_path)
    client = create_app(Settings(data_dir="data")).test_client()
    resp = client.get("/media/demo-avatar")
    assert resp.status_code == 200 and resp.data
