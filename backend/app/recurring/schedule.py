"""Due dates of the plan: which occurrences fall due, and which were paid meanwhile.

A payment's next due date moves on by itself once a booking that fits it (same counterparty
or category, amount within a few percent, on or after the due date less the tolerance) has
been stored, so a paid occurrence is not shown as overdue.
"""

from __future__ import annotations

import sqlite3
from datetime import date, timedelta
from typing import Any

from app.db.connection import write
from app.folding import fold
from app.money import cents_to_euros
from app.recurring import intervals
from app.recurring.repository import amounts_match
from app.transactions.flows import flow_condition

# Never more occurrences of one payment in one answer (a daily payment far overdue).
MAX_OCCURRENCES = 1000


def _paid_until(
    conn: sqlite3.Connection, row: sqlite3.Row, today: date, condition: str, params: list[Any]
) -> date:
    due = date.fromisoformat(row["next_due"])
    if due > today + timedelta(days=intervals.tolerance(row["interval_days"])):
        return due
    keys = sorted({k for k in (fold(row["label"]), row["counterparty_fold"]) if k})
    matches = [f"counterparty_fold IN ({','.join('?' * len(keys))})"] if keys else []
    match_params: list[Any] = list(keys)
    if row["category_id"] is not None:
        matches.append("category_id = ?")
        match_params.append(row["category_id"])
    if not matches:
        return due
    tolerance = intervals.tolerance(row["interval_days"])
    start = due - timedelta(days=tolerance)
    bookings = conn.execute(
        "SELECT booking_date, amount_cents FROM transactions"
        f" WHERE booking_date >= ? AND booking_date <= ? AND {condition}"
        f" AND ({' OR '.join(matches)}) ORDER BY booking_date, id",
        (start.isoformat(), today.isoformat(), *params, *match_params),
    ).fetchall()
    for booking_date, cents in bookings:
        if not amounts_match(cents, row["amount_cents"]):
            continue
        if date.fromisoformat(booking_date) >= due - timedelta(days=tolerance):
            due = intervals.occurrence(due, row["interval_days"], 1)
    return due


def settle_paid(conn: sqlite3.Connection, today: date) -> int:
    """Moves every payment past its occurrences that bookings show as paid."""
    condition, params = flow_condition(conn)
    rows = conn.execute("SELECT * FROM recurring_payments").fetchall()
    moves = []
    for row in rows:
        due = _paid_until(conn, row, today, condition, params)
        if due.isoformat() != row["next_due"]:
            moves.append((due.isoformat(), row["id"], row["next_due"]))
    if moves:
        with write(conn):
            # Only where nobody changed the date meanwhile.
            conn.executemany(
                "UPDATE recurring_payments SET next_due = ? WHERE id = ? AND next_due = ?", moves
            )
    return len(moves)


def upcoming(conn: sqlite3.Connection, today: date, days: int) -> list[dict[str, Any]]:
    """Every occurrence due up to `days` days from today, overdue ones included."""
    end = today + timedelta(days=days)
    found = []
    for row in conn.execute("SELECT * FROM recurring_payments"):
        start = date.fromisoformat(row["next_due"])
        for n in range(MAX_OCCURRENCES):
            due = intervals.occurrence(start, row["interval_days"], n)
            if due > end:
                break
            found.append(
                {
                    "id": row["id"],
                    "label": row["label"],
                    "amount": cents_to_euros(row["amount_cents"]),
                    "next_due": due.isoformat(),
                    "days_until": (due - today).days,
                    "interval_days": row["interval_days"],
                    "category_id": row["category_id"],
                }
            )
    found.sort(key=lambda item: (item["next_due"], item["label"].casefold(), item["id"]))
    return found
