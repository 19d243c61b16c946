"""Request dependencies: a database connection and the login check."""

from __future__ import annotations

import sqlite3
from collections.abc import Iterator

from fastapi import Depends, Request

from app.auth.cookie import session_token
from app.auth.vault import NOT_LOGGED_IN
from app.errors import ApiError
from app.services import Services, services


def connection(svc: Services = Depends(services)) -> Iterator[sqlite3.Connection]:
    conn = svc.db.connect()
    try:
        yield conn
    finally:
        conn.close()


def require_login(request: Request, svc: Services = Depends(services)) -> None:
    if not svc.vault.check(session_token(request)):
        raise ApiError(401, NOT_LOGGED_IN)


def require_login_passive(request: Request, svc: Services = Depends(services)) -> None:
    """Like require_login, but the request does not count as the user being active."""
    if not svc.vault.check(session_token(request), touch=False):
        raise ApiError(401, NOT_LOGGED_IN)
