"""AES-256-GCM sealing: version byte, random 96-bit nonce, ciphertext with tag."""

from __future__ import annotations

import secrets

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

FORMAT_V1 = b"\x01"
NONCE_BYTES = 12
KEY_BYTES = 32


class SealError(Exception):
    """Wrong key, wrong purpose (associated data) or altered data."""


def seal(key: bytes | bytearray, plaintext: bytes, purpose: bytes) -> bytes:
    # `purpose` is bound as associated data: a blob sealed for one record cannot be moved
    # into another record and still open.
    nonce = secrets.token_bytes(NONCE_BYTES)
    return FORMAT_V1 + nonce + AESGCM(key).encrypt(nonce, plaintext, purpose)


def unseal(key: bytes | bytearray, blob: bytes, purpose: bytes) -> bytes:
    if len(blob) < 1 + NONCE_BYTES + 16 or blob[:1] != FORMAT_V1:
        raise SealError("unbekanntes Format")
    nonce = blob[1 : 1 + NONCE_BYTES]
    try:
        return AESGCM(key).decrypt(nonce, blob[1 + NONCE_BYTES :], purpose)
    except InvalidTag as exc:
        raise SealError("Schlüssel passt nicht") from exc


def zero(buffer: bytearray) -> None:
    buffer[:] = bytes(len(buffer))
