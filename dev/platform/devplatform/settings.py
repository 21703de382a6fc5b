"""Settings of the dev platform server: command-line options over environment over defaults."""
import argparse
import os
from dataclasses import dataclass, field
from pathlib import Path

HERE = Path(__file__).resolve().parent.parent

ALLOWED_ORIGINS = ("qel://app", "http://127.0.0.1:1420", "http://localhost:1420")


@dataclass
class Policy:
    """Sign-in policy; changed at run time through /__dev/policy."""
    captcha_enabled: bool = True
    invite_required: bool = False
    wechat_qr_enabled: bool = True
    qr_lifetime: int = 300


@dataclass
class Settings:
    host: str = "127.0.0.1"
    port: int = 8030
    data_dir: Path = HERE / ".data"
    demo_email: str = "demo@qelai.local"
    demo_password: str = "Demo12345"
    demo_nickname: str = "演示会员"
    demo_invite_code: str = "123456"
    demo_balance: float = 100.0
    policy: Policy = field(default_factory=Policy)
    # the native build's signed development update package (build/dev-update), if any
    update_dir: Path | None = None


def _flag(value, default):
    if value is None or value.strip() == "":
        return default
    return value.strip().lower() in ("1", "on", "true", "yes")


def from_environment(env=os.environ):
    s = Settings()
    s.data_dir = Path(env.get("QEL_DEV_PLATFORM_DATA") or s.data_dir)
    s.demo_email = env.get("QEL_DEV_PLATFORM_DEMO_EMAIL") or s.demo_email
    s.demo_password = env.get("QEL_DEV_PLATFORM_DEMO_PASSWORD") or s.demo_password
    s.demo_invite_code = env.get("QEL_DEV_PLATFORM_DEMO_INVITE") or s.demo_invite_code
    s.update_dir = env.get("QEL_DEV_UPDATE_DIR") or None
    p = s.policy
    p.captcha_enabled = _flag(env.get("QEL_DEV_PLATFORM_CAPTCHA"), p.captcha_enabled)
    p.invite_required = _flag(env.get("QEL_DEV_PLATFORM_INVITE_REQUIRED"), p.invite_required)
    p.wechat_qr_enabled = _flag(env.get("QEL_DEV_PLATFORM_WECHAT_QR"), p.wechat_qr_enabled)
    p.qr_lifetime = int(env.get("QEL_DEV_PLATFORM_QR_LIFETIME") or p.qr_lifetime)
    return s


def parse(argv=None, env=os.environ):
    s = from_environment(env)
    ap = argparse.ArgumentParser(description="QEL AI dev platform server (development only)")
    ap.add_argument("--host", default=s.host, help="address to bind (default 127.0.0.1)")
    ap.add_argument("--port", type=int, default=s.port, help="port (default 8030; 0 picks a free one)")
    ap.add_argument("--data-dir", type=Path, default=s.data_dir, help="folder of the SQLite file and uploads")
    ap.add_argument("--captcha", choices=("on", "off"), help="image captcha on sign-in forms")
    ap.add_argument("--invite-required", action="store_true", default=None, help="registration needs an invite code")
    ap.add_argument("--no-wechat-qr", action="store_true", help="switch WeChat QR sign-in off")
    ap.add_argument("--qr-lifetime", type=int, help="seconds a WeChat QR code stays valid (default 300)")
    ap.add_argument("--update-dir", type=Path, default=s.update_dir,
                    help="folder of the signed update package the build made (default: none offered)")
    a = ap.parse_args(argv)
    s.host, s.port, s.data_dir, s.update_dir = a.host, a.port, a.data_dir, a.update_dir
    if a.captcha:
        s.policy.captcha_enabled = a.captcha == "on"
    if a.invite_required:
        s.policy.invite_required = True
    if a.no_wechat_qr:
        s.policy.wechat_qr_enabled = False
    if a.qr_lifetime:
        s.policy.qr_lifetime = a.qr_lifetime
    return s
