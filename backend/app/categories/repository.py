"""Categories in the database."""

from __future__ import annotations

import re
import sqlite3
from typing import Any

from pydantic import BaseModel, StrictInt, StrictStr

from app.db.connection import write
from app.errors import ApiError
from app.folding import fold
from app.validation import clean_text, invalid

CATEGORY_NOT_FOUND = "Kategorie nicht gefunden."
DIRECTIONS = ("in", "out", "both")
SCOPES = ("business", "private", "both")
COLOR_PATTERN = re.compile(r"^#[0-9a-fA-F]{6}$")
LEDGER_PATTERN = re.compile(r"^\d{1,8}$")


class CategoryBody(BaseModel):
    name: StrictStr | None = None
    direction: StrictStr | None = None
    scope: StrictStr | None = None
    color: StrictStr | None = None
    parent_id: StrictInt | None = None
    ledger_account: StrictStr | None = None


def category_record(row: sqlite3.Row) -> dict[str, Any]:
    return {
        "id": row["id"],
        "name": row["name"],
        "direction": row["direction"],
        "scope": row["scope"],
        "color": row["color"],
        "parent_id": row["parent_id"],
        "ledger_account": row["ledger_account"],
    }


def list_categories(conn: sqlite3.Connection) -> list[dict[str, Any]]:
    rows = conn.execute("SELECT * FROM categories ORDER BY id").fetchall()
    return [category_record(row) for row in rows]


def get_category(conn: sqlite3.Connection, category_id: int) -> dict[str, Any]:
    row = conn.execute("SELECT * FROM categories WHERE id = ?", (category_id,)).fetchone()
    if row is None:
        raise ApiError(404, CATEGORY_NOT_FOUND)
    return category_record(row)


def _fields(conn: sqlite3.Connection, body: CategoryBody, own_id: int | None) -> dict[str, Any]:
    name = clean_text(body.name, "Name", max_length=80)
    if body.direction not in DIRECTIONS:
        raise invalid(
            "„Richtung“ muss in (Einnahme), out (Ausgabe) oder both (Umbuchung) sein."
        )
    if body.scope not in SCOPES:
        raise invalid(
            "„Bereich“ muss business (Geschäft), private (Privat) oder both (Beides) sein."
        )
    color = (body.color or "").strip() or None
    if color is not None and not COLOR_PATTERN.match(color):
        raise invalid("„Farbe“ muss die Form #rrggbb haben, z.B. #64748b.")
    fields: dict[str, Any] = {
        "name": name,
        "direction": body.direction,
        "scope": body.scope,
        "color": color.lower() if color else None,
        "parent_id": _check_parent(conn, body.parent_id, own_id),
    }
    if "ledger_account" in body.__fields_set__:
        ledger = (body.ledger_account or "").strip() or None
        if ledger is not None and not LEDGER_PATTERN.match(ledger):
            raise invalid("„Sachkonto“ muss aus 1 bis 8 Ziffern bestehen.")
        fields["ledger_account"] = ledger
    clash = conn.execute(
        "SELECT id, name FROM categories WHERE direction = ? AND scope = ? AND id IS NOT ?",
        (fields["direction"], fields["scope"], own_id),
    ).fetchall()
    if any(fold(row["name"]) == fold(name) for row in clash):
        raise ApiError(409, f"Die Kategorie „{name}“ gibt es mit dieser Richtung und diesem "
                            "Bereich schon.")
    return fields


def _check_parent(
    conn: sqlite3.Connection, parent_id: int | None, own_id: int | None
) -> int | None:
    if parent_id is None:
        return None
    current: int | None = parent_id
    seen = set()
    while current is not None:
        if current == own_id:
            raise invalid("Eine Kategorie kann nicht unter sich selbst stehen.")
        if current in seen:
            break
        seen.add(current)
        row = conn.execute("SELECT parent_id FROM categories WHERE id = ?", (current,)).fetchone()
        if row is None:
            raise invalid("Die Oberkategorie gibt es nicht.")
        current = row["parent_id"]
    return parent_id


def create_category(conn: sqlite3.Connection, body: CategoryBody, now: str) -> int:
    with write(conn):
        fields = _fields(conn, body, None)
        fields["created_at"] = now
        columns = ", ".join(fields)
        marks = ", ".join("?" * len(fields))
        cursor = conn.execute(
            f"INSERT INTO categories ({columns}) VALUES ({marks})", tuple(fields.values())
        )
    return int(cursor.lastrowid)


def update_category(conn: sqlite3.Connection, category_id: int, body: CategoryBody) -> None:
    with write(conn):
        if conn.execute("SELECT 1 FROM categories WHERE id = ?", (category_id,)).fetchone() is None:
            raise ApiError(404, CATEGORY_NOT_FOUND)
        fields = _fields(conn, body, category_id)
        assignments = ", ".join(f"{column} = ?" for column in fields)
        conn.execute(
            f"UPDATE categories SET {assignments} WHERE id = ?", (*fields.values(), category_id)
        )


def delete_category(conn: sqlite3.Connection, category_id: int) -> dict[str, int]:
    """Deletes a category without losing what used it.

    Its bookings become uncategorised and return to the list of bookings to categorise; its
    rules keep pattern and priority and wait for a new category; sub-categories move up.
    """
    with write(conn):
        if conn.execute("SELECT 1 FROM categories WHERE id = ?", (category_id,)).fetchone() is None:
            raise ApiError(404, CATEGORY_NOT_FOUND)
        bookings = conn.execute(
            "UPDATE transactions SET category_id = NULL, reviewed = 0 WHERE category_id = ?",
            (category_id,),
        ).rowcount
        rules = conn.execute(
            "SELECT count(*) FROM rules WHERE category_id = ?", (category_id,)
        ).fetchone()[0]
        conn.execute("DELETE FROM categories WHERE id = ?", (category_id,))
    return {"unassigned_transactions": bookings, "rules_without_category": rules}
