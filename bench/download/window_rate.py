"""Progress messages reaching the page in the real window.

The page starts download_image_to_path with a channel and counts what its
callback receives: messages, the scripts they came in (the host sends all
messages queued between two UI ticks as one script) and the time to the
result. usage: window_rate.py QELAI URL SAVE_PATH
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", ".."))
from e2e.kit.webdriver import Display, Driver, isolated_binary, make_home  # noqa: E402

COUNT = """
const [url, savePath] = arguments;
const bridge = window.__QEL_BRIDGE__;
let messages = 0, scripts = 0, open = false;
const start = performance.now();
const channel = new bridge.Channel(() => {
  messages++;
  // one delivery script hands over its whole batch before any microtask runs
  if (!open) { scripts++; open = true; queueMicrotask(() => { open = false; }); }
});
bridge.invoke('download_image_to_path', { url, savePath, onProgress: channel })
  .then(() => done({ messages, scripts, ms: performance.now() - start }), e => done({ error: String(e) }));
"""


def main():
    qelai, url, save_path = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="qel-bench-") as tmp:
        display = Display().start()
        env = make_home(tmp)
        env["DISPLAY"] = display.name
        driver = Driver(env)
        try:
            window = driver.session(isolated_binary(qelai, tmp), ["--automation"])
            window.wait_for("return document.readyState === 'complete' && !!window.__QEL_BRIDGE__")
            r = window.execute_async(COUNT, url, save_path, timeout=300)
            window.close()
        finally:
            driver.stop()
            display.stop()
    if "error" in r:
        sys.exit("window: " + r["error"])
    seconds = r["ms"] / 1000
    print(f"window        {r['messages']} messages in {seconds:.2f} s = {r['messages'] / seconds:.0f}/s, "
          f"{r['scripts']} scripts ({r['messages'] / r['scripts']:.1f} messages each)")


main()
