"""Credit transfers: the checks, every status of the job, cancelling, the simulated bank."""

from __future__ import annotations

import threading
import time
from collections.abc import Callable, Iterator
from datetime import date

import pytest
from fastapi.testclient import TestClient
from helpers import BANK, BUSINESS_IBAN, PRIVATE_IBAN, add_bank, log_in, seed, sync

from app.config import Settings
from app.connectors.base import (
    ApprovalRequest,
    BankConnector,
    BankCredentials,
    ExecutedTransfer,
    PendingTransfer,
    RemoteAccount,
    RemoteBalance,
    RemoteBooking,
    RemoteStatement,
    TransferOrder,
    TransferRefused,
)

RECIPIENT = "DE89370400440532013000"
REQUEST = {"recipient_iban": "de89 3704 0044 0532 0130 00", "recipient_name": "Max Mustermann",
           "amount": "12,50", "purpose": "Rechnung 2026-001"}


@pytest.fixture
def giro(user: TestClient) -> int:
    return seed(user, {"Girokonto": ("private", PRIVATE_IBAN, [])})["Girokonto"]


def validate(client: TestClient, **changes: object) -> dict:
    response = client.post("/api/transfer/validate", json={**REQUEST, **changes})
    assert response.status_code == 200, response.text
    return response.json()


@pytest.mark.parametrize(
    ("iban", "formatted"),
    [
        ("DE89 3704 0044 0532 0130 00", "DE89 3704 0044 0532 0130 00"),
        ("de89370400440532013000", "DE89 3704 0044 0532 0130 00"),  # lower case, no spaces
        ("  DE89 3704 0044 0532 0130 00 ", "DE89 3704 0044 0532 0130 00"),
        ("GB82 WEST 1234 5698 7654 32", "GB82 WEST 1234 5698 7654 32"),
        ("FR14 2004 1010 0505 0001 3M02 606", "FR14 2004 1010 0505 0001 3M02 606"),
        ("nl91abna0417164300", "NL91 ABNA 0417 1643 00"),
        ("AT611904300234573201", "AT61 1904 3002 3457 3201"),
        ("CH9300762011623852957", "CH93 0076 2011 6238 5295 7"),
    ],
)
def test_valid_ibans(user: TestClient, giro: int, iban: str, formatted: str) -> None:
    assert validate(user, account_id=giro, recipient_iban=iban) == {
        "valid": True, "iban_formatted": formatted}


@pytest.mark.parametrize(
    ("changes", "error"),
    [
        ({"recipient_iban": "DE89 3704 0044 0532 0130 01"},
         "Die Prüfziffer der IBAN stimmt nicht. Bitte auf Tippfehler prüfen."),
        ({"recipient_iban": "DE89 3704 0044 0532 0130 0"},
         "Eine IBAN aus DE hat 22 Zeichen, diese hat 21."),
        ({"recipient_iban": "GB82 WEST 1234 5698 7654 321"},
         "Eine IBAN aus GB hat 22 Zeichen, diese hat 23."),
        ({"recipient_iban": "XX89 3704 0044 0532 0130 00"},
         "Die IBAN beginnt nicht mit einem bekannten Ländercode („XX“)."),
        ({"recipient_iban": "DE89-3704-0044"},
         "Die IBAN darf nur Buchstaben, Ziffern und Leerzeichen enthalten."),
        ({"recipient_iban": ""}, "Bitte die IBAN des Empfängers angeben."),
        ({"recipient_iban": "SA03 8000 0000 6080 1016 7519"},
         "SEPA-Überweisungen sind nur in SEPA-Länder möglich; SA gehört nicht dazu."),
        ({"recipient_iban": PRIVATE_IBAN}, "Empfänger-IBAN und Quellkonto sind dasselbe Konto."),
        ({"recipient_name": "  "}, "Bitte „Empfänger-Name“ angeben."),
        ({"recipient_name": "M" * 71}, "„Empfänger-Name“ ist zu lang (71 Zeichen, höchstens"),
        ({"recipient_name": "max@example.de"},
         "„Empfänger-Name“ enthält Zeichen, die SEPA nicht zulässt: @."),
        ({"purpose": "x" * 141}, "„Verwendungszweck“ ist zu lang (141 Zeichen"),
        ({"purpose": "Danke! 😀"},
         "„Verwendungszweck“ enthält Zeichen, die SEPA nicht zulässt: ! 😀."),
        ({"amount": ""}, "Bitte einen Betrag angeben."),
        ({"amount": "12,345"}, "„Betrag“ muss eine positive Zahl mit höchstens zwei"),
        ({"amount": "-5"}, "„Betrag“ muss eine positive Zahl mit höchstens zwei"),
        ({"amount": "1.234,56"}, "„Betrag“ muss eine positive Zahl mit höchstens zwei"),
        ({"amount": "abc"}, "„Betrag“ muss eine positive Zahl mit höchstens zwei"),
        ({"amount": "0,00"}, "„Betrag“ muss größer als 0 sein."),
        ({"account_id": 9999}, "Das Quellkonto gibt es nicht."),
        ({"account_id": None}, "Bitte ein Quellkonto wählen."),
    ],
)
def test_invalid_requests(user: TestClient, giro: int, changes: dict, error: str) -> None:
    answer = validate(user, **{"account_id": giro, **changes})
    assert answer["valid"] is False
    assert any(e.startswith(error) for e in answer["errors"]), answer["errors"]


