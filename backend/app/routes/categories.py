"""/api/categories."""

from __future__ import annotations

import sqlite3

from fastapi import APIRouter, Depends
from fastapi.responses import Response

from app import responses
from app.categories import repository
from app.categories.repository import CategoryBody
from app.clock import iso_utc
from app.deps import connection, require_login
from app.services import Services, services

router = APIRouter(prefix="/api/categories", dependencies=[Depends(require_login)])


@router.get("")
def list_categories(conn: sqlite3.Connection = Depends(connection)) -> Response:
    return responses.json(repository.list_categories(conn))


@router.post("")
def create_category(
    body: CategoryBody,
    conn: sqlite3.Connection = Depends(connection),
    svc: Services = Depends(services),
) -> Response:
    category_id = repository.create_category(conn, body, iso_utc(svc.settings.wall_clock()))
    return responses.json(repository.get_category(conn, category_id), status_code=201)


@router.put("/{category_id}")
def update_category(
    category_id: int, body: CategoryBody, conn: sqlite3.Connection = Depends(connection)
) -> Response:
    repository.update_category(conn, category_id, body)
    return responses.json(repository.get_category(conn, category_id))


@router.delete("/{category_id}")
def delete_category(category_id: int, conn: sqlite3.Connection = Depends(connection)) -> Response:
    return responses.json(repository.delete_category(conn, category_id))
