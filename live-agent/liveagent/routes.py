"""The HTTP calls of the live-agent. Long work is a task; everything answers the {code, msg, data} envelope."""
import os
import re
from dataclasses import dataclass
from urllib.parse import quote

from flask import Blueprint, current_app, g, request, send_file
from PIL import Image

from . import media, script
from .web import BadInput, body, flag_field, number_field, ok, text_field
from .video import CAPTION_MODES, ENGINES, FORMATS, QUALITY_CRF, option_word

bp = Blueprint("live_agent", __name__, url_prefix="/api/live-agent")
NAME_LIMIT = 32
UNSAFE_NAME = re.compile(r'[\\/:*?"<>|\x00-\x1f]')


@dataclass
class Service:
    settings: object
    files: object
    models: object
    speech: object
    video: object
    tasks: object


def svc():
    return current_app.extensions["live_agent"]


def resolve(url, name):
    """The local file behind a URL of the request; a fetched one is removed when the request ends, or when
    the task it is handed to by `submit` ends."""
    path, fetched = svc().files.resolve(url, name)
    if fetched:
        g.setdefault("fetched", []).append(path)
    return path


def _remove(paths):
    for path in paths:
        try:
            os.remove(path)
        except OSError:
            pass


@bp.teardown_request
def drop_fetched(_error):
    _remove(g.pop("fetched", []))


def submit(kind, work):
    held = g.pop("fetched", [])

    def run(task):
        try:
            return work(task)
        finally:
            _remove(held)

    return svc().tasks.submit(kind, run)


def need_models():
    if not svc().models.ready():
        raise BadInput("本地口播模型未就绪，请先在客户端安装模型", 503)


# --- service state


@bp.get("/health")
def health():
    return ok({"service": "live-agent-python", "status": "ok", "ready": svc().models.ready()})


@bp.get("/ready")
def ready():
    missing = svc().models.missing()
    return ok({"ready": not missing, "missing": missing, "engine": "espeak-ng + ffmpeg (development)"})


@bp.get("/tasks/<task_id>")
def task(task_id):
    return ok(svc().tasks.get(task_id))


@bp.get("/files/<path:rel>")
def served_file(rel):
    path = svc().files.inside(rel)
    if not os.path.isfile(path) or path.endswith(".meta.json"):
        raise BadInput("文件不存在或已被清理", 404)
    if request.args.get("download"):
        name = UNSAFE_NAME.sub("", request.args.get("name", "")).strip() or os.path.basename(path)
        return send_file(path, as_attachment=True, download_name=name, conditional=True)
    return send_file(path, conditional=True)


# --- speech


@bp.get("/voices")
def voices():
    need_models()
    return ok(svc().speech.voices())


@bp.get("/voices/demo/<voice_id>")
def voice_demo(voice_id):
    need_models()
    return send_file(svc().speech.demo(voice_id), mimetype="audio/mpeg", conditional=True)


@bp.get("/tts/presets")
def presets():
    need_models()
    return ok(svc().speech.presets())


@bp.post("/voice/synthesize")
def synthesize():
    need_models()
    data = body()
    text = text_field(data, "text", label="要合成的文案", limit=5000)
    s = svc()
    params = s.speech.parameters(voice_name=text_field(data, "voiceName", required=False),
                                 speed=number_field(data, "speed", 1.0, 0.5, 2.0),
                                 emotion=text_field(data, "emotion", required=False),
                                 style=text_field(data, "style", required=False),
                                 dialect=text_field(data, "dialect", required=False),
                                 instruct=text_field(data, "instruct", required=False, limit=500))

    def work(task):
        path, seconds = s.speech.synthesize(text, params, task.report)
        return {"audioUrl": s.files.url(path), "duration": round(seconds, 2)}

    return ok(submit("tts", work), msg="已提交")


def saved_upload(field):
    """The uploaded file of a form field in a temporary name; the caller validates it and keeps it or not."""
    upload = request.files.get(field)
    if upload is None or not upload.filename and not upload.content_length:
        raise BadInput(f"缺少上传文件 {field}")
    tmp = svc().files.temp_path("upload")
    upload.save(tmp)
    if os.path.getsize(tmp) == 0:
        os.remove(tmp)
        raise BadInput("上传的文件为空")
    return tmp


