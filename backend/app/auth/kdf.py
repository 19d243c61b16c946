"""The key derived from the PIN with Argon2id."""

from __future__ import annotations

import secrets
import unicodedata

from argon2.low_level import Type, hash_secret_raw

from app.auth.cipher import KEY_BYTES
from app.config import KdfParams

SALT_BYTES = 16


def new_salt() -> bytes:
    return secrets.token_bytes(SALT_BYTES)


def derive_key(pin: str, salt: bytes, params: KdfParams) -> bytearray:
    # NFC: the same PIN typed on another keyboard layout gives the same bytes.
    secret = unicodedata.normalize("NFC", pin).encode("utf-8")
    raw = hash_secret_raw(
        secret,
        salt,
        time_cost=params.time_cost,
        memory_cost=params.memory_kib,
        parallelism=params.parallelism,
        hash_len=KEY_BYTES,
        type=Type.ID,
    )
    return bytearray(raw)
