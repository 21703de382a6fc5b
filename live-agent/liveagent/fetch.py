"""Web addresses the page names, fetched once on its behalf.

Only public hosts are fetched, and the origins the settings name (the platform server of a development
setup on 127.0.0.1). The connection goes to the address that was checked (no second lookup), redirects
are followed by hand and checked again, and the body is bounded in size and in overall time: a peer that
trickles is cut at the deadline, not at each read.
"""
import http.client
import ipaddress
import socket
import ssl
import threading
import time
from urllib.parse import urljoin, urlsplit

from .web import BadInput

MAX_REDIRECTS = 3
CONNECT_TIMEOUT = 10
CHUNK = 1 << 16


def is_public(ip):
    return ip.is_global and not ip.is_multicast


def origin(scheme, host, port):
    return f"{scheme}://{host}:{port}".lower()


def origins(values):
    """"http://127.0.0.1:8030, https://x" → the set of origins with their ports spelled out."""
    out = set()
    for value in values:
        parts = urlsplit(value.strip())
        if parts.scheme in ("http", "https") and parts.hostname:
            out.add(origin(parts.scheme, parts.hostname, parts.port or (443 if parts.scheme == "https" else 80)))
    return out


class _Pinned(http.client.HTTPConnection):
    def __init__(self, host, port, address, timeout):
        super().__init__(host, port, timeout=timeout)
        self.address = address
        self.cut_off = False

    def connect(self):
        self.sock = socket.create_connection((self.address, self.port), self.timeout)

    def cut(self):
        # From the deadline's timer: wakes a read blocked on a slow peer.
        self.cut_off = True
        try:
            if self.sock is not None:
                self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class _PinnedTLS(_Pinned):
    def connect(self):
        sock = socket.create_connection((self.address, self.port), self.timeout)
        self.sock = ssl.create_default_context().wrap_socket(sock, server_hostname=self.host)


class Fetcher:
    def __init__(self, trusted=(), limit=200 * 1024 * 1024, deadline=300.0):
        self.trusted = origins(trusted)
        self.limit = limit
        self.deadline = deadline

    def target(self, url):
        """(scheme, host, port, path, checked address) of an address we may fetch; refuses anything else."""
        parts = urlsplit(url)
        if parts.scheme not in ("http", "https") or not parts.hostname or parts.username or parts.password:
            raise BadInput(f"不支持的文件地址: {url}")
        try:
            port = parts.port or (443 if parts.scheme == "https" else 80)
            infos = socket.getaddrinfo(parts.hostname, port, type=socket.SOCK_STREAM)
        except (ValueError, OSError):
            raise BadInput(f"无法下载素材: {url}") from None
        addresses = [ipaddress.ip_address(info[4][0].split("%")[0]) for info in infos]
        # Every address of the name must be public, or a second lookup elsewhere could land on a private one.
        if origin(parts.scheme, parts.hostname, port) not in self.trusted and (
                not addresses or not all(is_public(a) for a in addresses)):
            raise BadInput(f"不允许下载本机或内网地址的素材: {url}")
        path = (parts.path or "/") + ("?" + parts.query if parts.query else "")
        return parts.scheme, parts.hostname, port, path, str(addresses[0])

    def fetch(self, url, dest):
        """Writes the body of `url` to `dest`; the caller removes `dest` when this fails."""
        end = time.monotonic() + self.deadline
        for _ in range(MAX_REDIRECTS + 1):
            scheme, host, port, path, address = self.target(url)
            left = end - time.monotonic()
            if left <= 0:
                raise BadInput(f"下载素材超时: {url}")
            conn = (_PinnedTLS if scheme == "https" else _Pinned)(host, port, address, min(CONNECT_TIMEOUT, left))
            timer = threading.Timer(left, conn.cut)
            timer.daemon = True
            timer.start()
            try:
                conn.request("GET", path, headers={"Host": host if port in (80, 443) else f"{host}:{port}",
                                                   "User-Agent": "qel-live-agent"})
                resp = conn.getresponse()
                if resp.status in (301, 302, 303, 307, 308) and resp.getheader("Location"):
                    url = urljoin(url, resp.getheader("Location"))
                    continue
                if resp.status != 200:
                    raise BadInput(f"无法下载素材（HTTP {resp.status}）: {url}")
                declared = resp.getheader("Content-Length", "")
                if declared.isdigit() and int(declared) > self.limit:
                    raise BadInput("素材文件过大")
                got = 0
                with open(dest, "wb") as f:
                    while chunk := resp.read1(CHUNK):
                        got += len(chunk)
                        if got > self.limit:
                            raise BadInput("素材文件过大")
                        f.write(chunk)
                if conn.cut_off or (resp.length or 0) > 0:
                    raise OSError("cut short")
                if got == 0:
                    raise BadInput(f"素材文件为空: {url}")
                return
            except (OSError, http.client.HTTPException):
                if conn.cut_off:
                    raise BadInput(f"下载素材超时: {url}") from None
                raise BadInput(f"无法下载素材: {url}") from None
            finally:
                timer.cancel()
                conn.close()
        raise BadInput(f"无法下载素材（重定向过多）: {url}")
