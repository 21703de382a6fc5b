"""Rewrites the size and sha256 of every manifest entry from model_files/ (run after changing a model file)."""
import hashlib
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
MANIFEST = os.path.join(HERE, "..", "scripts", "desktop_models_manifest.json")
FILES = os.path.join(HERE, "..", "model_files")

with open(MANIFEST, encoding="utf-8") as f:
    manifest = json.load(f)
for entry in manifest["files"] + manifest["assets"]:
    with open(os.path.join(FILES, entry["source"]), "rb") as f:
        content = f.read()
    entry["size"], entry["sha256"] = len(content), hashlib.sha256(content).hexdigest()
with open(MANIFEST, "w", encoding="utf-8") as f:
    f.write(json.dumps(manifest, ensure_ascii=False, indent=2) + "\n")
