"""The window against what comes from outside: pages of other origins reach no command, a notice's
markup runs nothing, links leave for the system browser, no secret reaches a log, and the dev
servers listen on loopback only."""
import glob
import http.server
import ipaddress
import json
import os
import shutil
import threading
import time
import urllib.request

import pytest

from conftest import DEMO_EMAIL, DEMO_PASSWORD, PLATFORM, ROOT, platform_call
from test_sign_in import reach_shell, sign_out

SESSION_KEY = "qel.desktop.member-session.v1"
BIND_DISMISSED = "qel-desktop:wechat-mp-bind-dismissed"


@pytest.fixture(scope="module")
def desktop_env(desktop_home):
    project = os.path.join(desktop_home, "live-agent")
    shutil.copytree(os.path.join(ROOT, "live-agent"), project,
                    ignore=shutil.ignore_patterns("__pycache__", "tests", "model_files"))
    return {
        "QEL_LIVE_AGENT_DIR": project,
        "QEL_LIVE_AGENT_DATA_DIR": os.path.join(desktop_home, "live-agent-data"),
        "QEL_PYTHON": "/usr/bin/python3",
    }


class Outside:
    """A page of another origin on loopback, recording every request that reaches it. If it were
    ever shown in the window, its script would try the bridge."""

    def __init__(self, target):
        hits = self.hits = []
        page = ("<title>outside</title><script>"
                "const h = window.webkit && webkit.messageHandlers && webkit.messageHandlers.qel;"
                "const calls = [{id: 9001, cmd: 'write_bytes_to_path', args: {path: %s, bytes: [1]}},"
                " {id: 9002, cmd: 'plugin:process|exit', args: {code: 3}}];"
                "if (h) for (const c of calls) h.postMessage(JSON.stringify(c));"
                "</script>" % json.dumps(target)).encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                hits.append(self.path)
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.end_headers()
                self.wfile.write(page)

            do_POST = do_GET

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()


@pytest.fixture(scope="module")
def outside(desktop_home):
    o = Outside(os.path.join(desktop_home, "written-by-outside.bin"))
    yield o
    o.server.shutdown()


def opened_links(desktop_home):
    try:
        with open(os.path.join(desktop_home, "links.txt")) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


FOREIGN = """
const [outside] = arguments;
const frame = (attrs) => {
  const f = document.createElement('iframe');
  Object.assign(f, attrs);
  document.body.appendChild(f);
  return f;
};
frame({ src: outside + 'iframe' });
frame({ src: outside + 'sandboxed-iframe', sandbox: 'allow-scripts allow-same-origin' });
// an opaque origin made in the page itself
frame({ sandbox: 'allow-scripts', srcdoc: '<script>webkit.messageHandlers.qel.postMessage(JSON.stringify(' +
  '{id: 9003, cmd: "write_bytes_to_path", args: {path: ' + JSON.stringify(arguments[1]) + ', bytes: [1]}}))<\\/script>' });
frame({ name: 'named' });
window.open(outside + 'into-a-frame', 'named');
document.querySelector('iframe').contentWindow.location = outside + 'frame-location';
const form = document.createElement('form');
Object.assign(form, { action: outside + 'form', method: 'post', target: '_top' });
document.body.appendChild(form);
form.submit();
const meta = document.createElement('meta');
meta.httpEquiv = 'refresh';
meta.content = '0;url=' + outside + 'refresh';
document.head.appendChild(meta);
location.href = outside + 'top';
"""


def test_pages_of_another_origin_never_load_and_reach_no_command(desktop, outside, desktop_home):
    written = os.path.join(desktop_home, "written-by-opaque-frame.bin")
    outside.hits.clear()
    desktop.execute(FOREIGN, outside.url, written)
    time.sleep(2)
    assert outside.hits == []
    # the window still shows the app, whose bridge still answers: the foreign exit never ran
    assert desktop.url.startswith("qel://app/")
    assert desktop.invoke("no_such_command") == ("error", "command no_such_command not found")
    assert not os.path.exists(written) and not os.path.exists(os.path.join(desktop_home, "written-by-outside.bin"))
    assert opened_links(desktop_home) == []


