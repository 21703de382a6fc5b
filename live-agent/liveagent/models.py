"""The engine's model files: whether they are all present, and reading them."""
import json
import os

from .web import BadInput

SPEECH = "pretrained_models/CosyVoice-300M-SFT/cosyvoice.yaml"
MOTION = "Wav2Lip/checkpoints/wav2lip_gan.pth"
FACE = "Wav2Lip/face_detection/detection/sfd/s3fd.pth"
DEFAULT_FACE = "temp/default_face.jpg"
NOT_READY = "本地口播模型未就绪，请先在客户端安装模型"


class Models:
    def __init__(self, settings):
        self.settings = settings
        self._cache = {}

    def _entries(self):
        try:
            with open(self.settings.manifest, encoding="utf-8") as f:
                manifest = json.load(f)
        except (OSError, ValueError):
            return None
        out = [(self.settings.models_dir, e) for e in manifest.get("files") or []]
        out += [(self.settings.data_dir, e) for e in manifest.get("assets") or [] if not e.get("optional")]
        return out

    def missing(self):
        """Manifest entries not present at their size (a list of `dest`); the manifest itself when unreadable."""
        entries = self._entries()
        if entries is None:
            return ["desktop_models_manifest.json"]
        gone = []
        for base, entry in entries:
            path = os.path.join(base, entry.get("dest", ""))
            try:
                size = os.path.getsize(path)
            except OSError:
                size = -1
            if size <= 0 or (isinstance(entry.get("size"), int) and size != entry["size"]):
                gone.append(entry.get("dest", ""))
        return gone

    def ready(self):
        return not self.missing()

    def config(self, rel):
        """A settings file of the engine, re-read when it changes on disk (a reinstall)."""
        path = os.path.join(self.settings.models_dir, rel)
        try:
            stamp = os.stat(path).st_mtime_ns
            cached = self._cache.get(rel)
            if cached and cached[0] == stamp:
                return cached[1]
            with open(path, encoding="utf-8") as f:
                value = json.load(f)
        except (OSError, ValueError):
            raise BadInput(NOT_READY, 503) from None
        self._cache[rel] = (stamp, value)
        return value

    def default_face(self):
        path = os.path.join(self.settings.data_dir, DEFAULT_FACE)
        if not os.path.isfile(path):
            raise BadInput(NOT_READY, 503)
        return path
