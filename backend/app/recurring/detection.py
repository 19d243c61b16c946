"""Finding recurring payments in the stored bookings.

A pattern is a series of bookings with the same counterparty, amounts within a few percent
of each other and dates at a regular interval (weekly up to yearly), each within a few days
of where the interval puts it. A shop with many bookings of varying amounts yields no
pattern: a series must not be buried among other bookings of the same counterparty.
Series that ended (the next payment is long overdue at the end of the stored bookings),
internal transfers and payments already in the plan are not proposed.
"""

from __future__ import annotations

import calendar
import sqlite3
import statistics
from collections import Counter, defaultdict
from dataclasses import dataclass
from datetime import date
from functools import lru_cache
from typing import Any

from app.folding import fold_iban
from app.money import cents_to_euros
from app.recurring import intervals
from app.recurring.repository import AMOUNT_TOLERANCE, PlanEntry, plan_entries
from app.transactions.flows import flow_condition

# A series may miss at most a quarter of its occurrences (a holiday, a skipped month).
MIN_COVERAGE = 0.75
# Other bookings of the counterparty within a series' span, at most this many per member.
MAX_NOISE_SHARE = 1 / 3
# Series of at least this length count as regular when judging another series' noise.
STRONG_SERIES = 3
# Two payments a week or two apart prove little; shorter intervals need a third one.
SHORT_INTERVAL_MIN_OCCURRENCES = 3


@dataclass(frozen=True)
class Booking:
    day: date
    amount_cents: int
    counterparty: str
    category_id: int | None


@dataclass(frozen=True)
class Series:
    members: tuple[Booking, ...]
    interval_days: int

    @property
    def first(self) -> date:
        return self.members[0].day

    @property
    def last(self) -> date:
        return self.members[-1].day


@lru_cache(maxsize=65536)
def _month_position(day: date) -> float:
    """The day in months: whole months since year 0 plus the share of its month gone by."""
    month_length = calendar.monthrange(day.year, day.month)[1]
    return day.year * 12 + day.month - 1 + (day.day - 1) / month_length


def _position(day: date, interval_days: int) -> float:
    """Where a day lies, in units in which the interval has a fixed length."""
    if interval_days in intervals.MONTHS:
        return _month_position(day)
    return float(day.toordinal())


def fits(days: list[date], interval_days: int) -> bool:
    """Whether the sorted days follow the interval, each within its tolerance."""
    months = intervals.MONTHS.get(interval_days)
    period = float(months) if months else float(interval_days)
    scale = intervals.AVERAGE_MONTH_DAYS if months else 1.0
    positions = [_position(day, interval_days) for day in days]
    steps = [round((p - positions[0]) / period) for p in positions]
    if any(later <= earlier for earlier, later in zip(steps, steps[1:])):
        return False
    if len(days) / (steps[-1] + 1) < MIN_COVERAGE:
        return False
    residuals = [(p - positions[0] - s * period) * scale for p, s in zip(positions, steps)]
    centre = statistics.median(residuals)
    limit = intervals.tolerance(interval_days)
    return all(abs(r - centre) <= limit for r in residuals)


def _amount_clusters(bookings: list[Booking]) -> list[list[Booking]]:
    """Bookings grouped by amount; within a group each is near the group's median amount."""
    ordered = sorted(bookings, key=lambda b: abs(b.amount_cents))
    clusters: list[list[Booking]] = []
    previous = 0
    for booking in ordered:
        size = abs(booking.amount_cents)
        # Sorted by size and of one sign: the larger one decides the tolerance.
        if clusters and size - previous <= AMOUNT_TOLERANCE * size:
            clusters[-1].append(booking)
        else:
            clusters.append([booking])
        previous = size
    result = []
    for cluster in clusters:
        median = statistics.median(abs(b.amount_cents) for b in cluster)
        near = [
            b for b in cluster if abs(abs(b.amount_cents) - median) <= AMOUNT_TOLERANCE * median
        ]
        result.append(sorted(near, key=lambda b: b.day))
    return result


