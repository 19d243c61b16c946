"""The finance plan: recurring payments, their due dates and their detection."""

from __future__ import annotations

import random
from datetime import date, timedelta

import pytest
from fastapi.testclient import TestClient
from helpers import (
    BUSINESS_IBAN,
    PRIVATE_IBAN,
    FakeClock,
    booking,
    categorise,
    category_id,
    seed,
    set_today,
)

from app.recurring.intervals import add_months

TODAY = "2026-03-15"
NEW = {"label": "Miete", "amount": -980, "next_due": "2026-04-01", "interval_days": 30,
       "category_id": None}


@pytest.fixture
def today(user: TestClient, wall_clock: FakeClock) -> date:
    set_today(wall_clock, TODAY)
    return date.fromisoformat(TODAY)


def test_crud(user: TestClient, today: date) -> None:
    created = user.post("/api/recurring", json={**NEW, "amount": "-980,50"})
    assert created.status_code == 201
    record = created.json()
    assert record == {**NEW, "amount": -980.5, "id": record["id"], "account_id": None}
    changed = {**NEW, "label": "Miete Wohnung", "amount": -1010.1, "interval_days": 14,
               "category_id": category_id(user, "Miete")}
    assert user.put(f"/api/recurring/{record['id']}", json=changed).json() == {
        **changed, "id": record["id"], "account_id": None}
    assert [r["label"] for r in user.get("/api/recurring").json()] == ["Miete Wohnung"]
    assert user.delete(f"/api/recurring/{record['id']}").status_code == 204
    assert user.get("/api/recurring").json() == []
    assert user.delete(f"/api/recurring/{record['id']}").status_code == 404
    assert user.put(f"/api/recurring/{record['id']}", json=NEW).status_code == 404


@pytest.mark.parametrize(
    ("changes", "detail"),
    [
        ({"label": "  "}, "„Bezeichnung“ darf nicht leer sein."),
        ({"amount": 12.345}, "höchstens zwei Nachkommastellen"),
        ({"amount": "zwölf"}, "höchstens zwei Nachkommastellen"),
        ({"amount": 0}, "„Betrag“ darf nicht 0 sein"),
        ({"amount": None}, "„Betrag“ fehlt."),
        ({"next_due": "01.04.2026"}, "„Nächste Fälligkeit“ muss ein Datum der Form"),
        ({"next_due": "2026-02-30"}, "„Nächste Fälligkeit“"),
        ({"interval_days": 0}, "„Intervall“ muss eine Zahl von Tagen zwischen 1 und 3660"),
        ({"interval_days": "30"}, "„Intervall“ muss eine ganze Zahl sein"),
        ({"category_id": 99999}, "Diese Kategorie gibt es nicht."),
    ],
)
def test_bad_input_is_refused_and_stores_nothing(
    user: TestClient, today: date, changes: dict, detail: str
) -> None:
    response = user.post("/api/recurring", json={**NEW, **changes})
    assert response.status_code == 422
    assert detail in response.json()["detail"]
    assert user.get("/api/recurring").json() == []


def test_upcoming_lists_every_occurrence_in_the_window_with_overdue_ones(
    user: TestClient, today: date
) -> None:
    plan = [
        {**NEW, "label": "Versicherung", "amount": -40, "next_due": "2026-03-01"},  # overdue
        {**NEW, "label": "Gehalt", "amount": 2500, "next_due": "2026-03-27"},
        {**NEW, "label": "Putzhilfe", "amount": -60, "next_due": "2026-03-16",
         "interval_days": 14},
        {**NEW, "label": "Kfz-Steuer", "amount": -120, "next_due": "2026-07-31",
         "interval_days": 365},
    ]
    ids = {p["label"]: user.post("/api/recurring", json=p).json()["id"] for p in plan}
    rows = user.get("/api/recurring/upcoming?days=30").json()
    assert [(r["label"], r["next_due"], r["days_until"], r["amount"]) for r in rows] == [
        ("Versicherung", "2026-03-01", -14, -40.0),
        ("Putzhilfe", "2026-03-16", 1, -60.0),
        ("Gehalt", "2026-03-27", 12, 2500.0),
        ("Putzhilfe", "2026-03-30", 15, -60.0),
        ("Versicherung", "2026-04-01", 17, -40.0),
        ("Putzhilfe", "2026-04-13", 29, -60.0),
    ]
    assert rows[1]["id"] == ids["Putzhilfe"] and rows[1]["interval_days"] == 14
    assert [r["label"] for r in user.get("/api/recurring/upcoming?days=0").json()] == [
        "Versicherung"]
    far = user.get("/api/recurring/upcoming?days=200").json()
    assert ("Kfz-Steuer", "2026-07-31", 138) in [
        (r["label"], r["next_due"], r["days_until"]) for r in far]
    # Monthly follows the calendar: the 31st becomes the last day of shorter months.
    assert add_months(date(2026, 1, 31), 1) == date(2026, 2, 28)


