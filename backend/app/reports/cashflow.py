"""Income, fixed and variable costs of the last days.

Fixed costs are expenses that belong to an expense of the finance plan: the same
counterparty or the same category. All other expenses are variable.
"""

from __future__ import annotations

import sqlite3
from datetime import date, timedelta
from typing import Any

from app.folding import fold
from app.money import cents_to_euros
from app.reports.selection import Selection, in_accounts
from app.transactions.flows import REPORT_SOURCE, flow_condition

KINDS = ("income", "fixed", "variable")


def _fixed_condition(conn: sqlite3.Connection) -> tuple[str, list[Any]]:
    keys: set[str] = set()
    categories: set[int] = set()
    for label, key, category in conn.execute(
        "SELECT label, counterparty_fold, category_id FROM recurring_payments"
        " WHERE amount_cents < 0"
    ):
        keys.update(k for k in (fold(label), key) if k)
        if category is not None:
            categories.add(category)
    parts, params = [], []
    if keys:
        parts.append(f"counterparty_fold IN ({','.join('?' * len(keys))})")
        params += sorted(keys)
    if categories:
        # category_id IN (...) is NULL for uncategorised bookings; those are not fixed.
        parts.append(f"coalesce(category_id IN ({','.join('?' * len(categories))}), 0)")
        params += sorted(categories)
    return ("(" + " OR ".join(parts) + ")") if parts else "0", params


def cashflow_by_kind(
    conn: sqlite3.Connection, selection: Selection, today: date, days: int
) -> list[dict[str, Any]]:
    """The kinds with a total above zero, costs as positive amounts."""
    ids = selection.accounts(conn)
    if not ids:
        return []
    accounts, account_params = in_accounts(ids)
    flows, flow_params = flow_condition(conn)
    fixed, fixed_params = _fixed_condition(conn)
    start = today - timedelta(days=days - 1)
    row = conn.execute(
        "SELECT coalesce(sum(CASE WHEN amount_cents > 0 THEN amount_cents END), 0),"
        f" coalesce(sum(CASE WHEN amount_cents < 0 AND {fixed} THEN -amount_cents END), 0),"
        f" coalesce(sum(CASE WHEN amount_cents < 0 AND NOT {fixed} THEN -amount_cents END), 0)"
        f" FROM {REPORT_SOURCE} WHERE booking_date >= ? AND booking_date <= ?"
        f" AND {accounts} AND {flows}",
        (*fixed_params, *fixed_params, start.isoformat(), today.isoformat(), *account_params,
         *flow_params),
    ).fetchone()
    return [
        {"kind": kind, "total": cents_to_euros(cents)}
        for kind, cents in zip(KINDS, row)
        if cents > 0
    ]
