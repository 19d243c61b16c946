"""Shared test data and helpers for driving the service through its HTTP API."""

from __future__ import annotations

import time
from datetime import date, datetime
from decimal import Decimal
from pathlib import Path

from fastapi import FastAPI
from fastapi.testclient import TestClient

from app.config import KdfParams
from app.connectors.base import RemoteAccount, RemoteBalance, RemoteBooking
from app.sync.importer import FetchedAccount, store
from app.sync.runs import start_run

PORT = 8765
BASE_URL = f"http://127.0.0.1:{PORT}"
PIN = "4711"
# Cheap enough for tests; production uses 64 MiB and three passes.
FAST_KDF = KdfParams(time_cost=1, memory_kib=64, parallelism=1)
BANK = {
    "name": "VR Bank Westküste",
    "kind": "fints",
    "blz": "21762550",
    "fints_url": "https://fints.vr-bank-westkueste.de/cgi-bin/hbciservlet",
    "tan_method": "SecureGo Plus",
    "login": "jana.petersen",
    "password": "Online-Geheimnis-42",
}


class FakeClock:
    """A clock the test moves by hand."""

    def __init__(self, start: float) -> None:
        self.now = start

    def __call__(self) -> float:
        return self.now

    def advance(self, seconds: float) -> None:
        self.now += seconds


def log_in(client: TestClient, pin: str = PIN) -> None:
    if not client.get("/api/auth/status").json()["configured"]:
        assert client.post("/api/auth/setup", json={"pin": pin}).status_code == 200
    response = client.post("/api/auth/login", json={"pin": pin})
    assert response.status_code == 200, response.text


def add_bank(client: TestClient, **changes: object) -> dict:
    response = client.post("/api/banks", json={**BANK, **changes})
    assert response.status_code == 201, response.text
    return response.json()


def wait_for_sync(
    client: TestClient, bank_id: int, until: tuple[str, ...] = ("done", "error")
) -> dict:
    """Polls the status until it reaches one of `until` (generous deadline, no timing check)."""
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        status = client.get(f"/api/banks/{bank_id}/sync/status").json()
        if status["status"] in until:
            return status
        time.sleep(0.005)
    raise AssertionError(f"Abruf erreichte {until} nicht: {status}")


def sync(client: TestClient, bank_id: int) -> dict:
    response = client.post(f"/api/banks/{bank_id}/sync")
    assert response.status_code == 202, response.text
    return wait_for_sync(client, bank_id)


def booking(
    day: str,
    euros: str,
    counterparty: str | None = None,
    purpose: str | None = None,
    iban: str | None = None,
) -> RemoteBooking:
    cents = int((Decimal(euros) * 100).to_integral_value())
    return RemoteBooking(date.fromisoformat(day), cents, counterparty, iban, purpose)


def seed(
    client: TestClient, accounts: dict[str, tuple[str, str | None, list[RemoteBooking]]]
) -> dict[str, int]:
    """Stores bookings the way a synchronisation does; answers account ids by label.

    `accounts` maps a label to (scope, IBAN, bookings).
    """
    app = client.app
    assert isinstance(app, FastAPI)
    services = app.state.services
    bank = add_bank(client, login=f"seed-{time.monotonic_ns()}")
    fetched = [
        FetchedAccount(
            RemoteAccount(
                remote_key=iban or f"seed:{label}:{bank['id']}",
                label=label,
                iban=iban,
                bic=None,
                owner_name="Jana Petersen",
                kind="giro",
                scope_hint=scope,
            ),
            RemoteBalance(100000, date(2026, 1, 31)),
            bookings,
        )
        for label, (scope, iban, bookings) in accounts.items()
    ]
    with services.db.session() as conn:
        run_id = start_run(conn, bank["id"], "2026-01-31T12:00:00Z")
        store(conn, bank["id"], run_id, fetched, "2026-01-31T12:00:00Z")
        rows = conn.execute("SELECT id, label FROM accounts WHERE bank_id = ?", (bank["id"],))
        return {row["label"]: row["id"] for row in rows}


def category_id(client: TestClient, name: str, scope: str | None = None) -> int:
    for category in client.get("/api/categories").json():
        if category["name"] == name and scope in (None, category["scope"]):
            return category["id"]
    raise AssertionError(f"Kategorie {name} fehlt")


def db_files_bytes(data_dir: Path) -> bytes:
    """Everything the service has written to disk: database, log and index files."""
    return b"".join(path.read_bytes() for path in sorted(data_dir.iterdir()) if path.is_file())


