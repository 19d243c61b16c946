"""ASGI entry point: `uvicorn app.main:app`."""

from __future__ import annotations

import logging

from fastapi import FastAPI

from app import api, errors
from app.auth.service import AuthService
from app.auth.vault import Vault
from app.clock import iso_local, iso_utc
from app.config import Settings, ensure_private_dir, load_settings
from app.connectors.registry import ConnectorFactory, connector_factory
from app.db.connection import Database
from app.db.migrations import migrate
from app.routes import (
    accounts,
    auth,
    banks,
    categories,
    export,
    recurring,
    reports,
    rules,
    transactions,
    transfers,
)
from app.security.host_guard import HostGuard
from app.services import Services
from app.static_files import SpaFiles
from app.sync.jobs import SyncManager
from app.sync.runs import recover_interrupted
from app.transfers.jobs import TransferManager
from app.transfers.repository import recover_interrupted as recover_transfers

log = logging.getLogger("zelvar")


def open_storage(settings: Settings) -> Database:
    """Creates or upgrades the database and clears what a kill may have left behind."""
    ensure_private_dir(settings.data_dir)
    db = Database(settings.database_path)
    db.prepare()
    now = settings.wall_clock()
    with db.session() as conn:
        migrate(conn)
        interrupted = recover_interrupted(conn, iso_utc(now))
        cut_off = recover_transfers(conn, iso_utc(now), iso_local(now))
    if interrupted:
        log.warning("%d unterbrochene(r) Abruf(e) als abgebrochen vermerkt", interrupted)
    if cut_off:
        log.warning("%d unterbrochene Überweisung(en) als fehlgeschlagen vermerkt", cut_off)
    return db


def create_app(
    settings: Settings | None = None, connectors: ConnectorFactory | None = None
) -> FastAPI:
    settings = settings or load_settings()
    db = open_storage(settings)
    vault = Vault(settings.clock, settings.idle_timeout_seconds)
    factory = connectors or connector_factory(settings)
    services = Services(
        settings=settings,
        db=db,
        vault=vault,
        auth=AuthService(db, vault, settings),
        sync=SyncManager(db, factory, settings.wall_clock),
        transfers=TransferManager(db, factory, settings.wall_clock),
    )
    services.auth.purge_expired_resume()

    # No interactive docs: their paths belong to the web interface.
    app = FastAPI(title="Zelvar", docs_url=None, redoc_url=None, openapi_url=None)
    app.state.settings = settings
    app.state.services = services
    errors.install(app)
    app.add_middleware(HostGuard)

    app.include_router(api.router)
    for module in (
        auth, accounts, banks, categories, transactions, rules, recurring, reports, export,
        transfers,
    ):
        app.include_router(module.router)
    app.include_router(banks.background_router)
    app.include_router(api.fallback_router)
    app.add_api_route(
        "/{path:path}",
        SpaFiles(settings.static_dir).serve,
        methods=["GET", "HEAD"],
        include_in_schema=False,
    )

    @app.on_event("shutdown")
    def stop_background_work() -> None:
        services.sync.shutdown()
        services.transfers.shutdown()
        services.vault.close()
        services.db.close()

    return app


app = create_app()
