"""The bank key in memory and the login sessions that may use it.

The key exists only between a login and the next logout, PIN change or idle timeout; it is
kept in a bytearray and overwritten with zeros when it goes. Session tokens are stored only
as hashes.
"""

from __future__ import annotations

import hashlib
import secrets
import threading
from collections.abc import Callable, Iterator
from contextlib import contextmanager

from app.auth.cipher import zero
from app.errors import ApiError

NOT_LOGGED_IN = "Nicht angemeldet. Bitte mit der PIN anmelden."
WATCH_INTERVAL_SECONDS = 30.0


def _digest(token: str) -> str:
    return hashlib.sha256(token.encode("utf-8")).hexdigest()


class Vault:
    def __init__(self, clock: Callable[[], float], idle_timeout: float) -> None:
        self._clock = clock
        self._idle_timeout = idle_timeout
        self._lock = threading.RLock()
        self._key: bytearray | None = None
        self._sessions: set[str] = set()
        self._last_activity = 0.0
        self._watcher: threading.Thread | None = None
        self._stop = threading.Event()

    def unlock(self, key: bytearray) -> str:
        """Takes over `key` and opens a session; answers the session token."""
        with self._lock:
            if self._key is not None and self._key is not key:
                zero(self._key)
            self._key = key
            token = secrets.token_urlsafe(32)
            self._sessions.add(_digest(token))
            self._last_activity = self._clock()
            self._start_watcher()
            return token

    def check(self, token: str | None, *, touch: bool = True) -> bool:
        """Whether `token` belongs to a live session; `touch` counts the request as activity."""
        with self._lock:
            self._expire_if_idle()
            if not token or self._key is None or _digest(token) not in self._sessions:
                return False
            if touch:
                self._last_activity = self._clock()
            return True

    def lock(self) -> None:
        with self._lock:
            if self._key is not None:
                zero(self._key)
            self._key = None
            self._sessions.clear()

    def expire_if_idle(self) -> bool:
        with self._lock:
            return self._expire_if_idle()

    @contextmanager
    def key(self) -> Iterator[bytearray]:
        """The key, held against a concurrent logout for the duration of the block."""
        with self._lock:
            self._expire_if_idle()
            if self._key is None:
                raise ApiError(401, NOT_LOGGED_IN)
            yield self._key

    def close(self) -> None:
        self._stop.set()
        self.lock()

    def _expire_if_idle(self) -> bool:
        if self._key is None:
            return False
        if self._clock() - self._last_activity < self._idle_timeout:
            return False
        self.lock()
        return True

    def _start_watcher(self) -> None:
        # Without requests nobody would notice the timeout; the watcher wipes the key anyway.
        if self._watcher is not None:
            return
        self._watcher = threading.Thread(target=self._watch, name="zv-vault-idle", daemon=True)
        self._watcher.start()

    def _watch(self) -> None:
        while not self._stop.is_set():
            with self._lock:
                if self._key is None or self._expire_if_idle():
                    self._watcher = None
                    return
                remaining = self._last_activity + self._idle_timeout - self._clock()
            self._stop.wait(min(max(remaining, 0.5), WATCH_INTERVAL_SECONDS))
