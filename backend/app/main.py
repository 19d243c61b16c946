"""ASGI entry point: `uvicorn app.main:app`."""

from __future__ import annotations

from fastapi import FastAPI

from app import api
from app.config import Settings, ensure_private_dir, load_settings
from app.static_files import SpaFiles


def create_app(settings: Settings | None = None) -> FastAPI:
    settings = settings or load_settings()
    ensure_private_dir(settings.data_dir)

    # No interactive docs: their paths belong to the web interface.
    app = FastAPI(title="Zelvar", docs_url=None, redoc_url=None, openapi_url=None)
    app.state.settings = settings

    app.include_router(api.router)
    app.include_router(api.fallback_router)
    app.add_api_route(
        "/{path:path}",
        SpaFiles(settings.static_dir).serve,
        methods=["GET", "HEAD"],
        include_in_schema=False,
    )
    return app


app = create_app()
