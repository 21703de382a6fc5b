"""Every call of the live-agent through Flask's test client, on real espeak-ng and ffmpeg with tiny inputs."""
import io
import os
import threading
import time

import pytest

from conftest import BASE, Agent, ffprobe, make_media


def video_stream(info):
    return next(s for s in info["streams"] if s["codec_type"] == "video")


def has_audio(info):
    return any(s["codec_type"] == "audio" for s in info["streams"])


@pytest.fixture
def speech_url(agent):
    return agent.done(agent.post("/voice/synthesize", {"text": "你好，今天。"}))["audioUrl"]


@pytest.fixture
def face_url(agent, face_png):
    return agent.ok(agent.upload("/upload/face", "face", face_png, "face.png"))["faceUrl"]


@pytest.fixture
def trusting(data_dir, peer):
    """The service with the peer as its configured platform origin, and a short fetch deadline."""
    from liveagent import create_app
    from liveagent.settings import Settings
    app = create_app(Settings(data_dir=str(data_dir), fetch_allow=(peer.origin,), fetch_deadline=2))
    return Agent(app.test_client(), data_dir)


@pytest.fixture
def clip(tmp_path):
    return make_media(tmp_path, "clip.mp4", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-f",
                      "lavfi", "-i", "sine=duration=1", "-shortest")


def work_files(data_dir, kind):
    return sorted(p.name for p in (data_dir / "temp/live_agent" / kind).iterdir())


@pytest.fixture
def video_url(agent, speech_url, face_url):
    return agent.done(agent.post("/video/generate", {"audioUrl": speech_url, "faceUrl": face_url,
                                                     "engine": "musetalk (高清·推荐)", "quality": "hd (高清)",
                                                     "resolution": 128, "fps": 25, "sharpen": 5,
                                                     "enhance": True}))["videoUrl"]


class TestState:
    def test_health_names_the_service(self, agent):
        data = agent.ok(agent.get("/health"))
        assert data["service"] == "live-agent-python" and data["ready"] is True

    def test_not_ready_until_every_model_file_is_present(self, agent, data_dir):
        assert agent.ok(agent.get("/ready")) == {"ready": True, "missing": [],
                                                 "engine": "espeak-ng + ffmpeg (development)"}
        os.remove(data_dir / "models/Wav2Lip/checkpoints/wav2lip_gan.pth")
        assert agent.ok(agent.get("/ready"))["missing"] == ["Wav2Lip/checkpoints/wav2lip_gan.pth"]
        assert "未就绪" in agent.refused(agent.post("/voice/synthesize", {"text": "你好"}), 503)
        # A file of the wrong length counts as missing too.
        (data_dir / "temp/default_face.jpg").write_bytes(b"x")
        assert "temp/default_face.jpg" in agent.ok(agent.get("/ready"))["missing"]

    def test_start_clears_old_half_made_work_files(self, data_dir):
        from liveagent import create_app
        from liveagent.settings import Settings
        tmp = data_dir / "temp/live_agent/tmp"
        tmp.mkdir(parents=True)
        (tmp / "old.mp4").write_bytes(b"half")
        (tmp / "fresh.mp4").write_bytes(b"busy")
        os.utime(tmp / "old.mp4", (1, 1))
        create_app(Settings(data_dir=str(data_dir)))
        assert sorted(p.name for p in tmp.iterdir()) == ["fresh.mp4"]

    @pytest.mark.parametrize("origin,allowed", [("qel://app", True), ("http://127.0.0.1:1420", True),
                                                ("http://localhost:1420", True), ("http://evil.example", False),
                                                ("http://127.0.0.1:8030", False)])
    def test_cors_answers_the_app_and_preview_origins_only(self, client, origin, allowed):
        got = client.get("/api/live-agent/health", headers={"Origin": origin})
        assert (got.headers.get("Access-Control-Allow-Origin") == origin) is allowed
        pre = client.open("/api/live-agent/voice/synthesize", method="OPTIONS",
                          headers={"Origin": origin, "Access-Control-Request-Method": "POST"})
        assert pre.status_code == (204 if allowed else 403)
        # A form post (sent by browsers without asking first) works only from the app's pages.
        post = client.post("/api/live-agent/script/extract", data={"text": "你好"}, headers={"Origin": origin})
        assert post.status_code == (200 if allowed else 403)

    @pytest.mark.parametrize("origin", [None, "http://evil.example", "qel://app"])
    def test_a_get_fetches_nothing_and_starts_no_program(self, trusting, peer, clip, spawned, origin):
        # Any page or media element can send these GETs; even the configured origin is not fetched for them.
        peer.serve("/clip.mp4", clip)
        headers = {"Origin": origin} if origin else {}
        for url in (peer.url("/clip.mp4"), peer.url("/api/live-agent/files/video/x.mp4")):
            got = trusting.get("/video/audio-extract", query_string={"videoUrl": url}, headers=headers)
            assert "只能提取本地服务生成的视频的音频" in trusting.refused(got)
        assert "请先生成数字人视频" in trusting.refused(trusting.get("/video/audio-extract", headers=headers), 404)
        assert trusting.get("/files/" + peer.url("/clip.mp4"), headers=headers).status_code == 404
        assert peer.hits == [] and spawned == []

    def test_a_foreign_host_name_is_refused(self, client):
        assert client.get("/api/live-agent/health", headers={"Host": "evil.example:8020"}).status_code == 403
        assert client.get("/api/live-agent/health", headers={"Host": "127.0.0.1:8020"}).status_code == 200


