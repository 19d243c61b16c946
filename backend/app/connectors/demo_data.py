"""The simulated bank's records: a plausible German household with a small business.

Everything follows from the login (and the month), so the same login always sees the same
accounts and the same history; time only adds new bookings.
"""

from __future__ import annotations

import hashlib
import random
from collections.abc import Callable
from dataclasses import dataclass
from functools import lru_cache
from datetime import date, datetime, timedelta

# The simulated records begin here; the bank hands out the last HISTORY_DAYS of them.
EPOCH = date(2024, 1, 1)
HISTORY_DAYS = 365
DEFAULT_BLZ = "21762550"
DEFAULT_BIC = "GENODEF1HUM"

OWNERS = (
    ("Jana", "Petersen"),
    ("Lars", "Hansen"),
    ("Maren", "Jensen"),
    ("Sönke", "Carstensen"),
    ("Frauke", "Thomsen"),
    ("Hauke", "Nissen"),
    ("Inken", "Paulsen"),
    ("Jörn", "Andresen"),
)
TRADES = ("Design", "Webentwicklung", "Übersetzungen", "Fotografie", "Beratung", "Tischlerei")
EMPLOYERS = (
    "Nordsee Logistik GmbH",
    "Husumer Schiffswerft GmbH",
    "Westküstenklinikum Heide",
    "Windpark Service Nord GmbH",
)
CLIENTS = (
    "Möller & Söhne GmbH",
    "Friesenhof Hotel KG",
    "Stadtwerke Nordfriesland GmbH",
    "Küstenbau AG",
    "Dünenblick Ferienwohnungen",
    "Nordlicht Marketing GmbH",
    "Brauerei Schleswig eG",
)
BUSINESS_CARD = (
    ("Amazon EU S.a r.l.", 1200, 18000),
    ("Bürobedarf Schmidt", 800, 6000),
    ("DB Vertrieb GmbH", 2990, 14990),
    ("Shell Deutschland", 4000, 9500),
    ("IKEA Deutschland", 2000, 25000),
)
GROCERIES = (
    ("EDEKA Center Husum", 900, 11000),
    ("REWE Markt", 800, 9500),
    ("ALDI SÜD", 700, 6500),
    ("Lidl Vertriebs GmbH", 700, 7000),
    ("dm-drogerie markt", 500, 4500),
)

LEISURE = (
    ("Zalando SE", 2500, 15000),
    ("OTTO GmbH", 2000, 12000),
    ("Restaurant Friesenstube", 1800, 8500),
    ("Cinemaxx Husum", 1100, 3500),
    ("Thalia Bücher", 900, 4500),
)


@dataclass(frozen=True)
class DemoAccount:
    role: str  # business, private or savings
    label: str
    iban: str | None
    remote_key: str
    scope: str
    opening_cents: int


@dataclass(frozen=True)
class DemoBooking:
    role: str
    day: date
    minute: int  # minute of the day from which the bank shows the booking
    amount_cents: int
    counterparty: str | None
    counterparty_iban: str | None
    purpose: str | None
    booking_text: str


@dataclass(frozen=True)
class Profile:
    seed: int
    kind: str
    owner: str
    business_name: str
    employer: str
    accounts: tuple[DemoAccount, ...]

    def account(self, role: str) -> DemoAccount | None:
        return next((a for a in self.accounts if a.role == role), None)

    def iban(self, role: str) -> str | None:
        account = self.account(role)
        return account.iban if account else None


def seed_of(*parts: object) -> int:
    text = "|".join(str(p) for p in parts)
    return int.from_bytes(hashlib.sha256(text.encode("utf-8")).digest()[:8], "big")


def german_iban(blz: str, account_number: int) -> str:
    bban = f"{blz}{account_number:010d}"
    check = 98 - int(bban + "131400") % 97  # "DE" as digits, check digits 00
    return f"DE{check:02d}{bban}"


def party_iban(name: str) -> str:
    seed = seed_of("party", name)
    return german_iban(f"{20000000 + seed % 79999999:08d}", seed % 9_999_999_999)


def profile_for(kind: str, login: str, blz: str | None) -> Profile:
    key = login.strip().casefold()
    seed = seed_of(kind, key)
    rng = random.Random(seed)
    first, last = rng.choice(OWNERS)
    owner = f"{first} {last}"
    business_name = f"{owner} {rng.choice(TRADES)}"
    employer = rng.choice(EMPLOYERS)
    roles = ["business", "private"] + (["savings"] if rng.random() < 0.5 else [])
    bank_code = blz if blz and len(blz) == 8 and blz.isdigit() else DEFAULT_BLZ
    base_number = rng.randint(1_000_000, 9_000_000) * 100
    labels = {
        "fints": {"business": "Geschäftskonto", "private": "Girokonto", "savings": "Tagesgeld"},
        "paypal": {
            "business": "PayPal Geschäftlich",
            "private": "PayPal Privat",
            "savings": "PayPal Rücklage",
        },
    }[kind if kind == "paypal" else "fints"]
    openings = {
        "business": rng.randint(600_000, 1_500_000),
        "private": rng.randint(150_000, 400_000),
        "savings": rng.randint(500_000, 1_200_000),
    }
    accounts = []
    for index, role in enumerate(roles):
        if kind == "paypal":
            iban, remote_key = None, f"paypal:{key}:{role}"
        else:
            iban = german_iban(bank_code, base_number + index + 1)
            remote_key = iban
        accounts.append(
            DemoAccount(
                role=role,
                label=labels[role],
                iban=iban,
                remote_key=remote_key,
                scope="business" if role == "business" else "private",
                opening_cents=openings[role],
            )
        )
    return Profile(seed, kind, owner, business_name, employer, tuple(accounts))


