"""Desktop releases: the published record, the update endpoint and the package it names."""
import base64
import json

import pytest

UPDATE = "/api/portal/desktop/update/linux/x86_64/"


@pytest.fixture
def update_dir(tmp_path):
    folder = tmp_path / "dev-update"
    folder.mkdir()
    (folder / "release.json").write_text(json.dumps({"version": "1.1.1", "package": "qelai-1.1.1.tar.gz"}))
    (folder / "qelai-1.1.1.tar.gz").write_bytes(b"\x1f\x8b package bytes")
    (folder / "qelai-1.1.1.tar.gz.minisig").write_text("untrusted comment: x\nRUQ=\ntrusted comment: t\nAA==\n")
    return folder


def test_without_a_package_nothing_is_offered(api):
    record = api.ok("GET", "/api/portal/desktop/release")
    assert record["version"] == "1.1.0" and record["downloadPageUrl"].endswith("/download")
    assert api.client.get(UPDATE + "1.1.0").status_code == 204


def test_a_built_package_is_offered_and_served(api, update_dir):
    api.ok("POST", "/__dev/release", {"updateDir": str(update_dir)})
    record = api.ok("GET", "/api/portal/desktop/release")
    assert record["version"] == "1.1.1" and record["platformVersions"]["linux"] == "1.1.1" and record["changelogLines"]
    answer = api.client.get(UPDATE + "1.1.0").get_json()
    assert answer["version"] == "1.1.1"
    assert base64.b64decode(answer["signature"]).decode().startswith("untrusted comment:")
    path = answer["url"].replace("http://localhost", "")
    assert api.client.get(path).data == b"\x1f\x8b package bytes"
    # nothing newer for the new version, nor for another system
    assert api.client.get(UPDATE + "1.1.1").status_code == 204
    assert api.client.get("/api/portal/desktop/update/windows/x86_64/1.1.0").status_code == 204
    assert "v1.1.1" in api.client.get("/download").get_data(as_text=True)

    api.ok("POST", "/__dev/release", {"tampered": True})
    tampered = api.client.get(path).data
    assert len(tampered) == len(b"\x1f\x8b package bytes") and tampered != b"\x1f\x8b package bytes"

    api.ok("POST", "/__dev/release", {"offer": False})
    assert api.client.get(UPDATE + "1.1.0").status_code == 204
    assert api.ok("GET", "/api/portal/desktop/release")["version"] == "1.1.0"


def test_the_published_record_can_be_set_as_is(api):
    odd = {"version": "v1.2", "platformVersions": {"windows": 109, "linux": " "}, "changelogLines": "not a list"}
    api.ok("POST", "/__dev/release", {"record": odd})
    assert api.ok("GET", "/api/portal/desktop/release") == odd
    assert api.refused("POST", "/__dev/release", {"tampered": "yes"}) == "SYSTEM_E400 tampered 应为 true 或 false"
