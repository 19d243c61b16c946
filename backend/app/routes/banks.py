"""/api/banks: bank accesses and their synchronisation."""

from __future__ import annotations

import sqlite3

from fastapi import APIRouter, Body, Depends
from fastapi.responses import Response

from app import responses
from app.banks import repository
from app.banks.models import BankCreate, BankUpdate, bank_changes, new_bank_fields
from app.clock import iso_utc, parse_iso_utc
from app.deps import connection, require_login, require_login_passive
from app.errors import ApiError
from app.services import Services, services
from app.sync.runs import last_started

router = APIRouter(prefix="/api/banks", dependencies=[Depends(require_login)])
# The page calls auto-sync on a timer; that is no sign of the user being present.
background_router = APIRouter(prefix="/api/banks", dependencies=[Depends(require_login_passive)])


@router.get("")
def list_banks(conn: sqlite3.Connection = Depends(connection)) -> Response:
    return responses.json(repository.list_banks(conn))


@router.post("")
def create_bank(
    body: BankCreate,
    conn: sqlite3.Connection = Depends(connection),
    svc: Services = Depends(services),
) -> Response:
    fields, password = new_bank_fields(body)
    now = iso_utc(svc.settings.wall_clock())
    with svc.vault.key() as key:
        bank_id = repository.create_bank(conn, key, fields, password, now)
    return responses.json(repository.get_bank(conn, bank_id), status_code=201)


@router.post("/reorder")
def reorder_banks(
    ids: list[int] = Body(...), conn: sqlite3.Connection = Depends(connection)
) -> Response:
    repository.reorder_banks(conn, ids)
    return responses.no_content()


@router.patch("/{bank_id}")
def update_bank(
    bank_id: int,
    body: BankUpdate,
    conn: sqlite3.Connection = Depends(connection),
    svc: Services = Depends(services),
) -> Response:
    kind = repository.get_bank(conn, bank_id)["kind"]
    changes, password = bank_changes(body, kind)
    if password is None:
        repository.update_bank(conn, bank_id, changes)
    else:
        with svc.vault.key() as key:
            repository.update_bank(conn, bank_id, changes, key, password)
    return responses.json(repository.get_bank(conn, bank_id))


@router.delete("/{bank_id}")
def delete_bank(
    bank_id: int,
    conn: sqlite3.Connection = Depends(connection),
    svc: Services = Depends(services),
) -> Response:
    repository.ensure_exists(conn, bank_id)
    svc.sync.cancel(bank_id)
    repository.delete_bank(conn, bank_id)
    svc.sync.forget(bank_id)
    # The sealed password is overwritten in the file (secure_delete); this empties the log.
    svc.db.checkpoint()
    return responses.no_content()


@router.post("/{bank_id}/sync")
def start_sync(
    bank_id: int,
    conn: sqlite3.Connection = Depends(connection),
    svc: Services = Depends(services),
) -> Response:
    with svc.vault.key() as key:
        credentials = repository.credentials_for(conn, key, bank_id, svc.settings.wall_clock())
    svc.sync.start(credentials)
    return responses.json({"started": True}, status_code=202)


@router.get("/{bank_id}/sync/status")
def sync_status(
    bank_id: int,
    conn: sqlite3.Connection = Depends(connection),
    svc: Services = Depends(services),
) -> Response:
    repository.ensure_exists(conn, bank_id)
    return responses.json(svc.sync.status(conn, bank_id))


@router.post("/{bank_id}/sync/cancel")
def cancel_sync(
    bank_id: int,
    conn: sqlite3.Connection = Depends(connection),
    svc: Services = Depends(services),
) -> Response:
    repository.ensure_exists(conn, bank_id)
    if not svc.sync.cancel(bank_id):
        raise ApiError(409, "Für diesen Bank-Zugang läuft kein Abruf.")
    return responses.json(svc.sync.status(conn, bank_id))


@background_router.post("/auto-sync")
def auto_sync(
    conn: sqlite3.Connection = Depends(connection), svc: Services = Depends(services)
) -> Response:
    """Starts every access whose interval has passed since its last start."""
    now = svc.settings.wall_clock()
    started_at = last_started(conn)
    due = []
    for bank in repository.list_banks(conn):
        interval = bank["sync_interval_minutes"]
        if not interval or svc.sync.running(bank["id"]):
            continue
        last = started_at.get(bank["id"])
        if last is None or now - parse_iso_utc(last) >= interval * 60:
            due.append(bank["id"])
    started = []
    for bank_id in due:
        with svc.vault.key() as key:
            credentials = repository.credentials_for(conn, key, bank_id, now)
        try:
            svc.sync.start(credentials)
        except ApiError:
            continue  # started meanwhile by hand
        started.append(bank_id)
    return responses.json({"started": started})
