"""The answer envelope, bad-input refusals, request reading and CORS."""
from urllib.parse import urlsplit

from flask import current_app, jsonify, request
from werkzeug.exceptions import HTTPException, RequestEntityTooLarge


class BadInput(Exception):
    """A refusal whose text the page shows as it is."""

    def __init__(self, msg, code=400):
        super().__init__(msg)
        self.msg, self.code = msg, code


def ok(data=None, msg="ok"):
    return jsonify({"code": 200, "msg": msg, "data": data if data is not None else {}})


def fail(msg, code):
    resp = jsonify({"code": code, "msg": msg, "data": None})
    resp.status_code = code
    return resp


def body():
    """The JSON object of a POST, or the form fields; anything else is an empty object."""
    data = request.get_json(silent=True)
    if isinstance(data, dict):
        return data
    return request.form.to_dict() if request.form else {}


def text_field(data, name, required=True, label=None, limit=None):
    value = data.get(name)
    if value is None or (isinstance(value, str) and not value.strip()):
        if required:
            raise BadInput(f"缺少参数 {name}" + (f"（{label}）" if label else ""))
        return ""
    if not isinstance(value, (str, int, float)) or isinstance(value, bool):
        raise BadInput(f"参数 {name} 应为文本")
    value = str(value).strip()
    if limit and len(value) > limit:
        raise BadInput(f"参数 {name} 过长（最多 {limit} 个字符）")
    return value


def number_field(data, name, default, low, high):
    value = data.get(name)
    if value is None or value == "":
        return default
    try:
        if isinstance(value, bool):
            raise ValueError
        number = float(value)
    except (TypeError, ValueError):
        raise BadInput(f"参数 {name} 应为数字") from None
    if not low <= number <= high:
        raise BadInput(f"参数 {name} 应在 {low:g} 到 {high:g} 之间")
    return number


def flag_field(data, name, default=False):
    value = data.get(name, default)
    if isinstance(value, str):
        return value.strip().lower() in ("1", "true", "yes", "on")
    return bool(value)


def install(app):
    settings = app.config["SETTINGS"]
    allowed = set(settings.allowed_origins)
    # A page elsewhere whose name was pointed at 127.0.0.1 (DNS rebinding) arrives with its own Host.
    hosts = {"127.0.0.1", "localhost", f"127.0.0.1:{settings.port}", f"localhost:{settings.port}",
             urlsplit(settings.base_url).netloc}

    @app.before_request
    def guard():
        if request.host not in hosts:
            return fail("来源不被允许", 403)
        origin = request.headers.get("Origin")
        # Browsers send a form post from any site without asking first: only the app's pages may change things.
        if origin is not None and origin not in allowed and request.method not in ("GET", "HEAD"):
            return fail("来源不被允许", 403)
        if request.method != "OPTIONS":
            return None
        resp = current_app.response_class(status=204)
        resp.headers["Access-Control-Allow-Methods"] = "GET, POST, OPTIONS"
        resp.headers["Access-Control-Allow-Headers"] = "Content-Type"
        resp.headers["Access-Control-Max-Age"] = "600"
        return resp

    @app.after_request
    def cors(resp):
        origin = request.headers.get("Origin", "")
        if origin in allowed:
            resp.headers["Access-Control-Allow-Origin"] = origin
        resp.vary.add("Origin")
        return resp

    @app.errorhandler(BadInput)
    def refused(err):
        return fail(err.msg, err.code)

    @app.errorhandler(RequestEntityTooLarge)
    def too_large(_err):
        return fail("上传文件过大", 413)

    @app.errorhandler(HTTPException)
    def http_error(err):
        texts = {404: "接口不存在", 405: "请求方法不被支持"}
        return fail(texts.get(err.code, err.name), err.code)

    @app.errorhandler(Exception)
    def internal(err):
        app.logger.exception("unhandled error")
        return fail(f"服务内部错误: {err}", 500)
