from __future__ import annotations

import pytest
from fastapi.testclient import TestClient
from helpers import booking, category_id, seed


@pytest.fixture
def ledger(user: TestClient) -> dict[str, int]:
    stromio = [booking(f"2026-01-{day:02d}", "-74.00", "STROMIO GmbH", f"Abschlag {day}")
               for day in range(1, 13)]
    return seed(
        user,
        {
            "Privat": ("private", None, [
                *stromio,
                booking("2026-02-01", "12.30", "Stromio GmbH", "Gutschrift Jahresabrechnung"),
                booking("2026-02-02", "-20.00", "Edeka", "Einkauf",
                        "DE89 3704 0044 0532 0130 00"),
            ]),
            "Firma": ("business", None, [
                booking("2026-02-03", "-80.00", "Stromio GmbH", "Büro Strom"),
            ]),
        },
    )


def rule(user: TestClient, name: str, **changes: object) -> dict:
    return {"pattern": "stromio", "field": "counterparty",
            "category_id": category_id(user, name, "private"), "priority": 100, **changes}


def test_crud_and_order_by_priority(user: TestClient) -> None:
    assert user.get("/api/rules").json() == []
    low = user.post("/api/rules", json=rule(user, "Energie", priority=200)).json()
    high = user.post(
        "/api/rules", json=rule(user, "Energie", priority=5, pattern="  STROM ")
    ).json()
    assert high["pattern"] == "STROM" and high["applied"] == 0
    assert [r["id"] for r in user.get("/api/rules").json()] == [high["id"], low["id"]]

    changed = rule(user, "Miete", field="purpose", pattern="miete", priority=None)
    response = user.put(f"/api/rules/{low['id']}", json=changed)
    assert response.json() == {"id": low["id"], "pattern": "miete", "field": "purpose",
                               "category_id": changed["category_id"], "priority": 100}
    assert user.delete(f"/api/rules/{high['id']}").status_code == 204
    assert [r["id"] for r in user.get("/api/rules").json()] == [low["id"]]
    assert user.delete(f"/api/rules/{high['id']}").status_code == 404


@pytest.mark.parametrize(
    ("changes", "detail"),
    [
        ({"pattern": "   "}, "„Muster“ darf nicht leer sein."),
        ({"field": "amount"}, "„Feld“ muss counterparty, purpose oder iban sein."),
        ({"category_id": 0}, "Diese Kategorie gibt es nicht. Bitte eine Kategorie wählen."),
        ({"category_id": None}, "Bitte eine Kategorie wählen."),
        ({"priority": "hoch"}, "Ungültige Eingabe: „Priorität“ muss eine ganze Zahl sein."),
    ],
)
def test_create_refuses_bad_input(user: TestClient, changes: dict, detail: str) -> None:
    response = user.post("/api/rules", json={**rule(user, "Energie"), **changes})
    assert (response.status_code, response.json()) == (422, {"detail": detail})
    assert user.get("/api/rules").json() == []


def test_create_refuses_unknown_apply_mode(user: TestClient) -> None:
    response = user.post("/api/rules?apply_to=everything", json=rule(user, "Energie"))
    assert response.status_code == 422
    assert user.get("/api/rules").json() == []


def test_preview_counts_and_samples_newest_first(user: TestClient, ledger: dict) -> None:
    response = user.post("/api/rules/test",
                         json={"pattern": "sTrOmIo", "field": "counterparty", "scope": "all"})
    preview = response.json()
    assert preview["count"] == 14
    assert len(preview["sample"]) == 10
    dates = [s["booking_date"] for s in preview["sample"]]
    assert dates == sorted(dates, reverse=True) and dates[0] == "2026-02-03"
    assert set(preview["sample"][0]) >= {"booking_date", "counterparty", "amount"}


@pytest.mark.parametrize(
    ("body", "count"),
    [
        ({"pattern": "abschlag", "field": "purpose"}, 12),
        ({"pattern": "DE8937040044", "field": "iban"}, 1),  # printed with spaces, typed without
        ({"pattern": "de89 3704", "field": "iban"}, 1),
        ({"pattern": "   ", "field": "counterparty"}, 0),
        ({"pattern": "stromio", "field": "counterparty", "category_id": "Energie"}, 12),
    ],
)
def test_preview_cases(user: TestClient, ledger: dict, body: dict, count: int) -> None:
    if body.get("category_id") == "Energie":
        body = {**body, "category_id": category_id(user, "Energie")}
    response = user.post("/api/rules/test", json={**body, "scope": "unreviewed"})
    assert response.json()["count"] == count


def test_apply_only_where_the_category_fits(user: TestClient, ledger: dict) -> None:
    created = user.post("/api/rules?apply_to=unreviewed", json=rule(user, "Energie")).json()
    # 12 private expenses; not the refund (income) and not the business account's booking.
    assert created["applied"] == 12
    rows = user.get("/api/transactions?q=stromio").json()
    energy = created["category_id"]
    assigned = [r for r in rows if r["category_id"] == energy]
    assert len(assigned) == 12 and all(r["reviewed"] for r in assigned)
    assert user.get("/api/transactions/stats/unreviewed").json() == {"count": 3}
    assert user.post(f"/api/rules/{created['id']}/apply?scope=all").json() == {"applied": 0}


def test_unreviewed_scope_leaves_reviewed_bookings(user: TestClient, ledger: dict) -> None:
    first = user.get("/api/transactions?q=stromio&account_ids=" + str(ledger["Privat"])).json()
    other = category_id(user, "Sonstige Ausgaben")
    manual = next(r for r in first if r["amount"] < 0)
    user.patch(f"/api/transactions/{manual['id']}", json={"category_id": other, "reviewed": True})
    created = user.post("/api/rules", json=rule(user, "Energie")).json()
    assert created["applied"] == 0  # apply_to defaults to none
    rule_id = created["id"]
    assert user.post(f"/api/rules/{rule_id}/apply?scope=unreviewed").json() == {"applied": 11}
    kept = user.get(f"/api/transactions?q=stromio&account_ids={ledger['Privat']}").json()
    assert next(r for r in kept if r["id"] == manual["id"])["category_id"] == other
    # "all" overwrites the manual choice too.
    assert user.post(f"/api/rules/{rule_id}/apply?scope=all").json() == {"applied": 1}
    assert user.post(f"/api/rules/{rule_id}/apply?scope=sofort").status_code == 422
    assert user.post("/api/rules/999/apply?scope=all").status_code == 404
