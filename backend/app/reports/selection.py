"""The accounts a report covers: a scope and an optional choice of accounts."""

from __future__ import annotations

import sqlite3
from dataclasses import dataclass
from typing import Any

from app.validation import invalid

SCOPES = ("business", "private")
DIRECTIONS = ("in", "out")
UNCATEGORISED = "Ohne Kategorie"


def check_scope(scope: str | None) -> str | None:
    """business or private; None (both) when absent or "both"."""
    if scope in (None, "", "both"):
        return None
    if scope not in SCOPES:
        raise invalid(
            "„Bereich“ muss business (Geschäft), private (Privat) oder both (beide) sein."
        )
    return scope


def check_direction(direction: str | None) -> str:
    if direction in (None, ""):
        return "out"
    if direction not in DIRECTIONS:
        raise invalid("„Richtung“ muss in (Einnahmen) oder out (Ausgaben) sein.")
    return direction


@dataclass(frozen=True)
class Selection:
    scope: str | None = None
    account_ids: tuple[int, ...] = ()

    def accounts(self, conn: sqlite3.Connection, totals_only: bool = False) -> list[int]:
        """Ids of the covered accounts.

        Without a choice of accounts, `totals_only` keeps those that count towards the total
        balance, as the sidebar's total does. Unknown ids in the choice are ignored: the
        page may still hold an account that is gone.
        """
        rows = conn.execute(
            "SELECT id, scope, include_in_total, bank_id FROM accounts ORDER BY id"
        ).fetchall()
        chosen = set(self.account_ids)
        ids = []
        for row in rows:
            if self.scope is not None and row["scope"] != self.scope:
                continue
            if chosen:
                if row["id"] not in chosen:
                    continue
            elif totals_only and not (row["include_in_total"] and row["bank_id"] is not None):
                continue
            ids.append(row["id"])
        return ids


def in_accounts(ids: list[int]) -> tuple[str, list[Any]]:
    return f"account_id IN ({','.join('?' * len(ids))})", list(ids)
