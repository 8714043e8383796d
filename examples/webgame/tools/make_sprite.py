#!/usr/bin/env python3
"""Writes the demo game's sprite: game/sprite.png (a 16 x 16 crate) and
game/sprite.js (the same picture as a data URL, for engines whose Image
cannot fetch from the server yet). Run again after changing the picture."""
import base64
import os
import struct
import zlib

BORDER = (90, 50, 20, 255)
BODY = (255, 140, 0, 255)
DOT = (255, 230, 150, 255)


def pixel(x, y):
    if x < 2 or y < 2 or x > 13 or y > 13:
        return BORDER
    # Four light studs away from the middle, so the centre is always body.
    if x in (4, 5, 10, 11) and y in (4, 5, 10, 11):
        return DOT
    return BODY


def png(width, height):
    rows = b''.join(b'\0' + b''.join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)

    header = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b'')


def main():
    game = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'game')
    data = png(16, 16)
    with open(os.path.join(game, 'sprite.png'), 'wb') as f:
        f.write(data)
    with open(os.path.join(game, 'sprite.js'), 'w') as f:
        f.write('// Made by tools/make_sprite.py from sprite.png.\n')
        f.write("window.SPRITE_PNG = 'data:image/png;base64," + base64.b64encode(data).decode('ascii') + "';\n")


if __name__ == '__main__':
    main()
