#!/usr/bin/env python3
"""Draws the command icons of the main toolbar and the viewports' toolbars and
writes them as SVG files into resources/icons/, one file a command, named
after the command's id. They share one look for the dark theme: light grey
strokes on a transparent ground, 24 x 24 units, with one accent colour a
family of commands (blue for files and panes, orange for markers and
selection, green for cameras and views). The program renders them at the
toolbars' sizes and at twice that size for high-density screens; the
committed files are this script's output."""

import os
import sys

LINE = "#d7dade"
DIM = "#8d949c"
BLUE = "#4aa3ea"
ORANGE = "#f0a33c"
GREEN = "#5cc46a"
RED = "#e0584c"


def svg(body):
    return ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24" '
            'fill="none" stroke="%s" stroke-width="1.6" stroke-linecap="round" '
            'stroke-linejoin="round">\n%s\n</svg>\n' % (LINE, body))


def text(x, y, s, size=7, colour=LINE):
    return ('<text x="%g" y="%g" font-family="DejaVu Sans, Liberation Sans, sans-serif" '
            'font-size="%g" font-weight="bold" fill="%s" stroke="none" '
            'text-anchor="middle">%s</text>' % (x, y, size, colour, s))


# Small shapes the icons are made of.
def page(extra=""):
    return '<path d="M6 2.5h8l4.5 4.5v14.5h-12.5z"/><path d="M14 2.5v4.5h4.5"/>' + extra


def pane(highlight):
    # A window with its title bar; highlight names the part drawn in the accent.
    return ('<rect x="2.5" y="3.5" width="19" height="17" rx="1.5"/>'
            '<path d="M2.5 7.5h19"/>' + highlight)


def camera(x=12, y=12, colour=LINE, scale=1.0):
    s = scale
    return ('<g transform="translate(%g %g) scale(%g)"><rect x="-8" y="-5" width="12" height="10" rx="1.5" '
            'stroke="%s"/><path d="M4 -2.5l4.5 -2.5v10l-4.5 -2.5" stroke="%s"/>'
            '<circle cx="-2" cy="0" r="2.2" stroke="%s"/></g>' % (x, y, s, colour, colour, colour))


def marker(x, y, r=2.2, colour=ORANGE):
    return '<circle cx="%g" cy="%g" r="%g" fill="%s" stroke="none"/>' % (x, y, r, colour)


def body(x=12, y=12, colour=BLUE):
    # A rigid body: three markers on a triangle of rods.
    return ('<path d="M%g %gL%g %gL%g %gz" stroke="%s"/>' % (x - 6, y + 5, x + 6, y + 4, x, y - 6, colour) +
            marker(x - 6, y + 5) + marker(x + 6, y + 4) + marker(x, y - 6))


def skeleton(colour=LINE):
    return ('<circle cx="12" cy="4.5" r="2.2" stroke="%s"/>'
            '<path d="M12 7v7M12 14l-3.5 7M12 14l3.5 7M6 9.5l6 -1 6 1" stroke="%s"/>' % (colour, colour))


def axes(colours=(RED, GREEN, BLUE)):
    return ('<path d="M6 18h13" stroke="%s"/><path d="M6 18v-13" stroke="%s"/>'
            '<path d="M6 18l-3.5 3.5" stroke="%s"/>' % colours)


