#!/usr/bin/env python3
"""Draws the QUORVA product mark: a white "Q" (a ring with a tail) on a rounded
square that shades from indigo to teal, on a transparent background.

    make_icon.py OUT.rgba [OUT.png]
    make_icon.py --sizes SIZE,SIZE,... OUT.bin
    make_icon.py --png SIZE OUT.png
    make_icon.py --svg OUT.svg

OUT.rgba gets the raw 512 x 512 RGBA pixels (8 bits a channel, rows top to
bottom) that the program compiles in; OUT.png the same picture for people.
--sizes draws it at each of the listed sizes for the program to compile in
beside the full size (so it never scales the icon down while starting): per
size, the size as a 32-bit little-endian number, then SIZE x SIZE RGBA pixels.
--png draws the mark at SIZE x SIZE (the desktop's icon sizes), --svg writes it
as a scalable drawing. Edges are anti-aliased from exact distances, so the
output is the same on every machine.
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


# The drawing, in the 512-unit frame whose origin is the middle of the icon.
TILE_HALF, TILE_RADIUS = 232.0, 104.0
TOP, BOTTOM = (79, 70, 229), (20, 184, 166)
RING_CENTRE_Y, RING_RADIUS, STROKE_HALF = -8.0, 112.0, 30.0
TAIL = (40.0, 44.0, 136.0, 140.0)


def pixel(ix, iy, size=SIZE):
    # Centre of the pixel in the drawing's frame; `unit` is one pixel there, the
    # width over which edges fade.
    unit = SIZE / size
    x = (ix + 0.5) * unit - SIZE / 2
    y = (iy + 0.5) * unit - SIZE / 2
    tile = clamp(0.5 - rounded_square_distance(x, y, TILE_HALF, TILE_RADIUS) / unit)
    if tile <= 0.0:
        return (0, 0, 0, 0)
    # Diagonal shade from indigo (top left) to teal (bottom right).
    t = clamp((x + y) / (2 * TILE_HALF) * 0.5 + 0.5)
    base = [a + (b - a) * t for a, b in zip(TOP, BOTTOM)]
    # The "Q": a ring and a tail through its lower right.
    ring = abs(math.hypot(x, y - RING_CENTRE_Y) - RING_RADIUS) - STROKE_HALF
    tail = segment_distance(x, y, *TAIL) - STROKE_HALF
    mark = clamp(0.5 - min(ring, tail) / unit)
    rgb = [c + (255.0 - c) * mark for c in base]
    return tuple(int(round(c)) for c in rgb) + (int(round(255 * tile)),)


def draw(size):
    rows = []
    for iy in range(size):
        row = bytearray()
        for ix in range(size):
            row.extend(pixel(ix, iy, size))
        rows.append(bytes(row))
    return rows


def write_png(path, rows):
    size = len(rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(b"\x00" + r for r in rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def svg():
    # The same drawing with the frame's origin moved to the top left corner.
    c = SIZE / 2
    colour = "#{:02x}{:02x}{:02x}".format
    x1, y1, x2, y2 = (v + c for v in TAIL)
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" viewBox="0 0 {SIZE} {SIZE}">
  <defs>
    <linearGradient id="shade" gradientUnits="userSpaceOnUse" x1="{c - TILE_HALF:g}" y1="{c - TILE_HALF:g}" x2="{c + TILE_HALF:g}" y2="{c + TILE_HALF:g}">
      <stop offset="0" stop-color="{colour(*TOP)}"/>
      <stop offset="1" stop-color="{colour(*BOTTOM)}"/>
    </linearGradient>
  </defs>
  <rect x="{c - TILE_HALF:g}" y="{c - TILE_HALF:g}" width="{2 * TILE_HALF:g}" height="{2 * TILE_HALF:g}" rx="{TILE_RADIUS:g}" fill="url(#shade)"/>
  <g fill="none" stroke="#ffffff" stroke-width="{2 * STROKE_HALF:g}" stroke-linecap="round">
    <circle cx="{c:g}" cy="{c + RING_CENTRE_Y:g}" r="{RING_RADIUS:g}"/>
    <line x1="{x1:g}" y1="{y1:g}" x2="{x2:g}" y2="{y2:g}"/>
  </g>
</svg>
"""


def main():
    args = sys.argv[1:]
    if len(args) == 3 and args[0] == "--png" and args[1].isdigit() and int(args[1]) > 0:
        write_png(args[2], draw(int(args[1])))
        return
    if len(args) == 3 and args[0] == "--sizes":
        sizes = [int(v) for v in args[1].split(",") if v.isdigit() and int(v) > 0]
        if not sizes or len(sizes) != len(args[1].split(",")):
            sys.exit(__doc__)
        with open(args[2], "wb") as f:
            for size in sizes:
                f.write(struct.pack("<I", size))
                f.write(b"".join(draw(size)))
        return
    if len(args) == 2 and args[0] == "--svg":
        with open(args[1], "w", encoding="utf-8") as f:
            f.write(svg())
        return
    if len(args) not in (1, 2) or args[0].startswith("--"):
        sys.exit(__doc__)
    rows = draw(SIZE)
    raw = b"".join(rows)
    assert len(raw) == SIZE * SIZE * 4
    with open(args[0], "wb") as f:
        f.write(raw)
    if len(args) == 2:
        write_png(args[1], rows)


if __name__ == "__main__":
    main()
