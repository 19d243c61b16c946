"""Accounts in the database."""

from __future__ import annotations

import sqlite3
from typing import Any

from pydantic import BaseModel, StrictBool, StrictStr

from app.categories.repository import LEDGER_PATTERN
from app.db.connection import write
from app.db.ordering import permute_order
from app.errors import ApiError
from app.money import cents_to_euros
from app.validation import clean_text, invalid

ACCOUNT_NOT_FOUND = "Konto nicht gefunden."
SCOPES = ("business", "private")


class AccountUpdate(BaseModel):
    label: StrictStr | None = None
    include_in_total: StrictBool | None = None
    scope: StrictStr | None = None
    # Number in the chart of accounts for the accounting export; empty for the default.
    ledger_account: StrictStr | None = None


def account_record(row: sqlite3.Row) -> dict[str, Any]:
    return {
        "id": row["id"],
        "bank_id": row["bank_id"],
        "label": row["label"],
        "iban": row["iban"],
        "bic": row["bic"],
        "owner_name": row["owner_name"],
        "kind": row["kind"],
        "currency": row["currency"],
        "balance": cents_to_euros(row["balance_cents"]),
        "balance_date": row["balance_date"],
        # An account without an access is kept for its history but counts in no total.
        "include_in_total": bool(row["include_in_total"]) and row["bank_id"] is not None,
        "scope": row["scope"],
        "sort_order": row["sort_order"],
        "ledger_account": row["ledger_account"],
    }


def list_accounts(conn: sqlite3.Connection) -> list[dict[str, Any]]:
    rows = conn.execute(
        "SELECT a.* FROM accounts a LEFT JOIN banks b ON b.id = a.bank_id"
        " ORDER BY b.sort_order IS NULL, b.sort_order, a.bank_id, a.sort_order, a.id"
    ).fetchall()
    return [account_record(row) for row in rows]


def get_account(conn: sqlite3.Connection, account_id: int) -> dict[str, Any]:
    row = conn.execute("SELECT * FROM accounts WHERE id = ?", (account_id,)).fetchone()
    if row is None:
        raise ApiError(404, ACCOUNT_NOT_FOUND)
    return account_record(row)


def update_account(conn: sqlite3.Connection, account_id: int, body: AccountUpdate) -> None:
    given = body.__fields_set__
    changes: dict[str, Any] = {}
    if "label" in given:
        changes["label"] = clean_text(body.label, "Bezeichnung", max_length=100)
    if "include_in_total" in given:
        if body.include_in_total is None:
            raise invalid("„In Gesamt einbeziehen“ muss true oder false sein.")
        changes["include_in_total"] = int(body.include_in_total)
    if "scope" in given:
        if body.scope not in SCOPES:
            raise invalid("„Bereich“ muss business (Geschäft) oder private (Privat) sein.")
        changes["scope"] = body.scope
    if "ledger_account" in given:
        ledger = (body.ledger_account or "").strip() or None
        if ledger is not None and not LEDGER_PATTERN.match(ledger):
            raise invalid("„Sachkonto“ muss aus 1 bis 8 Ziffern bestehen.")
        changes["ledger_account"] = ledger
    with write(conn):
        if conn.execute("SELECT 1 FROM accounts WHERE id = ?", (account_id,)).fetchone() is None:
            raise ApiError(404, ACCOUNT_NOT_FOUND)
        if changes:
            assignments = ", ".join(f"{column} = ?" for column in changes)
            conn.execute(
                f"UPDATE accounts SET {assignments} WHERE id = ?", (*changes.values(), account_id)
            )


def reorder_accounts(conn: sqlite3.Connection, ids: list[int]) -> None:
    permute_order(conn, "accounts", ids, "Konto")
