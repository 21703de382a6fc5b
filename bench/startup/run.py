#!/usr/bin/python3
"""Start-up of the real host against the floor (a bare WebKitGTK window on the same files).

Measures, over N runs each after one warm-up: wall time from exec to the page's
first mount, peak resident memory of the host process (not WebKit's own helper
processes), and the executable's size. Usage: bench/startup/run.py [BUILD_DIR] [N]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 10
sys.path.insert(0, os.path.join(ROOT, "e2e", "desktop"))
from webdriver import Display  # noqa: E402


def one_run(argv, env):
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    for line in proc.stderr:
        if "mounted after" in line:
            elapsed = (time.monotonic() - start) * 1000
            break
    else:
        raise RuntimeError(f"{argv[0]} ended without mounting")
    _, _, usage = os.wait4(proc.pid, 0)  # this process's own peak, not WebKit's helper processes
    proc.returncode = 0
    return elapsed, usage.ru_maxrss


def measure(name, argv, env):
    one_run(argv, env)  # warm-up: page cache, shader and font caches
    times, peaks = [], []
    for _ in range(RUNS):
        t, p = one_run(argv, env)
        times.append(t)
        peaks.append(p)
    return {"name": name, "ms": statistics.median(times), "min": min(times), "max": max(times),
            "rss_kib": max(peaks)}


def main():
    qelai = os.path.join(BUILD, "qelai")
    floor = os.path.join(BUILD, "bench_startup_floor")
    dist = os.path.join(ROOT, "web", "dist")
    display = Display().start()
    try:
        with tempfile.TemporaryDirectory(prefix="qel-bench-") as home:
            env = dict(os.environ, DISPLAY=display.name, XDG_DATA_HOME=home + "/data",
                       XDG_CACHE_HOME=home + "/cache", QEL_STARTUP_PROBE="exit")
            floor_r = measure("floor", [floor, dist], env)
            host_r = measure("qelai", [qelai], env)
    finally:
        display.stop()
    size = os.path.getsize(qelai)
    with tempfile.NamedTemporaryFile() as tmp:
        subprocess.run(["strip", "-o", tmp.name, qelai], check=True)
        stripped = os.path.getsize(tmp.name)
    print(f"runs per program: {RUNS} (after one warm-up)")
    for r in (floor_r, host_r):
        print(f"{r['name']:6s} exec→mounted median {r['ms']:7.1f} ms (min {r['min']:.1f}, max {r['max']:.1f}); "
              f"peak RSS {r['rss_kib'] / 1024:.1f} MiB")
    print(f"ratio qelai/floor: time {host_r['ms'] / floor_r['ms']:.2f}, memory {host_r['rss_kib'] / floor_r['rss_kib']:.2f}")
    print(f"qelai executable: {size / 1024:.0f} KiB ({int(stripped) / 1024:.0f} KiB stripped)")


if __name__ == "__main__":
    main()
