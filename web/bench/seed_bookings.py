"""Prepares a data directory with a PIN and many categorised bookings for the web benchmark.

Run by bench/statistics.ts: seed_bookings.py DATA_DIR PIN COUNT
The bookings spread over 5 accounts and the last three years, so that every report of the
statistics page has data in every filter.
"""

from __future__ import annotations

import os
import random
import sys
from datetime import date, timedelta
from pathlib import Path

BACKEND_DIR = Path(__file__).resolve().parents[2] / "backend"
sys.path.insert(0, str(BACKEND_DIR))
# The service's module builds its application on import, from the environment.
os.environ["ZV_DATA_DIR"] = str(Path(sys.argv[1]).resolve())
os.environ.pop("ZV_DEMO_BANK", None)

from fastapi.testclient import TestClient  # noqa: E402

from app.connectors.base import RemoteAccount, RemoteBalance, RemoteBooking  # noqa: E402
from app.main import app  # noqa: E402
from app.sync.importer import FetchedAccount, store  # noqa: E402
from app.sync.runs import start_run  # noqa: E402

ACCOUNTS = 5
DAYS = 3 * 365
PARTIES = ["Stadtwerke", "Edeka", "Rewe", "Aral", "Telekom", "Allianz", "Hansen GmbH",
           "Küstenbau KG", "Friesenhof", "Amazon", "Zalando", "Finanzamt", "Kunde Petersen"]


def main() -> None:
    pin, count = sys.argv[2], int(sys.argv[3])
    rng = random.Random(7)
    today = date.today()
    first = today - timedelta(days=DAYS)
    client = TestClient(app, base_url="http://127.0.0.1")
    with client:
        client.post("/api/auth/setup", json={"pin": pin}).raise_for_status()
        client.post("/api/auth/login", json={"pin": pin}).raise_for_status()
        bank = client.post("/api/banks", json={
            "name": "Bench", "kind": "fints", "blz": "12345678",
            "fints_url": "https://fints.example.de/cgi-bin/hbciservlet",
            "login": "bench", "password": "bench"}).json()
        fetched = []
        for n in range(ACCOUNTS):
            bookings = sorted(
                (RemoteBooking(
                    booking_date=first + timedelta(days=rng.randrange(DAYS + 1)),
                    amount_cents=rng.randint(-250_000, 300_000),
                    counterparty=rng.choice(PARTIES),
                    counterparty_iban=None,
                    purpose=f"Rechnung {rng.randint(1000, 99999)}",
                ) for _ in range(count // ACCOUNTS)),
                key=lambda b: b.booking_date,
            )
            fetched.append(FetchedAccount(
                account=RemoteAccount(
                    remote_key=f"bench-{n}", label=f"Konto {n + 1}",
                    iban=f"DE00BENCH{n:012d}", bic=None, owner_name="Bench", kind="giro",
                    scope_hint="business" if n % 2 else "private"),
                balance=RemoteBalance(amount_cents=5_000_000, date=today),
                bookings=bookings,
            ))
        services = client.app.state.services  # type: ignore[attr-defined]
        with services.db.session() as conn:
            run_id = start_run(conn, bank["id"], "2026-01-01T00:00:00Z")
            store(conn, bank["id"], run_id, fetched, "2026-01-01T00:00:00Z")
            # Every booking gets a category of its direction, so the category reports are full.
            categories = conn.execute("SELECT id, direction FROM categories").fetchall()
            incoming = [c["id"] for c in categories if c["direction"] == "in"]
            outgoing = [c["id"] for c in categories if c["direction"] == "out"]
            rows = conn.execute("SELECT id, amount_cents FROM transactions").fetchall()
            with conn:
                conn.executemany(
                    "UPDATE transactions SET category_id = ?, reviewed = 1 WHERE id = ?",
                    [(rng.choice(incoming if r["amount_cents"] > 0 else outgoing), r["id"])
                     for r in rows],
                )
            conn.execute("ANALYZE")
        print(f"{len(rows)} bookings on {ACCOUNTS} accounts")


if __name__ == "__main__":
    main()
