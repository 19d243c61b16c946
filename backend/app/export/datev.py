"""The DATEV booking batch ("Buchungsstapel", EXTF format 700, category 21) of one year.

Line 1 is the batch header, line 2 the column names, then one line per booking: the amount
always positive, "S" when it raised the bank account (Konto) and "H" when it lowered it;
the contra account (Gegenkonto) is the booking's category. Windows-1252, ";" separated,
CRLF line ends, texts in double quotes with inner quotes doubled, decimal comma.
"""

from __future__ import annotations

import sqlite3
from collections.abc import Iterator
from datetime import datetime
from typing import Any

from app.errors import ApiError
from app.export import ledger
from app.export.cp1252 import encode, one_line
from app.money import format_euros

FORMAT_VERSION = 13
# Placeholders the accountant's DATEV installation replaces with the client's own numbers.
ADVISER_NUMBER = 1001
CLIENT_NUMBER = 1
MAX_BOOKINGS = 99_999  # DATEV's limit for one batch
TEXT_LENGTH = 60
EXTRA_LENGTH = 210
SCOPE_WORDS = {"business": "Geschaeft", "private": "Privat", None: "Alle"}

COLUMNS = (
    "Umsatz (ohne Soll/Haben-Kz);Soll/Haben-Kennzeichen;WKZ Umsatz;Kurs;Basis-Umsatz;"
    "WKZ Basis-Umsatz;Konto;Gegenkonto (ohne BU-Schlüssel);BU-Schlüssel;Belegdatum;"
    "Belegfeld 1;Belegfeld 2;Skonto;Buchungstext;Postensperre;Diverse Adressnummer;"
    "Geschäftspartnerbank;Sachverhalt;Zinssperre;Beleglink;"
    + "".join(f"Beleginfo - Art {n};Beleginfo - Inhalt {n};" for n in range(1, 9))
    + "KOST1 - Kostenstelle;KOST2 - Kostenstelle;Kost-Menge;EU-Land u. UStID (Bestimmung);"
    "EU-Steuersatz (Bestimmung);Abw. Versteuerungsart;Sachverhalt L+L;Funktionsergänzung L+L;"
    "BU 49 Hauptfunktionstyp;BU 49 Hauptfunktionsnummer;BU 49 Funktionsergänzung;"
    + "".join(
        f"Zusatzinformation - Art {n};Zusatzinformation- Inhalt {n};" for n in range(1, 21)
    )
    + "Stück;Gewicht;Zahlweise;Forderungsart;Veranlagungsjahr;Zugeordnete Fälligkeit;"
    "Skontotyp;Auftragsnummer;Buchungstyp;USt-Schlüssel (Anzahlungen);EU-Land (Anzahlungen);"
    "Sachverhalt L+L (Anzahlungen);EU-Steuersatz (Anzahlungen);Erlöskonto (Anzahlungen);"
    "Herkunft-Kz;Buchungs GUID;KOST-Datum;SEPA-Mandatsreferenz;Skontosperre;"
    "Gesellschaftername;Beteiligtennummer;Identifikationsnummer;Zeichnernummer;"
    "Postensperre bis;Bezeichnung SoBil-Sachverhalt;Kennzeichen SoBil-Buchung;Festschreibung;"
    "Leistungsdatum;Datum Zuord. Steuerperiode;Fälligkeit;Generalumkehr (GU);Steuersatz;Land;"
    "Abrechnungsreferenz;BVV-Position;EU-Land u. UStID (Ursprung);EU-Steuersatz (Ursprung);"
    "Abw. Skontokonto"
)
FIELD_COUNT = COLUMNS.count(";") + 1
# Fields 15-47 lie between the booking text and the first additional information.
GAP_BEFORE_EXTRAS = ";" * (47 - 14)
EXTRA_FIELDS = 6  # three pairs of additional information: 48-53
TAIL = ";" * (FIELD_COUNT - 47 - EXTRA_FIELDS)


def quoted(text: str | None, limit: int) -> str:
    """A text field: on one line, cut to its limit, inner quotes doubled."""
    if not text:
        return '""'
    value = one_line(text)[:limit]
    return '"' + (value.replace('"', '""') if '"' in value else value) + '"'


def file_name(year: int, scope: str | None) -> str:
    return f"EXTF_Buchungsstapel_{year}_{SCOPE_WORDS[scope]}.csv"


