from __future__ import annotations

import logging
from collections.abc import Callable, Iterator
from dataclasses import replace

import pytest
from fastapi import FastAPI
from fastapi.testclient import TestClient
from helpers import (
    BANK,
    BASE_URL,
    FAST_KDF,
    PIN,
    PORT,
    FakeClock,
    add_bank,
    db_files_bytes,
    log_in,
    sync,
)

from app.auth.throttle import delay_after
from app.config import Settings
from app.main import create_app

NEW_PIN = "0815-neu"

PROTECTED = [
    ("GET", "/api/auth/me"),
    ("POST", "/api/auth/logout"),
    ("POST", "/api/auth/change-pin"),
    ("POST", "/api/auth/save-resume"),
    ("GET", "/api/accounts"),
    ("PATCH", "/api/accounts/1"),
    ("POST", "/api/accounts/reorder"),
    ("GET", "/api/banks"),
    ("POST", "/api/banks"),
    ("PATCH", "/api/banks/1"),
    ("DELETE", "/api/banks/1"),
    ("POST", "/api/banks/reorder"),
    ("POST", "/api/banks/auto-sync"),
    ("POST", "/api/banks/1/sync"),
    ("GET", "/api/banks/1/sync/status"),
    ("POST", "/api/banks/1/sync/cancel"),
    ("GET", "/api/categories"),
    ("POST", "/api/categories"),
    ("PUT", "/api/categories/1"),
    ("DELETE", "/api/categories/1"),
    ("GET", "/api/transactions"),
    ("PATCH", "/api/transactions/1"),
    ("GET", "/api/transactions/stats/unreviewed"),
    ("POST", "/api/transactions/detect-transfers"),
    ("GET", "/api/rules"),
    ("POST", "/api/rules"),
    ("PUT", "/api/rules/1"),
    ("DELETE", "/api/rules/1"),
    ("POST", "/api/rules/test"),
    ("POST", "/api/rules/1/apply"),
]


def vault_key(client: TestClient) -> bytearray | None:
    assert isinstance(client.app, FastAPI)
    return client.app.state.services.vault._key


@pytest.fixture(scope="module")
def signed_out(tmp_path_factory: pytest.TempPathFactory) -> Iterator[TestClient]:
    """One service with a PIN and a bank access, after logout; shared by the table below."""
    root = tmp_path_factory.mktemp("signed-out")
    settings = Settings(data_dir=root / "data", static_dir=root / "static", kdf=FAST_KDF,
                        demo_bank=True, demo_bank_delay=0)
    with TestClient(create_app(settings), base_url=BASE_URL) as client:
        log_in(client)
        add_bank(client)
        client.post("/api/auth/logout")
        yield client


@pytest.mark.parametrize(("method", "path"), PROTECTED)
def test_login_is_required(signed_out: TestClient, method: str, path: str) -> None:
    response = signed_out.request(method, path, json={})
    assert response.status_code == 401
    assert response.json() == {"detail": "Nicht angemeldet. Bitte mit der PIN anmelden."}


def test_setup_then_login(client: TestClient) -> None:
    assert client.get("/api/auth/status").json() == {"configured": False}
    assert client.post("/api/auth/login", json={"pin": PIN}).status_code == 409
    assert client.post("/api/auth/setup", json={"pin": PIN}).json() == {"configured": True}
    assert client.get("/api/auth/status").json() == {"configured": True}
    assert client.get("/api/auth/me").status_code == 401  # setup does not log in

    response = client.post("/api/auth/login", json={"pin": PIN})
    assert response.status_code == 200
    cookie = response.headers["set-cookie"]
    assert cookie.startswith(f"zv_session_{PORT}=")
    assert "HttpOnly" in cookie
    assert "SameSite=strict" in cookie
    assert PIN not in response.text
    assert client.get("/api/auth/me").json()["authenticated"] is True


@pytest.mark.parametrize(
    ("body", "detail"),
    [
        ({"pin": "123"}, "Die PIN muss mindestens 4 Zeichen haben."),
        ({"pin": "x" * 129}, "Die PIN darf höchstens 128 Zeichen haben."),
        ({"pin": 4711}, "Ungültige Eingabe: „PIN“ muss ein Text sein."),
        ({}, "Ungültige Eingabe: „PIN“ fehlt."),
    ],
)
def test_setup_refuses_bad_pins(client: TestClient, body: dict, detail: str) -> None:
    response = client.post("/api/auth/setup", json=body)
    assert response.status_code == 422
    assert response.json() == {"detail": detail}
    assert client.get("/api/auth/status").json() == {"configured": False}