def _regular_series(cluster: list[Booking]) -> Series | None:
    if len(cluster) < 2:
        return None
    days = [b.day for b in cluster]
    # Only intervals near the typical gap can fit (gaps may be whole multiples when an
    # occurrence is missing, hence the generous upper bound).
    gap = statistics.median(later.toordinal() - earlier.toordinal()
                            for earlier, later in zip(days, days[1:]))
    for interval_days in intervals.DETECTABLE:
        if not 0.5 * interval_days <= gap <= 2.5 * interval_days:
            continue
        if fits(days, interval_days):
            return Series(tuple(cluster), interval_days)
    return None


def _series_of(group: list[Booking]) -> list[Series]:
    found = [s for s in map(_regular_series, _amount_clusters(group)) if s is not None]
    strong = {id(b) for s in found if len(s.members) >= STRONG_SERIES for b in s.members}
    accepted = []
    for series in found:
        own = {id(b) for b in series.members}
        noise = sum(
            1
            for b in group
            if series.first <= b.day <= series.last and id(b) not in own and id(b) not in strong
        )
        if noise <= MAX_NOISE_SHARE * len(series.members):
            accepted.append(series)
    return accepted


def next_due(series: Series) -> date:
    return intervals.occurrence(series.last, series.interval_days, 1)


def _ended(series: Series, horizon: date) -> bool:
    """A series that missed a whole further occurrence at the end of the bookings stopped.

    One missing occurrence is forgiven: a salary with a bonus that month, a late debit.
    """
    grace = series.interval_days + intervals.tolerance(series.interval_days)
    return (horizon - next_due(series)).days > grace


def _usual_category(series: Series) -> int | None:
    counts = Counter(b.category_id for b in series.members if b.category_id is not None)
    if not counts:
        return None
    best = max(counts.values())
    # Among equally frequent categories, the one of the most recent booking.
    for booking in reversed(series.members):
        if counts.get(booking.category_id) == best:
            return booking.category_id
    return None


def _load(conn: sqlite3.Connection) -> tuple[dict[tuple[str, bool], list[Booking]], date | None]:
    condition, params = flow_condition(conn)
    own_ibans = {
        fold_iban(row[0])
        for row in conn.execute("SELECT iban FROM accounts WHERE iban IS NOT NULL")
    }
    groups: dict[tuple[str, bool], list[Booking]] = defaultdict(list)
    horizon: str | None = None
    days: dict[str, date] = {}
    cursor = conn.cursor()
    cursor.row_factory = None  # plain tuples: this reads every booking
    rows = cursor.execute(
        "SELECT booking_date, amount_cents, counterparty, counterparty_fold, iban_fold,"
        f" category_id FROM transactions WHERE {condition} AND counterparty_fold <> ''",
        params,
    )
    for day, cents, counterparty, key, iban, category in rows:
        if horizon is None or day > horizon:
            horizon = day
        # Money moved to or from an own account is no payment, also before it is paired.
        if iban and iban in own_ibans:
            continue
        parsed = days.get(day)
        if parsed is None:
            parsed = days[day] = date.fromisoformat(day)
        groups[(key, cents < 0)].append(Booking(parsed, cents, counterparty, category))
    return groups, date.fromisoformat(horizon) if horizon else None


def detect(conn: sqlite3.Connection, min_occurrences: int) -> list[dict[str, Any]]:
    groups, horizon = _load(conn)
    if horizon is None:
        return []
    plan: list[PlanEntry] = plan_entries(conn)
    candidates = []
    for (key, _), group in groups.items():
        if len(group) < min_occurrences:
            continue
        for series in _series_of(group):
            needed = min_occurrences
            if series.interval_days < intervals.MONTHLY:
                needed = max(needed, SHORT_INTERVAL_MIN_OCCURRENCES)
            if len(series.members) < needed or _ended(series, horizon):
                continue
            latest = series.members[-1]
            category = _usual_category(series)
            if any(
                entry.covers(key, category, latest.amount_cents, series.interval_days)
                for entry in plan
            ):
                continue
            candidates.append(
                {
                    "label": latest.counterparty.strip(),
                    "amount": cents_to_euros(latest.amount_cents),
                    "next_due": next_due(series).isoformat(),
                    "interval_days": series.interval_days,
                    "category_id": category,
                    "occurrences": len(series.members),
                    "last_date": series.last.isoformat(),
                }
            )
    candidates.sort(key=lambda c: (c["next_due"], c["label"].casefold(), c["amount"]))
    return candidates
