"""Setup, login, PIN change, logout and resume."""

from __future__ import annotations

import base64
import binascii
import logging
import secrets
import sqlite3
import threading

from app.auth.cipher import KEY_BYTES, SealError, seal, unseal, zero
from app.auth.kdf import derive_key, new_salt
from app.auth.throttle import delay_after, german_duration
from app.auth.vault import Vault
from app.banks.credentials import seal_password, unseal_password
from app.categories.defaults import insert_default_categories
from app.clock import iso_utc
from app.config import KdfParams, Settings
from app.db.connection import Database, write
from app.errors import ApiError

log = logging.getLogger("zelvar.auth")

MIN_PIN_LENGTH = 4
MAX_PIN_LENGTH = 128
KEY_CHECK_TEXT = b"zelvar key check"
KEY_CHECK_PURPOSE = b"zelvar:key-check"
RESUME_PURPOSE = b"zelvar:resume"

PIN_TOO_SHORT = f"Die PIN muss mindestens {MIN_PIN_LENGTH} Zeichen haben."
PIN_TOO_LONG = f"Die PIN darf höchstens {MAX_PIN_LENGTH} Zeichen haben."
RESUME_INVALID = "Die Anmeldung kann nicht wiederhergestellt werden. Bitte mit der PIN anmelden."


def check_new_pin(pin: str) -> None:
    if len(pin) < MIN_PIN_LENGTH:
        raise ApiError(422, PIN_TOO_SHORT)
    if len(pin) > MAX_PIN_LENGTH:
        raise ApiError(422, PIN_TOO_LONG)


