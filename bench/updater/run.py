#!/usr/bin/python3
"""The self-updater's signature check against the minisign tool on the same package, and the
peak memory of a whole download.

Makes (once) a package of random bytes (SIZE MiB, default 128) under bench/out/updater with a
development key, signed prehashed ("ED", minisign's default and the only form the updater takes)
and legacy ("Ed", which it refuses). Runs bench_update_verify RUNS times after one warm-up (the
file in the page cache) and `minisign -V` as many times, and prints median and minimum wall times
and the peak resident memory. Then serves the package on loopback (bench/download/serve.py) and
downloads it with bench_update_download, under the product's cap and under a cap of half the
package, its length declared and not, printing each outcome, its time and peak resident memory.
Usage: bench/updater/run.py [BUILD_DIR] [RUNS] [SIZE_MIB]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
SIZE = int(sys.argv[3]) if len(sys.argv) > 3 else 128
OUT = os.path.join(ROOT, "bench", "out", "updater")
PKG = os.path.join(OUT, f"package-{SIZE}.bin")


def sh(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def prepare():
    os.makedirs(OUT, exist_ok=True)
    if not os.path.exists(os.path.join(OUT, "key.sec")):
        sh("minisign", "-G", "-W", "-p", os.path.join(OUT, "key.pub"), "-s", os.path.join(OUT, "key.sec"))
    if not os.path.exists(PKG):
        with open(PKG, "wb") as f:
            for _ in range(SIZE):
                f.write(os.urandom(1 << 20))
    for name, extra in (("ED", []), ("Ed", ["-l"])):
        sig = f"{PKG}.{name}.minisig"
        if not os.path.exists(sig):
            sh("minisign", "-S", *extra, "-s", os.path.join(OUT, "key.sec"), "-m", PKG, "-x", sig, "-t", "bench")


def timed(args):
    """Wall time in ms, standard output and the process's own peak resident memory in MiB."""
    start = time.perf_counter()
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = (time.perf_counter() - start) * 1000
    assert os.waitstatus_to_exitcode(status) == 0, args
    return wall, out, usage.ru_maxrss // 1024


def main():
    prepare()
    tool = os.path.join(BUILD, "bench_update_verify")
    print(f"package {SIZE} MiB, {RUNS} runs, warm page cache")
    print(f"{'':24}{'median ms':>12}{'min ms':>10}")
    sig = f"{PKG}.ED.minisig"
    # the in-process figure leaves out process start; the wall figure is comparable with minisign's
    _, out, _ = timed([tool, os.path.join(OUT, "key.pub"), PKG, sig, str(RUNS + 1)])
    inner = [float(x) for x in out.split()][1:]
    walls = [timed([tool, os.path.join(OUT, "key.pub"), PKG, sig, "1"])[0] for _ in range(RUNS)]
    mini = [timed(["minisign", "-Vm", PKG, "-x", sig, "-p", os.path.join(OUT, "key.pub"), "-q"])[0]
            for _ in range(RUNS + 1)][1:]
    for label, values in (("ED verify_file", inner), ("ED bench process", walls), ("ED minisign -V", mini)):
        print(f"{label:24}{statistics.median(values):12.1f}{min(values):10.1f}")
    ours = timed([tool, os.path.join(OUT, "key.pub"), PKG, sig, "1"])[2]
    theirs = timed(["minisign", "-Vm", PKG, "-x", sig, "-p", os.path.join(OUT, "key.pub"), "-q"])[2]
    print(f"ED peak RSS: bench_update_verify {ours} MiB, minisign {theirs} MiB")
    legacy = subprocess.run([tool, os.path.join(OUT, "key.pub"), PKG, f"{PKG}.Ed.minisig", "1"],
                            capture_output=True, text=True)
    print(f"Ed: {legacy.stderr.strip()}")
    download()


def download():
    """The whole download through the updater: outcome, wall time and peak resident memory."""
    tool = os.path.join(BUILD, "bench_update_download")
    serve = os.path.join(ROOT, "bench", "download", "serve.py")
    server = subprocess.Popen(["/usr/bin/python3", serve, OUT], stdout=subprocess.PIPE, text=True)
    try:
        base = f"http://127.0.0.1:{server.stdout.readline().strip()}/{os.path.basename(PKG)}"
        half = SIZE << 19
        print(f"download of the {SIZE} MiB package (signature good, not an archive: the install refuses it)")
        for label, query, cap in (("product cap, length declared", "", None),
                                  ("product cap, no length", "?nolength=1", None),
                                  (f"cap {SIZE // 2} MiB, length declared", "", half),
                                  (f"cap {SIZE // 2} MiB, no length", "?nolength=1", half)):
            with tempfile.TemporaryDirectory() as tmp:
                args = [tool, os.path.join(OUT, "key.pub"), f"{PKG}.ED.minisig", base + query]
                start = time.perf_counter()
                proc = subprocess.Popen(args + ([str(cap)] if cap else []), stdout=subprocess.PIPE, text=True,
                                        env={**os.environ, "TMPDIR": tmp})
                out = proc.stdout.read().splitlines()
                _, _, usage = os.wait4(proc.pid, 0)
                wall = (time.perf_counter() - start) * 1000
                left = "" if not os.listdir(tmp) else ", temporary file left behind"
            print(f"  {label:30}{wall:8.0f} ms{usage.ru_maxrss // 1024:6} MiB  {out[0]}{left}")
    finally:
        server.kill()
        server.wait()

if __name__ == "__main__":
    main()
