"""Model downloader: fetches every missing or damaged file of desktop_models_manifest.json.

    python desktop_bootstrap.py --data-dir D [--source URL_OR_FOLDER]

Entries of `files` land under $LIVE_AGENT_MODELS_DIR (default D/models), entries of `assets` under D.
The source is --source, else QEL_LIVE_AGENT_MODEL_SOURCE, else the manifest's defaultSource: an
http(s) address or a local folder. Progress goes to D/bootstrap.status.json. Exit 0 only when every
file verifies.

A file is fetched into "<name>.part" beside its final name, resumed with a range request when a part
is already there, checked for size and then SHA-256, and only then moved into place.
"""
import argparse
import hashlib
import json
import os
import shutil
import sys
import time
from urllib.parse import quote

import requests

HERE = os.path.dirname(os.path.abspath(__file__))
MANIFEST = os.path.join(HERE, "desktop_models_manifest.json")
CHUNK = 1 << 20
RETRIES = 4
BACKOFF = float(os.environ.get("QEL_LIVE_AGENT_DOWNLOAD_BACKOFF", "0.5"))
# Room kept free beyond the files themselves, so the disk is not filled to the last byte.
SPARE = 64 << 20


class Failure(Exception):
    pass


class Dropped(Exception):
    """The connection ended before the file did: worth another try."""


def human(n):
    for unit in ("B", "KB", "MB", "GB"):
        if n < 1024 or unit == "GB":
            return f"{n:.0f} {unit}" if unit == "B" else f"{n:.1f} {unit}"
        n /= 1024


class Status:
    def __init__(self, data_dir):
        self.path = os.path.join(data_dir, "bootstrap.status.json")
        self.progress = 0

    def write(self, phase, progress, message, current="", error="", ready=False):
        self.progress = progress
        record = {"phase": phase, "progress": int(progress), "message": message, "currentFile": current,
                  "error": error, "modelsReady": ready}
        tmp = self.path + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(record, f, ensure_ascii=False)
        os.replace(tmp, self.path)


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(CHUNK), b""):
            digest.update(block)
    return digest.hexdigest()


def safe_join(base, rel):
    rel = (rel or "").strip()
    if not rel or ".." in rel or os.path.isabs(rel):
        raise Failure(f"清单中的路径无效: {rel}")
    return os.path.join(base, rel)


def is_good(path, entry):
    try:
        size = os.path.getsize(path)
    except OSError:
        return False
    if os.path.islink(path) or size == 0 or size != entry["size"]:
        return False
    return sha256_of(path) == entry["sha256"].lower()


def plan(manifest, models_dir, data_dir):
    jobs = []
    for key, base in (("files", models_dir), ("assets", data_dir)):
        for entry in manifest.get(key) or []:
            dest = entry.get("dest", "")
            if not isinstance(entry.get("size"), int) or not isinstance(entry.get("sha256"), str):
                raise Failure(f"清单条目缺少 size 或 sha256: {dest}")
            jobs.append((entry, safe_join(base, dest)))
    return jobs


def part_size(path):
    try:
        return os.path.getsize(path + ".part")
    except OSError:
        return 0


def check_space(todo):
    need = sum(max(entry["size"] - part_size(path), 0) for entry, path in todo)
    for entry, path in todo:
        os.makedirs(os.path.dirname(path), exist_ok=True)
    free = min(shutil.disk_usage(os.path.dirname(path)).free for _, path in todo)
    if free < need + SPARE:
        raise Failure(f"磁盘空间不足：需要 {human(need + SPARE)}，可用 {human(free)}，请清理磁盘后重试")


def fetch_http(url, part, size, on_bytes):
    """Appends the rest of the file to `part`; raises Dropped when the connection breaks."""
    have = part_size(part[:-len(".part")])
    headers = {"Range": f"bytes={have}-"} if have else {}
    try:
        with requests.get(url, headers=headers, stream=True, timeout=(10, 30)) as resp:
            if resp.status_code == 416 and have >= size:
                return
            if resp.status_code == 404:
                raise Failure(f"下载源找不到文件（HTTP 404）: {url}")
            if resp.status_code not in (200, 206):
                raise Failure(f"下载失败（HTTP {resp.status_code}）: {url}")
            mode = "ab"
            if resp.status_code == 200 and have:
                # The server ignored the range: start the part again.
                mode, have = "wb", 0
                on_bytes(None)
            expected = resp.headers.get("Content-Length")
            got = 0
            with open(part, mode) as f:
                for chunk in resp.iter_content(CHUNK):
                    f.write(chunk)
                    got += len(chunk)
                    on_bytes(len(chunk))
            if expected is not None and expected.isdigit() and got < int(expected):
                raise Dropped(f"connection closed after {got} of {expected} bytes")
    except (requests.ConnectionError, requests.Timeout, requests.exceptions.ChunkedEncodingError) as e:
        raise Dropped(str(e)) from e