class AuthService:
    def __init__(self, db: Database, vault: Vault, settings: Settings) -> None:
        self.db = db
        self.vault = vault
        self.settings = settings
        # PIN checks run one at a time, so parallel guesses cannot slip past the delay.
        self._attempts = threading.Lock()

    def configured(self) -> bool:
        with self.db.session() as conn:
            return conn.execute("SELECT 1 FROM auth").fetchone() is not None

    def setup(self, pin: str) -> None:
        check_new_pin(pin)
        params = self.settings.kdf
        salt = new_salt()
        key = derive_key(pin, salt, params)
        try:
            check = seal(key, KEY_CHECK_TEXT, KEY_CHECK_PURPOSE)
        finally:
            zero(key)
        now = iso_utc(self.settings.wall_clock())
        with self.db.session() as conn:
            try:
                with write(conn):
                    if conn.execute("SELECT 1 FROM auth").fetchone():
                        raise ApiError(409, "Die PIN ist bereits eingerichtet.")
                    self._store_pin(conn, salt, params, check, now, insert=True)
                    insert_default_categories(conn, now)
            except sqlite3.IntegrityError as exc:
                raise ApiError(409, "Die PIN ist bereits eingerichtet.") from exc

    def login(self, pin: str) -> str:
        with self._attempts:
            key = self._verified_key(pin, wrong_status=401, wrong_text="Falsche PIN.")
            return self.vault.unlock(key)

    def change_pin(self, old_pin: str, new_pin: str) -> int:
        """Seals every bank password with the new PIN's key; answers how many there were."""
        check_new_pin(new_pin)
        if old_pin == new_pin:
            raise ApiError(422, "Die neue PIN ist identisch mit der alten.")
        with self._attempts:
            old_key = self._verified_key(
                old_pin, wrong_status=403, wrong_text="Die aktuelle PIN ist falsch."
            )
            params = self.settings.kdf
            salt = new_salt()
            new_key = derive_key(new_pin, salt, params)
            try:
                count = self._reseal_all(old_key, new_key, salt, params)
            finally:
                zero(old_key)
                zero(new_key)
            self.vault.lock()
        self.db.checkpoint()
        return count

    def logout(self) -> None:
        self.vault.lock()
        self._drop_resume()

    def save_resume(self) -> str:
        """Seals the key with a fresh one-time token for the login after a restart."""
        token = secrets.token_bytes(KEY_BYTES)
        with self.vault.key() as key:
            sealed = seal(token, bytes(key), RESUME_PURPOSE)
        with self.db.session() as conn, write(conn):
            conn.execute(
                "INSERT OR REPLACE INTO resume_token (id, sealed_key, created_at) VALUES (1, ?, ?)",
                (sealed, self.settings.wall_clock()),
            )
        return base64.urlsafe_b64encode(token).decode("ascii").rstrip("=")

    def restore_resume(self, token_text: str) -> str:
        token = _decode_token(token_text)
        # Taken out before anything is checked: a token works once at most, right or wrong.
        with self.db.session() as conn:
            with write(conn):
                row = conn.execute("SELECT sealed_key, created_at FROM resume_token").fetchone()
                conn.execute("DELETE FROM resume_token")
            check = conn.execute("SELECT key_check FROM auth").fetchone()
        if row is not None:
            self.db.checkpoint()
        age = self.settings.wall_clock() - row["created_at"] if row else None
        if token is None or row is None or check is None or age is None:
            raise ApiError(401, RESUME_INVALID)
        if not 0 <= age <= self.settings.resume_ttl_seconds:
            raise ApiError(401, RESUME_INVALID)
        try:
            key = bytearray(unseal(token, row["sealed_key"], RESUME_PURPOSE))
            unseal(key, check["key_check"], KEY_CHECK_PURPOSE)
        except SealError as exc:
            raise ApiError(401, RESUME_INVALID) from exc
        return self.vault.unlock(key)

    def purge_expired_resume(self) -> None:
        limit = self.settings.wall_clock() - self.settings.resume_ttl_seconds
        with self.db.session() as conn, write(conn):
            deleted = conn.execute(
                "DELETE FROM resume_token WHERE created_at < ? OR created_at > ?",
                (limit, self.settings.wall_clock() + 5),
            ).rowcount
        if deleted:
            self.db.checkpoint()

    def _drop_resume(self) -> None:
        with self.db.session() as conn, write(conn):
            deleted = conn.execute("DELETE FROM resume_token").rowcount
        if deleted:
            self.db.checkpoint()

    def _verified_key(self, pin: str, *, wrong_status: int, wrong_text: str) -> bytearray:
        """The PIN's key when the PIN is right; counts and delays wrong ones."""
        with self.db.session() as conn:
            row = conn.execute("SELECT * FROM auth").fetchone()
            if row is None:
                raise ApiError(409, "Es ist noch keine PIN eingerichtet.")
            now = self.settings.wall_clock()
            wait = row["locked_until"] - now
            if wait > 0:
                raise ApiError(
                    429,
                    "Zu viele falsche PIN-Eingaben. Nächster Versuch in "
                    f"{german_duration(wait)} möglich.",
                    headers={"Retry-After": str(int(wait) + 1)},
                )
            params = KdfParams(
                row["kdf_time_cost"], row["kdf_memory_kib"], row["kdf_parallelism"]
            )
            key = derive_key(pin, row["kdf_salt"], params)
            try:
                unseal(key, row["key_check"], KEY_CHECK_PURPOSE)
            except SealError:
                zero(key)
                failures = row["failed_attempts"] + 1
                delay = delay_after(failures)
                with write(conn):
                    conn.execute(
                        "UPDATE auth SET failed_attempts = ?, locked_until = ?",
                        (failures, now + delay),
                    )
                log.warning("Falsche PIN eingegeben (%d. Fehlversuch in Folge)", failures)
                text = wrong_text
                if delay > 0:
                    text += f" Nächster Versuch in {german_duration(delay)} möglich."
                raise ApiError(wrong_status, text) from None
            if row["failed_attempts"]:
                with write(conn):
                    conn.execute("UPDATE auth SET failed_attempts = 0, locked_until = 0")
            return key

    def _reseal_all(
        self, old_key: bytearray, new_key: bytearray, salt: bytes, params: KdfParams
    ) -> int:
        now = iso_utc(self.settings.wall_clock())
        with self.db.session() as conn, write(conn):
            banks = conn.execute("SELECT id, password_sealed FROM banks").fetchall()
            for bank in banks:
                try:
                    password = unseal_password(old_key, bank["id"], bank["password_sealed"])
                except SealError as exc:
                    raise ApiError(
                        500,
                        f"Das Passwort des Bank-Zugangs {bank['id']} lässt sich nicht "
                        "entschlüsseln; die PIN wurde nicht geändert.",
                    ) from exc
                conn.execute(
                    "UPDATE banks SET password_sealed = ? WHERE id = ?",
                    (seal_password(new_key, bank["id"], password), bank["id"]),
                )
            check = seal(new_key, KEY_CHECK_TEXT, KEY_CHECK_PURPOSE)
            self._store_pin(conn, salt, params, check, now, insert=False)
            conn.execute("DELETE FROM resume_token")
        return len(banks)

    @staticmethod
    def _store_pin(
        conn: sqlite3.Connection,
        salt: bytes,
        params: KdfParams,
        check: bytes,
        now: str,
        *,
        insert: bool,
    ) -> None:
        values = (salt, params.time_cost, params.memory_kib, params.parallelism, check, now)
        if insert:
            conn.execute(
                "INSERT INTO auth (id, kdf_salt, kdf_time_cost, kdf_memory_kib,"
                " kdf_parallelism, key_check, pin_changed_at, created_at)"
                " VALUES (1, ?, ?, ?, ?, ?, ?, ?)",
                (*values, now),
            )
        else:
            conn.execute(
                "UPDATE auth SET kdf_salt = ?, kdf_time_cost = ?, kdf_memory_kib = ?,"
                " kdf_parallelism = ?, key_check = ?, pin_changed_at = ?,"
                " failed_attempts = 0, locked_until = 0",
                values,
            )


def _decode_token(text: str) -> bytes | None:
    try:
        raw = base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))
    except (binascii.Error, ValueError):
        return None
    return raw if len(raw) == KEY_BYTES else None