@bp.post("/voice/register")
def register_voice():
    need_models()
    name = text_field(request.form, "name", label="音色名称", limit=NAME_LIMIT)
    tmp = saved_upload("audio")
    try:
        return ok(svc().speech.register(name, tmp), msg="音色注册成功")
    finally:
        os.remove(tmp)


# --- script


@bp.post("/script/extract")
def extract():
    data = body()
    share = text_field(data, "shareText", required=False, limit=5000)
    text = text_field(data, "text", required=False, limit=5000)
    link = text_field(data, "videoUrl", required=False, limit=2000)
    source = share or text or ""
    if not source:
        if link:
            raise BadInput("仅凭视频链接无法提取文案，请粘贴完整的分享文案")
        raise BadInput("缺少参数 text（文案）或 shareText（分享文案）")
    result = script.extract(source)
    if not result["text"]:
        raise BadInput("未能从分享文案中提取到文字")
    return ok(result)


# --- uploads

IMAGE_EXT = {"JPEG": "jpg", "PNG": "png", "WEBP": "webp", "GIF": "gif", "BMP": "bmp"}


def image_ext(path):
    try:
        with Image.open(path) as im:
            im.verify()
            return IMAGE_EXT.get(im.format)
    except (OSError, ValueError, SyntaxError):
        return None


def container_ext(info):
    name = info["format"].get("format_name", "")
    for key, ext in (("mp4", "mp4"), ("webm", "webm"), ("matroska", "mkv"), ("mp3", "mp3"), ("wav", "wav"),
                     ("ogg", "ogg"), ("flac", "flac"), ("avi", "avi"), ("flv", "flv"), ("asf", "wmv"),
                     ("mpegts", "ts"), ("mpeg", "mpg")):
        if key in name.split(","):
            return ext
    return "media"


def keep_upload(field, kind, accept):
    tmp = saved_upload(field)
    try:
        ext = image_ext(tmp) if "image" in accept else None
        if ext is None:
            info = media.probe(tmp)
            if "video" in accept and media.stream(info, "video") and not media.is_still_image(info):
                ext = container_ext(info)
            elif "audio" in accept and media.stream(info, "audio"):
                ext = container_ext(info)
        if ext is None:
            what = {"image": "图片", "video": "视频", "audio": "音频"}
            raise BadInput("上传的文件不是可识别的" + "或".join(what[a] for a in accept))
        return svc().files.url(svc().files.keep(tmp, kind, ext))
    finally:
        if os.path.exists(tmp):
            os.remove(tmp)


@bp.post("/upload/face")
def upload_face():
    return ok({"faceUrl": keep_upload("face", "face", ("image", "video"))}, msg="上传成功")


@bp.post("/upload/cover")
def upload_cover():
    url = keep_upload("cover", "cover", ("image",))
    return ok({"coverUrl": url, "url": url}, msg="上传成功")


@bp.post("/upload/bgm")
def upload_bgm():
    return ok({"bgmUrl": keep_upload("bgm", "bgm", ("audio",))}, msg="上传成功")


# --- video


def video_input(data, name="videoUrl"):
    return resolve(text_field(data, name, label="视频地址", limit=2000), name)


@bp.post("/video/generate")
def generate():
    need_models()
    data = body()
    s = svc()
    audio = resolve(text_field(data, "audioUrl", label="驱动音频", limit=2000), "audioUrl")
    face_url = text_field(data, "faceUrl", required=False, limit=2000)
    face = resolve(face_url, "faceUrl") if face_url else s.models.default_face()
    engine = option_word(data.get("engine"), ENGINES, "engine", "wav2lip")
    quality = option_word(data.get("quality"), QUALITY_CRF, "quality", "hd")
    sharpen = number_field(data, "sharpen", 0, 0, 10)
    resolution = int(number_field(data, "resolution", 0, 64, 2160))
    fps = int(number_field(data, "fps", 25, 10, 60))
    enhance = flag_field(data, "enhance", False)

    def work(task):
        task.report(2, "正在分析驱动音频")
        path = s.video.generate(audio, face, engine, quality, sharpen, resolution, fps, enhance, task.report)
        info = s.video.info(path)
        return {"videoUrl": s.files.url(path), "duration": info["duration"], "engine": engine,
                "width": info["video"]["width"], "height": info["video"]["height"], "fps": info["video"]["fps"]}

    return ok(submit("generate", work), msg="已提交")


