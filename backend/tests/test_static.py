from __future__ import annotations

import asyncio
import os
from pathlib import Path

import pytest
from fastapi import FastAPI
from fastapi.testclient import TestClient
from httpx import Response

from app.config import DEFAULT_STATIC_DIR, Settings
from app.main import create_app
from app.static_files import CACHE_IMMUTABLE, resolve_static_file
from helpers import BASE_URL, FAST_KDF, PORT

SECRET = "geheim"


def assert_index(response: Response, static_dir: Path) -> None:
    assert response.status_code == 200
    assert response.headers["content-type"].startswith("text/html")
    assert response.text == (static_dir / "index.html").read_text(encoding="utf-8")


def raw_get(app: FastAPI, path: str) -> tuple[int, dict[str, str], bytes]:
    """Sends `path` to the app exactly as given, without the client's URL normalisation."""
    scope = {
        "type": "http",
        "asgi": {"version": "3.0"},
        "http_version": "1.1",
        "method": "GET",
        "scheme": "http",
        "path": path,
        "raw_path": path.encode(),
        "root_path": "",
        "query_string": b"",
        "headers": [(b"host", f"127.0.0.1:{PORT}".encode())],
        "client": ("127.0.0.1", 1),
        "server": ("127.0.0.1", PORT),
    }
    sent: list[dict] = []

    async def receive() -> dict:
        return {"type": "http.request", "body": b"", "more_body": False}

    async def send(message: dict) -> None:
        sent.append(message)

    asyncio.run(app(scope, receive, send))
    start = sent[0]
    headers = {k.decode().lower(): v.decode() for k, v in start["headers"]}
    body = b"".join(m.get("body", b"") for m in sent[1:])
    return start["status"], headers, body


@pytest.fixture
def outside_secret(tmp_path: Path) -> Path:
    secret = tmp_path / "secret.txt"
    secret.write_text(SECRET, encoding="utf-8")
    return secret


def test_root_serves_index(client: TestClient, static_dir: Path) -> None:
    response = client.get("/")
    assert_index(response, static_dir)
    assert response.headers["cache-control"] == "no-cache"


@pytest.mark.parametrize(
    "path", ["/dashboard", "/dashboard/transactions", "/dashboard/konten", "/login", "/_app"]
)
def test_deep_link_falls_back_to_index(client: TestClient, static_dir: Path, path: str) -> None:
    assert_index(client.get(path), static_dir)


@pytest.mark.parametrize(
    ("path", "media_type"),
    [
        ("/_app/immutable/entry/start.Abc123.js", "text/javascript"),
        ("/_app/immutable/assets/0.Def456.css", "text/css"),
        ("/_app/version.json", "application/json"),
        ("/_app/env.js", "text/javascript"),
        ("/index.html", "text/html"),
    ],
)
def test_asset_served_with_media_type(
    client: TestClient, static_dir: Path, path: str, media_type: str
) -> None:
    response = client.get(path)
    assert response.status_code == 200
    assert response.headers["content-type"].split(";")[0] == media_type
    assert response.content == (static_dir / path.lstrip("/")).read_bytes()


def test_hashed_assets_are_cached_for_good(client: TestClient) -> None:
    response = client.get("/_app/immutable/entry/start.Abc123.js")
    assert response.headers["cache-control"] == CACHE_IMMUTABLE
    assert client.get("/_app/version.json").headers["cache-control"] == "no-cache"


@pytest.mark.parametrize(
    "path",
    [
        "/../secret.txt",
        "/../../etc/passwd",
        "/_app/../../secret.txt",
        "/%2e%2e/secret.txt",
        "/%2e%2e/%2e%2e/etc/passwd",
        "/..%2fsecret.txt",
        "/..\\secret.txt",
        "//etc/passwd",
    ],
)
def test_traversal_through_client_does_not_escape(
    client: TestClient, outside_secret: Path, path: str
) -> None:
    response = client.get(path)
    assert SECRET not in response.text
    assert "root:" not in response.text


@pytest.mark.parametrize(
    "path",
    ["/../secret.txt", "/../../../../../../etc/passwd", "/_app/../../secret.txt", "//etc/passwd"],
)
def test_raw_traversal_does_not_escape(
    tmp_path: Path, static_dir: Path, outside_secret: Path, path: str
) -> None:
    app = create_app(Settings(data_dir=tmp_path / "data", static_dir=static_dir, kdf=FAST_KDF))
    status, headers, body = raw_get(app, path)
    assert status == 200
    assert headers["content-type"].startswith("text/html")
    assert body == (static_dir / "index.html").read_bytes()


def test_symlink_out_of_static_is_not_followed(
    client: TestClient, static_dir: Path, outside_secret: Path
) -> None:
    (static_dir / "leak.txt").symlink_to(outside_secret)
    (static_dir / "etc").symlink_to("/etc")
    assert_index(client.get("/leak.txt"), static_dir)
    assert_index(client.get("/etc/passwd"), static_dir)


def test_symlink_inside_static_is_served(client: TestClient, static_dir: Path) -> None:
    (static_dir / "alias.css").symlink_to(static_dir / "_app/immutable/assets/0.Def456.css")
    response = client.get("/alias.css")
    assert response.status_code == 200
    assert response.headers["content-type"].startswith("text/css")


def test_resolver_refuses_dot_segments_and_nul(static_dir: Path) -> None:
    assert resolve_static_file(static_dir, "/index.html") == (static_dir / "index.html").resolve()
    assert resolve_static_file(static_dir, "/_app/../index.html") is None
    assert resolve_static_file(static_dir, "/index.html\x00.js") is None
    assert resolve_static_file(static_dir, "/") is None
    assert resolve_static_file(static_dir, "/_app") is None


def test_static_root_itself_may_be_a_symlink(tmp_path: Path, static_dir: Path) -> None:
    link = tmp_path / "static-link"
    link.symlink_to(static_dir)
    assert resolve_static_file(link, "/index.html") == (static_dir / "index.html").resolve()


def test_missing_static_answers_503(tmp_path: Path) -> None:
    settings = Settings(data_dir=tmp_path / "data", static_dir=tmp_path / "nope", kdf=FAST_KDF)
    app = create_app(settings)
    with TestClient(app, base_url=BASE_URL) as client:
        for path in ("/", "/dashboard"):
            response = client.get(path)
            assert response.status_code == 503
            assert "nicht gebaut" in response.json()["detail"]
        assert client.get("/api/health").json() == {"status": "ok"}


def test_missing_index_answers_503(tmp_path: Path, static_dir: Path) -> None:
    os.remove(static_dir / "index.html")
    app = create_app(Settings(data_dir=tmp_path / "data", static_dir=static_dir, kdf=FAST_KDF))
    with TestClient(app, base_url=BASE_URL) as client:
        assert client.get("/").status_code == 503


@pytest.mark.skipif(
    not (DEFAULT_STATIC_DIR / "index.html").is_file(), reason="web build missing (backend/static)"
)
def test_real_web_build(tmp_path: Path) -> None:
    app = create_app(Settings(data_dir=tmp_path / "data", kdf=FAST_KDF))
    with TestClient(app, base_url=BASE_URL) as client:
        index = client.get("/dashboard/transactions")
        assert index.status_code == 200
        assert "Lade…" in index.text
        stylesheets = list((DEFAULT_STATIC_DIR / "_app/immutable/assets").glob("*.css"))
        assert len(stylesheets) == 1
        css = client.get(f"/_app/immutable/assets/{stylesheets[0].name}")
        assert css.headers["content-type"].startswith("text/css")
        assert client.get("/_app/version.json").json() == {"version": "1777352004560"}
