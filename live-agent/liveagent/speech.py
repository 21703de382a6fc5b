"""Speech on espeak-ng: the voices and presets of the speech settings file, and registered voices."""
import json
import os
import re
import subprocess
import threading
import uuid
import wave

import numpy as np

from . import media
from .models import SPEECH
from .web import BadInput

TEXT_LIMIT = 5000
CHUNK_CHARS = 160
SENTENCE_END = re.compile(r"(?<=[。！？!?；;\n])")


def _by_key(options, key, what):
    if not key:
        return {}
    for option in options:
        if option["key"] == key:
            return option
    raise BadInput(f"未知的{what}: {key}")


def chunks(text):
    """Sentences packed into pieces of about CHUNK_CHARS, so progress can be told as they finish."""
    out, piece = [], ""
    for sentence in SENTENCE_END.split(text):
        if piece and len(piece) + len(sentence) > CHUNK_CHARS:
            out.append(piece)
            piece = ""
        piece += sentence
    if piece.strip():
        out.append(piece)
    return [p for p in out if p.strip()]


PITCH_RATE = 16000
# A voice sample shorter than this, or never louder than about -60 dBFS, carries no voice to copy.
SAMPLE_MIN_SECONDS = 0.8
SILENCE_RMS = 1e-3


def read_samples(path, seconds=30):
    pcm = media.ffmpeg(*media.source(path), "-vn", "-ac", "1", "-ar", str(PITCH_RATE), "-t", str(seconds), "-f",
                       "f32le", "-", what="读取音频")
    return np.frombuffer(pcm, dtype=np.float32)


def sample_problem(samples):
    """Why a recording cannot be a voice sample, or None."""
    if samples.size < SAMPLE_MIN_SECONDS * PITCH_RATE:
        return "录音太短，请至少录制 1 秒"
    frame = int(PITCH_RATE * 0.04)
    loudest = max(float(np.sqrt(np.mean(samples[i:i + frame] ** 2))) for i in range(0, samples.size - frame + 1, frame))
    return "录音没有声音，请检查麦克风" if loudest < SILENCE_RMS else None


def estimate_pitch(samples):
    """Median fundamental frequency (Hz) of the voiced parts of a recording, or None."""
    rate = PITCH_RATE
    frame = int(rate * 0.04)
    lo, hi = rate // 400, rate // 70
    if samples.size < frame:
        return None
    loud = float(np.percentile(np.abs(samples), 90)) * 0.3
    found = []
    for start in range(0, samples.size - frame, frame):
        x = samples[start:start + frame]
        if np.sqrt(np.mean(x * x)) < max(loud, 1e-3):
            continue
        x = x - x.mean()
        corr = np.correlate(x, x, "full")[frame - 1:]
        if corr[0] <= 0:
            continue
        lag = lo + int(np.argmax(corr[lo:hi]))
        if corr[lag] / corr[0] > 0.3:
            found.append(rate / lag)
    return float(np.median(found)) if found else None


