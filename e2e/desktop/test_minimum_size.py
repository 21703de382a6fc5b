"""Every signed-in page at the window's minimum size (1100 × 720): its columns in view, its main action reachable."""
import json

import pytest

from conftest import signed_in_session

SESSION_KEY = "qel.desktop.member-session.v1"

# route, the text of its main action (a button or link), or None for a page without one
ROUTES = [
    ("/chat", "发送"),
    ("/image", "生成图片"),
    ("/video", "生成视频"),
    ("/short-drama", "创建角色"),
    ("/oral", "立即创作"),
    ("/workbench", "提取文案"),
    ("/video-editor", "提取文案"),
    ("/publish", "生成封面"),
    ("/resources", "添加数字人"),
    ("/voice-manager", "开始训练"),
    ("/avatar-manager", "添加数字人"),
    ("/history", "前往工作室"),
    ("/materials", "我的作品"),
    ("/operations", None),
    ("/settings?panel=profile", "刷新余额"),
    ("/settings?panel=referral", None),
    ("/settings?panel=agent", "启动"),
    ("/settings?panel=about", None),
]

# Columns: the cards and side areas a page lays out. Each must lie within the viewport across and
# show when scrolled to (not cut off by a container that hides its overflow); the columns of a
# workspace (image, video, short drama) all start on the first screen.
CHECK = r"""
const [action] = arguments;
const vw = document.documentElement.clientWidth, vh = document.documentElement.clientHeight;
const name = (el) => el.tagName.toLowerCase() + (el.className && typeof el.className === 'string' ? '.' + el.className.trim().split(/\s+/).join('.') : '');
const visible = (el) => { const r = el.getBoundingClientRect(); return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== 'hidden'; };
const shows = (el) => {
  el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  const r = el.getBoundingClientRect();
  const x = Math.min(Math.max(r.left + Math.min(r.width / 2, 40), 1), vw - 1);
  const y = Math.min(Math.max(r.top + Math.min(r.height / 2, 20), 1), vh - 1);
  const hit = document.elementFromPoint(x, y);
  return r.left >= -1 && r.right <= vw + 1 && r.top < vh && r.bottom > 0 && !!hit && (el === hit || el.contains(hit));
};
const problems = [];
const content = document.querySelector('.shell-content');
if (!content) return ['no shell content'];
// the columns of a workspace stand side by side: each starts on the first screen
content.scrollTop = 0;
for (const el of document.querySelectorAll('.shell-content .workspace > *')) {
  if (visible(el) && el.getBoundingClientRect().top >= vh) problems.push(`${name(el)} below the first screen`);
}
for (const box of [document.documentElement, content]) {
  if (box.scrollWidth > box.clientWidth + 1) problems.push(`${name(box)} scrolls sideways: ${box.scrollWidth}`);
}
const columns = [...content.querySelectorAll('section, aside, .card, [class*="column"], [class*="-panel"]')]
  .filter((el) => visible(el) && !el.closest('.el-dialog, .el-overlay, .el-tabs__content > [aria-hidden="true"]'));
for (const el of [document.querySelector('.side-nav'), ...columns].filter(Boolean)) {
  const r = el.getBoundingClientRect();
  if (r.left < -1 || r.right > vw + 1) problems.push(`${name(el)} across ${Math.round(r.left)}..${Math.round(r.right)} of ${vw}`);
  else if (!shows(el)) problems.push(`${name(el)} out of view`);
}
if (action) {
  const target = [...content.querySelectorAll('button, a, [role="tab"]')]
    .find((el) => visible(el) && el.textContent.trim() === action);
  if (!target) problems.push(`no ${action}`);
  else if (!shows(target)) problems.push(`${action} unreachable`);
}
return problems;
"""


@pytest.fixture(scope="module")
def small_window(desktop, platform):
    session = signed_in_session()
    # no prompt over the pages
    desktop.execute("localStorage.clear(); localStorage.setItem(arguments[0], arguments[1]);"
                    "localStorage.setItem('qel-desktop:wechat-mp-bind-dismissed', String(Date.now()));"
                    "localStorage.setItem('qel-desktop:profile-setup-dismissed:' + arguments[2], String(Date.now()))",
                    SESSION_KEY, session, json.loads(session)["profile"]["id"])
    desktop.set_size(1100, 720)
    desktop.wait_for("return window.innerWidth === 1100 && window.innerHeight === 720")
    yield desktop
    desktop.set_size(1400, 900)


@pytest.mark.parametrize("route, action", ROUTES)
def test_page_is_usable_at_the_minimum_size(small_window, route, action):
    small_window.navigate("qel://app" + route)
    small_window.wait_for("return document.readyState === 'complete' && !!document.querySelector('.shell-content')"
                          " && location.pathname === arguments[0]", route.split("?")[0])
    if action:
        small_window.wait_for("return [...document.querySelectorAll('.shell-content button, .shell-content a,"
                              " .shell-content [role=\"tab\"]')].some(e => e.textContent.trim() === arguments[0])",
                              action)
    problems = small_window.execute(CHECK, action)
    assert problems == [], json.dumps(problems, ensure_ascii=False)