@pytest.mark.parametrize("amount", ["12,50", "12.50", "12,5", "0,01", "1000", " 7 "])
def test_amounts_with_comma_or_point(user: TestClient, giro: int, amount: str) -> None:
    assert validate(user, account_id=giro, amount=amount)["valid"] is True


def test_several_problems_are_all_named(user: TestClient, giro: int) -> None:
    answer = validate(user, account_id=giro, recipient_iban="DE00", recipient_name="",
                      amount="x")
    assert len(answer["errors"]) == 3


def test_initiate_checks_again_and_stores_nothing_when_invalid(
    user: TestClient, giro: int
) -> None:
    response = user.post("/api/transfer/initiate", json={**REQUEST, "account_id": giro,
                                                          "amount": "0"})
    assert response.status_code == 422
    assert response.json()["detail"] == "„Betrag“ muss größer als 0 sein."
    assert user.get("/api/transfer/1/status").status_code == 404


class SteeredBank(BankConnector):
    """A bank whose every step waits until the test lets it go on."""

    def __init__(self) -> None:
        self.gates = {name: threading.Event() for name in ("open", "login", "poll", "approve")}
        self.submitted: list[TransferOrder] = []
        self.withdrawn: list[str] = []
        self.refusal: str | None = None
        self.polls = 0
        self.poll_interval = 0.005

    def factory(self, credentials: BankCredentials) -> BankConnector:
        self.gates["open"].wait(30)
        return self

    def connect(self) -> ApprovalRequest | None:
        self.gates["login"].wait(30)
        return None

    def await_approval(self, request: ApprovalRequest, cancelled: threading.Event) -> None:
        raise AssertionError("no login approval here")

    def submit_transfer(self, order: TransferOrder) -> PendingTransfer:
        self.submitted.append(order)
        if self.refusal:
            raise TransferRefused(self.refusal)
        return PendingTransfer(order.reference, "Bitte in der App freigeben.")

    def poll_transfer(self, pending: PendingTransfer) -> ExecutedTransfer | None:
        self.polls += 1
        if self.polls == 1:
            self.gates["poll"].wait(30)
            return None
        if self.gates["approve"].is_set():
            return ExecutedTransfer(date(2026, 3, 16), f"order:{pending.reference}")
        return None

    def cancel_transfer(self, pending: PendingTransfer) -> None:
        self.withdrawn.append(pending.reference)

    def accounts(self) -> list[RemoteAccount]:
        return []

    def balance(self, account: RemoteAccount) -> RemoteBalance:
        raise AssertionError

    def bookings(self, account: RemoteAccount, since: date | None) -> list[RemoteBooking]:
        return []

    def statements(self, account: RemoteAccount) -> list[RemoteStatement]:
        return []


