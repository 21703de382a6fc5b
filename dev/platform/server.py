"""Runs the dev platform server: /usr/bin/python3 dev/platform/server.py [--host H] [--port P] [--data-dir D]."""
import ipaddress
import logging
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from werkzeug.serving import make_server  # noqa: E402

from devplatform import create_app, settings as config, store  # noqa: E402


def is_loopback(host):
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return host == "localhost"


def main(argv=None):
    s = config.parse(argv)
    logging.basicConfig(level=logging.INFO, format="%(asctime)s %(levelname)s %(message)s", stream=sys.stdout)
    app = create_app(s)
    server = make_server(s.host, s.port, app, threaded=True)
    demo, p = app.config["DEMO"], s.policy
    print("QEL AI dev platform server: a development tool, never for production", flush=True)
    print(f"  address:        http://{s.host}:{server.server_port}")
    print(f"  data directory: {os.path.abspath(s.data_dir)}")
    # the built-in password is no secret; one set through the environment stays out of the log
    shown = s.demo_password if s.demo_password == config.Settings.demo_password else "<QEL_DEV_PLATFORM_DEMO_PASSWORD>"
    changed = "" if store.password_matches(demo, s.demo_password) else " (password since changed by a reset)"
    print(f"  demo member:    {s.demo_email} / {shown}{changed} (invite code {demo['invite_code']})")
    print(f"  sign-in policy: captcha {'on' if p.captcha_enabled else 'off'}, invite code "
          f"{'required' if p.invite_required else 'optional'}, WeChat QR {'on' if p.wechat_qr_enabled else 'off'}"
          f" (QR codes live {p.qr_lifetime} s)")
    print("  dev-mode e-mail codes are written to this log; dev-only endpoints under /__dev/", flush=True)
    if not is_loopback(s.host):
        print("  WARNING: bound beyond loopback; /__dev/ reveals e-mail codes to anyone who can reach it",
              flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
