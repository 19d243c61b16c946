"""When a rule may give a booking its category.

A rule matches when its field contains the pattern, ignoring case. It may only assign a
category whose direction fits the booking's sign (zero counts as an expense) and whose scope
fits the booking's account, the same categories the user is offered for the booking.
"""

from __future__ import annotations

import sqlite3
from collections.abc import Mapping, Sequence
from dataclasses import dataclass

from app.folding import fold, fold_iban

FIELDS = ("counterparty", "purpose", "iban")
FOLD_COLUMNS = {"counterparty": "counterparty_fold", "purpose": "purpose_fold", "iban": "iban_fold"}


def fold_pattern(field: str, pattern: str) -> str:
    return fold_iban(pattern) if field == "iban" else fold(pattern.strip())


def direction_fits(direction: str, amount_cents: int) -> bool:
    if direction == "in":
        return amount_cents > 0
    if direction == "out":
        return amount_cents <= 0
    return direction == "both"


def scope_fits(category_scope: str, account_scope: str) -> bool:
    return category_scope in ("both", account_scope)


@dataclass(frozen=True)
class ActiveRule:
    id: int
    field: str
    needle: str
    category_id: int
    direction: str
    scope: str

    def assigns(self, amount_cents: int, account_scope: str, folds: Mapping[str, str]) -> bool:
        return (
            bool(self.needle)
            and self.needle in folds[self.field]
            and direction_fits(self.direction, amount_cents)
            and scope_fits(self.scope, account_scope)
        )


def load_active_rules(conn: sqlite3.Connection) -> list[ActiveRule]:
    """Rules that have a category, most important (smallest priority) first."""
    rows = conn.execute(
        "SELECT r.id, r.field, r.pattern, r.category_id, c.direction, c.scope"
        " FROM rules r JOIN categories c ON c.id = r.category_id"
        " ORDER BY r.priority, r.id"
    ).fetchall()
    return [
        ActiveRule(row[0], row[1], fold_pattern(row[1], row[2]), row[3], row[4], row[5])
        for row in rows
    ]


def first_category(
    rules: Sequence[ActiveRule], amount_cents: int, account_scope: str, folds: Mapping[str, str]
) -> int | None:
    for rule in rules:
        if rule.assigns(amount_cents, account_scope, folds):
            return rule.category_id
    return None