def wait_for(client: TestClient, transfer_id: int, wanted: Callable[[dict], bool]) -> dict:
    """Polls the status until `wanted` holds (generous deadline, no timing check)."""
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        status = client.get(f"/api/transfer/{transfer_id}/status").json()
        if wanted(status):
            return status
        time.sleep(0.002)
    raise AssertionError(f"Status nicht erreicht: {status}")


def is_(*states: str) -> Callable[[dict], bool]:
    return lambda status: status["status"] in states


@pytest.fixture
def steered(
    settings: Settings, make_client: Callable[..., TestClient]
) -> Iterator[tuple[TestClient, SteeredBank, int]]:
    bank = SteeredBank()
    client = make_client(settings, bank.factory)
    log_in(client)
    account = seed(client, {"Girokonto": ("private", PRIVATE_IBAN, [])})["Girokonto"]
    yield client, bank, account
    for gate in bank.gates.values():
        gate.set()


def start(client: TestClient, account: int, **changes: object) -> int:
    response = client.post("/api/transfer/initiate", json={**REQUEST, "account_id": account,
                                                            **changes})
    assert response.status_code == 201, response.text
    return response.json()["id"]


def steps(client: TestClient, transfer_id: int) -> list[str]:
    return [e["step"] for e in client.get(f"/api/transfer/{transfer_id}/protocol").json()[
        "protocol"]]


def test_a_transfer_goes_through_every_status_and_books_the_debit(steered) -> None:
    client, bank, account = steered
    transfer_id = start(client, account)
    status = client.get(f"/api/transfer/{transfer_id}/status").json()
    assert {k: status[k] for k in ("status", "tan_challenge", "amount", "recipient_name",
                                   "recipient_iban", "message")} == {
        "status": "initiated", "tan_challenge": None, "amount": "12,50",
        "recipient_name": "Max Mustermann", "recipient_iban": "DE89 3704 0044 0532 0130 00",
        "message": None}
    bank.gates["open"].set()
    wait_for(client, transfer_id, is_("connecting"))
    assert bank.submitted == []
    bank.gates["login"].set()
    status = wait_for(client, transfer_id, is_("tan_requested"))
    assert status["tan_challenge"] == "Bitte in der App freigeben."
    bank.gates["poll"].set()
    status = wait_for(client, transfer_id, is_("tan_polling"))
    assert status["tan_challenge"] == "Bitte in der App freigeben."
    bank.gates["approve"].set()
    status = wait_for(client, transfer_id, is_("completed"))
    assert status["tan_challenge"] is None and status["message"] is None

    assert len(bank.submitted) == 1
    order = bank.submitted[0]
    assert (order.amount_cents, order.recipient_iban, order.source_iban) == (
        1250, RECIPIENT, PRIVATE_IBAN)
    assert steps(client, transfer_id) == [
        "ANGELEGT", "VERBINDUNG", "AUFTRAG", "TAN", "TAN", "AUSGEFÜHRT"]
    entry = client.get(f"/api/transfer/{transfer_id}/protocol").json()["protocol"][0]
    assert entry["ts"][10] == "T" and entry["ts"][11:19].count(":") == 2
    [debit] = client.get("/api/transactions").json()
    assert (debit["amount"], debit["counterparty"], debit["purpose"], debit["booking_date"]) == (
        -12.5, "Max Mustermann", "Rechnung 2026-001", "2026-03-16")
    assert client.get("/api/accounts").json()[0]["balance"] == 987.5
    assert client.post(f"/api/transfer/{transfer_id}/cancel").status_code == 409


def test_cancel_while_waiting_for_approval_withdraws_the_order(steered) -> None:
    client, bank, account = steered
    for gate in ("open", "login", "poll"):
        bank.gates[gate].set()
    transfer_id = start(client, account)
    wait_for(client, transfer_id, is_("tan_polling"))
    response = client.post(f"/api/transfer/{transfer_id}/cancel")
    assert response.status_code == 200
    status = wait_for(client, transfer_id, is_("cancelled"))
    assert "nicht ausgeführt" in status["message"]
    assert bank.withdrawn == [bank.submitted[0].reference]
    assert steps(client, transfer_id)[-1] == "ABGEBROCHEN"
    assert client.get("/api/transactions").json() == []
    assert client.post(f"/api/transfer/{transfer_id}/cancel").status_code == 409


