"""One background synchronisation per bank access, with a status the page can poll."""

from __future__ import annotations

import logging
import sqlite3
import threading
from collections.abc import Callable
from dataclasses import dataclass, field
from typing import Any

from app.clock import iso_utc
from app.connectors.base import BankConnector, BankCredentials, Cancelled, ConnectorError
from app.connectors.registry import ConnectorFactory
from app.db.connection import Database, write
from app.errors import ApiError
from app.sync.importer import FetchedAccount, fetch_start, store
from app.sync.runs import finish_run, last_run, start_run

log = logging.getLogger("zelvar.sync")

CONNECTING = "connecting"
TAN_REQUIRED = "tan_required"
FETCHING_ACCOUNTS = "fetching_accounts"
FETCHING_TRANSACTIONS = "fetching_transactions"
FETCHING_STATEMENTS = "fetching_statements"
DONE = "done"
ERROR = "error"
IDLE = "idle"
FINAL = (DONE, ERROR)

CANCELLED_MESSAGE = "Der Abruf wurde abgebrochen. Es wurde nichts davon gespeichert."
UNEXPECTED_MESSAGE = (
    "Beim Abruf ist ein unerwarteter Fehler aufgetreten. Einzelheiten stehen im Protokoll "
    "des Dienstes."
)
ALREADY_RUNNING = "Für diesen Bank-Zugang läuft bereits ein Abruf."


@dataclass
class JobState:
    status: str = CONNECTING
    message: str | None = None
    tan_challenge: str | None = None
    new_transactions: int | None = None
    # Every status the job went through, in order.
    history: list[str] = field(default_factory=list)

    def answer(self) -> dict[str, Any]:
        return {
            "status": self.status,
            "message": self.message,
            "tan_challenge": self.tan_challenge,
            "new_transactions": self.new_transactions,
        }


class SyncJob:
    def __init__(self, manager: SyncManager, credentials: BankCredentials, run_id: int) -> None:
        self.manager = manager
        self.credentials: BankCredentials | None = credentials
        self.bank_id = credentials.bank_id
        self.run_id = run_id
        self.cancelled = threading.Event()
        self._lock = threading.Lock()
        self._state = JobState(history=[CONNECTING])
        self.thread = threading.Thread(
            target=self._run, name=f"zv-sync-{self.bank_id}", daemon=True
        )

    @property
    def finished(self) -> bool:
        with self._lock:
            return self._state.status in FINAL

    @property
    def history(self) -> list[str]:
        with self._lock:
            return list(self._state.history)

    def answer(self) -> dict[str, Any]:
        with self._lock:
            return self._state.answer()

    def _set(self, status: str, **fields: Any) -> None:
        with self._lock:
            self._state.status = status
            self._state.message = fields.get("message")
            self._state.tan_challenge = fields.get("tan_challenge")
            self._state.new_transactions = fields.get("new_transactions")
            self._state.history.append(status)

    def _check(self) -> None:
        if self.cancelled.is_set():
            raise Cancelled()

    def _run(self) -> None:
        connector: BankConnector | None = None
        try:
            assert self.credentials is not None
            connector = self.manager.connector_factory(self.credentials)
            fetched = self._fetch(connector)
            self._check()
            with self.manager.db.session() as conn:
                new = store(conn, self.bank_id, self.run_id, fetched, self.manager.now())
            self._set(DONE, new_transactions=new)
        except Cancelled:
            self._fail(CANCELLED_MESSAGE)
        except ConnectorError as exc:
            self._fail(str(exc))
        except Exception:
            log.exception("Abruf für Bank-Zugang %d fehlgeschlagen", self.bank_id)
            self._fail(UNEXPECTED_MESSAGE)
        finally:
            if connector is not None:
                try:
                    connector.close()
                except Exception:
                    log.exception("Verbindung zu Bank-Zugang %d nicht sauber beendet", self.bank_id)
            # The decrypted password is not kept beyond the run.
            self.credentials = None

    def _fetch(self, connector: BankConnector) -> list[FetchedAccount]:
        approval = connector.connect()
        self._check()
        if approval is not None:
            self._set(TAN_REQUIRED, tan_challenge=approval.challenge)
            connector.await_approval(approval, self.cancelled)
            self._check()
            self.manager.confirm_sca(self.bank_id)
        self._set(FETCHING_ACCOUNTS)
        fetched = []
        for account in connector.accounts():
            self._check()
            fetched.append(FetchedAccount(account, connector.balance(account)))
        self._set(FETCHING_TRANSACTIONS)
        with self.manager.db.session() as conn:
            starts = {item.account.remote_key: fetch_start(conn, item.account.remote_key)
                      for item in fetched}
        for item in fetched:
            self._check()
            item.bookings = connector.bookings(item.account, starts[item.account.remote_key])
        self._set(FETCHING_STATEMENTS)
        for item in fetched:
            self._check()
            item.statements = connector.statements(item.account)
        return fetched

    def _fail(self, message: str) -> None:
        try:
            with self.manager.db.session() as conn, write(conn):
                finish_run(conn, self.run_id, ERROR, self.manager.now(), message=message)
        except sqlite3.Error:
            log.exception("Ergebnis des Abrufs %d nicht gespeichert", self.run_id)
        self._set(ERROR, message=message)


