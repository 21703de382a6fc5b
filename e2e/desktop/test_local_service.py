"""The plug-in market panel driving the host's local-service commands against the
reference live-agent: install (its downloader fetches the models from the dev platform
server), start, logs, stop; and a service that a crashed window left running, stopped from the
next window."""
import json
import os
import shutil
import signal
import tempfile

import pytest

from conftest import DEMO_EMAIL, DEMO_PASSWORD, ROOT, member_list, platform_call, signed_in_session
from e2e.kit.processes import pids_of
from e2e.kit.webdriver import Driver, isolated_binary, make_home

SESSION_KEY = "qel.desktop.member-session.v1"


@pytest.fixture(scope="module")
def data_dir(desktop_home):
    return os.path.join(desktop_home, "live-agent-data")


@pytest.fixture(scope="module")
def desktop_env(data_dir, desktop_home):
    # a copy, so that the service's own files (caches, temp) stay out of the repository
    project = os.path.join(desktop_home, "live-agent")
    shutil.copytree(os.path.join(ROOT, "live-agent"), project,
                    ignore=shutil.ignore_patterns("__pycache__", "tests", "model_files"))
    return {
        "QEL_LIVE_AGENT_DIR": project,
        "QEL_LIVE_AGENT_DATA_DIR": data_dir,
        "QEL_PYTHON": "/usr/bin/python3",
    }


@pytest.fixture
def panel(desktop, platform):
    data = platform_call("POST", "/api/client/auth/login",
                         {"email": DEMO_EMAIL, "password": DEMO_PASSWORD, "deviceLabel": "desktop-e2e"})["data"]
    session = {"token": data["token"], "profile": data["profile"], "quota": data["quota"]}
    desktop.execute("localStorage.setItem(arguments[0], arguments[1])", SESSION_KEY, json.dumps(session))
    desktop.navigate("qel://app/settings?panel=agent")
    desktop.wait_for("return !!document.querySelector('.service-state')")
    yield desktop
    # the host leaves its children running when the window closes: end the one this test started
    kind, status = desktop.invoke("local_agent_status")
    if kind == "ok" and status.get("managedRunning"):
        desktop.invoke("local_agent_stop")


def state(window):
    return window.execute("return document.querySelector('.service-state').textContent.trim()")


def press(window, text, timeout=30):
    # the state can read 未运行 while the action that led there still holds the buttons, as a member sees it
    window.wait_for("const b = [...document.querySelectorAll('.live-agent button')]"
                    ".find(b => b.textContent.trim() === arguments[0]); return !!b && !b.disabled", text, timeout=timeout)
    window.execute("""
        [...document.querySelectorAll('.live-agent button')].find(b => b.textContent.trim() === arguments[0]).click();""", text)


def wait_notice(window, text, timeout=30):
    window.wait_for("return [...document.querySelectorAll('.el-message')].some(m => m.textContent.includes(arguments[0]))",
                    text, timeout=timeout)


def test_install_start_watch_the_logs_and_stop(panel, data_dir):
    panel.wait_for("return document.querySelector('.service-state').textContent.trim() === '待下载模型'", timeout=30)
    assert data_dir in panel.execute("return document.querySelector('.install-path').textContent")

    press(panel, "安装模型")
    wait_notice(panel, "模型安装任务已开始")
    panel.wait_for("return document.querySelector('.service-state').textContent.trim() === '未运行'", timeout=90)
    assert os.path.isfile(os.path.join(data_dir, "models", "Wav2Lip", "checkpoints", "wav2lip_gan.pth"))
    assert os.path.isfile(os.path.join(data_dir, "temp", "default_face.jpg"))

    press(panel, "启动")
    panel.wait_for("return document.querySelector('.service-state').textContent.trim() === '运行中（客户端托管）'",
                   timeout=150)
    wait_notice(panel, "本地口播服务已启动")
    # the long state badge leaves the plug-in's name on one line
    assert panel.execute("const r = document.createRange();"
                         " r.selectNodeContents(document.querySelector('[data-plugin=\"live-agent\"] .plugin-name'));"
                         " return r.getClientRects().length") == 1
    # the service's own output reaches the log view through the host, without terminal controls
    panel.wait_for("return [...document.querySelectorAll('.log-line')].some(l => l.textContent.startsWith('[service] '))",
                   timeout=30)
    assert panel.execute("return [...document.querySelectorAll('.log-line')]"
                         ".filter(l => /[\\x00-\\x08\\x0b-\\x1f\\x7f]/.test(l.textContent)).length") == 0
    config = json.loads(panel.execute("return localStorage.getItem('qel.desktop.agent-config.v1')"))
    assert config["localAgentBase"] == "http://127.0.0.1:8020"

    press(panel, "停止")
    panel.wait_for("return document.querySelector('.service-state').textContent.trim() === '未运行'", timeout=30)
    kind, status = panel.invoke("local_agent_status")
    assert kind == "ok" and not status["managedRunning"] and not status["healthOk"]


def step_button(window, step, text):
    window.execute("""
        const card = document.querySelector('[data-step="' + arguments[0] + '"]');
        const b = [...card.querySelectorAll('button')].find(b => b.textContent.trim() === arguments[1]);
        if (!b || b.disabled) throw new Error('no enabled button ' + arguments[1]);
        b.click();""", step, text)