def set_today(clock: FakeClock, day: str) -> None:
    """Moves the service's wall clock to noon (local time) of `day`."""
    clock.now = datetime.combine(date.fromisoformat(day), datetime.min.time()).timestamp()
    clock.now += 12 * 3600


def categorise(client: TestClient, assignments: dict[str, str | int | None]) -> None:
    """Gives every booking whose purpose is a key the category named (or id given) as value."""
    names = {(c["name"], c["scope"]): c["id"] for c in client.get("/api/categories").json()}
    for row in client.get("/api/transactions?limit=10000").json():
        if row["purpose"] not in assignments:
            continue
        wanted = assignments[row["purpose"]]
        if isinstance(wanted, str):
            name, _, scope = wanted.partition("@")
            wanted = next(i for (n, s), i in names.items() if n == name and s in (scope or s))
        response = client.patch(f"/api/transactions/{row['id']}", json={"category_id": wanted})
        assert response.status_code == 200, response.text


BUSINESS_IBAN = "DE02120300000000202051"
PRIVATE_IBAN = "DE12500105170648489890"


def household(client: TestClient) -> dict[str, int]:
    """A small business and household, seen from 15 March 2026; each account holds 1000 €.

    Business: income 1190 + 2380; rent 690 and telephone 44,95 (both in the finance plan),
    office supplies 120 (and 100 in November 2025), an uncategorised fee of 9,90 and 500
    moved to the private account. Private: salary 950, the 500 from the business account,
    rent 980 (in the plan by its category), groceries 54,30, 25 put aside as "Umbuchung".
    """
    ids = seed(
        client,
        {
            "Geschäftskonto": ("business", BUSINESS_IBAN, [
                booking("2025-11-30", "-100.00", "Bürobedarf Schmidt", "Papier"),
                booking("2026-01-05", "-9.90", None, "Entgelt Kontoführung 12/2025"),
                booking("2026-02-20", "2380.00", "Küstenbau AG", "Rechnung RE-2"),
                booking("2026-03-01", "1190.00", "Möller & Söhne GmbH", "Rechnung RE-3"),
                booking("2026-03-02", "-690.00", "Gewerbehof Husum GmbH", "Miete Büro 03/2026"),
                booking("2026-03-05", "-44.95", "Telekom Deutschland GmbH", "Rechnung 03/2026"),
                booking("2026-03-10", "-120.00", "Bürobedarf Schmidt", "Toner"),
                booking("2026-03-10", "-500.00", "Jana Petersen", "Privatentnahme",
                        PRIVATE_IBAN),
            ]),
            "Girokonto": ("private", PRIVATE_IBAN, [
                booking("2026-02-27", "950.00", "Nordsee Logistik GmbH", "Lohn/Gehalt 02/2026"),
                booking("2026-03-01", "-980.00", "Wohnungsbau Westküste eG", "Miete 03/2026"),
                booking("2026-03-03", "-54.30", "REWE Markt", "Einkauf"),
                booking("2026-03-04", "-25.00", "Jana Petersen", "Sparen"),
                booking("2026-03-10", "500.00", "Jana Petersen Design", "Privatentnahme",
                        BUSINESS_IBAN),
            ]),
        },
    )
    assert client.post("/api/transactions/detect-transfers").json() == {"paired": 1}
    categorise(client, {
        "Papier": "Bürobedarf", "Toner": "Bürobedarf", "Rechnung RE-2": "Umsatzerlöse",
        "Rechnung RE-3": "Umsatzerlöse", "Miete Büro 03/2026": "Büromiete",
        "Rechnung 03/2026": "Telefon & Internet@business", "Lohn/Gehalt 02/2026": "Gehalt",
        "Miete 03/2026": "Miete", "Einkauf": "Lebensmittel", "Sparen": "Umbuchung",
    })
    plan = [
        {"label": "Gewerbehof Husum GmbH", "amount": -690, "next_due": "2026-04-01",
         "interval_days": 30, "category_id": None},
        {"label": "Telefon", "amount": -44.95, "next_due": "2026-04-05", "interval_days": 30,
         "category_id": category_id(client, "Telefon & Internet", "business")},
        {"label": "Wohnung", "amount": -980, "next_due": "2026-04-01", "interval_days": 30,
         "category_id": category_id(client, "Miete")},
    ]
    for entry in plan:
        assert client.post("/api/recurring", json=entry).status_code == 201
    return ids
