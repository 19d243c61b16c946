"""/api/transfer: checking, starting, following and cancelling a credit transfer."""

from __future__ import annotations

import sqlite3

from fastapi import APIRouter, Depends
from fastapi.responses import Response

from app import responses
from app.banks.repository import credentials_for
from app.deps import connection, require_login
from app.errors import ApiError
from app.services import Services, services
from app.transfers import repository
from app.transfers.checks import TransferBody, check
from app.transfers.iban import formatted

router = APIRouter(prefix="/api/transfer", dependencies=[Depends(require_login)])


@router.post("/validate")
def validate(body: TransferBody, conn: sqlite3.Connection = Depends(connection)) -> Response:
    transfer, errors = check(conn, body)
    if transfer is None:
        return responses.json({"valid": False, "errors": errors})
    return responses.json({"valid": True, "iban_formatted": formatted(transfer.recipient_iban)})


@router.post("/initiate")
def initiate(
    body: TransferBody,
    conn: sqlite3.Connection = Depends(connection),
    svc: Services = Depends(services),
) -> Response:
    transfer, errors = check(conn, body)
    if transfer is None:
        raise ApiError(422, " ".join(errors))
    with svc.vault.key() as key:
        credentials = credentials_for(conn, key, transfer.bank_id, svc.settings.wall_clock())
    transfer_id = svc.transfers.start(conn, transfer, credentials)
    return responses.json({"id": transfer_id}, status_code=201)


@router.get("/{transfer_id}/status")
def status(transfer_id: int, conn: sqlite3.Connection = Depends(connection)) -> Response:
    return responses.json(repository.status_record(conn, transfer_id))


@router.get("/{transfer_id}/protocol")
def protocol(transfer_id: int, conn: sqlite3.Connection = Depends(connection)) -> Response:
    return responses.json({"protocol": repository.protocol(conn, transfer_id)})


@router.post("/{transfer_id}/cancel")
def cancel(
    transfer_id: int,
    conn: sqlite3.Connection = Depends(connection),
    svc: Services = Depends(services),
) -> Response:
    current = repository.status_record(conn, transfer_id)
    if current["status"] == repository.COMPLETED:
        raise ApiError(409, "Die Überweisung ist bereits ausgeführt.")
    svc.transfers.cancel(transfer_id)
    after = repository.status_record(conn, transfer_id)
    if after["status"] == repository.COMPLETED:
        raise ApiError(409, "Die Überweisung wurde bereits ausgeführt, bevor der Abbruch ankam.")
    return responses.json(after)
