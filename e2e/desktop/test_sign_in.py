"""Signing in inside the real window: by e-mail, and by a WeChat scan on the dev platform's page."""
import re
import urllib.request

from conftest import DEMO_EMAIL, DEMO_PASSWORD, PLATFORM, platform_call


def reach_shell(desktop, title):
    desktop.wait_for("return location.pathname === '/operations' && !!document.querySelector('.side-nav')",
                     timeout=20)
    assert desktop.title == title


def sign_out(desktop):
    desktop.execute("localStorage.clear()")
    desktop.navigate("qel://app/login?redirect=%2Foperations")
    desktop.wait_for("return !!document.querySelector('.login-card')")


def test_email_sign_in_reaches_the_shell(desktop, platform):
    sign_out(desktop)
    desktop.execute("[...document.querySelectorAll('.el-tabs__item')].find(t => t.textContent.trim() === '邮箱登录').click()")
    desktop.wait_for("return !!document.querySelector('input[placeholder=\"请输入密码\"]')")
    desktop.type('input[placeholder="请输入邮箱"]', DEMO_EMAIL)
    desktop.type('input[placeholder="请输入密码"]', DEMO_PASSWORD)
    desktop.execute("[...document.querySelectorAll('button')].find(b => b.textContent.trim() === '登录').click()")
    reach_shell(desktop, "运营 - QEL AI智能体")


def test_wechat_scan_binds_the_demo_member(desktop, platform):
    sign_out(desktop)
    desktop.wait_for("return !!document.querySelector('img[alt=\"微信服务号二维码\"]')")
    with urllib.request.urlopen(PLATFORM + "/__dev/wechat-scan", timeout=10) as resp:
        waiting = re.findall(r"ticket=([\w-]+)", resp.read().decode())
    assert waiting, "no QR code waiting for a scan"
    platform_call("POST", "/__dev/wechat-scan", {"ticket": waiting[0]})  # newest first
    desktop.wait_for("return document.body.innerText.includes('微信已扫码，请完成账号关联')")
    desktop.execute("[...document.querySelectorAll('.account-card')].find(c => c.textContent.includes('已有账号')).click()")
    desktop.type('input[placeholder="请输入已有账号邮箱"]', DEMO_EMAIL)
    desktop.type('.account-panel input[placeholder="请输入密码"]', DEMO_PASSWORD)
    desktop.execute("[...document.querySelectorAll('button')].find(b => b.textContent.trim() === '绑定并登录').click()")
    reach_shell(desktop, "运营 - QEL AI智能体")
