#!/usr/bin/env python3
"""Draws the pay screens' icons into DEVED.bundle (run by hand; the PNGs are
checked in): pay-way marks, the pay centre's title mark and the selection
marks of the recharge page."""
import math
import os

from pngkit import CLEAR, HERE, WHITE, write_png


def rgb(h):
    return (int(h[0:2], 16) / 255, int(h[2:4], 16) / 255, int(h[4:6], 16) / 255, 1)


PURPLE = rgb("6137E7")
GREY = rgb("BEBEBE")


def disc(colour, mark):
    # A coloured disc with a white mark drawn by `mark(x, y)` in [-1, 1].
    def pixel(u, v):
        x, y = u * 2 - 1, v * 2 - 1
        if math.hypot(x, y) > 0.96:
            return CLEAR
        return WHITE if mark(x, y) else colour
    return pixel


def coin(x, y):
    return 0.42 < math.hypot(x, y) < 0.56 or (abs(x) < 0.08 and abs(y) < 0.3)


def ticket(x, y):
    return abs(y) < 0.32 and abs(x) < 0.55 and not (math.hypot(x - 0.55, y) < 0.16 or math.hypot(x + 0.55, y) < 0.16)


def wallet(x, y):
    return abs(y + 0.05) < 0.09 and abs(x) < 0.5 or abs(x) < 0.09 and -0.5 < y < 0.5


def chat(x, y):
    return math.hypot(x + 0.22, y + 0.05) < 0.36 or math.hypot(x - 0.28, y + 0.12) < 0.26


def seg(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0, min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def check(x, y):
    # Two strokes of a tick.
    return min(seg(x, y, -0.45, 0.0, -0.12, 0.32), seg(x, y, -0.12, 0.32, 0.48, -0.3)) < 0.1


def star(x, y):
    # A five-pointed star: inside when the radius is below the outline at that angle.
    a = math.atan2(x, -y) % (2 * math.pi / 5) - math.pi / 5
    r = math.hypot(x, y)
    return r < 0.55 * math.cos(math.pi / 5) / math.cos(a * 0.72) * (0.55 + 0.45 * abs(a) / (math.pi / 5)) * 1.2


def ring(u, v):
    r = math.hypot(u * 2 - 1, v * 2 - 1)
    return GREY if 0.8 < r < 0.96 else CLEAR


ICONS = {
    "dur_pay_ptbIcon.png": disc(rgb("FF9F1C"), coin),
    "dur_pay_djqIcon.png": disc(rgb("F0473C"), ticket),
    "dur_pay_alipayIcon.png": disc(rgb("1677FF"), wallet),
    "dur_pay_wxIcon.png": disc(rgb("09BB07"), chat),
    "dn_tabbar_xin.png": disc(rgb("F5B50A"), star),
    "dur_pay_titleIcon.png": disc(PURPLE, coin),
    "dur_pay_btnSelectedBg.png": disc(PURPLE, check),
    "dur_pay_btnNormalBg.png": ring,
}

if __name__ == "__main__":
    for name, pixel in ICONS.items():
        write_png(os.path.join(HERE, name), 52, 52, pixel)
