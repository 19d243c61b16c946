"""Answers built directly, without the framework's slow generic encoder."""

from __future__ import annotations

from typing import Any

from fastapi.responses import JSONResponse, Response


def json(content: Any, status_code: int = 200) -> JSONResponse:
    return JSONResponse(content, status_code=status_code)


def no_content() -> Response:
    return Response(status_code=204)
