"""The live-agent's model files as downloads, with range requests for a resumed download."""
import hashlib
import json
from pathlib import Path

MANIFEST = Path(__file__).resolve().parents[3] / "live-agent" / "scripts" / "desktop_models_manifest.json"


def test_every_manifest_file_is_served_whole_and_by_range(app):
    client = app.test_client()
    manifest = json.loads(MANIFEST.read_text(encoding="utf-8"))
    for e in manifest["files"] + manifest["assets"]:
        whole = client.get("/downloads/live-agent-models/" + e["source"])
        assert whole.status_code == 200 and hashlib.sha256(whole.data).hexdigest() == e["sha256"]
        rest = client.get("/downloads/live-agent-models/" + e["source"], headers={"Range": "bytes=10-"})
        assert rest.status_code == 206 and rest.data == whole.data[10:]


def test_paths_outside_the_model_folder_are_not_served(app):
    client = app.test_client()
    for path in ("../scripts/desktop_models_manifest.json", "%2e%2e/main.py", "nothing.bin"):
        assert client.get("/downloads/live-agent-models/" + path).status_code == 404
