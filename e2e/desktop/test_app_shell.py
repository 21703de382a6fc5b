"""The front end's shell inside the real window, against the dev platform server."""
import json

from conftest import DEMO_EMAIL, DEMO_PASSWORD, platform_call, signed_in_session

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


# A point of the page whose wheel scrolls the shell's box itself, not a card scrolling inside it.
BOX_POINT = r"""
const box = document.querySelector('.shell-content');
const r = box.getBoundingClientRect();
for (let y = r.top + 40; y < r.bottom - 40; y += 20) {
  const x = r.left + r.width / 2;
  let el = document.elementFromPoint(x, y);
  while (el && el !== box && !(el.scrollHeight > el.clientHeight && /auto|scroll/.test(getComputedStyle(el).overflowY))) el = el.parentElement;
  if (el === box) return [Math.round(x), Math.round(y)];
}
return null;
"""

# What must hold however far the page is scrolled: the document itself never scrolls, the
# background is the window's size, and the side navigation stays where it is.
FRAME = r"""
const doc = document.scrollingElement, bg = document.querySelector('.page-background').getBoundingClientRect();
return { document: [doc.scrollTop, doc.scrollHeight], background: [bg.top, bg.height], nav: document.querySelector('.side-nav').getBoundingClientRect().top, window: innerHeight };
"""


def test_a_long_page_scrolls_in_the_shell_box_under_the_wheel_and_the_keys(desktop, platform):
    session = json.loads(signed_in_session())
    desktop.execute("localStorage.setItem(arguments[0], arguments[1]);"
                    "localStorage.setItem('qel-desktop:wechat-mp-bind-dismissed', String(Date.now()));"
                    "localStorage.setItem('qel-desktop:profile-setup-dismissed:' + arguments[2], String(Date.now()))",
                    SESSION_KEY, json.dumps(session), session["profile"]["id"])
    desktop.navigate("qel://app/workbench")
    desktop.wait_for("return [...document.querySelectorAll('button')].some(b => b.textContent.trim() === '提取文案')")
    box = "document.querySelector('.shell-content')"
    desktop.wait_for("return %s.scrollHeight > %s.clientHeight + 300" % (box, box))
    height = desktop.execute("return innerHeight")
    still = {"document": [0, height], "background": [0, height], "nav": 0, "window": height}
    assert desktop.execute(FRAME) == still

    x, y = desktop.execute(BOX_POINT)
    desktop.wheel(x, y, 200)
    wheeled = desktop.wait_for("return %s.scrollTop" % box, timeout=5)
    assert desktop.execute(FRAME) == still
    # the box has had the focus since the page opened: the keys scroll it too, to its end and back
    desktop.press("PageDown")
    desktop.wait_for("return %s.scrollTop > arguments[0]" % box, wheeled, timeout=5)
    desktop.press("End")
    desktop.wait_for("const b = %s; return b.scrollTop >= b.scrollHeight - b.clientHeight - 1" % box, timeout=5)
    assert desktop.execute(FRAME) == still
    desktop.press("Home")
    desktop.wait_for("return %s.scrollTop === 0" % box, timeout=5)
