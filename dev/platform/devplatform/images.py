"""Image generation as a task kind, reference uploads for image-to-image, and the dev switch that
makes a share of image tasks fail or finish without an image."""
import io
import os
import secrets

from flask import Blueprint, current_app, g, request
from PIL import Image, UnidentifiedImageError

from . import imaging, models, outcomes, tasks
from .web import Refusal, body, db, member_required, now, ok, text

bp = Blueprint("images", __name__)

TASK_TYPE = "image_generate"
PRICE_CENTS = {"0.5k": 10, "1k": 20, "2k": 40, "4k": 80}
MAX_PROMPT = 4000
REFERENCE_LIMIT = 10 * 1024 * 1024
REFERENCE_FORMATS = {"JPEG": ("image/jpeg", ".jpg"), "PNG": ("image/png", ".png"), "WEBP": ("image/webp", ".webp")}
DEFAULT_SIZES = ["auto", "1:1", "16:9", "9:16"]
DEFAULT_RESOLUTIONS = ["1k", "2k", "4k"]
DEFAULT_COUNTS = [1, 2, 4]


def absolute(path):
    """Generated and uploaded files as full addresses: the client only shows http(s) images."""
    return request.host_url.rstrip("/") + path


def generate_images(job):
    outcome = SWITCH.next()
    if outcome == "fail":
        raise tasks.TaskFailed("IMAGE_E500", "图片生成失败：模型暂时无法处理该描述（开发开关）")
    if outcome == "empty":
        return {"images": [], "raw": {"data": []}}
    req = job.request
    images = []
    for index in range(req["n"]):
        content, content_type = imaging.render(req["prompt"], req["size"], req["resolution"], req["output_format"],
                                               index, req["output_compression"])
        name = "image-%d%s" % (index + 1, ".jpg" if content_type == "image/jpeg" else ".png")
        images.append({"url": absolute(job.save_media(content, name, content_type)), "revisedPrompt": req["prompt"]})
    return {"images": images}


KIND = tasks.register(tasks.TaskKind(TASK_TYPE, generate_images, duration=4.0,
                                     stages=[(0.0, "排队生成中"), (0.15, "正在绘制画面"), (0.8, "正在输出图片")],
                                     done_message="图片生成完成"))


SWITCH = outcomes.OutcomeSwitch("IMAGE_OUTCOMES", [KIND])


@bp.get("/__dev/image-tasks")
def get_outcomes():
    return ok(SWITCH.answer())


@bp.post("/__dev/image-tasks")
def set_outcomes():
    return ok(SWITCH.update(body()))


# --- generation

def _choices(caps, key, default):
    value = caps.get(key)
    return value if isinstance(value, list) and value else default


def _int(value, default):
    if isinstance(value, bool):
        return None
    if value is None or value == "":
        return default
    try:
        number = float(value)
    except (TypeError, ValueError):
        return None
    return int(number) if number.is_integer() else None