def test_setup_accepts_letters_and_is_refused_once_a_pin_exists(client: TestClient) -> None:
    assert client.post("/api/auth/setup", json={"pin": "abcd"}).status_code == 200
    response = client.post("/api/auth/setup", json={"pin": "9999"})
    assert response.status_code == 409
    assert response.json() == {"detail": "Die PIN ist bereits eingerichtet."}
    log_in(client, "abcd")


def test_setup_creates_default_categories(client: TestClient) -> None:
    log_in(client)
    categories = client.get("/api/categories").json()
    kinds = {(c["scope"], c["direction"]) for c in categories}
    assert {("business", "in"), ("business", "out"), ("private", "in"), ("private", "out")} <= kinds
    assert {"name": "Umbuchung", "direction": "both", "scope": "both"}.items() <= next(
        c for c in categories if c["name"] == "Umbuchung"
    ).items()


def test_wrong_pin_and_logout(client: TestClient) -> None:
    log_in(client)
    response = client.post("/api/auth/login", json={"pin": "0000"})
    assert response.status_code == 401
    assert response.json() == {"detail": "Falsche PIN."}
    key = vault_key(client)
    assert key is not None and any(key)

    response = client.post("/api/auth/logout")
    assert response.status_code == 204
    assert response.content == b""
    assert "Max-Age=0" in response.headers["set-cookie"] or "expires" in response.headers[
        "set-cookie"
    ].lower()
    assert key == bytearray(len(key)), "der Schlüssel muss genullt sein"
    assert vault_key(client) is None
    assert client.get("/api/auth/me").status_code == 401


@pytest.mark.parametrize("failures", range(0, 20))
def test_delay_grows_with_failures(failures: int) -> None:
    delay = delay_after(failures)
    assert delay == (0 if failures <= 3 else min(2 ** (failures - 3), 3600))


def test_wrong_pins_are_slowed_down(
    settings: Settings, wall_clock: FakeClock, make_client: Callable[..., TestClient]
) -> None:
    client = make_client(settings)
    client.post("/api/auth/setup", json={"pin": PIN})
    for _ in range(3):
        assert client.post("/api/auth/login", json={"pin": "1111"}).status_code == 401
    response = client.post("/api/auth/login", json={"pin": "1111"})
    assert response.json() == {"detail": "Falsche PIN. Nächster Versuch in 2 Sekunden möglich."}

    # While the delay runs, not even the right PIN is looked at.
    refused = client.post("/api/auth/login", json={"pin": PIN})
    assert refused.status_code == 429
    assert refused.json()["detail"].startswith("Zu viele falsche PIN-Eingaben.")
    assert refused.headers["retry-after"] == "3"

    # A restart does not reset the count.
    restarted = make_client(settings)
    assert restarted.post("/api/auth/login", json={"pin": PIN}).status_code == 429

    wall_clock.advance(2)
    response = restarted.post("/api/auth/login", json={"pin": "1111"})
    assert "4 Sekunden" in response.json()["detail"]
    wall_clock.advance(4)
    assert restarted.post("/api/auth/login", json={"pin": PIN}).status_code == 200
    # A success starts the count again.
    for _ in range(3):
        assert restarted.post("/api/auth/login", json={"pin": "1111"}).json() == {
            "detail": "Falsche PIN."
        }


def test_idle_timeout_wipes_the_key(user: TestClient, clock: FakeClock) -> None:
    key = vault_key(user)
    assert key is not None
    clock.advance(14 * 60)
    assert user.get("/api/auth/me").status_code == 200  # activity restarts the timeout
    clock.advance(14 * 60)
    # The timer-driven auto-sync is no activity.
    assert user.post("/api/banks/auto-sync").status_code == 200
    clock.advance(2 * 60)
    assert user.app.state.services.vault.expire_if_idle() is True  # type: ignore[attr-defined]
    assert key == bytearray(len(key))
    response = user.get("/api/auth/me")
    assert response.status_code == 401


def test_change_pin_reseals_every_bank_password(
    user: TestClient, settings: Settings
) -> None:
    banks = [add_bank(user, login=f"kunde-{n}") for n in range(3)]
    sealed_before = db_files_bytes(settings.data_dir)

    response = user.post("/api/auth/change-pin", json={"old_pin": PIN, "new_pin": NEW_PIN})
    assert response.status_code == 200
    assert response.json() == {"reencrypted_banks": 3}
    assert user.get("/api/auth/me").status_code == 401  # signed out

    assert user.post("/api/auth/login", json={"pin": PIN}).status_code == 401
    log_in(user, NEW_PIN)
    # The passwords open with the new key: a synchronisation can log in to the bank.
    assert sync(user, banks[0]["id"])["status"] == "done"
    assert sealed_before != db_files_bytes(settings.data_dir)


