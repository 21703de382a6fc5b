"""Video generation, short drama and drama characters as task kinds, with the image and video reference
uploads they use, and the dev switch that makes a share of these tasks fail or finish empty.

The videos are real MP4 files made with ffmpeg: the prompt on a moving gradient at the asked ratio,
resolution and duration, with a silent sound track. A character comes from a reference video: its
username from the video, its profile picture a frame of it.
"""
import hashlib
import json
import os
import re
import secrets
import subprocess
import tempfile
import textwrap
from urllib.parse import urlsplit

from flask import Blueprint, current_app, g, request

from . import images, imaging, models, outcomes, tasks
from .web import Refusal, body, db, member_required, now, ok, text

bp = Blueprint("videos", __name__)

VIDEO_TASK = "video_model_generate"
DRAMA_TASK = "short_drama_generate"
CHARACTER_TASK = "short_drama_character_create"
MAX_PROMPT = 3000
VIDEO_REFERENCE_LIMIT = 50 * 1024 * 1024
SHORT_SIDE = {"480p": 480, "720p": 720, "1080p": 1080}
PRICE_CENTS_PER_SECOND = {"480p": 3, "720p": 5, "1080p": 10}
CHARACTER_PRICE_CENTS = 20
FFMPEG_TIMEOUT = 120

DEFAULTS = {"modes": ["text2video", "image2video"], "durations": [4, 8, 12],
            "aspectRatios": ["16:9", "9:16", "1:1"], "resolutions": ["720p", "1080p"]}

# ffprobe's container names, and the type each is served as
CONTAINERS = {"mov,mp4,m4a,3gp,3g2,mj2": "video/mp4", "matroska,webm": "video/webm"}


# --- rendering

def pixel_size(ratio, resolution):
    """Width and height, both even: the short side from the resolution, the long one from the ratio."""
    short = SHORT_SIDE.get(resolution, 720)
    try:
        w, h = (float(p) for p in ratio.split(":"))
        if w <= 0 or h <= 0:
            raise ValueError
    except (AttributeError, ValueError):
        w, h = 16.0, 9.0
    long_side = round(short * max(w, h) / min(w, h) / 2) * 2
    return (long_side, short) if w >= h else (short, long_side)


def _font():
    return next((p for p in imaging.FONT_PATHS if os.path.exists(p)), None)


def _ffmpeg(args):
    try:
        done = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", *args],
                              capture_output=True, timeout=FFMPEG_TIMEOUT)
    except (OSError, subprocess.TimeoutExpired):
        return False
    return done.returncode == 0


