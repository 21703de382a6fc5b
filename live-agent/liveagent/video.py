"""The digital-human video and its post-processing, on ffmpeg."""
import math
import os
import re
import subprocess

import numpy as np
from PIL import Image, ImageDraw, ImageFont

from . import media
from .models import FACE, MOTION
from .web import BadInput

QUALITY_CRF = {"sd": 28, "hd": 23, "uhd": 19}
QUALITY_SIDE = {"sd": 256, "hd": 512, "uhd": 720}
ENGINES = ("wav2lip", "musetalk", "auto")
FORMATS = ("mp4", "webm", "mov", "gif")
CAPTION_MODES = ("all", "word", "pair")
WATERMARK = "QEL AI · AI生成"
FONT_NAME = "WenQuanYi Micro Hei"


def option_word(value, allowed, name, default):
    """"hd (高清)" → "hd": the page sends an option's whole text."""
    word = (str(value or "").strip().split(" ", 1)[0] or default).lower()
    if word not in allowed:
        raise BadInput(f"参数 {name} 不支持: {value}")
    return word


def font_file():
    try:
        out = subprocess.run(["fc-match", "-f", "%{file}", FONT_NAME + ":lang=zh"], capture_output=True, timeout=10)
        path = out.stdout.decode().strip()
    except (OSError, subprocess.TimeoutExpired):
        path = ""
    if not path or not os.path.isfile(path):
        raise BadInput("缺少中文字体（文泉驿微米黑），无法绘制文字")
    return path


