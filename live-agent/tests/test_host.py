"""End to end through the desktop host's headless runner: install the models, start the service, speak, stop.

Needs QELAI (the built host, as scripts/test.sh passes it) and the product port 8020 free.
"""
import fcntl
import json
import os
import socket
import subprocess
import sys
import time

import pytest
import requests

from conftest import MODEL_FILES, ffprobe

QELAI = os.environ.get("QELAI", "")
PORT = 8020
pytestmark = pytest.mark.skipif(not os.path.isfile(QELAI), reason="QELAI names no built host")


def port_in_use():
    with socket.socket() as s:
        s.settimeout(0.4)
        return s.connect_ex(("127.0.0.1", PORT)) == 0


@pytest.fixture
def host(tmp_path):
    # Runs of the host's own tests on this machine take turns on the product port.
    with open("/tmp/qel-live-agent-8020.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if port_in_use():
            pytest.skip("another program listens on port 8020")
        venv = tmp_path / "venv"
        # What `make run` prepares: a venv over Debian's python3 that sees its packages.
        subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", str(venv)],
                       check=True)
        env = {k: v for k, v in os.environ.items() if k not in ("QEL_LIVE_AGENT_DIR", "QEL_DESKTOP_SOURCE_DIR")}
        env.update(QEL_LIVE_AGENT_DATA_DIR=str(tmp_path / "data"), QEL_PYTHON=str(venv / "bin" / "python3"),
                   QEL_LIVE_AGENT_MODEL_SOURCE=MODEL_FILES)
        started = []

        def invoke(command):
            out = subprocess.run([QELAI, "--invoke", command], env=env, capture_output=True, text=True,
                                 timeout=280).stdout.strip().splitlines()[-1]
            kind, _, value = out.partition(" ")
            value = json.loads(value)
            if command == "local_agent_start" and kind == "ok" and value.get("pid"):
                started.append(value["pid"])
            return kind, value

        yield invoke, env
        for pid in started:
            try:
                os.kill(pid, 9)
            except ProcessLookupError:
                pass


def test_install_start_speak_stop(host):
    invoke, env = host
    kind, status = invoke("local_agent_status")
    assert kind == "ok", status
    # The build carries this project beside the executable, and the venv passes the host's check.
    assert status["bundled"] is True and os.path.isfile(os.path.join(status["root"], "main.py"))
    assert status["python"] == env["QEL_PYTHON"] and status["modelsReady"] is False

    kind, status = invoke("local_agent_install")  # the runner waits for the download
    assert kind == "ok", status
    kind, status = invoke("local_agent_status")
    assert status["modelsReady"] is True and status["bootstrap"]["phase"] == "ready", status

    kind, status = invoke("local_agent_start")
    assert kind == "ok", status
    assert status["healthOk"] is True and status["managedRunning"] is True
    assert status["message"] == "本地口播服务运行中（端口 8020）"
    pid = status["pid"]

    base = f"http://127.0.0.1:{PORT}/api/live-agent"
    assert requests.get(base + "/ready").json()["data"]["ready"] is True
    task_id = requests.post(base + "/voice/synthesize", json={"text": "你好，欢迎使用本地口播服务。"}).json()["data"][
        "taskId"]
    for _ in range(200):
        task = requests.get(base + "/tasks/" + task_id).json()["data"]
        if task["status"] in ("success", "failed"):
            break
        time.sleep(0.1)
    assert task["status"] == "success", task
    audio = requests.get(task["result"]["audioUrl"])
    assert audio.status_code == 200
    path = os.path.join(env["QEL_LIVE_AGENT_DATA_DIR"], "speech.mp3")
    with open(path, "wb") as f:
        f.write(audio.content)
    assert float(ffprobe(path)["format"]["duration"]) > 1

    # Each headless run is its own process: a later run finds the service through the record the starting
    # run left beside its files, reports it as the client's own and stops it.
    kind, status = invoke("local_agent_status")
    assert status["managedRunning"] is True and status["pid"] == pid, status
    kind, text = invoke("local_agent_stop")
    assert (kind, text) == ("ok", "本地口播服务已停止")
    assert not port_in_use()
    kind, status = invoke("local_agent_status")
    assert status["running"] is False and status["managedRunning"] is False
