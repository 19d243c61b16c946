"""/api/rules: categorisation rules, their preview and application."""

from __future__ import annotations

import sqlite3

from fastapi import APIRouter, Depends
from fastapi.responses import Response

from app import responses
from app.clock import iso_utc
from app.deps import connection, require_login
from app.rules import repository
from app.rules.repository import APPLY_MODES, RuleBody, RuleTestBody, check_scope
from app.services import Services, services

router = APIRouter(prefix="/api/rules", dependencies=[Depends(require_login)])


@router.get("")
def list_rules(conn: sqlite3.Connection = Depends(connection)) -> Response:
    return responses.json(repository.list_rules(conn))


@router.post("")
def create_rule(
    body: RuleBody,
    apply_to: str = "none",
    conn: sqlite3.Connection = Depends(connection),
    svc: Services = Depends(services),
) -> Response:
    mode = check_scope(apply_to, APPLY_MODES)
    now = iso_utc(svc.settings.wall_clock())
    rule_id, applied = repository.create_rule(conn, body, now, mode)
    return responses.json({**repository.get_rule(conn, rule_id), "applied": applied}, 201)


@router.post("/test")
def preview_rule(body: RuleTestBody, conn: sqlite3.Connection = Depends(connection)) -> Response:
    return responses.json(repository.preview_rule(conn, body))


@router.put("/{rule_id}")
def update_rule(
    rule_id: int, body: RuleBody, conn: sqlite3.Connection = Depends(connection)
) -> Response:
    repository.update_rule(conn, rule_id, body)
    return responses.json(repository.get_rule(conn, rule_id))


@router.delete("/{rule_id}")
def delete_rule(rule_id: int, conn: sqlite3.Connection = Depends(connection)) -> Response:
    repository.delete_rule(conn, rule_id)
    return responses.no_content()


@router.post("/{rule_id}/apply")
def apply_rule(
    rule_id: int, scope: str = "unreviewed", conn: sqlite3.Connection = Depends(connection)
) -> Response:
    applied = repository.apply_rule(conn, rule_id, check_scope(scope))
    return responses.json({"applied": applied})
