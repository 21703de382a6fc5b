"""Public site data, answered without a token."""
import json
from pathlib import Path

from flask import Blueprint

from .web import ok

bp = Blueprint("portal", __name__, url_prefix="/api/portal")
SITE = json.loads((Path(__file__).parent / "site.json").read_text(encoding="utf-8"))


@bp.get("/site")
def site():
    return ok(SITE)
