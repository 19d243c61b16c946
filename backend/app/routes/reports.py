"""/api/reports: figures for the overview and statistics pages."""

from __future__ import annotations

import sqlite3

from fastapi import APIRouter, Depends, Query
from fastapi.responses import Response

from app import responses
from app.clock import local_date
from app.deps import connection, require_login
from app.reports.balance import balance_history
from app.reports.cashflow import cashflow_by_kind
from app.reports.categories import category_breakdown, year_matrix
from app.reports.months import monthly_summary
from app.reports.selection import Selection, check_direction, check_scope
from app.services import Services, services

router = APIRouter(prefix="/api/reports", dependencies=[Depends(require_login)])

MAX_DAYS = 3660


def selection(
    scope: str | None = None, account_ids: list[int] | None = Query(None)
) -> Selection:
    return Selection(check_scope(scope), tuple(account_ids or ()))


def this_year(svc: Services) -> int:
    return local_date(svc.settings.wall_clock()).year


@router.get("/cashflow-by-kind")
def cashflow(
    days: int = Query(90, ge=1, le=MAX_DAYS),
    chosen: Selection = Depends(selection),
    conn: sqlite3.Connection = Depends(connection),
    svc: Services = Depends(services),
) -> Response:
    today = local_date(svc.settings.wall_clock())
    return responses.json(cashflow_by_kind(conn, chosen, today, days))


@router.get("/monthly-summary")
def months(
    year: int | None = Query(None, ge=1900, le=2999),
    chosen: Selection = Depends(selection),
    conn: sqlite3.Connection = Depends(connection),
    svc: Services = Depends(services),
) -> Response:
    return responses.json(monthly_summary(conn, chosen, year or this_year(svc)))


@router.get("/category-breakdown")
def breakdown(
    direction: str | None = None,
    chosen: Selection = Depends(selection),
    conn: sqlite3.Connection = Depends(connection),
    svc: Services = Depends(services),
) -> Response:
    today = local_date(svc.settings.wall_clock())
    return responses.json(category_breakdown(conn, chosen, check_direction(direction), today))


@router.get("/year-matrix")
def matrix(
    year: int | None = Query(None, ge=1900, le=2999),
    direction: str | None = None,
    chosen: Selection = Depends(selection),
    conn: sqlite3.Connection = Depends(connection),
    svc: Services = Depends(services),
) -> Response:
    return responses.json(
        year_matrix(conn, chosen, check_direction(direction), year or this_year(svc))
    )


@router.get("/balance-history")
def balance(
    days: int = Query(180, ge=1, le=MAX_DAYS),
    chosen: Selection = Depends(selection),
    conn: sqlite3.Connection = Depends(connection),
    svc: Services = Depends(services),
) -> Response:
    today = local_date(svc.settings.wall_clock())
    return responses.json(balance_history(conn, chosen, today, days))
