"""What the synchronisation needs from a bank connection."""

from __future__ import annotations

import threading
from abc import ABC, abstractmethod
from dataclasses import dataclass, field
from datetime import date


class ConnectorError(Exception):
    """The bank (or the connection to it) refused; the text is shown to the user."""


class Cancelled(Exception):
    """The user cancelled while the connector was waiting."""


class TransferRefused(ConnectorError):
    """The bank refused the transfer order; it will not be executed."""


TRANSFERS_UNSUPPORTED = "Über diesen Bank-Zugang sind keine Überweisungen möglich."


@dataclass(frozen=True)
class BankCredentials:
    bank_id: int
    kind: str
    name: str
    blz: str | None
    fints_url: str | None
    tan_method: str | None
    login: str
    password: str = field(repr=False)
    # A strong customer authentication confirmed recently enough that the bank will not ask.
    sca_valid: bool = False


@dataclass(frozen=True)
class ApprovalRequest:
    challenge: str


@dataclass(frozen=True)
class RemoteAccount:
    remote_key: str
    label: str
    iban: str | None
    bic: str | None
    owner_name: str | None
    kind: str
    currency: str = "EUR"
    # business or private, as far as the connector can tell.
    scope_hint: str = "private"


@dataclass(frozen=True)
class RemoteBalance:
    amount_cents: int
    date: date


@dataclass(frozen=True)
class RemoteBooking:
    booking_date: date
    amount_cents: int
    counterparty: str | None
    counterparty_iban: str | None
    purpose: str | None
    booking_text: str | None = None
    value_date: date | None = None
    currency: str = "EUR"
    # The bank's own id for the booking, where it gives one.
    remote_id: str | None = None


@dataclass(frozen=True)
class RemoteStatement:
    year: int
    number: int
    period_start: date
    period_end: date
    closing_balance_cents: int | None
    media_type: str | None = None
    document: bytes | None = None


@dataclass(frozen=True)
class TransferOrder:
    # End-to-end reference: names the order at the bank, which takes it only once.
    reference: str
    remote_key: str
    source_iban: str
    recipient_iban: str
    recipient_name: str
    amount_cents: int
    purpose: str


@dataclass(frozen=True)
class PendingTransfer:
    """An order the bank holds until the user approves it in the banking app."""

    reference: str
    challenge: str


@dataclass(frozen=True)
class ExecutedTransfer:
    booking_date: date
    # The bank's id of the debit booking; a later synchronisation brings the same booking.
    remote_id: str


class BankConnector(ABC):
    """One session with one bank access. Methods block; errors are ConnectorError."""

    @abstractmethod
    def connect(self) -> ApprovalRequest | None:
        """Logs in; answers the approval the bank asks for, or None."""

    @abstractmethod
    def await_approval(self, request: ApprovalRequest, cancelled: threading.Event) -> None:
        """Returns once the user has approved in the banking app; raises Cancelled."""

    @abstractmethod
    def accounts(self) -> list[RemoteAccount]: ...

    @abstractmethod
    def balance(self, account: RemoteAccount) -> RemoteBalance: ...

    @abstractmethod
    def bookings(self, account: RemoteAccount, since: date | None) -> list[RemoteBooking]:
        """Bookings from `since` on (all the bank offers when None), oldest first."""

    @abstractmethod
    def statements(self, account: RemoteAccount) -> list[RemoteStatement]: ...

    # Seconds between two questions to the bank whether a transfer was approved.
    poll_interval = 1.0

    def submit_transfer(self, order: TransferOrder) -> PendingTransfer:
        """Hands the order to the bank, which asks for approval; raises TransferRefused."""
        raise TransferRefused(TRANSFERS_UNSUPPORTED)

    def poll_transfer(self, pending: PendingTransfer) -> ExecutedTransfer | None:
        """The executed transfer once the user has approved it, None while it waits."""
        raise ConnectorError(TRANSFERS_UNSUPPORTED)

    def cancel_transfer(self, pending: PendingTransfer) -> None:
        """Withdraws an order that is still waiting for approval."""
        raise ConnectorError(TRANSFERS_UNSUPPORTED)

    def close(self) -> None:  # noqa: B027 - optional hook
        """Ends the session."""
