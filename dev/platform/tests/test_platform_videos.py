"""Video and short-drama tasks making real MP4 files, reference uploads and character creation."""
import io
import json
import subprocess

import pytest
from PIL import Image

from devplatform import videos

VIDEO = {"modelId": "qel-video", "mode": "text2video", "prompt": "海边 日落", "negativePrompt": "", "resolution": "720p",
         "aspectRatio": "9:16", "duration": "4", "seed": "", "n": 1}
DRAMA = {"modelId": "qel-drama", "mode": "text2video", "prompt": "@hero 走进雨夜", "resolution": "720p",
         "aspectRatio": "16:9", "duration": "8", "n": 1}


def finish(api, clock, task_id):
    clock.now += 10
    return api.ok("GET", "/api/online-agent/tasks/" + task_id)


def fetch(api, url):
    return api.client.get(url.replace("http://localhost", ""))


def probe(data, tmp_path):
    path = tmp_path / "probe.mp4"
    path.write_bytes(data)
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type,width,height:format=duration",
                          "-of", "json", str(path)], capture_output=True, check=True).stdout
    return json.loads(out)


def upload_video(api, content, name="hero.mp4", mimetype="video/mp4"):
    return api.call("POST", "/api/online-agent/video/reference-upload",
                    data={"file": (io.BytesIO(content), name, mimetype)}, content_type="multipart/form-data")


@pytest.fixture(scope="module")
def clip():
    return videos.render_video("角色", "16:9", "480p", 4, "clip")


@pytest.mark.parametrize("ratio,resolution,size", [
    ("16:9", "720p", (1280, 720)), ("9:16", "1080p", (1080, 1920)), ("1:1", "480p", (480, 480)),
    ("bad", "720p", (1280, 720)),
])
def test_pixel_size(ratio, resolution, size):
    assert videos.pixel_size(ratio, resolution) == size


def test_generated_video_is_a_real_clip_at_the_asked_shape(api, clock, tmp_path):
    api.login()
    before = api.ok("GET", "/api/client/account/quota")["cashBalance"]
    task_id = api.ok("POST", "/api/online-agent/video/model-generate", VIDEO)["taskId"]
    assert api.ok("GET", "/api/client/account/quota")["cashBalance"] == pytest.approx(before - 0.20)
    clock.now += 2
    running = api.ok("GET", "/api/online-agent/tasks/" + task_id)
    assert running["status"] == "processing" and running["progressMessage"]
    record = finish(api, clock, task_id)
    assert record["status"] == "success" and record["progressMessage"] == "视频生成完成"
    served = fetch(api, record["result"]["videoUrl"])
    assert served.status_code == 200 and served.mimetype == "video/mp4"
    info = probe(served.data, tmp_path)
    kinds = {s["codec_type"]: s for s in info["streams"]}
    assert (kinds["video"]["width"], kinds["video"]["height"]) == (720, 1280) and "audio" in kinds
    assert float(info["format"]["duration"]) == pytest.approx(4, abs=0.2)
    listed = api.ok("GET", "/api/client/tasks", query_string={"type": "video_model_generate"})["items"]
    assert listed[0]["request"]["aspectRatio"] == "9:16" and listed[0]["request"]["prompt"] == "海边 日落"


@pytest.mark.parametrize("change,text", [
    ({"modelId": "qel-drama"}, "模型不可用"),
    ({"prompt": "  "}, "提示词不能为空"),
    ({"prompt": "字" * 3001}, "最多 3000 字"),
    ({"duration": "5"}, "时长"),
    ({"resolution": "4k"}, "分辨率"),
    ({"aspectRatio": "4:3"}, "画面比例"),
    ({"seed": "abc"}, "种子值"),
    ({"mode": "image2video"}, "请上传一个参考素材"),
    ({"mode": "image2video", "image_urls": ["http://localhost/media/" + "0" * 24]}, "参考素材地址无效"),
    ({"mode": "video2video", "video_urls": ["file:///etc/passwd"]}, "参考素材地址无效"),
])
def test_video_request_refusals(api, change, text):
    api.login()
    assert text in api.refused("POST", "/api/online-agent/video/model-generate", {**VIDEO, **change})


