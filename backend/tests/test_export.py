"""The DATEV booking batch, byte for byte where it matters."""

from __future__ import annotations

import pytest
from fastapi.testclient import TestClient
from helpers import BUSINESS_IBAN, FakeClock, booking, household, seed, set_today

from app.export.datev import COLUMNS


@pytest.fixture
def books(user: TestClient, wall_clock: FakeClock) -> dict[str, int]:
    set_today(wall_clock, "2026-03-15")
    return household(user)


def export(client: TestClient, query: str) -> tuple[list[bytes], dict]:
    response = client.get(f"/api/export/datev?{query}")
    assert response.status_code == 200, response.text
    body = response.content
    assert body.endswith(b"\r\n") and b"\n" not in body.replace(b"\r\n", b"")
    return body.split(b"\r\n")[:-1], response.headers


def fields(line: bytes) -> list[str]:
    """Splits a data line; none of the test texts holds a ";" of its own."""
    return line.decode("cp1252").split(";")


def test_header_and_column_lines(books: dict, user: TestClient) -> None:
    lines, headers = export(user, "year=2026&scope=business")
    assert headers["content-type"] == "text/csv; charset=windows-1252"
    assert headers["content-disposition"] == (
        'attachment; filename="EXTF_Buchungsstapel_2026_Geschaeft.csv"'
    )
    assert lines[0] == (
        b'"EXTF";700;21;"Buchungsstapel";13;20260315120000000;;"RE";"Zelvar";"";1001;1;'
        b'20260101;4;20260101;20261231;"Bankbuchungen 2026 Geschaeft";"";1;0;0;"EUR";;"";;;'
        b'"03";;;"";""'
    )
    assert lines[1] == COLUMNS.encode("cp1252")
    assert lines[1].count(b";") == 124
    assert b";Gegenkonto (ohne BU-Schl\xfcssel);BU-Schl\xfcssel;Belegdatum;" in lines[1]


def test_booking_lines(books: dict, user: TestClient) -> None:
    lines, _ = export(user, "year=2026&scope=business")
    rows = [fields(line) for line in lines[2:]]
    assert all(len(row) == 125 for row in rows)
    # amount, S/H, currency, account, contra account, date (TTMM), booking text
    assert [(r[0], r[1], r[2], r[6], r[7], r[9], r[13]) for r in rows] == [
        ("9,90", '"H"', '"EUR"', "1200", "1590", "0501", '"Entgelt Kontoführung 12/2025"'),
        ("2380,00", '"S"', '"EUR"', "1200", "8400", "2002", '"Küstenbau AG, Rechnung RE-2"'),
        ("1190,00", '"S"', '"EUR"', "1200", "8400", "0103",
         '"Möller & Söhne GmbH, Rechnung RE-3"'),
        ("690,00", '"H"', '"EUR"', "1200", "4210", "0203",
         '"Gewerbehof Husum GmbH, Miete Büro 03/2026"'),
        ("44,95", '"H"', '"EUR"', "1200", "4920", "0503",
         '"Telekom Deutschland GmbH, Rechnung 03/2026"'),
        ("120,00", '"H"', '"EUR"', "1200", "4930", "1003", '"Bürobedarf Schmidt, Toner"'),
        # Moved to the private account, not categorised: through cash in transit.
        ("500,00", '"H"', '"EUR"', "1200", "1360", "1003", '"Jana Petersen, Privatentnahme"'),
    ]
    # The whole purpose and the counterparty's IBAN travel as additional information.
    assert rows[-1][47:51] == ['"Verwendungszweck"', '"Privatentnahme"', '"IBAN"',
                               '"DE12500105170648489890"']
    assert b"M\xf6ller & S\xf6hne" in lines[4]


def test_scopes_and_ledger_numbers(books: dict, user: TestClient) -> None:
    private, headers = export(user, "year=2026&scope=private")
    assert headers["content-disposition"].endswith('_2026_Privat.csv"')
    rows = [fields(line) for line in private[2:]]
    # The second account takes 1210; private categories book against 1800/1890, "Umbuchung"
    # against 1360.
    assert {(r[6], r[7], r[1]) for r in rows} == {
        ("1210", "1890", '"S"'), ("1210", "1800", '"H"'), ("1210", "1360", '"H"'),
        ("1210", "1360", '"S"'),
    }
    both, headers = export(user, "year=2026&scope=both")
    assert len(both) == 2 + 7 + 5 and headers["content-disposition"].endswith('_Alle.csv"')
    # Numbers the user set win over the defaults.
    account = user.patch(f"/api/accounts/{books['Geschäftskonto']}",
                         json={"ledger_account": "1220"})
    assert account.json()["ledger_account"] == "1220"
    lines, _ = export(user, "year=2026&scope=business")
    assert {fields(line)[6] for line in lines[2:]} == {"1220"}


def test_texts_are_quoted_replaced_and_cut(user: TestClient, wall_clock: FakeClock) -> None:
    set_today(wall_clock, "2026-03-15")
    seed(user, {"Konto": ("business", BUSINESS_IBAN, [
        booking("2026-03-01", "-12.34", 'Café "Zur Post"', "Łódź ☕ Frühstück"),
        booking("2026-03-02", "-1.00", "Anbieter", "x" * 100),
        booking("2026-03-03", "0.00", "Null", "nichts gebucht"),
    ])})
    lines, _ = export(user, "year=2026&scope=business")
    assert len(lines) == 4  # the booking of 0,00 moves nothing and is left out
    first = lines[2].split(b";")
    # Inner quotes doubled; umlauts in Windows-1252; letters outside it lose their accent
    # or stroke, anything else becomes "?" - nothing vanishes.
    assert first[13] == b'"Caf\xe9 ""Zur Post"", L\xf3dz ? Fr\xfchst\xfcck"'
    assert first[1] == b'"H"' and first[0] == b"12,34"
    text = lines[3].split(b";")[13]
    assert text == b'"Anbieter, ' + b"x" * 50 + b'"'  # Buchungstext: at most 60 characters
    assert b"x" * 100 in lines[3]  # the whole purpose as additional information


def test_a_year_without_bookings_has_the_header_lines_only(books: dict, user: TestClient) -> None:
    lines, headers = export(user, "year=2024")
    assert len(lines) == 2 and lines[0].startswith(b'"EXTF";700;21;')
    assert b";20240101;20241231;" in lines[0]
    assert headers["content-disposition"].endswith('_2024_Alle.csv"')


@pytest.mark.parametrize(
    ("query", "detail"),
    [("year=2026&scope=firma", "„Bereich“"), ("year=20260", "„Jahr“ ist zu groß")],
)
def test_bad_export_parameters(user: TestClient, query: str, detail: str) -> None:
    response = user.get(f"/api/export/datev?{query}")
    assert response.status_code == 422 and detail in response.json()["detail"]
