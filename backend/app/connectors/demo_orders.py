"""The simulated bank's books of transfer orders, kept in the service's database.

They stand for the bank's side: an order is stored when the bank receives it and marked
executed when the user approves it. Its commits are separate from the service's own
records of the transfer, as a real bank's would be.
"""

from __future__ import annotations

import sqlite3
from dataclasses import dataclass
from datetime import date
from pathlib import Path

from app.connectors.base import TransferOrder, TransferRefused
from app.db.connection import Database, write

DUPLICATE = (
    "Die Bank hat einen Auftrag mit dieser Referenz schon erhalten und nimmt ihn kein zweites "
    "Mal an (simulierte Bank)."
)


@dataclass(frozen=True)
class ExecutedOrder:
    reference: str
    booking_date: date
    amount_cents: int
    recipient_name: str
    recipient_iban: str
    purpose: str


class DemoOrderBook:
    def __init__(self, path: Path) -> None:
        self.db = Database(path)

    def receive(self, order: TransferOrder, now: float) -> None:
        with self.db.session() as conn:
            try:
                with write(conn):
                    conn.execute(
                        "INSERT INTO demo_bank_orders (reference, remote_key, amount_cents,"
                        " recipient_name, recipient_iban, purpose, state, received_at)"
                        " VALUES (?, ?, ?, ?, ?, ?, 'pending', ?)",
                        (order.reference, order.remote_key, order.amount_cents,
                         order.recipient_name, order.recipient_iban, order.purpose, now),
                    )
            except sqlite3.IntegrityError:
                raise TransferRefused(DUPLICATE) from None

    def state(self, reference: str) -> str | None:
        with self.db.session() as conn:
            row = conn.execute(
                "SELECT state FROM demo_bank_orders WHERE reference = ?", (reference,)
            ).fetchone()
        return row[0] if row else None

    def execute(self, reference: str, day: date) -> bool:
        """Books a pending order; False when it is not pending (dropped or already booked)."""
        with self.db.session() as conn, write(conn):
            return bool(
                conn.execute(
                    "UPDATE demo_bank_orders SET state = 'executed', booking_date = ?"
                    " WHERE reference = ? AND state = 'pending'",
                    (day.isoformat(), reference),
                ).rowcount
            )

    def drop(self, reference: str) -> None:
        with self.db.session() as conn, write(conn):
            conn.execute(
                "UPDATE demo_bank_orders SET state = 'dropped'"
                " WHERE reference = ? AND state = 'pending'",
                (reference,),
            )

    def executed(self, remote_key: str) -> list[ExecutedOrder]:
        with self.db.session() as conn:
            rows = conn.execute(
                "SELECT reference, booking_date, amount_cents, recipient_name, recipient_iban,"
                " purpose FROM demo_bank_orders WHERE remote_key = ? AND state = 'executed'"
                " ORDER BY booking_date, received_at",
                (remote_key,),
            ).fetchall()
        return [
            ExecutedOrder(r[0], date.fromisoformat(r[1]), r[2], r[3], r[4], r[5]) for r in rows
        ]