ICONS = {
    # ---- main toolbar ----
    57600: page('<path d="M12 11v7M8.5 14.5h7" stroke="%s"/>' % BLUE),                     # New
    57601: ('<path d="M2.5 6.5h6l2 2h9v10.5h-17z"/>'
            '<path d="M5 19l2.5 -7.5h14.5l-2.5 7.5" stroke="%s"/>' % BLUE),              # Open
    57603: ('<path d="M3.5 3.5h14l3 3v14h-17z"/><rect x="7" y="3.5" width="9" height="5.5"/>'
            '<rect x="6.5" y="13" width="11" height="7.5" stroke="%s"/>' % BLUE),         # Save
    32798: ('<circle cx="12" cy="12" r="3.2" stroke="%s"/>'
            '<path d="M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1'
            'M5.3 18.7l2.1 -2.1M16.6 7.4l2.1 -2.1"/>' % BLUE),                            # Settings
    32782: pane('<path d="M7 11.5l10 6M17 11.5l-10 6" stroke="%s"/>' % RED),              # Hide all panes
    32790: ('<path d="M2.5 5.5h6l2 2h10v12h-18z"/>' + marker(8, 14, 1.6) + marker(12, 14, 1.6) +
            marker(16, 14, 1.6)),                                                          # Project
    32795: camera(11, 12, BLUE),                                                           # Cameras
    32797: ('<path d="M4 20l16 -16" stroke="%s"/>' % DIM + marker(4, 20, 2.4) + marker(9.5, 14.5, 2.4) +
            marker(20, 4, 2.4) + '<path d="M14 19.5h7M17.5 16v7" stroke="%s"/>' % BLUE),  # Calibration (wand)
    32799: (marker(6, 8, 1.8) + marker(12, 5, 1.8) + marker(18, 9, 1.8) + marker(8, 15, 1.8) +
            marker(15, 14, 1.8) + marker(11, 20, 1.8) +
            '<path d="M3 21l4 -3M21 21l-4 -3" stroke="%s"/>' % BLUE),                     # Reconstruction
    41919: ('<rect x="2.5" y="7" width="19" height="10" rx="1.5"/>'
            '<path d="M6 7v3M10 7v3M14 7v3M18 7v3"/>'
            '<path d="M9 4v16" stroke="%s"/><path d="M7 3.5h4" stroke="%s"/>' % (BLUE, BLUE)),  # Timeline
    32794: body(),                                                                         # Rigid body
    42035: skeleton(BLUE),                                                                 # Skeletons
    32796: ('<rect x="3" y="4" width="18" height="6" rx="1.2"/><rect x="3" y="14" width="18" height="6" rx="1.2"/>'
            '<circle cx="7" cy="7" r="1" fill="%s" stroke="none"/>'
            '<circle cx="7" cy="17" r="1" fill="%s" stroke="none"/>'
            '<path d="M12 7h6M12 17h6"/>' % (GREEN, GREEN)),                             # Devices
    32800: ('<circle cx="6" cy="18" r="1.8" fill="%s" stroke="none"/>'
            '<path d="M5 11.5a7.5 7.5 0 0 1 7.5 7.5M5 5a14 14 0 0 1 14 14" stroke="%s"/>' % (BLUE, BLUE)),  # Streaming
    42102: ('<rect x="3.5" y="3" width="17" height="18" rx="1.5"/>'
            '<path d="M7 8h10M7 12h10M7 16h6"/><circle cx="17.5" cy="16" r="1.2" fill="%s" stroke="none"/>'
            % ORANGE),                                                                     # Status log
    42105: ('<path d="M4 20l10.5 -10.5" stroke="%s"/>'
            '<path d="M13 5.5a4 4 0 0 0 5.5 5.5l-2 -2 .5 -2.5 2.5 -.5 2 2a4 4 0 0 0 -5.5 -5.5z"/>'
            % BLUE),                                                                       # Edit tools
    42109: ('<path d="M5 19l6 -12 8 6"/><path d="M8.2 13a3.5 3.5 0 0 0 4.3 -2.3" stroke="%s"/>' % ORANGE +
            marker(11, 7, 1.8, BLUE) + marker(5, 19, 1.8, BLUE) + marker(19, 13, 1.8, BLUE)),  # Joint angles
    32791: pane(text(12, 18, "1", 9, BLUE)),                                               # Dockable viewports
    32792: pane(text(12, 18, "2", 9, BLUE)),
    32793: pane(text(12, 18, "3", 9, BLUE)),
    # ---- viewport toolbar ----
    282: ('<rect x="2.5" y="3.5" width="8.5" height="7.5" rx="1"/><rect x="13" y="3.5" width="8.5" height="7.5" rx="1"/>'
          '<rect x="2.5" y="13" width="8.5" height="7.5" rx="1"/><rect x="13" y="13" width="8.5" height="7.5" rx="1"/>' +
          marker(6.5, 7, 1.3) + marker(17, 7.5, 1.3) + marker(7, 16.5, 1.3) + marker(17.5, 16.5, 1.3)),  # 2D views
    283: ('<path d="M12 2.5l8.5 4.5v10l-8.5 4.5 -8.5 -4.5v-10z"/><path d="M3.5 7l8.5 4.5 8.5 -4.5M12 11.5v10" '
          'stroke="%s"/>' % GREEN),                                                        # 3D views
    284: camera(11, 12, GREEN) + '<path d="M20 12h2.5" stroke="%s"/>' % GREEN,            # View from camera
    285: body(11, 13, GREEN) + '<circle cx="11" cy="13" r="9.5" stroke="%s" stroke-dasharray="2 2.5"/>' % DIM,  # View from body
    286: ('<path d="M12 2.5v19M2.5 12h19"/><path d="M9 5.5l3 -3 3 3M9 18.5l3 3 3 -3M5.5 9l-3 3 3 3M18.5 9l3 3 -3 3" '
          'stroke="%s"/>' % ORANGE),                                                       # Move
    287: ('<path d="M19 12a7 7 0 1 1 -2.1 -5"/><path d="M17.5 2.5v5h-5" stroke="%s"/>' % ORANGE +
          marker(12, 12, 1.6)),                                                            # Rotate
    288: ('<rect x="3" y="11" width="10" height="10" rx="1"/><path d="M10 14l10 -10M14 4h6v6" stroke="%s"/>'
          % ORANGE),                                                                       # Scale
    289: skeleton() + marker(19.5, 4.5, 2) + '<path d="M17.5 6.5l-3 3" stroke="%s"/>' % ORANGE,  # Assign to skeleton
    290: ('<path d="M9 18l9 -4M9 18l-3 -10M9 18l4 3" stroke="%s"/>' % ORANGE +
          '<rect x="3" y="3" width="18" height="18" rx="2" stroke="%s" stroke-dasharray="2 2"/>' % DIM),  # Local axes
    291: axes(),                                                                           # Global axes
    292: (marker(8, 9, 2.4) + marker(16, 15, 2.4) +
          '<rect x="3" y="3" width="18" height="18" rx="2" stroke-dasharray="3 2.5"/>'),  # Select markers
    293: camera(12, 12, ORANGE, 0.85) + '<rect x="2.5" y="2.5" width="19" height="19" rx="2" stroke-dasharray="3 2.5"/>',
    294: body(12, 12.5, ORANGE) + '<rect x="2.5" y="2.5" width="19" height="19" rx="2" stroke-dasharray="3 2.5"/>',
    295: skeleton(ORANGE) + '<rect x="1.5" y="1" width="21" height="22" rx="2" stroke="%s" stroke-dasharray="3 2.5"/>' % DIM,
    296: skeleton() + marker(6, 9.5, 1.8) + marker(18, 9.5, 1.8) + marker(8.5, 21, 1.8) + marker(15.5, 21, 1.8),
    297: ('<path d="M12 4l8 4v8l-8 4 -8 -4v-8z"/><path d="M4 8l8 4 8 -4M12 12v8" stroke="%s"/>' % GREEN),  # Switch to 3D
    298: ('<path d="M3 8v-5h5M16 3h5v5M21 16v5h-5M8 21h-5v-5"/>' +
          '<rect x="8" y="8" width="8" height="8" rx="1" stroke="%s"/>' % GREEN),          # Zoom to fit
    299: ('<circle cx="10" cy="10" r="6.5"/><path d="M15 15l6 6"/>'
          '<path d="M7 10h6M10 7v6" stroke="%s"/>' % GREEN),                              # Zoom to
    300: ('<rect x="3" y="3" width="18" height="18" rx="2"/>' + marker(9, 10, 2.2) + marker(15, 14, 2.2) +
          '<path d="M5 19l14 -14" stroke="%s"/>' % RED),                                   # Block visible markers
    301: ('<rect x="3" y="3" width="18" height="18" rx="2" stroke-dasharray="3 2.5"/>'
          '<path d="M8 8l8 8M16 8l-8 8" stroke="%s"/>' % RED),                            # Clear blocking
    302: '<circle cx="12" cy="12" r="8" stroke="%s" fill="%s" fill-opacity="0.25"/>' % (RED, RED),  # Circular mask
    303: '<rect x="4" y="6" width="16" height="12" rx="1" stroke="%s" fill="%s" fill-opacity="0.25"/>' % (RED, RED),
    304: ('<path d="M5 18c2 -9 5 3 8 -6s5 -5 6 -7" stroke="%s"/>' % RED +
          '<path d="M3 21l3.5 -1 -2.5 -2.5z" fill="%s" stroke="%s"/>' % (LINE, LINE)),   # Draw mask
    305: ('<path d="M9 18h6M10 21h4"/><path d="M12 3a6 6 0 0 0 -3.5 10.9v1.6h7v-1.6a6 6 0 0 0 -3.5 -10.9z" '
          'stroke="%s"/>' % ORANGE),                                                       # Visual aids
    306: ('<circle cx="12" cy="12" r="9"/><path d="M12 11v6" stroke="%s"/>'
          '<circle cx="12" cy="7.5" r="1.2" fill="%s" stroke="none"/>' % (BLUE, BLUE)),   # Information
}


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = os.path.join(root, "resources", "icons")
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        if name.endswith(".svg"):
            os.remove(os.path.join(folder, name))
    for command, body_text in sorted(ICONS.items()):
        with open(os.path.join(folder, "%d.svg" % command), "w") as f:
            f.write(svg(body_text))
    return 0


if __name__ == "__main__":
    sys.exit(main())
