"""The long-lived parts of one running service, reachable from every request."""

from __future__ import annotations

from dataclasses import dataclass

from fastapi import Request

from app.auth.service import AuthService
from app.auth.vault import Vault
from app.config import Settings
from app.db.connection import Database
from app.sync.jobs import SyncManager
from app.transfers.jobs import TransferManager


@dataclass
class Services:
    settings: Settings
    db: Database
    vault: Vault
    auth: AuthService
    sync: SyncManager
    transfers: TransferManager


def services(request: Request) -> Services:
    return request.app.state.services
