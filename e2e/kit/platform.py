"""The dev platform server on its fixed address, for the window tests and benches."""
import json
import os
import subprocess
import time
import urllib.request
from contextlib import contextmanager

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
# The release build is made for the "local" environment: the dev platform server on this port.
PLATFORM = "http://127.0.0.1:8030"


@contextmanager
def dev_platform(data, email, password, log=subprocess.DEVNULL):
    """Runs the server with its data in `data` and `email`/`password` as its demo member until the
    block ends; yields its address. Its output goes to `log`."""
    env = dict(os.environ, QEL_DEV_PLATFORM_DEMO_EMAIL=email, QEL_DEV_PLATFORM_DEMO_PASSWORD=password)
    proc = subprocess.Popen(["/usr/bin/python3", os.path.join(ROOT, "dev/platform/server.py"), "--host", "127.0.0.1",
                             "--port", "8030", "--data-dir", data, "--captcha", "off"],
                            env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        deadline = time.time() + 20
        while True:
            try:
                urllib.request.urlopen(PLATFORM + "/api/portal/site", timeout=2).close()
                break
            except OSError:
                if proc.poll() is not None or time.time() > deadline:
                    raise RuntimeError("dev platform server did not start")
                time.sleep(0.1)
        yield PLATFORM
    finally:
        proc.terminate()
        proc.wait(10)


def platform_call(method, path, body=None, timeout=10):
    """The server's answer envelope to one JSON request."""
    req = urllib.request.Request(PLATFORM + path, data=json.dumps(body).encode() if body is not None else None,
                                 method=method, headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=timeout) as resp:
        return json.loads(resp.read())
