from __future__ import annotations

import pytest
from fastapi.testclient import TestClient


def test_health(client: TestClient) -> None:
    response = client.get("/api/health")
    assert response.status_code == 200
    assert response.json() == {"status": "ok"}


@pytest.mark.parametrize("path", ["/api", "/api/", "/api/unknown", "/api/health/extra", "/api/a/b"])
def test_unknown_api_path_is_json_404(client: TestClient, path: str) -> None:
    response = client.get(path)
    assert response.status_code == 404
    assert response.headers["content-type"].startswith("application/json")
    assert response.json() == {"detail": "Nicht gefunden"}


@pytest.mark.parametrize("method", ["POST", "PUT", "DELETE"])
def test_unknown_api_path_any_method(client: TestClient, method: str) -> None:
    response = client.request(method, "/api/unknown")
    assert response.status_code == 404
    assert response.json() == {"detail": "Nicht gefunden"}


def test_path_only_starting_with_api_is_web(client: TestClient) -> None:
    response = client.get("/apix")
    assert response.status_code == 200
    assert response.headers["content-type"].startswith("text/html")
