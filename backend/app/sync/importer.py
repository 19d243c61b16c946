"""Stores what one synchronisation fetched, in a single transaction.

Either all accounts, balances, bookings, categories from rules, statements and the run's
result are committed together, or - after a kill at any point - none of them.
"""

from __future__ import annotations

import sqlite3
from collections.abc import Sequence
from dataclasses import dataclass, field
from datetime import date, timedelta

from app.connectors.base import RemoteAccount, RemoteBalance, RemoteBooking, RemoteStatement
from app.db.connection import write
from app.folding import fold, fold_iban
from app.rules.matching import ActiveRule, first_category, load_active_rules
from app.sync.identity import import_keys
from app.sync.runs import finish_run

# Later synchronisations fetch again from a little before the newest stored booking: banks
# book late and back-date, and bookings fetched twice are recognised anyway.
OVERLAP_DAYS = 14

INSERT_BOOKING = (
    "INSERT INTO transactions (account_id, import_key, booking_date, value_date, amount_cents,"
    " currency, counterparty, counterparty_iban, purpose, booking_text, category_id, reviewed,"
    " counterparty_fold, purpose_fold, iban_fold, sync_run_id, imported_at)"
    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
)


@dataclass
class FetchedAccount:
    account: RemoteAccount
    balance: RemoteBalance | None = None
    bookings: list[RemoteBooking] = field(default_factory=list)
    statements: list[RemoteStatement] = field(default_factory=list)


def fetch_start(conn: sqlite3.Connection, remote_key: str) -> date | None:
    """From which day to fetch an account's bookings; None for everything the bank has."""
    row = conn.execute(
        "SELECT max(t.booking_date) FROM transactions t"
        " JOIN accounts a ON a.id = t.account_id WHERE a.remote_key = ?",
        (remote_key,),
    ).fetchone()
    if row is None or row[0] is None:
        return None
    return date.fromisoformat(row[0]) - timedelta(days=OVERLAP_DAYS)


def store(
    conn: sqlite3.Connection,
    bank_id: int,
    run_id: int,
    fetched: Sequence[FetchedAccount],
    now: str,
) -> int:
    """Answers the number of new bookings."""
    with write(conn):
        rules = load_active_rules(conn)
        new = 0
        for item in fetched:
            account_id, scope = _upsert_account(conn, bank_id, item, now)
            new += _insert_bookings(conn, account_id, scope, item.bookings, rules, run_id, now)
            _insert_statements(conn, account_id, item.statements, now)
        finish_run(conn, run_id, "done", now, new_transactions=new)
    return new


def _upsert_account(
    conn: sqlite3.Connection, bank_id: int, item: FetchedAccount, now: str
) -> tuple[int, str]:
    remote = item.account
    balance = item.balance
    row = conn.execute(
        "SELECT id, scope, balance_cents, balance_date FROM accounts WHERE remote_key = ?",
        (remote.remote_key,),
    ).fetchone()
    cents = balance.amount_cents if balance else None
    day = balance.date.isoformat() if balance else None
    if row is not None:
        # The user's label, scope, order and total setting stay; an account that had lost
        # its access is attached to this one.
        conn.execute(
            "UPDATE accounts SET bank_id = ?, iban = ?, bic = ?, owner_name = ?, currency = ?,"
            " balance_cents = coalesce(?, balance_cents), balance_date = coalesce(?, balance_date)"
            " WHERE id = ?",
            (bank_id, remote.iban, remote.bic, remote.owner_name, remote.currency, cents, day,
             row["id"]),
        )
        return row["id"], row["scope"]
    position = conn.execute(
        "SELECT coalesce(max(sort_order) + 1, 0) FROM accounts WHERE bank_id = ?", (bank_id,)
    ).fetchone()[0]
    scope = remote.scope_hint if remote.scope_hint in ("business", "private") else "private"
    cursor = conn.execute(
        "INSERT INTO accounts (bank_id, remote_key, label, iban, bic, owner_name, kind, currency,"
        " balance_cents, balance_date, scope, sort_order, created_at)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        (bank_id, remote.remote_key, remote.label, remote.iban, remote.bic, remote.owner_name,
         remote.kind, remote.currency, cents or 0, day, scope, position, now),
    )
    return int(cursor.lastrowid), scope


def _insert_bookings(
    conn: sqlite3.Connection,
    account_id: int,
    account_scope: str,
    bookings: Sequence[RemoteBooking],
    rules: Sequence[ActiveRule],
    run_id: int,
    now: str,
) -> int:
    if not bookings:
        return 0
    keys = import_keys(bookings)
    earliest = min(b.booking_date for b in bookings).isoformat()
    # An identity contains the booking date, so known bookings can only be on or after it.
    known = {
        row[0]
        for row in conn.execute(
            "SELECT import_key FROM transactions WHERE account_id = ? AND booking_date >= ?",
            (account_id, earliest),
        )
    }
    rows = []
    for booking, key in zip(bookings, keys, strict=True):
        if key in known:
            continue
        known.add(key)
        folds = {
            "counterparty": fold(booking.counterparty),
            "purpose": fold(booking.purpose),
            "iban": fold_iban(booking.counterparty_iban),
        }
        category = first_category(rules, booking.amount_cents, account_scope, folds)
        rows.append(
            (
                account_id,
                key,
                booking.booking_date.isoformat(),
                booking.value_date.isoformat() if booking.value_date else None,
                booking.amount_cents,
                booking.currency,
                booking.counterparty,
                booking.counterparty_iban,
                booking.purpose,
                booking.booking_text,
                category,
                1 if category is not None else 0,
                folds["counterparty"],
                folds["purpose"],
                folds["iban"],
                run_id,
                now,
            )
        )
    conn.executemany(INSERT_BOOKING, rows)
    return len(rows)


def _insert_statements(
    conn: sqlite3.Connection, account_id: int, statements: Sequence[RemoteStatement], now: str
) -> None:
    conn.executemany(
        "INSERT OR IGNORE INTO statements (account_id, year, number, period_start, period_end,"
        " closing_balance_cents, media_type, document, fetched_at)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        [
            (account_id, s.year, s.number, s.period_start.isoformat(), s.period_end.isoformat(),
             s.closing_balance_cents, s.media_type, s.document, now)
            for s in statements
        ],
    )
