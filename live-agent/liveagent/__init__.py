"""The reference live-agent: the local talking-head service, on a development engine (espeak-ng, ffmpeg)."""
import logging

from flask import Flask

from . import routes, web
from .files import Files
from .models import Models
from .settings import Settings
from .speech import Speech
from .tasks import TaskQueue
from .video import Video


def create_app(settings=None):
    settings = settings or Settings()
    app = Flask(__name__)
    app.json.ensure_ascii = False
    app.json.sort_keys = False
    app.config.update(SETTINGS=settings, MAX_CONTENT_LENGTH=settings.upload_limit)
    files = Files(settings)
    models = Models(settings)
    app.extensions["live_agent"] = routes.Service(
        settings=settings, files=files, models=models, speech=Speech(models, files), video=Video(models, files),
        tasks=TaskQueue(logging.getLogger("live-agent.tasks")))
    web.install(app)
    app.register_blueprint(routes.bp)
    return app
