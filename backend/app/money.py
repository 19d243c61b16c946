"""Money is stored in integer cents and leaves the service as a JSON number of euros."""

from __future__ import annotations

from decimal import Decimal, InvalidOperation

# The largest amount a SEPA payment may carry; also keeps every sum far below 2**53 cents.
MAX_CENTS = 99_999_999_999


class AmountError(ValueError):
    """The text or number is no amount of euros with at most two decimals."""


def cents_to_euros(cents: int) -> float:
    # A cent count below 2**53 divided by 100 gives the float nearest to the exact decimal,
    # whose shortest repr (what json writes) is that decimal: 1999 -> 19.99.
    return cents / 100


def euros_to_cents(value: int | float | str) -> int:
    """Exact cents of a JSON number or a decimal text ("12,50" or "12.50")."""
    if isinstance(value, bool):
        raise AmountError(value)
    # repr of a float is its shortest exact decimal form: 0.1 + 0.2 stays refused, 19.99 fits.
    text = repr(value) if isinstance(value, float) else str(value).strip().replace(",", ".", 1)
    try:
        amount = Decimal(text)
    except InvalidOperation as exc:
        raise AmountError(value) from exc
    if not amount.is_finite():
        raise AmountError(value)
    cents = amount * 100
    if cents != cents.to_integral_value() or abs(cents) > MAX_CENTS:
        raise AmountError(value)
    return int(cents)


def format_euros(cents: int) -> str:
    """German decimal form without thousands separators: -1234,5 EUR -> "-1234,50"."""
    sign = "-" if cents < 0 else ""
    whole, rest = divmod(abs(cents), 100)
    return f"{sign}{whole},{rest:02d}"
