from __future__ import annotations

import threading
from collections.abc import Callable
from dataclasses import replace
from datetime import date, datetime, timedelta

import pytest
from fastapi.testclient import TestClient
from helpers import FakeClock, add_bank, category_id, log_in, sync, wait_for_sync

from app.config import Settings
from app.connectors.base import BankCredentials, RemoteBooking
from app.connectors.demo_bank import DemoBank
from app.sync import importer
from app.sync.identity import import_keys

ALL_STEPS = [
    "connecting",
    "tan_required",
    "fetching_accounts",
    "fetching_transactions",
    "fetching_statements",
    "done",
]


def job_history(client: TestClient, bank_id: int) -> list[str]:
    return client.app.state.services.sync.job(bank_id).history  # type: ignore[attr-defined]


def stored_keys(client: TestClient) -> list[tuple[int, str]]:
    with client.app.state.services.db.session() as conn:  # type: ignore[attr-defined]
        return [tuple(r) for r in conn.execute("SELECT account_id, import_key FROM transactions")]


def test_first_synchronisation_goes_through_every_step(user: TestClient) -> None:
    bank = add_bank(user)
    assert user.post(f"/api/banks/{bank['id']}/sync").json() == {"started": True}
    status = wait_for_sync(user, bank["id"])
    assert job_history(user, bank["id"]) == ALL_STEPS
    assert status["status"] == "done"
    assert status["new_transactions"] > 300  # a year of bookings
    assert (status["message"], status["tan_challenge"]) == (None, None)
    assert user.get("/api/banks").json()[0]["has_sca"] is True
    assert user.get("/api/banks").json()[0]["last_sync_at"] is not None

    accounts = user.get("/api/accounts").json()
    assert 2 <= len(accounts) <= 3
    assert {a["scope"] for a in accounts} == {"business", "private"}
    assert all(a["iban"].startswith("DE") and a["bank_id"] == bank["id"] for a in accounts)
    with user.app.state.services.db.session() as conn:  # type: ignore[attr-defined]
        statements = conn.execute("SELECT count(*) FROM statements").fetchone()[0]
    assert statements >= 12 * len(accounts) - len(accounts)

    # The confirmed approval holds: the next run does not ask again and finds nothing new
    # (or only what was booked meanwhile).
    second = sync(user, bank["id"])
    assert "tan_required" not in job_history(user, bank["id"])
    assert second["new_transactions"] <= 3
    keys = stored_keys(user)
    assert len(keys) == len(set(keys))


def test_demo_bookings_are_the_same_for_the_same_login(
    settings: Settings, make_client: Callable[..., TestClient]
) -> None:
    histories = []
    for run in range(2):
        client = make_client(replace(settings, data_dir=settings.data_dir / str(run)))
        log_in(client)
        sync(client, add_bank(client)["id"])
        rows = client.get(f"/api/transactions?limit=10000&date_to={date.today()}").json()
        histories.append([(r["booking_date"], r["amount"], r["counterparty"]) for r in rows])
    assert histories[0] == histories[1]
    purposes = " ".join(r["purpose"] or "" for r in rows)
    for expected in ("Lohn/Gehalt", "Miete Wohnung", "Abschlag Strom", "Kartenzahlung",
                     "Privatentnahme", "Rechnung RE-"):
        assert expected in purposes
    days = sorted(r["booking_date"] for r in rows)
    assert date.fromisoformat(days[-1]) - date.fromisoformat(days[0]) >= timedelta(days=360)


