#!/usr/bin/python3
"""Memory of the window's whole process tree (the program and WebKit's web and network
processes): a bare WebKitGTK window on the built front end after its first page, against the
release host after its first page and after visiting every page; with several build folders
(before, after), all in the same runs, taking turns.

The bare window renders as the host does on this machine: without a GPU the host keeps WebKit's
composited path with shared-memory buffers and CPU painting, so the floor gets the same
environment (--floor defaults: WebKit's defaults; --floor software: WebKit's software mode).

Run it inside a private network namespace (the dev platform server takes port 8030):
unshare -n bash -c 'ip link set lo up && bench/memory/run.py [BUILD_DIR...] [--runs N] [--settle S] [--floor MODE]'
"""
import argparse
import glob
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", ".."))
from bench.window_pages import ROOT, child_named, pages, platform_server, sign_in, tree_memory, visit  # noqa: E402
from e2e.kit.webdriver import Display, Driver, isolated_binary, make_home  # noqa: E402

FIRST_PAGE = "return !!document.querySelector('img[alt=\"微信服务号二维码\"]')"
# What the host's shell sets for WebKit when the machine has no render node.
NO_GPU_ENV = {"WEBKIT_DMABUF_RENDERER_FORCE_SHM": "1", "WEBKIT_SKIA_ENABLE_CPU_RENDERING": "1"}
# /proc's command names stop at 15 characters
ROLES = {"qelai": "UI", "bench_startup_f": "UI", "WebKitWebProces": "web", "WebKitNetworkPr": "network"}


def has_gpu():
    return bool(glob.glob("/dev/dri/renderD*")) or os.path.exists("/dev/nvidiactl")


def figures(memory):
    """{role: (USS, PSS, RSS) in MiB} with "tree" the sum over every process."""
    out = {}
    for comm, *values in memory.values():
        for role in (ROLES.get(comm, comm), "tree"):
            old = out.get(role, (0, 0, 0))
            out[role] = tuple(a + b / 1024 for a, b in zip(old, values))
    return out


def measure_floor(build, env, settle, mode):
    argv = [os.path.join(build, "bench_startup_floor"), os.path.join(ROOT, "web", "dist")]
    if mode == "software":
        argv.append("software")
    elif mode == "same" and not has_gpu():
        env = dict(env, **NO_GPU_ENV)
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        for line in proc.stderr:
            if "mounted after" in line:
                break
        time.sleep(settle)
        return figures(tree_memory(proc.pid))
    finally:
        proc.kill()
        proc.wait()


def measure_host(build, env, home, settle):
    driver = Driver(env)
    try:
        window = driver.session(isolated_binary(os.path.join(build, "qelai"), home), ["--automation"])
        host = child_named(driver.proc.pid, "qelai")
        window.wait_for(FIRST_PAGE, timeout=30)
        time.sleep(settle)
        first = figures(tree_memory(host))
        sign_in(window)
        steps = []
        for path in pages(window):
            visit(window, path)
            steps.append((path, figures(tree_memory(host))))
        time.sleep(settle)
        every = figures(tree_memory(host))
        window.close()
        return first, steps, every
    finally:
        driver.stop()


def median(samples, role, i):
    return statistics.median(s[role][i] for s in samples if role in s)


def report(label, firsts, everys, walks, floors, settle):
    print(f"\n{label}: qelai after each page, 1 s after it showed (USS in MiB: tree, web process):")
    for i, (path, _) in enumerate(walks[0]):
        steps = [w[i][1] for w in walks if len(w) > i]
        print(f"  {path:28s} {median(steps, 'tree', 0):7.1f}  {median(steps, 'web', 0):7.1f}")
    print(f"{label}: after the page, {settle:.0f} s settled (MiB):")
    print(f"  {'':40s} {'process':8s} {'USS':>7s} {'PSS':>7s} {'RSS':>7s}")
    rows = (("bare WebKitGTK window, first page", floors), ("qelai, first page (sign-in)", firsts),
            (f"qelai, after every page ({len(walks[0])})", everys))
    for name, samples in rows:
        for role in ("UI", "web", "network", "tree"):
            print(f"  {name:40s} {role:8s}" + "".join(f" {median(samples, role, i):7.1f}" for i in range(3)))
            name = ""
    for i, kind in enumerate(("USS", "PSS", "RSS")):
        print(f"{label}: ratio qelai after every page / bare window ({kind}): "
              f"{median(everys, 'tree', i) / median(floors, 'tree', i):.2f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("builds", nargs="*", default=[os.path.join(ROOT, "build")],
                        help="build folders; several (before, after) take turns in each run")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--settle", type=float, default=5.0, help="seconds after the last page")
    parser.add_argument("--floor", choices=("same", "defaults", "software"), default="same")
    args = parser.parse_args()
    builds = [os.path.abspath(b) for b in args.builds]
    floors = []
    hosts = {b: ([], [], []) for b in builds}
    load = [os.getloadavg()[0]]
    display = Display().start()
    try:
        for run in range(args.runs):
            with tempfile.TemporaryDirectory(prefix="qel-bench-memory-", ignore_cleanup_errors=True) as tmp:
                with platform_server(os.path.join(tmp, "platform")):
                    # the order turns each run, so that a change in the machine's load reaches all alike
                    order = [None, *builds]
                    shift = run % len(order)
                    for i, build in enumerate(order[shift:] + order[:shift]):
                        home = os.path.join(tmp, str(i))  # a home of its own: no stored session
                        env = dict(make_home(home), DISPLAY=display.name)
                        if build is None:
                            floor = measure_floor(builds[0], env, args.settle, args.floor)
                            floors.append(floor)
                            continue
                        first, steps, every = measure_host(build, env, home, args.settle)
                        for samples, value in zip(hosts[build], (first, every, steps)):
                            samples.append(value)
            load.append(os.getloadavg()[0])
            print(f"run {run + 1}: floor {floor['tree'][0]:.1f}" +
                  "".join(f", {b}: first page {h[0][-1]['tree'][0]:.1f}, every page {h[1][-1]['tree'][0]:.1f}"
                          for b, h in hosts.items()) + " MiB USS", flush=True)
    finally:
        display.stop()

    rendering = {"same": "as the host renders" + ("" if has_gpu() else " (no GPU: shared memory, CPU painting)"),
                 "defaults": "WebKit's defaults", "software": "WebKit's software mode"}[args.floor]
    print(f"\nmedian of {args.runs} runs; floor {rendering}; load average {min(load):.1f} to {max(load):.1f}")
    for build, (firsts, everys, walks) in hosts.items():
        report(build, firsts, everys, walks, floors, args.settle)


if __name__ == "__main__":
    main()