def read_generate_request(data):
    """The checked request, as the task stores and lists it."""
    model = models.require_model(text(data, "modelId"), "image")
    caps = model.get("imageCapabilities") or {}
    mode = text(data, "mode") or "text2image"
    if mode not in ("text2image", "image2image"):
        raise Refusal("IMAGE_E400 生成模式无效")
    prompt = text(data, "prompt")
    if not prompt:
        raise Refusal("IMAGE_E400 描述词不能为空")
    if len(prompt) > MAX_PROMPT:
        raise Refusal("IMAGE_E400 描述词最多 %d 字" % MAX_PROMPT)
    size = text(data, "size") or "9:16"
    if size not in _choices(caps, "sizes", DEFAULT_SIZES):
        raise Refusal("IMAGE_E400 当前渠道不支持该图片比例")
    resolution = (text(data, "resolution") or "1k").lower()
    declared = caps.get("resolutions")
    allowed = [r.lower() for r in declared] if isinstance(declared, list) and declared else \
        (["1k"] if isinstance(declared, list) else DEFAULT_RESOLUTIONS)
    if resolution not in allowed:
        raise Refusal("IMAGE_E400 当前渠道不支持该分辨率")
    sizes_4k = caps.get("resolution4kSizes") or []
    if resolution == "4k" and sizes_4k and size not in sizes_4k:
        raise Refusal("IMAGE_E400 4K 仅支持 %s" % "、".join(sizes_4k))
    n = _int(data.get("n"), 1)
    if n not in _choices(caps, "counts", DEFAULT_COUNTS):
        raise Refusal("IMAGE_E400 当前渠道不支持该生成数量")
    compression = _int(data.get("output_compression"), 100)
    if compression is None or not 0 <= compression <= 100:
        raise Refusal("IMAGE_E400 压缩质量应为 0 到 100")
    req = {"modelId": model["id"], "mode": mode, "prompt": prompt, "size": size, "resolution": resolution, "n": n,
           "output_compression": compression}
    for key, caps_key in (("quality", "qualities"), ("output_format", "outputFormats")):
        if caps.get(caps_key):
            value = text(data, key).lower()
            if value not in caps[caps_key]:
                raise Refusal("IMAGE_E400 当前渠道不支持该%s" % ("图片质量" if key == "quality" else "输出格式"))
            req[key] = value
    req.setdefault("output_format", "png")
    urls = data.get("image_urls") or []
    if not isinstance(urls, list) or not all(isinstance(u, str) and u.startswith(("http://", "https://")) for u in urls):
        raise Refusal("IMAGE_E400 参考图地址无效")
    if mode == "image2image":
        if caps.get("supportsImage2Image") is False:
            raise Refusal("IMAGE_E400 当前渠道不支持图生图")
        limit = caps.get("maxReferenceImages") or 10
        if not urls:
            raise Refusal("IMAGE_E400 图生图请至少上传一张参考图")
        if len(urls) > limit:
            raise Refusal("IMAGE_E400 参考图最多 %d 张" % limit)
    req["image_urls"] = urls if mode == "image2image" else []
    return req


@bp.post("/api/online-agent/image/generate")
@member_required
def generate():
    req = read_generate_request(body())
    cost = PRICE_CENTS.get(req["resolution"], 20) * req["n"]
    task_id = tasks.submit(TASK_TYPE, g.user, req, model_id=req["modelId"], cost_cents=cost, units=req["n"])
    return ok({"taskId": task_id, "status": "pending"})


# --- reference uploads

@bp.post("/api/online-agent/image/reference-upload")
@member_required
def reference_upload():
    return ok(save_reference_image("image-reference"))


def save_reference_image(category):
    """The uploaded reference picture checked and stored; its answer: `url`, `name`, `size`."""
    upload = request.files.get("file")
    if upload is None or not upload.filename:
        raise Refusal("IMAGE_E400 请选择参考图")
    content = upload.read(REFERENCE_LIMIT + 1)
    if len(content) > REFERENCE_LIMIT:
        raise Refusal("IMAGE_E413 参考图不能超过 10MB", 413)
    if not content:
        raise Refusal("IMAGE_E400 参考图为空")
    try:
        with Image.open(io.BytesIO(content)) as image:
            kind = REFERENCE_FORMATS.get(image.format)
            image.verify()
    except (UnidentifiedImageError, OSError, SyntaxError):
        kind = None
    if kind is None:
        raise Refusal("IMAGE_E400 仅支持 JPG / PNG / WEBP 参考图")
    content_type, extension = kind
    media_id = secrets.token_hex(12)
    with open(os.path.join(current_app.config["MEDIA_DIR"], media_id + extension), "wb") as f:
        f.write(content)
    name = upload.filename[:200]
    db().execute("INSERT INTO media (id, user_id, category, name, content_type, size, file_name, created_at)"
                 " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                 (media_id, g.user["id"], category, name, content_type, len(content), media_id + extension, now()))
    return {"url": absolute("/media/" + media_id), "name": name, "size": len(content)}
