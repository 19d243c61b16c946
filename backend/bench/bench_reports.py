"""Speed of reports, the accounting export and the detection of recurring payments on a
household with 100,000 bookings over the last two years on 5 accounts.

Run: backend/.venv/bin/python backend/bench/bench_reports.py
Requests go through the real application in-process (ASGI, routing, JSON), against an
SQLite file in a temporary directory. Each figure is the median of several runs.
"""

from __future__ import annotations

import os
import random
import sys
import tempfile
import time
from datetime import date, timedelta
from pathlib import Path

BENCH_DIR = Path(__file__).resolve().parent
sys.path.insert(0, str(BENCH_DIR.parent))
sys.path.insert(0, str(BENCH_DIR))

from bench_service import PARTIES, WORDS, report, timed  # noqa: E402
from fastapi.testclient import TestClient  # noqa: E402

from app.config import KdfParams, Settings  # noqa: E402
from app.connectors.base import RemoteAccount, RemoteBalance, RemoteBooking  # noqa: E402
from app.main import create_app  # noqa: E402
from app.recurring.intervals import add_months  # noqa: E402
from app.sync.importer import FetchedAccount, store  # noqa: E402
from app.sync.runs import start_run  # noqa: E402

BOOKINGS = 100_000
DAYS = 730
ACCOUNTS = 5
MONTHLY_PAYEES = 40
QUARTERLY_PAYEES = 10
WEEKLY_PAYEES = 4


def iban(n: int) -> str:
    bban = f"21762550{n:010d}"
    return f"DE{98 - int(bban + '131400') % 97:02d}{bban}"


def accounts() -> list[RemoteAccount]:
    return [
        RemoteAccount(iban(n), f"Konto {n}", iban(n), None, "Bench", "giro",
                      scope_hint="business" if n < 2 else "private")
        for n in range(ACCOUNTS)
    ]


