#!/usr/bin/env python3
"""Writes ostrel.ico, the loader's default icon: a box with an arrow going into it, one 32x32
image in the 16 standard colours (4 bits a pixel), small enough for a loader that counts its
bytes. The picture is drawn on a 16x16 grid, so Windows's own 16x16 reduction of it loses
nothing. Run it again after changing the picture and commit the .ico beside it."""

import os
import struct

# One character a pixel; '.' is transparent.
PICTURE = [
    "................",
    "......BBBB......",
    "......BccB......",
    "......BccB......",
    "......BccB......",
    "...BBBBccBBBB...",
    "....BccccccB....",
    ".....BccccB.....",
    "..K...BccB...K..",
    "..KY...BB...YK..",
    "..KYYYYYYYYYYK..",
    "..KYYYYYYYYYYK..",
    "..KYYYKKKKYYYK..",
    "..KYYYYYYYYYYK..",
    "..KKKKKKKKKKKK..",
    "................",
]
COLOURS = {".": 0, "K": 0, "B": 4, "c": 14, "Y": 11}
# The standard 16-colour palette, as blue, green, red, reserved.
PALETTE = [(0, 0, 0), (0, 0, 128), (0, 128, 0), (0, 128, 128), (128, 0, 0), (128, 0, 128),
           (128, 128, 0), (192, 192, 192), (128, 128, 128), (0, 0, 255), (0, 255, 0),
           (0, 255, 255), (255, 0, 0), (255, 0, 255), (255, 255, 0), (255, 255, 255)]


def image(size):
    """The ICO image: a BITMAPINFOHEADER of twice the height, palette, colour rows, mask rows,
    both bottom-up, each row padded to 4 bytes."""
    scale = size // 16
    pixel = lambda x, y: PICTURE[y // scale][x // scale]
    colour_rows, mask_rows = b"", b""
    for y in reversed(range(size)):
        row = bytes(COLOURS[pixel(x, y)] << 4 | COLOURS[pixel(x + 1, y)]
                    for x in range(0, size, 2))
        colour_rows += row + bytes(-len(row) % 4)
        bits = 0
        for x in range(size):
            bits = bits << 1 | (pixel(x, y) == ".")
        row = bits.to_bytes(size // 8, "big")
        mask_rows += row + bytes(-len(row) % 4)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 4, 0,
                         len(colour_rows) + len(mask_rows), 0, 0, 0, 0)
    palette = b"".join(struct.pack("BBBB", *c, 0) for c in PALETTE)
    return header + palette + colour_rows + mask_rows


def main():
    images = [(size, image(size)) for size in (32,)]
    offset = 6 + 16 * len(images)
    directory, data = struct.pack("<HHH", 0, 1, len(images)), b""
    for size, bitmap in images:
        directory += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(bitmap), offset)
        offset += len(bitmap)
        data += bitmap
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ostrel.ico")
    with open(path, "wb") as out:
        out.write(directory + data)


if __name__ == "__main__":
    main()
