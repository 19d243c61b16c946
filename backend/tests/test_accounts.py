from __future__ import annotations

import pytest
from fastapi.testclient import TestClient
from helpers import add_bank, sync


@pytest.fixture
def accounts(user: TestClient) -> list[dict]:
    sync(user, add_bank(user)["id"])
    return user.get("/api/accounts").json()


def test_account_records(user: TestClient, accounts: list[dict]) -> None:
    first = accounts[0]
    assert set(first) >= {
        "id", "bank_id", "label", "iban", "balance", "include_in_total", "scope", "sort_order"
    }
    assert isinstance(first["balance"], float | int)
    assert [a["sort_order"] for a in accounts] == list(range(len(accounts)))


@pytest.mark.parametrize(
    ("body", "expected"),
    [
        ({"label": "  Firma  "}, {"label": "Firma"}),
        ({"include_in_total": False}, {"include_in_total": False}),
        ({"scope": "private"}, {"scope": "private"}),
        ({"label": "Konto A", "scope": "business"}, {"label": "Konto A", "scope": "business"}),
        ({}, {}),
    ],
)
def test_patch_answers_the_account(
    user: TestClient, accounts: list[dict], body: dict, expected: dict
) -> None:
    account = accounts[0]
    response = user.patch(f"/api/accounts/{account['id']}", json=body)
    assert response.status_code == 200
    assert response.json() == {**account, **expected}
    assert user.get("/api/accounts").json()[0] == response.json()


@pytest.mark.parametrize(
    ("body", "status", "detail"),
    [
        ({"label": ""}, 422, "„Bezeichnung“ darf nicht leer sein."),
        ({"label": None}, 422, "„Bezeichnung“ darf nicht leer sein."),
        ({"scope": "both"}, 422, "„Bereich“ muss business (Geschäft) oder private (Privat) "
                                 "sein."),
        ({"include_in_total": "ja"}, 422, "Ungültige Eingabe: „In Gesamt einbeziehen“ muss "
                                          "true oder false sein."),
        ({"include_in_total": None}, 422, "„In Gesamt einbeziehen“ muss true oder false sein."),
    ],
)
def test_patch_refuses_bad_input(
    user: TestClient, accounts: list[dict], body: dict, status: int, detail: str
) -> None:
    response = user.patch(f"/api/accounts/{accounts[0]['id']}", json=body)
    assert (response.status_code, response.json()["detail"]) == (status, detail)
    assert user.get("/api/accounts").json() == accounts


def test_patch_unknown_account(user: TestClient) -> None:
    response = user.patch("/api/accounts/99", json={"label": "x"})
    assert (response.status_code, response.json()) == (404, {"detail": "Konto nicht gefunden."})


def test_reorder_within_a_bank(user: TestClient, accounts: list[dict]) -> None:
    ids = [a["id"] for a in accounts]
    swapped = [ids[1], ids[0], *ids[2:]]
    assert user.post("/api/accounts/reorder", json=swapped).status_code == 204
    assert [a["id"] for a in user.get("/api/accounts").json()] == swapped
    assert user.post("/api/accounts/reorder", json=[ids[0], 999]).status_code == 404
    assert user.post("/api/accounts/reorder", json={"ids": ids}).json() == {
        "detail": "Ungültige Eingabe: Die Anfrage muss eine Liste sein."
    }
    assert user.post("/api/accounts/reorder", json=[ids[0], "zwei"]).json() == {
        "detail": "Ungültige Eingabe: Eintrag 2 der Liste muss eine ganze Zahl sein."
    }


def test_reordering_one_bank_leaves_the_other_alone(user: TestClient) -> None:
    sync(user, add_bank(user, login="erste")["id"])
    sync(user, add_bank(user, login="zweite")["id"])
    before = user.get("/api/accounts").json()
    first_bank = [a["id"] for a in before if a["bank_id"] == before[0]["bank_id"]]
    user.post("/api/accounts/reorder", json=list(reversed(first_bank)))
    after = user.get("/api/accounts").json()
    other = [a for a in after if a["bank_id"] != before[0]["bank_id"]]
    assert other == [a for a in before if a["bank_id"] != before[0]["bank_id"]]
    assert [a["id"] for a in after if a["bank_id"] == before[0]["bank_id"]] == first_bank[::-1]
