from __future__ import annotations

import asyncio

import pytest
from fastapi import FastAPI
from fastapi.testclient import TestClient
from helpers import PORT

from app.security.host_guard import FOREIGN_HOST, FOREIGN_ORIGIN


@pytest.mark.parametrize(
    "host", [f"127.0.0.1:{PORT}", f"localhost:{PORT}", f"[::1]:{PORT}", f"LocalHost:{PORT}"]
)
def test_own_loopback_names_are_served(client: TestClient, host: str) -> None:
    assert client.get("/api/health", headers={"host": host}).status_code == 200
    assert client.get("/", headers={"host": host}).status_code == 200


@pytest.mark.parametrize(
    "host",
    [
        f"evil.example:{PORT}",  # DNS rebinding: the attacker's name pointed at 127.0.0.1
        f"127.0.0.1.nip.io:{PORT}",
        "127.0.0.1:9999",  # another port than the one the service listens on
        "127.0.0.1",
        "localhost",
        f"0.0.0.0:{PORT}",
        f"127.0.0.2:{PORT}",
        "",
    ],
)
@pytest.mark.parametrize("path", ["/api/health", "/api/auth/status", "/", "/dashboard"])
def test_foreign_host_is_refused(client: TestClient, host: str, path: str) -> None:
    response = client.get(path, headers={"host": host})
    assert response.status_code == 403
    assert response.json() == {"detail": FOREIGN_HOST}


def test_request_without_host_is_refused(app: FastAPI) -> None:
    scope = {
        "type": "http",
        "asgi": {"version": "3.0"},
        "http_version": "1.0",
        "method": "GET",
        "scheme": "http",
        "path": "/api/health",
        "raw_path": b"/api/health",
        "root_path": "",
        "query_string": b"",
        "headers": [],
        "client": ("127.0.0.1", 1),
        "server": ("127.0.0.1", PORT),
    }
    sent: list[dict] = []

    async def receive() -> dict:
        return {"type": "http.request", "body": b"", "more_body": False}

    async def send(message: dict) -> None:
        sent.append(message)

    asyncio.run(app(scope, receive, send))
    assert sent[0]["status"] == 403


@pytest.mark.parametrize(
    ("origin", "refused"),
    [
        ("http://evil.example", True),
        (f"http://evil.example:{PORT}", True),
        ("null", True),
        (f"https://127.0.0.1:{PORT}", True),
        (f"http://127.0.0.1:{PORT}", False),
        (f"http://localhost:{PORT}", False),
    ],
)
def test_changing_request_from_foreign_origin_is_refused(
    client: TestClient, origin: str, refused: bool
) -> None:
    response = client.post("/api/auth/setup", json={"pin": "4711"}, headers={"origin": origin})
    if refused:
        assert response.status_code == 403
        assert response.json() == {"detail": FOREIGN_ORIGIN}
        assert client.get("/api/auth/status").json() == {"configured": False}
    else:
        assert response.status_code == 200


def test_reading_request_with_foreign_origin_passes(client: TestClient) -> None:
    # The browser withholds the answer from the foreign page (no CORS headers are sent).
    response = client.get("/api/health", headers={"origin": "http://evil.example"})
    assert response.status_code == 200
    assert "access-control-allow-origin" not in response.headers
