from __future__ import annotations

import os
import sqlite3
import stat
from collections.abc import Callable
from dataclasses import replace
from pathlib import Path

import pytest
from fastapi.testclient import TestClient
from helpers import add_bank, log_in, sync

from app.config import Settings
from app.db.connection import Database
from app.db.migrations import Migration, NewerSchemaError, load_migrations, migrate
from app.main import create_app

TABLES = {
    "auth",
    "resume_token",
    "banks",
    "sync_runs",
    "accounts",
    "categories",
    "transactions",
    "rules",
    "statements",
    "recurring_payments",
    "transfers",
    "transfer_protocol",
}


def open_db(settings: Settings) -> sqlite3.Connection:
    conn = sqlite3.connect(settings.database_path)
    conn.row_factory = sqlite3.Row
    return conn


def test_database_is_created_private_and_current(settings: Settings) -> None:
    old = os.umask(0)  # the file must not depend on the umask
    try:
        create_app(settings)
    finally:
        os.umask(old)
    assert stat.S_IMODE(settings.database_path.stat().st_mode) == 0o600
    conn = open_db(settings)
    names = {row[0] for row in conn.execute("SELECT name FROM sqlite_master WHERE type='table'")}
    assert TABLES <= names
    assert conn.execute("PRAGMA user_version").fetchone()[0] == len(load_migrations())
    assert conn.execute("PRAGMA journal_mode").fetchone()[0] == "wal"


def test_existing_database_with_wide_mode_is_narrowed(settings: Settings) -> None:
    create_app(settings)
    settings.database_path.chmod(0o644)
    create_app(settings)
    assert stat.S_IMODE(settings.database_path.stat().st_mode) == 0o600


def test_connections_enforce_foreign_keys(settings: Settings) -> None:
    create_app(settings)
    with Database(settings.database_path).session() as conn:
        assert conn.execute("PRAGMA foreign_keys").fetchone()[0] == 1
        with pytest.raises(sqlite3.IntegrityError):
            conn.execute(
                "INSERT INTO accounts (bank_id, remote_key, label, scope, created_at)"
                " VALUES (999, 'x', 'x', 'private', 'now')"
            )


def test_newer_schema_is_refused(settings: Settings) -> None:
    create_app(settings)
    conn = open_db(settings)
    conn.execute("PRAGMA user_version = 99")
    conn.commit()
    conn.close()
    with pytest.raises(NewerSchemaError, match="neuere"):
        create_app(settings)


def test_failed_migration_leaves_previous_version(tmp_path: Path) -> None:
    conn = sqlite3.connect(tmp_path / "db.sqlite3", isolation_level=None)
    good = Migration(1, "0001_a", "CREATE TABLE a (x INTEGER);")
    broken = Migration(2, "0002_b", "CREATE TABLE b (x INTEGER); INSERT INTO nowhere VALUES (1);")
    assert migrate(conn, [good]) == 1
    with pytest.raises(sqlite3.OperationalError):
        migrate(conn, [good, broken])
    assert conn.execute("PRAGMA user_version").fetchone()[0] == 1
    assert conn.execute("SELECT name FROM sqlite_master WHERE name = 'b'").fetchone() is None


def test_restart_keeps_data_and_schema(
    settings: Settings, make_client: Callable[..., TestClient]
) -> None:
    first = make_client(settings)
    log_in(first)
    bank = add_bank(first)
    second = make_client(settings)
    log_in(second)
    assert [b["id"] for b in second.get("/api/banks").json()] == [bank["id"]]


def test_money_is_stored_in_integer_cents(user: TestClient, settings: Settings) -> None:
    bank = add_bank(user)
    assert sync(user, bank["id"])["status"] == "done"
    conn = open_db(settings)
    types = conn.execute("SELECT DISTINCT typeof(amount_cents) FROM transactions")
    kinds = {row[0] for row in types}
    assert kinds == {"integer"}
    cents = {row["id"]: row["amount_cents"] for row in conn.execute("SELECT * FROM transactions")}
    for record in user.get("/api/transactions?limit=10000").json():
        assert round(record["amount"] * 100) == cents[record["id"]]
        assert f"{record['amount']}" == f"{cents[record['id']] / 100}"


def test_relative_data_dir_counts_from_working_directory(
    tmp_path: Path, settings: Settings, monkeypatch: pytest.MonkeyPatch
) -> None:
    from app.config import load_settings

    monkeypatch.chdir(tmp_path)
    relative = load_settings({"ZV_DATA_DIR": "rel/data"})
    create_app(replace(settings, data_dir=relative.data_dir))
    assert (tmp_path / "rel" / "data" / "zelvar.sqlite3").is_file()