def test_a_paid_occurrence_is_no_longer_due(user: TestClient, today: date) -> None:
    seed(user, {"Giro": ("private", PRIVATE_IBAN, [
        booking("2026-02-28", "-13.99", "Netflix International B.V.", "Netflix Abo"),
        booking("2026-03-02", "-13.99", "Netflix International B.V.", "Netflix Abo"),
    ])})
    netflix = {**NEW, "label": "Netflix International B.V.", "amount": -13.99,
               "next_due": "2026-03-01"}
    other = {**NEW, "label": "Fitnessstudio", "amount": -29.0, "next_due": "2026-03-01"}
    for entry in (netflix, other):
        user.post("/api/recurring", json=entry)
    rows = user.get("/api/recurring/upcoming?days=10").json()
    # February's booking paid February; March's (one day late) paid March.
    assert [(r["label"], r["next_due"]) for r in rows] == [("Fitnessstudio", "2026-03-01")]
    assert {r["label"]: r["next_due"] for r in user.get("/api/recurring").json()} == {
        "Netflix International B.V.": "2026-04-01", "Fitnessstudio": "2026-03-01"}


def monthly(
    rng: random.Random, first: date, count: int, euros: str, party: str, purpose: str,
    months: int = 1, jitter: int = 2, iban: str | None = None,
) -> list:
    return [
        booking((add_months(first, months * n) + timedelta(days=rng.randint(-jitter, jitter)))
                .isoformat(), euros, party, purpose, iban)
        for n in range(count)
    ]


def every(first: date, days: int, count: int, euros: str, party: str) -> list:
    return [booking((first + timedelta(days=days * n)).isoformat(), euros, party, party)
            for n in range(count)]


@pytest.fixture
def history(user: TestClient, today: date) -> dict[str, int]:
    """A year of a private account up to early March 2026 (jitter of two days either way)."""
    rng = random.Random(7)
    bookings = [
        *monthly(rng, date(2025, 3, 17), 12, "-13.99", "Netflix International B.V.",
                 "Netflix Abo"),
        # The electricity instalment varies by a percent or so.
        *[booking(b.booking_date.isoformat(), f"-{74 + n % 2}.00", "Stromio GmbH",
                  "Abschlag Strom") for n, b in enumerate(monthly(
                      rng, date(2025, 3, 15), 12, "-74.00", "Stromio GmbH", "x"))],
        *monthly(rng, date(2025, 4, 15), 4, "-55.08", "Rundfunk ARD, ZDF, DRadio",
                 "Rundfunkbeitrag", months=3),
        *monthly(rng, date(2025, 3, 27), 12, "950.00", "Nordsee Logistik GmbH", "Gehalt"),
        *every(date(2025, 12, 5), 7, 14, "-30.00", "Wochenmarkt Müller"),
        *every(date(2025, 11, 7), 14, 9, "-60.00", "Putzhilfe Hansen"),
        booking("2025-12-12", "-899.00", "Elektro Nord", "Waschmaschine"),  # a one-off
        # Monthly to an own account (not yet paired): a transfer, not a payment.
        *monthly(rng, date(2025, 3, 2), 12, "-300.00", "Jana Petersen", "Sparen",
                 iban=BUSINESS_IBAN),
        # Monthly, but put into "Umbuchung" by hand.
        *monthly(rng, date(2025, 3, 3), 12, "-50.00", "Depot Petersen", "Depot"),
        # A subscription that ended last summer.
        *monthly(rng, date(2024, 9, 10), 10, "-9.99", "Zeitung Nord", "Abo"),
        # A supermarket: frequent, but irregular in day and amount.
        *[booking((date(2025, 3, 1) + timedelta(days=rng.randint(0, 365))).isoformat(),
                  f"-{rng.randint(800, 9000) / 100:.2f}", "EDEKA Center", "Einkauf")
          for _ in range(120)],
    ]
    ids = seed(user, {"Giro": ("private", PRIVATE_IBAN, bookings),
                      "Geschäft": ("business", BUSINESS_IBAN, [])})
    categorise(user, {"Netflix Abo": "Abos & Streaming", "Depot": "Umbuchung"})
    return ids


