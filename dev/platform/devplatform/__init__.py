"""The dev platform server: a stand-in for the remote platform server, for development and tests only."""
import time
from pathlib import Path

from flask import Flask

from . import (account, auth, billing, chat, credits, devtools, downloads, images, invite_page, materials, member_tasks,
               models, portal, poster_image, prompts, qr, referral, releases, rewrite, security, store, tasks, videos,
               wallet, web)
from .settings import ALLOWED_ORIGINS, Settings

UPLOAD_LIMIT = 50 * 1024 * 1024


def create_app(settings=None, clock=time.time):
    settings = settings or Settings()
    # absolute: Flask's send_file reads a relative path from the package's folder, not the working one
    data_dir = Path(settings.data_dir).resolve()
    (data_dir / "media").mkdir(parents=True, exist_ok=True)
    app = Flask(__name__)
    app.json.ensure_ascii = False
    app.json.sort_keys = False
    app.config.update(DB_PATH=str(data_dir / "platform.sqlite3"), MEDIA_DIR=str(data_dir / "media"),
                      POLICY=settings.policy, CLOCK=clock, MAX_CONTENT_LENGTH=UPLOAD_LIMIT)
    app.config["UPDATE_DIR"] = settings.update_dir
    db = store.connect(app.config["DB_PATH"])
    try:
        # referral's migration alters the wallet's community table, so wallet comes first
        for module in (store, billing, credits, tasks, prompts, materials, wallet, referral):
            module.init(db)
        t = clock()
        app.config["DEMO"] = store.seed_demo(db, settings, t)
        with store.transaction(db):
            billing.open_balances(db, t)
        prompts.seed_demo_avatar(db, app.config["MEDIA_DIR"], app.config["DEMO"], t)
    finally:
        db.close()
    web.install(app, ALLOWED_ORIGINS)
    for module in (auth, qr, account, security, wallet, portal, devtools, models, tasks, rewrite, images, member_tasks,
                   downloads, chat, videos, poster_image, invite_page, materials):
        app.register_blueprint(module.bp)
    for module in (prompts, releases, referral):
        app.register_blueprint(module.bp)
        app.register_blueprint(module.dev)
    return app