def workday(day: date) -> date:
    while day.weekday() >= 5:
        day += timedelta(days=1)
    return day


def _last_day(year: int, month: int) -> date:
    following = date(year + (month == 12), month % 12 + 1, 1)
    return following - timedelta(days=1)


@lru_cache(maxsize=1024)
def month_bookings(profile: Profile, year: int, month: int) -> tuple[DemoBooking, ...]:
    """Every booking the profile's accounts receive for the month (dates may spill over)."""
    rng = random.Random(seed_of(profile.seed, year, month))
    out: list[DemoBooking] = []
    period = f"{month:02d}/{year}"

    def add(
        role: str,
        day: date,
        cents: int,
        party: str | None,
        purpose: str,
        text: str,
        iban: str | None = None,
        early: bool = False,
    ) -> None:
        minute = rng.randint(300, 480) if early else rng.randint(420, 1260)
        out.append(DemoBooking(role, day, minute, cents, party, iban, purpose, text))

    def on(day: int) -> date:
        return workday(date(year, month, min(day, _last_day(year, month).day)))

    private_iban = profile.iban("private")
    business_iban = profile.iban("business")

    # Business account
    for number in range(1, rng.randint(1, 3) + 1):
        client = rng.choice(CLIENTS)
        gross = rng.randint(10, 700) * 500 * 119 // 100
        add(
            "business",
            on(rng.randint(1, 28)),
            gross,
            client,
            f"Rechnung RE-{year}{month:02d}-{number:02d} vielen Dank",
            "Gutschrift",
            party_iban(client),
        )
    add("business", on(1), -69000, "Gewerbehof Husum GmbH", f"Miete Büro {period}",
        "Dauerauftrag", party_iban("Gewerbehof Husum GmbH"), early=True)
    add("business", on(3), -2380, "Hetzner Online GmbH",
        f"Rechnung R{year}{month:02d}{profile.seed % 10000:04d}", "Lastschrift",
        party_iban("Hetzner Online GmbH"))
    add("business", on(5), -4495, "Telekom Deutschland GmbH",
        f"Rechnung {period} Kundennr. {profile.seed % 1000000:06d}", "Lastschrift",
        party_iban("Telekom Deutschland GmbH"))
    add("business", on(12), -7139, "Adobe Systems Software Ireland", "Creative Cloud Abo",
        "Kartenzahlung")
    if month in (2, 5, 8, 11):
        add("business", on(10), -rng.randint(90_000, 260_000), "Finanzamt Husum",
            f"USt-Vorauszahlung Q{(month + 1) // 3 - 1 or 4} StNr 17/{profile.seed % 1000:03d}",
            "Lastschrift", party_iban("Finanzamt Husum"))
    if month in (1, 4, 7, 10):
        add("business", on(1), -12852, "Hiscox SA", "Betriebshaftpflicht Beitrag",
            "Lastschrift", party_iban("Hiscox SA"))
    for _ in range(rng.randint(2, 5)):
        merchant, low, high = rng.choice(BUSINESS_CARD)
        day = on(rng.randint(1, 28))
        add("business", day, -rng.randint(low, high), merchant,
            f"Kartenzahlung girocard {day:%d.%m.%Y}", "Kartenzahlung")
    fee_day = _last_day(year, month)
    add("business", fee_day, -990, None, f"Entgelt Kontoführung {period}", "Abschluss")
    withdrawal_day = on(25)
    add("business", withdrawal_day, -210000, profile.owner, f"Privatentnahme {period}",
        "Überweisung", private_iban)
    add("private", withdrawal_day, 210000, profile.business_name, f"Privatentnahme {period}",
        "Gutschrift", business_iban)

    # Private account
    add("private", on(27), 95000 + (45000 if month == 11 else 0), profile.employer,
        f"Lohn/Gehalt {period}", "Gutschrift", party_iban(profile.employer), early=True)
    add("private", on(1), -98000, "Wohnungsbau Westküste eG", f"Miete Wohnung {period}",
        "Dauerauftrag", party_iban("Wohnungsbau Westküste eG"), early=True)
    add("private", on(1), -695, "Allianz Versicherungs-AG", "Privathaftpflicht Beitrag",
        "Lastschrift", party_iban("Allianz Versicherungs-AG"))
    add("private", on(15), -7400, "Stromio GmbH",
        f"Abschlag Strom Vertragskonto {profile.seed % 10**8:08d}", "Lastschrift",
        party_iban("Stromio GmbH"))
    add("private", on(15), -5800, "Stadtwerke Husum GmbH", f"Abschlag Gas {period}",
        "Lastschrift", party_iban("Stadtwerke Husum GmbH"))
    add("private", on(8), -2999, "Vodafone GmbH", f"Mobilfunk Rechnung {period}",
        "Lastschrift", party_iban("Vodafone GmbH"))
    add("private", on(17), -1399, "Netflix International B.V.", "Netflix Abo", "Kartenzahlung")
    add("private", on(21), -1099, "Spotify AB", "Spotify Premium", "Kartenzahlung")
    add("private", on(1), -28900, "Santander Consumer Bank AG",
        f"Rate Kfz-Kredit {period}", "Lastschrift", party_iban("Santander Consumer Bank AG"))
    add("private", on(1), -3500, "TSV Husum e.V.", "Mitgliedsbeitrag", "Lastschrift",
        party_iban("TSV Husum e.V."))
    if month in (1, 4, 7, 10):
        add("private", on(15), -5508, "Rundfunk ARD, ZDF, DRadio",
            "Rundfunkbeitrag Beitragsnummer 412 345 678", "Lastschrift",
            party_iban("Rundfunk ARD, ZDF, DRadio"))
    if month == 1:
        add("private", on(2), -41238, "HUK-COBURG Allg. Vers. AG", f"Kfz-Versicherung {year}",
            "Lastschrift", party_iban("HUK-COBURG Allg. Vers. AG"))
    for _ in range(rng.randint(10, 16)):
        merchant, low, high = rng.choice(GROCERIES)
        day = on(rng.randint(1, 28))
        add("private", day, -rng.randint(low, high), merchant,
            f"Kartenzahlung girocard {day:%d.%m.%Y}", "Kartenzahlung")
    for _ in range(rng.randint(2, 5)):
        merchant, low, high = rng.choice(LEISURE)
        day = on(rng.randint(1, 28))
        add("private", day, -rng.randint(low, high), merchant,
            f"Kartenzahlung girocard {day:%d.%m.%Y}", "Kartenzahlung")
    for _ in range(rng.randint(1, 3)):
        day = on(rng.randint(1, 28))
        add("private", day, -rng.randint(4500, 8500), "ARAL Tankstelle",
            f"Kartenzahlung girocard {day:%d.%m.%Y}", "Kartenzahlung")
    for _ in range(rng.randint(0, 2)):
        day = on(rng.randint(1, 28))
        add("private", day, -rng.choice((5000, 10000, 20000)), "Geldautomat VR Bank",
            f"Bargeldauszahlung GA {day:%d.%m.%Y}", "Auszahlung GA")
    if rng.random() < 0.3:
        add("private", on(rng.randint(1, 28)), rng.randint(1500, 8000), "Amazon EU S.a r.l.",
            f"Erstattung Bestellung 302-{profile.seed % 10**7:07d}", "Gutschrift")

    # Savings account
    savings_iban = profile.iban("savings")
    if savings_iban:
        day = on(2)
        add("private", day, -30000, profile.owner, f"Sparen {period}", "Dauerauftrag",
            savings_iban, early=True)
        add("savings", day, 30000, profile.owner, f"Sparen {period}", "Gutschrift",
            private_iban, early=True)
        if month in (3, 6, 9, 12):
            add("savings", _last_day(year, month), rng.randint(300, 2500), None,
                f"Zinsgutschrift {period}", "Abschluss")
    return tuple(out)


