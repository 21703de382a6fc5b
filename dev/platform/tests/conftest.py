import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

from devplatform import create_app  # noqa: E402
from devplatform.settings import Settings  # noqa: E402

DEMO_EMAIL, DEMO_PASSWORD = "demo@qelai.local", "Demo12345"


class Clock:
    def __init__(self):
        self.now = 1_800_000_000.0

    def __call__(self):
        return self.now


class Api:
    """The Flask test client with the envelope unwrapped."""

    def __init__(self, client):
        self.client = client
        self.token = ""

    def call(self, method, path, json=None, token=None, **kwargs):
        token = self.token if token is None else token
        headers = {"Authorization": "Bearer " + token} if token else {}
        resp = self.client.open(path, method=method, json=json, headers=headers, **kwargs)
        return resp, resp.get_json()

    def ok(self, method, path, json=None, **kwargs):
        resp, env = self.call(method, path, json, **kwargs)
        assert env["code"] == 200, env
        return env["data"]

    def refused(self, method, path, json=None, **kwargs):
        resp, env = self.call(method, path, json, **kwargs)
        assert env["code"] != 200, env
        return env["msg"]

    def login(self, email=DEMO_EMAIL, password=DEMO_PASSWORD):
        data = self.ok("POST", "/api/client/auth/login",
                       {"email": email, "password": password, "deviceLabel": "pytest", **self.captcha()})
        self.token = data["token"]
        return data

    def captcha(self):
        """Captcha fields answered right, or none when the policy has no captcha."""
        c = self.ok("GET", "/api/client/auth/captcha")
        if not c["enabled"]:
            return {}
        answer = self.ok("GET", "/__dev/captcha-answer", query_string={"captchaId": c["captchaId"]})["answer"]
        return {"captchaId": c["captchaId"], "captchaCode": answer}

    def last_code(self, email):
        return self.ok("GET", "/__dev/last-code", query_string={"email": email})["code"]


@pytest.fixture
def clock():
    return Clock()


@pytest.fixture
def settings(tmp_path):
    return Settings(data_dir=tmp_path / "data")


@pytest.fixture
def app(settings, clock):
    return create_app(settings, clock=clock)


@pytest.fixture
def api(app):
    return Api(app.test_client())
