#!/usr/bin/env python3
"""Draws the strategy tab's and the vouchers' pictures into DEVED.bundle (run
by hand; the PNGs are checked in): the input bar's keyboard switch (a face
and a keyboard), the like marks, the reward ribbons, the comment rules banner,
the sort arrow and the voucher backgrounds."""
import math
import os

from pngkit import CLEAR, HERE, WHITE, write_png


GREY = (0.55, 0.55, 0.58, 1)
PURPLE = (0x61 / 255, 0x37 / 255, 0xE7 / 255, 1)
GOLD = (0xE6 / 255, 0xA0 / 255, 0x4D / 255, 1)
LINE = 0.07


def face(u, v):
    r = math.hypot(u - 0.5, v - 0.5)
    if abs(r - 0.4) < LINE:
        return GREY
    if math.hypot(u - 0.36, v - 0.4) < 0.06 or math.hypot(u - 0.64, v - 0.4) < 0.06:
        return GREY
    if v > 0.55 and abs(math.hypot(u - 0.5, v - 0.5) - 0.2) < LINE / 1.5:
        return GREY
    return CLEAR


def keyboard(u, v):
    inside = 0.1 < u < 0.9 and 0.22 < v < 0.78
    edge = inside and not (0.1 + LINE < u < 0.9 - LINE and 0.22 + LINE < v < 0.78 - LINE)
    if edge:
        return GREY
    if inside:
        for ky in (0.36, 0.5):
            for kx in (0.26, 0.42, 0.58, 0.74):
                if abs(u - kx) < 0.045 and abs(v - ky) < 0.04:
                    return GREY
        if abs(u - 0.5) < 0.22 and abs(v - 0.64) < 0.035:
            return GREY
    return CLEAR


def heart(colour, filled):
    def pixel(u, v):
        x, y = (u - 0.5) * 2.6, (0.45 - v) * 2.6
        f = (x * x + y * y - 1) ** 3 - x * x * y ** 3
        if filled:
            return colour if f <= 0 else CLEAR
        return colour if abs(f) < 0.12 else CLEAR
    return pixel


def ribbon(colour):
    def pixel(u, v):
        return (colour[0], colour[1], colour[2], 0.22) if 0.08 < v < 0.92 else CLEAR
    return pixel


def banner(u, v):
    t = u
    a = (0x61 / 255 * (1 - t) + 0x8F / 255 * t, 0x37 / 255 * (1 - t) + 0x6B / 255 * t, 0xE7 / 255, 1)
    # A speech bubble at the left.
    if math.hypot((u - 0.08) * 8.5, v - 0.45) < 0.28 or (0.05 < u < 0.07 and 0.6 < v < 0.85):
        return WHITE
    return a


def arrow(u, v):
    d = min(abs((u - 0.5) - (v - 0.62) * -1.0 - 0) if u < 0.5 else 9, 9)
    a = abs((v - 0.62) + (u - 0.5)) if u >= 0.5 else abs((v - 0.62) - (u - 0.5))
    return GREY if a < 0.07 and 0.22 < u < 0.78 and v > 0.3 else CLEAR


def coupon(colour, stub):
    def pixel(u, v):
        # A notch on each side of the stub's edge.
        if math.hypot((u - stub) * 4, v) < 0.09 or math.hypot((u - stub) * 4, v - 1) < 0.09:
            return CLEAR
        if abs(u - stub) < 0.003 and int(v * 20) % 2 == 0:
            return WHITE
        return colour if u < stub else (1, 1, 1, 1)
    return pixel


def main():
    out = lambda name: os.path.join(HERE, name)
    write_png(out("dn_tab_emoji0.png"), 24, 24, face)
    write_png(out("dn_tab_emoji1.png"), 24, 24, keyboard)
    write_png(out("dn_tab_ping_good0.png"), 16, 16, heart(GREY, True))
    write_png(out("dn_tab_ping_good1.png"), 16, 16, heart(PURPLE, True))
    for level in range(1, 6):
        write_png(out("dn_tab_ping_gold%d.png" % level), 64, 20, ribbon(PURPLE if level == 1 else GOLD))
    write_png(out("dn_tab_ping_topPic.png"), 375, 44, banner)
    write_png(out("dn_tab_autoArrow.png"), 15, 15, arrow)
    write_png(out("dn_su_couponCellBg.png"), 343, 94, coupon((1, 0.93, 0.9, 1), 0.29))
    write_png(out("dn_tab_myCouponBg1.png"), 343, 88, coupon(PURPLE, 0.33))
    write_png(out("dn_tab_myCouponBg0.png"), 343, 88, coupon((0.75, 0.75, 0.77, 1), 0.33))


if __name__ == "__main__":
    main()
