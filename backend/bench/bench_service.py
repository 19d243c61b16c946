"""Speed of the local service on a large household: 100,000 bookings over 5 accounts.

Run: backend/.venv/bin/python backend/bench/bench_service.py
Requests go through the real application in-process (ASGI, routing, JSON), against an
SQLite file in a temporary directory. Each figure is the median of several runs.
"""

from __future__ import annotations

import os
import random
import statistics
import sys
import tempfile
import threading
import time
from collections.abc import Callable
from datetime import date, timedelta
from pathlib import Path

BACKEND_DIR = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(BACKEND_DIR))

from fastapi.testclient import TestClient  # noqa: E402

from app.config import KdfParams, Settings  # noqa: E402
from app.connectors.base import (  # noqa: E402
    ApprovalRequest,
    BankConnector,
    BankCredentials,
    RemoteAccount,
    RemoteBalance,
    RemoteBooking,
    RemoteStatement,
)
from app.main import create_app  # noqa: E402
from app.sync.importer import FetchedAccount, store  # noqa: E402
from app.sync.runs import start_run  # noqa: E402

ACCOUNTS = 5
BOOKINGS = 100_000
IMPORT_SIZE = 10_000
RUNS = 15
START = date(2023, 1, 1)
PARTIES = [f"{name} {form}" for name in (
    "Stromio", "Müller", "Schmidt", "Nordlicht", "Edeka", "Rewe", "Aral", "Telekom", "Vodafone",
    "Allianz", "Hiscox", "Möller", "Friesenhof", "Küstenbau", "Hansen", "Jensen", "Petersen",
    "Carstensen", "Thomsen", "Nissen", "Paulsen", "Andresen", "Brauerei", "Amazon", "Zalando",
) for form in ("GmbH", "AG", "KG", "eG", "& Co", "Markt", "Service", "Handel")]
WORDS = ["Rechnung", "Abschlag", "Miete", "Gutschrift", "Kartenzahlung", "Beitrag", "Lastschrift",
         "Erstattung", "Bestellung", "Vertrag", "Kundennr", "Einkauf", "Honorar"]


def accounts() -> list[RemoteAccount]:
    return [
        RemoteAccount(f"bench-{n}", f"Konto {n}", f"DE00BENCH{n:012d}", None, "Bench", "giro",
                      scope_hint="business" if n % 2 else "private")
        for n in range(ACCOUNTS)
    ]


def make_bookings(
    rng: random.Random, count: int, first_day: date, days: int
) -> list[RemoteBooking]:
    result = []
    for _ in range(count):
        party = rng.choice(PARTIES)
        purpose = f"{rng.choice(WORDS)} {rng.randint(1000, 99999)} {rng.choice(WORDS)}"
        day = first_day + timedelta(days=rng.randrange(days))
        cents = rng.randint(-250_000, 400_000)
        result.append(RemoteBooking(day, cents, party, f"DE{rng.randint(10**19, 10**20 - 1)}",
                                    purpose, "Überweisung"))
    result.sort(key=lambda b: b.booking_date)
    return result


class BenchConnector(BankConnector):
    """Hands out IMPORT_SIZE new bookings per synchronisation, after the stored ones."""

    batch = 0

    def __init__(self, credentials: BankCredentials) -> None:
        BenchConnector.batch += 1
        self.rng = random.Random(BenchConnector.batch)
        self.first_day = START + timedelta(days=1200 + 30 * BenchConnector.batch)

    def connect(self) -> ApprovalRequest | None:
        return None

    def await_approval(self, request: ApprovalRequest, cancelled: threading.Event) -> None:
        return None

    def accounts(self) -> list[RemoteAccount]:
        return accounts()

    def balance(self, account: RemoteAccount) -> RemoteBalance:
        return RemoteBalance(1_000_000, self.first_day)

    def bookings(self, account: RemoteAccount, since: date | None) -> list[RemoteBooking]:
        per_account = IMPORT_SIZE // ACCOUNTS
        return make_bookings(self.rng, per_account, self.first_day, 28)

    def statements(self, account: RemoteAccount) -> list[RemoteStatement]:
        return []


def timed(action: Callable[[], object], runs: int = RUNS) -> float:
    action()  # warm-up
    samples = []
    for _ in range(runs):
        start = time.perf_counter()
        action()
        samples.append(time.perf_counter() - start)
    return statistics.median(samples) * 1000


def report(name: str, ms: float, goal_ms: float) -> None:
    verdict = "ok" if ms <= goal_ms else "ZU LANGSAM"
    print(f"{name:<64} {ms:8.1f} ms   Ziel < {goal_ms:6.0f} ms   {verdict}")


