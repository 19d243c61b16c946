"""A simulated bank for trying the program out and for tests (ZV_DEMO_BANK=1)."""

from __future__ import annotations

import threading
import time
from datetime import date, datetime, timedelta

from app.connectors import demo_data
from app.connectors.base import (
    ApprovalRequest,
    BankConnector,
    BankCredentials,
    Cancelled,
    ConnectorError,
    ExecutedTransfer,
    PendingTransfer,
    RemoteAccount,
    RemoteBalance,
    RemoteBooking,
    RemoteStatement,
    TransferOrder,
    TransferRefused,
)
from app.connectors.demo_orders import DemoOrderBook, ExecutedOrder
from app.money import format_euros

# A password the simulated bank always refuses, to try out a failed login.
REFUSED_PASSWORD = "falsch"


class DemoBank(BankConnector):
    def __init__(
        self,
        credentials: BankCredentials,
        approval_delay: float,
        now: demo_data.NowFunction = datetime.now,
        step_delay: float | None = None,
        orders: DemoOrderBook | None = None,
    ) -> None:
        self.credentials = credentials
        self.approval_delay = approval_delay
        # Each step takes a moment, as with a real bank, so its status can be seen.
        self.step_delay = min(approval_delay / 8, 0.5) if step_delay is None else step_delay
        self.poll_interval = max(0.02, min(1.0, approval_delay / 8))
        self.now = now
        self.orders = orders
        self._submitted: dict[str, float] = {}
        self.profile = demo_data.profile_for(
            credentials.kind, credentials.login, credentials.blz
        )

    def connect(self) -> ApprovalRequest | None:
        self._pause()
        if self.credentials.password == REFUSED_PASSWORD:
            raise ConnectorError(
                "Die Bank hat die Anmeldung abgelehnt: Anmeldename oder PIN ist falsch "
                "(simulierte Bank)."
            )
        if self.credentials.sca_valid:
            return None
        if self.credentials.kind == "paypal":
            return ApprovalRequest(
                "Bitte bestätigen Sie die Anmeldung von Zelvar in der PayPal-App "
                "(simulierte Bank)."
            )
        return ApprovalRequest(
            f"Umsatzabruf für {self.profile.owner}: Bitte den Zugriff von Zelvar auf Ihre "
            "Konten in der App freigeben (simulierte Bank)."
        )

    def await_approval(self, request: ApprovalRequest, cancelled: threading.Event) -> None:
        if cancelled.wait(self.approval_delay):
            raise Cancelled()

    def accounts(self) -> list[RemoteAccount]:
        self._pause()
        bic = demo_data.DEFAULT_BIC if self.credentials.kind == "fints" else None
        return [
            RemoteAccount(
                remote_key=account.remote_key,
                label=account.label,
                iban=account.iban,
                bic=bic if account.iban else None,
                owner_name=self.profile.owner,
                kind=self._account_kind(account.role),
                scope_hint=account.scope,
            )
            for account in self.profile.accounts
        ]

    def balance(self, account: RemoteAccount) -> RemoteBalance:
        now = self.now()
        return RemoteBalance(self._balance(account.remote_key, now), now.date())

    def _balance(self, remote_key: str, now: datetime) -> int:
        role = self._role_of(remote_key)
        sent = sum(
            o.amount_cents for o in self._executed(remote_key) if o.booking_date <= now.date()
        )
        return demo_data.balance_at(self.profile, role, now) - sent

    def _executed(self, remote_key: str) -> list[ExecutedOrder]:
        return self.orders.executed(remote_key) if self.orders is not None else []

    def bookings(self, account: RemoteAccount, since: date | None) -> list[RemoteBooking]:
        self._pause()
        now = self.now()
        start = demo_data.window_start(now)
        if since is not None:
            start = max(start, since)
        found = [
            RemoteBooking(
                booking_date=b.day,
                value_date=b.day,
                amount_cents=b.amount_cents,
                counterparty=b.counterparty,
                counterparty_iban=b.counterparty_iban,
                purpose=b.purpose,
                booking_text=b.booking_text,
            )
            for b in demo_data.bookings_until(self.profile, self._role(account), start, now)
        ]
        found += [
            RemoteBooking(
                booking_date=o.booking_date,
                value_date=o.booking_date,
                amount_cents=-o.amount_cents,
                counterparty=o.recipient_name,
                counterparty_iban=o.recipient_iban,
                purpose=o.purpose,
                booking_text="Überweisung",
                remote_id=order_booking_id(o.reference),
            )
            for o in self._executed(account.remote_key)
            if start <= o.booking_date <= now.date()
        ]
        found.sort(key=lambda b: b.booking_date)
        return found

    def statements(self, account: RemoteAccount) -> list[RemoteStatement]:
        self._pause()
        now = self.now()
        role = self._role(account)
        month_start = now.date().replace(day=1)
        found = []
        for _ in range(12):
            period_end = month_start - timedelta(days=1)
            month_start = period_end.replace(day=1)
            if period_end < demo_data.EPOCH:
                break
            closing_moment = datetime.combine(period_end, datetime.max.time())
            found.append(
                RemoteStatement(
                    year=period_end.year,
                    number=period_end.month,
                    period_start=month_start,
                    period_end=period_end,
                    closing_balance_cents=demo_data.balance_at(
                        self.profile, role, closing_moment
                    ),
                )
            )
        return list(reversed(found))

    def submit_transfer(self, order: TransferOrder) -> PendingTransfer:
        self._pause()
        if self.orders is None:
            raise TransferRefused("Die simulierte Bank nimmt hier keine Überweisungen an.")
        self._role_of(order.remote_key)
        if order.amount_cents > self._balance(order.remote_key, self.now()):
            raise TransferRefused(
                "Die Bank hat die Überweisung abgelehnt: Das Konto ist nicht ausreichend gedeckt "
                "(simulierte Bank)."
            )
        self.orders.receive(order, time.time())
        self._submitted[order.reference] = time.monotonic()
        return PendingTransfer(
            order.reference,
            f"Überweisung über {format_euros(order.amount_cents)} EUR an "
            f"{order.recipient_name}: Bitte in der App freigeben (simulierte Bank).",
        )

    def poll_transfer(self, pending: PendingTransfer) -> ExecutedTransfer | None:
        assert self.orders is not None
        submitted = self._submitted.get(pending.reference)
        # The user "approves" once the approval delay has passed.
        if submitted is None or time.monotonic() - submitted < self.approval_delay:
            return None
        day = self.now().date()
        if not self.orders.execute(pending.reference, day):
            raise ConnectorError(
                "Die Bank kennt diesen Auftrag nicht mehr als offen (simulierte Bank)."
            )
        return ExecutedTransfer(day, order_booking_id(pending.reference))

    def cancel_transfer(self, pending: PendingTransfer) -> None:
        if self.orders is not None:
            self.orders.drop(pending.reference)

    def _account_kind(self, role: str) -> str:
        if self.credentials.kind == "paypal":
            return "paypal"
        return "savings" if role == "savings" else "giro"

    def _role(self, account: RemoteAccount) -> str:
        return self._role_of(account.remote_key)

    def _role_of(self, remote_key: str) -> str:
        for candidate in self.profile.accounts:
            if candidate.remote_key == remote_key:
                return candidate.role
        raise ConnectorError("Dieses Konto kennt die simulierte Bank nicht.")

    def _pause(self) -> None:
        if self.step_delay > 0:
            time.sleep(self.step_delay)


def order_booking_id(reference: str) -> str:
    return f"order:{reference}"
