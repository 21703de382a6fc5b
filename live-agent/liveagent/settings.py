"""Where the service listens and keeps its files: the variables the desktop host sets when it starts us."""
import os
from dataclasses import dataclass, field

# The app's own origin in the desktop window and the front end's preview server.
ALLOWED_ORIGINS = ("qel://app", "http://127.0.0.1:1420", "http://localhost:1420")
PROJECT_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


@dataclass
class Settings:
    host: str = "127.0.0.1"
    port: int = 8020
    base_url: str = ""
    data_dir: str = ""
    models_dir: str = ""
    manifest: str = os.path.join(PROJECT_DIR, "scripts", "desktop_models_manifest.json")
    allowed_origins: tuple = field(default=ALLOWED_ORIGINS)
    upload_limit: int = 200 * 1024 * 1024
    fetch_limit: int = 200 * 1024 * 1024
    # Seconds a whole fetch of a web address may take, however the peer paces it.
    fetch_deadline: float = 300.0
    # Origins fetched although they are on this machine or its network (a development platform server).
    fetch_allow: tuple = ()

    def __post_init__(self):
        self.data_dir = os.path.abspath(self.data_dir or os.path.join(PROJECT_DIR, "live-agent-data"))
        self.models_dir = os.path.abspath(self.models_dir or os.path.join(self.data_dir, "models"))
        self.base_url = (self.base_url or f"http://{self.host}:{self.port}").rstrip("/")

    @property
    def work_dir(self):
        # Removed by the host's uninstall; everything the service makes lives here.
        return os.path.join(self.data_dir, "temp", "live_agent")


def from_env(env=os.environ):
    port = int(env.get("LIVE_AGENT_PORT") or 8020)
    return Settings(host=env.get("LIVE_AGENT_HOST") or "127.0.0.1", port=port,
                    base_url=env.get("LIVE_AGENT_BASE_URL", ""), data_dir=env.get("LIVE_AGENT_DATA_DIR", ""),
                    models_dir=env.get("LIVE_AGENT_MODELS_DIR", ""),
                    fetch_allow=tuple(o for o in env.get("LIVE_AGENT_FETCH_ALLOW", "").split(",") if o.strip()))
