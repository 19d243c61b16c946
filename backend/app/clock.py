"""Timestamps as stored: ISO 8601 in UTC, to the second. Calendar days are local."""

from __future__ import annotations

from datetime import UTC, date, datetime


def iso_utc(timestamp: float) -> str:
    return datetime.fromtimestamp(timestamp, UTC).strftime("%Y-%m-%dT%H:%M:%SZ")


def parse_iso_utc(text: str) -> float:
    return datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=UTC).timestamp()


def iso_local(timestamp: float) -> str:
    """Local time with its UTC offset, for entries the user reads by time of day."""
    return datetime.fromtimestamp(timestamp).astimezone().isoformat(timespec="seconds")


def local_date(timestamp: float) -> date:
    """The user's calendar day: bookings and due dates are days, not instants."""
    return datetime.fromtimestamp(timestamp).date()