def test_the_workbench_produces_a_video_on_the_started_service(panel):
    panel.wait_for("return ['待下载模型', '未运行'].includes(document.querySelector('.service-state').textContent.trim())",
                   timeout=30)
    if state(panel) == "待下载模型":
        press(panel, "安装模型")
        panel.wait_for("return document.querySelector('.service-state').textContent.trim() === '未运行'", timeout=90)
    press(panel, "启动")
    panel.wait_for("return document.querySelector('.service-state').textContent.trim() === '运行中（客户端托管）'",
                   timeout=150)

    panel.navigate("qel://app/workbench")
    panel.wait_for("return !!document.querySelector('[data-step=\"4\"]')")
    panel.execute("""
        const input = document.querySelector('input[placeholder="请输入视频链接或文案"]');
        input.value = '桌面端口播测试，一句话就够了。';
        input.dispatchEvent(new Event('input'));""")
    step_button(panel, 1, "提取文案")
    wait_notice(panel, "文案提取完成")
    panel.wait_for("return !!document.querySelector('[data-step=\"2\"] .el-select__selected-item:not(.is-transparent)')",
                   timeout=30)
    step_button(panel, 2, "改写文案")
    wait_notice(panel, "改写完成", timeout=60)
    step_button(panel, 3, "声音生成")
    wait_notice(panel, "TTS 生成完成", timeout=90)
    # a face picture made in the page, handed to the chooser as a person would
    panel.execute("""
        const canvas = document.createElement('canvas');
        canvas.width = canvas.height = 256;
        const g = canvas.getContext('2d');
        g.fillStyle = '#d9a77c'; g.fillRect(0, 0, 256, 256);
        g.fillStyle = '#333'; g.fillRect(80, 90, 24, 16); g.fillRect(152, 90, 24, 16); g.fillRect(100, 180, 56, 12);
        canvas.toBlob(blob => {
          const dt = new DataTransfer();
          dt.items.add(new File([blob], 'face.png', {type: 'image/png'}));
          const input = document.querySelector('[data-test="face-file"]');
          input.files = dt.files;
          input.dispatchEvent(new Event('change'));
        }, 'image/png');""")
    wait_notice(panel, "上传成功")
    step_button(panel, 4, "生成数字人")
    wait_notice(panel, "数字人生成完成", timeout=120)
    panel.execute("document.querySelector('[data-test=\"compliance\"] input').click()")
    step_button(panel, 6, "合成视频")
    wait_notice(panel, "水印已叠加", timeout=120)
    panel.wait_for("const v = document.querySelector('[data-test=\"player\"]'); return !!v && v.duration > 0", timeout=30)
    kinds = [r["kind"] for r in member_list(panel, "qel.desktop.live.agent.history.v1")]
    assert kinds == ["step5_edit", "step4_generate", "step3_tts", "step2_rewrite", "step1_extract"]


@pytest.fixture
def second_home(qelai, display, desktop_env):
    """A home of its own for windows opened one after another; their hosts and the service end with the test."""
    with tempfile.TemporaryDirectory(prefix="qel-e2e-again-", ignore_cleanup_errors=True) as home:
        env = make_home(home)
        env["DISPLAY"] = display
        env.update(desktop_env)
        binary = isolated_binary(qelai, home)
        services = []
        yield env, binary, services
        for pid in pids_of(binary) + services:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def open_panel(driver, binary):
    window = driver.session(binary, ["--automation"])
    window.wait_for("return document.readyState === 'complete' && !!window.__QEL_BRIDGE__")
    window.execute("localStorage.setItem(arguments[0], arguments[1])", SESSION_KEY, signed_in_session())
    window.navigate("qel://app/settings?panel=agent")
    window.wait_for("const s = document.querySelector('.service-state');"
                    " return !!s && ['待下载模型', '未运行', '运行中（客户端托管）'].includes(s.textContent.trim())", timeout=30)
    return window


def test_a_service_left_running_by_a_crashed_window_is_stopped_from_the_next(platform, second_home):
    env, binary, services = second_home
    driver = Driver(env)
    try:
        window = open_panel(driver, binary)
        if state(window) == "待下载模型":
            press(window, "安装模型")
            window.wait_for("return document.querySelector('.service-state').textContent.trim() === '未运行'",
                            timeout=90)
        if state(window) == "未运行":
            press(window, "启动")
        window.wait_for("return document.querySelector('.service-state').textContent.trim() === '运行中（客户端托管）'",
                        timeout=150)
        services.append(window.invoke("local_agent_status")[1]["pid"])
        for pid in pids_of(binary):
            os.kill(pid, signal.SIGKILL)
    finally:
        driver.stop()

    driver = Driver(env)
    try:
        window = open_panel(driver, binary)
        # the next window owns the service that the crashed one started
        assert state(window) == "运行中（客户端托管）"
        press(window, "停止")
        wait_notice(window, "本地口播服务已停止")
        window.wait_for("return document.querySelector('.service-state').textContent.trim() === '未运行'", timeout=30)
        kind, status = window.invoke("local_agent_status")
        assert kind == "ok" and not status["running"]
        window.close()
    finally:
        driver.stop()