def main() -> None:
    with tempfile.TemporaryDirectory(prefix="zv-bench-") as tmp:
        # Key derivation is not measured here; a cheap cost keeps the set-up short.
        settings = Settings(data_dir=Path(tmp) / "data", kdf=KdfParams(1, 64, 1))
        client = TestClient(create_app(settings, BenchConnector), base_url="http://127.0.0.1:8765")
        with client:
            client.post("/api/auth/setup", json={"pin": "4711"})
            client.post("/api/auth/login", json={"pin": "4711"})
            bank = client.post("/api/banks", json={
                "name": "Bench", "kind": "fints", "blz": "12345678",
                "fints_url": "https://fints.example.de/cgi-bin/hbciservlet",
                "login": "bench", "password": "bench"}).json()

            rng = random.Random(42)
            started = time.perf_counter()
            fetched = [
                FetchedAccount(account, RemoteBalance(1_000_000, START),
                               make_bookings(rng, BOOKINGS // ACCOUNTS, START, 1200))
                for account in accounts()
            ]
            services = client.app.state.services  # type: ignore[attr-defined]
            with services.db.session() as conn:
                run_id = start_run(conn, bank["id"], "2026-01-01T00:00:00Z")
                store(conn, bank["id"], run_id, fetched, "2026-01-01T00:00:00Z")
                conn.execute("ANALYZE")
            print(f"{BOOKINGS} Buchungen auf {ACCOUNTS} Konten erzeugt und gespeichert in "
                  f"{time.perf_counter() - started:.1f} s; Systemlast (1 min): "
                  f"{os.getloadavg()[0]:.1f} auf {os.cpu_count()} Kernen\n")

            ids = [a["id"] for a in client.get("/api/accounts").json()]
            categories = {c["name"]: c["id"] for c in client.get("/api/categories").json()}
            # Transfer categories fit every booking, so the rule rewrites every hit.
            category = categories["Umbuchung"]
            other = client.post("/api/categories", json={
                "name": "Bench", "direction": "both", "scope": "both"}).json()["id"]
            selection = f"account_ids={ids[1]}&account_ids={ids[3]}"

            def get(path: str) -> Callable[[], object]:
                def call() -> object:
                    response = client.get(path)
                    assert response.status_code == 200, response.text
                    return response
                return call

            report("GET /transactions?limit=1000", timed(get("/api/transactions?limit=1000")), 50)
            report("GET /transactions?limit=1000&q=stromio",
                   timed(get("/api/transactions?limit=1000&q=stromio")), 50)
            report("GET /transactions?limit=1000&q=<selten> (ganzer Bestand)",
                   timed(get("/api/transactions?limit=1000&q=honorar%2012345")), 50)
            report("GET /transactions?limit=1000&account_ids (2 Konten)",
                   timed(get(f"/api/transactions?limit=1000&{selection}")), 50)
            report("GET /transactions?limit=1000&q=müller&account_ids (2 Konten)",
                   timed(get(f"/api/transactions?limit=1000&q=m%C3%BCller&{selection}")), 50)

            def rule_test() -> object:
                return client.post("/api/rules/test", json={
                    "pattern": "gmbh", "field": "counterparty", "scope": "all"})

            count = rule_test().json()["count"]  # type: ignore[attr-defined]
            report(f"POST /rules/test ({count} Treffer)", timed(rule_test), 100)

            for label, pattern, field in (
                ("typische Regel", "gmbh", "counterparty"),
                ("trifft fast alle", "e", "purpose"),
            ):
                rule = client.post("/api/rules", json={
                    "pattern": pattern, "field": field, "category_id": category}).json()
                toggle = [category, other]

                def apply_all(rule: dict = rule, pattern: str = pattern, field: str = field,
                              toggle: list[int] = toggle) -> object:
                    # Switching the category makes every run rewrite all matching bookings.
                    toggle.reverse()
                    client.put(f"/api/rules/{rule['id']}", json={
                        "pattern": pattern, "field": field, "category_id": toggle[0]})
                    return client.post(f"/api/rules/{rule['id']}/apply?scope=all").json()

                applied = apply_all()["applied"]  # type: ignore[index]
                report(f"Regel auf alle anwenden: {label} ({applied} Buchungen)",
                       timed(apply_all, runs=5), 1000)
                client.delete(f"/api/rules/{rule['id']}")

            def synchronise() -> object:
                client.post(f"/api/banks/{bank['id']}/sync")
                while True:
                    status = client.get(f"/api/banks/{bank['id']}/sync/status").json()
                    if status["status"] in ("done", "error"):
                        assert status["new_transactions"] == IMPORT_SIZE, status
                        return status
                    time.sleep(0.002)

            report(f"Abruf mit {IMPORT_SIZE} neuen Buchungen (Start bis fertig)",
                   timed(synchronise, runs=5), 2000)
            total = client.get("/api/transactions/stats/unreviewed").json()["count"]
            size = settings.database_path.stat().st_size / 1024 / 1024
            print(f"\nBestand danach: {total} offene Buchungen, Datenbank {size:.0f} MiB")


if __name__ == "__main__":
    main()
