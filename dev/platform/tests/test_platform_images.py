"""Image generation tasks, reference uploads, the member's task list and the dev outcome switch."""
import io

import pytest
from PIL import Image

from devplatform import imaging

MODEL = "qel-image-pro"


def generate(api, **extra):
    return api.ok("POST", "/api/online-agent/image/generate",
                  {"modelId": MODEL, "mode": "text2image", "prompt": "雨中的猫", "size": "16:9", "resolution": "1k",
                   "quality": "low", "output_format": "png", "output_compression": 100, "n": 2,
                   "image_urls": [], **extra})


def finish(api, clock, task_id):
    clock.now += 10
    return api.ok("GET", "/api/online-agent/tasks/" + task_id)


def balance(api):
    return api.ok("GET", "/api/client/account/quota")["cashBalance"]


@pytest.mark.parametrize("ratio,resolution,size", [
    ("16:9", "1k", (1024, 576)), ("9:16", "2k", (1152, 2048)), ("auto", "0.5k", (512, 512)),
    ("1:1", "4k", (4096, 4096)), ("nonsense", None, (1024, 1024)),
])
def test_pixel_size_follows_ratio_and_resolution(ratio, resolution, size):
    assert imaging.pixel_size(ratio, resolution) == size


def test_generated_images_are_real_pictures_served_from_media(api, clock):
    api.login()
    before = balance(api)
    task_id = generate(api)["taskId"]
    assert balance(api) == pytest.approx(before - 0.40)
    record = api.ok("GET", "/api/online-agent/tasks/" + task_id)
    assert record["status"] == "pending"
    clock.now += 2
    record = api.ok("GET", "/api/online-agent/tasks/" + task_id)
    assert record["status"] == "processing" and 0 < record["progress"] < 100 and record["progressMessage"]
    record = finish(api, clock, task_id)
    assert record["status"] == "success" and record["progressMessage"] == "图片生成完成"
    images = record["result"]["images"]
    assert len(images) == 2 and all(i["url"].startswith("http://localhost/media/") for i in images)
    served = api.client.get(images[0]["url"].replace("http://localhost", ""))
    assert served.status_code == 200 and served.mimetype == "image/png"
    with Image.open(io.BytesIO(served.data)) as picture:
        assert picture.size == (1024, 576)
    assert served.data != api.client.get(images[1]["url"].replace("http://localhost", "")).data


def test_jpeg_output(api, clock):
    api.login()
    task_id = generate(api, output_format="jpeg", output_compression=60, n=1, size="1:1")["taskId"]
    url = finish(api, clock, task_id)["result"]["images"][0]["url"]
    served = api.client.get(url.replace("http://localhost", ""))
    assert served.mimetype == "image/jpeg" and served.data[:2] == b"\xff\xd8"


@pytest.mark.parametrize("change,text", [
    ({"modelId": "nope"}, "模型不可用"),
    ({"prompt": "  "}, "描述词不能为空"),
    ({"prompt": "字" * 4001}, "描述词最多 4000 字"),
    ({"size": "7:3"}, "比例"),
    ({"resolution": "8k"}, "分辨率"),
    ({"resolution": "4k", "size": "9:16"}, "4K 仅支持 1:1、16:9"),
    ({"n": 3}, "生成数量"),
    ({"n": "two"}, "生成数量"),
    ({"quality": "ultra"}, "图片质量"),
    ({"output_compression": 101}, "压缩"),
    ({"mode": "image2image"}, "至少上传一张参考图"),
    ({"mode": "image2image", "image_urls": ["file:///etc/passwd"]}, "参考图地址无效"),
    ({"mode": "image2image", "image_urls": ["http://x/1.png"] * 5}, "最多 4 张"),
    ({"mode": "image2image", "modelId": "qel-image-lite", "size": "1:1", "n": 1, "image_urls": ["http://x/1.png"]},
     "不支持图生图"),
])
def test_generate_refuses_what_the_model_cannot_do(api, change, text):
    api.login()
    body = {"modelId": MODEL, "mode": "text2image", "prompt": "猫", "size": "16:9", "resolution": "1k",
            "quality": "low", "output_format": "png", "n": 1, "image_urls": [], **change}
    assert text in api.refused("POST", "/api/online-agent/image/generate", body)


def test_a_prompt_of_4000_characters_is_taken(api):
    api.login()
    assert generate(api, n=1, prompt="字" * 4000)["taskId"]


def test_balance_refusal_charges_nothing(api):
    api.login()
    api.ok("POST", "/api/client/dev/charge", {"amount": balance(api) - 0.1})
    msg = api.refused("POST", "/api/online-agent/image/generate",
                      {"modelId": MODEL, "prompt": "猫", "size": "1:1", "quality": "high", "output_format": "png", "n": 1})
    assert "余额不足" in msg
    assert balance(api) == pytest.approx(0.1)


