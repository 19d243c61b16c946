"""Case-insensitive matching: texts and patterns are folded the same way before comparing."""

from __future__ import annotations

import unicodedata


def fold(text: str | None) -> str:
    """NFKC plus case folding, so "STRASSE" finds "Straße" and a decomposed "ü" finds "Ü"."""
    if not text:
        return ""
    return unicodedata.normalize("NFKC", text).casefold()


def fold_iban(text: str | None) -> str:
    """IBANs are compared without the spaces of their printed form."""
    return "".join(fold(text).split())
