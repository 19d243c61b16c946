from __future__ import annotations

import pytest
from fastapi.testclient import TestClient
from helpers import booking, category_id, seed

BUSINESS_IBAN = "DE02120300000000202051"
PRIVATE_IBAN = "DE12500105170648489890"


@pytest.fixture
def ledger(user: TestClient) -> dict[str, int]:
    return seed(
        user,
        {
            "Geschäft": ("business", BUSINESS_IBAN, [
                booking("2026-01-02", "-690.00", "Gewerbehof GmbH", "Miete Büro 01/2026"),
                booking("2026-01-05", "2380.00", "Möller & Söhne GmbH", "Rechnung RE-1"),
                booking("2026-01-25", "-2100.00", "Jana Petersen", "Privatentnahme",
                        PRIVATE_IBAN),
                booking("2026-01-25", "-2100.00", "Fremde GmbH", "Gleicher Betrag",
                        "DE89370400440532013000"),
            ]),
            "Privat": ("private", PRIVATE_IBAN, [
                booking("2026-01-03", "-12.50", "Bäckerei MÜLLER", "Brötchen"),
                booking("2026-01-04", "-48.10", "Edeka", "Einkauf Straße 5"),
                booking("2026-01-26", "2100.00", "Jana Petersen Design", "Privatentnahme",
                        BUSINESS_IBAN),
                booking("2026-02-20", "2100.00", "Jana Petersen Design", "Zu spät"),
                booking("2026-01-28", "0.00", "Null GmbH", "Nullbuchung"),
            ]),
        },
    )


def dates(rows: list[dict]) -> list[str]:
    return [r["booking_date"] for r in rows]


def test_list_is_newest_first_with_records(user: TestClient, ledger: dict[str, int]) -> None:
    rows = user.get("/api/transactions").json()
    assert len(rows) == 9
    assert dates(rows) == sorted(dates(rows), reverse=True)
    first = rows[0]
    assert first == {
        "id": first["id"],
        "account_id": ledger["Privat"],
        "booking_date": "2026-02-20",
        "value_date": None,
        "amount": 2100.0,
        "currency": "EUR",
        "counterparty": "Jana Petersen Design",
        "counterparty_iban": None,
        "purpose": "Zu spät",
        "booking_text": None,
        "category_id": None,
        "reviewed": False,
        "related_tx_id": None,
    }


@pytest.mark.parametrize(
    ("query", "expected_purposes"),
    [
        ("q=m%C3%BCller", {"Brötchen"}),  # case-insensitive with umlauts
        ("q=BROTCHEN", set()),
        ("q=br%C3%B6TCHEN", {"Brötchen"}),  # purpose is searched too
        ("q=strasse", {"Einkauf Straße 5"}),
        ("q=%20%20", None),  # blank search means no search
        ("date_from=2026-01-25", {"Privatentnahme", "Gleicher Betrag", "Zu spät", "Nullbuchung"}),
        ("date_from=2026-01-25&date_to=2026-01-26", {"Privatentnahme", "Gleicher Betrag"}),
        ("q=privatentnahme&date_from=2026-01-26", {"Privatentnahme"}),
        ("limit=2", {"Zu spät", "Nullbuchung"}),
    ],
)
def test_filters(
    user: TestClient, ledger: dict[str, int], query: str, expected_purposes: set[str] | None
) -> None:
    rows = user.get(f"/api/transactions?{query}").json()
    if expected_purposes is None:
        assert len(rows) == 9
    else:
        assert {r["purpose"] for r in rows} == expected_purposes


def test_filter_by_accounts_and_reviewed(user: TestClient, ledger: dict[str, int]) -> None:
    business, private = ledger["Geschäft"], ledger["Privat"]
    only_business = user.get(f"/api/transactions?account_ids={business}").json()
    assert {r["account_id"] for r in only_business} == {business}
    both = user.get(f"/api/transactions?account_ids={business}&account_ids={private}").json()
    assert len(both) == 9
    assert user.get("/api/transactions?account_ids=999").json() == []

    target = only_business[0]
    user.patch(f"/api/transactions/{target['id']}", json={"category_id": None, "reviewed": True})
    open_rows = user.get("/api/transactions?reviewed=false").json()
    assert len(open_rows) == 8 and target["id"] not in {r["id"] for r in open_rows}
    assert user.get("/api/transactions?reviewed=true").json()[0]["id"] == target["id"]
    assert user.get("/api/transactions/stats/unreviewed").json() == {"count": 8}
    assert user.get(
        f"/api/transactions/stats/unreviewed?account_ids={business}"
    ).json() == {"count": 3}


