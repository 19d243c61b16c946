"""Recognising internal transfers: a booking out of one own account and its counterpart
into another.

Two bookings pair when their amounts are opposite and equal, they lie on different own
accounts at most a few days apart, and nothing speaks against it: where both accounts have
an IBAN, a counterparty IBAN given on a booking must be the other account's. Each booking
pairs at most once; among several candidates the nearest in time wins.
"""

from __future__ import annotations

import bisect
import sqlite3
from collections import defaultdict
from datetime import date

from app.db.connection import write
from app.folding import fold_iban

MAX_DAYS_APART = 4


def _plausible(counterparty_iban: str | None, other_account_iban: str | None) -> bool:
    if not counterparty_iban or not other_account_iban:
        return True
    return fold_iban(counterparty_iban) == fold_iban(other_account_iban)


def detect_transfers(conn: sqlite3.Connection) -> int:
    """Links new pairs both ways through related_tx_id; answers how many pairs were found."""
    with write(conn):
        ibans = {row[0]: row[1] for row in conn.execute("SELECT id, iban FROM accounts")}
        rows = conn.execute(
            "SELECT id, account_id, booking_date, amount_cents, counterparty_iban"
            " FROM transactions WHERE related_tx_id IS NULL AND amount_cents <> 0"
            " ORDER BY booking_date, id"
        ).fetchall()
        # Incoming bookings by amount, in date order, with their day numbers for bisecting.
        incoming: dict[int, list[sqlite3.Row]] = defaultdict(list)
        days: dict[int, list[int]] = defaultdict(list)
        for row in rows:
            if row["amount_cents"] > 0:
                day = date.fromisoformat(row["booking_date"]).toordinal()
                incoming[row["amount_cents"]].append(row)
                days[row["amount_cents"]].append(day)
        taken: set[int] = set()
        pairs: list[tuple[int, int]] = []
        for out in rows:
            amount = -out["amount_cents"]
            if amount <= 0 or amount not in incoming:
                continue
            out_day = date.fromisoformat(out["booking_date"]).toordinal()
            candidates, ordinals = incoming[amount], days[amount]
            low = bisect.bisect_left(ordinals, out_day - MAX_DAYS_APART)
            high = bisect.bisect_right(ordinals, out_day + MAX_DAYS_APART)
            best: tuple[int, int] | None = None
            for index in range(low, high):
                candidate = candidates[index]
                if candidate["id"] in taken or candidate["account_id"] == out["account_id"]:
                    continue
                if not _plausible(out["counterparty_iban"], ibans.get(candidate["account_id"])):
                    continue
                if not _plausible(candidate["counterparty_iban"], ibans.get(out["account_id"])):
                    continue
                key = (abs(ordinals[index] - out_day), candidate["id"])
                if best is None or key < best:
                    best = key
            if best is not None:
                taken.add(best[1])
                pairs.append((out["id"], best[1]))
        conn.executemany(
            "UPDATE transactions SET related_tx_id = ? WHERE id = ?",
            [link for a, b in pairs for link in ((b, a), (a, b))],
        )
    return len(pairs)
