#!/usr/bin/env python3
"""Draws the QUORVA product mark: a white "Q" (a ring with a tail) on a rounded
square that shades from indigo to teal, on a transparent background.

    make_icon.py OUT.rgba [OUT.png]

OUT.rgba gets the raw 512 x 512 RGBA pixels (8 bits a channel, rows top to
bottom) that the program compiles in; OUT.png the same picture for people.
Edges are anti-aliased from exact distances, so the output is the same on every
machine.
"""
import math
import struct
import sys
import zlib

SIZE = 512


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def rounded_square_distance(x, y, half, radius):
    # Signed distance to a square of half-size `half` with corners of `radius`.
    qx = abs(x) - (half - radius)
    qy = abs(y) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - radius


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def pixel(ix, iy):
    # Centre of the pixel, in a frame whose origin is the middle of the icon.
    x = ix + 0.5 - SIZE / 2
    y = iy + 0.5 - SIZE / 2
    tile = clamp(0.5 - rounded_square_distance(x, y, 232.0, 104.0))
    if tile <= 0.0:
        return (0, 0, 0, 0)
    # Diagonal shade from indigo (top left) to teal (bottom right).
    t = clamp((x + y) / (2 * 232.0) * 0.5 + 0.5)
    top, bottom = (79, 70, 229), (20, 184, 166)
    base = [a + (b - a) * t for a, b in zip(top, bottom)]
    # The "Q": a ring and a tail through its lower right.
    ring = abs(math.hypot(x, y + 8.0) - 112.0) - 30.0
    tail = segment_distance(x, y, 40.0, 44.0, 136.0, 140.0) - 30.0
    mark = clamp(0.5 - min(ring, tail))
    rgb = [c + (255.0 - c) * mark for c in base]
    return tuple(int(round(c)) for c in rgb) + (int(round(255 * tile)),)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    rows = []
    for iy in range(SIZE):
        row = bytearray()
        for ix in range(SIZE):
            row.extend(pixel(ix, iy))
        rows.append(bytes(row))
    raw = b"".join(rows)
    assert len(raw) == SIZE * SIZE * 4
    with open(sys.argv[1], "wb") as f:
        f.write(raw)
    if len(sys.argv) == 3:
        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
        png = b"\x89PNG\r\n\x1a\n"
        png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(b"".join(b"\x00" + r for r in rows), 9))
        png += chunk(b"IEND", b"")
        with open(sys.argv[2], "wb") as f:
            f.write(png)


if __name__ == "__main__":
    main()
