"""Progressive delay after wrong PINs.

The first few mistakes cost nothing; from then on every further one doubles the wait, up to
an hour. Guessing a 4-digit PIN then takes over a year of attempts, while a user who mistypes
a few times is hardly slowed down. The count lives in the database, so restarting the
service does not reset it.
"""

from __future__ import annotations

import math

FREE_ATTEMPTS = 3
MAX_DELAY_SECONDS = 3600


def delay_after(failures: int) -> float:
    if failures <= FREE_ATTEMPTS:
        return 0.0
    return float(min(2 ** (failures - FREE_ATTEMPTS), MAX_DELAY_SECONDS))


def german_duration(seconds: float) -> str:
    whole = max(1, math.ceil(seconds))
    if whole < 60:
        return "1 Sekunde" if whole == 1 else f"{whole} Sekunden"
    minutes = math.ceil(whole / 60)
    if minutes < 60:
        return "1 Minute" if minutes == 1 else f"{minutes} Minuten"
    hours = math.ceil(minutes / 60)
    return "1 Stunde" if hours == 1 else f"{hours} Stunden"
