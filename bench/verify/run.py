#!/usr/bin/python3
"""Full model check against sha256sum and a plain read of the same files.

Generates (once) a model set shaped like the live-agent's: seven files of random
bytes, 2.7 GiB in all, with the fixed files and a manifest carrying sizes and
digests, under bench/out/verify. Then runs each contender once to warm the page
cache and N times measured: bench_verify (the host's full verify_models),
sha256sum over the same files, openssl dgst (the same digest
code, one file after another), and cat to /dev/null (the floor: reading them once).
Then verify_models, openssl dgst and cat again, each run after evicting the files
from the page cache. Usage: bench/verify/run.py [BUILD_DIR] [N]
"""
import hashlib
import json
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
OUT = os.path.join(ROOT, "bench", "out", "verify")
PROJECT = os.path.join(OUT, "project")
DATA = os.path.join(OUT, "data")
MIB = 1 << 20
# Sizes in MiB after the real models: CosyVoice llm/flow/tokenizer/hift/campplus, Wav2Lip, s3fd.
FILES = [("pretrained_models/CosyVoice-300M-SFT/llm.pt", 1260),
         ("pretrained_models/CosyVoice-300M-SFT/speech_tokenizer_v1.onnx", 500),
         ("pretrained_models/CosyVoice-300M-SFT/flow.pt", 420),
         ("Wav2Lip/checkpoints/wav2lip_gan.pth", 416),
         ("Wav2Lip/face_detection/detection/sfd/s3fd.pth", 86),
         ("pretrained_models/CosyVoice-300M-SFT/hift.pt", 83),
         ("pretrained_models/CosyVoice-300M-SFT/campplus.onnx", 28)]


def generate():
    manifest_path = os.path.join(PROJECT, "scripts", "desktop_models_manifest.json")
    if os.path.exists(manifest_path):
        return
    entries = []
    for rel, mib in FILES:
        path = os.path.join(DATA, "models", rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        digest = hashlib.sha256()
        with open(path, "wb") as f:
            for _ in range(mib):
                block = os.urandom(MIB)
                digest.update(block)
                f.write(block)
        entries.append({"dest": rel, "size": mib * MIB, "sha256": digest.hexdigest()})
    for rel in ("models/pretrained_models/CosyVoice-300M-SFT/cosyvoice.yaml", "temp/default_face.jpg"):
        os.makedirs(os.path.dirname(os.path.join(DATA, rel)), exist_ok=True)
        with open(os.path.join(DATA, rel), "w") as f:
            f.write("x")
    os.makedirs(os.path.dirname(manifest_path), exist_ok=True)
    with open(manifest_path, "w") as f:
        json.dump({"files": entries}, f)


def drop_cache(files):
    # Evicts the files' clean pages so the next read comes from the disk (no root needed).
    for path in files:
        fd = os.open(path, os.O_RDONLY)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        os.close(fd)


def timed(argv, cold_files=None):
    if cold_files:
        drop_cache(cold_files)
    start = time.monotonic()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - start


def measure(argv):
    timed(argv)  # warm-up
    runs = [timed(argv) for _ in range(RUNS)]
    return statistics.median(runs), min(runs), max(runs)


def main():
    generate()
    files = [os.path.join(DATA, "models", rel) for rel, _ in FILES]
    total = sum(os.path.getsize(f) for f in files)
    results = {
        "verify_models": measure([os.path.join(BUILD, "bench_verify"), PROJECT, DATA]),
        "sha256sum": measure(["sha256sum", *files]),
        "openssl dgst": measure(["openssl", "dgst", "-sha256", *files]),
        "cat": measure(["cat", *files]),
    }
    print(f"{len(files)} files, {total / (1 << 30):.2f} GiB, {RUNS} runs after one warm-up, {os.cpu_count()} cores")
    for name, (med, lo, hi) in results.items():
        print(f"{name:14} median {med:7.3f} s  min {lo:7.3f}  max {hi:7.3f}  {total / med / (1 << 30):6.2f} GiB/s")
    v, s, c = (results[k][0] for k in ("verify_models", "sha256sum", "cat"))
    print(f"verify_models / sha256sum = {v / s:.2f}   verify_models / cat = {v / c:.2f}")
    print("cold page cache:")
    cold = {name: statistics.median(timed(argv, files) for _ in range(RUNS))
            for name, argv in (("verify_models", [os.path.join(BUILD, "bench_verify"), PROJECT, DATA]),
                               ("openssl dgst", ["openssl", "dgst", "-sha256", *files]), ("cat", ["cat", *files]))}
    for name, med in cold.items():
        print(f"{name:14} median {med:7.3f} s  {total / med / (1 << 30):6.2f} GiB/s")
    print(f"verify_models / cat = {cold['verify_models'] / cold['cat']:.2f}")


if __name__ == "__main__":
    main()