class TestSpeech:
    def test_presets_and_voices_with_playable_demos(self, agent):
        presets = agent.ok(agent.get("/tts/presets"))
        assert set(presets) == {"emotion", "style", "dialect"}
        assert all(set(o) == {"key", "label"} for group in presets.values() for o in group)
        voices = agent.ok(agent.get("/voices"))
        assert voices[0]["name"] == "中文女"
        demo = agent.client.get(voices[0]["demoUrl"][len(BASE):])
        assert demo.status_code == 200 and demo.mimetype == "audio/mpeg"
        path = agent.data_dir / "demo.mp3"
        path.write_bytes(demo.get_data())
        assert ffprobe(str(path))["streams"][0]["codec_name"] == "mp3"

    def test_synthesis_task_gives_speech_ffprobe_reads(self, agent):
        result = agent.done(agent.post("/voice/synthesize", {"text": "你好，今天天气很好。", "voiceName": "中文男",
                                                             "speed": 1.5, "emotion": "happy", "style": "news",
                                                             "dialect": "cantonese", "instruct": "语气自然"}))
        info = ffprobe(agent.file(result["audioUrl"]))
        assert info["streams"][0]["codec_name"] == "mp3"
        assert 0.5 < float(info["format"]["duration"]) < 10
        assert result["duration"] > 0.5

    def test_presets_speed_and_voice_reach_espeak(self, app):
        speech = app.extensions["live_agent"].speech
        plain = speech.parameters()
        assert plain["voice"] == "cmn+f2"
        assert speech.parameters(speed=2.0)["rate"] == 2 * plain["rate"]
        assert speech.parameters(voice_name="中文男")["pitch"] < plain["pitch"]
        assert speech.parameters(dialect="cantonese")["voice"] == "yue+f2"
        assert speech.parameters(emotion="happy")["pitch"] > plain["pitch"]
        # An instruction naming a preset applies it.
        assert speech.parameters(instruct="请用悲伤的语气")["rate"] < plain["rate"]

    def test_longer_text_speaks_longer_and_in_pieces(self, agent):
        short = agent.done(agent.post("/voice/synthesize", {"text": "你好。"}))["duration"]
        long_text = "今天我们来聊一聊本地口播服务的使用方法。" * 12
        task = agent.wait(agent.post("/voice/synthesize", {"text": long_text}))
        assert task["result"]["duration"] > 5 * short

    def test_registered_voice_is_listed_playable_and_pitched_like_the_sample(self, agent, tone_wav):
        agent.ok(agent.post("/voice/register", data={"audio": (io.BytesIO(tone_wav), "recording.webm"),
                                                     "name": " 我的声音 "}))
        mine = next(v for v in agent.ok(agent.get("/voices")) if v["name"] == "我的声音")
        assert ffprobe(agent.file(mine["demoUrl"]))["streams"][0]["codec_name"] == "mp3"
        speech = agent.client.application.extensions["live_agent"].speech
        record = next(v for v in speech._registered() if v["name"] == "我的声音")
        assert 200 < record["f0"] < 240 and record["variant"] == "f2"
        result = agent.done(agent.post("/voice/synthesize", {"text": "你好。", "voiceName": "我的声音"}))
        assert result["audioUrl"].endswith(".mp3")
        # A taken name is refused and the voice it names stays as it was.
        assert "音色名称已存在" in agent.refused(agent.post("/voice/register", data={
            "audio": (io.BytesIO(tone_wav), "again.webm"), "name": "我的声音"}))
        assert [v["name"] for v in agent.ok(agent.get("/voices"))].count("我的声音") == 1
        assert [p.name for p in (agent.data_dir / "temp/live_agent/voices").glob("*.mp3")] == [mine["demoUrl"].rsplit("/", 1)[1]]
        assert "与内置音色重名" in agent.refused(agent.post("/voice/register", data={
            "audio": (io.BytesIO(tone_wav), "r.webm"), "name": "中文女"}))

    @pytest.mark.parametrize("source,problem", [
        (["sine=frequency=220:duration=0.4"], "录音太短"),
        # a faint hiss stays under the threshold; a quiet voice is above it
        (["anoisesrc=r=48000:a=0.0005:d=2"], "录音没有声音"),
        (["sine=frequency=220:duration=2", "-af", "volume=0.05"], None),
    ])
    def test_a_recording_needs_length_and_sound(self, agent, tmp_path, source, problem):
        wav = make_media(tmp_path, "r.wav", "-f", "lavfi", "-i", *source, "-ac", "1")
        resp = agent.post("/voice/register", data={"audio": (io.BytesIO(wav), "recording.webm"), "name": "试试"})
        names = lambda: [v["name"] for v in agent.ok(agent.get("/voices"))]  # noqa: E731
        if problem is None:
            agent.ok(resp)
            assert "试试" in names()
            return
        assert problem in agent.refused(resp)
        assert "试试" not in names()
        assert not list((agent.data_dir / "temp/live_agent/voices").glob("*.mp3"))