class SyncManager:
    def __init__(
        self,
        db: Database,
        connector_factory: ConnectorFactory,
        wall_clock: Callable[[], float],
    ) -> None:
        self.db = db
        self.connector_factory = connector_factory
        self.wall_clock = wall_clock
        self._lock = threading.Lock()
        self._jobs: dict[int, SyncJob] = {}

    def now(self) -> str:
        return iso_utc(self.wall_clock())

    def start(self, credentials: BankCredentials) -> SyncJob:
        with self._lock:
            current = self._jobs.get(credentials.bank_id)
            if current is not None and not current.finished:
                raise ApiError(409, ALREADY_RUNNING)
            with self.db.session() as conn:
                run_id = start_run(conn, credentials.bank_id, self.now())
            job = SyncJob(self, credentials, run_id)
            self._jobs[credentials.bank_id] = job
            job.thread.start()
            return job

    def running(self, bank_id: int) -> bool:
        with self._lock:
            job = self._jobs.get(bank_id)
            return job is not None and not job.finished

    def job(self, bank_id: int) -> SyncJob | None:
        with self._lock:
            return self._jobs.get(bank_id)

    def status(self, conn: sqlite3.Connection, bank_id: int) -> dict[str, Any]:
        job = self.job(bank_id)
        if job is not None:
            return job.answer()
        # After a restart: the outcome of the last run, as stored.
        run = last_run(conn, bank_id)
        if run is None:
            return JobState(status=IDLE).answer()
        return JobState(
            status=run["status"] if run["status"] in FINAL else IDLE,
            message=run["message"],
            new_transactions=run["new_transactions"],
        ).answer()

    def cancel(self, bank_id: int, wait_seconds: float = 10.0) -> bool:
        """Asks a running job to stop and waits for it; False when none was running."""
        job = self.job(bank_id)
        if job is None or job.finished:
            return False
        job.cancelled.set()
        job.thread.join(wait_seconds)
        return True

    def forget(self, bank_id: int) -> None:
        with self._lock:
            self._jobs.pop(bank_id, None)

    def confirm_sca(self, bank_id: int) -> None:
        with self.db.session() as conn, write(conn):
            conn.execute(
                "UPDATE banks SET has_sca = 1, sca_confirmed_at = ? WHERE id = ?",
                (self.now(), bank_id),
            )

    def shutdown(self, wait_seconds: float = 5.0) -> None:
        with self._lock:
            jobs = list(self._jobs.values())
        for job in jobs:
            job.cancelled.set()
        for job in jobs:
            job.thread.join(wait_seconds)
