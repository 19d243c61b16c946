"""The categories a new installation starts with.

Ledger accounts follow the German SKR03 chart of accounts; private categories book against
the private-withdrawal and private-deposit accounts, transfers against cash in transit.
"""

from __future__ import annotations

import sqlite3

# name, direction, scope, colour, SKR03 account
DEFAULT_CATEGORIES: tuple[tuple[str, str, str, str, str], ...] = (
    ("Umsatzerlöse", "in", "business", "#22c55e", "8400"),
    ("Sonstige Erträge", "in", "business", "#4ade80", "2700"),
    ("Büromiete", "out", "business", "#f97316", "4210"),
    ("Software & IT", "out", "business", "#6366f1", "4964"),
    ("Telefon & Internet", "out", "business", "#0ea5e9", "4920"),
    ("Bürobedarf", "out", "business", "#a855f7", "4930"),
    ("Reisekosten", "out", "business", "#14b8a6", "4670"),
    ("Fahrzeugkosten", "out", "business", "#64748b", "4530"),
    ("Werbung", "out", "business", "#ec4899", "4600"),
    ("Versicherungen (Geschäft)", "out", "business", "#eab308", "4360"),
    ("Umsatzsteuer", "out", "business", "#ef4444", "1780"),
    ("Bankgebühren", "out", "business", "#94a3b8", "4970"),
    ("Fremdleistungen", "out", "business", "#d946ef", "3100"),
    ("Gehalt", "in", "private", "#22c55e", "1890"),
    ("Erstattungen", "in", "private", "#84cc16", "1890"),
    ("Sonstige Einnahmen", "in", "private", "#4ade80", "1890"),
    ("Miete", "out", "private", "#f97316", "1800"),
    ("Energie", "out", "private", "#facc15", "1800"),
    ("Lebensmittel", "out", "private", "#10b981", "1800"),
    ("Versicherungen", "out", "private", "#eab308", "1800"),
    ("Mobilität", "out", "private", "#64748b", "1800"),
    ("Telefon & Internet", "out", "private", "#0ea5e9", "1800"),
    ("Abos & Streaming", "out", "private", "#8b5cf6", "1800"),
    ("Gesundheit", "out", "private", "#f43f5e", "1800"),
    ("Freizeit", "out", "private", "#06b6d4", "1800"),
    ("Kleidung", "out", "private", "#d946ef", "1800"),
    ("Bargeld", "out", "private", "#a3a3a3", "1800"),
    ("Sonstige Ausgaben", "out", "private", "#78716c", "1800"),
    ("Umbuchung", "both", "both", "#94a3b8", "1360"),
)


def insert_default_categories(conn: sqlite3.Connection, now: str) -> None:
    conn.executemany(
        "INSERT INTO categories (name, direction, scope, color, ledger_account, created_at)"
        " VALUES (?, ?, ?, ?, ?, ?)",
        [(*row, now) for row in DEFAULT_CATEGORIES],
    )
