"""The total balance per day, worked back from today's balances through the bookings."""

from __future__ import annotations

import sqlite3
from datetime import date, timedelta
from typing import Any

from app.money import cents_to_euros
from app.reports.selection import Selection, in_accounts
from app.transactions.flows import REPORT_SOURCE


def balance_history(
    conn: sqlite3.Connection, selection: Selection, today: date, days: int
) -> list[dict[str, Any]]:
    """One point per day of the last `days` days (today included), oldest first.

    Each point is the balance at the end of that day: today's balance less everything
    booked after it. Internal transfers count here; between covered accounts they cancel.
    """
    first = today - timedelta(days=days - 1)
    ids = selection.accounts(conn, totals_only=True)
    current = 0
    later: dict[str, int] = {}
    if ids:
        accounts, params = in_accounts(ids)
        current = conn.execute(
            f"SELECT coalesce(sum(balance_cents), 0) FROM accounts WHERE id IN"
            f" ({','.join('?' * len(ids))})",
            ids,
        ).fetchone()[0]
        later = dict(
            conn.execute(
                f"SELECT booking_date, sum(amount_cents) FROM {REPORT_SOURCE}"
                f" WHERE booking_date > ? AND {accounts} GROUP BY booking_date",
                (first.isoformat(), *params),
            ).fetchall()
        )
    # Today's balance is the stored one; a booking dated after today is counted as in it.
    balance = current
    points = []
    day = today
    while day >= first:
        points.append({"date": day.isoformat(), "balance": cents_to_euros(balance)})
        balance -= later.get(day.isoformat(), 0)
        day -= timedelta(days=1)
    points.reverse()
    return points