class TestScript:
    @pytest.mark.parametrize("body,text,title", [
        ({"text": "大家好，今天分享三个省钱技巧。"}, "大家好，今天分享三个省钱技巧。", "大家好，今天分享三个省钱技巧"),
        ({"videoUrl": "https://v.douyin.com/abc123/",
          "shareText": "7.66 复制打开抖音，看看【三个省钱技巧】每天都能用 #省钱 #生活 https://v.douyin.com/abc123/ "
                       "xYz:/ 08/09"},
         "三个省钱技巧 每天都能用", "三个省钱技巧"),
    ])
    def test_text_passes_and_share_text_loses_its_link(self, agent, body, text, title):
        data = agent.ok(agent.post("/script/extract", body))
        assert data["text"] == text and data["title"] == title and "http" not in data["text"]
        assert isinstance(data["keywords"], list)

    def test_share_keywords_are_its_hashtags(self, agent):
        data = agent.ok(agent.post("/script/extract", {"shareText": "好物推荐 #露营 #户外 https://x.cn/a"}))
        assert data["keywords"] == ["露营", "户外"]


class TestUploads:
    def test_face_cover_and_music_are_stored_and_served(self, agent, face_png, tone_wav, tmp_path):
        face = agent.ok(agent.upload("/upload/face", "face", face_png, "a.png"))["faceUrl"]
        assert ffprobe(agent.file(face))["streams"][0]["width"] == 64
        clip = make_media(tmp_path, "clip.mp4", "-f", "lavfi", "-i", "testsrc=size=64x64:rate=10:duration=1")
        assert agent.ok(agent.upload("/upload/face", "face", clip, "c.mp4"))["faceUrl"].endswith(".mp4")
        cover = agent.ok(agent.upload("/upload/cover", "cover", face_png, "c.png"))
        assert cover["coverUrl"] == cover["url"] and cover["url"].endswith(".png")
        bgm = agent.ok(agent.upload("/upload/bgm", "bgm", tone_wav, "m.wav"))["bgmUrl"]
        assert ffprobe(agent.file(bgm))["streams"][0]["codec_type"] == "audio"


