#!/usr/bin/env python3
"""Draws the SDK's own small icons into DEVED.bundle (run by hand; the PNGs
are checked in). Shapes are sampled 4x4 per pixel for smooth edges."""
import math
import os

from pngkit import CLEAR, HERE, WHITE, write_png


BLUE = (0.18, 0.48, 0.95, 1)
DARK = (0.2, 0.2, 0.2, 1)
GREY = (0.75, 0.75, 0.75, 1)


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0, min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def back(u, v):
    # A chevron pointing left.
    d = min(seg_dist(u, v, 0.62, 0.18, 0.32, 0.5), seg_dist(u, v, 0.32, 0.5, 0.62, 0.82))
    return DARK if d < 0.07 else CLEAR


def assistant(ring):
    # A blue disc with a white ring and a dot: the assistant's face.
    def pixel(u, v):
        x, y = u * 2 - 1, v * 2 - 1
        r = math.hypot(x, y) / 2
        if r > 0.48:
            return CLEAR
        if 0.28 < r < 0.36 or r < 0.1:
            return WHITE
        return ring
    return pixel


def more(u, v):
    for cx in (0.2, 0.5, 0.8):
        if math.hypot(u - cx, v - 0.5) < 0.1:
            return DARK
    return CLEAR


def no_pic(u, v):
    # A picture frame with a hill and a sun, in grey.
    if 0.08 < u < 0.92 and 0.1 < v < 0.9:
        if not (0.13 < u < 0.87 and 0.16 < v < 0.84):
            return GREY
        if math.hypot(u - 0.68, v - 0.35) < 0.08:
            return GREY
        if v > 0.84 - 0.5 * max(0, 0.35 - abs(u - 0.38)) * 1.6:
            return GREY
    return CLEAR


os.makedirs(HERE, exist_ok=True)
write_png(os.path.join(HERE, "DN_nav_back.png"), 25, 25, back)
write_png(os.path.join(HERE, "dn_tab_webMore.png"), 25, 25, more)
write_png(os.path.join(HERE, "dn_tab_noPic.png"), 120, 95, no_pic)
# The button fits the face into its visible half at rest, and into all of
# itself while dragged; the dragged face is a brighter blue.
write_png(os.path.join(HERE, "dn_suIcon_right.png"), 60, 60, assistant(BLUE))
write_png(os.path.join(HERE, "dn_suIcon_left.png"), 60, 60, assistant(BLUE))
write_png(os.path.join(HERE, "dn_suIcon_center.png"), 60, 60, assistant((0.3, 0.6, 1.0, 1)))