def candidates(user: TestClient, min_occurrences: int = 2) -> dict[str, dict]:
    response = user.post(f"/api/recurring/detect?min_occurrences={min_occurrences}")
    assert response.status_code == 200
    return {c["label"]: c for c in response.json()["candidates"]}


def test_detection_finds_the_regular_payments_only(user: TestClient, history: dict) -> None:
    found = candidates(user)
    assert {label: (c["interval_days"], c["occurrences"]) for label, c in found.items()} == {
        "Netflix International B.V.": (30, 12),
        "Stromio GmbH": (30, 12),
        "Rundfunk ARD, ZDF, DRadio": (90, 4),
        "Nordsee Logistik GmbH": (30, 12),
        "Wochenmarkt Müller": (7, 14),
        "Putzhilfe Hansen": (14, 9),
    }
    netflix = found["Netflix International B.V."]
    assert netflix["amount"] == -13.99
    assert netflix["category_id"] == category_id(user, "Abos & Streaming")
    # Proposed from the last occurrence: one interval after it.
    last = date.fromisoformat(netflix["last_date"])
    assert netflix["next_due"] == add_months(last, 1).isoformat()
    assert found["Rundfunk ARD, ZDF, DRadio"]["next_due"] == add_months(
        date.fromisoformat(found["Rundfunk ARD, ZDF, DRadio"]["last_date"]), 3).isoformat()
    assert found["Wochenmarkt Müller"]["next_due"] == "2026-03-13"
    assert found["Nordsee Logistik GmbH"]["amount"] == 950.0
    assert found["Stromio GmbH"]["category_id"] is None
    assert len(candidates(user, min_occurrences=5)) == 5  # the quarterly one has four


def test_import_creates_each_candidate_once_and_detection_skips_planned_ones(
    user: TestClient, history: dict
) -> None:
    found = candidates(user)
    chosen = [
        {key: found[label][key] for key in ("label", "amount", "next_due", "interval_days",
                                            "category_id")}
        for label in ("Netflix International B.V.", "Rundfunk ARD, ZDF, DRadio")
    ]
    assert user.post("/api/recurring/from-detect", json=chosen).json() == {"created": 2}
    assert user.post("/api/recurring/from-detect", json=chosen).json() == {"created": 0}
    assert user.post("/api/recurring/from-detect", json=chosen + chosen[:1]).json() == {
        "created": 0}
    assert len(user.get("/api/recurring").json()) == 2
    assert "Netflix International B.V." not in candidates(user)
    assert "Rundfunk ARD, ZDF, DRadio" not in candidates(user)
    assert user.post("/api/recurring/from-detect", json=[]).json() == {"created": 0}


def test_import_with_a_wrong_entry_stores_none(user: TestClient, today: date) -> None:
    good = {"label": "Netflix", "amount": -13.99, "next_due": "2026-04-01",
            "interval_days": 30, "category_id": None}
    response = user.post("/api/recurring/from-detect",
                         json=[good, {**good, "label": "Spotify", "next_due": "bald"}])
    assert response.status_code == 422
    assert response.json()["detail"].startswith("Eintrag 2: „Nächste Fälligkeit“")
    assert user.get("/api/recurring").json() == []


def test_paired_internal_transfers_are_not_proposed(user: TestClient, today: date) -> None:
    rng = random.Random(3)
    out = monthly(rng, date(2025, 6, 2), 9, "-300.00", "Sparkonto", "Sparen", jitter=0)
    into = [booking(b.booking_date.isoformat(), "300.00", "Girokonto", "Sparen") for b in out]
    seed(user, {"Giro": ("private", None, out), "Tagesgeld": ("private", None, into)})
    assert set(candidates(user)) == {"Sparkonto", "Girokonto"}
    assert user.post("/api/transactions/detect-transfers").json() == {"paired": 9}
    assert candidates(user) == {}


def test_detect_refuses_a_single_occurrence(user: TestClient) -> None:
    response = user.post("/api/recurring/detect?min_occurrences=1")
    assert response.status_code == 422
    assert "„Mindestanzahl“ ist zu klein" in response.json()["detail"]
