"""What the icon scripts share: the bundle folder, a few colours, and a PNG
writer that samples each pixel 4 x 4 for smooth edges."""
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "DEVED.bundle")
CLEAR = (0, 0, 0, 0)
WHITE = (1, 1, 1, 1)


def write_png(path, w, h, pixel):
    # pixel(u, v) gives straight RGBA in [0, 1] for a point of the unit square.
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
