from __future__ import annotations

import os
import tempfile
from collections.abc import Iterator
from pathlib import Path

import pytest

# Importing app.main builds the module-level app, which creates ZV_DATA_DIR: point it at a
# throwaway directory before any test module imports it.
_session_data_dir = tempfile.TemporaryDirectory(prefix="zv-test-data-")
os.environ["ZV_DATA_DIR"] = _session_data_dir.name

from fastapi.testclient import TestClient  # noqa: E402

from app.config import Settings  # noqa: E402
from app.main import create_app  # noqa: E402

INDEX_HTML = '<!doctype html><html lang="de"><body><div id="zv-boot">Lade…</div></body></html>'

BUILD_FILES = {
    "index.html": INDEX_HTML,
    "_app/env.js": "export const env={}",
    "_app/version.json": '{"version":"1"}',
    "_app/immutable/entry/start.Abc123.js": "export const start = 1;",
    "_app/immutable/assets/0.Def456.css": "body{color:#fff}",
}


@pytest.fixture
def static_dir(tmp_path: Path) -> Path:
    root = tmp_path / "static"
    for name, content in BUILD_FILES.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(content, encoding="utf-8")
    return root


@pytest.fixture
def client(tmp_path: Path, static_dir: Path) -> Iterator[TestClient]:
    settings = Settings(data_dir=tmp_path / "data", static_dir=static_dir)
    with TestClient(create_app(settings)) as test_client:
        yield test_client
