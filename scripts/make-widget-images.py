#!/usr/bin/env python3
"""Draws the widgets' own images (expand glyphs, start-up splash) and writes
them as RGBA PNG files into resources/images/. The images are generated here
from simple shapes so that they can be redrawn at any time; the committed PNGs
are this script's output."""

import math
import os
import struct
import sys
import zlib


def write_png(path, width, height, pixels):
    """pixels: a list of rows, each a bytearray of width * 4 RGBA bytes."""
    raw = b"".join(b"\x00" + bytes(row) for row in pixels)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def inside_triangle(px, py, a, b, c):
    def side(p, q, r):
        return (p[0] - r[0]) * (q[1] - r[1]) - (q[0] - r[0]) * (p[1] - r[1])
    d1, d2, d3 = side((px, py), a, b), side((px, py), b, c), side((px, py), c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def glyph(size, down, colour=(190, 190, 190)):
    """A filled arrow head in a size x size square: pointing right (collapsed)
    or down (expanded), anti-aliased by 4 x 4 supersampling."""
    s = float(size)
    if down:
        tri = ((0.1 * s, 0.25 * s), (0.9 * s, 0.25 * s), (0.5 * s, 0.8 * s))
    else:
        tri = ((0.25 * s, 0.1 * s), (0.8 * s, 0.5 * s), (0.25 * s, 0.9 * s))
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            hits = sum(inside_triangle(x + (i + 0.5) / 4, y + (j + 0.5) / 4, *tri)
                       for i in range(4) for j in range(4))
            row += bytes((colour[0], colour[1], colour[2], round(255 * hits / 16)))
        rows.append(row)
    return rows


def splash(width=756, height=582):
    """The start-up image: a dark rounded panel with a soft shadow on a fully
    transparent ground, a ring of capture markers and a light band."""
    inset, radius, shadow = 24, 28, 18
    left, top, right, bottom = inset, inset, width - inset, height - inset
    cx, cy = width / 2, height / 2 - 30
    markers = [(cx + 120 * math.cos(2 * math.pi * k / 12), cy + 120 * math.sin(2 * math.pi * k / 12))
               for k in range(12)]
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            # Signed distance to the rounded panel (negative inside).
            qx = max(left + radius - x - 0.5, x + 0.5 - (right - radius), 0.0)
            qy = max(top + radius - y - 0.5, y + 0.5 - (bottom - radius), 0.0)
            dist = math.hypot(qx, qy) - radius
            if dist > 0:
                # The shadow, offset a little downwards, fading out.
                sd = math.hypot(qx, max(top + radius - y + 6.5, y - 6.5 - (bottom - radius), 0.0)) - radius
                a = max(0.0, 1.0 - max(sd, 0.0) / shadow) ** 2 * 0.55
                row += bytes((0, 0, 0, int(a * 255)))
                continue
            edge = min(1.0, -dist + 0.5)  # anti-aliased outline
            t = (y - top) / (bottom - top)
            r = g = b = int(78 - 40 * t)
            # A light band across the lower third.
            if bottom - 150 <= y < bottom - 146:
                r, g, b = 120, 160, 200
            # The marker ring: soft bright discs.
            for mx, my in markers:
                d = math.hypot(x + 0.5 - mx, y + 0.5 - my)
                if d < 14:
                    k = max(0.0, min(1.0, 12.5 - d))
                    r = int(r + (235 - r) * k)
                    g = int(g + (235 - g) * k)
                    b = int(b + (240 - b) * k)
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            if abs(d - 60) < 3:
                k = min(1.0, 3 - abs(d - 60))
                r, g, b = int(r + (120 - r) * k), int(g + (160 - g) * k), int(b + (200 - b) * k)
            row += bytes((r, g, b, int(255 * edge)))
        rows.append(row)
    return rows


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "resources", "images")
    os.makedirs(out, exist_ok=True)
    for name, size, down in (("ARROWRIGHT.PNG", 10, False), ("ARROWDOWN.PNG", 10, True),
                             ("ARROWRIGHT12.PNG", 12, False), ("ARROWDOWN12.PNG", 12, True)):
        write_png(os.path.join(out, name), size, size, glyph(size, down))
    write_png(os.path.join(out, "SPLASH.PNG"), 756, 582, splash())


if __name__ == "__main__":
    main()
