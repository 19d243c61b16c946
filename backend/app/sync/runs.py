"""The record of each synchronisation in sync_runs."""

from __future__ import annotations

import sqlite3

from app.db.connection import write

INTERRUPTED = (
    "Der Abruf wurde unterbrochen, weil der Dienst beendet wurde. Von diesem Abruf wurde "
    "nichts gespeichert; bitte erneut abrufen."
)


def start_run(conn: sqlite3.Connection, bank_id: int, now: str) -> int:
    with write(conn):
        cursor = conn.execute(
            "INSERT INTO sync_runs (bank_id, started_at, status) VALUES (?, ?, 'running')",
            (bank_id, now),
        )
    return int(cursor.lastrowid)


def finish_run(
    conn: sqlite3.Connection,
    run_id: int,
    status: str,
    now: str,
    message: str | None = None,
    new_transactions: int | None = None,
) -> None:
    conn.execute(
        "UPDATE sync_runs SET status = ?, finished_at = ?, message = ?, new_transactions = ?"
        " WHERE id = ?",
        (status, now, message, new_transactions, run_id),
    )


def last_run(conn: sqlite3.Connection, bank_id: int) -> sqlite3.Row | None:
    return conn.execute(
        "SELECT * FROM sync_runs WHERE bank_id = ? ORDER BY id DESC LIMIT 1", (bank_id,)
    ).fetchone()


def last_started(conn: sqlite3.Connection) -> dict[int, str]:
    rows = conn.execute("SELECT bank_id, max(started_at) FROM sync_runs GROUP BY bank_id")
    return {row[0]: row[1] for row in rows}


def recover_interrupted(conn: sqlite3.Connection, now: str) -> int:
    """Closes the runs that a kill cut off; their data never got committed."""
    with write(conn):
        cursor = conn.execute(
            "UPDATE sync_runs SET status = 'error', finished_at = ?, message = ?"
            " WHERE status = 'running'",
            (now, INTERRUPTED),
        )
    return cursor.rowcount
