"""Bodies of the bank access requests and their checks."""

from __future__ import annotations

import re
from typing import Any
from urllib.parse import urlsplit

from pydantic import BaseModel, StrictInt, StrictStr

from app.validation import clean_text, invalid

KINDS = ("fints", "paypal")
MAX_INTERVAL_MINUTES = 365 * 24 * 60
BLZ_PATTERN = re.compile(r"^\d{8}$")


class BankCreate(BaseModel):
    name: StrictStr | None = None
    kind: StrictStr | None = None
    blz: StrictStr | None = None
    fints_url: StrictStr | None = None
    tan_method: StrictStr | None = None
    login: StrictStr | None = None
    password: StrictStr | None = None
    sync_interval_minutes: StrictInt | None = None


class BankUpdate(BaseModel):
    name: StrictStr | None = None
    blz: StrictStr | None = None
    fints_url: StrictStr | None = None
    tan_method: StrictStr | None = None
    login: StrictStr | None = None
    password: StrictStr | None = None
    sync_interval_minutes: StrictInt | None = None


def check_blz(value: str | None) -> str:
    blz = "".join((value or "").split())
    if not BLZ_PATTERN.match(blz):
        raise invalid("Die BLZ muss aus genau 8 Ziffern bestehen.")
    return blz


def check_fints_url(value: str | None) -> str:
    url = clean_text(value, "FinTS-URL", max_length=300)
    assert url is not None
    parts = urlsplit(url)
    # The PIN travels to this address: only an encrypted connection is acceptable.
    if parts.scheme.lower() != "https" or not parts.hostname:
        raise invalid(
            "Die FinTS-URL muss eine https-Adresse sein, "
            "z.B. https://fints.bank.de/cgi-bin/hbciservlet."
        )
    return url


def check_password(value: str | None) -> str:
    if value is None or not value.strip():
        raise invalid("„Online-PIN“ darf nicht leer sein.")
    if len(value) > 200:
        raise invalid("„Online-PIN“ ist zu lang (höchstens 200 Zeichen).")
    return value


def check_interval(value: int | None) -> int | None:
    if value is not None and not 0 <= value <= MAX_INTERVAL_MINUTES:
        raise invalid("Das Auto-Sync-Intervall muss zwischen 0 und 525600 Minuten liegen.")
    return value


def new_bank_fields(body: BankCreate) -> tuple[dict[str, Any], str]:
    """The columns of a new access and its password, or a German refusal."""
    name = clean_text(body.name, "Name", max_length=100)
    if body.kind not in KINDS:
        raise invalid("„Art“ muss fints (FinTS/HBCI) oder paypal sein.")
    fields: dict[str, Any] = {
        "name": name,
        "kind": body.kind,
        "login": clean_text(body.login, "Anmeldename", max_length=100),
        "blz": None,
        "fints_url": None,
        "tan_method": None,
        "sync_interval_minutes": check_interval(body.sync_interval_minutes),
    }
    if body.kind == "fints":
        # A PayPal access has no bank code; the form sends its FinTS fields anyway.
        fields["blz"] = check_blz(body.blz)
        fields["fints_url"] = check_fints_url(body.fints_url)
        fields["tan_method"] = clean_text(
            body.tan_method, "TAN-Verfahren", max_length=100, required=False
        )
    return fields, check_password(body.password)


def bank_changes(body: BankUpdate, kind: str) -> tuple[dict[str, Any], str | None]:
    given = body.__fields_set__
    changes: dict[str, Any] = {}
    if "name" in given:
        changes["name"] = clean_text(body.name, "Name", max_length=100)
    if "login" in given:
        changes["login"] = clean_text(body.login, "Anmeldename", max_length=100)
    if "sync_interval_minutes" in given:
        changes["sync_interval_minutes"] = check_interval(body.sync_interval_minutes)
    if kind == "fints":
        if "blz" in given:
            changes["blz"] = check_blz(body.blz)
        if "fints_url" in given:
            changes["fints_url"] = check_fints_url(body.fints_url)
        if "tan_method" in given:
            changes["tan_method"] = clean_text(
                body.tan_method, "TAN-Verfahren", max_length=100, required=False
            )
    password = check_password(body.password) if "password" in given else None
    return changes, password
