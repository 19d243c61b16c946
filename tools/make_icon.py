#!/usr/bin/env python3
"""Draws the 512x512 RGBA application icon (assets/icon.png): a green rounded tile with a Z."""

import struct
import sys
import zlib

SIZE = 512
RADIUS = 96
BG = (0x0F, 0x14, 0x19)
ACCENT = (0x4A, 0xDE, 0x80)


def inside_rounded(x: float, y: float) -> bool:
    cx = min(max(x, RADIUS), SIZE - RADIUS)
    cy = min(max(y, RADIUS), SIZE - RADIUS)
    return (x - cx) ** 2 + (y - cy) ** 2 <= RADIUS**2


def inside_z(x: float, y: float) -> bool:
    left, right, top, bottom, bar = 128, 384, 128, 384, 56
    if left <= x <= right and (top <= y <= top + bar or bottom - bar <= y <= bottom):
        return True
    if top + bar < y < bottom - bar:
        # Diagonal from top-right to bottom-left, `bar` wide horizontally.
        t = (y - (top + bar)) / ((bottom - bar) - (top + bar))
        centre = right - bar / 2 - t * (right - left - bar)
        return abs(x - centre) <= bar * 0.7
    return False


def pixel(x: int, y: int) -> bytes:
    samples = [(x + dx, y + dy) for dx in (0.25, 0.75) for dy in (0.25, 0.75)]
    tile = sum(inside_rounded(sx, sy) for sx, sy in samples) / 4
    mark = sum(inside_z(sx, sy) for sx, sy in samples) / 4
    colour = [round(b * (1 - mark) + a * mark) for b, a in zip(BG, ACCENT)]
    return bytes(colour + [round(255 * tile)])


def chunk(kind: bytes, data: bytes) -> bytes:
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def main(path: str) -> None:
    rows = b"".join(b"\0" + b"".join(pixel(x, y) for x in range(SIZE)) for y in range(SIZE))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "assets/icon.png")
