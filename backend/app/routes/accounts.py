"""/api/accounts: the user's accounts."""

from __future__ import annotations

import sqlite3

from fastapi import APIRouter, Body, Depends
from fastapi.responses import Response

from app import responses
from app.accounts import repository
from app.accounts.repository import AccountUpdate
from app.deps import connection, require_login

router = APIRouter(prefix="/api/accounts", dependencies=[Depends(require_login)])


@router.get("")
def list_accounts(conn: sqlite3.Connection = Depends(connection)) -> Response:
    return responses.json(repository.list_accounts(conn))


@router.post("/reorder")
def reorder_accounts(
    ids: list[int] = Body(...), conn: sqlite3.Connection = Depends(connection)
) -> Response:
    repository.reorder_accounts(conn, ids)
    return responses.no_content()


@router.patch("/{account_id}")
def update_account(
    account_id: int, body: AccountUpdate, conn: sqlite3.Connection = Depends(connection)
) -> Response:
    repository.update_account(conn, account_id, body)
    return responses.json(repository.get_account(conn, account_id))
