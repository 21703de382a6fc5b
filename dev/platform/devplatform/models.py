"""The online model catalogue: models of each type with their capability objects."""
from flask import Blueprint, current_app

from .web import Refusal, body, member_required, ok

bp = Blueprint("models", __name__)

TYPES = ("inference", "image", "video", "short_drama")

CATALOGUE = [
    {"id": "qel-chat-vision", "name": "千问视觉对话", "type": "inference", "modelName": "qel-chat-vision",
     "sortOrder": 1, "supportAttachments": True, "pricePerReply": 0.02,
     "inferenceCapabilities": {"temperature": {"enabled": True, "default": 0.7, "min": 0, "max": 2}}},
    {"id": "qel-chat-fast", "name": "极速对话", "type": "inference", "modelName": "qel-chat-fast",
     "sortOrder": 2, "pricePerReply": 0.01,
     "inferenceCapabilities": {"temperature": {"enabled": False, "default": 0.3}}},
    {"id": "qel-image-pro", "name": "图像专业版", "type": "image", "modelName": "qel-image-pro", "sortOrder": 1,
     "imageCapabilities": {"sizes": ["1:1", "16:9", "9:16", "4:3", "3:4"], "resolutions": ["1k", "2k", "4k"],
                           "counts": [1, 2, 4], "qualities": ["low", "medium", "high"], "outputFormats": ["png", "jpeg"],
                           "resolution4kSizes": ["1:1", "16:9"], "supportsImage2Image": True,
                           "maxReferenceImages": 4}},
    {"id": "qel-image-lite", "name": "图像轻量版", "type": "image", "modelName": "qel-image-lite", "sortOrder": 2,
     "imageCapabilities": {"sizes": ["1:1", "16:9", "9:16"], "resolutions": [], "counts": [1, 2],
                           "supportsImage2Image": False}},
    {"id": "qel-video", "name": "视频生成", "type": "video", "modelName": "qel-video", "sortOrder": 1,
     "videoCapabilities": {"modes": ["text2video", "image2video", "video2video"], "durations": [4, 8, 12],
                           "aspectRatios": ["16:9", "9:16", "1:1"], "resolutions": ["720p", "1080p"],
                           "supportsVideo2Video": True, "supportsImage2Video": True,
                           "supportsNegativePrompt": True, "supportsSeed": True}},
    {"id": "qel-drama", "name": "短剧生成", "type": "short_drama", "modelName": "qel-drama", "sortOrder": 1,
     "videoCapabilities": {"modes": ["text2video", "image2video"], "durations": [8, 12],
                           "aspectRatios": ["9:16", "16:9"], "resolutions": ["720p"],
                           "supportsCharacterCreate": True, "supportsSeed": False}},
]


def _hidden():
    return current_app.config.setdefault("HIDDEN_MODEL_TYPES", set())


def visible_models():
    hidden = _hidden()
    return [m for m in CATALOGUE if m["type"] not in hidden]


def model_of(model_id, model_type):
    """The visible model of that id and type, or None."""
    return next((m for m in visible_models() if m["id"] == model_id and m["type"] == model_type), None)


def require_model(model_id, model_type):
    model = model_of(model_id, model_type)
    if model is None:
        raise Refusal("SYSTEM_E400 模型不可用，请重新选择渠道")
    return model


@bp.get("/api/client/models")
@member_required
def list_models():
    return ok(visible_models())


@bp.post("/__dev/models")
def hide_models():
    """Hides whole model types, so that the pages' "no model" states can be shown."""
    hidden = body().get("hiddenTypes", [])
    if not isinstance(hidden, list) or any(t not in TYPES for t in hidden):
        raise Refusal("SYSTEM_E400 hiddenTypes 应为模型类型列表")
    current_app.config["HIDDEN_MODEL_TYPES"] = set(hidden)
    return ok({"hiddenTypes": sorted(hidden)})
