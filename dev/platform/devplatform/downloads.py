"""Model files of the reference live-agent, served as the platform's downloads: its downloader's default source."""
import os

from flask import Blueprint, current_app, send_from_directory

bp = Blueprint("downloads", __name__)
# Overridable with the app setting MODEL_FILES_DIR (or QEL_DEV_PLATFORM_MODEL_FILES).
MODEL_FILES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "live-agent", "model_files")


@bp.get("/downloads/live-agent-models/<path:rel>")
def model_file(rel):
    folder = current_app.config.get("MODEL_FILES_DIR") or os.environ.get("QEL_DEV_PLATFORM_MODEL_FILES") or MODEL_FILES
    # send_from_directory refuses a path that leaves the folder; conditional answers range requests (resume).
    return send_from_directory(os.path.abspath(folder), rel, conditional=True)