def test_cancel_before_the_order_left_sends_nothing(steered) -> None:
    client, bank, account = steered
    bank.gates["open"].set()
    transfer_id = start(client, account)
    wait_for(client, transfer_id, is_("connecting"))
    cancelling = threading.Thread(
        target=lambda: client.post(f"/api/transfer/{transfer_id}/cancel"))
    cancelling.start()
    job = client.app.state.services.transfers.job(transfer_id)
    assert job.cancelled.wait(30)
    bank.gates["login"].set()
    cancelling.join()
    status = wait_for(client, transfer_id, is_("cancelled"))
    assert "bevor sie an die Bank ging" in status["message"]
    assert bank.submitted == []


def test_a_refusal_of_the_bank_fails_the_transfer(steered) -> None:
    client, bank, account = steered
    bank.refusal = "Die Bank hat die Überweisung abgelehnt: Konto gesperrt."
    for gate in bank.gates.values():
        gate.set()
    transfer_id = start(client, account)
    status = wait_for(client, transfer_id, is_("failed"))
    assert status["message"] == (
        "Die Bank hat die Überweisung abgelehnt: Konto gesperrt. Die Überweisung wurde nicht "
        "ausgeführt.")
    protocol = client.get(f"/api/transfer/{transfer_id}/protocol").json()["protocol"]
    assert protocol[-1]["step"] == "FEHLER" and protocol[-1]["detail"] == status["message"]


def test_the_same_transfer_twice_at_once_is_refused(steered) -> None:
    client, bank, account = steered
    first = start(client, account)
    response = client.post("/api/transfer/initiate", json={**REQUEST, "account_id": account})
    assert response.status_code == 409
    assert "gleiche Überweisung" in response.json()["detail"]
    # Another amount is another transfer.
    assert start(client, account, amount="12,51") != first


def test_without_the_simulated_bank_the_job_fails_clearly(
    settings: Settings, make_client: Callable[..., TestClient]
) -> None:
    client = make_client(Settings(**{**settings.__dict__, "demo_bank": False}))
    log_in(client)
    account = seed(client, {"Girokonto": ("private", PRIVATE_IBAN, [])})["Girokonto"]
    transfer_id = start(client, account)
    status = wait_for(client, transfer_id, is_("failed"))
    assert "FinTS/HBCI ist in dieser Version nicht enthalten" in status["message"]
    assert status["message"].endswith("Die Überweisung wurde nicht ausgeführt.")
    assert "AUFTRAG" not in steps(client, transfer_id)


def test_the_simulated_bank_books_the_transfer_once(user: TestClient) -> None:
    bank = add_bank(user, **BANK)
    sync(user, bank["id"])
    accounts = {a["label"]: a for a in user.get("/api/accounts").json()}
    giro = accounts["Girokonto"]
    before = len(user.get("/api/transactions?limit=10000").json())
    transfer_id = start(user, giro["id"], recipient_iban=BUSINESS_IBAN, amount="99.99")
    status = wait_for(user, transfer_id, is_("completed", "failed"))
    assert status["status"] == "completed", status
    assert "simulierte Bank" in " ".join(
        e["detail"] for e in user.get(f"/api/transfer/{transfer_id}/protocol").json()["protocol"])
    after_transfer = {a["label"]: a["balance"] for a in user.get("/api/accounts").json()}
    assert after_transfer["Girokonto"] == pytest.approx(giro["balance"] - 99.99)
    # The bank's next statement holds the same booking: it is not stored twice, and the
    # balance the bank reports agrees.
    sync(user, bank["id"])
    rows = user.get("/api/transactions?limit=10000").json()
    assert len(rows) == before + 1
    assert [r["amount"] for r in rows if r["counterparty"] == "Max Mustermann"] == [-99.99]
    synced = {a["label"]: a["balance"] for a in user.get("/api/accounts").json()}
    assert synced["Girokonto"] == pytest.approx(after_transfer["Girokonto"])

    too_much = start(user, giro["id"], amount="9999999")
    status = wait_for(user, too_much, is_("completed", "failed"))
    assert "nicht ausreichend gedeckt" in status["message"]
