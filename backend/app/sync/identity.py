"""The stable identity of a fetched booking within its account.

The bank's own id is used where it gives one. Otherwise the identity is a digest of the
booking's content plus its position among identical bookings of the same day: two equal
coffees on one day stay two bookings, and fetching that day again finds both again.
"""

from __future__ import annotations

import hashlib
from collections import Counter
from collections.abc import Sequence

from app.connectors.base import RemoteBooking


def import_keys(bookings: Sequence[RemoteBooking]) -> list[str]:
    seen: Counter[str] = Counter()
    keys = []
    for booking in bookings:
        if booking.remote_id:
            keys.append("id:" + booking.remote_id)
            continue
        content = "\x1f".join(
            (
                booking.booking_date.isoformat(),
                booking.value_date.isoformat() if booking.value_date else "",
                str(booking.amount_cents),
                booking.currency,
                booking.counterparty or "",
                booking.counterparty_iban or "",
                booking.purpose or "",
                booking.booking_text or "",
            )
        )
        occurrence = seen[content]
        seen[content] += 1
        digest = hashlib.sha256(f"{content}\x1e{occurrence}".encode()).hexdigest()
        keys.append("fp:" + digest[:40])
    return keys
