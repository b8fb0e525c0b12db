#!/usr/bin/env python3
"""Draws the device panes' own images and writes them as RGBA PNG files into
resources/images/panes/: the camera model pictures (106 x 106) and the ghost
drawn over them, the camera report's icon strip (thirteen 16 x 16 icons), the
status log's strip (ten 24 x 16 images), the device tree's strip (sixteen
16 x 16 images) and the panes' toolbar and expander icons. Every image is made
of simple shapes so that it can be redrawn at any time; the committed PNGs are
this script's output."""

import math
import os
import struct
import sys
import zlib


def write_png(path, width, height, pixels):
    raw = b"".join(b"\x00" + bytes(row) for row in pixels)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


class Canvas:
    def __init__(self, width, height):
        self.w, self.h = width, height
        self.px = [bytearray(width * 4) for _ in range(height)]

    def blend(self, x, y, colour, alpha):
        if not (0 <= x < self.w and 0 <= y < self.h) or alpha <= 0:
            return
        row = self.px[y]
        i = x * 4
        a0 = row[i + 3] / 255.0
        a = alpha + a0 * (1 - alpha)
        for k in range(3):
            c0 = row[i + k]
            row[i + k] = int(round((colour[k] * alpha + c0 * a0 * (1 - alpha)) / a)) if a > 0 else 0
        row[i + 3] = int(round(a * 255))

    def shape(self, inside, colour, alpha=1.0, box=None):
        """inside(x, y) -> bool on sub-pixel centres; 3 x 3 supersampling."""
        x0, y0, x1, y1 = box or (0, 0, self.w, self.h)
        for y in range(max(0, int(y0)), min(self.h, int(math.ceil(y1)))):
            for x in range(max(0, int(x0)), min(self.w, int(math.ceil(x1)))):
                n = sum(inside(x + (i + 0.5) / 3, y + (j + 0.5) / 3) for i in range(3) for j in range(3))
                if n:
                    self.blend(x, y, colour, alpha * n / 9)

    def rect(self, x0, y0, x1, y1, colour, alpha=1.0, radius=0.0):
        def inside(x, y):
            if not (x0 <= x <= x1 and y0 <= y <= y1):
                return False
            cx = min(max(x, x0 + radius), x1 - radius)
            cy = min(max(y, y0 + radius), y1 - radius)
            return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 + 1e-9
        self.shape(inside, colour, alpha, (x0 - 1, y0 - 1, x1 + 1, y1 + 1))

    def circle(self, cx, cy, r, colour, alpha=1.0, inner=0.0):
        self.shape(lambda x, y: inner ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r, colour, alpha,
                   (cx - r - 1, cy - r - 1, cx + r + 1, cy + r + 1))

    def line(self, ax, ay, bx, by, width, colour, alpha=1.0):
        dx, dy = bx - ax, by - ay
        length2 = dx * dx + dy * dy or 1.0

        def inside(x, y):
            t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
            px, py = ax + t * dx, ay + t * dy
            return (x - px) ** 2 + (y - py) ** 2 <= (width / 2) ** 2
        self.shape(inside, colour, alpha, (min(ax, bx) - width, min(ay, by) - width,
                                           max(ax, bx) + width, max(ay, by) + width))

    def blit(self, other, ox, oy):
        for y in range(other.h):
            for x in range(other.w):
                i = x * 4
                r, g, b, a = other.px[y][i:i + 4]
                if a:
                    self.blend(ox + x, oy + y, (r, g, b), a / 255.0)

    def save(self, path):
        write_png(path, self.w, self.h, self.px)


# ---- camera model pictures ----

def camera_picture(body, ring, lens_count=1, bar=False, wide=False):
    c = Canvas(106, 106)
    if bar:
        c.rect(6, 40, 100, 66, body, radius=6)
        for cx in (22, 53, 84):
            c.circle(cx, 53, 9, (20, 20, 20))
            c.circle(cx, 53, 9, ring, inner=6)
            c.circle(cx, 53, 4, (60, 70, 90))
        return c
    left, right = (14, 92) if wide else (22, 84)
    c.rect(left, 18, right, 88, body, radius=10)
    c.rect(left + 4, 22, right - 4, 28, (255, 255, 255), alpha=0.12, radius=3)
    offsets = [0] if lens_count == 1 else [-14, 14]
    for dx in offsets:
        c.circle(53 + dx, 56, 22 if lens_count == 1 else 12, (18, 18, 18))
        c.circle(53 + dx, 56, 22 if lens_count == 1 else 12, ring, inner=17 if lens_count == 1 else 9)
        c.circle(53 + dx, 56, 9 if lens_count == 1 else 5, (55, 65, 90))
        c.circle(50 + dx, 52, 3 if lens_count == 1 else 2, (200, 210, 230), alpha=0.7)
    c.rect(48, 88, 58, 98, (90, 90, 90))
    return c


