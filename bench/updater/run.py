#!/usr/bin/python3
"""The self-updater's signature check against the minisign tool on the same package.

Makes (once) a package of random bytes (SIZE MiB, default 128) under bench/out/updater with a
development key, signed prehashed ("ED", minisign's default) and legacy ("Ed"). Then, for each
signature, runs bench_update_verify RUNS times after one warm-up (the file in the page cache) and
`minisign -V` as many times, and prints median and minimum wall times and the peak resident memory.
Usage: bench/updater/run.py [BUILD_DIR] [RUNS] [SIZE_MIB]
"""
import os
import statistics
import subprocess
import sys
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
    for name in ("ED", "Ed"):
        sig = f"{PKG}.{name}.minisig"
        # the in-process figure leaves out process start; the wall figure is comparable with minisign's
        _, out, _ = timed([tool, os.path.join(OUT, "key.pub"), PKG, sig, str(RUNS + 1)])
        inner = [float(x) for x in out.split()][1:]
        walls = [timed([tool, os.path.join(OUT, "key.pub"), PKG, sig, "1"])[0] for _ in range(RUNS)]
        mini = [timed(["minisign", "-Vm", PKG, "-x", sig, "-p", os.path.join(OUT, "key.pub"), "-q"])[0]
                for _ in range(RUNS + 1)][1:]
        for label, values in ((f"{name} verify_file", inner), (f"{name} bench process", walls),
                              (f"{name} minisign -V", mini)):
            print(f"{label:24}{statistics.median(values):12.1f}{min(values):10.1f}")
    for name in ("ED", "Ed"):
        sig = f"{PKG}.{name}.minisig"
        ours = timed([tool, os.path.join(OUT, "key.pub"), PKG, sig, "1"])[2]
        theirs = timed(["minisign", "-Vm", PKG, "-x", sig, "-p", os.path.join(OUT, "key.pub"), "-q"])[2]
        print(f"{name} peak RSS: bench_update_verify {ours} MiB, minisign {theirs} MiB")

if __name__ == "__main__":
    main()
