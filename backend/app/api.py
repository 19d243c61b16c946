"""The readiness check and the JSON answer for unknown paths below /api."""

from __future__ import annotations

from fastapi import APIRouter
from fastapi.responses import JSONResponse

ALL_METHODS = ["GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"]

router = APIRouter(prefix="/api")


@router.get("/health")
async def health() -> dict[str, str]:
    return {"status": "ok"}


async def not_found() -> JSONResponse:
    return JSONResponse({"detail": "Nicht gefunden"}, status_code=404)


# Every other /api path, so that the web fallback never answers below /api with HTML.
# Include it after all real API routers: routes match in the order they were added.
fallback_router = APIRouter(prefix="/api")
fallback_router.add_api_route("", not_found, methods=ALL_METHODS, include_in_schema=False)
fallback_router.add_api_route(
    "/{rest:path}", not_found, methods=ALL_METHODS, include_in_schema=False
)