class TestVideo:
    def test_generate_from_a_picture_at_the_asked_size_and_rate(self, agent, video_url, speech_url):
        info = ffprobe(agent.file(video_url))
        v = video_stream(info)
        assert (v["width"], v["height"], v["avg_frame_rate"]) == (128, 128, "25/1") and has_audio(info)
        speech = float(ffprobe(agent.file(speech_url))["format"]["duration"])
        assert abs(float(info["format"]["duration"]) - speech) < 0.3

    def test_the_mouth_moves_with_the_speech(self, app):
        import numpy as np
        from liveagent.video import Mouth
        frame = np.full((128, 128, 3), 180, dtype=np.uint8)
        frame[90:100] = 40  # a lip line inside the mouth box
        mouth = Mouth(128, 128, {"openGain": 0.55, "zoomGain": 0.0}, {"mouth": {"x0": .36, "x1": .64, "y0": .62,
                                                                                "y1": .80}})
        assert (mouth.apply(frame, 0.0) == frame).all()
        assert (mouth.apply(frame, 1.0) != frame).any()

    def test_generate_from_a_video_face_and_the_default_face(self, agent, speech_url, tmp_path):
        clip = make_media(tmp_path, "clip.mp4", "-f", "lavfi", "-i", "testsrc=size=96x64:rate=10:duration=0.5")
        face = agent.ok(agent.upload("/upload/face", "face", clip, "c.mp4"))["faceUrl"]
        v = video_stream(ffprobe(agent.file(agent.done(agent.post(
            "/video/generate", {"audioUrl": speech_url, "faceUrl": face, "resolution": 64, "fps": 30}))["videoUrl"])))
        assert (v["width"], v["height"], v["avg_frame_rate"]) == (96, 64, "30/1")
        # Without a face the default face of the models, with the first engine's size from the quality.
        v = video_stream(ffprobe(agent.file(agent.done(agent.post(
            "/video/generate", {"audioUrl": speech_url, "engine": "wav2lip (快速)", "quality": "sd (标清)"}))
            ["videoUrl"])))
        assert (v["width"], v["height"]) == (256, 256)

    def test_info_trim_and_audio(self, agent, video_url, spawned, tmp_path):
        info = agent.ok(agent.post("/video/info", {"videoUrl": video_url}))
        assert info["video"]["width"] == 128 and info["video"]["fps"] == 25 and info["duration"] > 0.5
        trimmed = agent.done(agent.post("/video/trim", {"videoUrl": video_url, "startSec": 0.2, "durationSec": 0.5}))
        assert abs(float(ffprobe(agent.file(trimmed["videoUrl"]))["format"]["duration"]) - 0.5) < 0.15
        # The sound was kept when each video was made: the download runs nothing.
        spawned.clear()
        newest = agent.get("/video/audio-extract")
        named = agent.get("/video/audio-extract", query_string={"videoUrl": video_url})
        assert spawned == []
        assert newest.status_code == 200 and "attachment" in newest.headers["Content-Disposition"]
        assert newest.mimetype == named.mimetype == "audio/mpeg"
        for resp, seconds in ((newest, 0.5), (named, info["duration"])):
            path = tmp_path / "sound.mp3"
            path.write_bytes(resp.get_data())
            sound = ffprobe(str(path))
            assert [s["codec_type"] for s in sound["streams"]] == ["audio"]
            assert abs(float(sound["format"]["duration"]) - seconds) < 0.2

    @pytest.mark.parametrize("fields,codec,speed", [
        ({"format": "mp4", "captionSwitch": True, "captionMode": "all", "normalizeAudio": True}, "h264", 1),
        ({"format": "webm", "captionSwitch": True, "captionMode": "word", "speed": 2.0, "fadeIn": 0.2}, "vp8", 2),
        ({"format": "mov", "captionSwitch": True, "captionMode": "pair", "removeSilence": True,
          "voiceVolume": 1.5, "fadeOut": 0.3}, "h264", 1),
        ({"format": "gif", "captionSwitch": False, "speed": 0.5}, "gif", 0.5),
    ])
    def test_edit_makes_the_asked_format_and_timing(self, agent, video_url, fields, codec, speed):
        before = float(ffprobe(agent.file(video_url))["format"]["duration"])
        body = {"videoUrl": video_url, "captionMode": "all", "captionSwitch": False, "bgmName": "",
                "voiceVolume": 1, "bgmVolume": 0.3, "removeSilence": False, "normalizeAudio": False, "speed": 1,
                "fadeIn": 0, "fadeOut": 0, "videoTitle": "标题", "format": "mp4", **fields}
        result = agent.done(agent.post("/video/edit", body))
        info = ffprobe(agent.file(result["videoUrl"]))
        assert video_stream(info)["codec_name"] == codec
        assert has_audio(info) is (codec != "gif")
        if not fields.get("removeSilence"):
            assert abs(float(info["format"]["duration"]) - before / speed) < 0.25

    def test_edit_mixes_background_music(self, agent, video_url, tone_wav):
        bgm = agent.ok(agent.upload("/upload/bgm", "bgm", tone_wav, "m.wav"))["bgmUrl"]
        result = agent.done(agent.post("/video/edit", {"videoUrl": video_url, "bgmName": bgm, "bgmVolume": 0.5}))
        assert has_audio(ffprobe(agent.file(result["videoUrl"])))

    def test_captions_follow_the_spoken_text(self):
        from liveagent.video import captions_ass
        ass = captions_ass("第一句话，第二句。", 2.0, "all", 128, 128)
        # Each piece gets the share of the time its length asks for: 4 of 7 characters.
        assert "Dialogue: 0,0:00:00.00,0:00:01.14,Default,第一句话" in ass
        assert ass.count("Dialogue") == 2
        assert captions_ass("第一句话，第二句。", 2.0, "word", 128, 128).count("Dialogue") == 7
        assert "第一句话\\N第二句" in captions_ass("第一句话，第二句。", 2.0, "pair", 128, 128)

    def test_export_with_watermark_and_a_download_name(self, agent, video_url):
        result = agent.done(agent.post("/video/export", {"videoUrl": video_url, "title": "我的/视频",
                                                         "watermark": True}))
        assert "download=1" in result["downloadUrl"]
        resp = agent.client.get(result["downloadUrl"][len(BASE):])
        assert resp.status_code == 200 and "attachment" in resp.headers["Content-Disposition"]
        assert has_audio(ffprobe(agent.file(result["videoUrl"])))

    def test_cover_from_a_frame_or_from_a_picture_with_a_title(self, agent, video_url, face_png):
        from_frame = agent.ok(agent.post("/video/cover", {"videoUrl": video_url, "timePos": "1.0"}))["coverUrl"]
        assert video_stream(ffprobe(agent.file(from_frame)))["width"] == 128
        picture = agent.ok(agent.upload("/upload/cover", "cover", face_png, "c.png"))["coverUrl"]
        titled = agent.ok(agent.post("/video/cover", {"videoUrl": video_url, "coverUrl": picture,
                                                      "coverTitle": "封面标题"}))["coverUrl"]
        assert video_stream(ffprobe(agent.file(titled)))["width"] == 64


