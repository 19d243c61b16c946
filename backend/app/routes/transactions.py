"""/api/transactions: bookings, the open count and the detection of internal transfers."""

from __future__ import annotations

import sqlite3
from datetime import date

from fastapi import APIRouter, Depends, Query
from fastapi.responses import Response

from app import responses
from app.deps import connection, require_login
from app.transactions import repository
from app.transactions.repository import DEFAULT_LIMIT, MAX_LIMIT, Filters, TransactionUpdate
from app.transactions.transfers import detect_transfers

router = APIRouter(prefix="/api/transactions", dependencies=[Depends(require_login)])


@router.get("")
def list_transactions(
    reviewed: bool | None = None,
    q: str | None = Query(None, max_length=200),
    date_from: date | None = None,
    date_to: date | None = None,
    account_ids: list[int] | None = Query(None),
    limit: int = Query(DEFAULT_LIMIT, ge=1, le=MAX_LIMIT),
    offset: int = Query(0, ge=0),
    conn: sqlite3.Connection = Depends(connection),
) -> Response:
    filters = Filters(
        reviewed=reviewed,
        q=q,
        date_from=date_from,
        date_to=date_to,
        account_ids=tuple(account_ids or ()),
        limit=limit,
        offset=offset,
    )
    return responses.json(repository.list_transactions(conn, filters))


@router.get("/stats/unreviewed")
def unreviewed(
    account_ids: list[int] | None = Query(None), conn: sqlite3.Connection = Depends(connection)
) -> Response:
    return responses.json({"count": repository.unreviewed_count(conn, tuple(account_ids or ()))})


@router.post("/detect-transfers")
def detect(conn: sqlite3.Connection = Depends(connection)) -> Response:
    return responses.json({"paired": detect_transfers(conn)})


@router.patch("/{transaction_id}")
def update_transaction(
    transaction_id: int, body: TransactionUpdate, conn: sqlite3.Connection = Depends(connection)
) -> Response:
    repository.update_transaction(conn, transaction_id, body)
    return responses.json(repository.get_transaction(conn, transaction_id))
