"""Income and expense of each month of a year."""

from __future__ import annotations

import sqlite3
from typing import Any

from app.money import cents_to_euros
from app.reports.selection import Selection, in_accounts
from app.transactions.flows import REPORT_SOURCE, flow_condition


def monthly_summary(
    conn: sqlite3.Connection, selection: Selection, year: int
) -> list[dict[str, Any]]:
    """Twelve months, each with income and expense as positive amounts."""
    sums = {}
    ids = selection.accounts(conn)
    if ids:
        accounts, account_params = in_accounts(ids)
        flows, flow_params = flow_condition(conn)
        rows = conn.execute(
            "SELECT substr(booking_date, 1, 7),"
            " coalesce(sum(CASE WHEN amount_cents > 0 THEN amount_cents END), 0),"
            " coalesce(sum(CASE WHEN amount_cents < 0 THEN -amount_cents END), 0)"
            f" FROM {REPORT_SOURCE} WHERE booking_date >= ? AND booking_date <= ?"
            f" AND {accounts} AND {flows} GROUP BY 1",
            (f"{year:04d}-01-01", f"{year:04d}-12-31", *account_params, *flow_params),
        )
        sums = {month: (income, expense) for month, income, expense in rows}
    result = []
    for month in range(1, 13):
        key = f"{year:04d}-{month:02d}"
        income, expense = sums.get(key, (0, 0))
        result.append(
            {"month": key, "income": cents_to_euros(income), "expense": cents_to_euros(expense)}
        )
    return result
