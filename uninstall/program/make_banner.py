#!/usr/bin/env python3
"""Writes the window's 509 x 60 banner: a plain 24-bit BMP, blue fading to white."""
import struct
import sys

WIDTH, HEIGHT = 509, 60
stride = (WIDTH * 3 + 3) & ~3
rows = []
for y in range(HEIGHT):  # bottom row first
    row = bytearray()
    for x in range(WIDTH):
        t = x / (WIDTH - 1)
        r, g, b = int(40 + 215 * t), int(90 + 165 * t), int(170 + 85 * t)
        row += bytes((b, g, r))
    row += b"\0" * (stride - len(row))
    rows.append(bytes(row))
pixels = b"".join(rows)
info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
with open(sys.argv[1], "wb") as out:
    out.write(header + info + pixels)
