"""Amounts per category: the breakdown of recent days and the year matrix.

Amounts are positive in both directions; bookings without a category are gathered under
one entry.
"""

from __future__ import annotations

import sqlite3
from datetime import date, timedelta
from typing import Any

from app.money import cents_to_euros
from app.reports.selection import UNCATEGORISED, Selection, in_accounts
from app.transactions.flows import REPORT_SOURCE, flow_condition

BREAKDOWN_DAYS = 90


def _sign(direction: str) -> str:
    return "amount_cents > 0" if direction == "in" else "amount_cents < 0"


def _names(conn: sqlite3.Connection) -> dict[int | None, tuple[str, str | None]]:
    names: dict[int | None, tuple[str, str | None]] = {
        row[0]: (row[1], row[2]) for row in conn.execute("SELECT id, name, color FROM categories")
    }
    names[None] = (UNCATEGORISED, None)
    return names


def _grouped(
    conn: sqlite3.Connection,
    selection: Selection,
    direction: str,
    first: date,
    last: date,
    by_month: bool,
) -> list[tuple[Any, ...]]:
    ids = selection.accounts(conn)
    if not ids:
        return []
    accounts, account_params = in_accounts(ids)
    flows, flow_params = flow_condition(conn)
    month = ", substr(booking_date, 6, 2)" if by_month else ""
    return conn.execute(
        f"SELECT category_id{month}, sum(abs(amount_cents)), count(*) FROM {REPORT_SOURCE}"
        f" WHERE booking_date >= ? AND booking_date <= ? AND {accounts} AND {flows}"
        f" AND {_sign(direction)} GROUP BY category_id{month}",
        (first.isoformat(), last.isoformat(), *account_params, *flow_params),
    ).fetchall()


def _largest_first(entry: dict[str, Any]) -> tuple[float, str]:
    return (-entry["total"], entry["name"].casefold())


def category_breakdown(
    conn: sqlite3.Connection, selection: Selection, direction: str, today: date
) -> list[dict[str, Any]]:
    first = today - timedelta(days=BREAKDOWN_DAYS - 1)
    names = _names(conn)
    entries = []
    for category_id, cents, count in _grouped(conn, selection, direction, first, today, False):
        name, color = names.get(category_id, names[None])
        entries.append(
            {
                "category_id": category_id,
                "name": name,
                "total": cents_to_euros(cents),
                "color": color,
                "count": count,
            }
        )
    entries.sort(key=_largest_first)
    return entries


def year_matrix(
    conn: sqlite3.Connection, selection: Selection, direction: str, year: int
) -> dict[str, Any]:
    names = _names(conn)
    rows: dict[int | None, dict[str, int]] = {}
    first, last = date(year, 1, 1), date(year, 12, 31)
    for category_id, month, cents, _ in _grouped(conn, selection, direction, first, last, True):
        rows.setdefault(category_id, {})[month] = cents
    categories = []
    for category_id, months in rows.items():
        name, color = names.get(category_id, names[None])
        categories.append(
            {
                "category_id": category_id,
                "name": name,
                "color": color,
                "months": {
                    f"{m:02d}": cents_to_euros(months.get(f"{m:02d}", 0)) for m in range(1, 13)
                },
                "total": cents_to_euros(sum(months.values())),
            }
        )
    categories.sort(key=_largest_first)
    return {"year": year, "direction": direction, "categories": categories}
