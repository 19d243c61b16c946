from __future__ import annotations

import os
import tempfile
import time
from collections.abc import Callable, Iterator
from pathlib import Path

import pytest

# Importing app.main builds the module-level app, which creates ZV_DATA_DIR: point it at a
# throwaway directory before any test module imports it.
_session_data_dir = tempfile.TemporaryDirectory(prefix="zv-test-data-")
os.environ["ZV_DATA_DIR"] = _session_data_dir.name
os.environ.pop("ZV_DEMO_BANK", None)
os.environ.pop("ZV_DEMO_BANK_DELAY", None)

from fastapi import FastAPI  # noqa: E402
from fastapi.testclient import TestClient  # noqa: E402

from app.config import Settings  # noqa: E402
from app.connectors.registry import ConnectorFactory  # noqa: E402
from app.main import create_app  # noqa: E402
from helpers import BASE_URL, FAST_KDF, FakeClock, log_in  # noqa: E402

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
def clock() -> FakeClock:
    return FakeClock(1000.0)


@pytest.fixture
def wall_clock() -> FakeClock:
    return FakeClock(time.time())


@pytest.fixture
def data_root(tmp_path: Path) -> Iterator[Path]:
    """Where in-process tests keep their databases: memory-backed when the machine has it.

    Syncs to disk make up most of a small test's time; the tests that start the service as
    its own process and kill it use the real disk.
    """
    shm = Path("/dev/shm")
    if not (shm.is_dir() and os.access(shm, os.W_OK)):
        yield tmp_path
        return
    with tempfile.TemporaryDirectory(prefix="zv-test-", dir=shm) as root:
        yield Path(root)


@pytest.fixture
def settings(
    data_root: Path, static_dir: Path, clock: FakeClock, wall_clock: FakeClock
) -> Settings:
    return Settings(
        data_dir=data_root / "data",
        static_dir=static_dir,
        demo_bank=True,
        demo_bank_delay=0.0,
        kdf=FAST_KDF,
        clock=clock,
        wall_clock=wall_clock,
    )


@pytest.fixture
def make_client() -> Iterator[Callable[..., TestClient]]:
    """Builds clients on apps of their own; all are closed at the end of the test."""
    opened: list[TestClient] = []

    def make(settings: Settings, connectors: ConnectorFactory | None = None) -> TestClient:
        test_client = TestClient(create_app(settings, connectors), base_url=BASE_URL)
        test_client.__enter__()
        opened.append(test_client)
        return test_client

    yield make
    for test_client in reversed(opened):
        test_client.__exit__(None, None, None)


@pytest.fixture
def client(settings: Settings, make_client: Callable[..., TestClient]) -> TestClient:
    return make_client(settings)


@pytest.fixture
def app(client: TestClient) -> FastAPI:
    assert isinstance(client.app, FastAPI)
    return client.app


@pytest.fixture
def user(client: TestClient) -> TestClient:
    """A client with a PIN set up and logged in."""
    log_in(client)
    return client