def household(rng: random.Random, today: date) -> list[list[RemoteBooking]]:
    """Regular payments, transfers between the accounts and everyday bookings."""
    first = today - timedelta(days=DAYS - 1)
    per_account: list[list[RemoteBooking]] = [[] for _ in range(ACCOUNTS)]

    def add(n: int, day: date, cents: int, party: str, purpose: str, own: str | None = None):
        if first <= day <= today:
            per_account[n].append(RemoteBooking(day, cents, party, own, purpose, "Lastschrift"))

    for p in range(MONTHLY_PAYEES):
        cents, n, dom = -rng.randint(500, 150_000), rng.randrange(ACCOUNTS), rng.randint(1, 28)
        for m in range(25):
            day = add_months(first.replace(day=dom), m) + timedelta(days=rng.randint(-2, 2))
            add(n, day, cents, f"Vertrag {p} GmbH", f"Beitrag {m}")
    for p in range(QUARTERLY_PAYEES):
        cents, n, dom = -rng.randint(2000, 90_000), rng.randrange(ACCOUNTS), rng.randint(1, 28)
        for m in range(0, 25, 3):
            add(n, add_months(first.replace(day=dom), m), cents, f"Quartal {p} AG", "Quartal")
    for p in range(WEEKLY_PAYEES):
        cents, n = -rng.randint(1000, 5000), rng.randrange(ACCOUNTS)
        for w in range(DAYS // 7):
            add(n, first + timedelta(days=7 * w), cents, f"Wochenmarkt {p}", "Markt")
    for m in range(24):  # withdrawals from business to private, both sides
        day = add_months(first.replace(day=25), m)
        add(0, day, -210_000, "Bench Privat", "Privatentnahme", iban(2))
        add(2, day, 210_000, "Bench Design", "Privatentnahme", iban(0))
    regular = sum(len(b) for b in per_account)
    for _ in range(BOOKINGS - regular):
        n = rng.randrange(ACCOUNTS)
        day = first + timedelta(days=rng.randrange(DAYS))
        purpose = f"{rng.choice(WORDS)} {rng.randint(1000, 99999)}"
        add(n, day, rng.randint(-80_000, 120_000), rng.choice(PARTIES), purpose)
    return per_account


def main() -> None:
    today = date.today()
    last_year = today.year - 1
    with tempfile.TemporaryDirectory(prefix="zv-bench-") as tmp:
        settings = Settings(data_dir=Path(tmp) / "data", kdf=KdfParams(1, 64, 1))
        client = TestClient(create_app(settings), base_url="http://127.0.0.1:8765")
        with client:
            client.post("/api/auth/setup", json={"pin": "4711"})
            client.post("/api/auth/login", json={"pin": "4711"})
            bank = client.post("/api/banks", json={
                "name": "Bench", "kind": "fints", "blz": "21762550",
                "fints_url": "https://fints.example.de/cgi-bin/hbciservlet",
                "login": "bench", "password": "bench"}).json()
            started = time.perf_counter()
            rng = random.Random(42)
            fetched = [
                FetchedAccount(account, RemoteBalance(5_000_000, today), bookings)
                for account, bookings in zip(accounts(), household(rng, today), strict=True)
            ]
            services = client.app.state.services  # type: ignore[attr-defined]
            categories = [c["id"] for c in client.get("/api/categories").json()
                          if c["direction"] != "both"]
            with services.db.session() as conn:
                run_id = start_run(conn, bank["id"], "2026-01-01T00:00:00Z")
                store(conn, bank["id"], run_id, fetched, "2026-01-01T00:00:00Z")
                # Three bookings in four categorised, as after some months of use.
                ids = [row[0] for row in conn.execute("SELECT id FROM transactions")]
                conn.execute("BEGIN")
                conn.executemany(
                    "UPDATE transactions SET category_id = ?, reviewed = 1 WHERE id = ?",
                    [(rng.choice(categories), i) for i in ids if rng.random() < 0.75],
                )
                conn.execute("COMMIT")
                conn.execute("ANALYZE")
            paired = client.post("/api/transactions/detect-transfers").json()["paired"]
            total = len(ids)
            in_year = sum(1 for b in (x for f in fetched for x in f.bookings)
                          if b.booking_date.year == last_year)
            print(f"{total} Buchungen auf {ACCOUNTS} Konten über {DAYS} Tage erzeugt in "
                  f"{time.perf_counter() - started:.1f} s ({paired} Umbuchungspaare, "
                  f"{in_year} Buchungen im Jahr {last_year}); Systemlast (1 min): "
                  f"{os.getloadavg()[0]:.1f} auf {os.cpu_count()} Kernen\n")

            detected = client.post("/api/recurring/detect?min_occurrences=2").json()["candidates"]
            plan = [{k: c[k] for k in ("label", "amount", "next_due", "interval_days",
                                       "category_id")} for c in detected]
            created = client.post("/api/recurring/from-detect", json=plan).json()["created"]
            ids_query = "&".join(f"account_ids={a['id']}" for a in
                                 client.get("/api/accounts").json()[:2])

            def get(path: str):
                def call() -> object:
                    response = client.get(path)
                    assert response.status_code == 200, response.text
                    return response
                return call

            for path in (
                "/api/reports/cashflow-by-kind?scope=business&days=90",
                "/api/reports/cashflow-by-kind?scope=private&days=90",
                f"/api/reports/monthly-summary?year={last_year}",
                f"/api/reports/monthly-summary?year={last_year}&{ids_query}",
                "/api/reports/category-breakdown?direction=out",
                f"/api/reports/year-matrix?year={last_year}&direction=out",
                f"/api/reports/year-matrix?year={last_year}&direction=in&scope=business",
                "/api/reports/balance-history?days=180",
                "/api/reports/balance-history?days=730",
                "/api/recurring/upcoming?days=90",
            ):
                report(f"GET {path.removeprefix('/api')}"[:64], timed(get(path)), 100)

            export = get(f"/api/export/datev?year={last_year}&scope=both")
            size = len(export().content) / 1024 / 1024  # type: ignore[attr-defined]
            report(f"GET /export/datev (Jahr {last_year}, {in_year} Buchungen, {size:.0f} MiB)",
                   timed(export, runs=5), 1000)

            def detect() -> object:
                return client.post("/api/recurring/detect?min_occurrences=2")

            report(f"POST /recurring/detect ({len(detected)} erkannt, {created} im Plan)",
                   timed(detect, runs=5), 2000)


if __name__ == "__main__":
    main()
