"""Profile, uploads and the paid call."""
import io

import pytest
from PIL import Image

from devplatform import create_app


def png(size=(8, 8)):
    out = io.BytesIO()
    Image.new("RGB", size, (200, 30, 30)).save(out, format="PNG")
    return out.getvalue()


def upload(api, content, name="a.png", category="avatar", mimetype="image/png"):
    data = {"file": (io.BytesIO(content), name, mimetype)}
    if category is not None:
        data["category"] = category
    return api.call("POST", "/api/client/media/upload", data=data)[1]


def test_avatar_upload_then_profile_save(api, settings, clock):
    api.login()
    picture = png()
    env = upload(api, picture, mimetype="application/octet-stream")
    assert env["code"] == 200
    url = env["data"]["url"]
    assert url.startswith("/media/") and env["data"]["contentType"] == "image/png"
    served = api.client.get(url)
    assert served.status_code == 200 and served.data == picture
    assert served.mimetype == "image/png" and served.headers["X-Content-Type-Options"] == "nosniff"
    profile = api.ok("POST", "/api/client/account/profile", {"nickname": " 新昵称 ", "avatar": url})
    assert (profile["nickname"], profile["avatar"]) == ("新昵称", url)
    assert api.ok("GET", "/api/client/account/profile")["avatar"] == url
    # uploads and the profile outlive the process
    again = create_app(settings, clock=clock).test_client()
    assert again.get(url).data == picture
    assert api.ok("POST", "/api/client/account/profile", {"nickname": "字" * 32, "avatar": url})["nickname"] == "字" * 32


@pytest.mark.parametrize("content,name,msg", [
    (b"<html>not a picture</html>", "a.png", "请选择图片文件"),
    (b"", "a.png", "上传文件为空"),
    (png((1200, 1200)) + b"\0" * (1024 * 1024), "big.png", "头像请小于 1MB"),
])
def test_avatar_refusals(api, content, name, msg):
    api.login()
    assert upload(api, content, name)["msg"] == msg


def sized_png(size):
    """A real picture padded to exactly `size` bytes."""
    picture = png((64, 64))
    return picture + b"\0" * (size - len(picture))


@pytest.mark.parametrize("category,size,msg", [
    ("avatar", 1024 * 1024, None),
    ("avatar", 1024 * 1024 + 1, "头像请小于 1MB"),
    ("agent-qr", 2 * 1024 * 1024, None),
    ("agent-qr", 2 * 1024 * 1024 + 1, "二维码图片请小于 2MB"),
])
def test_picture_size_limits(api, category, size, msg):
    api.login()
    env = upload(api, sized_png(size), category=category)
    if msg is None:
        assert env["code"] == 200 and env["data"]["size"] == size
    else:
        assert env["msg"] == msg


def test_other_uploads_cannot_be_served_as_pages(api):
    api.login()
    env = upload(api, b"<script>alert(1)</script>", "x.html", category="reference", mimetype="text/html")
    served = api.client.get(env["data"]["url"])
    assert served.mimetype == "application/octet-stream"
    assert served.headers["X-Content-Type-Options"] == "nosniff"
    assert api.client.get("/media/unknown").get_json()["code"] == 404


@pytest.mark.parametrize("body,msg", [
    ({"nickname": "", "avatar": ""}, "昵称不能为空"),
    ({"nickname": "x" * 33, "avatar": ""}, "昵称最多 32 个字符"),
    ({"nickname": "ok", "avatar": "javascript:alert(1)"}, "头像地址无效"),
])
def test_profile_refusals(api, body, msg):
    api.login()
    assert api.refused("POST", "/api/client/account/profile", body) == msg


def test_charge_until_the_balance_is_short(api):
    api.login()
    assert api.ok("POST", "/api/client/dev/charge", {"amount": 99.5})["quota"]["cashBalance"] == 0.5
    resp, env = api.call("POST", "/api/client/dev/charge", {"amount": 1})
    assert resp.status_code == 402 and env["code"] == 402 and "余额不足" in env["msg"]
    assert api.ok("GET", "/api/client/account/quota")["cashBalance"] == 0.5
    assert api.refused("POST", "/api/client/dev/charge", {"amount": -5}).startswith("SYSTEM_E400")
