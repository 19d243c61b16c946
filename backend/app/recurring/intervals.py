"""Intervals of recurring payments and the dates they give.

The named intervals of a month or more follow the calendar: "monthly" from 15 January is
15 February, not 14 February. Any other number of days is counted in days.
"""

from __future__ import annotations

import calendar
from datetime import date, timedelta

WEEKLY, TWO_WEEKLY, MONTHLY, TWO_MONTHLY, QUARTERLY, HALF_YEARLY, YEARLY = (
    7, 14, 30, 60, 90, 180, 365,
)
MONTHS = {MONTHLY: 1, TWO_MONTHLY: 2, QUARTERLY: 3, HALF_YEARLY: 6, YEARLY: 12}
# How far a payment may stray from its due date and still count as that occurrence.
TOLERANCE_DAYS = {
    WEEKLY: 1, TWO_WEEKLY: 2, MONTHLY: 4, TWO_MONTHLY: 5, QUARTERLY: 6, HALF_YEARLY: 8,
    YEARLY: 10,
}
DETECTABLE = (WEEKLY, TWO_WEEKLY, MONTHLY, TWO_MONTHLY, QUARTERLY, HALF_YEARLY, YEARLY)
AVERAGE_MONTH_DAYS = 365.2425 / 12


def add_months(day: date, months: int) -> date:
    """The same day `months` later; the 31st becomes the last day of a shorter month."""
    index = day.year * 12 + day.month - 1 + months
    year, month = divmod(index, 12)
    last = calendar.monthrange(year, month + 1)[1]
    return date(year, month + 1, min(day.day, last))


def occurrence(start: date, interval_days: int, n: int) -> date:
    """The n-th due date after `start` (n = 0 is `start` itself)."""
    months = MONTHS.get(interval_days)
    if months is not None:
        return add_months(start, months * n)
    return start + timedelta(days=interval_days * n)


def tolerance(interval_days: int) -> int:
    if interval_days in TOLERANCE_DAYS:
        return TOLERANCE_DAYS[interval_days]
    # A fifth of the interval, at least a day and at most ten.
    return max(1, min(10, interval_days // 5))
