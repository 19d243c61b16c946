"""The service as the desktop program runs it: its own process, killed with SIGKILL."""

from __future__ import annotations

import os
import signal
import socket
import sqlite3
import stat
import subprocess
import sys
import textwrap
import time
from collections import Counter
from collections.abc import Iterator
from datetime import datetime
from pathlib import Path

import httpx
import pytest
from helpers import BANK, PIN

from app.connectors import demo_data

BACKEND_DIR = Path(__file__).resolve().parents[1]


def free_port() -> int:
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return int(sock.getsockname()[1])


class Service:
    """`<venv python> -m uvicorn app.main:app ...` in backend/, as the desktop program starts it."""

    def __init__(self, data_dir: Path, **env: str) -> None:
        self.data_dir = data_dir
        self.env = env
        self.process: subprocess.Popen[bytes] | None = None
        self.log = data_dir.parent / "service.log"

    def start(self) -> httpx.Client:
        port = free_port()
        env = {**os.environ, "ZV_DATA_DIR": str(self.data_dir), "PYTHONUNBUFFERED": "1"}
        env.update(self.env)
        with open(self.log, "ab") as log:
            self.process = subprocess.Popen(
                [sys.executable, "-m", "uvicorn", "app.main:app", "--host", "127.0.0.1",
                 "--port", str(port), "--no-access-log"],
                cwd=BACKEND_DIR,
                env=env,
                stdout=log,
                stderr=subprocess.STDOUT,
            )
        client = httpx.Client(base_url=f"http://127.0.0.1:{port}", timeout=10)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            assert self.process.poll() is None, self.log.read_text()
            try:
                if client.get("/api/health").status_code == 200:
                    return client
            except httpx.TransportError:
                time.sleep(0.05)
        raise AssertionError("Dienst antwortet nicht:\n" + self.log.read_text())

    def kill(self) -> None:
        assert self.process is not None
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    def stop(self) -> None:
        if self.process is not None and self.process.poll() is None:
            self.kill()


@pytest.fixture
def service(tmp_path: Path) -> Iterator[Service]:
    started = Service(tmp_path / "data", ZV_DEMO_BANK="1", ZV_DEMO_BANK_DELAY="0.4")
    yield started
    started.stop()


def wait_status(client: httpx.Client, bank_id: int, wanted: set[str]) -> str:
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        status = client.get(f"/api/banks/{bank_id}/sync/status").json()["status"]
        if status in wanted or status in ("done", "error"):
            return status
        time.sleep(0.002)
    raise AssertionError(f"Status {wanted} nicht erreicht")


def test_starts_like_the_desktop_program(service: Service) -> None:
    client = service.start()
    assert client.get("/api/health").json() == {"status": "ok"}
    assert stat.S_IMODE(service.data_dir.stat().st_mode) == 0o700
    database = service.data_dir / "zelvar.sqlite3"
    assert stat.S_IMODE(database.stat().st_mode) == 0o600

    port = client.base_url.port
    assert client.get("/api/health", headers={"host": f"localhost:{port}"}).status_code == 200
    rebound = client.get("/api/auth/status", headers={"host": f"zelvar.evil.example:{port}"})
    assert rebound.status_code == 403
    assert "Zugriff verweigert" in rebound.json()["detail"]

    assert client.post("/api/auth/setup", json={"pin": PIN}).status_code == 200
    assert client.post("/api/auth/login", json={"pin": PIN}).status_code == 200
    assert client.get("/api/auth/me").status_code == 200  # the cookie works over HTTP
    assert PIN not in service.log.read_text()


def test_sigkill_during_synchronisation_loses_and_doubles_nothing(service: Service) -> None:
    client = service.start()
    client.post("/api/auth/setup", json={"pin": PIN})
    client.post("/api/auth/login", json={"pin": PIN})
    bank = client.post("/api/banks", json=BANK).json()

    for kill_at in ("tan_required", "fetching_transactions", "fetching_statements"):
        token = client.post("/api/auth/save-resume").json()["token"]
        assert client.post(f"/api/banks/{bank['id']}/sync").status_code == 202
        reached = wait_status(client, bank["id"], {kill_at})
        service.kill()

        client = service.start()
        # The update's resume also works after a kill; then the session is back.
        assert client.post("/api/auth/restore-resume", json={"token": token}).status_code == 200
        status = client.get(f"/api/banks/{bank['id']}/sync/status").json()
        if reached != "done":
            assert status["status"] in ("error", "done")
        assert_database_sound(service.data_dir)

    before = datetime.now()
    client.post(f"/api/banks/{bank['id']}/sync")
    assert wait_status(client, bank["id"], set()) == "done"
    after = datetime.now()
    assert_matches_the_bank(client, before, after)
    assert client.post(f"/api/banks/{bank['id']}/sync").status_code == 202
    wait_status(client, bank["id"], set())
    assert_matches_the_bank(client, before, datetime.now())


