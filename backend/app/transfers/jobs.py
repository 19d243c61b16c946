"""One background job per transfer: log in, hand over the order, wait for the approval.

The order is handed to the bank at most once. `submitted_at` is committed before it leaves;
a job that fails or is cut off after that point never sends it again, and a restart closes
such a transfer with a message instead of resuming it.
"""

from __future__ import annotations

import logging
import secrets
import sqlite3
import threading
from collections.abc import Callable

from app.clock import iso_local, iso_utc
from app.connectors.base import (
    BankConnector,
    BankCredentials,
    Cancelled,
    ConnectorError,
    PendingTransfer,
    TransferOrder,
    TransferRefused,
)
from app.connectors.registry import ConnectorFactory
from app.db.connection import Database, write
from app.errors import ApiError
from app.transfers import repository
from app.transfers.checks import CheckedTransfer
from app.transfers.repository import (
    CANCELLED,
    CONNECTING,
    ERROR_STEP,
    FAILED,
    TAN_POLLING,
    TAN_REQUESTED,
)

log = logging.getLogger("zelvar.transfers")

NOT_EXECUTED = "Die Überweisung wurde nicht ausgeführt."
CANCELLED_BEFORE = "Die Überweisung wurde abgebrochen, bevor sie an die Bank ging. " + NOT_EXECUTED
CANCELLED_AT_BANK = (
    "Die Überweisung wurde abgebrochen; die Bank hat den Auftrag zurückgezogen. " + NOT_EXECUTED
)
CANCEL_UNCONFIRMED = (
    "Die Überweisung wurde abgebrochen, aber die Bank hat das Zurückziehen nicht bestätigt "
    "({error}). Geben Sie sie in der Banking-App nicht frei und prüfen Sie die Umsätze."
)
UNCLEAR = (
    " Ob die Bank den Auftrag ausgeführt hat, ist nicht sicher: Bitte prüfen Sie nach dem "
    "nächsten Abruf die Umsätze. Zelvar sendet ihn nicht noch einmal."
)
UNEXPECTED = "Bei der Überweisung ist ein unerwarteter Fehler aufgetreten."
NOT_RUNNING = "Diese Überweisung läuft nicht mehr und kann nicht abgebrochen werden."


def new_reference(transfer_id: int) -> str:
    """End-to-end reference: unique also across installations (at most 35 characters)."""
    return f"ZV-{transfer_id}-{secrets.token_hex(6).upper()}"