def test_approval_can_be_cancelled(user: TestClient) -> None:
    services = user.app.state.services  # type: ignore[attr-defined]
    services.sync.connector_factory = lambda c: DemoBank(c, approval_delay=60, step_delay=0)
    bank = add_bank(user)
    user.post(f"/api/banks/{bank['id']}/sync")
    waiting = wait_for_sync(user, bank["id"], until=("tan_required",))
    assert "freigeben" in waiting["tan_challenge"]

    again = user.post(f"/api/banks/{bank['id']}/sync")
    assert again.status_code == 409
    assert again.json() == {"detail": "Für diesen Bank-Zugang läuft bereits ein Abruf."}

    response = user.post(f"/api/banks/{bank['id']}/sync/cancel")
    assert response.status_code == 200
    assert response.json()["status"] == "error"
    assert response.json()["message"].startswith("Der Abruf wurde abgebrochen.")
    assert user.get(f"/api/banks/{bank['id']}/sync/status").json()["status"] == "error"
    assert user.get("/api/accounts").json() == []
    assert user.get("/api/banks").json()[0]["has_sca"] is False

    nothing = user.post(f"/api/banks/{bank['id']}/sync/cancel")
    assert nothing.status_code == 409


@pytest.mark.parametrize(
    ("kind", "fragment"), [("fints", "FinTS/HBCI"), ("paypal", "PayPal wurde nicht kontaktiert")]
)
def test_without_demo_bank_the_synchronisation_says_so(
    settings: Settings, make_client: Callable[..., TestClient], kind: str, fragment: str
) -> None:
    client = make_client(replace(settings, demo_bank=False))
    log_in(client)
    bank = add_bank(client, kind=kind)
    status = sync(client, bank["id"])
    assert status["status"] == "error"
    assert fragment in status["message"]
    assert "ZV_DEMO_BANK=1" in status["message"]
    assert client.get("/api/accounts").json() == []


def test_refused_bank_login_ends_in_error(user: TestClient) -> None:
    bank = add_bank(user, password="falsch")
    status = sync(user, bank["id"])
    assert status["status"] == "error"
    assert "abgelehnt" in status["message"]
    assert job_history(user, bank["id"]) == ["connecting", "error"]


def test_later_synchronisation_brings_new_bookings(
    settings: Settings, make_client: Callable[..., TestClient]
) -> None:
    moment = [datetime(2026, 3, 10, 9, 0)]

    def demo(credentials: BankCredentials) -> DemoBank:
        return DemoBank(credentials, approval_delay=0, now=lambda: moment[0])

    client = make_client(settings, demo)
    log_in(client)
    bank = add_bank(client)
    first = sync(client, bank["id"])["new_transactions"]
    balances = {a["id"]: a["balance"] for a in client.get("/api/accounts").json()}

    moment[0] += timedelta(days=20)
    later = sync(client, bank["id"])["new_transactions"]
    assert later > 10
    keys = stored_keys(client)
    assert len(keys) == first + later == len(set(keys))
    assert {a["id"]: a["balance"] for a in client.get("/api/accounts").json()} != balances
    newest = client.get("/api/transactions?limit=1").json()[0]["booking_date"]
    assert "2026-03-11" <= newest <= "2026-03-30"


def test_rules_categorise_new_bookings_by_priority(user: TestClient) -> None:
    energy = category_id(user, "Energie")
    other = category_id(user, "Sonstige Ausgaben")
    salary = category_id(user, "Gehalt")
    rules = [
        # Matches, but an income category never goes to an expense.
        {"pattern": "STROMIO", "field": "counterparty", "category_id": salary, "priority": 1},
        {"pattern": "stromio", "field": "counterparty", "category_id": energy, "priority": 50},
        {"pattern": "abschlag", "field": "purpose", "category_id": other, "priority": 60},
    ]
    for rule in rules:
        assert user.post("/api/rules", json=rule).status_code == 201
    bank = add_bank(user)
    sync(user, bank["id"])
    rows = user.get("/api/transactions?limit=10000").json()
    stromio = [r for r in rows if r["counterparty"] == "Stromio GmbH"]
    gas = [r for r in rows if r["counterparty"] == "Stadtwerke Husum GmbH"]
    assert stromio and all(r["category_id"] == energy and r["reviewed"] for r in stromio)
    assert gas and all(r["category_id"] == other and r["reviewed"] for r in gas)
    untouched = [r for r in rows if r["counterparty"] == "REWE Markt"]
    assert untouched and all(r["category_id"] is None and not r["reviewed"] for r in untouched)