PLAYLISTS = [
    "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1,\nfile://{private}\n#EXT-X-ENDLIST\n",
    "ffconcat version 1.0\nfile '{private}'\n",
]


class TestFetch:
    """Web addresses in a call are fetched once, from public hosts or the configured origin only."""

    @pytest.mark.parametrize("address", [
        "http://127.0.0.1:{port}/clip.mp4", "http://localhost:{port}/clip.mp4", "http://[::1]:{port}/clip.mp4",
        "http://[::ffff:127.0.0.1]:{port}/clip.mp4", "http://0.0.0.0:{port}/clip.mp4", "http://10.0.0.1/clip.mp4",
        "http://192.168.1.20:{port}/clip.mp4", "http://169.254.169.254/latest/meta-data/",
        "http://224.0.0.1/clip.mp4", "http://[fe80::1]/clip.mp4",
        # a foreign host with our files path is fetched like any other address, never read from disk
        "http://127.0.0.2:8020/api/live-agent/files/video/{own}",
    ])
    def test_local_and_private_addresses_are_refused_before_connecting(self, agent, peer, clip, data_dir, address):
        peer.serve("/clip.mp4", clip)
        (data_dir / "temp/live_agent/video/own.mp4").write_bytes(clip)
        body = {"videoUrl": address.format(port=peer.port, own="own.mp4")}
        assert "不允许下载本机或内网地址的素材" in agent.refused(agent.post("/video/info", body))
        assert peer.hits == []

    def test_the_configured_origin_is_fetched_and_its_redirects_checked(self, trusting, peer, clip):
        other = type(peer)()
        try:
            peer.serve("/clip.mp4", clip)
            other.serve("/clip.mp4", clip)
            peer.serve("/here", b"", 302, [("Location", "/clip.mp4")])
            peer.serve("/away", b"", 302, [("Location", other.url("/clip.mp4"))])
            info = trusting.ok(trusting.post("/video/info", {"videoUrl": peer.url("/here")}))
            assert info["video"]["width"] == 64
            assert "不允许下载本机或内网地址的素材" in trusting.refused(
                trusting.post("/video/info", {"videoUrl": peer.url("/away")}))
            assert peer.hits == ["/here", "/clip.mp4", "/away"] and other.hits == []
        finally:
            other.close()

    @pytest.mark.parametrize("playlist", PLAYLISTS)
    def test_a_playlist_naming_a_local_file_is_no_media(self, trusting, peer, clip, tmp_path, playlist):
        private = tmp_path / "private.mp4"
        private.write_bytes(clip)
        text = playlist.format(private=private).encode()
        peer.serve("/list", text)
        listed = trusting.post("/video/info", {"videoUrl": peer.url("/list")})
        assert "不是可识别的媒体文件" in trusting.refused(listed)
        for path, field in (("/upload/face", "face"), ("/upload/bgm", "bgm")):
            assert "不是可识别的" in trusting.refused(trusting.upload(path, field, text, "list.m3u8"))
        trimmed = trusting.wait(trusting.post("/video/trim", {"videoUrl": peer.url("/list"), "durationSec": 1}))
        assert trimmed["status"] == "failed"

    def test_fetched_files_go_when_their_call_ends(self, trusting, peer, clip, data_dir):
        def trickle_body(req):
            req.send_response(200)
            req.send_header("Content-Length", "1000")
            req.end_headers()
            for _ in range(200):
                req.wfile.write(b"\0")
                req.wfile.flush()
                time.sleep(0.1)

        def trickle_headers(req):
            req.wfile.write(b"HTTP/1.1 200 OK\r\n")
            for _ in range(200):
                req.wfile.write(b"X: 1\r\n")
                req.wfile.flush()
                time.sleep(0.1)

        def huge(req):
            req.send_response(200)
            req.send_header("Content-Length", str(10 ** 12))
            req.end_headers()
            time.sleep(20)

        peer.serve("/clip.mp4", clip)
        peer.serve("/empty", b"")
        peer.routes.update({"/slow-body": trickle_body, "/slow-headers": trickle_headers, "/huge": huge})
        url = peer.url
        assert trusting.ok(trusting.post("/video/info", {"videoUrl": url("/clip.mp4")}))["duration"] > 0.5
        # a task keeps its fetched file until it has run
        trimmed = trusting.done(trusting.post("/video/trim", {"videoUrl": url("/clip.mp4"), "durationSec": 0.5}))
        assert trimmed["videoUrl"].startswith(BASE)
        # each refusal is an envelope with its code, an empty 200 answer included
        for path, text in (("/missing", "无法下载素材（HTTP 404）"), ("/empty", "素材文件为空"),
                           ("/huge", "素材文件过大"), ("/slow-body", "下载素材超时"), ("/slow-headers", "下载素材超时")):
            assert text in trusting.refused(trusting.post("/video/info", {"videoUrl": url(path)}))
        assert work_files(data_dir, "fetched") == [] and work_files(data_dir, "tmp") == []