@pytest.mark.parametrize(
    ("body", "status", "detail"),
    [
        ({"old_pin": "9999", "new_pin": NEW_PIN}, 403, "Die aktuelle PIN ist falsch."),
        ({"old_pin": PIN, "new_pin": PIN}, 422, "Die neue PIN ist identisch mit der alten."),
        ({"old_pin": PIN, "new_pin": "12"}, 422, "Die PIN muss mindestens 4 Zeichen haben."),
        ({"old_pin": PIN}, 422, "Ungültige Eingabe: „Neue PIN“ fehlt."),
    ],
)
def test_change_pin_refusals_keep_the_pin(
    user: TestClient, body: dict, status: int, detail: str
) -> None:
    add_bank(user)
    response = user.post("/api/auth/change-pin", json=body)
    assert (response.status_code, response.json()) == (status, {"detail": detail})
    assert user.get("/api/auth/me").status_code == 200
    log_in(user, PIN)


def test_resume_restores_the_login_once(
    settings: Settings, make_client: Callable[..., TestClient]
) -> None:
    before = make_client(settings)
    log_in(before)
    bank = add_bank(before)
    token = before.post("/api/auth/save-resume").json()["token"]
    assert len(token) >= 40

    # A new service on the same data, as after the update's restart.
    after = make_client(settings)
    assert after.get("/api/auth/me").status_code == 401
    response = after.post("/api/auth/restore-resume", json={"token": token})
    assert response.status_code == 200
    assert "HttpOnly" in response.headers["set-cookie"]
    assert after.get("/api/auth/me").status_code == 200
    assert sync(after, bank["id"])["status"] == "done"  # the key works

    again = make_client(settings)
    assert again.post("/api/auth/restore-resume", json={"token": token}).status_code == 401


@pytest.mark.parametrize("case", ["expired", "wrong", "logged_out", "garbage"])
def test_resume_refusals(
    settings: Settings,
    wall_clock: FakeClock,
    make_client: Callable[..., TestClient],
    case: str,
) -> None:
    before = make_client(settings)
    log_in(before)
    token = before.post("/api/auth/save-resume").json()["token"]
    if case == "expired":
        wall_clock.advance(61)
    elif case == "wrong":
        token = token[:-4] + ("AAAA" if not token.endswith("AAAA") else "BBBB")
    elif case == "logged_out":
        before.post("/api/auth/logout")
    else:
        token = "kein-token"
    after = make_client(settings)
    response = after.post("/api/auth/restore-resume", json={"token": token})
    assert response.status_code == 401
    assert response.json()["detail"].startswith("Die Anmeldung kann nicht wiederhergestellt")
    with after.app.state.services.db.session() as conn:  # type: ignore[attr-defined]
        assert conn.execute("SELECT count(*) FROM resume_token").fetchone()[0] == 0


def test_expired_resume_is_purged_at_start(
    settings: Settings, wall_clock: FakeClock, make_client: Callable[..., TestClient]
) -> None:
    before = make_client(settings)
    log_in(before)
    before.post("/api/auth/save-resume")
    wall_clock.advance(120)
    after = make_client(settings)
    with after.app.state.services.db.session() as conn:  # type: ignore[attr-defined]
        assert conn.execute("SELECT count(*) FROM resume_token").fetchone()[0] == 0


def test_no_secret_is_logged_returned_or_stored_in_clear(
    settings: Settings,
    make_client: Callable[..., TestClient],
    caplog: pytest.LogCaptureFixture,
) -> None:
    caplog.set_level(logging.DEBUG)
    password = BANK["password"]
    pin = "Zelvar-PIN-9173"  # long enough not to turn up by chance in a digest
    client = make_client(replace(settings, demo_bank=True))
    client.post("/api/auth/setup", json={"pin": pin})
    client.post("/api/auth/login", json={"pin": "0000"})
    log_in(client, pin)
    bank = add_bank(client)
    answers = [
        client.get("/api/banks").text,
        client.patch(f"/api/banks/{bank['id']}", json={"password": password + "!"}).text,
        client.post("/api/banks", json={**BANK, "blz": "x"}).text,
    ]
    sync(client, bank["id"])
    token = client.post("/api/auth/save-resume").json()["token"]

    for answer in answers:
        assert password not in answer
        assert "password" not in answer
    stored = db_files_bytes(settings.data_dir)
    for secret in (password, password + "!", pin):
        assert secret.encode("utf-8") not in stored
        assert secret.encode("utf-16-le") not in stored
    for secret in (password, pin, token):
        assert secret not in caplog.text
