#!/usr/bin/env python3
"""Writes the demo's page pictures: 24-bit BMPs the size of the wizard's window.

side.bmp: a blue band down the left 164 pixels (the welcome and finish pages keep that strip free
for it) with a light emblem; the rest white. top.bmp: a pale heading band behind the page titles
over white, with a rule below it. Both run on under the buttons, as the frame paints them there.
"""
import struct
import sys
from pathlib import Path

WIDTH, HEIGHT = 511, 335


def bmp(pixel):
    stride = (WIDTH * 3 + 3) & ~3
    rows = []
    for y in reversed(range(HEIGHT)):  # stored bottom-up
        row = bytearray()
        for x in range(WIDTH):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        rows.append(bytes(row) + b"\0" * (stride - WIDTH * 3))
    data = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + data


def mix(a, b, t):
    return tuple(round(p + (q - p) * t) for p, q in zip(a, b))


def side(x, y):
    if x >= 164:
        return (255, 255, 255)
    colour = mix((20, 70, 150), (30, 150, 170), y / HEIGHT)
    # A ring with a dot: the product's emblem.
    dx, dy = x - 82, y - 110
    d2 = dx * dx + dy * dy
    if 34 * 34 <= d2 <= 42 * 42 or d2 <= 14 * 14:
        return mix(colour, (255, 255, 255), 0.85)
    return colour


def top(x, y):
    if y < 62:
        return mix((214, 230, 246), (255, 255, 255), x / WIDTH)
    if y == 62:
        return (150, 180, 215)
    return (255, 255, 255)


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "art")
    out.mkdir(parents=True, exist_ok=True)
    (out / "side.bmp").write_bytes(bmp(side))
    (out / "top.bmp").write_bytes(bmp(top))


if __name__ == "__main__":
    main()
