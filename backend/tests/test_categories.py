from __future__ import annotations

import pytest
from fastapi.testclient import TestClient
from helpers import booking, category_id, seed

NEW = {"name": "Coworking", "direction": "out", "scope": "business", "color": "#64748B",
       "parent_id": None}


def test_create_update_list(user: TestClient) -> None:
    response = user.post("/api/categories", json=NEW)
    assert response.status_code == 201
    created = response.json()
    assert created == {**NEW, "id": created["id"], "color": "#64748b", "ledger_account": None}
    changed = {**NEW, "name": "Coworking-Space", "direction": "both", "color": None}
    response = user.put(f"/api/categories/{created['id']}", json=changed)
    assert response.json() == {**changed, "id": created["id"], "ledger_account": None}
    assert response.json() in user.get("/api/categories").json()


def test_ledger_account_survives_an_edit_that_does_not_name_it(user: TestClient) -> None:
    created = user.post("/api/categories", json={**NEW, "ledger_account": "4360"}).json()
    edited = user.put(f"/api/categories/{created['id']}", json={**NEW, "name": "Büro"}).json()
    assert edited["ledger_account"] == "4360"


@pytest.mark.parametrize(
    ("changes", "status", "fragment"),
    [
        ({"name": " "}, 422, "„Name“ darf nicht leer sein."),
        ({"direction": "sideways"}, 422, "„Richtung“ muss in (Einnahme)"),
        ({"scope": None}, 422, "„Bereich“ muss business"),
        ({"color": "blau"}, 422, "„Farbe“ muss die Form #rrggbb haben"),
        ({"parent_id": 9999}, 422, "Die Oberkategorie gibt es nicht."),
        ({"ledger_account": "12ab"}, 422, "„Sachkonto“"),
        ({"name": "Bürobedarf"}, 409, "Die Kategorie „Bürobedarf“ gibt es"),
        ({"name": "bürobedarf "}, 409, "gibt es mit dieser Richtung"),
    ],
)
def test_create_refuses_bad_input(
    user: TestClient, changes: dict, status: int, fragment: str
) -> None:
    count = len(user.get("/api/categories").json())
    response = user.post("/api/categories", json={**NEW, **changes})
    assert response.status_code == status
    assert fragment in response.json()["detail"]
    assert len(user.get("/api/categories").json()) == count


def test_same_name_in_another_scope_is_fine(user: TestClient) -> None:
    response = user.post("/api/categories", json={**NEW, "name": "Bürobedarf", "scope": "private"})
    assert response.status_code == 201


def test_parent_must_not_form_a_cycle(user: TestClient) -> None:
    parent = user.post("/api/categories", json={**NEW, "name": "Oben"}).json()
    child = user.post("/api/categories", json={**NEW, "name": "Unten", "parent_id": parent["id"]})
    loop = {**NEW, "name": "Oben", "parent_id": child.json()["id"]}
    response = user.put(f"/api/categories/{parent['id']}", json=loop)
    assert response.status_code == 422
    assert response.json()["detail"] == "Eine Kategorie kann nicht unter sich selbst stehen."


def test_unknown_category(user: TestClient) -> None:
    assert user.put("/api/categories/9999", json=NEW).status_code == 404
    assert user.delete("/api/categories/9999").status_code == 404


def test_deleting_a_used_category_loses_nothing_silently(user: TestClient) -> None:
    ids = seed(
        user,
        {"Girokonto": ("private", None, [
            booking("2026-01-10", "-74.00", "Stromio GmbH", "Abschlag"),
            booking("2026-01-12", "-20.00", "REWE Markt", "Einkauf"),
        ])},
    )
    energy = user.post("/api/categories", json={**NEW, "name": "Strom", "scope": "private"}).json()
    parent_of = user.post(
        "/api/categories", json={**NEW, "name": "Strom-Zähler", "parent_id": energy["id"]}
    ).json()
    rule = user.post(
        "/api/rules?apply_to=all",
        json={"pattern": "stromio", "field": "counterparty", "category_id": energy["id"]},
    ).json()
    assert rule["applied"] == 1
    reviewed = [t for t in user.get("/api/transactions").json() if t["reviewed"]]
    assert len(reviewed) == 1 and reviewed[0]["account_id"] == ids["Girokonto"]

    response = user.delete(f"/api/categories/{energy['id']}")
    assert response.status_code == 200
    assert response.json() == {"unassigned_transactions": 1, "rules_without_category": 1}

    # The booking is open again, the rule keeps its pattern and waits for a new category.
    assert user.get("/api/transactions/stats/unreviewed").json() == {"count": 2}
    assert all(t["category_id"] is None for t in user.get("/api/transactions").json())
    kept = user.get("/api/rules").json()
    assert kept == [{**{k: rule[k] for k in ("id", "pattern", "field", "priority")},
                     "category_id": None}]
    refused = user.post(f"/api/rules/{rule['id']}/apply?scope=all")
    assert refused.status_code == 409
    child = next(c for c in user.get("/api/categories").json() if c["id"] == parent_of["id"])
    assert child["parent_id"] is None
    other = category_id(user, "Energie")
    fixed = user.put(f"/api/rules/{rule['id']}",
                     json={"pattern": "stromio", "field": "counterparty", "category_id": other})
    assert fixed.json()["category_id"] == other