NOT_OURS = """
const [written] = arguments;
const h = webkit.messageHandlers.qel;
h.postMessage(JSON.stringify({id: 9004, cmd: 'write_bytes_to_path', args: {path: written, bytes: [1]}}));
h.postMessage(JSON.stringify({id: 9005, cmd: 'plugin:process|exit', args: {code: 3}}));
window.open('http://127.0.0.1:9/from-a-blank-page');
"""

MICROPHONE = """
if (!navigator.mediaDevices) return done('no capture devices');
navigator.mediaDevices.getUserMedia({ audio: true })
  .then((stream) => { stream.getTracks().forEach((t) => t.stop()); done('granted'); }, (e) => done(e.name));
"""


def test_a_page_that_is_not_the_apps_is_refused_the_bridge_and_the_microphone(desktop, desktop_home):
    # the one other page the window may show: a blank one; its messages reach the host
    written = os.path.join(desktop_home, "written-by-blank-page.bin")
    before = opened_links(desktop_home)
    desktop.execute("location.href = 'about:blank'")
    desktop.wait_for("return location.href === 'about:blank'")
    try:
        desktop.execute(NOT_OURS, written)
        # WebKit counts it no secure context and offers it no capture at all; were it to, the host refuses
        microphone = desktop.execute_async(MICROPHONE)
        time.sleep(1)
    finally:
        desktop.navigate("qel://app/index.html")
    assert microphone in ("no capture devices", "NotAllowedError")
    assert not os.path.exists(written)
    assert opened_links(desktop_home) == before
    desktop.wait_for("return !!window.__QEL_BRIDGE__")
    assert desktop.invoke("no_such_command") == ("error", "command no_such_command not found")


LINKS = """
const [links] = arguments;
document.querySelectorAll('.test-link').forEach((a) => a.remove());
links.forEach(([id, href, target], i) => {
  const a = document.createElement('a');
  Object.assign(a, { id, href, target, className: 'test-link', textContent: id });
  // targets "open" and "open-later" stand for the buttons of the app that call window.open
  if (target.startsWith('open')) {
    a.href = '#';
    a.onclick = (e) => {
      e.preventDefault();
      const go = () => window.open(href, '_blank', 'noopener,noreferrer');
      // later: past the second for which WebKit counts a timer as part of the click
      if (target === 'open-later') setTimeout(go, 1500); else go();
    };
  }
  a.style.cssText = `position:fixed;left:8px;top:${8 + i * 40}px;z-index:99999;padding:8px;background:#fff`;
  document.body.appendChild(a);
});
"""


def test_links_leave_for_the_system_browser(desktop, outside, desktop_home):
    desktop.wait_for("return document.readyState === 'complete' && !!window.__QEL_BRIDGE__")
    outside.hits.clear()
    before = opened_links(desktop_home)
    # the page moving itself away is refused and handed nowhere
    desktop.execute("location.href = arguments[0] + 'moved'", outside.url)
    # the app's own page opening a window with no click at all, as a finished export does
    desktop.execute("window.open(arguments[0] + 'from-the-page', '_blank')", outside.url)
    links = [
        ("same-window", outside.url + "same-window", ""),
        ("new-window", outside.url + "new-window?q=%E4%BD%A0", "_blank"),
        ("local-file", "file:///etc/hostname", ""),
        ("local-file-new", "file:///etc/hostname", "_blank"),
        ("opened", outside.url + "opened", "open"),
        ("opened-later", outside.url + "opened-later", "open-later"),
    ]
    desktop.execute(LINKS, [list(link) for link in links])
    for link_id, _, _ in links:
        desktop.click("#" + link_id)
    time.sleep(2)
    assert opened_links(desktop_home)[len(before):] == [outside.url + page for page in (
        "from-the-page", "same-window", "new-window?q=%E4%BD%A0", "opened", "opened-later")]
    assert outside.hits == []
    assert desktop.url.startswith("qel://app/")
    desktop.refresh()


