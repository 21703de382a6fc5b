"""The service's files: where each kind lives, the URL that serves it, and reading a URL back to a file."""
import json
import os
import shutil
import time
import uuid
from urllib.parse import quote, unquote, urlsplit

from .fetch import Fetcher
from .web import BadInput

FILES_PATH = "/api/live-agent/files/"
KINDS = ("face", "cover", "bgm", "voices", "audio", "video", "covers", "exports", "fetched", "tmp")


class Files:
    def __init__(self, settings):
        self.root = os.path.realpath(settings.work_dir)
        self.base_url = settings.base_url
        self.port = settings.port
        self.fetcher = Fetcher(settings.fetch_allow, settings.fetch_limit, settings.fetch_deadline)
        for kind in KINDS:
            os.makedirs(os.path.join(self.root, kind), exist_ok=True)
        self._sweep("tmp")
        self._sweep("fetched")

    def _sweep(self, kind):
        # Work files a stopped run left behind; an hour old, so a second instance's live work is spared.
        folder = os.path.join(self.root, kind)
        cutoff = time.time() - 3600
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            try:
                if os.path.isfile(path) and os.path.getmtime(path) < cutoff:
                    os.remove(path)
            except OSError:
                pass

    def new_path(self, kind, ext):
        return os.path.join(self.root, kind, uuid.uuid4().hex + "." + ext)

    def temp_path(self, ext):
        return self.new_path("tmp", ext)

    def url(self, path):
        rel = os.path.relpath(path, self.root).replace(os.sep, "/")
        return self.base_url + FILES_PATH + quote(rel)

    def inside(self, rel):
        """The real path of `rel` under the work folder; refuses anything that leaves it."""
        rel = unquote(rel)
        if "\x00" in rel or rel.startswith("/") or any(part == ".." for part in rel.replace("\\", "/").split("/")):
            raise BadInput("文件路径超出数据目录")
        path = os.path.realpath(os.path.join(self.root, rel))
        if os.path.commonpath([path, self.root]) != self.root:
            raise BadInput("文件路径超出数据目录")
        return path

    def _own_rel(self, url):
        parts = urlsplit(url)
        local_hosts = {f"127.0.0.1:{self.port}", f"localhost:{self.port}", urlsplit(self.base_url).netloc}
        if parts.scheme in ("http", "https") and parts.netloc not in local_hosts:
            return None
        if parts.scheme not in ("", "http", "https") or not parts.path.startswith(FILES_PATH):
            return None
        return parts.path[len(FILES_PATH):]

    def own(self, url):
        """The file behind one of our own URLs, or None for any other address."""
        rel = self._own_rel(url)
        if rel is None:
            return None
        path = self.inside(rel)
        if not os.path.isfile(path):
            raise BadInput(f"文件不存在或已被清理: {url}", 404)
        return path

    def resolve(self, url, name):
        """(local file, fetched) behind a URL the page sends: one of ours, or a web address fetched once.

        A fetched file is the caller's to remove when its request or task ends."""
        url = (url or "").strip()
        if not url:
            raise BadInput(f"缺少参数 {name}")
        path = self.own(url)
        if path is not None:
            return path, False
        if urlsplit(url).scheme in ("http", "https"):
            return self._fetch(url), True
        if url.startswith("blob:"):
            raise BadInput("素材未上传到本地服务，请重新上传")
        raise BadInput(f"不支持的文件地址: {url}")

    def _fetch(self, url):
        path = self.new_path("fetched", "bin")
        try:
            self.fetcher.fetch(url, path)
        except BaseException:
            if os.path.exists(path):
                os.remove(path)
            raise
        return path

    def keep(self, tmp_path, kind, ext):
        """Moves a finished temporary file to its final name, so no half-made file is ever served."""
        path = self.new_path(kind, ext)
        shutil.move(tmp_path, path)
        return path

    # What a made file was made from (its text, for captions), kept beside it.
    def write_meta(self, path, meta):
        with open(path + ".meta.json", "w", encoding="utf-8") as f:
            json.dump(meta, f, ensure_ascii=False)

    def read_meta(self, path):
        try:
            with open(path + ".meta.json", encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def newest(self, kind, exts):
        folder = os.path.join(self.root, kind)
        names = [n for n in os.listdir(folder) if n.rsplit(".", 1)[-1] in exts]
        if not names:
            return None
        return max((os.path.join(folder, n) for n in names), key=os.path.getmtime)
