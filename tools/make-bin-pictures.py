#!/usr/bin/env python3
"""Draws the two 16x16 bin pictures of the bank properties dialog (an empty bin and a full
one) as PNG files, from the pixel grids below. Run from the top folder:
    tools/make-bin-pictures.py resources/pictures
"""
import struct
import sys
import zlib

PALETTE = {
    ".": (0, 0, 0, 0),          # transparent
    "k": (64, 64, 72, 255),     # outline
    "g": (168, 172, 184, 255),  # metal
    "l": (214, 218, 228, 255),  # metal highlight
    "d": (120, 124, 136, 255),  # metal shade
    "p": (236, 226, 170, 255),  # paper
    "r": (196, 150, 70, 255),   # paper edge
}

EMPTY = [
    "................",
    "......kkkk......",
    "..kkkkkddkkkkk..",
    "..klllllllllgk..",
    "..kkkkkkkkkkkk..",
    "...kgldgldgldk..",
    "...kgldgldgldk..",
    "...kgldgldgldk..",
    "...kgldgldgldk..",
    "...kgldgldgldk..",
    "...kgldgldgldk..",
    "...kgldgldgldk..",
    "...kgldgldgldk..",
    "...kgldgldgldk..",
    "....kkkkkkkkk...",
    "................",
]

# The same bin with paper sticking out from under the lid.
FULL = [
    "....pp..rp......",
    "...prpp.ppr.pp..",
    "..kkkkkkkkkkkkp.",
] + EMPTY[3:]


def png(rows):
    raw = b"".join(b"\0" + b"".join(bytes(PALETTE[c]) for c in row) for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    for name, rows in (("Trash.png", EMPTY), ("trashful.png", FULL)):
        assert len(rows) == 16 and all(len(r) == 16 for r in rows), name
        with open(f"{folder}/{name}", "wb") as f:
            f.write(png(rows))


if __name__ == "__main__":
    main()
