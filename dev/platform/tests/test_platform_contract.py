"""The contract every endpoint keeps: envelope, bearer tokens, 401, CORS."""
import pytest

from conftest import DEMO_EMAIL

EXPIRED = "登录已失效，请重新登录"
PROTECTED = [("GET", "/api/client/account/profile"), ("GET", "/api/client/account/quota"),
             ("POST", "/api/client/account/profile"), ("POST", "/api/client/media/upload"),
             ("POST", "/api/client/dev/charge")]


def test_login_answers_session_in_envelope(api):
    resp, env = api.call("POST", "/api/client/auth/login",
                         {"email": " Demo@QELAI.local ", "password": "Demo12345", **api.captcha()})
    assert resp.status_code == 200
    assert env["code"] == 200 and isinstance(env["msg"], str)
    assert set(env["data"]) == {"token", "profile", "quota"}
    profile = env["data"]["profile"]
    assert profile["email"] == DEMO_EMAIL and profile["nickname"] == "演示会员"
    assert profile["inviteCode"] == "123456"
    assert env["data"]["quota"]["cashBalance"] == 100


@pytest.mark.parametrize("method,path", PROTECTED)
@pytest.mark.parametrize("header", [None, "Bearer nope", "Basic abc", "Bearer "])
def test_protected_endpoints_refuse_missing_or_unknown_token(api, method, path, header):
    headers = {"Authorization": header} if header else {}
    resp = api.client.open(path, method=method, headers=headers)
    assert resp.status_code == 401
    assert resp.get_json() == {"code": 401, "msg": EXPIRED, "data": None}


def test_token_works_until_logout(api):
    token = api.login()["token"]
    assert api.ok("GET", "/api/client/account/profile")["email"] == DEMO_EMAIL
    api.ok("POST", "/api/client/auth/logout")
    resp, env = api.call("GET", "/api/client/account/quota", token=token)
    assert resp.status_code == 401 and env["msg"] == EXPIRED
    # signing out again, or without a token, still succeeds
    api.ok("POST", "/api/client/auth/logout")
    api.ok("POST", "/api/client/auth/logout", token="")


def test_each_login_gets_its_own_token(api):
    first = api.login()["token"]
    second = api.login()["token"]
    assert first != second
    api.ok("POST", "/api/client/auth/logout", token=first)
    assert api.ok("GET", "/api/client/account/profile", token=second)["email"] == DEMO_EMAIL


def test_wrong_password_is_not_a_session_expiry(api):
    resp, env = api.call("POST", "/api/client/auth/login",
                         {"email": DEMO_EMAIL, "password": "Wrong1234", **api.captcha()})
    assert resp.status_code != 401 and env["code"] != 401
    assert env["msg"] == "邮箱或密码错误"


@pytest.mark.parametrize("path,code,msg", [
    ("/api/client/nothing-here", 404, "SYSTEM_E404 接口不存在"),
    ("/api/portal/site", 405, "SYSTEM_E405 不支持的请求方法"),
])
def test_failures_use_the_envelope_with_system_codes(api, path, code, msg):
    resp, env = api.call("PUT", path)
    assert resp.status_code == code and env == {"code": code, "msg": msg, "data": None}


def test_malformed_json_is_refused(api):
    resp = api.client.post("/api/client/auth/login", data="{nope", content_type="application/json")
    assert resp.get_json()["msg"].startswith("SYSTEM_E400 ")


def test_site_needs_no_token_and_carries_legal_documents(api):
    site = api.ok("GET", "/api/portal/site", token="")
    for kind in ("terms", "privacy"):
        doc = site["legal"][kind]
        assert doc["title"] and doc["intro"] and doc["updatedAt"]
        assert all(s["title"] and s["paragraphs"] for s in doc["sections"])
    assert "contact" in site and "serviceQr" in site["contact"]


@pytest.mark.parametrize("origin", ["qel://app", "http://127.0.0.1:1420", "http://localhost:1420"])
def test_preflight_from_the_app_is_allowed(api, origin):
    resp = api.client.options("/api/client/auth/login", headers={
        "Origin": origin, "Access-Control-Request-Method": "POST",
        "Access-Control-Request-Headers": "authorization,content-type"})
    assert resp.status_code == 204
    assert resp.headers["Access-Control-Allow-Origin"] == origin
    assert {"GET", "POST", "PUT", "DELETE"} <= {m.strip() for m in resp.headers["Access-Control-Allow-Methods"].split(",")}
    assert {"authorization", "content-type"} <= {
        h.strip().lower() for h in resp.headers["Access-Control-Allow-Headers"].split(",")}
    actual = api.client.get("/api/portal/site", headers={"Origin": origin})
    assert actual.headers["Access-Control-Allow-Origin"] == origin


@pytest.mark.parametrize("origin", ["http://evil.example", "http://127.0.0.1:1421", "null", "qel://app.evil"])
def test_other_origins_get_no_cors_grant(api, origin):
    resp = api.client.options("/api/client/auth/login", headers={
        "Origin": origin, "Access-Control-Request-Method": "POST"})
    assert resp.status_code == 403
    assert "Access-Control-Allow-Origin" not in resp.headers
    actual = api.client.get("/api/portal/site", headers={"Origin": origin})
    assert "Access-Control-Allow-Origin" not in actual.headers