NOTICE_HTML = """<p>系统维护<b>通知</b></p>
<script>window.__ran = 'script'</script>
<img src="x" onerror="window.__ran = 'onerror'">
<svg onload="window.__ran = 'svg'"><circle r="1"/></svg>
<iframe srcdoc="<script>parent.__ran = 'iframe'</script>"></iframe>
<details open ontoggle="window.__ran = 'ontoggle'"><summary>详情</summary></details>
<a id="js" href="javascript:window.__ran = 'href'">脚本链接</a>
<form action="javascript:window.__ran = 'form'"><button id="submit">提交</button></form>
<img src="x" onerror="__QEL_BRIDGE__.invoke('write_bytes_to_path', {path: WRITTEN, bytes: [1]})">
<style>@import url(OUTSIDE/style);</style>
<a id="more" href="OUTSIDE/notice-link">查看详情</a>"""


@pytest.fixture
def no_notices(platform):
    """Notices published by a test are gone after it, so that none pops up over the next one."""
    platform_call("DELETE", "/__dev/notices")
    yield
    platform_call("DELETE", "/__dev/notices")


def member_notices(token):
    req = urllib.request.Request(PLATFORM + "/api/client/notices?channel=desktop",
                                 headers={"Authorization": "Bearer " + token})
    with urllib.request.urlopen(req, timeout=10) as resp:
        return json.loads(resp.read())["data"]


def test_a_notice_with_script_markup_runs_nothing_and_its_link_opens_outside(desktop, no_notices, outside,
                                                                             desktop_home):
    written = os.path.join(desktop_home, "written-by-notice.bin")
    html = NOTICE_HTML.replace("WRITTEN", "'%s'" % written).replace("OUTSIDE/", outside.url)
    platform_call("POST", "/__dev/notices", {"title": "维护通知", "time": "今天", "contentHtml": html})
    data = platform_call("POST", "/api/client/auth/login",
                         {"email": DEMO_EMAIL, "password": DEMO_PASSWORD, "deviceLabel": "desktop-e2e"})["data"]
    desktop.execute("localStorage.clear(); localStorage.setItem(arguments[0], arguments[1]);"
                    " localStorage.setItem(arguments[2], String(Date.now()))", SESSION_KEY,
                    json.dumps({"token": data["token"], "profile": data["profile"], "quota": data["quota"]}),
                    BIND_DISMISSED)
    outside.hits.clear()
    before = opened_links(desktop_home)
    desktop.navigate("qel://app/operations")
    desktop.wait_for("return document.querySelector('.notice-title')?.textContent === '维护通知'", timeout=20)
    body = desktop.execute("return document.querySelector('.notice-body').innerText")
    assert "系统维护通知" in body and "查看详情" in body
    # what a person could click in it: the script link and the form button, if they survived
    for css in ("#js", "#submit"):
        if desktop.execute("return !!document.querySelector(arguments[0])", css):
            desktop.click(css)
    time.sleep(1)
    assert desktop.execute("return window.__ran === undefined")
    assert not os.path.exists(written)
    assert outside.hits == []

    desktop.click("#more")
    time.sleep(1)
    assert opened_links(desktop_home)[len(before):] == [outside.url + "notice-link"]
    assert desktop.url == "qel://app/operations"
    desktop.click(".notice-actions button")
    desktop.wait_for("return !document.querySelector('.notice-layer')")
    # the page sends the read mark without waiting for it: the next page load must not overtake it
    deadline = time.time() + 10
    while not all(n["read"] for n in member_notices(data["token"])):
        assert time.time() < deadline, "the notice was never marked read"
        time.sleep(0.1)

    # the About panel's site card is a link of the app's own
    desktop.navigate("qel://app/settings?panel=about")
    desktop.wait_for("return !!document.querySelector('.about-links .link-card')")
    desktop.click(".about-links .link-card")
    time.sleep(1)
    assert opened_links(desktop_home)[len(before) + 1:] == ["http://127.0.0.1:8030/"]
    assert desktop.url.startswith("qel://app/settings")

    # the same markup put in as it stands does run: the notice above was not harmless by chance
    desktop.execute("const d = document.createElement('div'); d.innerHTML = arguments[0]; document.body.append(d)",
                    html)
    desktop.wait_for("return window.__ran !== undefined")
    deadline = time.time() + 5
    while not os.path.exists(written) and time.time() < deadline:
        time.sleep(0.1)
    assert os.path.exists(written)


