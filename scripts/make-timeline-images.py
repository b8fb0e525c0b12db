#!/usr/bin/env python3
"""Draws the timeline pane's own images (transport and record buttons, the
lettered Live, Edit, Next, Again and Editor buttons, the graph toolbar's
icons and the range slider's handles) from simple shapes and a small 5 x 7
letter set, and writes them as RGBA PNG files named by their resource id into
resources/timeline/. The committed PNGs are this script's output."""

import os
import struct
import sys
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "timeline")

FONT = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "G": ["01111", "10000", "10000", "10011", "10001", "10001", "01111"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "X": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    "+": ["00000", "00100", "00100", "11111", "00100", "00100", "00000"],
    " ": ["00000"] * 7,
}


class Image:
    def __init__(self, w, h, fill=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [[list(fill) for _ in range(w)] for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            a = c[3] / 255.0
            d = self.px[y][x]
            out_a = a + d[3] / 255.0 * (1 - a)
            if out_a <= 0:
                return
            for i in range(3):
                d[i] = int((c[i] * a + d[i] * (d[3] / 255.0) * (1 - a)) / out_a + 0.5)
            d[3] = int(out_a * 255 + 0.5)

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.put(x, y, c)

    def rounded(self, x0, y0, x1, y1, r, top, bottom, outline):
        for y in range(y0, y1):
            t = (y - y0) / max(1, y1 - y0 - 1)
            c = tuple(int(top[i] + (bottom[i] - top[i]) * t) for i in range(3)) + (255,)
            for x in range(x0, x1):
                dx = max(x0 + r - x - 0.5, 0, x - (x1 - r) + 0.5)
                dy = max(y0 + r - y - 0.5, 0, y - (y1 - r) + 0.5)
                d = (dx * dx + dy * dy) ** 0.5
                if d > r:
                    continue
                self.put(x, y, outline if d > r - 1.2 else c)

    def triangle(self, a, b, c, colour):
        xs = [p[0] for p in (a, b, c)]
        ys = [p[1] for p in (a, b, c)]

        def side(p, q, r):
            return (p[0] - r[0]) * (q[1] - r[1]) - (q[0] - r[0]) * (p[1] - r[1])

        for y in range(int(min(ys)), int(max(ys)) + 1):
            for x in range(int(min(xs)), int(max(xs)) + 1):
                p = (x + 0.5, y + 0.5)
                s1, s2, s3 = side(p, a, b), side(p, b, c), side(p, c, a)
                if (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0):
                    self.put(x, y, colour)

    def disc(self, cx, cy, r, colour):
        for y in range(int(cy - r) - 1, int(cy + r) + 2):
            for x in range(int(cx - r) - 1, int(cx + r) + 2):
                d = ((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2) ** 0.5
                if d <= r:
                    self.put(x, y, colour)

    def text(self, s, cx, cy, colour, scale=1):
        width = len(s) * 6 * scale - scale
        x = int(cx - width / 2)
        y0 = int(cy - 7 * scale / 2)
        for ch in s:
            for row, bits in enumerate(FONT[ch]):
                for col, bit in enumerate(bits):
                    if bit == "1":
                        self.rect(x + col * scale, y0 + row * scale, x + (col + 1) * scale,
                                  y0 + (row + 1) * scale, colour)
            x += 6 * scale

    def write(self, name):
        raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in self.px)

        def chunk(kind, data):
            return (struct.pack(">I", len(data)) + kind + data +
                    struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

        with open(os.path.join(OUT, name + ".png"), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
            f.write(chunk(b"IEND", b""))


GLYPH = (215, 215, 215, 255)
HOT = (255, 220, 120, 255)
OUTLINE = (30, 30, 30, 255)


def transport(name, size, kind, colour=GLYPH):
    im = Image(size, size)
    m = size / 2
    if kind == "first":
        im.rect(6, 6, 9, size - 6, colour)
        im.triangle((size - 6, 6), (size - 6, size - 6), (9, m), colour)
    elif kind == "last":
        im.rect(size - 9, 6, size - 6, size - 6, colour)
        im.triangle((6, 6), (6, size - 6), (size - 9, m), colour)
    elif kind == "back":
        im.triangle((size - 8, 6), (size - 8, size - 6), (7, m), colour)
        im.rect(size - 8, 6, size - 6, size - 6, colour)
    elif kind == "forward":
        im.triangle((8, 6), (8, size - 6), (size - 7, m), colour)
        im.rect(6, 6, 8, size - 6, colour)
    elif kind == "play":
        im.disc(m, m, m - 1, (60, 60, 60, 255))
        im.triangle((m - 5, m - 7), (m - 5, m + 7), (m + 8, m), colour)
    elif kind == "reverse":
        im.disc(m, m, m - 1, (60, 60, 60, 255))
        im.triangle((m + 5, m - 7), (m + 5, m + 7), (m - 8, m), colour)
    elif kind == "loop":
        for y in range(size):
            for x in range(size):
                d = ((x + 0.5 - m) ** 2 + (y + 0.5 - m) ** 2) ** 0.5
                if 6 <= d <= 8.5 and not (x > m and abs(y - m) < 3):
                    im.put(x, y, colour)
        im.triangle((m + 4, m - 1), (m + 11, m - 1), (m + 7.5, m + 4), colour)
    im.write(name)


def record(name, fill, ring):
    im = Image(37, 37)
    im.disc(18.5, 18.5, 17.5, ring)
    im.disc(18.5, 18.5, 15, (40, 40, 40, 255))
    im.disc(18.5, 18.5, 10, fill)
    im.write(name)


def lettered(name, w, h, label, active, arrow=None):
    im = Image(w, h)
    top, bottom = ((110, 110, 110), (70, 70, 70)) if active else ((72, 72, 72), (50, 50, 50))
    im.rounded(0, 0, w, h, 5, top, bottom, OUTLINE)
    colour = (250, 250, 250, 255) if active else (160, 160, 160, 255)
    shift = -6 if arrow else 0
    im.text(label, w / 2 + shift, h / 2, colour)
    if arrow == "up":
        im.triangle((w - 18, h / 2 + 3), (w - 8, h / 2 + 3), (w - 13, h / 2 - 3), colour)
    elif arrow == "down":
        im.triangle((w - 18, h / 2 - 3), (w - 8, h / 2 - 3), (w - 13, h / 2 + 3), colour)
    im.write(name)


def lock(name, colour):
    im = Image(16, 16)
    im.rect(7, 1, 9, 15, colour)
    im.triangle((2, 8), (6, 4), (6, 12), colour)
    im.triangle((14, 8), (10, 4), (10, 12), colour)
    im.write(name)


def toolbar(name, kind):
    im = Image(16, 16)
    c = GLYPH
    if kind == "channels":
        for i, col in enumerate(((230, 51, 51, 255), (51, 230, 51, 255), (37, 170, 231, 255))):
            im.rect(2, 2 + i * 5, 14, 4 + i * 5, col)
    elif kind == "tracks":
        for i in range(4):
            im.rect(2 + i * 2, 2 + i * 4, 14, 4 + i * 4, (51, 204, 51, 255))
    elif kind == "draw":
        for i in range(10):
            im.rect(3 + i, 12 - i, 5 + i, 14 - i, c)
        im.rect(2, 13, 4, 15, HOT)
    elif kind == "move":
        im.rect(7, 2, 9, 14, c)
        im.triangle((4, 5), (12, 5), (8, 1), c)
        im.triangle((4, 11), (12, 11), (8, 15), c)
    elif kind == "delete":
        for i in range(10):
            im.rect(3 + i, 3 + i, 5 + i, 5 + i, (230, 80, 80, 255))
            im.rect(11 - i, 3 + i, 13 - i, 5 + i, (230, 80, 80, 255))
    elif kind == "tools":
        im.rect(2, 3, 14, 5, c)
        im.rect(2, 7, 14, 9, c)
        im.rect(2, 11, 10, 13, c)
    elif kind == "mergedown":
        im.rect(3, 2, 13, 4, c)
        im.rect(3, 12, 13, 14, HOT)
        im.triangle((5, 7), (11, 7), (8, 11), c)
    elif kind == "mergeup":
        im.rect(3, 2, 13, 4, HOT)
        im.rect(3, 12, 13, 14, c)
        im.triangle((5, 9), (11, 9), (8, 5), c)
    im.write(name)


def handle(name, left):
    im = Image(11, 8)
    for y in range(8):
        for x in range(11):
            edge = x == 0 if left else x == 10
            im.put(x, y, (200, 200, 200, 255) if edge else (150, 150, 150, 200))
    im.write(name)


def main():
    os.makedirs(OUT, exist_ok=True)
    transport("214", 24, "first")
    transport("215", 24, "back")
    transport("210", 24, "forward")
    transport("212", 24, "last")
    transport("221", 24, "loop")
    transport("213", 24, "loop", HOT)
    transport("211", 28, "reverse")
    transport("208", 28, "play")
    record("233", (200, 40, 40, 255), (90, 90, 90, 255))
    record("226", (255, 60, 60, 255), (255, 120, 120, 255))
    record("279", (90, 70, 70, 255), (60, 60, 60, 255))
    lettered("230", 53, 26, "LIVE", True)
    lettered("322", 53, 26, "LIVE", False)
    lettered("229", 53, 26, "EDIT", True)
    lettered("321", 53, 26, "EDIT", False)
    lettered("232", 61, 26, "NEXT", True)
    lettered("228", 61, 26, "AGAIN+", True)
    lettered("225", 80, 27, "EDITOR", True, "up")
    lettered("224", 80, 27, "EDITOR", True, "down")
    lock("359", GLYPH)
    lock("354", HOT)
    toolbar("370", "channels")
    toolbar("272", "tracks")
    toolbar("216", "draw")
    toolbar("363", "move")
    toolbar("362", "delete")
    toolbar("217", "tools")
    toolbar("372", "mergedown")
    toolbar("373", "mergeup")
    handle("205", True)
    handle("206", False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
