"""A member records a voice in the real window, registers it with the host-started
live-agent, speaks a script with it on the workbench and finds the production in the records."""
import pytest

from conftest import member_list
from test_local_service import data_dir, desktop_env, panel, press, state, step_button, wait_notice  # noqa: F401


def click(window, scope, text):
    window.execute("""
        const b = [...document.querySelectorAll(arguments[0] + ' button')].find(b => b.textContent.trim() === arguments[1]);
        if (!b || b.disabled) throw new Error('no enabled button ' + arguments[1]);
        b.click();""", scope, text)


def type_into(window, placeholder, text):
    window.execute("""
        const input = document.querySelector('[placeholder="' + arguments[0] + '"]');
        input.value = arguments[1];
        input.dispatchEvent(new Event('input'));""", placeholder, text)


@pytest.fixture
def service(panel):
    panel.wait_for("return ['待下载模型', '未运行', '运行中（客户端托管）']"
                   ".includes(document.querySelector('.service-state').textContent.trim())", timeout=30)
    if state(panel) == "待下载模型":
        press(panel, "安装模型")
        panel.wait_for("return document.querySelector('.service-state').textContent.trim() === '未运行'", timeout=90)
    if state(panel) == "未运行":
        press(panel, "启动")
    panel.wait_for("return document.querySelector('.service-state').textContent.trim() === '运行中（客户端托管）'",
                   timeout=150)
    return panel


def test_a_recorded_voice_speaks_on_the_workbench_and_the_result_is_recorded(service):
    w = service
    w.navigate("qel://app/voice-manager")
    w.wait_for("return [...document.querySelectorAll('[data-test=\"voices\"] li')].length > 0", timeout=30)
    click(w, "", "● 录音")
    w.wait_for("return document.body.innerText.includes('● 录音中... 2s')", timeout=15)
    click(w, "", "■ 停止")
    w.wait_for("return document.body.innerText.includes('✓ 录音完成')", timeout=10)
    type_into(w, "请输入音色名称", "桌面录音")
    click(w, "", "保存音色")
    wait_notice(w, "新音色注册成功")
    w.wait_for("return [...document.querySelectorAll('[data-test=\"voices\"] li')]"
               ".some(li => li.textContent.includes('桌面录音'))", timeout=15)

    w.navigate("qel://app/workbench")
    w.wait_for("return !!document.querySelector('[data-step=\"3\"]')")
    type_into(w, "请输入视频链接或文案", "用我自己的声音读一句话。")
    step_button(w, 1, "提取文案")
    wait_notice(w, "文案提取完成")
    # the new voice is among the workbench's voices; choose it as a person would
    w.wait_for("return !!document.querySelector('[data-step=\"3\"] .el-select__placeholder:not(.is-transparent)')", timeout=30)
    w.execute("document.querySelector('[data-step=\"3\"] .el-select__wrapper').click()")
    w.wait_for("return [...document.querySelectorAll('.el-select-dropdown__item')].some(o => o.textContent.trim() === '桌面录音')",
               timeout=15)
    w.execute("[...document.querySelectorAll('.el-select-dropdown__item')].find(o => o.textContent.trim() === '桌面录音').click()")
    w.wait_for("return document.querySelector('[data-step=\"3\"] .el-select__placeholder').textContent.trim() === '桌面录音'")
    step_button(w, 3, "声音生成")
    wait_notice(w, "TTS 生成完成", timeout=90)

    w.navigate("qel://app/history")
    w.wait_for("return document.querySelectorAll('[data-test=\"records\"] li').length >= 2", timeout=15)
    first = w.execute("return document.querySelector('[data-test=\"records\"] li').textContent")
    assert "声音生成" in first and "成功" in first and "用我自己的声音读一句话。" in first
    records = member_list(w, "qel.desktop.live.agent.history.v1")
    assert records[0]["kind"] == "step3_tts" and records[0]["audioUrl"].startswith("http://127.0.0.1:8020/")
