"""Rules in the database, their preview and their application to stored bookings."""

from __future__ import annotations

import sqlite3
from typing import Any

from pydantic import BaseModel, StrictInt, StrictStr

from app.db.connection import write
from app.errors import ApiError
from app.rules.matching import FIELDS, FOLD_COLUMNS, fold_pattern
from app.transactions.repository import COLUMNS, transaction_record
from app.validation import clean_text, invalid

RULE_NOT_FOUND = "Regel nicht gefunden."
APPLY_SCOPES = ("unreviewed", "all")
APPLY_MODES = ("none", *APPLY_SCOPES)
DEFAULT_PRIORITY = 100
SAMPLE_SIZE = 10


class RuleBody(BaseModel):
    pattern: StrictStr | None = None
    field: StrictStr | None = None
    category_id: StrictInt | None = None
    priority: StrictInt | None = None


class RuleTestBody(BaseModel):
    pattern: StrictStr | None = None
    field: StrictStr | None = None
    scope: StrictStr | None = None
    category_id: StrictInt | None = None


def rule_record(row: sqlite3.Row) -> dict[str, Any]:
    return {
        "id": row["id"],
        "pattern": row["pattern"],
        "field": row["field"],
        "category_id": row["category_id"],
        "priority": row["priority"],
    }


def list_rules(conn: sqlite3.Connection) -> list[dict[str, Any]]:
    rows = conn.execute("SELECT * FROM rules ORDER BY priority, id").fetchall()
    return [rule_record(row) for row in rows]


def get_rule(conn: sqlite3.Connection, rule_id: int) -> dict[str, Any]:
    row = conn.execute("SELECT * FROM rules WHERE id = ?", (rule_id,)).fetchone()
    if row is None:
        raise ApiError(404, RULE_NOT_FOUND)
    return rule_record(row)


def check_field(field: str | None) -> str:
    if field not in FIELDS:
        raise invalid("„Feld“ muss counterparty, purpose oder iban sein.")
    return field


def check_scope(scope: str | None, allowed: tuple[str, ...] = APPLY_SCOPES) -> str:
    if scope not in allowed:
        raise invalid(f"„Anwenden auf“ muss {' oder '.join(allowed)} sein.")
    return scope


def _fields(conn: sqlite3.Connection, body: RuleBody) -> dict[str, Any]:
    field = check_field(body.field)
    pattern = clean_text(body.pattern, "Muster", max_length=200)
    assert pattern is not None
    if not fold_pattern(field, pattern):
        raise invalid("„Muster“ darf nicht leer sein.")
    if body.category_id is None:
        raise invalid("Bitte eine Kategorie wählen.")
    exists = conn.execute("SELECT 1 FROM categories WHERE id = ?", (body.category_id,))
    if exists.fetchone() is None:
        raise invalid("Diese Kategorie gibt es nicht. Bitte eine Kategorie wählen.")
    return {
        "pattern": pattern,
        "field": field,
        "category_id": body.category_id,
        "priority": DEFAULT_PRIORITY if body.priority is None else body.priority,
    }


def create_rule(
    conn: sqlite3.Connection, body: RuleBody, now: str, apply_to: str = "none"
) -> tuple[int, int]:
    """Stores the rule and applies it in the same transaction; answers id and count."""
    with write(conn):
        fields = _fields(conn, body)
        cursor = conn.execute(
            "INSERT INTO rules (pattern, field, category_id, priority, created_at)"
            " VALUES (?, ?, ?, ?, ?)",
            (fields["pattern"], fields["field"], fields["category_id"], fields["priority"], now),
        )
        rule_id = int(cursor.lastrowid)
        applied = _apply(conn, rule_id, apply_to) if apply_to != "none" else 0
    return rule_id, applied


def update_rule(conn: sqlite3.Connection, rule_id: int, body: RuleBody) -> None:
    with write(conn):
        if conn.execute("SELECT 1 FROM rules WHERE id = ?", (rule_id,)).fetchone() is None:
            raise ApiError(404, RULE_NOT_FOUND)
        fields = _fields(conn, body)
        conn.execute(
            "UPDATE rules SET pattern = ?, field = ?, category_id = ?, priority = ? WHERE id = ?",
            (fields["pattern"], fields["field"], fields["category_id"], fields["priority"],
             rule_id),
        )


def delete_rule(conn: sqlite3.Connection, rule_id: int) -> None:
    with write(conn):
        if conn.execute("DELETE FROM rules WHERE id = ?", (rule_id,)).rowcount == 0:
            raise ApiError(404, RULE_NOT_FOUND)


def _match_condition(
    field: str, pattern: str, scope: str, category: sqlite3.Row | None
) -> tuple[str, list[Any]]:
    """SQL for: field contains pattern, in scope, and (with a category) the category fits."""
    conditions = [f"instr({FOLD_COLUMNS[field]}, ?) > 0"]
    params: list[Any] = [fold_pattern(field, pattern)]
    if scope == "unreviewed":
        conditions.append("reviewed = 0")
    if category is not None:
        if category["direction"] == "in":
            conditions.append("amount_cents > 0")
        elif category["direction"] == "out":
            conditions.append("amount_cents <= 0")
        if category["scope"] != "both":
            conditions.append("account_id IN (SELECT id FROM accounts WHERE scope = ?)")
            params.append(category["scope"])
    return " AND ".join(conditions), params


def preview_rule(conn: sqlite3.Connection, body: RuleTestBody) -> dict[str, Any]:
    """How many bookings a pattern would match, with the newest few of them."""
    field = check_field(body.field)
    scope = check_scope(body.scope or "unreviewed")
    pattern = body.pattern or ""
    if not fold_pattern(field, pattern):
        return {"count": 0, "sample": []}
    category = None
    if body.category_id is not None:
        category = conn.execute(
            "SELECT direction, scope FROM categories WHERE id = ?", (body.category_id,)
        ).fetchone()
    where, params = _match_condition(field, pattern, scope, category)
    count = conn.execute(f"SELECT count(*) FROM transactions WHERE {where}", params).fetchone()[0]
    rows = conn.execute(
        f"SELECT {COLUMNS} FROM transactions WHERE {where}"
        f" ORDER BY booking_date DESC, id DESC LIMIT {SAMPLE_SIZE}",
        params,
    ).fetchall()
    return {"count": count, "sample": [transaction_record(row) for row in rows]}


def apply_rule(conn: sqlite3.Connection, rule_id: int, scope: str) -> int:
    """Gives the matching bookings the rule's category and marks them reviewed.

    Answers how many bookings received the category; those that already had it (and were
    reviewed) do not count.
    """
    with write(conn):
        return _apply(conn, rule_id, scope)


def _apply(conn: sqlite3.Connection, rule_id: int, scope: str) -> int:
    rule = conn.execute("SELECT * FROM rules WHERE id = ?", (rule_id,)).fetchone()
    if rule is None:
        raise ApiError(404, RULE_NOT_FOUND)
    if rule["category_id"] is None:
        raise ApiError(
            409, "Die Kategorie dieser Regel wurde gelöscht. Bitte erst eine neue wählen."
        )
    category = conn.execute(
        "SELECT direction, scope FROM categories WHERE id = ?", (rule["category_id"],)
    ).fetchone()
    where, params = _match_condition(rule["field"], rule["pattern"], scope, category)
    cursor = conn.execute(
        "UPDATE transactions SET category_id = ?, reviewed = 1"
        f" WHERE {where} AND (category_id IS NOT ? OR reviewed = 0)",
        (rule["category_id"], *params, rule["category_id"]),
    )
    return cursor.rowcount