def _months(start: date, end: date) -> list[tuple[int, int]]:
    months = []
    year, month = start.year, start.month
    while (year, month) <= (end.year, end.month):
        months.append((year, month))
        year, month = (year + 1, 1) if month == 12 else (year, month + 1)
    return months


def bookings_until(
    profile: Profile, role: str, start: date, now: datetime
) -> list[DemoBooking]:
    """The role's bookings from `start` up to `now`, oldest first."""
    today = now.date()
    minute_now = now.hour * 60 + now.minute
    first_month = start.replace(day=1) - timedelta(days=1)  # a month's spill-over
    found = []
    for year, month in _months(max(first_month, EPOCH), today):
        for booking in month_bookings(profile, year, month):
            if booking.role != role or not start <= booking.day <= today:
                continue
            if booking.day == today and booking.minute > minute_now:
                continue
            found.append(booking)
    found.sort(key=lambda b: (b.day, b.minute))
    return found


def window_start(now: datetime) -> date:
    return max(EPOCH, now.date() - timedelta(days=HISTORY_DAYS))


def balance_at(profile: Profile, role: str, now: datetime) -> int:
    account = profile.account(role)
    opening = account.opening_cents if account else 0
    return opening + sum(b.amount_cents for b in bookings_until(profile, role, EPOCH, now))


NowFunction = Callable[[], datetime]
