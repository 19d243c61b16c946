"""Texts for files in Windows-1252: what the code page cannot hold is replaced, visibly.

A letter with an accent the code page lacks loses only the accent ("ă" becomes "a");
anything else becomes "?", so no character disappears without a trace and every text keeps
its length (cut to a field's limit before encoding, it stays within it). Line breaks and
other control characters become spaces, as one field must stay on one line.
"""

from __future__ import annotations

import codecs
import unicodedata
from functools import lru_cache

ENCODING = "cp1252"
ERRORS = "zelvar-cp1252-replace"
REPLACEMENT = "?"
# Letters without a decomposition but with an obvious plain form.
PLAIN = {"Ł": "L", "ł": "l", "Đ": "D", "đ": "d", "Ħ": "H", "ħ": "h", "ı": "i"}
CONTROLS = {code: " " for code in (*range(0x20), *range(0x7F, 0xA0), 0x2028, 0x2029)}


@lru_cache(maxsize=4096)
def replacement(ch: str) -> str:
    """One encodable character in place of `ch`."""
    if ch in PLAIN:
        return PLAIN[ch]
    base = [c for c in unicodedata.normalize("NFKD", ch) if not unicodedata.combining(c)]
    if len(base) == 1:
        try:
            base[0].encode(ENCODING)
            return base[0]
        except UnicodeEncodeError:
            pass
    return REPLACEMENT


def _replace(error: UnicodeError) -> tuple[str, int]:
    assert isinstance(error, UnicodeEncodeError)
    bad = error.object[error.start : error.end]
    return "".join(replacement(ch) for ch in bad), error.end


codecs.register_error(ERRORS, _replace)


def one_line(text: str) -> str:
    return text if text.isprintable() else text.translate(CONTROLS)


def encode(text: str) -> bytes:
    return text.encode(ENCODING, ERRORS)
