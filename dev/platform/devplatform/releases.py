"""Desktop releases: the published release record, the self-updater's endpoint and its package.

The package is the one the native build signs with its development key; the server reads the
folder named by the `update_dir` setting (release.json, the archive and its .minisig). Through
/__dev/release a test may change the published record or have the package served tampered.
"""
import base64
import json
from pathlib import Path

from flask import Blueprint, Response, current_app, request, send_file

from .web import Refusal, body, ok

bp = Blueprint("releases", __name__)
dev = Blueprint("releases_dev", __name__, url_prefix="/__dev")

CURRENT = "1.1.0"


def state():
    return current_app.config.setdefault("RELEASE", {"record": None, "tampered": False, "offer": True})


def package():
    """The development package as (version, archive path, signature text), or None."""
    folder = current_app.config.get("UPDATE_DIR")
    if not folder:
        return None
    folder = Path(folder)
    try:
        manifest = json.loads((folder / "release.json").read_text(encoding="utf-8"))
        archive = folder / Path(manifest["package"]).name
        signature = (folder / (archive.name + ".minisig")).read_text(encoding="utf-8")
    except (OSError, ValueError, KeyError, TypeError):
        return None
    return str(manifest["version"]), archive, signature


def newer(a, b):
    def parts(v):
        v = v[1:] if v[:1] in ("v", "V") else v
        out = []
        for p in (v or "0.0.0").split("."):
            digits = ""
            for c in p:
                if not c.isdigit():
                    break
                digits += c
            out.append(int(digits or 0))
        return out
    x, y = parts(a), parts(b)
    n = max(len(x), len(y))
    return x + [0] * (n - len(x)) > y + [0] * (n - len(y))


@bp.get("/api/portal/desktop/release")
def release():
    record = state()["record"]
    if record is not None:
        return ok(record)
    found = package() if state()["offer"] else None
    version = found[0] if found else CURRENT
    lines = ["桌面端应用内更新：下载、校验签名并自动重启", "修复若干已知问题"] if found else []
    return ok({"version": version, "platformVersions": {"windows": version, "linux": version, "macos": version},
               "changelogLines": lines, "updateNotes": "", "hint": "当前为开发环境发布记录",
               "updatedAt": "2026-12-01", "downloadPageUrl": request.host_url + "download"})


@bp.get("/api/portal/desktop/update/<target>/<arch>/<current>")
def update(target, arch, current):
    found = package() if state()["offer"] else None
    if found is None or target != "linux" or arch != "x86_64" or not newer(found[0], current):
        return Response(status=204)
    version, archive, signature = found
    return {"version": version, "notes": "开发环境更新包 v" + version, "pub_date": "2026-12-01T00:00:00Z",
            "url": request.host_url + "api/portal/desktop/package/" + archive.name,
            "signature": base64.b64encode(signature.encode("utf-8")).decode("ascii")}


@bp.get("/api/portal/desktop/package/<name>")
def package_file(name):
    found = package()
    if found is None or found[1].name != name:
        raise Refusal("SYSTEM_E404 文件不存在", 404)
    if not state()["tampered"]:
        return send_file(found[1], mimetype="application/gzip")
    content = bytearray(found[1].read_bytes())
    content[len(content) // 2] ^= 0x01
    return Response(bytes(content), mimetype="application/gzip")


@bp.get("/download")
def download_page():
    found = package()
    link = (f'<p><a href="/api/portal/desktop/package/{found[1].name}">下载 v{found[0]}（Linux x86_64）</a></p>'
            if found else "<p>暂无可下载的安装包。</p>")
    return Response("<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>下载 QEL AI智能体</title>"
                    "</head><body><h1>下载 QEL AI智能体</h1>" + link + "</body></html>", mimetype="text/html")


@dev.post("/release")
def set_release():
    """{record?: the published record as it should be answered (null: the default), tampered?, offer?,
    updateDir?: the package folder (null: none)}"""
    data, s = body(), state()
    if "updateDir" in data:
        if data["updateDir"] is not None and not isinstance(data["updateDir"], str):
            raise Refusal("SYSTEM_E400 updateDir 应为文本或 null")
        current_app.config["UPDATE_DIR"] = data["updateDir"]
    if "record" in data:
        s["record"] = data["record"]
    for key in ("tampered", "offer"):
        if key in data:
            if not isinstance(data[key], bool):
                raise Refusal("SYSTEM_E400 %s 应为 true 或 false" % key)
            s[key] = data[key]
    return ok({"tampered": s["tampered"], "offer": s["offer"], "record": s["record"],
               "updateDir": current_app.config.get("UPDATE_DIR")})