@bp.post("/video/info")
def video_info():
    return ok(svc().video.info(video_input(body())))


@bp.post("/video/trim")
def trim():
    data = body()
    s = svc()
    path = video_input(data)
    start = number_field(data, "startSec", 0, 0, 24 * 3600)
    length = number_field(data, "durationSec", None, 0.1, 24 * 3600)
    if length is None:
        raise BadInput("缺少参数 durationSec（时长）")

    def work(task):
        task.report(10, "正在裁剪视频")
        return {"videoUrl": s.files.url(s.video.trim(path, start, length))}

    return ok(submit("trim", work), msg="已提交")


@bp.post("/video/edit")
def edit():
    data = body()
    s = svc()
    path = video_input(data)
    bgm_url = text_field(data, "bgmName", required=False, limit=2000)
    options = {
        "captionSwitch": flag_field(data, "captionSwitch", False),
        "captionMode": option_word(data.get("captionMode"), CAPTION_MODES, "captionMode", "all"),
        "bgm": resolve(bgm_url, "bgmName") if bgm_url else None,
        "voiceVolume": number_field(data, "voiceVolume", 1.0, 0, 2),
        "bgmVolume": number_field(data, "bgmVolume", 0.3, 0, 1),
        "removeSilence": flag_field(data, "removeSilence", False),
        "normalizeAudio": flag_field(data, "normalizeAudio", False),
        "speed": number_field(data, "speed", 1.0, 0.5, 2.0),
        "fadeIn": number_field(data, "fadeIn", 0, 0, 5),
        "fadeOut": number_field(data, "fadeOut", 0, 0, 5),
        "videoTitle": text_field(data, "videoTitle", required=False, limit=100),
        "format": option_word(data.get("format"), FORMATS, "format", "mp4"),
    }
    if options["bgm"] and not media.stream(media.probe(options["bgm"]), "audio"):
        raise BadInput("背景音乐不是可识别的音频")

    def work(task):
        out = s.video.edit(path, options, task.report)
        return {"videoUrl": s.files.url(out), "format": options["format"]}

    return ok(submit("edit", work), msg="已提交")


@bp.post("/video/export")
def export():
    data = body()
    s = svc()
    path = video_input(data)
    title = text_field(data, "title", required=False, limit=100)
    watermark = flag_field(data, "watermark", False)

    def work(task):
        task.report(10, "正在导出视频")
        out = s.video.export(path, watermark)
        name = UNSAFE_NAME.sub("", title).strip() or "口播视频"
        url = s.files.url(out)
        return {"downloadUrl": url + "?download=1&name=" + quote(name + ".mp4"),
                "videoUrl": url, "watermark": watermark}

    return ok(submit("export", work), msg="已提交")


@bp.post("/video/cover")
def cover():
    data = body()
    s = svc()
    title = text_field(data, "coverTitle", required=False, limit=60)
    picture_url = text_field(data, "coverUrl", required=False, limit=2000)
    picture = resolve(picture_url, "coverUrl") if picture_url else None
    video = None if picture else video_input(data)
    time_pos = number_field(data, "timePos", 1.0, 0, 24 * 3600)
    return ok({"coverUrl": s.files.url(s.video.cover(video, time_pos, picture, title))}, msg="封面已生成")


@bp.get("/video/audio-extract")
def audio_extract():
    # Any page or media element can open this address: it only hands out the sound the task that made one of
    # our videos kept beside it, and never fetches or processes anything.
    s = svc()
    url = request.args.get("videoUrl", "").strip()
    if url:
        path = s.files.own(url)
        if path is None:
            raise BadInput("只能提取本地服务生成的视频的音频")
    else:
        path = s.files.newest("video", ("mp4", "webm", "mov"))
        if path is None:
            raise BadInput("还没有可提取音频的视频，请先生成数字人视频", 404)
    audio = s.video.audio_of(path)
    if audio is None:
        raise BadInput("该视频没有可提取的音频", 404)
    return send_file(audio, as_attachment=True, download_name="audio.mp3", mimetype="audio/mpeg", conditional=True)