def test_dev_switch_makes_shares_fail_or_come_back_empty(api, clock):
    api.login()
    assert "0 到 1" in api.refused("POST", "/__dev/image-tasks", {"failShare": 2})
    assert "之和" in api.refused("POST", "/__dev/image-tasks", {"failShare": 0.7, "emptyShare": 0.5})
    api.ok("POST", "/__dev/image-tasks", {"failShare": 0.5, "emptyShare": 0.25, "durationSeconds": 1})
    before = balance(api)
    ids = [generate(api, n=1)["taskId"] for _ in range(8)]
    records = [finish(api, clock, i) for i in ids]
    failed = [r for r in records if r["status"] == "failed"]
    empty = [r for r in records if r["status"] == "success" and not r["result"]["images"]]
    assert len(failed) == 4 and len(empty) == 2
    assert failed[0]["errorCode"] == "IMAGE_E500" and failed[0]["error"]
    # failed tasks are refunded, the others charged
    assert balance(api) == pytest.approx(before - 4 * 0.20)
    api.ok("POST", "/__dev/image-tasks", {"failShare": 0, "emptyShare": 0})


def test_reference_upload_takes_images_only_and_checks_their_size(api):
    api.login()
    picture = io.BytesIO()
    Image.new("RGB", (8, 8), "red").save(picture, "WEBP")

    def upload(content, name):
        return api.call("POST", "/api/online-agent/image/reference-upload",
                        data={"file": (io.BytesIO(content), name)}, content_type="multipart/form-data")[1]

    answer = upload(picture.getvalue(), "ref.webp")
    assert answer["code"] == 200 and answer["data"]["url"].startswith("http://localhost/media/")
    served = api.client.get(answer["data"]["url"].replace("http://localhost", ""))
    assert served.mimetype == "image/webp" and served.data == picture.getvalue()
    assert "JPG / PNG / WEBP" in upload(b"GIF89a" + b"\0" * 20, "x.png")["msg"]
    assert "JPG / PNG / WEBP" in upload(b"#!/bin/sh\nrm -rf /", "x.jpg")["msg"]
    padded = picture.getvalue() + b"\0" * (10 * 1024 * 1024 - len(picture.getvalue()))
    assert upload(padded, "limit.webp")["code"] == 200
    assert "10MB" in upload(padded + b"\0", "big.webp")["msg"]
    assert "10MB" in upload(b"\0" * (10 * 1024 * 1024 + 1), "big.png")["msg"]


def test_task_list_filters_pages_and_deletes(api, clock):
    api.login()
    first = generate(api, n=1, prompt="第一张")["taskId"]
    clock.now += 1
    second = generate(api, n=4, prompt="第二张")["taskId"]
    clock.now += 1
    api.ok("POST", "/api/online-agent/script/rewrite", {"text": "你好。", "modelId": "qel-chat-fast", "temperature": 1})
    listed = api.ok("GET", "/api/client/tasks", query_string={"type": "image_generate", "size": 80})
    assert [i["taskId"] for i in listed["items"]] == [second, first] and listed["total"] == 2
    assert listed["items"][0]["count"] == 4 and listed["items"][0]["request"]["prompt"] == "第二张"
    assert listed["items"][0]["createdAt"].endswith("Z")
    assert len(api.ok("GET", "/api/client/tasks")["items"]) == 3
    page2 = api.ok("GET", "/api/client/tasks", query_string={"type": "image_generate", "size": 1, "page": 2})
    assert [i["taskId"] for i in page2["items"]] == [first]
    clock.now += 10
    done = api.ok("GET", "/api/client/tasks", query_string={"status": "success", "type": "image_generate"})
    assert {i["taskId"] for i in done["items"]} == {first, second}
    assert "status" in api.refused("GET", "/api/client/tasks", query_string={"status": "odd"})
    assert "page" in api.refused("GET", "/api/client/tasks", query_string={"page": "0"})

    image = api.ok("GET", "/api/online-agent/tasks/" + first)["result"]["images"][0]["url"].replace("http://localhost", "")
    assert api.client.get(image).status_code == 200
    api.ok("DELETE", "/api/client/tasks/" + first)
    assert api.client.get(image).status_code == 404
    assert [i["taskId"] for i in api.ok("GET", "/api/client/tasks", query_string={"type": "image_generate"})["items"]] \
        == [second]
    assert "不存在" in api.refused("DELETE", "/api/client/tasks/" + first)
    assert api.call("GET", "/api/client/tasks", token="")[0].status_code == 401


def test_members_see_and_delete_only_their_own_tasks(api, app):
    api.login()
    mine = generate(api, n=1)["taskId"]
    other = type(api)(app.test_client())
    other.ok("POST", "/api/client/auth/register/send-code", {"email": "other@qelai.local", **other.captcha()})
    other.ok("POST", "/api/client/auth/register", {
        "email": "other@qelai.local", "password": "Other12345", "code": other.last_code("other@qelai.local"),
        "agreedToTerms": True})
    other.login("other@qelai.local", "Other12345")
    assert other.ok("GET", "/api/client/tasks")["items"] == []
    assert "不存在" in other.refused("DELETE", "/api/client/tasks/" + mine)
    assert "不存在" in other.refused("GET", "/api/online-agent/tasks/" + mine)
