#!/usr/bin/env python3
"""Draws the user centre's icons into DEVED.bundle (run by hand; the PNGs are
checked in): the five tab marks, grey when not selected and blue when
selected, the avatar placeholder and the sub-account row's arrow."""
import math
import os

from pngkit import CLEAR, HERE, WHITE, write_png

GREY = (0.6, 0.6, 0.6, 1)
BLUE = (0x49 / 255, 0x88 / 255, 0xFD / 255, 1)
PURPLE = (0x61 / 255, 0x37 / 255, 0xE7 / 255, 1)
LIGHT = (0.85, 0.85, 0.87, 1)


def seg(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0, min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


LINE = 0.06


def person(u, v):
    # A head above the shoulders.
    if abs(math.hypot(u - 0.5, v - 0.33) - 0.17) < LINE:
        return True
    return v > 0.6 and v < 0.9 and abs(math.hypot((u - 0.5) * 0.9, v - 0.92) - 0.33) < LINE


def gift(u, v):
    box = 0.15 < u < 0.85 and 0.38 < v < 0.88 and not (0.15 + 2 * LINE < u < 0.85 - 2 * LINE and
                                                       0.38 + 2 * LINE < v < 0.88 - 2 * LINE)
    lid = 0.1 < u < 0.9 and 0.3 < v < 0.42
    ribbon = abs(u - 0.5) < LINE and 0.3 < v < 0.88
    bows = abs(math.hypot(u - 0.38, v - 0.22) - 0.08) < LINE * 0.8 or \
        abs(math.hypot(u - 0.62, v - 0.22) - 0.08) < LINE * 0.8
    return box or lid or ribbon or bows


def tasks(u, v):
    frame = 0.15 < u < 0.85 and 0.1 < v < 0.9 and not (0.15 + 2 * LINE < u < 0.85 - 2 * LINE and
                                                      0.1 + 2 * LINE < v < 0.9 - 2 * LINE)
    tick = min(seg(u, v, 0.3, 0.52, 0.45, 0.67), seg(u, v, 0.45, 0.67, 0.72, 0.36)) < LINE
    return frame or tick


def book(u, v):
    left = min(seg(u, v, 0.1, 0.22, 0.5, 0.3), seg(u, v, 0.1, 0.22, 0.1, 0.8),
               seg(u, v, 0.1, 0.8, 0.5, 0.88))
    right = min(seg(u, v, 0.9, 0.22, 0.5, 0.3), seg(u, v, 0.9, 0.22, 0.9, 0.8),
                seg(u, v, 0.9, 0.8, 0.5, 0.88))
    spine = seg(u, v, 0.5, 0.3, 0.5, 0.88)
    return min(left, right, spine) < LINE


def headset(u, v):
    band = v < 0.6 and abs(math.hypot(u - 0.5, v - 0.55) - 0.36) < LINE
    cups = (0.1 < u < 0.26 or 0.74 < u < 0.9) and 0.5 < v < 0.78
    mic = seg(u, v, 0.82, 0.74, 0.6, 0.88) < LINE * 0.8
    return band or cups or mic


def tab(shape, colour):
    return lambda u, v: colour if shape(u, v) else CLEAR


def avatar(u, v):
    # A grey disc with a white figure.
    x, y = u - 0.5, v - 0.5
    if math.hypot(x, y) > 0.5:
        return CLEAR
    if math.hypot(u - 0.5, v - 0.4) < 0.16:
        return WHITE
    if math.hypot((u - 0.5) * 0.9, v - 0.95) < 0.34:
        return WHITE
    return LIGHT


def arrow(u, v):
    # A chevron pointing down; the row turns it for its open state.
    d = min(seg(u, v, 0.2, 0.35, 0.5, 0.65), seg(u, v, 0.5, 0.65, 0.8, 0.35))
    return PURPLE if d < 0.08 else CLEAR


os.makedirs(HERE, exist_ok=True)
for name, shape in (("one", person), ("two", gift), ("three", tasks), ("four", book), ("five", headset)):
    write_png(os.path.join(HERE, "dn_tabbar_%s0.png" % name), 25, 25, tab(shape, GREY))
    write_png(os.path.join(HERE, "dn_tabbar_%s1.png" % name), 25, 25, tab(shape, BLUE))
write_png(os.path.join(HERE, "dn_noPic.png"), 60, 60, avatar)
write_png(os.path.join(HERE, "dn_login_subArrow.png"), 20, 20, arrow)