class TransferJob:
    def __init__(
        self,
        manager: TransferManager,
        transfer_id: int,
        credentials: BankCredentials,
        order: TransferOrder,
    ) -> None:
        self.manager = manager
        self.transfer_id = transfer_id
        self.credentials: BankCredentials | None = credentials
        self.order = order
        self.cancelled = threading.Event()
        self.done = threading.Event()
        self.submitted = False
        self.thread = threading.Thread(
            target=self._run, name=f"zv-transfer-{transfer_id}", daemon=True
        )

    def _step(self, status: str, step: str, detail: str, **fields: str | None) -> None:
        with self.manager.db.session() as conn:
            repository.set_status(
                conn, self.transfer_id, status, self.manager.now(), self.manager.ts(), step,
                detail, **fields,
            )

    def _check(self) -> None:
        if self.cancelled.is_set():
            raise Cancelled()

    def _run(self) -> None:
        connector: BankConnector | None = None
        pending: PendingTransfer | None = None
        try:
            assert self.credentials is not None
            connector = self.manager.connector_factory(self.credentials)
            self._step(CONNECTING, "VERBINDUNG", f"Verbinde mit {self.credentials.name}.")
            approval = connector.connect()
            self._check()
            if approval is not None:
                self._step(TAN_REQUESTED, "ANMELDUNG", approval.challenge,
                           tan_challenge=approval.challenge)
                connector.await_approval(approval, self.cancelled)
                self._check()
                self.manager.confirm_sca(self.credentials.bank_id)
            self._check()
            with self.manager.db.session() as conn:
                repository.mark_submitted(
                    conn, self.transfer_id, self.manager.now(), self.manager.ts()
                )
            self.submitted = True
            pending = connector.submit_transfer(self.order)
            self._step(TAN_REQUESTED, "TAN", pending.challenge, tan_challenge=pending.challenge)
            self._check()
            executed = connector.poll_transfer(pending)
            if executed is None:
                self._step(TAN_POLLING, "TAN", "Warte auf die Freigabe in der Banking-App.",
                           tan_challenge=pending.challenge)
            while executed is None:
                if self.cancelled.wait(connector.poll_interval):
                    raise Cancelled()
                executed = connector.poll_transfer(pending)
            with self.manager.db.session() as conn:
                repository.complete(
                    conn, self.transfer_id, executed.booking_date, executed.remote_id,
                    self.manager.now(), self.manager.ts(),
                )
        except Cancelled:
            self._cancelled(connector, pending)
        except TransferRefused as exc:
            self._fail(f"{exc} {NOT_EXECUTED}")
        except ConnectorError as exc:
            self._fail(f"{exc}{UNCLEAR}" if self.submitted else f"{exc} {NOT_EXECUTED}")
        except Exception:
            log.exception("Überweisung %d fehlgeschlagen", self.transfer_id)
            self._fail(UNEXPECTED + (UNCLEAR if self.submitted else " " + NOT_EXECUTED))
        finally:
            if connector is not None:
                try:
                    connector.close()
                except Exception:
                    log.exception("Verbindung der Überweisung %d nicht sauber beendet",
                                  self.transfer_id)
            self.credentials = None
            self.done.set()

    def _cancelled(self, connector: BankConnector | None, pending: PendingTransfer | None) -> None:
        message = CANCELLED_BEFORE
        if pending is not None and connector is not None:
            try:
                connector.cancel_transfer(pending)
                message = CANCELLED_AT_BANK
            except ConnectorError as exc:
                message = CANCEL_UNCONFIRMED.format(error=exc)
        elif self.submitted:
            message = "Die Überweisung wurde abgebrochen." + UNCLEAR
        self._finish(CANCELLED, "ABGEBROCHEN", message)

    def _fail(self, message: str) -> None:
        self._finish(FAILED, ERROR_STEP, message)

    def _finish(self, status: str, step: str, message: str) -> None:
        try:
            self._step(status, step, message, message=message)
        except sqlite3.Error:
            log.exception("Ergebnis der Überweisung %d nicht gespeichert", self.transfer_id)


class TransferManager:
    def __init__(
        self, db: Database, connector_factory: ConnectorFactory, wall_clock: Callable[[], float]
    ) -> None:
        self.db = db
        self.connector_factory = connector_factory
        self.wall_clock = wall_clock
        self._lock = threading.Lock()
        self._jobs: dict[int, TransferJob] = {}

    def now(self) -> str:
        return iso_utc(self.wall_clock())

    def ts(self) -> str:
        return iso_local(self.wall_clock())

    def start(
        self, conn: sqlite3.Connection, transfer: CheckedTransfer, credentials: BankCredentials
    ) -> int:
        transfer_id = repository.create_transfer(
            conn, transfer, new_reference, self.now(), self.ts()
        )
        reference = conn.execute(
            "SELECT end_to_end_id FROM transfers WHERE id = ?", (transfer_id,)
        ).fetchone()[0]
        order = TransferOrder(
            reference=reference,
            remote_key=transfer.remote_key,
            source_iban=transfer.source_iban,
            recipient_iban=transfer.recipient_iban,
            recipient_name=transfer.recipient_name,
            amount_cents=transfer.amount_cents,
            purpose=transfer.purpose,
        )
        job = TransferJob(self, transfer_id, credentials, order)
        with self._lock:
            self._jobs[transfer_id] = job
        job.thread.start()
        return transfer_id

    def job(self, transfer_id: int) -> TransferJob | None:
        with self._lock:
            return self._jobs.get(transfer_id)

    def cancel(self, transfer_id: int, wait_seconds: float = 10.0) -> None:
        """Asks the running job to stop and waits for its end; refuses a finished transfer."""
        job = self.job(transfer_id)
        if job is None or job.done.is_set():
            raise ApiError(409, NOT_RUNNING)
        job.cancelled.set()
        job.done.wait(wait_seconds)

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
