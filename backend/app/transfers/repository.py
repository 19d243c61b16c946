"""Transfers and their protocol in the database.

Every change of status is stored together with its protocol entry, so the page's status
and protocol survive a restart and always agree.
"""

from __future__ import annotations

import sqlite3
from datetime import date
from typing import Any

from app.db.connection import write
from app.errors import ApiError
from app.folding import fold, fold_iban
from app.money import format_euros
from app.rules.matching import first_category, load_active_rules
from app.transfers.checks import CheckedTransfer
from app.transfers.iban import formatted

TRANSFER_NOT_FOUND = "Überweisung nicht gefunden."
INITIATED = "initiated"
CONNECTING = "connecting"
TAN_REQUESTED = "tan_requested"
TAN_POLLING = "tan_polling"
COMPLETED = "completed"
FAILED = "failed"
CANCELLED = "cancelled"
FINAL = (COMPLETED, FAILED, CANCELLED)
WAITING_FOR_APPROVAL = (TAN_REQUESTED, TAN_POLLING)
ERROR_STEP = "FEHLER"

INTERRUPTED_BEFORE_SUBMISSION = (
    "Der Dienst wurde beendet, bevor der Auftrag an die Bank ging. Die Überweisung wurde "
    "nicht ausgeführt; Sie können sie neu anlegen."
)
INTERRUPTED_AFTER_SUBMISSION = (
    "Der Dienst wurde beendet, nachdem der Auftrag an die Bank übergeben war (Referenz {ref}). "
    "Ob die Bank ihn ausgeführt hat, ist hier nicht bekannt: Bitte prüfen Sie nach dem "
    "nächsten Abruf die Umsätze, bevor Sie die Überweisung neu anlegen. Zelvar sendet diesen "
    "Auftrag nicht noch einmal."
)


def add_protocol(
    conn: sqlite3.Connection, transfer_id: int, ts: str, step: str, detail: str
) -> None:
    conn.execute(
        "INSERT INTO transfer_protocol (transfer_id, ts, step, detail) VALUES (?, ?, ?, ?)",
        (transfer_id, ts, step, detail),
    )


def find_running_duplicate(conn: sqlite3.Connection, transfer: CheckedTransfer) -> int | None:
    placeholders = ",".join("?" * len(FINAL))
    row = conn.execute(
        "SELECT id FROM transfers WHERE account_id = ? AND recipient_iban = ?"
        f" AND amount_cents = ? AND purpose = ? AND status NOT IN ({placeholders})",
        (transfer.account_id, transfer.recipient_iban, transfer.amount_cents, transfer.purpose,
         *FINAL),
    ).fetchone()
    return row[0] if row else None


def create_transfer(
    conn: sqlite3.Connection, transfer: CheckedTransfer, reference_of: Any, now: str, ts: str
) -> int:
    """Stores a new transfer in status initiated; refuses a second identical one running."""
    with write(conn):
        if find_running_duplicate(conn, transfer) is not None:
            raise ApiError(
                409,
                "Eine gleiche Überweisung (Konto, Empfänger, Betrag, Zweck) läuft gerade. Bitte "
                "warten Sie ihr Ergebnis ab, bevor Sie sie noch einmal senden.",
            )
        cursor = conn.execute(
            "INSERT INTO transfers (account_id, recipient_iban, recipient_name, amount_cents,"
            " purpose, status, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            (transfer.account_id, transfer.recipient_iban, transfer.recipient_name,
             transfer.amount_cents, transfer.purpose, INITIATED, now, now),
        )
        transfer_id = int(cursor.lastrowid)
        reference = reference_of(transfer_id)
        conn.execute(
            "UPDATE transfers SET end_to_end_id = ? WHERE id = ?", (reference, transfer_id)
        )
        add_protocol(
            conn, transfer_id, ts, "ANGELEGT",
            f"{format_euros(transfer.amount_cents)} EUR an {transfer.recipient_name} "
            f"({formatted(transfer.recipient_iban)}), Referenz {reference}.",
        )
    return transfer_id


def set_status(
    conn: sqlite3.Connection,
    transfer_id: int,
    status: str,
    now: str,
    ts: str,
    step: str,
    detail: str,
    *,
    tan_challenge: str | None = None,
    message: str | None = None,
) -> None:
    with write(conn):
        conn.execute(
            "UPDATE transfers SET status = ?, tan_challenge = ?, message = ?, updated_at = ?"
            " WHERE id = ?",
            (status, tan_challenge, message, now, transfer_id),
        )
        add_protocol(conn, transfer_id, ts, step, detail)


def mark_submitted(conn: sqlite3.Connection, transfer_id: int, now: str, ts: str) -> None:
    """Committed before the order leaves: from here on it is never sent again."""
    with write(conn):
        reference = conn.execute(
            "SELECT end_to_end_id FROM transfers WHERE id = ?", (transfer_id,)
        ).fetchone()[0]
        conn.execute(
            "UPDATE transfers SET submitted_at = ?, updated_at = ? WHERE id = ?",
            (now, now, transfer_id),
        )
        add_protocol(
            conn, transfer_id, ts, "AUFTRAG", f"Auftrag an die Bank übergeben ({reference})."
        )