def fetch_folder(src, part, on_bytes):
    if not os.path.isfile(src):
        raise Failure(f"下载源找不到文件: {src}")
    have = part_size(part[:-len(".part")])
    with open(src, "rb") as fin, open(part, "ab") as fout:
        fin.seek(have)
        for block in iter(lambda: fin.read(CHUNK), b""):
            fout.write(block)
            on_bytes(len(block))


def download(entry, path, source, progress):
    rel = entry.get("source") or entry["dest"]
    part = path + ".part"
    is_http = source.startswith(("http://", "https://"))
    for attempt in range(RETRIES):
        try:
            if is_http:
                fetch_http(source.rstrip("/") + "/" + quote(rel), part, entry["size"], progress)
            else:
                fetch_folder(safe_join(source, rel), part, progress)
            break
        except Dropped as e:
            if attempt == RETRIES - 1:
                raise Failure(f"网络连接中断，重试 {RETRIES} 次后仍未完成: {entry['dest']}") from e
            time.sleep(BACKOFF * (2 ** attempt))
    got = part_size(path)
    if got != entry["size"]:
        os.remove(part)
        raise Failure(f"文件大小不符（应为 {entry['size']} 字节，实际 {got} 字节）: {entry['dest']}")
    if sha256_of(part) != entry["sha256"].lower():
        os.remove(part)
        raise Failure(f"文件校验失败（SHA-256 不一致）: {entry['dest']}")
    os.replace(part, path)


def run(data_dir, models_dir, source, status):
    with open(MANIFEST, encoding="utf-8") as f:
        manifest = json.load(f)
    source = source or manifest.get("defaultSource", "")
    if not source:
        raise Failure("未配置模型下载源")
    jobs = plan(manifest, models_dir, data_dir)
    todo = [(entry, path) for entry, path in jobs if not is_good(path, entry)]
    total = sum(entry["size"] for entry, _ in todo) or 1
    done = 0
    if todo:
        status.write("downloading_models", 0, "正在检查磁盘空间…")
        check_space(todo)
    for entry, path in todo:
        base = done
        got = [part_size(path)]
        message = "正在下载 " + entry["dest"]
        status.write("downloading_models", min(99, base * 100 // total), message, entry["dest"])
        print(f"downloading {entry['dest']} ({entry['size']} bytes, {got[0]} already here)", flush=True)
        last = [0.0]

        def progress(n):
            got[0] = 0 if n is None else got[0] + n
            now = time.monotonic()
            if now - last[0] >= 0.5:
                last[0] = now
                status.write("downloading_models", min(99, (base + got[0]) * 100 // total), message, entry["dest"])

        download(entry, path, source, progress)
        done += entry["size"]
        print(f"verified {entry['dest']}", flush=True)
    status.write("ready", 100, "模型已就绪", ready=True)


def main(argv=None):
    parser = argparse.ArgumentParser()
    parser.add_argument("--data-dir", required=True)
    parser.add_argument("--source", default=os.environ.get("QEL_LIVE_AGENT_MODEL_SOURCE", ""))
    args = parser.parse_args(argv)
    data_dir = os.path.abspath(args.data_dir)
    models_dir = os.environ.get("LIVE_AGENT_MODELS_DIR") or os.path.join(data_dir, "models")
    os.makedirs(data_dir, exist_ok=True)
    status = Status(data_dir)
    try:
        run(data_dir, models_dir, args.source, status)
    except Failure as e:
        status.write("failed", status.progress, str(e), error=str(e))
        print(f"failed: {e}", file=sys.stderr, flush=True)
        return 1
    except (OSError, ValueError) as e:
        text = f"模型下载失败: {e}"
        status.write("failed", status.progress, text, error=text)
        print(text, file=sys.stderr, flush=True)
        return 1
    print("all model files verified", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