class TestQueue:
    def test_one_worker_first_in_first_out_with_true_positions(self, agent, app):
        queue = app.extensions["live_agent"].tasks
        release, order = threading.Event(), []

        def blocker(task):
            release.wait(10)
            order.append("blocker")
            return {}

        first = queue.submit("block", blocker)["taskId"]
        # the worker takes the blocker before the next two arrive
        deadline = time.monotonic() + 10
        while agent.ok(agent.get("/tasks/" + first))["queueStatus"] != "running" and time.monotonic() < deadline:
            time.sleep(0.01)
        a = agent.ok(agent.post("/voice/synthesize", {"text": "一。"}))
        b = agent.ok(agent.post("/voice/synthesize", {"text": "二。"}))
        assert (b["queueStatus"], b["queuePosition"], b["queueWaitingCount"]) == ("queued", 3, 2)
        assert agent.ok(agent.get("/tasks/" + first))["queueStatus"] == "running"
        seen = agent.ok(agent.get("/tasks/" + a["taskId"]))
        assert (seen["queuePosition"], seen["queueWaitingCount"]) == (2, 1)
        assert seen["queueMessage"] == "本机算力任务按顺序执行，当前排队第 2 位，前方等待 1 个任务"
        release.set()
        done_b = agent.wait(agent.get("/tasks/" + b["taskId"]))
        done_a = agent.ok(agent.get("/tasks/" + a["taskId"]))
        assert done_a["status"] == done_b["status"] == "success" and order == ["blocker"]
        assert (done_b["queueStatus"], done_b["progress"]) == ("done", 100)

    def test_a_failing_task_reports_its_text_and_the_worker_goes_on(self, agent, app):
        queue = app.extensions["live_agent"].tasks

        def broken(task):
            raise RuntimeError("boom")

        failed = agent.wait(agent.client.get("/api/live-agent/tasks/" + queue.submit("x", broken)["taskId"]))
        assert failed["status"] == "failed" and "boom" in failed["error"]
        assert agent.done(agent.post("/voice/synthesize", {"text": "好。"}))["audioUrl"]


