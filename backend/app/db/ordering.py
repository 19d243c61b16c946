"""User-defined order of rows (sort_order)."""

from __future__ import annotations

import sqlite3

from app.db.connection import write
from app.errors import ApiError


def permute_order(conn: sqlite3.Connection, table: str, ids: list[int], noun: str) -> None:
    """Gives the rows `ids` their places in the given order, among the places they held.

    Rows not named keep their places, so reordering the accounts of one bank leaves every
    other bank's accounts untouched.
    """
    if len(set(ids)) != len(ids):
        raise ApiError(422, "Ungültige Eingabe: Die Reihenfolge nennt eine Id mehrfach.")
    if not ids:
        return
    with write(conn):
        marks = ",".join("?" * len(ids))
        rows = conn.execute(
            f"SELECT id, sort_order FROM {table} WHERE id IN ({marks})", ids
        ).fetchall()
        unknown = sorted(set(ids) - {row[0] for row in rows})
        if unknown:
            raise ApiError(404, f"{noun} {unknown[0]} nicht gefunden.")
        places = sorted(row[1] for row in rows)
        if len(set(places)) != len(places):
            places = [places[0] + offset for offset in range(len(places))]
        conn.executemany(
            f"UPDATE {table} SET sort_order = ? WHERE id = ?", list(zip(places, ids, strict=True))
        )
