"""Opening the database and running write transactions."""

from __future__ import annotations

import os
import sqlite3
import stat
from collections.abc import Iterator
from contextlib import contextmanager
from pathlib import Path

BUSY_TIMEOUT_MS = 10_000

PRAGMAS = (
    "PRAGMA foreign_keys = ON",
    # FULL: a commit is on disk before it is reported, also across a power cut.
    "PRAGMA synchronous = FULL",
    # Deleted rows (bank passwords, the resume key) are overwritten, not just unlinked.
    "PRAGMA secure_delete = ON",
    f"PRAGMA busy_timeout = {BUSY_TIMEOUT_MS}",
)


def create_private_file(path: Path) -> None:
    """Creates `path` with mode 0600 if missing and narrows a wider mode of an existing one."""
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o600)
    try:
        mode = stat.S_IMODE(os.fstat(fd).st_mode)
        if mode != 0o600:
            os.fchmod(fd, 0o600)
    finally:
        os.close(fd)


class Database:
    def __init__(self, path: Path) -> None:
        self.path = path
        self._anchor: sqlite3.Connection | None = None

    def prepare(self) -> None:
        """Creates the file privately and switches it to write-ahead logging (kept in the file).

        One connection stays open for the service's lifetime: when the last connection
        closes, SQLite checkpoints and removes the log, which would make every request that
        opens and closes its own connection pay for a checkpoint.
        """
        create_private_file(self.path)
        conn = self.connect()
        mode = conn.execute("PRAGMA journal_mode = WAL").fetchone()[0]
        if mode.lower() != "wal":
            conn.close()
            raise RuntimeError(f"Datenbank {self.path} lässt kein WAL-Journal zu ({mode}).")
        self._anchor = conn

    def close(self) -> None:
        if self._anchor is not None:
            self._anchor.close()
            self._anchor = None

    def connect(self) -> sqlite3.Connection:
        # Autocommit mode: transactions are opened explicitly by `write`.
        conn = sqlite3.connect(self.path, isolation_level=None, check_same_thread=False)
        conn.row_factory = sqlite3.Row
        for pragma in PRAGMAS:
            conn.execute(pragma)
        return conn

    @contextmanager
    def session(self) -> Iterator[sqlite3.Connection]:
        conn = self.connect()
        try:
            yield conn
        finally:
            conn.close()

    def checkpoint(self) -> None:
        """Moves the log into the main file and empties it, so deleted secrets leave the log."""
        with self.session() as conn:
            conn.execute("PRAGMA wal_checkpoint(TRUNCATE)")


@contextmanager
def write(conn: sqlite3.Connection) -> Iterator[sqlite3.Connection]:
    """One write transaction: everything in it is committed together or not at all.

    IMMEDIATE takes the write lock at the start, so two writers queue up instead of one of
    them failing halfway when it upgrades a read lock.
    """
    conn.execute("BEGIN IMMEDIATE")
    try:
        yield conn
    except BaseException:
        conn.execute("ROLLBACK")
        raise
    conn.execute("COMMIT")
