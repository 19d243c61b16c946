"""Checking a transfer request before it is shown for confirmation and again before it runs.

Names and purposes are limited to the SEPA character set as German banks accept it: Latin
letters, digits, space and / - ? : ( ) . , ' + plus the umlauts, ß and & * $ %.
"""

from __future__ import annotations

import re
import sqlite3
import string
from dataclasses import dataclass

from pydantic import BaseModel, StrictFloat, StrictInt, StrictStr

from app.money import AmountError, euros_to_cents
from app.transfers import iban

NAME_LENGTH = 70
PURPOSE_LENGTH = 140
SEPA_CHARACTERS = frozenset(
    string.ascii_letters + string.digits + " /-?:().,'+" + "ÄÖÜäöüß&*$%"
)
SEPA_HINT = (
    "Erlaubt sind Buchstaben (auch Umlaute und ß), Ziffern, Leerzeichen und / - ? : ( ) . , ' + "
    "& * $ %."
)
AMOUNT_PATTERN = re.compile(r"^\d{1,9}(?:[.,]\d{1,2})?$")


class TransferBody(BaseModel):
    account_id: StrictInt | None = None
    recipient_iban: StrictStr | None = None
    recipient_name: StrictStr | None = None
    amount: StrictStr | StrictInt | StrictFloat | None = None
    purpose: StrictStr | None = None


@dataclass(frozen=True)
class CheckedTransfer:
    account_id: int
    source_iban: str
    remote_key: str
    bank_id: int
    recipient_iban: str
    recipient_name: str
    amount_cents: int
    purpose: str


def _text_problems(value: str, label: str, required: bool, limit: int) -> list[str]:
    if not value:
        return [f"Bitte „{label}“ angeben."] if required else []
    found = []
    if len(value) > limit:
        found.append(f"„{label}“ ist zu lang ({len(value)} Zeichen, höchstens {limit}).")
    bad = sorted({ch for ch in value if ch not in SEPA_CHARACTERS})
    if bad:
        shown = " ".join(ch if ch.isprintable() else repr(ch) for ch in bad)
        found.append(f"„{label}“ enthält Zeichen, die SEPA nicht zulässt: {shown}. {SEPA_HINT}")
    return found


def _amount(value: str | int | float | None) -> tuple[int | None, list[str]]:
    refused = (
        "„Betrag“ muss eine positive Zahl mit höchstens zwei Nachkommastellen sein, z. B. 12,50."
    )
    if value is None or (isinstance(value, str) and not value.strip()):
        return None, ["Bitte einen Betrag angeben."]
    if isinstance(value, str) and not AMOUNT_PATTERN.match(value.strip()):
        return None, [refused]
    try:
        cents = euros_to_cents(value)
    except AmountError:
        return None, [refused]
    if cents <= 0:
        return None, ["„Betrag“ muss größer als 0 sein."]
    return cents, []


def check(
    conn: sqlite3.Connection, body: TransferBody
) -> tuple[CheckedTransfer | None, list[str]]:
    """The checked transfer, or every problem found as a German text."""
    errors: list[str] = []
    account = None
    if body.account_id is None:
        errors.append("Bitte ein Quellkonto wählen.")
    else:
        account = conn.execute(
            "SELECT id, iban, remote_key, bank_id FROM accounts WHERE id = ?", (body.account_id,)
        ).fetchone()
        if account is None:
            errors.append("Das Quellkonto gibt es nicht.")
        elif account["bank_id"] is None:
            errors.append("Das Quellkonto ist mit keinem Bank-Zugang mehr verbunden.")
        elif not account["iban"]:
            errors.append("Von diesem Konto sind keine SEPA-Überweisungen möglich (keine IBAN).")
    recipient_iban = iban.compact(body.recipient_iban or "")
    errors += iban.problems(recipient_iban)
    own_iban = iban.compact(account["iban"]) if account is not None and account["iban"] else ""
    if own_iban and recipient_iban == own_iban:
        errors.append("Empfänger-IBAN und Quellkonto sind dasselbe Konto.")
    name = (body.recipient_name or "").strip()
    errors += _text_problems(name, "Empfänger-Name", True, NAME_LENGTH)
    cents, amount_errors = _amount(body.amount)
    errors += amount_errors
    purpose = (body.purpose or "").strip()
    errors += _text_problems(purpose, "Verwendungszweck", False, PURPOSE_LENGTH)
    if errors or account is None or cents is None:
        return None, errors
    return (
        CheckedTransfer(
            account_id=account["id"],
            source_iban=iban.compact(account["iban"]),
            remote_key=account["remote_key"],
            bank_id=account["bank_id"],
            recipient_iban=recipient_iban,
            recipient_name=name,
            amount_cents=cents,
            purpose=purpose,
        ),
        [],
    )
