#!/usr/bin/python3
"""Start-up of the real host against the floor (a bare WebKitGTK window on the same files).

Measures, over N runs each (in turns) after one warm-up: wall time from exec to the page's
first mount, the CPU time (user and system) and peak resident memory of the program's own
process to then (not WebKit's helper processes), and the executable's size. The floor runs
three times: with WebKit's defaults, rendering as the host does without a GPU ("shm":
composited, shared-memory buffers, CPU painting), and in WebKit's software mode (no DMA-BUF
renderer, no hardware acceleration).
Usage: bench/startup/run.py [BUILD_DIR] [N] [BASELINE_QELAI]
A BASELINE_QELAI (the executable of another build, e.g. the parent commit's) takes the same turns.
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
BASELINE = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
sys.path.insert(0, ROOT)
from e2e.kit.webdriver import Display  # noqa: E402


def has_gpu():
    """The host's own test: a DRM render node or NVIDIA's device."""
    dri = os.listdir("/dev/dri") if os.path.isdir("/dev/dri") else []
    return any(n.startswith("renderD") for n in dri) or os.path.exists("/dev/nvidiactl")


def one_run(argv, env):
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    for line in proc.stderr:
        if "mounted after" in line:
            elapsed = (time.monotonic() - start) * 1000
            break
    else:
        raise RuntimeError(f"{argv[0]} ended without mounting")
    _, _, usage = os.wait4(proc.pid, 0)  # this process's own peak and CPU, not WebKit's helper processes
    proc.returncode = 0
    return elapsed, usage.ru_maxrss, (usage.ru_utime + usage.ru_stime) * 1000


def measure(programs, env):
    """Runs the programs in turns, so that a change in the machine's load reaches them alike."""
    for _, argv in programs:
        one_run(argv, env)  # warm-up: page cache, shader and font caches
    runs = {name: ([], [], []) for name, _ in programs}
    for _ in range(RUNS):
        for name, argv in programs:
            for kept, value in zip(runs[name], one_run(argv, env)):
                kept.append(value)
    return [{"name": name, "ms": statistics.median(times), "min": min(times), "max": max(times),
             "rss_kib": max(peaks), "cpu": statistics.median(cpu)} for name, (times, peaks, cpu) in runs.items()]


def main():
    qelai = os.path.join(BUILD, "qelai")
    floor = os.path.join(BUILD, "bench_startup_floor")
    dist = os.path.join(ROOT, "web", "dist")
    display = Display().start()
    try:
        with tempfile.TemporaryDirectory(prefix="qel-bench-") as home:
            env = dict(os.environ, DISPLAY=display.name, XDG_DATA_HOME=home + "/data",
                       XDG_CACHE_HOME=home + "/cache", QEL_STARTUP_PROBE="exit")
            programs = [("floor", [floor, dist]), ("floor, shm", [floor, dist, "shm"]),
                        ("floor, software", [floor, dist, "software"]), ("qelai", [qelai])]
            if BASELINE:
                programs.append(("qelai, baseline", [BASELINE]))
            results = measure(programs, env)
            load = os.getloadavg()
    finally:
        display.stop()
    size = os.path.getsize(qelai)
    with tempfile.NamedTemporaryFile() as tmp:
        subprocess.run(["strip", "-o", tmp.name, qelai], check=True)
        stripped = os.path.getsize(tmp.name)
    print(f"runs per program: {RUNS}, taking turns (after one warm-up each); "
          f"load average at the end {load[0]:.1f} / {load[1]:.1f} / {load[2]:.1f}")
    floor_r, shm_r, soft_r, host_r = results[:4]
    for r in results:
        print(f"{r['name']:15s} exec→mounted median {r['ms']:7.1f} ms (min {r['min']:.1f}, max {r['max']:.1f}); "
              f"CPU {r['cpu']:.0f} ms; peak RSS {r['rss_kib'] / 1024:.1f} MiB")
    for host in results[3:]:
        for r in (floor_r, shm_r, soft_r):
            print(f"ratio {host['name']} / {r['name']}: time {host['ms'] / r['ms']:.2f}, "
                  f"CPU {host['cpu'] / r['cpu']:.2f}, "
                  f"memory {host['rss_kib'] / r['rss_kib']:.2f}")
    gpu = has_gpu()
    print("this machine:", "a GPU is there (the host keeps WebKit's defaults: compare with floor)" if gpu
          else "no GPU render node (the host composites in shared memory: compare with floor, shm)")
    print(f"qelai executable: {size / 1024:.0f} KiB ({int(stripped) / 1024:.0f} KiB stripped)")


if __name__ == "__main__":
    main()
