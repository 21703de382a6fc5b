"""The dev platform server: a stand-in for the remote platform server, for development and tests only."""
import time
from pathlib import Path

from flask import Flask

from . import (account, auth, chat, devtools, downloads, images, member_tasks, models, portal, qr, rewrite, security, store,
               tasks, videos, wallet, web)
from . import invite_page, materials, poster_image, prompts, referral, releases
from .settings import ALLOWED_ORIGINS, Settings

UPLOAD_LIMIT = 50 * 1024 * 1024


def create_app(settings=None, clock=time.time):
    settings = settings or Settings()
    data_dir = Path(settings.data_dir)
    (data_dir / "media").mkdir(parents=True, exist_ok=True)
    app = Flask(__name__)
    app.json.ensure_ascii = False
    app.json.sort_keys = False
    app.config.update(DB_PATH=str(data_dir / "platform.sqlite3"), MEDIA_DIR=str(data_dir / "media"),
                      POLICY=settings.policy, CLOCK=clock, MAX_CONTENT_LENGTH=UPLOAD_LIMIT)
    store.init(app.config["DB_PATH"])
    tasks.init(app.config["DB_PATH"])
    prompts.init(app.config["DB_PATH"])
    materials.init(app.config["DB_PATH"])
    app.config["UPDATE_DIR"] = settings.update_dir
    db = store.connect(app.config["DB_PATH"])
    app.config["DEMO"] = store.seed_demo(db, settings, clock())
    wallet.init(db, clock())
    referral.init(db)
    db.close()
    prompts.seed_demo_avatar(app.config["DB_PATH"], app.config["MEDIA_DIR"], app.config["DEMO"], clock())
    web.install(app, ALLOWED_ORIGINS)
    for module in (auth, qr, account, security, wallet, portal, devtools, models, tasks, rewrite, images, member_tasks,
                   downloads, chat, videos, poster_image, invite_page, materials):
        app.register_blueprint(module.bp)
    for module in (prompts, releases, referral):
        app.register_blueprint(module.bp)
        app.register_blueprint(module.dev)
    return app
