"""Checks of user input that answer with a German text."""

from __future__ import annotations

import unicodedata

from app.errors import ApiError


def invalid(text: str) -> ApiError:
    return ApiError(422, text)


def clean_text(
    value: str | None, label: str, *, max_length: int, required: bool = True
) -> str | None:
    """Trimmed text without control characters; None for an empty optional value."""
    text = (value or "").strip()
    if not text:
        if required:
            raise invalid(f"„{label}“ darf nicht leer sein.")
        return None
    if len(text) > max_length:
        raise invalid(f"„{label}“ ist zu lang (höchstens {max_length} Zeichen).")
    if any(unicodedata.category(ch) == "Cc" for ch in text):
        raise invalid(f"„{label}“ enthält unzulässige Steuerzeichen.")
    return text