def render_video(prompt, ratio, resolution, seconds, label):
    """The MP4 bytes of a clip, or None when ffmpeg could not make it."""
    width, height = pixel_size(ratio, resolution)
    start, end = (bytes(c).hex() for c in imaging._colours(prompt))
    font_size = max(16, min(width, height) // 14)
    lines = []
    for paragraph in (prompt.strip() or "QEL AI").splitlines():
        lines.extend(textwrap.wrap(paragraph, max(4, int(width * 0.8) // font_size)) or [""])
    lines = lines[:max(1, int(height * 0.7) // int(font_size * 1.4))]
    font = _font()
    with tempfile.TemporaryDirectory() as work:
        words, caption, out = (os.path.join(work, n) for n in ("words.txt", "label.txt", "out.mp4"))
        with open(words, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
        with open(caption, "w", encoding="utf-8") as f:
            f.write(label)
        font_arg = ":fontfile=%s" % font if font else ""
        # the texts come from files and are not expanded, so no prompt can reach the filter syntax
        draw = ("drawtext=textfile=%s%s:expansion=none:fontsize=%d:fontcolor=white:shadowcolor=black:shadowx=2:"
                "shadowy=2:line_spacing=%d:x=(w-text_w)/2:y=(h-text_h)/2,"
                "drawtext=textfile=%s%s:expansion=none:fontsize=%d:fontcolor=white:x=%d:y=h-%d"
                % (words, font_arg, font_size, font_size // 3, caption, font_arg, font_size // 2,
                   font_size // 2, font_size))
        ok_ = _ffmpeg(["-f", "lavfi", "-i", "gradients=s=%dx%d:d=%s:r=24:speed=0.02:c0=0x%s:c1=0x%s"
                       % (width, height, seconds, start, end),
                       "-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo", "-t", str(seconds), "-vf", draw,
                       "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                       "-shortest", "-movflags", "+faststart", out])
        if not ok_:
            return None
        with open(out, "rb") as f:
            return f.read()


def probe(path):
    """The container name and duration in seconds of a file with a video stream, else None."""
    try:
        done = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=format_name,duration:stream=codec_type",
                               "-of", "json", path], capture_output=True, timeout=30)
        info = json.loads(done.stdout or b"{}")
    except (OSError, subprocess.TimeoutExpired, ValueError):
        return None
    if done.returncode != 0 or not any(s.get("codec_type") == "video" for s in info.get("streams", [])):
        return None
    fmt = info.get("format", {})
    try:
        duration = float(fmt.get("duration") or 0)
    except ValueError:
        duration = 0.0
    return fmt.get("format_name", ""), duration


def frame_picture(path, at_seconds):
    """A PNG of the frame at that time (the last one when the video is shorter), or None."""
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "frame.png")
        for seek in (at_seconds, 0):
            if _ffmpeg(["-ss", str(seek), "-i", path, "-frames:v", "1", "-vf", "scale=256:-2", out]) \
                    and os.path.exists(out):
                with open(out, "rb") as f:
                    return f.read()
    return None


# --- workers

def make_video(job, label):
    outcome = SWITCH.next()
    if outcome == "fail":
        raise tasks.TaskFailed("VIDEO_E500", "视频生成失败：模型暂时无法处理该描述（开发开关）")
    if outcome == "empty":
        return {"videos": []}
    req = job.request
    content = render_video(req["prompt"], req["aspectRatio"], req["resolution"], int(req["duration"]),
                           "%s · %s · %s · %ss" % (label, req["aspectRatio"], req["resolution"], req["duration"]))
    if content is None:
        raise tasks.TaskFailed("VIDEO_E500", "视频渲染失败，请稍后重试")
    url = images.absolute(job.save_media(content, "video.mp4", "video/mp4"))
    return {"videoUrl": url, "videos": [{"url": url}]}


def make_character(job):
    outcome = SWITCH.next()
    if outcome == "fail":
        raise tasks.TaskFailed("DRAMA_E500", "角色创建失败：参考视频中未识别到角色（开发开关）")
    if outcome == "empty":
        return {"characters": []}
    req = job.request
    row = db().execute("SELECT * FROM media WHERE id = ?", (req["mediaId"],)).fetchone()
    if row is None:
        raise tasks.TaskFailed("DRAMA_E404", "参考视频已不存在")
    path = os.path.join(current_app.config["MEDIA_DIR"], row["file_name"])
    picture = frame_picture(path, req["start"])
    if picture is None:
        raise tasks.TaskFailed("DRAMA_E500", "无法读取参考视频画面")
    with open(path, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    # the same reference gives the same name: a repeated creation names the character again
    stem = re.sub(r"[^a-z0-9]+", "", os.path.splitext(row["name"])[0].lower())[:12] or "role"
    username = "%s.%s" % (stem, digest[:4])
    return {"characters": [{"username": username, "characterId": "char_" + digest[:12],
                            "profilePictureUrl": images.absolute(job.save_media(picture, "profile.png",
                                                                                "image/png"))}]}


def _stages(kind):
    return [(0.0, "排队中"), (0.1, "正在生成%s" % kind), (0.85, "正在合成视频")]


VIDEO_KIND = tasks.register(tasks.TaskKind(VIDEO_TASK, lambda job: make_video(job, "视频生成"), duration=5.0,
                                           stages=_stages("画面"), done_message="视频生成完成"))
DRAMA_KIND = tasks.register(tasks.TaskKind(DRAMA_TASK, lambda job: make_video(job, "短剧"), duration=5.0,
                                           stages=_stages("分镜"), done_message="短剧视频生成完成"))
CHARACTER_KIND = tasks.register(tasks.TaskKind(CHARACTER_TASK, make_character, duration=3.0,
                                               stages=[(0.0, "排队中"), (0.2, "正在识别角色")],
                                               done_message="角色创建完成"))


SWITCH = outcomes.OutcomeSwitch("VIDEO_OUTCOMES", [VIDEO_KIND, DRAMA_KIND, CHARACTER_KIND])


@bp.get("/__dev/video-tasks")
def get_outcomes():
    return ok(SWITCH.answer())


@bp.post("/__dev/video-tasks")
def set_outcomes():
    return ok(SWITCH.update(body()))


# --- request checks

def _choices(caps, key):
    value = caps.get(key)
    return [str(v) for v in (value if isinstance(value, list) and value else DEFAULTS[key])]


def _own_media(url, code):
    """The member's upload an address of this server names, else refused."""
    parts = urlsplit(url) if isinstance(url, str) else None
    match = re.fullmatch(r"/media/([0-9a-f]{24})", parts.path) if parts and parts.scheme in ("http", "https") else None
    row = db().execute("SELECT * FROM media WHERE id = ? AND user_id = ?",
                       (match.group(1), g.user["id"])).fetchone() if match else None
    if row is None:
        raise Refusal("%s_E400 参考素材地址无效" % code)
    return row


def _references(data, key, code, wanted, content_prefix):
    urls = data.get(key) or []
    if not isinstance(urls, list) or not all(isinstance(u, str) for u in urls):
        raise Refusal("%s_E400 参考素材地址无效" % code)
    if not wanted:
        return []
    if len(urls) != 1:
        raise Refusal("%s_E400 请上传一个参考素材" % code)
    if not _own_media(urls[0], code)["content_type"].startswith(content_prefix):
        raise Refusal("%s_E400 参考素材类型不符" % code)
    return urls


def read_video_request(data, model_type, code):
    """The checked request of a video or short-drama generation, as the task stores and lists it."""
    model = models.require_model(text(data, "modelId"), model_type)
    caps = model.get("videoCapabilities") or {}
    mode = text(data, "mode") or "text2video"
    if mode not in _choices(caps, "modes"):
        raise Refusal("%s_E400 当前渠道不支持该生成模式" % code)
    if mode == "video2video" and caps.get("supportsVideo2Video") is not True:
        raise Refusal("%s_E400 当前渠道不支持视频生视频" % code)
    if mode == "image2video" and caps.get("supportsImage2Video") is False:
        raise Refusal("%s_E400 当前渠道不支持图生视频" % code)
    prompt = text(data, "prompt")
    if not prompt:
        raise Refusal("%s_E400 提示词不能为空" % code)
    if len(prompt) > MAX_PROMPT:
        raise Refusal("%s_E400 提示词最多 %d 字" % (code, MAX_PROMPT))
    req = {"modelId": model["id"], "mode": mode, "prompt": prompt}
    for key, caps_key, what in (("resolution", "resolutions", "分辨率"), ("aspectRatio", "aspectRatios", "画面比例"),
                                ("duration", "durations", "时长")):
        value = text(data, key)
        if value not in _choices(caps, caps_key):
            raise Refusal("%s_E400 当前渠道不支持该%s" % (code, what))
        req[key] = value
    if model_type == "video":
        negative = text(data, "negativePrompt")
        if len(negative) > MAX_PROMPT:
            raise Refusal("%s_E400 负向提示词最多 %d 字" % (code, MAX_PROMPT))
        seed = text(data, "seed")
        if seed and not re.fullmatch(r"\d{1,10}", seed):
            raise Refusal("%s_E400 种子值应为整数" % code)
        req.update(negativePrompt=negative, seed=seed)
    req["image_urls"] = _references(data, "image_urls", code, mode == "image2video", "image/")
    if model_type == "video":
        req["video_urls"] = _references(data, "video_urls", code, mode == "video2video", "video/")
    req["n"] = 1
    return req


def _price(req):
    return PRICE_CENTS_PER_SECOND.get(req["resolution"], 5) * int(req["duration"])


@bp.post("/api/online-agent/video/model-generate")
@member_required
def video_generate():
    req = read_video_request(body(), "video", "VIDEO")
    task_id = tasks.submit(VIDEO_TASK, g.user, req, model_id=req["modelId"], cost_cents=_price(req))
    return ok({"taskId": task_id, "status": "pending"})


@bp.post("/api/online-agent/short-drama/generate")
@member_required
def drama_generate():
    req = read_video_request(body(), "short_drama", "DRAMA")
    task_id = tasks.submit(DRAMA_TASK, g.user, req, model_id=req["modelId"], cost_cents=_price(req))
    return ok({"taskId": task_id, "status": "pending"})


def _timestamps(value):
    match = re.fullmatch(r"\s*(\d+(?:\.\d+)?)\s*[,，]\s*(\d+(?:\.\d+)?)\s*", value or "")
    if not match or not 0 < float(match.group(2)) - float(match.group(1)) <= 3:
        raise Refusal("DRAMA_E400 角色出现时间格式应为 1,3（两个秒数，相隔不超过 3 秒）")
    return float(match.group(1))


def _task_video(task_id):
    row = db().execute("SELECT * FROM tasks WHERE id = ? AND user_id = ?", (task_id, g.user["id"])).fetchone()
    if row is not None:
        row = tasks.advance(row)
    if row is None or row["kind"] not in (VIDEO_TASK, DRAMA_TASK) or row["status"] != "success":
        raise Refusal("DRAMA_E400 未找到已完成的视频任务")
    return (json.loads(row["result"] or "{}") or {}).get("videoUrl", "")


@bp.post("/api/online-agent/short-drama/character/create")
@member_required
def character_create():
    data = body()
    model = models.require_model(text(data, "modelId"), "short_drama")
    if (model.get("videoCapabilities") or {}).get("supportsCharacterCreate") is not True:
        raise Refusal("DRAMA_E400 当前渠道不支持创建角色")
    start = _timestamps(text(data, "timestamps"))
    from_task, url = text(data, "from_task"), text(data, "url")
    if not from_task and not url:
        raise Refusal("DRAMA_E400 请提供参考视频或已完成的视频任务 ID")
    media = _own_media(_task_video(from_task) if from_task else url, "DRAMA")
    if not media["content_type"].startswith("video/"):
        raise Refusal("DRAMA_E400 参考素材不是视频")
    req = {"modelId": model["id"], "timestamps": text(data, "timestamps"), "mediaId": media["id"], "start": start,
           **({"from_task": from_task} if from_task else {"url": url})}
    task_id = tasks.submit(CHARACTER_TASK, g.user, req, model_id=model["id"], cost_cents=CHARACTER_PRICE_CENTS)
    return ok({"taskId": task_id, "status": "pending"})


# --- reference uploads

@bp.post("/api/online-agent/video/image-reference-upload")
@member_required
def image_reference_upload():
    return ok(images.save_reference_image("video-image-reference"))


@bp.post("/api/online-agent/video/reference-upload")
@member_required
def video_reference_upload():
    upload = request.files.get("file")
    if upload is None or not upload.filename:
        raise Refusal("VIDEO_E400 请选择参考视频")
    content = upload.read(VIDEO_REFERENCE_LIMIT + 1)
    if len(content) > VIDEO_REFERENCE_LIMIT:
        raise Refusal("VIDEO_E413 参考视频不能超过 50MB", 413)
    media_id = secrets.token_hex(12)
    folder = current_app.config["MEDIA_DIR"]
    with tempfile.NamedTemporaryFile(dir=folder, delete=False) as f:
        f.write(content)
    probed = probe(f.name) if content else None
    container = CONTAINERS.get(probed[0]) if probed else None
    if container is None:
        os.remove(f.name)
        raise Refusal("VIDEO_E400 仅支持 MP4 / WEBM / MOV 参考视频")
    # QuickTime and MP4 share one container name; the file's own type tells them apart
    content_type = "video/quicktime" if container == "video/mp4" and content[8:12] == b"qt  " else container
    extension = {"video/mp4": ".mp4", "video/webm": ".webm", "video/quicktime": ".mov"}[content_type]
    os.replace(f.name, os.path.join(folder, media_id + extension))
    name = upload.filename[:200]
    db().execute("INSERT INTO media (id, user_id, category, name, content_type, size, file_name, created_at)"
                 " VALUES (?, ?, 'video-reference', ?, ?, ?, ?, ?)",
                 (media_id, g.user["id"], name, content_type, len(content), media_id + extension, now()))
    return ok({"url": images.absolute("/media/" + media_id), "name": name, "size": len(content),
               "duration": round(probed[1], 3)})