class Speech:
    def __init__(self, models, files):
        self.models = models
        self.files = files
        self._registry = os.path.join(files.root, "voices", "voices.json")
        self._lock = threading.Lock()

    def settings(self):
        return self.models.config(SPEECH)

    def presets(self):
        s = self.settings()
        return {k: [{"key": o["key"], "label": o["label"]} for o in s[k]] for k in ("emotion", "style", "dialect")}

    def _registered(self):
        try:
            with open(self._registry, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return []

    def _check_free(self, name):
        # A taken name is refused rather than replaced: the voice it names may be in use.
        if any(v.get("name") == name for v in self._registered()):
            raise BadInput(f"音色名称已存在: {name}")

    def voices(self):
        base = self.files.base_url + "/api/live-agent/voices/demo/"
        out = [{"id": v["id"], "name": v["name"], "demoUrl": base + v["id"], "builtin": True}
               for v in self.settings()["voices"]]
        out += [{"id": v["id"], "name": v["name"], "demoUrl": self.files.base_url + "/api/live-agent/files/voices/"
                 + v["sample"], "builtin": False} for v in self._registered()]
        return out

    def _voice(self, name):
        s = self.settings()
        if not name:
            return s["voices"][0]
        for v in s["voices"] + self._registered():
            if name in (v["name"], v["id"]):
                return v
        raise BadInput(f"音色不存在: {name}")

    def register(self, name, upload_path):
        """Keeps a voice sample (as mp3) with a voice pitched like it; nothing is kept when it is not audio."""
        if any(v["name"] == name for v in self.settings()["voices"]):
            raise BadInput(f"音色名称与内置音色重名: {name}")
        self._check_free(name)
        info = media.probe(upload_path)
        if not media.stream(info, "audio"):
            raise BadInput("上传的文件不是可识别的音频")
        sample = self.files.temp_path("mp3")
        try:
            media.ffmpeg(*media.source(upload_path), "-vn", "-ac", "1", "-ar", "24000", "-b:a", "96k", sample,
                         what="读取上传的音频")
            samples = read_samples(sample)
            problem = sample_problem(samples)
            if problem:
                raise BadInput(problem)
            f0 = estimate_pitch(samples)
            final = self.files.keep(sample, "voices", "mp3")
        finally:
            if os.path.exists(sample):
                os.remove(sample)
        f0 = f0 or 200.0
        record = {"id": "user-" + uuid.uuid4().hex[:12], "name": name, "sample": os.path.basename(final),
                  "voice": "cmn", "variant": "m3" if f0 < 165 else "f2",
                  "pitch": int(max(10, min(90, 20 + (f0 - 80) * 60 / 220))), "f0": round(f0, 1)}
        with self._lock:
            try:
                # a second registration of the name may have finished meanwhile
                self._check_free(name)
            except BadInput:
                os.remove(final)
                raise
            voices = self._registered() + [record]
            tmp = self._registry + ".tmp"
            with open(tmp, "w", encoding="utf-8") as f:
                json.dump(voices, f, ensure_ascii=False)
            os.replace(tmp, self._registry)
        return {"id": record["id"], "name": name, "demoUrl": self.files.url(final)}

    def parameters(self, voice_name="", speed=1.0, emotion="", style="", dialect="", instruct=""):
        """espeak-ng's voice, rate, pitch, amplitude and word gap for one request."""
        s = self.settings()
        voice = self._voice(voice_name)
        emo = _by_key(s["emotion"], emotion, "情感")
        sty = _by_key(s["style"], style, "风格")
        dia = _by_key(s["dialect"], dialect, "方言")
        # An instruction naming a preset ("用开心的语气") applies it when none was chosen.
        if instruct:
            emo = emo or next((o for o in s["emotion"] if o["label"] in instruct), {})
            sty = sty or next((o for o in s["style"] if o["label"] in instruct), {})
        rate = s["baseRate"] * speed * emo.get("rate", 1) * sty.get("rate", 1)
        pitch = voice.get("pitch", 50) + emo.get("pitch", 0) + sty.get("pitch", 0)
        amplitude = 100 * emo.get("amplitude", 100) / 100 * sty.get("amplitude", 100) / 100
        return {"voice": f"{dia.get('voice', voice['voice'])}+{voice['variant']}",
                "rate": int(max(80, min(900, rate))), "pitch": int(max(0, min(99, pitch))),
                "amplitude": int(max(0, min(200, amplitude))), "gap": emo.get("gap", 0) + sty.get("gap", 0)}

    def _espeak(self, text, p, out):
        args = ["espeak-ng", "-v", p["voice"], "-s", str(p["rate"]), "-p", str(p["pitch"]), "-a",
                str(p["amplitude"]), "-g", str(p["gap"]), "-w", out, "--stdin"]
        try:
            proc = subprocess.run(args, input=text.encode("utf-8"), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, timeout=120)
        except subprocess.TimeoutExpired:
            raise BadInput("语音合成超时") from None
        if proc.returncode != 0:
            raise BadInput("语音合成失败: " + proc.stderr.decode("utf-8", "replace").strip())

    def synthesize(self, text, params, report=lambda progress, message: None):
        """Speaks `text` into an mp3 of our own; returns its path and length in seconds."""
        pieces = chunks(text)
        if not pieces:
            raise BadInput("文案为空，无法合成语音")
        wav = self.files.temp_path("wav")
        parts = []
        try:
            with wave.open(wav, "wb") as out:
                for i, piece in enumerate(pieces):
                    part = self.files.temp_path("wav")
                    parts.append(part)
                    self._espeak(piece, params, part)
                    with wave.open(part, "rb") as w:
                        if i == 0:
                            out.setparams(w.getparams())
                        out.writeframes(w.readframes(w.getnframes()))
                    report(5 + 80 * (i + 1) // len(pieces), f"正在合成语音 {i + 1}/{len(pieces)}")
            mp3 = self.files.temp_path("mp3")
            parts.append(mp3)
            media.ffmpeg(*media.source(wav), "-ac", "1", "-ar", str(self.settings()["sampleRate"]), "-b:a", "64k", mp3,
                         what="音频编码")
            final = self.files.keep(mp3, "audio", "mp3")
        finally:
            for p in parts + [wav]:
                if os.path.exists(p):
                    os.remove(p)
        self.files.write_meta(final, {"text": text})
        return final, media.duration(media.probe(final))

    def demo(self, voice_id):
        """The cached sample of a built-in voice, made on first request."""
        voice = next((v for v in self.settings()["voices"] if v["id"] == voice_id), None)
        if voice is None:
            raise BadInput(f"音色不存在: {voice_id}", 404)
        path = os.path.join(self.files.root, "voices", f"demo-{voice_id}.mp3")
        with self._lock:
            if not os.path.isfile(path):
                made, _ = self.synthesize(self.settings()["demoText"], self.parameters(voice["name"]))
                os.replace(made, path)
                os.remove(made + ".meta.json")
        return path