def test_a_prompt_of_3000_characters_is_taken(api):
    api.login()
    assert api.ok("POST", "/api/online-agent/video/model-generate", {**VIDEO, "prompt": "字" * 3000})["taskId"]


def test_reference_uploads_check_their_type(api, clip):
    api.login()
    resp, env = upload_video(api, b"not a video", "x.mp4")
    assert env["msg"] == "VIDEO_E400 仅支持 MP4 / WEBM / MOV 参考视频"
    resp, env = upload_video(api, clip)
    assert env["code"] == 200 and env["data"]["duration"] == pytest.approx(4, abs=0.2)
    assert fetch(api, env["data"]["url"]).mimetype == "video/mp4"
    png = io.BytesIO()
    Image.new("RGB", (8, 8)).save(png, "PNG")
    resp, env = api.call("POST", "/api/online-agent/video/image-reference-upload",
                         data={"file": (io.BytesIO(png.getvalue()), "a.png"), "modelId": "qel-video"},
                         content_type="multipart/form-data")
    assert env["code"] == 200
    task = api.ok("POST", "/api/online-agent/video/model-generate",
                  {**VIDEO, "mode": "image2video", "image_urls": [env["data"]["url"]]})
    assert task["taskId"]


def test_character_from_an_upload_and_from_a_task(api, clock, clip):
    api.login()
    url = upload_video(api, clip)[1]["data"]["url"]
    body = {"modelId": "qel-drama", "timestamps": "1,3", "url": url}
    task_id = api.ok("POST", "/api/online-agent/short-drama/character/create", body)["taskId"]
    record = finish(api, clock, task_id)
    [character] = record["result"]["characters"]
    assert character["username"].startswith("hero.") and character["characterId"].startswith("char_")
    with Image.open(io.BytesIO(fetch(api, character["profilePictureUrl"]).data)) as picture:
        assert picture.width == 256
    # the same reference names the same character again
    again = finish(api, clock, api.ok("POST", "/api/online-agent/short-drama/character/create", body)["taskId"])
    assert again["result"]["characters"][0]["username"] == character["username"]

    video_task = api.ok("POST", "/api/online-agent/video/model-generate", VIDEO)["taskId"]
    from_task = {"modelId": "qel-drama", "timestamps": "0,2", "from_task": video_task}
    assert "未找到已完成的视频任务" in api.refused("POST", "/api/online-agent/short-drama/character/create", from_task)
    finish(api, clock, video_task)
    record = finish(api, clock, api.ok("POST", "/api/online-agent/short-drama/character/create", from_task)["taskId"])
    assert record["status"] == "success" and record["result"]["characters"][0]["username"].startswith("video.")


@pytest.mark.parametrize("change,text", [
    ({"timestamps": "3,1"}, "角色出现时间格式"),
    ({"timestamps": "1,9"}, "角色出现时间格式"),
    ({"url": "", "from_task": ""}, "请提供参考视频"),
    ({"url": "http://elsewhere.example/a.mp4"}, "参考素材地址无效"),
    ({"from_task": "task_nope"}, "未找到已完成的视频任务"),
])
def test_character_refusals(api, change, text):
    api.login()
    body = {"modelId": "qel-drama", "timestamps": "1,3", "url": "http://localhost/media/" + "0" * 24, **change}
    assert text in api.refused("POST", "/api/online-agent/short-drama/character/create", body)


def test_short_drama_and_the_dev_switch(api, clock):
    api.login()
    assert api.ok("POST", "/__dev/video-tasks", {"failShare": 0.5, "durationSeconds": 1})["durationSeconds"] == 1
    outcomes = []
    for _ in range(2):
        record = finish(api, clock, api.ok("POST", "/api/online-agent/short-drama/generate", DRAMA)["taskId"])
        outcomes.append(record["status"])
    assert outcomes == ["failed", "success"]
    assert "分辨率" in api.refused("POST", "/api/online-agent/short-drama/generate", {**DRAMA, "resolution": "1080p"})
    api.ok("POST", "/__dev/video-tasks", {"failShare": 0, "emptyShare": 1})
    record = finish(api, clock, api.ok("POST", "/api/online-agent/short-drama/generate", DRAMA)["taskId"])
    assert record["status"] == "success" and "videoUrl" not in record["result"]
    api.ok("POST", "/__dev/video-tasks", {"emptyShare": 0, "durationSeconds": 5})
