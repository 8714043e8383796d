#!/usr/bin/env python3
"""Draws the welfare and booking pages' pictures into DEVED.bundle (run by
hand; the PNGs are checked in): the placeholder of a game's icon."""
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "DEVED.bundle")
CLEAR = (0, 0, 0, 0)


def write_png(path, w, h, pixel):
    # RGBA, each pixel sampled 4 x 4 for smooth edges.
    rows = bytearray()
    for y in range(h):
        rows.append(0)
        for x in range(w):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(4):
                for sx in range(4):
                    r, g, b, a = pixel((x + (sx + 0.5) / 4) / w, (y + (sy + 0.5) / 4) / h)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            a = acc[3] / 16
            if a > 0:
                rows += bytes([round(acc[0] / acc[3] * 255), round(acc[1] / acc[3] * 255),
                               round(acc[2] / acc[3] * 255), round(a * 255)])
            else:
                rows += b"\0\0\0\0"

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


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