@pytest.mark.parametrize(
    ("query", "detail"),
    [
        ("limit=0", "Ungültige Eingabe: „limit“ ist zu klein (mindestens 1)."),
        ("limit=10001", "Ungültige Eingabe: „limit“ ist zu groß (höchstens 10000)."),
        ("date_from=01.01.2026", "Ungültige Eingabe: „Datum ab“ muss ein Datum der Form "
                                 "JJJJ-MM-TT sein."),
        ("account_ids=eins", "Ungültige Eingabe: „Konten“ muss eine ganze Zahl sein."),
        ("reviewed=vielleicht", "Ungültige Eingabe: „Kontiert“ muss true oder false sein."),
    ],
)
def test_list_refuses_bad_parameters(user: TestClient, query: str, detail: str) -> None:
    response = user.get(f"/api/transactions?{query}")
    assert (response.status_code, response.json()) == (422, {"detail": detail})


def test_patch_categorises_and_answers_the_record(
    user: TestClient, ledger: dict[str, int]
) -> None:
    bakery = user.get("/api/transactions?q=m%C3%BCller").json()[0]
    food = category_id(user, "Lebensmittel")
    response = user.patch(
        f"/api/transactions/{bakery['id']}", json={"category_id": food, "reviewed": True}
    )
    assert response.status_code == 200
    assert response.json() == {**bakery, "category_id": food, "reviewed": True}
    cleared = user.patch(
        f"/api/transactions/{bakery['id']}", json={"category_id": None, "reviewed": False}
    ).json()
    assert (cleared["category_id"], cleared["reviewed"]) == (None, False)
    # Both directions fit a transfer category; a zero amount counts as an expense.
    transfer = category_id(user, "Umbuchung")
    assert user.patch(f"/api/transactions/{bakery['id']}",
                      json={"category_id": transfer}).status_code == 200


@pytest.mark.parametrize(
    ("category", "status", "detail"),
    [
        ("Gehalt", 422, "Die Kategorie „Gehalt“ passt nicht zu dieser Ausgabe."),
        (9999, 422, "Diese Kategorie gibt es nicht."),
        ("text", 422, "Ungültige Eingabe: „Kategorie“ muss eine ganze Zahl sein."),
    ],
)
def test_patch_refusals_change_nothing(
    user: TestClient, ledger: dict[str, int], category: object, status: int, detail: str
) -> None:
    bakery = user.get("/api/transactions?q=m%C3%BCller").json()[0]
    value = category_id(user, category) if category == "Gehalt" else category
    response = user.patch(f"/api/transactions/{bakery['id']}", json={"category_id": value})
    assert (response.status_code, response.json()) == (status, {"detail": detail})
    assert user.get("/api/transactions?q=m%C3%BCller").json()[0] == bakery


def test_patch_unknown_booking(user: TestClient) -> None:
    response = user.patch("/api/transactions/999", json={"reviewed": True})
    assert (response.status_code, response.json()) == (404, {"detail": "Buchung nicht gefunden."})


def test_detect_transfers_pairs_once(user: TestClient, ledger: dict[str, int]) -> None:
    response = user.post("/api/transactions/detect-transfers")
    assert response.json() == {"paired": 1}
    rows = {r["purpose"]: r for r in user.get("/api/transactions").json()}
    out, into = rows["Privatentnahme"], None
    for r in user.get("/api/transactions?q=privatentnahme").json():
        if r["amount"] > 0:
            into = r
        else:
            out = r
    assert into is not None
    assert out["related_tx_id"] == into["id"] and into["related_tx_id"] == out["id"]
    # A foreign IBAN, a booking weeks later and a zero amount are no transfers.
    for purpose in ("Gleicher Betrag", "Zu spät", "Nullbuchung", "Brötchen"):
        assert rows[purpose]["related_tx_id"] is None
    assert user.post("/api/transactions/detect-transfers").json() == {"paired": 0}


def test_detect_transfers_without_ibans_and_nearest_wins(user: TestClient) -> None:
    seed(
        user,
        {
            "PayPal": ("private", None, [
                booking("2026-03-01", "-50.00", "Girokonto", "Aufladung"),
            ]),
            "Giro": ("private", None, [
                booking("2026-03-04", "50.00", "PayPal", "weiter weg"),
                booking("2026-03-02", "50.00", "PayPal", "näher"),
                booking("2026-03-01", "-50.00", "Gleiches Konto", "nicht mit sich selbst"),
            ]),
        },
    )
    assert user.post("/api/transactions/detect-transfers").json() == {"paired": 1}
    paired = {r["purpose"] for r in user.get("/api/transactions").json() if r["related_tx_id"]}
    assert paired == {"Aufladung", "näher"}