def header(year: int, scope: str | None, created: datetime, account_length: int) -> str:
    label = f"Bankbuchungen {year} {SCOPE_WORDS[scope]}"
    fields: list[Any] = [
        '"EXTF"', 700, 21, '"Buchungsstapel"', FORMAT_VERSION,
        created.strftime("%Y%m%d%H%M%S") + f"{created.microsecond // 1000:03d}",
        "", '"RE"', '"Zelvar"', '""', ADVISER_NUMBER, CLIENT_NUMBER,
        f"{year}0101", account_length, f"{year}0101", f"{year}1231", f'"{label}"', '""',
        1, 0, 0, '"EUR"', "", '""', "", "", f'"{ledger.CHART}"', "", "", '""', '""',
    ]
    return ";".join(str(f) for f in fields)


def _bank_numbers(conn: sqlite3.Connection) -> dict[int, str]:
    rows = conn.execute("SELECT id, ledger_account FROM accounts ORDER BY id").fetchall()
    return {
        row[0]: row[1] or ledger.bank_account_default(rank) for rank, row in enumerate(rows)
    }


def _category_numbers(conn: sqlite3.Connection) -> dict[int, str]:
    return {
        row[0]: row[1] or ledger.category_default(row[2], row[3])
        for row in conn.execute("SELECT id, ledger_account, direction, scope FROM categories")
    }


def _bookings(conn: sqlite3.Connection, year: int, scope: str | None) -> list[tuple[Any, ...]]:
    scope_filter = "" if scope is None else " AND a.scope = ?"
    params: tuple[Any, ...] = (f"{year:04d}-01-01", f"{year:04d}-12-31")
    if scope is not None:
        params += (scope,)
    # A year is a large share of all bookings: reading the table straight through is several
    # times faster than a lookup per booking through the date index, and sorting the plain
    # tuples here is faster than SQLite's sorter with the texts on board.
    cursor = conn.cursor()
    cursor.row_factory = None  # plain tuples: one year can be a hundred thousand rows
    rows = cursor.execute(
        "SELECT t.id, t.account_id, t.booking_date, t.amount_cents, t.counterparty,"
        " t.counterparty_iban, t.purpose, t.category_id, t.related_tx_id"
        " FROM transactions t NOT INDEXED JOIN accounts a ON a.id = t.account_id"
        f" WHERE t.booking_date >= ? AND t.booking_date <= ? AND t.amount_cents <> 0{scope_filter}",
        params,
    ).fetchall()
    rows.sort(key=lambda row: (row[2], row[0]))
    return rows


def _booking_text(counterparty: str | None, purpose: str | None) -> str:
    if counterparty and purpose:
        return f"{counterparty.strip()}, {purpose.strip()}"
    return (counterparty or purpose or "").strip()


def _lines(
    rows: list[tuple[Any, ...]], banks: dict[int, str], categories: dict[int, str]
) -> Iterator[str]:
    for booking_id, account_id, day, cents, party, iban, purpose, category, related in rows:
        if category is not None:
            contra = categories[category]
        elif related is not None:
            contra = ledger.TRANSIT
        else:
            contra = ledger.UNCLEAR
        yield (
            f'{format_euros(abs(cents))};"{"S" if cents > 0 else "H"}";"EUR";;;;'
            f'{banks[account_id]};{contra};"";{day[8:10]}{day[5:7]};"{booking_id}";"";;'
            f"{quoted(_booking_text(party, purpose), TEXT_LENGTH)}{GAP_BEFORE_EXTRAS};"
            f'"Verwendungszweck";{quoted(purpose, EXTRA_LENGTH)};'
            f'"IBAN";{quoted(iban, EXTRA_LENGTH)};'
            f'"Empfänger/Zahler";{quoted(party, EXTRA_LENGTH)}{TAIL}'
        )


def export_year(
    conn: sqlite3.Connection, year: int, scope: str | None, created: datetime
) -> bytes:
    rows = _bookings(conn, year, scope)
    if len(rows) > MAX_BOOKINGS:
        raise ApiError(
            422,
            f"Das Jahr {year} hat {len(rows)} Buchungen; ein DATEV-Buchungsstapel nimmt höchstens "
            f"{MAX_BOOKINGS} auf. Bitte je Bereich (Geschäft, Privat) einzeln exportieren.",
        )
    banks = _bank_numbers(conn)
    categories = _category_numbers(conn)
    used = {banks[row[1]] for row in rows} | set(categories.values())
    account_length = min(8, max([4, *(len(n) for n in used)]))
    lines = [header(year, scope, created, account_length), COLUMNS]
    lines.extend(_lines(rows, banks, categories))
    return encode("\r\n".join(lines) + "\r\n")
