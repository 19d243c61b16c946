"""Bank passwords sealed with the PIN key; each one bound to its access's id."""

from __future__ import annotations

from app.auth.cipher import seal, unseal


def password_purpose(bank_id: int) -> bytes:
    return f"zelvar:bank-password:{bank_id}".encode()


def seal_password(key: bytearray, bank_id: int, password: str) -> bytes:
    return seal(key, password.encode("utf-8"), password_purpose(bank_id))


def unseal_password(key: bytearray, bank_id: int, sealed: bytes) -> str:
    return unseal(key, sealed, password_purpose(bank_id)).decode("utf-8")
