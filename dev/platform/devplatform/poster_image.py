"""The invite poster's background fetched on the member's behalf, so that the client's canvas stays
untainted by a foreign origin.

Only http(s) addresses that resolve to public hosts are fetched; the connection goes to the address
that was checked (no second lookup), redirects are followed by hand and checked again, the body is
bounded and must decode as a real image. The answer is a data URL of the image's own type.
"""
import base64
import http.client
import io
import ipaddress
import socket
import ssl
from urllib.parse import urljoin, urlsplit

from flask import Blueprint, request
from PIL import Image, UnidentifiedImageError

from .web import Refusal, member_required, ok

bp = Blueprint("poster_image", __name__)

LIMIT = 10 * 1024 * 1024
TIMEOUT = 15
MAX_REDIRECTS = 3
TYPES = {"PNG": "image/png", "JPEG": "image/jpeg", "WEBP": "image/webp", "GIF": "image/gif"}
FAILED = "海报背景加载失败"


def is_public(ip):
    return ip.is_global and not ip.is_multicast


def checked_target(url):
    """(scheme, host, port, path, checked address) of an address we may fetch; refuses anything else."""
    parts = urlsplit(url)
    if parts.scheme not in ("http", "https") or not parts.hostname or parts.username or parts.password:
        raise Refusal("海报背景地址无效")
    try:
        port = parts.port or (443 if parts.scheme == "https" else 80)
        infos = socket.getaddrinfo(parts.hostname, port, type=socket.SOCK_STREAM)
    except (ValueError, OSError):
        raise Refusal(FAILED) from None
    addresses = [ipaddress.ip_address(info[4][0].split("%")[0]) for info in infos]
    # every address the name has must be public, or a second lookup could land on a private one
    if not addresses or not all(is_public(a) for a in addresses):
        raise Refusal("海报背景地址不可访问")
    path = (parts.path or "/") + ("?" + parts.query if parts.query else "")
    return parts.scheme, parts.hostname, port, path, str(addresses[0])


class _Pinned(http.client.HTTPConnection):
    def __init__(self, host, port, address, timeout):
        super().__init__(host, port, timeout=timeout)
        self.address = address

    def connect(self):
        self.sock = socket.create_connection((self.address, self.port), self.timeout)


class _PinnedTLS(http.client.HTTPSConnection):
    def __init__(self, host, port, address, timeout):
        super().__init__(host, port, timeout=timeout, context=ssl.create_default_context())
        self.address = address

    def connect(self):
        sock = socket.create_connection((self.address, self.port), self.timeout)
        self.sock = self._context.wrap_socket(sock, server_hostname=self.host)


def fetch(url):
    """The body of an image address, following at most MAX_REDIRECTS checked redirects."""
    for _ in range(MAX_REDIRECTS + 1):
        scheme, host, port, path, address = checked_target(url)
        conn = (_PinnedTLS if scheme == "https" else _Pinned)(host, port, address, TIMEOUT)
        try:
            conn.request("GET", path, headers={"Host": host if port in (80, 443) else "%s:%d" % (host, port),
                                               "Accept": "image/*", "User-Agent": "qel-poster-image"})
            resp = conn.getresponse()
            if resp.status in (301, 302, 303, 307, 308) and resp.getheader("Location"):
                url = urljoin(url, resp.getheader("Location"))
                continue
            if resp.status != 200:
                raise Refusal(FAILED)
            declared = resp.getheader("Content-Length")
            if declared and declared.isdigit() and int(declared) > LIMIT:
                raise Refusal("海报背景图片过大")
            content = resp.read(LIMIT + 1)
            if len(content) > LIMIT:
                raise Refusal("海报背景图片过大")
            return content
        except (OSError, http.client.HTTPException):
            raise Refusal(FAILED) from None
        finally:
            conn.close()
    raise Refusal(FAILED)


def image_type(content):
    try:
        with Image.open(io.BytesIO(content)) as image:
            kind = TYPES.get(image.format)
            image.verify()
    except (UnidentifiedImageError, OSError, SyntaxError, ValueError):
        kind = None
    if kind is None:
        raise Refusal("海报背景不是有效的图片")
    return kind


@bp.get("/api/client/media/poster-image")
@member_required
def poster_image():
    url = (request.args.get("url") or "").strip()
    if not url:
        raise Refusal("海报背景地址无效")
    content = fetch(url)
    return ok({"dataUrl": "data:%s;base64,%s" % (image_type(content), base64.b64encode(content).decode("ascii"))})
