"""Ledger account numbers for the accounting export, in the German SKR03 chart of accounts.

Accounts and categories carry their own number where the user gave one; otherwise these
defaults apply. Bank accounts take the bank range 1200-1299 in the order they were added:
1200, 1210, ... 1290, then the numbers in between.
"""

from __future__ import annotations

CHART = "03"  # SKR03
TRANSIT = "1360"  # Geldtransit: internal transfers between own accounts
UNCLEAR = "1590"  # Durchlaufende Posten: bookings not yet categorised
PRIVATE_WITHDRAWAL = "1800"  # Privatentnahmen allgemein
PRIVATE_DEPOSIT = "1890"  # Privateinlagen
REVENUE = "8400"  # Erlöse
OTHER_EXPENSES = "4900"  # Sonstige betriebliche Aufwendungen

BANK_NUMBERS = tuple(str(n) for n in range(1200, 1300, 10)) + tuple(
    str(n) for n in range(1200, 1300) if n % 10
)


def bank_account_default(rank: int) -> str:
    """The default number of the `rank`-th account (0 = the first one added)."""
    return BANK_NUMBERS[min(rank, len(BANK_NUMBERS) - 1)]


def category_default(direction: str, scope: str) -> str:
    if direction == "both":
        return TRANSIT
    if scope == "business":
        return REVENUE if direction == "in" else OTHER_EXPENSES
    return PRIVATE_DEPOSIT if direction == "in" else PRIVATE_WITHDRAWAL
