"""Which bookings are income or expense: internal transfers are neither.

An internal transfer is a booking paired with its counterpart on another own account, or
one the user put into a category of the direction "both" (such as "Umbuchung").
"""

from __future__ import annotations

import sqlite3
from typing import Any


# The report index holds every column the reports read; with a choice of accounts the planner
# would otherwise prefer the account index and look up each booking in the table.
REPORT_SOURCE = "transactions INDEXED BY ix_transactions_report"


def transfer_category_ids(conn: sqlite3.Connection) -> list[int]:
    return [row[0] for row in conn.execute("SELECT id FROM categories WHERE direction = 'both'")]


def flow_condition(conn: sqlite3.Connection, prefix: str = "") -> tuple[str, list[Any]]:
    """SQL condition (and its parameters) that keeps only income and expense bookings."""
    condition = f"{prefix}related_tx_id IS NULL AND {prefix}amount_cents <> 0"
    excluded = transfer_category_ids(conn)
    if not excluded:
        return condition, []
    marks = ",".join("?" * len(excluded))
    return (
        f"{condition} AND ({prefix}category_id IS NULL OR {prefix}category_id NOT IN ({marks}))",
        excluded,
    )
