"""Bank accesses in the database. The sealed password never leaves this module's reads."""

from __future__ import annotations

import sqlite3
from datetime import timedelta
from typing import Any

from app.auth.cipher import SealError
from app.banks.credentials import seal_password, unseal_password
from app.clock import parse_iso_utc
from app.connectors.base import BankCredentials
from app.db.connection import write
from app.db.ordering import permute_order
from app.errors import ApiError

PUBLIC_COLUMNS = (
    "id, name, kind, blz, fints_url, tan_method, login, has_sca, sync_interval_minutes,"
    " sort_order, created_at"
)
# A confirmed approval holds this long before the bank asks again (PSD2: 90 days).
SCA_VALIDITY = timedelta(days=90)
BANK_NOT_FOUND = "Bank-Zugang nicht gefunden."


def bank_record(row: sqlite3.Row, last_sync_at: str | None = None) -> dict[str, Any]:
    return {
        "id": row["id"],
        "name": row["name"],
        "kind": row["kind"],
        "blz": row["blz"],
        "fints_url": row["fints_url"],
        "tan_method": row["tan_method"],
        "login": row["login"],
        "has_sca": bool(row["has_sca"]),
        "sync_interval_minutes": row["sync_interval_minutes"],
        "sort_order": row["sort_order"],
        "last_sync_at": last_sync_at,
    }


def list_banks(conn: sqlite3.Connection) -> list[dict[str, Any]]:
    rows = conn.execute(
        f"SELECT {PUBLIC_COLUMNS}, (SELECT max(finished_at) FROM sync_runs s"
        "  WHERE s.bank_id = banks.id AND s.status = 'done') AS last_sync_at"
        " FROM banks ORDER BY sort_order, id"
    ).fetchall()
    return [bank_record(row, row["last_sync_at"]) for row in rows]


def get_bank(conn: sqlite3.Connection, bank_id: int) -> dict[str, Any]:
    row = conn.execute(f"SELECT {PUBLIC_COLUMNS} FROM banks WHERE id = ?", (bank_id,)).fetchone()
    if row is None:
        raise ApiError(404, BANK_NOT_FOUND)
    last = conn.execute(
        "SELECT max(finished_at) FROM sync_runs WHERE bank_id = ? AND status = 'done'",
        (bank_id,),
    ).fetchone()[0]
    return bank_record(row, last)


def create_bank(
    conn: sqlite3.Connection, key: bytearray, fields: dict[str, Any], password: str, now: str
) -> int:
    with write(conn):
        position = conn.execute("SELECT coalesce(max(sort_order) + 1, 0) FROM banks").fetchone()[0]
        cursor = conn.execute(
            "INSERT INTO banks (name, kind, blz, fints_url, tan_method, login, password_sealed,"
            " sync_interval_minutes, sort_order, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            (fields["name"], fields["kind"], fields["blz"], fields["fints_url"],
             fields["tan_method"], fields["login"], b"", fields.get("sync_interval_minutes"),
             position, now),
        )
        bank_id = int(cursor.lastrowid)
        # Sealed once the id exists: the id is part of the seal.
        conn.execute(
            "UPDATE banks SET password_sealed = ? WHERE id = ?",
            (seal_password(key, bank_id, password), bank_id),
        )
    return bank_id


def update_bank(
    conn: sqlite3.Connection,
    bank_id: int,
    changes: dict[str, Any],
    key: bytearray | None = None,
    password: str | None = None,
) -> None:
    with write(conn):
        row = conn.execute("SELECT login, blz FROM banks WHERE id = ?", (bank_id,)).fetchone()
        if row is None:
            raise ApiError(404, BANK_NOT_FOUND)
        if changes:
            assignments = ", ".join(f"{column} = ?" for column in changes)
            conn.execute(
                f"UPDATE banks SET {assignments} WHERE id = ?", (*changes.values(), bank_id)
            )
        if password is not None and key is not None:
            conn.execute(
                "UPDATE banks SET password_sealed = ? WHERE id = ?",
                (seal_password(key, bank_id, password), bank_id),
            )
        if any(changes.get(c, row[c]) != row[c] for c in ("login", "blz")):
            # Another login is another customer: the bank will ask for approval again.
            conn.execute(
                "UPDATE banks SET has_sca = 0, sca_confirmed_at = NULL WHERE id = ?", (bank_id,)
            )


def delete_bank(conn: sqlite3.Connection, bank_id: int) -> int:
    """Removes the access and its credentials; answers how many accounts it leaves behind.

    The accounts stay with their bookings, categories and links, detached from any access:
    history and accounting must not disappear with a login. They count in no total until an
    access that reaches them again is added.
    """
    with write(conn):
        if conn.execute("SELECT 1 FROM banks WHERE id = ?", (bank_id,)).fetchone() is None:
            raise ApiError(404, BANK_NOT_FOUND)
        detached = conn.execute(
            "UPDATE accounts SET bank_id = NULL WHERE bank_id = ?", (bank_id,)
        ).rowcount
        conn.execute("DELETE FROM banks WHERE id = ?", (bank_id,))
    return detached


def reorder_banks(conn: sqlite3.Connection, ids: list[int]) -> None:
    permute_order(conn, "banks", ids, "Bank-Zugang")


def credentials_for(
    conn: sqlite3.Connection, key: bytearray, bank_id: int, now: float
) -> BankCredentials:
    row = conn.execute("SELECT * FROM banks WHERE id = ?", (bank_id,)).fetchone()
    if row is None:
        raise ApiError(404, BANK_NOT_FOUND)
    try:
        password = unseal_password(key, bank_id, row["password_sealed"])
    except SealError as exc:
        raise ApiError(
            500, "Das gespeicherte Passwort dieses Bank-Zugangs lässt sich nicht entschlüsseln."
        ) from exc
    confirmed = row["sca_confirmed_at"]
    sca_valid = bool(row["has_sca"]) and confirmed is not None and (
        now - parse_iso_utc(confirmed) < SCA_VALIDITY.total_seconds()
    )
    return BankCredentials(
        bank_id=bank_id,
        kind=row["kind"],
        name=row["name"],
        blz=row["blz"],
        fints_url=row["fints_url"],
        tan_method=row["tan_method"],
        login=row["login"],
        password=password,
        sca_valid=sca_valid,
    )


def ensure_exists(conn: sqlite3.Connection, bank_id: int) -> None:
    if conn.execute("SELECT 1 FROM banks WHERE id = ?", (bank_id,)).fetchone() is None:
        raise ApiError(404, BANK_NOT_FOUND)