class TestBadInput:
    @pytest.mark.parametrize("path,body,code,text", [
        ("/voice/synthesize", {}, 400, "缺少参数 text"),
        ("/voice/synthesize", {"text": "  "}, 400, "缺少参数 text"),
        ("/voice/synthesize", {"text": "好", "speed": 3}, 400, "参数 speed 应在 0.5 到 2 之间"),
        ("/voice/synthesize", {"text": "好", "speed": "快"}, 400, "参数 speed 应为数字"),
        ("/voice/synthesize", {"text": "好", "emotion": "sleepy"}, 400, "未知的情感: sleepy"),
        ("/voice/synthesize", {"text": "好", "voiceName": "无此音色"}, 400, "音色不存在: 无此音色"),
        ("/voice/synthesize", {"text": "好" * 5001}, 400, "参数 text 过长"),
        ("/script/extract", {}, 400, "缺少参数 text"),
        ("/script/extract", {"videoUrl": "https://v.douyin.com/x/"}, 400, "仅凭视频链接无法提取文案"),
        ("/video/generate", {"faceUrl": ""}, 400, "缺少参数 audioUrl"),
        ("/video/generate", {"audioUrl": "blob:qel://app/1"}, 400, "素材未上传到本地服务"),
        ("/video/generate", {"audioUrl": "/etc/passwd"}, 400, "不支持的文件地址"),
        ("/video/generate", {"audioUrl": "file:///etc/passwd"}, 400, "不支持的文件地址"),
        ("/video/info", {"videoUrl": BASE + "/api/live-agent/files/../../../etc/passwd"}, 400, "超出数据目录"),
        ("/video/info", {"videoUrl": "/api/live-agent/files/%2e%2e/%2e%2e/models/x"}, 400, "超出数据目录"),
        ("/video/info", {"videoUrl": BASE + "/api/live-agent/files/video/none.mp4"}, 404, "文件不存在"),
        ("/video/trim", {"videoUrl": ""}, 400, "缺少参数 videoUrl"),
        ("/video/edit", {"videoUrl": "x", "format": "avi"}, 400, "不支持的文件地址"),
        ("/video/export", {}, 400, "缺少参数 videoUrl"),
        ("/video/cover", {"timePos": 1}, 400, "缺少参数 videoUrl"),
    ])
    def test_refused_with_a_chinese_text(self, agent, path, body, code, text):
        assert text in agent.refused(agent.post(path, body), code)

    def test_uploads_that_are_not_media_write_nothing(self, agent, data_dir, face_png):
        work = data_dir / "temp/live_agent"
        before = sorted(p.relative_to(work) for p in work.rglob("*") if p.is_file())
        for path, field in (("/upload/face", "face"), ("/upload/cover", "cover"), ("/upload/bgm", "bgm")):
            assert "不是可识别的" in agent.refused(agent.upload(path, field, b"not media at all", "x.jpg"))
        assert "不是可识别的音频" in agent.refused(agent.upload("/upload/bgm", "bgm", face_png, "x.png"))
        assert "缺少上传文件 face" in agent.refused(agent.post("/upload/face", data={}))
        assert "上传的文件为空" in agent.refused(agent.upload("/upload/face", "face", b"", "x.png"))
        assert "缺少参数 name" in agent.refused(agent.upload("/voice/register", "audio", b"x", "r.webm"))
        assert "不是可识别的音频" in agent.refused(agent.post("/voice/register", data={
            "audio": (io.BytesIO(b"junk"), "r.webm"), "name": "坏"}))
        after = sorted(p.relative_to(work) for p in work.rglob("*") if p.is_file())
        assert after == before
        assert agent.ok(agent.get("/health"))["service"] == "live-agent-python"

    def test_a_link_out_of_the_work_folder_is_refused(self, agent, clip, tmp_path_factory):
        outside = tmp_path_factory.mktemp("outside") / "private.mp4"
        outside.write_bytes(clip)
        (agent.data_dir / "temp/live_agent/video/link.mp4").symlink_to(outside)
        own = BASE + "/api/live-agent/files/video/link.mp4"
        assert "超出数据目录" in agent.refused(agent.post("/video/info", {"videoUrl": own}))
        assert "超出数据目录" in agent.refused(agent.get("/files/video/link.mp4"))

    def test_unknown_task_and_files_outside_are_refused(self, agent):
        assert agent.refused(agent.get("/tasks/nope"), 404) == "任务不存在或已过期"
        assert "超出数据目录" in agent.refused(agent.get("/files/%2e%2e/%2e%2e/models/x"))
        assert agent.refused(agent.get("/files/video/nothing.mp4"), 404) == "文件不存在或已被清理"
        assert agent.refused(agent.get("/no/such/call"), 404) == "接口不存在"
        assert "请先生成数字人视频" in agent.refused(agent.get("/video/audio-extract"), 404)

    def test_a_trim_past_the_end_fails_as_a_task(self, agent, video_url):
        task = agent.wait(agent.post("/video/trim", {"videoUrl": video_url, "startSec": 99, "durationSec": 1}))
        assert task["status"] == "failed" and "起始时间超出视频时长" in task["error"]
