"""Money is stored in integer cents and leaves the service as a JSON number of euros."""

from __future__ import annotations


def cents_to_euros(cents: int) -> float:
    # A cent count below 2**53 divided by 100 gives the float nearest to the exact decimal,
    # whose shortest repr (what json writes) is that decimal: 1999 -> 19.99.
    return cents / 100
