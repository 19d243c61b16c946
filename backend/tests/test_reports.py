"""Reports on the small household of helpers.household, seen from 15 March 2026."""

from __future__ import annotations

import pytest
from fastapi.testclient import TestClient
from helpers import FakeClock, household, set_today


@pytest.fixture
def books(user: TestClient, wall_clock: FakeClock) -> dict[str, int]:
    set_today(wall_clock, "2026-03-15")
    return household(user)


@pytest.mark.parametrize(
    ("query", "expected"),
    [
        # The 500 moved between the accounts and the 25 put aside count nowhere; rent and
        # telephone are fixed (plan by counterparty, by category), the rest is variable.
        ("scope=business&days=90", {"income": 3570.0, "fixed": 734.95, "variable": 129.9}),
        ("scope=private&days=90", {"income": 950.0, "fixed": 980.0, "variable": 54.3}),
        ("days=90", {"income": 4520.0, "fixed": 1714.95, "variable": 184.2}),
        # 20 days back from 15 March: 24 February on; the 9,90 of January is outside.
        ("scope=business&days=20", {"income": 1190.0, "fixed": 734.95, "variable": 120.0}),
    ],
)
def test_cashflow_by_kind(books: dict, user: TestClient, query: str, expected: dict) -> None:
    response = user.get(f"/api/reports/cashflow-by-kind?{query}")
    assert response.status_code == 200
    assert {e["kind"]: e["total"] for e in response.json()} == expected


def test_cashflow_leaves_out_empty_kinds(books: dict, user: TestClient, wall_clock) -> None:
    set_today(wall_clock, "2027-01-01")
    assert user.get("/api/reports/cashflow-by-kind?days=90").json() == []


def test_monthly_summary(books: dict, user: TestClient) -> None:
    months = user.get("/api/reports/monthly-summary?year=2026").json()
    assert [m["month"] for m in months] == [f"2026-{n:02d}" for n in range(1, 13)]
    figures = {m["month"]: (m["income"], m["expense"]) for m in months}
    assert figures["2026-01"] == (0, 9.9)
    assert figures["2026-02"] == (3330.0, 0)
    assert figures["2026-03"] == (1190.0, 1889.25)
    assert all(figures[f"2026-{n:02d}"] == (0, 0) for n in range(4, 13))
    private = user.get("/api/reports/monthly-summary?year=2026&scope=private").json()
    assert (private[2]["income"], private[2]["expense"]) == (0, 1034.3)


def test_category_breakdown(books: dict, user: TestClient) -> None:
    entries = user.get("/api/reports/category-breakdown?direction=out").json()
    assert [(e["name"], e["total"], e["count"]) for e in entries] == [
        ("Miete", 980.0, 1),
        ("Büromiete", 690.0, 1),
        ("Bürobedarf", 120.0, 1),  # the 100 of November lies before the 90 days
        ("Lebensmittel", 54.3, 1),
        ("Telefon & Internet", 44.95, 1),
        ("Ohne Kategorie", 9.9, 1),
    ]
    assert entries[0]["color"] == "#f97316" and entries[-1]["color"] is None
    income = user.get("/api/reports/category-breakdown?direction=in").json()
    assert [(e["name"], e["total"], e["count"]) for e in income] == [
        ("Umsatzerlöse", 3570.0, 2), ("Gehalt", 950.0, 1),
    ]


def test_account_selection_narrows_every_report(books: dict, user: TestClient) -> None:
    giro = books["Girokonto"]
    entries = user.get(f"/api/reports/category-breakdown?account_ids={giro}").json()
    assert [(e["name"], e["total"]) for e in entries] == [
        ("Miete", 980.0), ("Lebensmittel", 54.3)]
    both = f"account_ids={giro}&account_ids={books['Geschäftskonto']}"
    assert len(user.get(f"/api/reports/category-breakdown?{both}").json()) == 6
    # A scope and a selection together: only the chosen accounts of that scope.
    narrowed = user.get(f"/api/reports/category-breakdown?scope=business&account_ids={giro}")
    assert narrowed.json() == []


def test_year_matrix(books: dict, user: TestClient) -> None:
    matrix = user.get("/api/reports/year-matrix?year=2026&direction=out").json()
    rows = {row["name"]: row for row in matrix["categories"]}
    assert [row["name"] for row in matrix["categories"]] == [
        "Miete", "Büromiete", "Bürobedarf", "Lebensmittel", "Telefon & Internet", "Ohne Kategorie",
    ]
    assert rows["Miete"]["months"]["03"] == 980.0 and rows["Miete"]["total"] == 980.0
    assert rows["Ohne Kategorie"]["months"]["01"] == 9.9
    assert sorted(rows["Miete"]["months"]) == [f"{n:02d}" for n in range(1, 13)]
    assert sum(rows["Bürobedarf"]["months"].values()) == 120.0
    earlier = user.get("/api/reports/year-matrix?year=2025&direction=out").json()
    assert [(r["name"], r["months"]["11"], r["total"]) for r in earlier["categories"]] == [
        ("Bürobedarf", 100.0, 100.0)
    ]
    assert user.get("/api/reports/year-matrix?year=2024").json()["categories"] == []


@pytest.mark.parametrize(
    ("query", "first", "rest"),
    [
        # Both accounts hold 1000 today; on 10 March 120 left and 500 moved between them.
        ("", 2120.0, 2000.0),
        ("scope=business", 1620.0, 1000.0),
        ("scope=private", 500.0, 1000.0),
    ],
)
def test_balance_history(
    books: dict, user: TestClient, query: str, first: float, rest: float
) -> None:
    points = user.get(f"/api/reports/balance-history?days=7&{query}").json()
    assert [p["date"] for p in points] == [f"2026-03-{d:02d}" for d in range(9, 16)]
    assert [p["balance"] for p in points] == [first] + [rest] * 6


def test_balance_history_leaves_out_accounts_outside_the_total(
    books: dict, user: TestClient
) -> None:
    user.patch(f"/api/accounts/{books['Girokonto']}", json={"include_in_total": False})
    points = user.get("/api/reports/balance-history?days=7").json()
    assert points[0]["balance"] == 1620.0
    # An explicit choice shows the account anyway.
    chosen = user.get(f"/api/reports/balance-history?days=7&account_ids={books['Girokonto']}")
    assert chosen.json()[0]["balance"] == 500.0


@pytest.mark.parametrize(
    ("path", "detail"),
    [
        ("cashflow-by-kind?scope=firma", "„Bereich“ muss business"),
        ("category-breakdown?direction=sideways", "„Richtung“ muss in"),
        ("balance-history?days=0", "„Tage“ ist zu klein"),
        ("monthly-summary?year=abc", "„Jahr“ muss eine ganze Zahl sein"),
    ],
)
def test_bad_parameters_are_refused_in_german(user: TestClient, path: str, detail: str) -> None:
    response = user.get(f"/api/reports/{path}")
    assert response.status_code == 422
    assert detail in response.json()["detail"]


def test_reports_need_a_login(client: TestClient) -> None:
    assert client.get("/api/reports/monthly-summary").status_code == 401
