#!/usr/bin/env python3
"""Builds the native example game: draws its sprite (a 32 x 32 RGBA PNG: a
yellow ball with a brown rim on a transparent ground), writes it as
sprite.png and puts it as a data URL in front of the game script, giving
nativegame.js. Usage: make_game.py MAIN_JS OUT_DIR"""
import base64
import math
import os
import struct
import sys
import zlib

SIZE = 32
BALL = (255, 200, 0)
RIM = (120, 60, 0)


def sprite_pixels():
    rows = []
    c = (SIZE - 1) / 2.0
    for y in range(SIZE):
        row = bytearray()
        for x in range(SIZE):
            d = math.hypot(x - c, y - c)
            if d <= 12.5:
                row += bytes(BALL + (255,))
            elif d <= 15.5:
                row += bytes(RIM + (255,))
            else:
                row += bytes((0, 0, 0, 0))
        rows.append(bytes(row))
    return rows


def png(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + r for r in rows)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    main_js, out_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    picture = png(sprite_pixels())
    with open(os.path.join(out_dir, "sprite.png"), "wb") as f:
        f.write(picture)
    with open(main_js, encoding="utf-8") as f:
        game = f.read()
    url = "data:image/png;base64," + base64.b64encode(picture).decode("ascii")
    with open(os.path.join(out_dir, "nativegame.js"), "w", encoding="utf-8") as f:
        f.write("var SPRITE_URL = '%s';\n" % url)
        f.write(game)


if __name__ == "__main__":
    main()