def assert_database_sound(data_dir: Path) -> None:
    conn = sqlite3.connect(data_dir / "zelvar.sqlite3")
    try:
        assert conn.execute("PRAGMA integrity_check").fetchone()[0] == "ok"
        assert conn.execute("PRAGMA foreign_key_check").fetchall() == []
        running = conn.execute("SELECT count(*) FROM sync_runs WHERE status = 'running'")
        assert running.fetchone()[0] == 0
        # Every stored booking belongs to a run that finished.
        orphans = conn.execute(
            "SELECT count(*) FROM transactions t JOIN sync_runs r ON r.id = t.sync_run_id"
            " WHERE r.status <> 'done'"
        )
        assert orphans.fetchone()[0] == 0
    finally:
        conn.close()


def assert_matches_the_bank(client: httpx.Client, before: datetime, after: datetime) -> None:
    """The stored bookings are exactly the bank's, each once (as multisets)."""
    accounts = {a["id"]: a["iban"] for a in client.get("/api/accounts").json()}
    stored = Counter(
        (accounts[r["account_id"]], r["booking_date"], round(r["amount"] * 100), r["counterparty"],
         r["purpose"])
        for r in client.get("/api/transactions?limit=10000").json()
    )
    profile = demo_data.profile_for("fints", BANK["login"], BANK["blz"])

    start = demo_data.window_start(before)

    def bank_side(moment: datetime) -> Counter:
        return Counter(
            (account.iban, b.day.isoformat(), b.amount_cents, b.counterparty, b.purpose)
            for account in profile.accounts
            for b in demo_data.bookings_until(profile, account.role, start, moment)
        )

    earliest, latest = bank_side(before), bank_side(after)
    assert not earliest - stored, "Buchungen fehlen"
    assert not stored - latest, "Buchungen doppelt oder fremd"


CHILD = textwrap.dedent(
    """
    import os, signal, sys
    from pathlib import Path
    from app.config import Settings
    from app.connectors.base import BankCredentials
    from app.connectors.demo_bank import DemoBank
    from app.db.connection import Database
    from app.sync import importer
    from app.sync.runs import start_run

    db = Database(Path(sys.argv[1]) / "zelvar.sqlite3")
    bank = DemoBank(BankCredentials(1, "fints", "Bank", None, None, None, "kind", "pw"), 0)
    fetched = [importer.FetchedAccount(a, bank.balance(a), bank.bookings(a, None),
                                       bank.statements(a)) for a in bank.accounts()]

    def die(*args):
        # The bookings are written inside the open transaction; now the process dies.
        os.kill(os.getpid(), signal.SIGKILL)

    importer._insert_statements = die
    with db.session() as conn:
        run = start_run(conn, 1, "2026-01-01T00:00:00Z")
        importer.store(conn, 1, run, fetched, "2026-01-01T00:00:00Z")
    """
)


def test_sigkill_inside_the_import_transaction_leaves_nothing_half_done(tmp_path: Path) -> None:
    service = Service(tmp_path / "data", ZV_DEMO_BANK="1", ZV_DEMO_BANK_DELAY="0")
    client = service.start()
    try:
        client.post("/api/auth/setup", json={"pin": PIN})
        client.post("/api/auth/login", json={"pin": PIN})
        bank = client.post("/api/banks", json={**BANK, "login": "kind"}).json()
        assert bank["id"] == 1
        service.kill()

        child = subprocess.run(
            [sys.executable, "-c", CHILD, str(service.data_dir)], cwd=BACKEND_DIR, check=False
        )
        assert child.returncode == -signal.SIGKILL

        client = service.start()
        client.post("/api/auth/login", json={"pin": PIN})
        assert_database_sound(service.data_dir)
        assert client.get("/api/transactions").json() == []
        status = client.get("/api/banks/1/sync/status").json()
        assert status["status"] == "error" and "unterbrochen" in status["message"]

        client.post("/api/banks/1/sync")
        assert wait_status(client, 1, set()) == "done"
        rows = client.get("/api/transactions?limit=10000").json()
        assert len(rows) > 300
        keys = Counter(
            (r["account_id"], r["booking_date"], r["amount"], r["purpose"]) for r in rows
        )
        assert len(keys) >= len(rows) - 5  # same-day equal card payments may repeat legitimately
        assert_database_sound(service.data_dir)
    finally:
        service.stop()


