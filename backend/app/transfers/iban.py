"""IBANs: the length of each country's IBAN, the ISO 7064 check (mod 97) and display form."""

from __future__ import annotations

import string

LENGTHS = {
    "AD": 24, "AE": 23, "AL": 28, "AT": 20, "AZ": 28, "BA": 20, "BE": 16, "BG": 22, "BH": 22,
    "BR": 29, "BY": 28, "CH": 21, "CR": 22, "CY": 28, "CZ": 24, "DE": 22, "DK": 18, "DO": 28,
    "EE": 20, "EG": 29, "ES": 24, "FI": 18, "FO": 18, "FR": 27, "GB": 22, "GE": 22, "GI": 23,
    "GL": 18, "GR": 27, "GT": 28, "HR": 21, "HU": 28, "IE": 22, "IL": 23, "IQ": 23, "IS": 26,
    "IT": 27, "JO": 30, "KW": 30, "KZ": 20, "LB": 28, "LC": 32, "LI": 21, "LT": 20, "LU": 20,
    "LV": 21, "LY": 25, "MC": 27, "MD": 24, "ME": 22, "MK": 19, "MR": 27, "MT": 31, "MU": 30,
    "NL": 18, "NO": 15, "PK": 24, "PL": 28, "PS": 29, "PT": 25, "QA": 29, "RO": 24, "RS": 22,
    "SA": 24, "SC": 31, "SE": 24, "SI": 19, "SK": 24, "SM": 27, "ST": 25, "SV": 28, "TL": 23,
    "TN": 24, "TR": 26, "UA": 29, "VA": 22, "VG": 24, "XK": 20,
}
# Countries whose banks take part in SEPA credit transfers.
SEPA = frozenset(
    "AT BE BG CY CZ DE DK EE ES FI FR GR HR HU IE IT LT LU LV MT NL PL PT RO SE SI SK "
    "IS LI NO CH GB MC SM VA AD GI AL MD ME MK".split()
)
ALPHANUMERIC = frozenset(string.ascii_uppercase + string.digits)


def compact(text: str) -> str:
    """Without spaces, upper case: "de89 3704 ..." -> "DE893704..."."""
    return "".join(text.split()).upper()


def checksum_ok(iban: str) -> bool:
    rearranged = iban[4:] + iban[:4]
    digits = "".join(str(int(ch, 36)) for ch in rearranged)
    return int(digits) % 97 == 1


def formatted(iban: str) -> str:
    """Groups of four, as printed on statements."""
    return " ".join(iban[i : i + 4] for i in range(0, len(iban), 4))


def problems(text: str) -> list[str]:
    """German texts naming what is wrong with the IBAN; empty when it is valid."""
    iban = compact(text)
    if not iban:
        return ["Bitte die IBAN des Empfängers angeben."]
    if not set(iban) <= ALPHANUMERIC:
        return ["Die IBAN darf nur Buchstaben, Ziffern und Leerzeichen enthalten."]
    country = iban[:2]
    if country not in LENGTHS or not country.isalpha():
        return [f"Die IBAN beginnt nicht mit einem bekannten Ländercode („{country}“)."]
    if len(iban) != LENGTHS[country]:
        return [
            f"Eine IBAN aus {country} hat {LENGTHS[country]} Zeichen, diese hat {len(iban)}."
        ]
    if not iban[2:4].isdigit() or not checksum_ok(iban):
        return ["Die Prüfziffer der IBAN stimmt nicht. Bitte auf Tippfehler prüfen."]
    if country not in SEPA:
        return [
            f"SEPA-Überweisungen sind nur in SEPA-Länder möglich; {country} gehört nicht dazu."
        ]
    return []