def complete(
    conn: sqlite3.Connection,
    transfer_id: int,
    booking_date: date,
    remote_id: str,
    now: str,
    ts: str,
) -> None:
    """Books the debit on the source account and closes the transfer, in one transaction.

    The booking carries the bank's id, so the synchronisation that brings the same booking
    later finds it stored already.
    """
    with write(conn):
        row = conn.execute(
            "SELECT t.*, a.scope, a.label FROM transfers t JOIN accounts a ON a.id = t.account_id"
            " WHERE t.id = ?",
            (transfer_id,),
        ).fetchone()
        import_key = "id:" + remote_id
        folds = {
            "counterparty": fold(row["recipient_name"]),
            "purpose": fold(row["purpose"]),
            "iban": fold_iban(row["recipient_iban"]),
        }
        amount = -row["amount_cents"]
        category = first_category(load_active_rules(conn), amount, row["scope"], folds)
        cursor = conn.execute(
            "INSERT OR IGNORE INTO transactions (account_id, import_key, booking_date, value_date,"
            " amount_cents, counterparty, counterparty_iban, purpose, booking_text, category_id,"
            " reviewed, counterparty_fold, purpose_fold, iban_fold, imported_at)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'Überweisung', ?, ?, ?, ?, ?, ?)",
            (row["account_id"], import_key, booking_date.isoformat(), booking_date.isoformat(),
             amount, row["recipient_name"], row["recipient_iban"], row["purpose"] or None,
             category, int(category is not None), folds["counterparty"], folds["purpose"],
             folds["iban"], now),
        )
        if cursor.rowcount:
            booking_id = int(cursor.lastrowid)
            # A synchronisation that already brought the booking also brought the new balance.
            conn.execute(
                "UPDATE accounts SET balance_cents = balance_cents - ? WHERE id = ?",
                (row["amount_cents"], row["account_id"]),
            )
        else:
            booking_id = conn.execute(
                "SELECT id FROM transactions WHERE account_id = ? AND import_key = ?",
                (row["account_id"], import_key),
            ).fetchone()[0]
        conn.execute(
            "UPDATE transfers SET status = ?, tan_challenge = NULL, message = NULL,"
            " transaction_id = ?, updated_at = ? WHERE id = ?",
            (COMPLETED, booking_id, now, transfer_id),
        )
        add_protocol(
            conn, transfer_id, ts, "AUSGEFÜHRT",
            f"Die Bank hat die Überweisung ausgeführt; gebucht am {booking_date:%d.%m.%Y} auf "
            f"„{row['label']}“.",
        )


def status_record(conn: sqlite3.Connection, transfer_id: int) -> dict[str, Any]:
    row = conn.execute("SELECT * FROM transfers WHERE id = ?", (transfer_id,)).fetchone()
    if row is None:
        raise ApiError(404, TRANSFER_NOT_FOUND)
    return {
        "id": row["id"],
        "status": row["status"],
        "tan_challenge": row["tan_challenge"] if row["status"] in WAITING_FOR_APPROVAL else None,
        "amount": format_euros(row["amount_cents"]),
        "recipient_name": row["recipient_name"],
        "recipient_iban": formatted(row["recipient_iban"]),
        "purpose": row["purpose"],
        "account_id": row["account_id"],
        "message": row["message"],
        "end_to_end_id": row["end_to_end_id"],
        "transaction_id": row["transaction_id"],
        "created_at": row["created_at"],
        "updated_at": row["updated_at"],
    }


def protocol(conn: sqlite3.Connection, transfer_id: int) -> list[dict[str, str]]:
    if conn.execute("SELECT 1 FROM transfers WHERE id = ?", (transfer_id,)).fetchone() is None:
        raise ApiError(404, TRANSFER_NOT_FOUND)
    rows = conn.execute(
        "SELECT ts, step, detail FROM transfer_protocol WHERE transfer_id = ? ORDER BY id",
        (transfer_id,),
    )
    return [{"ts": ts, "step": step, "detail": detail} for ts, step, detail in rows]


def recover_interrupted(conn: sqlite3.Connection, now: str, ts: str) -> int:
    """Ends the transfers a kill cut off. None of them is ever resumed or sent again."""
    placeholders = ",".join("?" * len(FINAL))
    with write(conn):
        rows = conn.execute(
            "SELECT id, submitted_at, end_to_end_id FROM transfers"
            f" WHERE status NOT IN ({placeholders})",
            FINAL,
        ).fetchall()
        for row in rows:
            if row["submitted_at"] is None:
                message = INTERRUPTED_BEFORE_SUBMISSION
            else:
                message = INTERRUPTED_AFTER_SUBMISSION.format(ref=row["end_to_end_id"])
            conn.execute(
                "UPDATE transfers SET status = ?, tan_challenge = NULL, message = ?, updated_at = ?"
                " WHERE id = ?",
                (FAILED, message, now, row["id"]),
            )
            add_protocol(conn, row["id"], ts, ERROR_STEP, message)
    return len(rows)