MODEL_PICTURES = {
    "CAMERAUNDEFINED.PNG": dict(body=(90, 90, 90), ring=(120, 120, 120)),
    "LumetR2.PNG": dict(body=(60, 60, 66), ring=(200, 40, 40)),
    "VIREO.PNG": dict(body=(40, 44, 52), ring=(40, 160, 220), wide=True),
    "TAMBEREL.PNG": dict(body=(70, 70, 70), ring=(230, 150, 30)),
    "TERNIL.PNG": dict(body=(50, 50, 50), ring=(200, 200, 200), bar=True),
    "PAIRON.PNG": dict(body=(50, 50, 50), ring=(200, 60, 60), lens_count=2),
    "LumetTAMBER.PNG": dict(body=(64, 58, 52), ring=(210, 120, 40)),
    "LumetNARREL.PNG": dict(body=(52, 58, 64), ring=(40, 200, 120)),
    "QuarnNARREL.PNG": dict(body=(46, 46, 56), ring=(120, 80, 220)),
    "HALDEN.PNG": dict(body=(36, 40, 48), ring=(60, 200, 200), wide=True),
    "HALWICK.PNG": dict(body=(30, 30, 34), ring=(240, 210, 60), wide=True),
}


def ghost():
    c = Canvas(106, 106)
    c.rect(0, 0, 106, 106, (35, 35, 35), alpha=0.72)
    return c


# ---- icon strips ----

GREEN, AMBER, RED, GREY = (70, 190, 80), (235, 170, 40), (220, 60, 50), (130, 130, 130)


def dot(colour, alpha=1.0, size=16, w=16):
    c = Canvas(w, size)
    c.circle(w / 2, size / 2, 5.5, colour, alpha)
    c.circle(w / 2 - 1.5, size / 2 - 1.5, 1.8, (255, 255, 255), 0.35 * alpha)
    return c


def camera_report_strip():
    """Indexes: 2 status OK, 4 5 6 warning / error / 2D, 8 9 10 their faded
    forms, 11 reconstruction on, 12 reconstruction off; 0 tracking and 1
    reference (the MOD button's states); 3 and 7 unused."""
    icons = [Canvas(16, 16) for _ in range(13)]
    # MOD: a target (tracking) and a picture frame (reference).
    icons[0].circle(8, 8, 6, (180, 180, 180), inner=4.5)
    icons[0].circle(8, 8, 2, (180, 180, 180))
    icons[1].rect(2, 3, 14, 13, (180, 180, 180), radius=1.5)
    icons[1].rect(3.5, 4.5, 12.5, 11.5, (35, 35, 35))
    icons[1].line(4, 11, 8, 7, 1.5, (120, 180, 230))
    icons[1].line(8, 7, 12, 11, 1.5, (120, 180, 230))
    icons[2] = dot(GREEN)
    icons[4], icons[5], icons[6] = dot(AMBER), dot(RED), dot((120, 140, 240))
    icons[8], icons[9], icons[10] = dot(AMBER, 0.4), dot(RED, 0.4), dot((120, 140, 240), 0.4)
    # Reconstruction: three rays meeting, or crossed out.
    for k, on in ((11, True), (12, False)):
        colour = (180, 180, 180) if on else (90, 90, 90)
        for sx in (2, 8, 14):
            icons[k].line(sx, 14, 8, 3, 1.2, colour)
        icons[k].circle(8, 3.5, 2, colour)
        if not on:
            icons[k].line(2, 2, 14, 14, 1.6, RED)
    strip = Canvas(16 * 13, 16)
    for i, icon in enumerate(icons):
        strip.blit(icon, 16 * i, 0)
    return strip


