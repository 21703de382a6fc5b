#!/usr/bin/python3
"""Memory of the window's whole process tree (the program and WebKit's web and network
processes): a bare WebKitGTK window on the built front end after its first page (with WebKit's
defaults, and in WebKit's software mode), against the release host
after its first page and after visiting every page, one after the other.

Run it inside a private network namespace (the dev platform server takes port 8030):
unshare -n bash -c 'ip link set lo up && bench/memory/run.py [BUILD_DIR] [SETTLE]'
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", ".."))
from bench.window_pages import ROOT, child_named, pages, platform_server, sign_in, tree_memory, visit  # noqa: E402
from e2e.kit.webdriver import Display, Driver, isolated_binary, make_home  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
SETTLE = float(sys.argv[2]) if len(sys.argv) > 2 else 5.0
FIRST_PAGE = "return !!document.querySelector('img[alt=\"微信服务号二维码\"]')"


def total(memory):
    """(USS, RSS) in MiB summed over the tree, and the web process's USS (the largest)."""
    uss = sum(u for u, _ in memory.values()) / 1024
    rss = sum(r for _, r in memory.values()) / 1024
    return uss, rss, max(u for u, _ in memory.values()) / 1024, len(memory)


def measure_floor(env, *mode):
    argv = [os.path.join(BUILD, "bench_startup_floor"), os.path.join(ROOT, "web", "dist"), *mode]
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        for line in proc.stderr:
            if "mounted after" in line:
                break
        time.sleep(SETTLE)
        return total(tree_memory(proc.pid))
    finally:
        proc.kill()
        proc.wait()


def measure_host(env, home):
    driver = Driver(env)
    try:
        window = driver.session(isolated_binary(os.path.join(BUILD, "qelai"), home), ["--automation"])
        host = child_named(driver.proc.pid, "qelai")
        window.wait_for(FIRST_PAGE, timeout=30)
        time.sleep(SETTLE)
        first = total(tree_memory(host))
        sign_in(window)
        steps = []
        for path in pages(window):
            visit(window, path)
            steps.append((path, total(tree_memory(host))))
        time.sleep(SETTLE)
        every = total(tree_memory(host))
        window.close()
        return first, steps, every
    finally:
        driver.stop()


def main():
    display = Display().start()
    try:
        with tempfile.TemporaryDirectory(prefix="qel-bench-memory-", ignore_cleanup_errors=True) as home:
            env = make_home(home)
            env["DISPLAY"] = display.name
            with platform_server(os.path.join(home, "platform")):
                floor = measure_floor(env)
                soft = measure_floor(env, "software")
                first, steps, every = measure_host(env, home)
    finally:
        display.stop()
    print("after each page, 1 s after it showed (USS summed over the tree; the largest process):")
    for path, (uss, _, largest, _) in steps:
        print(f"  {path:28s} {uss:7.1f} MiB  (largest {largest:6.1f})")
    print(f"whole process tree, {SETTLE:.0f} s after the page (USS / RSS summed; the largest process's USS):")
    rows = (("bare WebKitGTK window, first page (sign-in)", floor), ("… the same, rendering in software", soft),
            ("qelai, first page (sign-in)", first), (f"qelai, after every page ({len(steps)})", every))
    for name, (uss, rss, largest, count) in rows:
        print(f"  {name:44s} {uss:7.1f} / {rss:7.1f} MiB  (largest {largest:.1f}; {count} processes)")
    for name, bare in (("bare window", floor), ("bare window in software", soft)):
        print(f"ratio qelai after every page / {name}: {every[0] / bare[0]:.2f} (USS), {every[1] / bare[1]:.2f} (RSS)")


if __name__ == "__main__":
    main()