def test_auto_sync_runs_due_accesses_only(user: TestClient, wall_clock: FakeClock) -> None:
    hourly = add_bank(user, login="stuendlich", sync_interval_minutes=60)
    add_bank(user, login="aus", sync_interval_minutes=0)
    add_bank(user, login="nie")
    assert user.post("/api/banks/auto-sync").json() == {"started": [hourly["id"]]}
    wait_for_sync(user, hourly["id"])
    wall_clock.advance(59 * 60)
    assert user.post("/api/banks/auto-sync").json() == {"started": []}
    wall_clock.advance(60)
    assert user.post("/api/banks/auto-sync").json() == {"started": [hourly["id"]]}
    wait_for_sync(user, hourly["id"])


def test_a_failure_while_storing_stores_nothing(
    user: TestClient, monkeypatch: pytest.MonkeyPatch
) -> None:
    def broken(*args: object) -> None:
        raise RuntimeError("Platte voll")

    monkeypatch.setattr(importer, "_insert_statements", broken)
    bank = add_bank(user)
    status = sync(user, bank["id"])
    assert status["status"] == "error"
    assert "unerwarteter Fehler" in status["message"]
    assert user.get("/api/accounts").json() == []
    assert stored_keys(user) == []


def test_a_run_cut_off_by_a_kill_is_closed_at_start(
    settings: Settings, make_client: Callable[..., TestClient]
) -> None:
    client = make_client(settings)
    log_in(client)
    bank = add_bank(client)
    with client.app.state.services.db.session() as conn:  # type: ignore[attr-defined]
        conn.execute(
            "INSERT INTO sync_runs (bank_id, started_at, status) VALUES (?, ?, 'running')",
            (bank["id"], "2026-01-01T10:00:00Z"),
        )
    restarted = make_client(settings)
    log_in(restarted)
    status = restarted.get(f"/api/banks/{bank['id']}/sync/status").json()
    assert status["status"] == "error"
    assert "unterbrochen" in status["message"]
    assert sync(restarted, bank["id"])["status"] == "done"


def test_status_before_any_run(user: TestClient) -> None:
    bank = add_bank(user)
    assert user.get(f"/api/banks/{bank['id']}/sync/status").json() == {
        "status": "idle",
        "message": None,
        "tan_challenge": None,
        "new_transactions": None,
    }


@pytest.mark.parametrize(
    ("batch", "expected_distinct"),
    [
        # Two equal coffees on one day stay two bookings.
        ([("2026-01-05", -350, "Café"), ("2026-01-05", -350, "Café")], 2),
        ([("2026-01-05", -350, "Café"), ("2026-01-06", -350, "Café")], 2),
        ([("2026-01-05", -350, "Café")], 1),
    ],
)
def test_booking_identity(batch: list[tuple[str, int, str]], expected_distinct: int) -> None:
    bookings = [RemoteBooking(date.fromisoformat(d), c, p, None, "Kaffee") for d, c, p in batch]
    keys = import_keys(bookings)
    assert len(set(keys)) == expected_distinct
    assert import_keys(bookings) == keys  # fetched again: the same identities
    with_id = [replace(b, remote_id=f"bank-{n}") for n, b in enumerate(bookings)]
    assert import_keys(with_id) == [f"id:bank-{n}" for n in range(len(batch))]


def test_parallel_starts_run_once(user: TestClient) -> None:
    services = user.app.state.services  # type: ignore[attr-defined]
    services.sync.connector_factory = lambda c: DemoBank(c, approval_delay=60, step_delay=0)
    bank = add_bank(user)
    codes: list[int] = []

    def start() -> None:
        codes.append(user.post(f"/api/banks/{bank['id']}/sync").status_code)

    threads = [threading.Thread(target=start) for _ in range(5)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert sorted(codes) == [202, 409, 409, 409, 409]
    user.post(f"/api/banks/{bank['id']}/sync/cancel")
