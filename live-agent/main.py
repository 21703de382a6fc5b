"""The reference live-agent, as the desktop host starts it: `python main.py` in this folder, with
LIVE_AGENT_PORT, LIVE_AGENT_HOST, LIVE_AGENT_BASE_URL, LIVE_AGENT_DATA_DIR and LIVE_AGENT_MODELS_DIR set."""
import logging
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from werkzeug.serving import make_server  # noqa: E402

from liveagent import create_app, settings as config  # noqa: E402


def main():
    logging.basicConfig(level=logging.INFO, format="%(asctime)s %(levelname)s %(message)s", stream=sys.stdout)
    s = config.from_env()
    app = create_app(s)
    # Threaded, so werkzeug answers in HTTP/1.1, as the host's health probe requires.
    server = make_server(s.host, s.port, app, threaded=True)
    ready = "ready" if app.extensions["live_agent"].models.ready() else "models missing"
    print(f"live-agent (development engine: espeak-ng + ffmpeg) on {s.base_url}, data {s.data_dir}, {ready}",
          flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
