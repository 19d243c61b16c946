"""Versioned schema migrations: NNNN_name.sql, applied in order, each in one transaction.

The version reached is kept in SQLite's user_version, so a migration that is interrupted
leaves the previous version in place and runs again in full at the next start.
"""

from __future__ import annotations

import re
import sqlite3
from dataclasses import dataclass
from pathlib import Path

from app.db.connection import write

MIGRATIONS_DIR = Path(__file__).resolve().parent
FILE_PATTERN = re.compile(r"^(\d{4})_[a-z0-9_]+\.sql$")


class NewerSchemaError(RuntimeError):
    pass


@dataclass(frozen=True)
class Migration:
    version: int
    name: str
    sql: str


def load_migrations(directory: Path = MIGRATIONS_DIR) -> list[Migration]:
    migrations = []
    for path in sorted(directory.glob("*.sql")):
        match = FILE_PATTERN.match(path.name)
        if not match:
            raise RuntimeError(f"Unerwarteter Dateiname einer Migration: {path.name}")
        migrations.append(Migration(int(match.group(1)), path.stem, path.read_text("utf-8")))
    versions = [m.version for m in migrations]
    if versions != list(range(1, len(versions) + 1)):
        raise RuntimeError(f"Migrationen sind nicht lückenlos nummeriert: {versions}")
    return migrations


def split_statements(sql: str) -> list[str]:
    """Splits a script into statements (executescript would commit on its own)."""
    statements, current = [], ""
    for piece in sql.split(";"):
        current += piece + ";"
        if sqlite3.complete_statement(current):
            text = current.strip()
            if text.strip(";").strip() and not _only_comments(text):
                statements.append(text)
            current = ""
    if current.strip(";").strip() and not _only_comments(current):
        raise RuntimeError("Unvollständige SQL-Anweisung in einer Migration")
    return statements


def _only_comments(text: str) -> bool:
    lines = [line.strip() for line in text.strip(";").splitlines()]
    return all(not line or line.startswith("--") for line in lines)


def schema_version(conn: sqlite3.Connection) -> int:
    return int(conn.execute("PRAGMA user_version").fetchone()[0])


def migrate(conn: sqlite3.Connection, migrations: list[Migration] | None = None) -> int:
    """Brings the schema up to the newest version; answers that version."""
    migrations = load_migrations() if migrations is None else migrations
    latest = migrations[-1].version if migrations else 0
    current = schema_version(conn)
    if current > latest:
        raise NewerSchemaError(
            f"Die Datenbank hat Schema-Version {current}, dieses Programm kennt nur bis "
            f"{latest}. Bitte die neuere Zelvar-Version verwenden."
        )
    for migration in migrations:
        if migration.version <= current:
            continue
        with write(conn):
            for statement in split_statements(migration.sql):
                conn.execute(statement)
            conn.execute(f"PRAGMA user_version = {migration.version}")
    return schema_version(conn)
