#!/usr/bin/env python3
"""Draws the project panel's own images into resources/images/panes/: the
project report's strip (234.png, twenty 26 x 16 images), the marker reports'
strip (267.png, three 16 x 16 images), the lower pane's caption icon
(216.png) and the panel's toolbar icons (260-266, 257, 367-369). Simple shapes
on the canvas of make-pane-images.py; the committed PNGs are this output."""

import importlib.util
import os
import sys

_here = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("pane_images", os.path.join(_here, "make-pane-images.py"))
pane_images = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(pane_images)
Canvas = pane_images.Canvas

DIM, BRIGHT = (95, 95, 95), (225, 225, 225)
GREEN, BLUE, GREY = (70, 200, 90), (70, 140, 235), (130, 130, 130)

# 3 x 5 pixel glyphs for the data badges.
GLYPHS = {
    "2": ["111", "001", "111", "100", "111"],
    "3": ["111", "001", "111", "001", "111"],
    "D": ["110", "101", "101", "101", "110"],
    "J": ["001", "001", "001", "101", "111"],
    "T": ["111", "010", "010", "010", "010"],
    "G": ["111", "100", "101", "101", "111"],
}


def text(c, s, x, y, colour, scale=2):
    for ch in s:
        for j, row in enumerate(GLYPHS[ch]):
            for i, bit in enumerate(row):
                if bit == "1":
                    c.rect(x + i * scale, y + j * scale, x + (i + 1) * scale - 0.01, y + (j + 1) * scale - 0.01,
                           colour)
        x += 4 * scale


def badge(label, colour):
    c = Canvas(26, 16)
    c.rect(3, 1, 23, 15, colour, alpha=0.18, radius=3)
    text(c, label, 6, 3, colour)
    return c


def gap_disc(w, highlighted):
    c = Canvas(w, 16)
    cx = w / 2
    if highlighted:
        c.rect(0, 0, w, 16, (60, 60, 60))
    c.circle(cx, 8, 6.5, (150, 150, 150))
    text(c, "G", int(cx - 2.5), 5, (35, 35, 35), scale=1.2)
    return c


def folder(dot=None, dark=False):
    c = Canvas(26, 16)
    body = (120, 110, 80) if dark else (220, 190, 110)
    c.rect(5, 3, 12, 6, body, radius=1)
    c.rect(5, 5, 21, 14, body, radius=1.5)
    if dot:
        c.circle(19, 11, 3.5, dot)
    return c


def page(dot=None, dark=False):
    c = Canvas(26, 16)
    body = (110, 110, 110) if dark else (215, 215, 215)
    c.rect(8, 1, 18, 15, body, radius=1)
    for y in (5, 8, 11):
        c.line(10, y, 16, y, 1, (120, 120, 120) if not dark else (80, 80, 80))
    if dot:
        c.circle(18, 12, 3.5, dot)
    return c


def marker_set_icon(w=26):
    c = Canvas(w, 16)
    o = (w - 16) / 2
    for y in (4, 8, 12):
        c.circle(o + 4, y, 1.6, (200, 200, 200))
        c.line(o + 7, y, o + 14, y, 1.5, (200, 200, 200))
    return c


def skeleton_icon(w=26):
    c = Canvas(w, 16)
    o = (w - 16) / 2
    col = (210, 210, 210)
    c.circle(o + 8, 3, 2.2, col)
    c.line(o + 8, 5, o + 8, 10, 1.6, col)
    c.line(o + 3, 7, o + 13, 7, 1.4, col)
    c.line(o + 8, 10, o + 5, 15, 1.4, col)
    c.line(o + 8, 10, o + 11, 15, 1.4, col)
    return c


def rigid_body_icon(w=26):
    c = Canvas(w, 16)
    o = (w - 16) / 2
    pts = [(o + 3, 12), (o + 8, 3), (o + 13, 11)]
    for (ax, ay), (bx, by) in zip(pts, pts[1:] + pts[:1]):
        c.line(ax, ay, bx, by, 1.2, (150, 150, 150))
    for x, y in pts:
        c.circle(x, y, 2.5, (110, 200, 240))
    return c


def project_strip():
    images = [badge("2D", DIM), badge("2D", BRIGHT), badge("3D", DIM), badge("3D", BRIGHT),
              badge("JT", DIM), badge("JT", BRIGHT), Canvas(26, 16), gap_disc(26, False), gap_disc(26, True),
              folder(), folder(GREEN), folder(BLUE), folder(dark=True),
              page(), page(GREEN), page(BLUE), page(dark=True),
              marker_set_icon(), skeleton_icon(), rigid_body_icon()]
    strip = Canvas(26 * len(images), 16)
    for i, image in enumerate(images):
        strip.blit(image, 26 * i, 0)
    return strip


def marker_strip():
    strip = Canvas(48, 16)
    strip.blit(gap_disc(16, False), 16, 0)
    strip.blit(gap_disc(16, True), 32, 0)
    return strip


def plus(c, x, y, colour=GREEN):
    c.line(x - 3, y, x + 3, y, 2, colour)
    c.line(x, y - 3, x, y + 3, 2, colour)


def minus(c, x, y, colour=(220, 70, 60)):
    c.line(x - 3, y, x + 3, y, 2, colour)


def toolbar_icons():
    def small(maker):
        c = Canvas(16, 16)
        c.blit(maker(), -5, 0)
        return c

    icons = {}
    c = small(folder); plus(c, 12, 12); icons["260.png"] = c
    c = small(folder); minus(c, 12, 12); icons["261.png"] = c
    c = small(lambda: folder(GREEN)); icons["262.png"] = c
    c = small(page); plus(c, 12, 12); icons["263.png"] = c
    c = small(page); minus(c, 12, 12); icons["264.png"] = c
    c = small(lambda: page(BLUE)); icons["265.png"] = c
    c = Canvas(16, 16)
    for x, y in ((3, 12), (8, 4), (13, 10)):
        c.circle(x, y, 2.2, (110, 200, 240))
    c.line(3, 12, 8, 4, 1, (150, 150, 150)); c.line(8, 4, 13, 10, 1, (150, 150, 150))
    icons["266.png"] = c
    c = Canvas(16, 16)
    for x, y in ((3, 12), (8, 4), (13, 10)):
        c.circle(x, y, 2.2, (110, 200, 240))
    c.line(3, 12, 8, 4, 1, (150, 150, 150)); c.line(8, 4, 13, 10, 1, (150, 150, 150))
    c.rect(1, 1, 15, 15, (200, 200, 200), alpha=0.15, radius=2)
    icons["257.png"] = c
    c = rigid_body_icon(16); plus(c, 12, 12); icons["368.png"] = c
    c = skeleton_icon(16); plus(c, 12, 12); icons["369.png"] = c
    c = marker_set_icon(16); plus(c, 12, 12); icons["367.png"] = c
    c = Canvas(16, 16)
    c.rect(2, 2, 14, 14, (200, 200, 200), radius=2)
    for y in (6, 9, 12):
        c.line(4, y, 12, y, 1, (90, 90, 90))
    icons["216.png"] = c
    return icons


def main():
    root = os.path.join(_here, "..", "resources", "images", "panes")
    os.makedirs(root, exist_ok=True)
    project_strip().save(os.path.join(root, "234.png"))
    marker_strip().save(os.path.join(root, "267.png"))
    for name, canvas in toolbar_icons().items():
        canvas.save(os.path.join(root, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
