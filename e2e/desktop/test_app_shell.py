"""The front end's shell inside the real window, against the dev platform server."""
import json

from conftest import DEMO_EMAIL, DEMO_PASSWORD, platform_call

SESSION_KEY = "qel.desktop.member-session.v1"


def demo_session(_platform):
    data = platform_call("POST", "/api/client/auth/login",
                         {"email": DEMO_EMAIL, "password": DEMO_PASSWORD, "deviceLabel": "desktop-e2e"})["data"]
    # The stored profile is left empty: the start-up refresh must fetch it from the window.
    return {"token": data["token"], "profile": {}, "quota": data["quota"]}


def test_signed_out_start_goes_to_sign_in(desktop, platform):
    desktop.execute("localStorage.clear()")
    desktop.navigate("qel://app/image?x=1")
    desktop.wait_for("return location.pathname === '/login'")
    assert desktop.url == "qel://app/login?redirect=%2Fimage%3Fx%3D1"
    assert desktop.title == "登录 - QEL AI智能体"


def test_a_member_sees_the_side_navigation(desktop, platform):
    session = demo_session(platform)
    desktop.execute("localStorage.setItem(arguments[0], arguments[1])", SESSION_KEY, json.dumps(session))
    desktop.navigate("qel://app/operations")
    desktop.wait_for("return !!document.querySelector('.side-nav .nav-item.active')")
    labels = desktop.execute("return [...document.querySelectorAll('.side-nav .nav-label')].map(e => e.textContent)")
    assert labels == ["交流", "图片", "视频", "口播", "短剧", "素材", "运营", "设置"]
    assert desktop.execute("return document.querySelector('.nav-item.active .nav-label').textContent") == "运营"
    assert desktop.title == "运营 - QEL AI智能体"
    # the profile came from the platform server through the window's own origin
    stored = desktop.wait_for(
        "const s = JSON.parse(localStorage.getItem(arguments[0]) || 'null');"
        "return s && s.profile && s.profile.email", SESSION_KEY)
    assert stored == DEMO_EMAIL
