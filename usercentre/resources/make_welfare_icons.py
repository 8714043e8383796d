#!/usr/bin/env python3
"""Draws the welfare and booking pages' pictures into DEVED.bundle (run by
hand; the PNGs are checked in): the placeholder of a game's icon."""
import os

from pngkit import CLEAR, HERE, WHITE, write_png


def rounded(u, v, r):
    # Inside a unit square with corners rounded at radius r.
    cx = min(max(u, r), 1 - r)
    cy = min(max(v, r), 1 - r)
    return (u - cx) ** 2 + (v - cy) ** 2 <= r * r


def game_place(u, v):
    # A light grey tile with a violet game pad: body, cross and two buttons.
    if not rounded(u, v, 0.2):
        return CLEAR
    violet = (0x61 / 255, 0x37 / 255, 0xE7 / 255, 0.55)
    pad = rounded((u - 0.18) / 0.64, (v - 0.33) / 0.34, 0.45) and 0.18 <= u <= 0.82 and 0.33 <= v <= 0.67
    if pad:
        cross = (abs(u - 0.34) < 0.03 and abs(v - 0.5) < 0.09) or (abs(v - 0.5) < 0.03 and abs(u - 0.34) < 0.09)
        button = (u - 0.62) ** 2 + (v - 0.46) ** 2 < 0.035 ** 2 or (u - 0.7) ** 2 + (v - 0.54) ** 2 < 0.035 ** 2
        return (0.93, 0.93, 0.95, 1) if cross or button else violet
    return (0.93, 0.93, 0.95, 1)


write_png(os.path.join(HERE, "dn_tab_gamePlace.png"), 66, 66, game_place)
