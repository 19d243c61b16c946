"""Picks the connector for a bank access."""

from __future__ import annotations

from collections.abc import Callable

from app.config import Settings
from app.connectors.base import BankConnector, BankCredentials
from app.connectors.demo_bank import DemoBank
from app.connectors.demo_orders import DemoOrderBook
from app.connectors.unavailable import UnavailableConnector

ConnectorFactory = Callable[[BankCredentials], BankConnector]


def connector_factory(settings: Settings) -> ConnectorFactory:
    orders = DemoOrderBook(settings.database_path)

    def create(credentials: BankCredentials) -> BankConnector:
        if settings.demo_bank:
            return DemoBank(credentials, settings.demo_bank_delay, orders=orders)
        return UnavailableConnector(credentials.kind)

    return create
