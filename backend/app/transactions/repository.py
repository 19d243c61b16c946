"""Bookings in the database: listing, search and the user's changes."""

from __future__ import annotations

import sqlite3
from dataclasses import dataclass
from datetime import date
from typing import Any

from pydantic import BaseModel, StrictBool, StrictInt

from app.db.connection import write
from app.errors import ApiError
from app.folding import fold
from app.money import cents_to_euros
from app.rules.matching import direction_fits

TRANSACTION_NOT_FOUND = "Buchung nicht gefunden."
COLUMNS = (
    "id, account_id, booking_date, value_date, amount_cents, currency, counterparty,"
    " counterparty_iban, purpose, booking_text, category_id, reviewed, related_tx_id"
)
DEFAULT_LIMIT = 1000
MAX_LIMIT = 10000


class TransactionUpdate(BaseModel):
    category_id: StrictInt | None = None
    reviewed: StrictBool | None = None


@dataclass(frozen=True)
class Filters:
    reviewed: bool | None = None
    q: str | None = None
    date_from: date | None = None
    date_to: date | None = None
    account_ids: tuple[int, ...] = ()
    limit: int = DEFAULT_LIMIT
    offset: int = 0


def transaction_record(row: sqlite3.Row | tuple[Any, ...]) -> dict[str, Any]:
    return {
        "id": row[0],
        "account_id": row[1],
        "booking_date": row[2],
        "value_date": row[3],
        "amount": cents_to_euros(row[4]),
        "currency": row[5],
        "counterparty": row[6],
        "counterparty_iban": row[7],
        "purpose": row[8],
        "booking_text": row[9],
        "category_id": row[10],
        "reviewed": bool(row[11]),
        "related_tx_id": row[12],
    }


def where_clause(filters: Filters) -> tuple[str, list[Any]]:
    conditions: list[str] = []
    params: list[Any] = []
    if filters.reviewed is not None:
        conditions.append("reviewed = ?")
        params.append(int(filters.reviewed))
    if filters.date_from is not None:
        conditions.append("booking_date >= ?")
        params.append(filters.date_from.isoformat())
    if filters.date_to is not None:
        conditions.append("booking_date <= ?")
        params.append(filters.date_to.isoformat())
    if filters.account_ids:
        conditions.append(f"account_id IN ({','.join('?' * len(filters.account_ids))})")
        params += list(filters.account_ids)
    # The text search last: the cheap comparisons above rule most rows out before it.
    needle = fold(filters.q.strip()) if filters.q else ""
    if needle:
        conditions.append("(instr(counterparty_fold, ?) > 0 OR instr(purpose_fold, ?) > 0)")
        params += [needle, needle]
    return (" WHERE " + " AND ".join(conditions)) if conditions else "", params


def list_transactions(conn: sqlite3.Connection, filters: Filters) -> list[dict[str, Any]]:
    """Newest first; bookings of one day in the order they were stored, latest first."""
    where, params = where_clause(filters)
    rows = conn.execute(
        f"SELECT {COLUMNS} FROM transactions{where}"
        " ORDER BY booking_date DESC, id DESC LIMIT ? OFFSET ?",
        (*params, filters.limit, filters.offset),
    ).fetchall()
    return [transaction_record(row) for row in rows]


def get_transaction(conn: sqlite3.Connection, transaction_id: int) -> dict[str, Any]:
    row = conn.execute(
        f"SELECT {COLUMNS} FROM transactions WHERE id = ?", (transaction_id,)
    ).fetchone()
    if row is None:
        raise ApiError(404, TRANSACTION_NOT_FOUND)
    return transaction_record(row)


def update_transaction(
    conn: sqlite3.Connection, transaction_id: int, body: TransactionUpdate
) -> None:
    given = body.__fields_set__
    with write(conn):
        row = conn.execute(
            "SELECT amount_cents FROM transactions WHERE id = ?", (transaction_id,)
        ).fetchone()
        if row is None:
            raise ApiError(404, TRANSACTION_NOT_FOUND)
        changes: dict[str, Any] = {}
        if "category_id" in given:
            if body.category_id is not None:
                category = conn.execute(
                    "SELECT name, direction FROM categories WHERE id = ?", (body.category_id,)
                ).fetchone()
                if category is None:
                    raise ApiError(422, "Diese Kategorie gibt es nicht.")
                if not direction_fits(category["direction"], row["amount_cents"]):
                    kind = "Einnahme" if row["amount_cents"] > 0 else "Ausgabe"
                    raise ApiError(
                        422,
                        f"Die Kategorie „{category['name']}“ passt nicht zu dieser {kind}.",
                    )
            changes["category_id"] = body.category_id
        if "reviewed" in given:
            if body.reviewed is None:
                raise ApiError(422, "Ungültige Eingabe: „Kontiert“ muss true oder false sein.")
            changes["reviewed"] = int(body.reviewed)
        if changes:
            assignments = ", ".join(f"{column} = ?" for column in changes)
            conn.execute(
                f"UPDATE transactions SET {assignments} WHERE id = ?",
                (*changes.values(), transaction_id),
            )


def unreviewed_count(conn: sqlite3.Connection, account_ids: tuple[int, ...] = ()) -> int:
    where, params = where_clause(Filters(reviewed=False, account_ids=account_ids))
    return int(conn.execute(f"SELECT count(*) FROM transactions{where}", params).fetchone()[0])
