"""/api/recurring: the finance plan."""

from __future__ import annotations

import sqlite3

from fastapi import APIRouter, Body, Depends, Query
from fastapi.responses import Response

from app import responses
from app.clock import iso_utc, local_date
from app.deps import connection, require_login
from app.recurring import detection, repository, schedule
from app.recurring.repository import RecurringBody
from app.services import Services, services

router = APIRouter(prefix="/api/recurring", dependencies=[Depends(require_login)])


@router.get("")
def list_recurring(
    conn: sqlite3.Connection = Depends(connection), svc: Services = Depends(services)
) -> Response:
    schedule.settle_paid(conn, local_date(svc.settings.wall_clock()))
    return responses.json(repository.list_recurring(conn))


@router.post("")
def create_recurring(
    body: RecurringBody,
    conn: sqlite3.Connection = Depends(connection),
    svc: Services = Depends(services),
) -> Response:
    recurring_id = repository.create_recurring(conn, body, iso_utc(svc.settings.wall_clock()))
    return responses.json(repository.get_recurring(conn, recurring_id), status_code=201)


@router.get("/upcoming")
def upcoming(
    days: int = Query(90, ge=0, le=3660),
    conn: sqlite3.Connection = Depends(connection),
    svc: Services = Depends(services),
) -> Response:
    today = local_date(svc.settings.wall_clock())
    schedule.settle_paid(conn, today)
    return responses.json(schedule.upcoming(conn, today, days))


@router.post("/detect")
def detect(
    min_occurrences: int = Query(2, ge=2, le=1000),
    conn: sqlite3.Connection = Depends(connection),
) -> Response:
    return responses.json({"candidates": detection.detect(conn, min_occurrences)})


@router.post("/from-detect")
def import_detected(
    bodies: list[RecurringBody] = Body(...),
    conn: sqlite3.Connection = Depends(connection),
    svc: Services = Depends(services),
) -> Response:
    now = iso_utc(svc.settings.wall_clock())
    return responses.json({"created": repository.import_candidates(conn, bodies, now)})


@router.put("/{recurring_id}")
def update_recurring(
    recurring_id: int, body: RecurringBody, conn: sqlite3.Connection = Depends(connection)
) -> Response:
    repository.update_recurring(conn, recurring_id, body)
    return responses.json(repository.get_recurring(conn, recurring_id))


@router.delete("/{recurring_id}")
def delete_recurring(
    recurring_id: int, conn: sqlite3.Connection = Depends(connection)
) -> Response:
    repository.delete_recurring(conn, recurring_id)
    return responses.no_content()
