"""The response envelope, request reading, bearer tokens and CORS shared by every endpoint."""
import functools

from flask import current_app, g, jsonify, request

from . import store

EXPIRED_TEXT = "登录已失效，请重新登录"


class Refusal(Exception):
    """A request the server answers with a failure envelope: `code` and `msg`."""

    def __init__(self, msg, code=400):
        super().__init__(msg)
        self.msg = msg
        self.code = code


def ok(data=None):
    return jsonify(code=200, msg="success", data=data)


def fail(msg, code):
    # HTTP status follows the envelope code where it is one; 401 is kept for rejected tokens
    resp = jsonify(code=code, msg=msg, data=None)
    resp.status_code = code if 400 <= code <= 599 else 400
    return resp


def body():
    """The JSON object of the request; an empty one when none was sent."""
    if not request.data:
        return {}
    data = request.get_json(force=True, silent=True)
    if data is None:
        raise Refusal("SYSTEM_E400 请求数据不是有效的 JSON")
    return data if isinstance(data, dict) else {}


def positive_arg(name, default, cap=None):
    """A whole number above 0 from the query, at most `cap`; `default` when it is missing."""
    raw = request.args.get(name, "").strip()
    if not raw:
        return default
    if not raw.isdigit() or int(raw) < 1:
        raise Refusal("SYSTEM_E400 %s 应为正整数" % name)
    return min(int(raw), cap) if cap else int(raw)


def text(data, key):
    value = data.get(key)
    if isinstance(value, bool) or value is None:
        return ""
    if isinstance(value, (int, float)):
        return str(value)
    return value.strip() if isinstance(value, str) else ""


def db():
    if "db" not in g:
        g.db = store.connect(current_app.config["DB_PATH"])
    return g.db


def now():
    return current_app.config["CLOCK"]()


def bearer_token():
    scheme, _, token = request.headers.get("Authorization", "").partition(" ")
    return token.strip() if scheme.lower() == "bearer" else ""


def member_required(view):
    """Puts the signed-in member into g.user, or answers 401."""
    @functools.wraps(view)
    def wrapper(*args, **kwargs):
        token = bearer_token()
        user = store.user_for_token(db(), token) if token else None
        if user is None:
            return fail(EXPIRED_TEXT, 401)
        g.user, g.token = user, token
        return view(*args, **kwargs)
    return wrapper


def install(app, allowed_origins):
    allowed = set(allowed_origins)

    @app.before_request
    def preflight():
        if request.method != "OPTIONS":
            return None
        origin = request.headers.get("Origin", "")
        if origin not in allowed:
            return fail("SYSTEM_E403 来源不被允许", 403)
        resp = current_app.response_class(status=204)
        resp.headers["Access-Control-Allow-Methods"] = "GET, POST, PUT, DELETE, OPTIONS"
        resp.headers["Access-Control-Allow-Headers"] = "Authorization, Content-Type"
        resp.headers["Access-Control-Max-Age"] = "600"
        return resp

    @app.after_request
    def cors(resp):
        origin = request.headers.get("Origin", "")
        if origin in allowed:
            resp.headers["Access-Control-Allow-Origin"] = origin
        resp.vary.add("Origin")
        return resp

    @app.teardown_appcontext
    def close_db(_exc):
        conn = g.pop("db", None)
        if conn is not None:
            conn.close()

    @app.errorhandler(Refusal)
    def refused(err):
        return fail(err.msg, err.code)

    @app.errorhandler(404)
    def not_found(_err):
        return fail("SYSTEM_E404 接口不存在", 404)

    @app.errorhandler(405)
    def bad_method(_err):
        return fail("SYSTEM_E405 不支持的请求方法", 405)

    @app.errorhandler(413)
    def too_large(_err):
        return fail("SYSTEM_E413 上传内容过大", 413)

    @app.errorhandler(500)
    def internal(_err):
        return fail("SYSTEM_E500 服务内部错误", 500)
