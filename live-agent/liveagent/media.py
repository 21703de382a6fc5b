"""ffmpeg and ffprobe, run with argument lists (never a shell) and a time limit."""
import json
import subprocess

import numpy as np

from .web import BadInput

LIMIT = 600
# The containers the service reads. Playlist and list formats (hls, concat, …) are left out: a file that came
# from outside must not make ffmpeg open other files or addresses.
DEMUXERS = "mov,matroska,mp3,wav,ogg,flac,aac,avi,flv,asf,mpegts,mpeg,image2,png_pipe,jpeg_pipe,webp_pipe,bmp_pipe,gif"


def source(path):
    """ffmpeg's input arguments for one plain local file."""
    return ["-protocol_whitelist", "file", "-format_whitelist", DEMUXERS, "-i", path]


def run(args, what, stdin=None, timeout=LIMIT, cwd=None):
    try:
        proc = subprocess.run(args, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
                              cwd=cwd)
    except subprocess.TimeoutExpired:
        raise BadInput(f"{what}超时") from None
    if proc.returncode != 0:
        tail = proc.stderr.decode("utf-8", "replace").strip().splitlines()[-1:] or [""]
        raise BadInput(f"{what}失败: {tail[0]}")
    return proc.stdout


def ffmpeg(*args, what="处理媒体文件", stdin=None, cwd=None):
    return run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", *args], what, stdin, cwd=cwd)


def probe(path):
    """ffprobe's view of a file, or None when it is not media ffprobe can read."""
    try:
        out = subprocess.run(["ffprobe", "-v", "error", "-print_format", "json", "-show_format", "-show_streams",
                              *source(path)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
    except subprocess.TimeoutExpired:
        return None
    if out.returncode != 0:
        return None
    try:
        info = json.loads(out.stdout)
    except ValueError:
        return None
    return info if info.get("streams") else None


def stream(info, kind):
    for s in (info or {}).get("streams", []):
        if s.get("codec_type") == kind and not (s.get("disposition") or {}).get("attached_pic"):
            return s
    return None


def duration(info):
    for value in [(info or {}).get("format", {}).get("duration")] + [s.get("duration") for s in info.get("streams", [])]:
        try:
            if value is not None and float(value) > 0:
                return float(value)
        except ValueError:
            pass
    return 0.0


def frame_rate(s):
    try:
        num, _, den = (s.get("avg_frame_rate") or s.get("r_frame_rate") or "0/1").partition("/")
        rate = float(num) / float(den or 1)
    except (ValueError, ZeroDivisionError):
        rate = 0.0
    return round(rate, 2)


def is_still_image(info):
    fmt = (info or {}).get("format", {}).get("format_name", "")
    return fmt.endswith("_pipe") or fmt in ("image2", "png", "bmp", "webp") or duration(info) == 0


def loudness(path, fps, frames):
    """Speech loudness per video frame, 0 to 1 (the 95th percentile maps to 1)."""
    rate = 8000
    pcm = ffmpeg(*source(path), "-vn", "-ac", "1", "-ar", str(rate), "-f", "f32le", "-", what="读取音频")
    samples = np.frombuffer(pcm, dtype=np.float32)
    per = rate / fps
    levels = np.zeros(frames, dtype=np.float32)
    for i in range(frames):
        chunk = samples[int(i * per):int((i + 1) * per)]
        if chunk.size:
            levels[i] = float(np.sqrt(np.mean(chunk * chunk)))
    top = float(np.percentile(levels, 95)) if frames else 0.0
    return np.clip(levels / top, 0, 1) if top > 0 else levels
