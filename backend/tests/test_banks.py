from __future__ import annotations

import pytest
from fastapi.testclient import TestClient
from helpers import BANK, add_bank, db_files_bytes, sync, wait_for_sync

from app.config import Settings
from app.connectors.demo_bank import DemoBank


def test_create_and_list_without_password(user: TestClient) -> None:
    assert user.get("/api/banks").json() == []
    created = add_bank(user, sync_interval_minutes=60)
    assert created | {"id": 0} == {
        "id": 0,
        "name": BANK["name"],
        "kind": "fints",
        "blz": "21762550",
        "fints_url": BANK["fints_url"],
        "tan_method": "SecureGo Plus",
        "login": BANK["login"],
        "has_sca": False,
        "sync_interval_minutes": 60,
        "sort_order": 0,
        "last_sync_at": None,
    }
    assert user.get("/api/banks").json() == [created]


def test_paypal_access_drops_the_fints_fields(user: TestClient) -> None:
    # The form sends its FinTS fields also for PayPal.
    created = add_bank(user, kind="paypal", name="PayPal", blz="21762550")
    assert (created["kind"], created["blz"], created["fints_url"], created["tan_method"]) == (
        "paypal",
        None,
        None,
        None,
    )


@pytest.mark.parametrize(
    ("changes", "detail"),
    [
        ({"name": "  "}, "„Name“ darf nicht leer sein."),
        ({"name": None}, "„Name“ darf nicht leer sein."),
        ({"name": 5}, "Ungültige Eingabe: „Name“ muss ein Text sein."),
        ({"kind": "hbci"}, "„Art“ muss fints (FinTS/HBCI) oder paypal sein."),
        ({"blz": "2176255"}, "Die BLZ muss aus genau 8 Ziffern bestehen."),
        ({"blz": "2176255x"}, "Die BLZ muss aus genau 8 Ziffern bestehen."),
        ({"fints_url": "http://fints.example.de/cgi-bin/hbciservlet"}, "https-Adresse"),
        ({"fints_url": "fints.example.de"}, "https-Adresse"),
        ({"login": ""}, "„Anmeldename“ darf nicht leer sein."),
        ({"login": "a\nb"}, "„Anmeldename“ enthält unzulässige Steuerzeichen."),
        ({"password": ""}, "„Online-PIN“ darf nicht leer sein."),
        ({"name": "x" * 101}, "„Name“ ist zu lang (höchstens 100 Zeichen)."),
        ({"sync_interval_minutes": -5}, "Auto-Sync-Intervall"),
    ],
)
def test_create_refuses_bad_input(user: TestClient, changes: dict, detail: str) -> None:
    response = user.post("/api/banks", json={**BANK, **changes})
    assert response.status_code == 422
    assert detail in response.json()["detail"]
    assert user.get("/api/banks").json() == []


def test_create_refuses_a_body_that_is_no_json_object(user: TestClient) -> None:
    response = user.post(
        "/api/banks", content=b"{kaputt", headers={"content-type": "application/json"}
    )
    assert response.status_code == 422
    assert response.json() == {"detail": "Die Anfrage enthält kein gültiges JSON."}
    response = user.post("/api/banks", json=["nein"])
    assert response.json()["detail"] == "Ungültige Eingabe: Die Anfrage muss ein JSON-Objekt sein."


def test_patch_interval_name_and_password(user: TestClient) -> None:
    bank = add_bank(user)
    response = user.patch(f"/api/banks/{bank['id']}", json={"sync_interval_minutes": 240})
    assert response.status_code == 200
    assert response.json()["sync_interval_minutes"] == 240
    renamed = user.patch(f"/api/banks/{bank['id']}", json={"name": "Hausbank"}).json()
    assert (renamed["name"], renamed["sync_interval_minutes"]) == ("Hausbank", 240)
    user.patch(f"/api/banks/{bank['id']}", json={"password": "falsch"})
    # The simulated bank refuses this password: the new one is what the sync uses.
    assert "abgelehnt" in sync(user, bank["id"])["message"]
    user.patch(f"/api/banks/{bank['id']}", json={"password": "wieder-richtig"})
    assert sync(user, bank["id"])["status"] == "done"


