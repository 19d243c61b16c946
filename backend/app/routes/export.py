"""/api/export: the accounting export as a file to download."""

from __future__ import annotations

import sqlite3
from datetime import datetime

from fastapi import APIRouter, Depends, Query
from fastapi.responses import Response

from app.clock import local_date
from app.deps import connection, require_login
from app.export.datev import export_year, file_name
from app.reports.selection import check_scope
from app.services import Services, services

class CsvFile(Response):
    media_type = "text/csv"
    charset = "windows-1252"


router = APIRouter(prefix="/api/export", dependencies=[Depends(require_login)])


@router.get("/datev")
def datev(
    year: int | None = Query(None, ge=1900, le=2999),
    scope: str | None = None,
    conn: sqlite3.Connection = Depends(connection),
    svc: Services = Depends(services),
) -> Response:
    now = svc.settings.wall_clock()
    chosen_year = year or local_date(now).year
    chosen_scope = check_scope(scope)
    content = export_year(conn, chosen_year, chosen_scope, datetime.fromtimestamp(now))
    return CsvFile(
        content,
        headers={
            "Content-Disposition": f'attachment; filename="{file_name(chosen_year, chosen_scope)}"',
            "Cache-Control": "no-store",
        },
    )
