#!/usr/bin/env python3
"""Writes the demo's splash, an 8-bit Windows bitmap: a banner of colour bands with a frame."""

import struct
import sys

WIDTH, HEIGHT = 320, 200


def palette():
    entries = []
    for i in range(256):
        r, g, b = (i * 7) % 256, (i * 3 + 80) % 256, 255 - i
        entries.append(bytes((b, g, r, 0)))
    entries[0] = bytes((0, 0, 0, 0))
    entries[255] = bytes((255, 255, 255, 0))
    return b"".join(entries)


def pixels():
    stride = (WIDTH + 3) // 4 * 4
    rows = []
    for y in range(HEIGHT):  # bottom row first
        row = bytearray(stride)
        for x in range(WIDTH):
            frame = x < 4 or y < 4 or x >= WIDTH - 4 or y >= HEIGHT - 4
            row[x] = 255 if frame else 1 + (x // 20 + y // 25 * 16) % 254
        rows.append(bytes(row))
    return b"".join(rows)


def main(path):
    table, bits = palette(), pixels()
    offset = 14 + 40 + len(table)
    header = struct.pack("<2sIHHI", b"BM", offset + len(bits), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 0, len(bits), 2835, 2835, 256, 0)
    with open(path, "wb") as out:
        out.write(header + info + table + bits)


if __name__ == "__main__":
    main(sys.argv[1])