def test_patch_of_login_asks_for_approval_again(user: TestClient) -> None:
    bank = add_bank(user)
    sync(user, bank["id"])
    assert user.get("/api/banks").json()[0]["has_sca"] is True
    changed = user.patch(f"/api/banks/{bank['id']}", json={"login": "anderer.kunde"}).json()
    assert changed["has_sca"] is False


@pytest.mark.parametrize(
    ("method", "path", "body", "status"),
    [
        ("PATCH", "/api/banks/99", {"name": "x"}, 404),
        ("DELETE", "/api/banks/99", None, 404),
        ("POST", "/api/banks/99/sync", None, 404),
        ("GET", "/api/banks/99/sync/status", None, 404),
        ("POST", "/api/banks/99/sync/cancel", None, 404),
        ("PATCH", "/api/banks/abc", {"name": "x"}, 404),
        ("PATCH", "/api/banks/1", {"sync_interval_minutes": "oft"}, 422),
        ("PATCH", "/api/banks/1", {"blz": "12"}, 422),
    ],
)
def test_bank_errors(
    user: TestClient, method: str, path: str, body: dict | None, status: int
) -> None:
    add_bank(user)
    response = user.request(method, path, json=body)
    assert response.status_code == status
    assert isinstance(response.json()["detail"], str)


def test_reorder(user: TestClient) -> None:
    ids = [add_bank(user, login=f"k{n}")["id"] for n in range(3)]
    assert user.post("/api/banks/reorder", json=[ids[2], ids[0], ids[1]]).status_code == 204
    assert [b["id"] for b in user.get("/api/banks").json()] == [ids[2], ids[0], ids[1]]
    assert user.post("/api/banks/reorder", json=[ids[0], ids[0]]).status_code == 422
    assert user.post("/api/banks/reorder", json=[ids[0], 99]).status_code == 404
    assert user.post("/api/banks/reorder", json="1,2").status_code == 422
    assert [b["id"] for b in user.get("/api/banks").json()] == [ids[2], ids[0], ids[1]]


def test_delete_keeps_accounts_and_bookings_but_no_credentials(
    user: TestClient, settings: Settings
) -> None:
    bank = add_bank(user)
    sync(user, bank["id"])
    accounts = user.get("/api/accounts").json()
    bookings = user.get("/api/transactions?limit=10000").json()
    sealed = settings.database_path.read_bytes()

    assert user.delete(f"/api/banks/{bank['id']}").status_code == 204
    assert user.get("/api/banks").json() == []
    kept = user.get("/api/accounts").json()
    assert [a["id"] for a in kept] == [a["id"] for a in accounts]
    assert all(a["bank_id"] is None and a["include_in_total"] is False for a in kept)
    assert user.get("/api/transactions?limit=10000").json() == bookings
    with user.app.state.services.db.session() as conn:  # type: ignore[attr-defined]
        assert conn.execute("SELECT count(*) FROM banks").fetchone()[0] == 0
        ciphertext = conn.execute("SELECT count(*) FROM sync_runs").fetchone()[0]
    assert ciphertext == 0
    assert sealed != db_files_bytes(settings.data_dir)
    assert BANK["login"].encode() not in db_files_bytes(settings.data_dir)

    # The same access added again finds its accounts and bookings; nothing is doubled.
    again = add_bank(user)
    assert sync(user, again["id"])["new_transactions"] == 0
    rejoined = user.get("/api/accounts").json()
    assert [a["id"] for a in rejoined] == [a["id"] for a in accounts]
    assert all(a["bank_id"] == again["id"] and a["include_in_total"] for a in rejoined)
    assert len(user.get("/api/transactions?limit=10000").json()) == len(bookings)


def test_delete_during_a_synchronisation_stops_it(user: TestClient) -> None:
    services = user.app.state.services  # type: ignore[attr-defined]
    services.sync.connector_factory = lambda c: DemoBank(c, approval_delay=60, step_delay=0)
    bank = add_bank(user)
    user.post(f"/api/banks/{bank['id']}/sync")
    wait_for_sync(user, bank["id"], until=("tan_required",))
    assert user.delete(f"/api/banks/{bank['id']}").status_code == 204
    assert user.get("/api/accounts").json() == []