def wait_transfer(client: httpx.Client, transfer_id: int, wanted: set[str]) -> dict:
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        status = client.get(f"/api/transfer/{transfer_id}/status").json()
        if status["status"] in wanted | {"completed", "failed", "cancelled"}:
            return status
        time.sleep(0.002)
    raise AssertionError(f"Status {wanted} nicht erreicht")


def test_sigkill_during_a_transfer_never_executes_it_twice(tmp_path: Path) -> None:
    # The approval takes a second: long enough to be caught waiting for it.
    service = Service(tmp_path / "data", ZV_DEMO_BANK="1", ZV_DEMO_BANK_DELAY="1")
    client = service.start()
    try:
        client.post("/api/auth/setup", json={"pin": PIN})
        client.post("/api/auth/login", json={"pin": PIN})
        bank = client.post("/api/banks", json=BANK).json()
        client.post(f"/api/banks/{bank['id']}/sync")
        assert wait_status(client, bank["id"], set()) == "done"
        giro = next(a for a in client.get("/api/accounts").json() if a["label"] == "Girokonto")
        request = {"account_id": giro["id"], "recipient_iban": "DE89370400440532013000",
                   "recipient_name": "Max Mustermann", "amount": "25,00", "purpose": "Miete"}

        # Killed while the bank waits for the approval: the order has left.
        token = client.post("/api/auth/save-resume").json()["token"]
        first = client.post("/api/transfer/initiate", json=request).json()["id"]
        assert wait_transfer(client, first, {"tan_polling"})["status"] == "tan_polling"
        service.kill()
        client = service.start()
        client.post("/api/auth/restore-resume", json={"token": token})
        status = client.get(f"/api/transfer/{first}/status").json()
        assert status["status"] == "failed"
        assert "nicht noch einmal" in status["message"]
        protocol = client.get(f"/api/transfer/{first}/protocol").json()["protocol"]
        assert [e["step"] for e in protocol][-1] == "FEHLER"
        assert "AUSGEFÜHRT" not in [e["step"] for e in protocol]
        # Nothing resumes it: the bank holds the one order it received, never approved.
        assert bank_orders(service.data_dir) == [("pending",)]
        assert debits(client) == []

        # Killed after it was carried out: it stays done and is booked once.
        token = client.post("/api/auth/save-resume").json()["token"]
        second = client.post("/api/transfer/initiate", json=request).json()["id"]
        assert wait_transfer(client, second, set())["status"] == "completed"
        service.kill()
        client = service.start()
        client.post("/api/auth/restore-resume", json={"token": token})
        assert client.get(f"/api/transfer/{second}/status").json()["status"] == "completed"
        assert bank_orders(service.data_dir) == [("pending",), ("executed",)]
        balance = next(a["balance"] for a in client.get("/api/accounts").json()
                       if a["id"] == giro["id"])
        assert balance == pytest.approx(giro["balance"] - 25)
        client.post(f"/api/banks/{bank['id']}/sync")
        assert wait_status(client, bank["id"], set()) == "done"
        assert debits(client) == [-25.0]
        assert_database_sound(service.data_dir)
    finally:
        service.stop()


def bank_orders(data_dir: Path) -> list[tuple[str]]:
    conn = sqlite3.connect(data_dir / "zelvar.sqlite3")
    try:
        return conn.execute("SELECT state FROM demo_bank_orders ORDER BY received_at").fetchall()
    finally:
        conn.close()


def debits(client: httpx.Client) -> list[float]:
    rows = client.get("/api/transactions?limit=10000&q=Max Mustermann").json()
    return [r["amount"] for r in rows]
