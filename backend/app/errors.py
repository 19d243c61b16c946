"""Every error leaves the service as JSON {"detail": "<German text>"}."""

from __future__ import annotations

import logging
from collections.abc import Mapping, Sequence
from typing import Any

from fastapi import FastAPI, Request
from fastapi.exceptions import RequestValidationError
from fastapi.responses import JSONResponse
from starlette.exceptions import HTTPException as StarletteHTTPException

log = logging.getLogger("zelvar")

NOT_FOUND = "Nicht gefunden"
INTERNAL_ERROR = "Interner Fehler im Dienst. Einzelheiten stehen in seinem Protokoll."

# The few English texts the framework produces itself.
FRAMEWORK_TEXTS = {
    "Not Found": NOT_FOUND,
    "Method Not Allowed": "Diese Methode ist hier nicht erlaubt",
    "There was an error parsing the body": "Der Inhalt der Anfrage ist nicht lesbar",
}

FIELD_LABELS = {
    "pin": "PIN",
    "old_pin": "Aktuelle PIN",
    "new_pin": "Neue PIN",
    "token": "Token",
    "name": "Name",
    "kind": "Art",
    "blz": "BLZ",
    "fints_url": "FinTS-URL",
    "tan_method": "TAN-Verfahren",
    "login": "Anmeldename",
    "password": "Online-PIN",
    "sync_interval_minutes": "Auto-Sync",
    "label": "Bezeichnung",
    "include_in_total": "In Gesamt einbeziehen",
    "scope": "Bereich",
    "direction": "Richtung",
    "color": "Farbe",
    "parent_id": "Oberkategorie",
    "category_id": "Kategorie",
    "reviewed": "Kontiert",
    "pattern": "Muster",
    "field": "Feld",
    "priority": "Priorität",
    "apply_to": "Anwenden auf",
    "limit": "limit",
    "offset": "offset",
    "q": "Suche",
    "date_from": "Datum ab",
    "date_to": "Datum bis",
    "account_ids": "Konten",
    "ledger_account": "Sachkonto",
    "days": "Tage",
    "year": "Jahr",
    "min_occurrences": "Mindestanzahl",
    "amount": "Betrag",
    "next_due": "Nächste Fälligkeit",
    "interval_days": "Intervall",
    "account_id": "Quellkonto",
    "recipient_iban": "Empfänger-IBAN",
    "recipient_name": "Empfänger-Name",
    "purpose": "Verwendungszweck",
}


BOOL_ERRORS = ("value_error.strictbool", "value_error.bool")


class ApiError(Exception):
    """An expected refusal: status and German text for the user."""

    def __init__(
        self, status_code: int, detail: str, headers: Mapping[str, str] | None = None
    ) -> None:
        super().__init__(detail)
        self.status_code = status_code
        self.detail = detail
        self.headers = dict(headers or {})


def _problem(error: Mapping[str, Any]) -> str:
    kind = str(error.get("type", ""))
    ctx = error.get("ctx") or {}
    if kind == "value_error.missing":
        return "fehlt"
    if kind == "type_error.none.not_allowed":
        return "darf nicht leer sein"
    if kind.startswith("type_error.integer") or kind == "value_error.integer":
        return "muss eine ganze Zahl sein"
    if kind.startswith("type_error.bool") or kind in BOOL_ERRORS:
        return "muss true oder false sein"
    if kind.startswith("type_error.str"):
        return "muss ein Text sein"
    if kind.startswith("type_error.list"):
        return "muss eine Liste sein"
    if kind.startswith("type_error.dict"):
        return "muss ein JSON-Objekt sein"
    if kind.startswith("value_error.date"):
        return "muss ein Datum der Form JJJJ-MM-TT sein"
    if kind == "value_error.any_str.max_length":
        return f"ist zu lang (höchstens {ctx.get('limit_value')} Zeichen)"
    if kind == "value_error.any_str.min_length":
        return f"ist zu kurz (mindestens {ctx.get('limit_value')} Zeichen)"
    if kind in ("value_error.number.not_ge", "value_error.number.not_gt"):
        return f"ist zu klein (mindestens {ctx.get('limit_value')})"
    if kind in ("value_error.number.not_le", "value_error.number.not_lt"):
        return f"ist zu groß (höchstens {ctx.get('limit_value')})"
    if kind == "value_error.const":
        permitted = ", ".join(str(v) for v in ctx.get("permitted", ()))
        return f"hat einen ungültigen Wert (erlaubt: {permitted})"
    if kind == "value_error":
        return str(error.get("msg", "ist ungültig"))
    return "ist ungültig"


def validation_detail(errors: Sequence[Mapping[str, Any]]) -> str:
    texts = []
    for error in errors:
        loc = [str(part) for part in error.get("loc", ()) if part not in ("body", "query")]
        if error.get("type") == "value_error.jsondecode":
            return "Die Anfrage enthält kein gültiges JSON."
        problem = _problem(error)
        names = [p for p in loc if not p.isdigit()]
        positions = [p for p in loc if p.isdigit()]
        if error.get("type") == "value_error" and not names:
            texts.append(problem)
        elif names:
            label = FIELD_LABELS.get(names[-1], names[-1])
            texts.append(f"„{label}“ {problem}")
        elif positions:
            texts.append(f"Eintrag {int(positions[-1]) + 1} der Liste {problem}")
        else:
            texts.append(f"Die Anfrage {problem}")
    unique = list(dict.fromkeys(texts))
    return "Ungültige Eingabe: " + "; ".join(unique[:3]) + "."


async def api_error(_: Request, exc: Exception) -> JSONResponse:
    assert isinstance(exc, ApiError)
    return JSONResponse({"detail": exc.detail}, status_code=exc.status_code, headers=exc.headers)


async def request_validation_error(_: Request, exc: Exception) -> JSONResponse:
    assert isinstance(exc, RequestValidationError)
    errors = exc.errors()
    # A malformed id in the path names no existing record.
    if any(tuple(e.get("loc", ()))[:1] == ("path",) for e in errors):
        return JSONResponse({"detail": NOT_FOUND}, status_code=404)
    return JSONResponse({"detail": validation_detail(errors)}, status_code=422)


async def http_error(_: Request, exc: Exception) -> JSONResponse:
    assert isinstance(exc, StarletteHTTPException)
    detail = FRAMEWORK_TEXTS.get(str(exc.detail), exc.detail)
    headers = getattr(exc, "headers", None)
    return JSONResponse({"detail": detail}, status_code=exc.status_code, headers=headers)


async def unexpected_error(request: Request, exc: Exception) -> JSONResponse:
    # Tracebacks name code, not values: no PIN or password reaches the log this way.
    log.error("Unerwarteter Fehler bei %s %s", request.method, request.url.path, exc_info=exc)
    return JSONResponse({"detail": INTERNAL_ERROR}, status_code=500)


def install(app: FastAPI) -> None:
    app.add_exception_handler(ApiError, api_error)
    app.add_exception_handler(RequestValidationError, request_validation_error)
    app.add_exception_handler(StarletteHTTPException, http_error)
    app.add_exception_handler(Exception, unexpected_error)