def status_strip():
    """Ten 24 x 16 images: 0 none, 1 notice, 2 camera warning, 3 camera error,
    4 2D condition, 5 unused; 6 + kind: 6 camera or device, 7 2D processing,
    8 and 9 unused (kind 4 has none)."""
    images = [Canvas(24, 16) for _ in range(10)]
    for i, colour in ((1, (90, 160, 230)), (2, AMBER), (3, RED), (4, (120, 140, 240))):
        images[i].circle(12, 8, 6, colour)
        images[i].rect(11, 4, 13, 9, (255, 255, 255), 0.9)
        images[i].rect(11, 10.5, 13, 12.5, (255, 255, 255), 0.9)
    # Camera kind: a small camera body; 2D kind: a dotted square.
    images[6].rect(5, 4, 19, 13, (160, 160, 160), radius=2)
    images[6].circle(12, 8.5, 3.2, (35, 35, 35))
    images[6].rect(9, 2.5, 15, 4, (160, 160, 160))
    for x in (7, 12, 17):
        for y in (4, 8, 12):
            images[7].circle(x, y, 1.3, (160, 160, 160))
    strip = Canvas(240, 16)
    for i, image in enumerate(images):
        strip.blit(image, 24 * i, 0)
    return strip


def tree_strip():
    """Sixteen 16 x 16 images: 0 cameras root, 1 device, 4 folder, 5 file,
    7 network; the others unused."""
    images = [Canvas(16, 16) for _ in range(16)]
    images[0].rect(1, 4, 15, 13, (150, 150, 150), radius=2)
    images[0].circle(8, 8.5, 3, (40, 40, 40))
    images[1].rect(2, 3, 14, 13, (120, 150, 190), radius=2)
    images[1].rect(4, 5, 12, 11, (35, 35, 35))
    images[4].rect(1, 5, 15, 14, (210, 170, 80), radius=1.5)
    images[4].rect(1, 3, 7, 6, (210, 170, 80), radius=1)
    images[5].rect(3, 1, 13, 15, (200, 200, 200), radius=1)
    images[5].line(5, 5, 11, 5, 1, (90, 90, 90))
    images[5].line(5, 8, 11, 8, 1, (90, 90, 90))
    images[5].line(5, 11, 9, 11, 1, (90, 90, 90))
    images[7].circle(8, 8, 6.5, (90, 170, 220), inner=5.2)
    images[7].line(1.5, 8, 14.5, 8, 1.2, (90, 170, 220))
    images[7].line(8, 1.5, 8, 14.5, 1.2, (90, 170, 220))
    strip = Canvas(256, 16)
    for i, image in enumerate(images):
        strip.blit(image, 16 * i, 0)
    return strip


def toolbar_icons():
    icons = {}
    grey = (200, 200, 200)
    # 195 show properties: a list; 192 create group: plus; 191 delete group: minus.
    c = Canvas(16, 16)
    for y in (3, 8, 13):
        c.rect(2, y - 1, 4, y + 1, grey)
        c.rect(6, y - 1, 14, y + 1, grey)
    icons["195.png"] = c
    c = Canvas(16, 16)
    c.rect(7, 2, 9, 14, GREEN)
    c.rect(2, 7, 14, 9, GREEN)
    icons["192.png"] = c
    c = Canvas(16, 16)
    c.rect(2, 7, 14, 9, RED)
    icons["191.png"] = c
    # 345 clear the status log: an eraser cross; 346 save it: a disk.
    c = Canvas(16, 16)
    c.line(3, 3, 13, 13, 2, grey)
    c.line(13, 3, 3, 13, 2, grey)
    icons["345.png"] = c
    c = Canvas(16, 16)
    c.rect(2, 2, 14, 14, grey, radius=1.5)
    c.rect(4.5, 2, 11.5, 6.5, (35, 35, 35))
    c.rect(4, 9, 12, 14, (35, 35, 35))
    icons["346.png"] = c
    # 324 collapsed and 326 expanded section expanders (23 x 23).
    for name, down in (("324.png", False), ("326.png", True)):
        c = Canvas(23, 23)
        tri = ((8, 6), (8, 17), (16, 11.5)) if not down else ((6, 8), (17, 8), (11.5, 16))

        def inside(x, y, t=tri):
            def side(p, q, r):
                return (p[0] - r[0]) * (q[1] - r[1]) - (q[0] - r[0]) * (p[1] - r[1])
            d = [side((x, y), t[0], t[1]), side((x, y), t[1], t[2]), side((x, y), t[2], t[0])]
            return not (min(d) < 0 < max(d))
        c.shape(inside, (200, 200, 200))
        icons[name] = c
    return icons


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "images", "panes")
    os.makedirs(root, exist_ok=True)
    for name, args in MODEL_PICTURES.items():
        camera_picture(**args).save(os.path.join(root, name))
    ghost().save(os.path.join(root, "CAMERAGHOST.PNG"))
    camera_report_strip().save(os.path.join(root, "184.png"))
    status_strip().save(os.path.join(root, "335.png"))
    tree_strip().save(os.path.join(root, "107.png"))
    for name, canvas in toolbar_icons().items():
        canvas.save(os.path.join(root, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
