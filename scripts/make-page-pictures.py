#!/usr/bin/env python3
"""Draws the pictures of the tool pages and tracking dialogs and writes them as
RGBA PNG files into resources/images/dialogs/: what to lay on the floor for
the ground plane (gp.png), the wand of the accuracy measurement
(accuracywand.png), the linear wand and its two distances (linearwand.png) and
the trefoil clip (trefoil.png). They are drawn at four times their size and
scaled down, on a transparent ground, in the colours of the dark theme; the
committed PNGs are this script's output."""

import math
import os
import sys

from PIL import Image, ImageDraw, ImageFont

SCALE = 4
LINE = (215, 218, 222, 255)
DIM = (120, 126, 134, 255)
FLOOR = (90, 96, 104, 255)
MARKER = (240, 163, 60, 255)
MARKER_EDGE = (255, 214, 150, 255)
RED = (224, 88, 76, 255)
BLUE = (74, 163, 234, 255)
GREEN = (92, 196, 106, 255)


class Picture:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.image = Image.new("RGBA", (width * SCALE, height * SCALE), (0, 0, 0, 0))
        self.draw = ImageDraw.Draw(self.image)
        font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
        self.font = ImageFont.truetype(font_path, 10 * SCALE) if os.path.exists(font_path) else None

    def p(self, x, y):
        return (x * SCALE, y * SCALE)

    def line(self, points, colour=LINE, width=1.5):
        self.draw.line([self.p(x, y) for x, y in points], fill=colour, width=int(width * SCALE),
                       joint="curve")

    def marker(self, x, y, r=4.0):
        self.draw.ellipse([self.p(x - r, y - r), self.p(x + r, y + r)], fill=MARKER,
                          outline=MARKER_EDGE, width=SCALE)

    def arrow(self, a, b, colour=LINE, head=4.0, both=False):
        self.line([a, b], colour, 1.2)
        ends = [(a, b)] + ([(b, a)] if both else [])
        for start, end in ends:
            angle = math.atan2(end[1] - start[1], end[0] - start[0])
            for side in (-1, 1):
                tip = (end[0] - head * math.cos(angle + side * 0.45),
                       end[1] - head * math.sin(angle + side * 0.45))
                self.line([end, tip], colour, 1.2)

    def text(self, x, y, s, colour=LINE):
        if self.font is None:
            return
        box = self.draw.textbbox((0, 0), s, font=self.font)
        w, h = box[2] - box[0], box[3] - box[1]
        self.draw.text((x * SCALE - w / 2, y * SCALE - h / 2 - box[1]), s, font=self.font, fill=colour)

    def save(self, path):
        self.image.resize((self.width, self.height), Image.LANCZOS).save(path)


def floor_point(x, z):
    # A floor seen from above and in front: x to the right, z away from the viewer.
    return (62 + x * 72 + z * 26, 86 - z * 27)


def ground_plane():
    pic = Picture(210, 96)
    for i in range(-1, 4):
        pic.line([floor_point(i * 0.5, -0.2), floor_point(i * 0.5, 2.3)], FLOOR, 1.0)
    for j in range(0, 5):
        pic.line([floor_point(-0.6, j * 0.5), floor_point(1.6, j * 0.5)], FLOOR, 1.0)
    # The L-shaped square: the corner at the origin, the long arm along +z, the short along +x.
    corner, long_end, short_end = floor_point(0, 0), floor_point(0, 1.9), floor_point(1.0, 0)
    pic.line([long_end, corner, short_end], LINE, 3.0)
    for x, z in ((0, 0), (0, 1.9), (1.0, 0)):
        pic.marker(*floor_point(x, z))
    pic.arrow(floor_point(1.15, 0), floor_point(1.55, 0), RED)
    pic.text(floor_point(1.55, 0)[0] + 9, floor_point(1.55, 0)[1], "X", RED)
    pic.arrow(floor_point(0, 2.05), floor_point(0, 2.55), BLUE)
    pic.text(floor_point(0, 2.55)[0] + 10, floor_point(0, 2.55)[1] + 2, "Z", BLUE)
    return pic


def accuracy_wand():
    pic = Picture(210, 96)
    a, b = (38, 62), (172, 34)
    # The handle, then the rod between the two end markers.
    mid = ((a[0] + b[0]) / 2, (a[1] + b[1]) / 2)
    pic.line([mid, (mid[0] + 6, mid[1] + 34)], DIM, 5.0)
    pic.line([a, b], LINE, 2.5)
    pic.marker(*a, r=6)
    pic.marker(*b, r=6)
    # The length to enter: between the markers' centres.
    offset = (-6, -18)
    pic.arrow((a[0] + offset[0], a[1] + offset[1]), (b[0] + offset[0], b[1] + offset[1]), GREEN, both=True)
    pic.text(mid[0] - 10, mid[1] - 30, "length (mm)", GREEN)
    return pic


def linear_wand():
    pic = Picture(250, 58)
    y = 32
    xs = (24, 104, 226)
    pic.line([(xs[0], y), (xs[-1], y)], LINE, 2.5)
    for x in xs:
        pic.marker(x, y, r=6)
    pic.arrow((xs[0], y + 15), (xs[1], y + 15), GREEN, both=True)
    pic.text((xs[0] + xs[1]) / 2, y - 18, "first", GREEN)
    pic.arrow((xs[1], y + 15), (xs[2], y + 15), BLUE, both=True)
    pic.text((xs[1] + xs[2]) / 2, y - 18, "second", BLUE)
    return pic


def trefoil():
    pic = Picture(180, 78)
    cx, cy = 90, 42
    # The clip: three lobes around a hub, a marker on each lobe.
    for k in range(3):
        angle = math.radians(-90 + 120 * k)
        tip = (cx + 26 * math.cos(angle), cy + 26 * math.sin(angle))
        pic.line([(cx, cy), tip], LINE, 6.0)
    pic.draw.ellipse([pic.p(cx - 9, cy - 9), pic.p(cx + 9, cy + 9)], fill=(70, 74, 80, 255),
                     outline=LINE, width=int(1.5 * SCALE))
    for k in range(3):
        angle = math.radians(-90 + 120 * k)
        pic.marker(cx + 26 * math.cos(angle), cy + 26 * math.sin(angle), r=6)
    return pic


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = os.path.join(root, "resources", "images", "dialogs")
    os.makedirs(folder, exist_ok=True)
    for name, make in (("gp.png", ground_plane), ("accuracywand.png", accuracy_wand),
                       ("linearwand.png", linear_wand), ("trefoil.png", trefoil)):
        make().save(os.path.join(folder, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