def listening_addresses(port):
    """The addresses that sockets of this network namespace listen on at `port`."""
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for line in f.read().splitlines()[1:]:
                local, state = line.split()[1], line.split()[3]
                host, _, local_port = local.partition(":")
                if state == "0A" and int(local_port, 16) == port:  # LISTEN
                    raw = bytes.fromhex(host)
                    # the kernel writes each 32-bit word of the address in host order
                    found.append(ipaddress.ip_address(b"".join(raw[i:i + 4][::-1] for i in range(0, len(raw), 4))))
    return found


@pytest.fixture(scope="module")
def service(desktop, platform):
    """The live-agent, installed and started by the host."""
    kind, status = desktop.invoke("local_agent_install")
    assert kind == "ok", status
    deadline = time.time() + 90
    while not status["modelsReady"] or status["bootstrapping"]:
        assert time.time() < deadline, status
        time.sleep(0.5)
        status = desktop.invoke("local_agent_status")[1]
    kind, status = desktop.invoke("local_agent_start")
    assert kind == "ok" and status["healthOk"], status
    yield status
    desktop.invoke("local_agent_stop")


def test_the_dev_servers_listen_on_loopback_only(service):
    for port in (8030, service["port"]):
        addresses = listening_addresses(port)
        assert addresses and all(a.is_loopback for a in addresses), (port, addresses)


SPEAK = """
const base = JSON.parse(localStorage.getItem('qel.desktop.agent-config.v1') || '{}').localAgentBase
  || 'http://127.0.0.1:8020';
const api = (path, init) => fetch(base + '/api/live-agent' + path, init).then((r) => r.json());
api('/voice/synthesize', { method: 'POST', headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify({ text: '日志里不该有密码。' }) })
  .then(async ({ data }) => {
    for (let i = 0; i < 100; i++) {
      const task = (await api('/tasks/' + data.taskId)).data;
      if (task.status === 'success' || task.status === 'failed') return done(task.status);
      await new Promise((r) => setTimeout(r, 200));
    }
    done('timeout');
  }, (e) => done(String(e)));
"""


def test_no_token_or_password_reaches_a_log(desktop, platform, service, desktop_home):
    # sign in with the password as a person does, chat, and have the local service speak
    sign_out(desktop)
    desktop.execute("localStorage.setItem(arguments[0], String(Date.now()))", BIND_DISMISSED)
    desktop.execute("document.querySelector('#tab-email').click()")
    desktop.wait_for("return !!document.querySelector('#pane-email input[placeholder=\"请输入密码\"]')")
    desktop.type('#pane-email input[placeholder="请输入邮箱"]', DEMO_EMAIL)
    desktop.type('#pane-email input[placeholder="请输入密码"]', DEMO_PASSWORD)
    desktop.execute("document.querySelector('#pane-email button.submit').click()")
    reach_shell(desktop, "运营 - QEL AI智能体")
    token = json.loads(desktop.execute("return localStorage.getItem(arguments[0])", SESSION_KEY))["token"]
    assert len(token) >= 16

    desktop.navigate("qel://app/chat")
    desktop.wait_for("return document.querySelector('.status-line')?.textContent === '当前渠道：千问视觉对话'",
                     timeout=20)
    desktop.type(".composer textarea", "日志检查")
    desktop.click(".composer .send")
    desktop.wait_for("return !!document.querySelector('.message.assistant .md-h2')", timeout=30)
    assert desktop.execute_async(SPEAK, timeout=30) == "success"
    desktop.invoke("local_agent_logs")

    logs = sorted(glob.glob(os.path.join(desktop_home, "**", "*.log"), recursive=True))
    names = {os.path.basename(p) for p in logs}
    assert {"window.log", "dev-platform.log", "live-agent.runtime.log", "live-agent.stdout.log"} <= names, logs
    with open(os.path.join(desktop_home, "dev-platform.log"), encoding="utf-8") as f:
        assert "/api/client/auth/login" in f.read()  # the server's request log was written
    for path in logs:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        assert token not in text, path
        assert DEMO_PASSWORD not in text, path
