"""Recurring payments in the database."""

from __future__ import annotations

import re
import sqlite3
from dataclasses import dataclass
from datetime import date
from typing import Any

from pydantic import BaseModel, StrictFloat, StrictInt, StrictStr

from app.db.connection import write
from app.errors import ApiError
from app.folding import fold
from app.money import AmountError, cents_to_euros, euros_to_cents
from app.validation import clean_text, invalid

RECURRING_NOT_FOUND = "Wiederkehrende Zahlung nicht gefunden."
MAX_INTERVAL_DAYS = 3660
# Amounts within this share of each other count as the same payment.
AMOUNT_TOLERANCE = 0.05
DAY_PATTERN = re.compile(r"^\d{4}-\d{2}-\d{2}$")


class RecurringBody(BaseModel):
    label: StrictStr | None = None
    amount: StrictInt | StrictFloat | StrictStr | None = None
    next_due: StrictStr | None = None
    interval_days: StrictInt | None = None
    category_id: StrictInt | None = None


@dataclass(frozen=True)
class PlanEntry:
    """What ties a payment of the plan to bookings: its counterparty, category and amount."""

    id: int
    keys: frozenset[str]
    category_id: int | None
    amount_cents: int
    interval_days: int

    def covers(
        self, counterparty_fold: str, category_id: int | None, cents: int, interval_days: int
    ) -> bool:
        """Whether this entry already is the payment described by the arguments."""
        if interval_days != self.interval_days or not amounts_match(cents, self.amount_cents):
            return False
        same_category = category_id is not None and category_id == self.category_id
        return counterparty_fold in self.keys or same_category


def amounts_match(a: int, b: int) -> bool:
    if (a < 0) != (b < 0):
        return False
    return abs(a - b) <= AMOUNT_TOLERANCE * max(abs(a), abs(b))


def parse_day(text: str | None) -> date | None:
    value = (text or "").strip()
    if not DAY_PATTERN.match(value):
        return None
    try:
        return date.fromisoformat(value)
    except ValueError:
        return None


def recurring_record(row: sqlite3.Row) -> dict[str, Any]:
    return {
        "id": row["id"],
        "label": row["label"],
        "amount": cents_to_euros(row["amount_cents"]),
        "next_due": row["next_due"],
        "interval_days": row["interval_days"],
        "category_id": row["category_id"],
        "account_id": row["account_id"],
    }


def list_recurring(conn: sqlite3.Connection) -> list[dict[str, Any]]:
    rows = conn.execute(
        "SELECT * FROM recurring_payments ORDER BY next_due, label COLLATE NOCASE, id"
    ).fetchall()
    return [recurring_record(row) for row in rows]


def get_recurring(conn: sqlite3.Connection, recurring_id: int) -> dict[str, Any]:
    row = conn.execute(
        "SELECT * FROM recurring_payments WHERE id = ?", (recurring_id,)
    ).fetchone()
    if row is None:
        raise ApiError(404, RECURRING_NOT_FOUND)
    return recurring_record(row)


def plan_entries(conn: sqlite3.Connection) -> list[PlanEntry]:
    rows = conn.execute(
        "SELECT id, label, counterparty_fold, category_id, amount_cents, interval_days"
        " FROM recurring_payments"
    ).fetchall()
    return [
        PlanEntry(
            id=row["id"],
            # A renamed payment stays tied to the counterparty it was detected from.
            keys=frozenset(k for k in (fold(row["label"]), row["counterparty_fold"]) if k),
            category_id=row["category_id"],
            amount_cents=row["amount_cents"],
            interval_days=row["interval_days"],
        )
        for row in rows
    ]


def check_fields(conn: sqlite3.Connection, body: RecurringBody) -> dict[str, Any]:
    """The columns for a payment, or a German refusal naming the first wrong field."""
    label = clean_text(body.label, "Bezeichnung", max_length=140)
    if body.amount is None:
        raise invalid("„Betrag“ fehlt.")
    try:
        cents = euros_to_cents(body.amount)
    except AmountError:
        raise invalid(
            "„Betrag“ muss ein Betrag in Euro mit höchstens zwei Nachkommastellen sein."
        ) from None
    if cents == 0:
        raise invalid("„Betrag“ darf nicht 0 sein (negativ für eine Ausgabe).")
    next_due = parse_day(body.next_due)
    if next_due is None:
        raise invalid("„Nächste Fälligkeit“ muss ein Datum der Form JJJJ-MM-TT sein.")
    interval = body.interval_days
    if interval is None or not 1 <= interval <= MAX_INTERVAL_DAYS:
        raise invalid(
            f"„Intervall“ muss eine Zahl von Tagen zwischen 1 und {MAX_INTERVAL_DAYS} "
            "sein (30 = monatlich)."
        )
    if body.category_id is not None and conn.execute(
        "SELECT 1 FROM categories WHERE id = ?", (body.category_id,)
    ).fetchone() is None:
        raise invalid("Diese Kategorie gibt es nicht.")
    return {
        "label": label,
        "amount_cents": cents,
        "next_due": next_due.isoformat(),
        "interval_days": interval,
        "category_id": body.category_id,
    }


def insert(conn: sqlite3.Connection, fields: dict[str, Any], now: str) -> int:
    cursor = conn.execute(
        "INSERT INTO recurring_payments (label, amount_cents, next_due, interval_days,"
        " category_id, counterparty_fold, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
        (fields["label"], fields["amount_cents"], fields["next_due"], fields["interval_days"],
         fields["category_id"], fold(fields["label"]), now),
    )
    return int(cursor.lastrowid)


def create_recurring(conn: sqlite3.Connection, body: RecurringBody, now: str) -> int:
    with write(conn):
        return insert(conn, check_fields(conn, body), now)


def update_recurring(conn: sqlite3.Connection, recurring_id: int, body: RecurringBody) -> None:
    with write(conn):
        if conn.execute(
            "SELECT 1 FROM recurring_payments WHERE id = ?", (recurring_id,)
        ).fetchone() is None:
            raise ApiError(404, RECURRING_NOT_FOUND)
        fields = check_fields(conn, body)
        assignments = ", ".join(f"{column} = ?" for column in fields)
        conn.execute(
            f"UPDATE recurring_payments SET {assignments} WHERE id = ?",
            (*fields.values(), recurring_id),
        )


def delete_recurring(conn: sqlite3.Connection, recurring_id: int) -> None:
    with write(conn):
        deleted = conn.execute(
            "DELETE FROM recurring_payments WHERE id = ?", (recurring_id,)
        ).rowcount
    if not deleted:
        raise ApiError(404, RECURRING_NOT_FOUND)


def import_candidates(
    conn: sqlite3.Connection, bodies: list[RecurringBody], now: str
) -> int:
    """Adds the chosen detected payments; one already in the plan is not added again.

    All are checked before any is stored, so a wrong entry stores none of them.
    """
    with write(conn):
        checked = []
        for index, body in enumerate(bodies, start=1):
            try:
                checked.append(check_fields(conn, body))
            except ApiError as exc:
                raise ApiError(exc.status_code, f"Eintrag {index}: {exc.detail}") from None
        entries = plan_entries(conn)
        created = 0
        for fields in checked:
            key = fold(fields["label"])
            if any(
                entry.covers(key, fields["category_id"], fields["amount_cents"],
                             fields["interval_days"])
                for entry in entries
            ):
                continue
            new_id = insert(conn, fields, now)
            entries.append(
                PlanEntry(new_id, frozenset({key}), fields["category_id"],
                          fields["amount_cents"], fields["interval_days"])
            )
            created += 1
    return created
