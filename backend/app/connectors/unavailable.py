"""Stands in for the bank protocols that this build cannot speak."""

from __future__ import annotations

import threading
from datetime import date

from app.connectors.base import (
    ApprovalRequest,
    BankConnector,
    ConnectorError,
    PendingTransfer,
    RemoteAccount,
    RemoteBalance,
    RemoteBooking,
    RemoteStatement,
    TransferOrder,
    TransferRefused,
)

HINT = "Zum Ausprobieren den Dienst mit ZV_DEMO_BANK=1 starten (simulierte Bank)."
MESSAGES = {
    "fints": "Die Verbindung zu Banken über FinTS/HBCI ist in dieser Version nicht enthalten; "
    "die Bank wurde nicht kontaktiert. " + HINT,
    "paypal": "Die Verbindung zu PayPal ist in dieser Version nicht enthalten; PayPal wurde "
    "nicht kontaktiert. " + HINT,
}


class UnavailableConnector(BankConnector):
    def __init__(self, kind: str) -> None:
        self.message = MESSAGES.get(kind, "Diese Art von Bank-Zugang wird nicht unterstützt.")

    def connect(self) -> ApprovalRequest | None:
        raise ConnectorError(self.message)

    def await_approval(self, request: ApprovalRequest, cancelled: threading.Event) -> None:
        raise ConnectorError(self.message)

    def accounts(self) -> list[RemoteAccount]:
        raise ConnectorError(self.message)

    def balance(self, account: RemoteAccount) -> RemoteBalance:
        raise ConnectorError(self.message)

    def bookings(self, account: RemoteAccount, since: date | None) -> list[RemoteBooking]:
        raise ConnectorError(self.message)

    def statements(self, account: RemoteAccount) -> list[RemoteStatement]:
        raise ConnectorError(self.message)

    def submit_transfer(self, order: TransferOrder) -> PendingTransfer:
        raise TransferRefused(self.message)