def even(n):
    return max(2, int(n) // 2 * 2)


def probe_media(path, what):
    info = media.probe(path)
    if info is None:
        raise BadInput(f"{what}不是可识别的媒体文件")
    return info


def probe_video(path):
    info = probe_media(path, "视频")
    v = media.stream(info, "video")
    if v is None or media.is_still_image(info):
        raise BadInput("视频文件中没有可用的画面")
    return info, v


class Mouth:
    """Opens the mouth box and leans the face in with the speech's loudness."""

    def __init__(self, width, height, motion, face):
        box = face["mouth"]
        self.x0, self.x1 = int(box["x0"] * width), int(box["x1"] * width)
        self.y0, self.y1 = int(box["y0"] * height), int(box["y1"] * height)
        self.open_gain, self.zoom_gain = motion["openGain"], motion["zoomGain"]
        self.w, self.h = width, height
        yy, xx = np.mgrid[self.y0:self.y1, self.x0:self.x1]
        cx, cy = (self.x0 + self.x1) / 2, (self.y0 + self.y1) / 2
        rx, ry = max(1, (self.x1 - self.x0) / 2), max(1, (self.y1 - self.y0) / 2)
        self.inner = (((xx - cx) / (rx * 0.7)) ** 2 + ((yy - cy) / (ry * 0.45)) ** 2)

    def apply(self, frame, level):
        out = frame.copy()
        if level > 0.02:
            rows = np.arange(self.y0, self.y1)
            top = self.y0 + (self.y1 - self.y0) * 0.35
            src = np.clip(top + (rows - top) / (1 + self.open_gain * level), self.y0, self.y1 - 1).astype(int)
            region = frame[src, self.x0:self.x1].astype(np.float32)
            # A darker gap in the middle of the box reads as the open mouth.
            shade = np.clip(1 - 0.75 * level * np.clip(1 - self.inner, 0, 1), 0.2, 1)
            out[self.y0:self.y1, self.x0:self.x1] = (region * shade[..., None]).astype(np.uint8)
        zoom = 1 + self.zoom_gain * level
        if zoom > 1.001:
            ys = np.clip(((np.arange(self.h) - self.h / 2) / zoom + self.h / 2).astype(int), 0, self.h - 1)
            xs = np.clip(((np.arange(self.w) - self.w / 2) / zoom + self.w / 2).astype(int), 0, self.w - 1)
            out = out[np.ix_(ys, xs)]
        return out


def smooth(levels, motion):
    out, value = np.zeros_like(levels), 0.0
    for i, target in enumerate(levels):
        target = 0.0 if target < motion["noiseFloor"] else float(target)
        rate = motion["attack"] if target > value else motion["release"]
        value += (target - value) * rate
        out[i] = value
    return out


def caption_pieces(text, limit=16):
    pieces = []
    for part in re.split(r"[，。！？；、,.!?;\n]+", text):
        part = part.strip()
        while len(part) > limit:
            pieces.append(part[:limit])
            part = part[limit:]
        if part:
            pieces.append(part)
    return pieces


def ass_time(t):
    t = max(0.0, t)
    return f"{int(t // 3600)}:{int(t % 3600 // 60):02d}:{t % 60:05.2f}"


def captions_ass(text, duration, mode, width, height):
    """Captions timed over the video by the length of each piece of the text."""
    pieces = caption_pieces(text)
    if not pieces or duration <= 0:
        return None
    total = sum(len(p) for p in pieces)
    events, t = [], 0.0
    slots = []
    for p in pieces:
        d = duration * len(p) / total
        slots.append((t, t + d, p))
        t += d
    if mode == "pair":
        slots = [(slots[i][0], slots[min(i + 1, len(slots) - 1)][1],
                  "\\N".join(s[2] for s in slots[i:i + 2])) for i in range(0, len(slots), 2)]
    for start, end, line in slots:
        if mode == "word":
            step = (end - start) / len(line)
            for k in range(1, len(line) + 1):
                events.append((start + (k - 1) * step, start + k * step if k < len(line) else end, line[:k]))
        else:
            events.append((start, end, line))
    size = max(12, height // 16)
    head = ("[Script Info]\nScriptType: v4.00+\nPlayResX: %d\nPlayResY: %d\n\n[V4+ Styles]\n"
            "Format: Name, Fontname, Fontsize, PrimaryColour, OutlineColour, BackColour, Bold, BorderStyle, "
            "Outline, Shadow, Alignment, MarginL, MarginR, MarginV\n"
            "Style: Default,%s,%d,&H00FFFFFF,&H00000000,&H80000000,0,1,%d,0,2,10,10,%d\n\n[Events]\n"
            "Format: Layer, Start, End, Style, Text\n") % (width, height, FONT_NAME, size, max(1, size // 12),
                                                            height // 12)
    body = "".join(f"Dialogue: 0,{ass_time(a)},{ass_time(b)},Default,{line.replace('{', '(').replace('}', ')')}\n"
                   for a, b, line in events)
    return head + body


def speech_spans(path, duration):
    """Where there is sound: (start, end) pairs, with silences of half a second or more left out."""
    proc = subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", *media.source(path), "-vn", "-af",
                           "silencedetect=noise=-35dB:d=0.5", "-f", "null", "-"], capture_output=True, timeout=600)
    log = proc.stderr.decode("utf-8", "replace")
    starts = [float(x) for x in re.findall(r"silence_start: (-?[\d.]+)", log)]
    ends = [float(x) for x in re.findall(r"silence_end: ([\d.]+)", log)]
    spans, t, pad = [], 0.0, 0.1
    for i, s in enumerate(starts):
        if s - t > 0.05:
            spans.append((max(0.0, t - pad), min(duration, s + pad)))
        t = ends[i] if i < len(ends) else duration
    if duration - t > 0.05:
        spans.append((max(0.0, t - pad), duration))
    return spans


class Video:
    def __init__(self, models, files):
        self.models = models
        self.files = files

    # --- the digital human

    def generate(self, audio, face, engine, quality, sharpen, resolution, fps, enhance, report):
        motion, face_box = self.models.config(MOTION), self.models.config(FACE)
        a_info = probe_media(audio, "驱动音频")
        if not media.stream(a_info, "audio"):
            raise BadInput("驱动音频中没有声音")
        seconds = media.duration(a_info)
        if seconds <= 0:
            raise BadInput("驱动音频时长为 0")
        f_info = media.probe(face)
        still = None
        if f_info is None or media.is_still_image(f_info):
            try:
                with Image.open(face) as im:
                    still = np.asarray(im.convert("RGB"))
            except (OSError, ValueError):
                raise BadInput("数字人形象不是可识别的图片或视频") from None
            src_w, src_h = still.shape[1], still.shape[0]
        else:
            v = media.stream(f_info, "video")
            src_w, src_h = int(v["width"]), int(v["height"])
        side = resolution or QUALITY_SIDE[quality]
        scale = side / min(src_w, src_h)
        w, h = even(src_w * scale), even(src_h * scale)
        frames = max(1, math.ceil(seconds * fps))
        levels = smooth(media.loudness(audio, fps, frames), motion)
        mouth = Mouth(w, h, motion, face_box)
        out_tmp = self.files.temp_path("mp4")
        vf = []
        if sharpen > 0:
            vf.append(f"unsharp=5:5:{sharpen / 10 * 1.5:.2f}")
        if enhance:
            vf.append("eq=contrast=1.05:saturation=1.1")
        vf.append("format=yuv420p")
        err_path = self.files.temp_path("log")
        decoder = None
        with open(err_path, "wb") as err:
            encoder = subprocess.Popen(
                ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24",
                 "-s", f"{w}x{h}", "-r", str(fps), "-i", "-", *media.source(audio), "-map", "0:v", "-map", "1:a",
                 "-vf", ",".join(vf), "-c:v", "libx264", "-preset", "veryfast", "-crf", str(QUALITY_CRF[quality]),
                 "-c:a", "aac", "-b:a", "128k", "-shortest", "-movflags", "+faststart", out_tmp],
                stdin=subprocess.PIPE, stderr=err)
            try:
                if still is None:
                    decoder = subprocess.Popen(
                        ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-stream_loop", "-1",
                         *media.source(face), "-t", f"{seconds:.3f}", "-an", "-vf", f"fps={fps},scale={w}:{h}",
                         "-pix_fmt", "rgb24", "-f", "rawvideo", "-"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                else:
                    still = np.asarray(Image.fromarray(still).resize((w, h), Image.LANCZOS))
                frame_bytes = w * h * 3
                frame = still
                for i in range(frames):
                    if decoder is not None:
                        raw = decoder.stdout.read(frame_bytes)
                        if len(raw) == frame_bytes:
                            frame = np.frombuffer(raw, dtype=np.uint8).reshape(h, w, 3)
                        elif frame is None:
                            raise BadInput("无法读取数字人视频的画面")
                    encoder.stdin.write(mouth.apply(frame, float(levels[i])).tobytes())
                    if i % 25 == 0:
                        report(5 + 90 * i // frames, f"正在生成数字人画面 {i}/{frames}")
                encoder.stdin.close()
                code = encoder.wait(timeout=600)
            except (BrokenPipeError, BadInput):
                encoder.kill()
                encoder.wait()
                if os.path.exists(out_tmp):
                    os.remove(out_tmp)
                raise
            finally:
                if decoder is not None:
                    decoder.kill()
                    decoder.wait()
        with open(err_path, encoding="utf-8", errors="replace") as f:
            tail = f.read().strip().splitlines()[-1:]
        os.remove(err_path)
        if code != 0:
            if os.path.exists(out_tmp):
                os.remove(out_tmp)
            raise BadInput("视频编码失败: " + (tail[0] if tail else ""))
        final = self.files.keep(out_tmp, "video", "mp4")
        self.files.write_meta(final, {"text": self.files.read_meta(audio).get("text", "")})
        self._keep_sound(final)
        return final

    # --- information, trim, edit, export, cover, audio

    def info(self, path):
        info, v = probe_video(path)
        a = media.stream(info, "audio")
        return {"duration": round(media.duration(info), 2),
                "video": {"width": int(v["width"]), "height": int(v["height"]), "fps": media.frame_rate(v),
                          "codec": v.get("codec_name", "")},
                "audio": {"sampleRate": int(a.get("sample_rate", 0)), "channels": a.get("channels", 0),
                          "codec": a.get("codec_name", "")} if a else None,
                "format": info["format"].get("format_name", ""), "size": int(info["format"].get("size", 0))}

    def _carry(self, src, made, kind="video", ext="mp4"):
        final = self.files.keep(made, kind, ext)
        self.files.write_meta(final, self.files.read_meta(src))
        if kind == "video":
            self._keep_sound(final)
        return final

    def trim(self, path, start, length):
        info, _ = probe_video(path)
        total = media.duration(info)
        if start >= total:
            raise BadInput(f"起始时间超出视频时长（{total:.1f} 秒）")
        tmp = self.files.temp_path("mp4")
        media.ffmpeg("-ss", f"{start:.3f}", *media.source(path), "-t", f"{min(length, total - start):.3f}",
                     "-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p", "-c:a", "aac",
                     "-movflags", "+faststart", tmp, what="裁剪视频")
        return self._carry(path, tmp)

    def edit(self, path, o, report):
        info, v = probe_video(path)
        total = media.duration(info)
        has_audio = media.stream(info, "audio") is not None
        w, h = int(v["width"]), int(v["height"])
        inputs = [*media.source(path)]
        vchain, achain = [], []
        temps = []
        report(10, "正在准备剪辑")
        if o["captionSwitch"]:
            ass = captions_ass(self.files.read_meta(path).get("text", ""), total, o["captionMode"], w, h)
            if ass:
                sub = self.files.temp_path("ass")
                temps.append(sub)
                with open(sub, "w", encoding="utf-8") as f:
                    f.write(ass)
                # By its bare name from its own folder: a data directory path may hold filter syntax.
                vchain.append(f"subtitles=filename={os.path.basename(sub)}")
        kept = total
        if o["removeSilence"] and has_audio:
            spans = speech_spans(path, total)
            if spans and sum(b - a for a, b in spans) < total - 0.2:
                cond = "+".join(f"between(t,{a:.3f},{b:.3f})" for a, b in spans)
                vchain += [f"select='{cond}'", "setpts=N/FRAME_RATE/TB"]
                achain += [f"aselect='{cond}'", "asetpts=N/SR/TB"]
                kept = sum(b - a for a, b in spans)
        speed = o["speed"]
        if abs(speed - 1) > 1e-3:
            vchain.append(f"setpts=PTS/{speed:.3f}")
            achain.append(f"atempo={speed:.3f}")
        final_len = kept / speed
        fade_in, fade_out = min(o["fadeIn"], final_len / 2), min(o["fadeOut"], final_len / 2)
        if fade_in > 0:
            vchain.append(f"fade=t=in:st=0:d={fade_in:.2f}")
            achain.append(f"afade=t=in:st=0:d={fade_in:.2f}")
        if fade_out > 0:
            vchain.append(f"fade=t=out:st={final_len - fade_out:.2f}:d={fade_out:.2f}")
            achain.append(f"afade=t=out:st={final_len - fade_out:.2f}:d={fade_out:.2f}")
        achain.append(f"volume={o['voiceVolume']:.2f}")
        if o["normalizeAudio"]:
            achain.append("loudnorm=I=-16:TP=-1.5:LRA=11")
        fmt = o["format"]
        graph = [f"[0:v]{','.join(vchain + ['format=yuv420p']) if fmt != 'gif' else ','.join(vchain or ['null'])}[v]"]
        audio_out = fmt != "gif" and (has_audio or o["bgm"])
        if audio_out:
            if has_audio:
                graph.append(f"[0:a]{','.join(achain)}[va]")
            if o["bgm"]:
                inputs += ["-stream_loop", "-1", *media.source(o["bgm"])]
                graph.append(f"[1:a]volume={o['bgmVolume']:.2f},atrim=0:{final_len:.3f}[bg]")
                if has_audio:
                    graph.append("[va][bg]amix=inputs=2:duration=first:normalize=0[a]")
                else:
                    graph[-1] = graph[-1].replace("[bg]", "[a]")
            else:
                graph[-1] = graph[-1].replace("[va]", "[a]")
        if fmt == "gif":
            graph[0] = graph[0].replace("[v]", "[g]")
            graph.append("[g]fps=12,scale='min(480,iw)':-2:flags=lanczos,split[g1][g2];[g1]palettegen[p];"
                         "[g2][p]paletteuse[v]")
        codecs = {"mp4": ["-c:v", "libx264", "-preset", "veryfast", "-crf", "21", "-c:a", "aac", "-b:a", "128k",
                          "-movflags", "+faststart"],
                  "mov": ["-c:v", "libx264", "-preset", "veryfast", "-crf", "21", "-c:a", "aac", "-b:a", "128k"],
                  "webm": ["-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "1500k",
                           "-c:a", "libopus", "-b:a", "96k"],
                  "gif": []}[fmt]
        tmp = self.files.temp_path(fmt)
        maps = ["-map", "[v]"] + (["-map", "[a]"] if audio_out else [])
        title = ["-metadata", f"title={o['videoTitle']}"] if o["videoTitle"] and fmt != "gif" else []
        report(30, "正在合成视频")
        try:
            media.ffmpeg(*inputs, "-filter_complex", ";".join(graph), *maps, *codecs, *title,
                         "-t", f"{final_len:.3f}", tmp, what="合成视频", cwd=os.path.dirname(tmp))
        finally:
            for t in temps:
                os.remove(t)
        return self._carry(path, tmp, ext=fmt)

    def export(self, path, watermark):
        info, v = probe_video(path)
        tmp = self.files.temp_path("mp4")
        if watermark:
            size = max(12, int(v["height"]) // 24)
            draw = (f"drawtext=fontfile={font_file()}:text='{WATERMARK}':fontsize={size}:fontcolor=white@0.85:"
                    f"box=1:boxcolor=black@0.35:boxborderw={size // 3}:x=w-tw-{size}:y=h-th-{size}")
            audio = ["-c:a", "aac", "-b:a", "128k"] if media.stream(info, "audio") else []
            media.ffmpeg(*media.source(path), "-vf", draw + ",format=yuv420p", "-c:v", "libx264", "-preset", "veryfast",
                         "-crf", "20", *audio, "-movflags", "+faststart", tmp, what="叠加水印")
        else:
            media.ffmpeg(*media.source(path), "-c", "copy", "-movflags", "+faststart", tmp, what="导出视频")
        return self._carry(path, tmp, kind="exports")

    def cover(self, video, time_pos, picture, title):
        """A cover picture: the frame at `time_pos` of the video, or an uploaded picture, with the title on it."""
        tmp = self.files.temp_path("jpg")
        if picture:
            try:
                with Image.open(picture) as im:
                    image = im.convert("RGB")
            except (OSError, ValueError):
                raise BadInput("封面图片不是可识别的图片") from None
        else:
            info, _ = probe_video(video)
            at = min(max(0.0, time_pos), max(0.0, media.duration(info) - 0.05))
            media.ffmpeg("-ss", f"{at:.3f}", *media.source(video), "-frames:v", "1", "-q:v", "3", tmp,
                         what="截取封面")
            with Image.open(tmp) as im:
                image = im.convert("RGB")
        if title:
            draw = ImageDraw.Draw(image)
            size = max(14, image.height // 14)
            font = ImageFont.truetype(font_file(), size)
            box = draw.textbbox((0, 0), title, font=font)
            tw, th = box[2] - box[0], box[3] - box[1]
            y = image.height - th - size * 2
            draw.rectangle([0, y - size // 2, image.width, y + th + size], fill=(0, 0, 0))
            draw.text(((image.width - tw) / 2, y), title, font=font, fill=(255, 255, 255))
        image.save(tmp, "JPEG", quality=90)
        return self.files.keep(tmp, "covers", "jpg")

    # The sound of each video we make is kept beside it when it is made, so that the audio download (a GET
    # any page can cause) only hands out a finished file.
    def _sound_path(self, video):
        stem = os.path.splitext(os.path.basename(video))[0]
        return os.path.join(self.files.root, "audio", stem + ".sound.mp3")

    def _keep_sound(self, video):
        if not media.stream(media.probe(video), "audio"):
            return
        tmp = self.files.temp_path("mp3")
        media.ffmpeg(*media.source(video), "-vn", "-ac", "2", "-b:a", "160k", tmp, what="提取音频")
        os.replace(tmp, self._sound_path(video))

    def audio_of(self, video):
        path = self._sound_path(video)
        return path if os.path.isfile(path) else None
