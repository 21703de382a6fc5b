"""The save dialog of the real window starts a bare file name in the member's folder for its kind."""
import os
import time

import pytest

ANSWER = "chosen/file.bin"


@pytest.fixture(scope="module")
def desktop_env(desktop_home):
    home = os.path.join(desktop_home, "home")
    for folder in ("图片", "视频", "下载"):
        os.makedirs(os.path.join(home, folder), exist_ok=True)
    config = os.path.join(desktop_home, "xdg_config_home")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "user-dirs.dirs"), "w", encoding="utf-8") as f:
        f.write('XDG_PICTURES_DIR="$HOME/图片"\nXDG_VIDEOS_DIR="$HOME/视频"\nXDG_DOWNLOAD_DIR="$HOME/下载"\n')
    return {"HOME": home, "QEL_TEST_SAVE_PATH": os.path.join(desktop_home, ANSWER)}


def dialog_starts(desktop_home):
    with open(os.path.join(desktop_home, "window.log"), encoding="utf-8", errors="replace") as f:
        return [line.split("save dialog at ", 1)[1].rstrip("\n") for line in f if "qelai: save dialog at " in line]


def test_bare_names_start_in_pictures_videos_or_downloads(desktop, desktop_home):
    home = os.path.join(desktop_home, "home")
    cases = [
        ({"defaultPath": "封面-1.png", "filters": [{"name": "图片", "extensions": ["png", "jpg"]}]}, home + "/图片/封面-1.png"),
        ({"defaultPath": "雨夜_1.mp4", "filters": [{"name": "MP4 视频", "extensions": ["mp4"]}]}, home + "/视频/雨夜_1.mp4"),
        ({"defaultPath": "notes.txt"}, home + "/下载/notes.txt"),
        ({"defaultPath": "/tmp/kept/a.png"}, "/tmp/kept/a.png"),
    ]
    for args, _ in cases:
        assert desktop.invoke("plugin:dialog|save", args) == ("ok", os.path.join(desktop_home, ANSWER))
    deadline = time.time() + 5
    while len(dialog_starts(desktop_home)) < len(cases) and time.time() < deadline:
        time.sleep(0.1)
    assert dialog_starts(desktop_home) == [start for _, start in cases]
