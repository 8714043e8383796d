#!/usr/bin/python3
"""Writes the picture files of the image decoding cases into a folder.

Usage: make_images.py DIR [--ffmpeg PATH] [--bomb SIDE]...

Every file is made here byte by byte (PNG chunks through zlib, BMP, PPM and
TGA headers through struct); the JPEGs are cut from one that Debian's ffmpeg
writes, when --ffmpeg names it; each --bomb adds bomb-SIDE.png, a small PNG
that declares SIDE x SIDE pixels (16384 takes a few seconds to make).
"""
import os
import struct
import subprocess
import sys
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, color_type, rows, depth=8, extra=(), level=9):
    """rows: one bytes object per row, unfiltered."""
    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, 0)) +
            b"".join(chunk(k, d) for k, d in extra) +
            chunk(b"IDAT", zlib.compress(raw, level)) + chunk(b"IEND", b""))


def bomb_png(side):
    """An opaque grey RGBA PNG of side x side pixels whose rows all repeat:
    a few hundred KB that decode to side * side * 4 bytes."""
    row = b"\x00" + b"\x80\x80\x80\xff" * side
    z = zlib.compressobj(9)
    parts = [z.compress(row) for _ in range(side)]
    parts.append(z.flush())
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", b"".join(parts)) + chunk(b"IEND", b""))


def bmp(width, height, bpp, palette, rows):
    """height may be negative (rows stored top first); rows are padded here."""
    pal = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    data = b""
    for r in rows:
        data += r + b"\x00" * ((-len(r)) % 4)
    offset = 14 + 40 + len(pal)
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bpp, 0, len(data), 2835, 2835,
                       len(palette), 0)
    return header + info + pal + data


def write(folder, name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    folder = sys.argv[1]
    ffmpeg = sys.argv[sys.argv.index("--ffmpeg") + 1] if "--ffmpeg" in sys.argv else None
    os.makedirs(folder, exist_ok=True)

    # A one-entry palette and every pixel naming entry 255.
    write(folder, "palette-past-end.png",
          png(16, 16, 3, [b"\xff" * 16] * 16, extra=[(b"PLTE", bytes((200, 10, 10)))]))
    # Indices 0..255 over a two-entry palette whose first entry is half transparent.
    write(folder, "palette-ramp.png",
          png(256, 1, 3, [bytes(range(256))],
              extra=[(b"PLTE", bytes((10, 20, 30, 40, 50, 60))), (b"tRNS", bytes((128,)))]))
    # 4-bit indices 0..15 over a three-entry palette.
    write(folder, "palette-4bit.png",
          png(16, 1, 3, [bytes((0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF))], depth=4,
              extra=[(b"PLTE", bytes((255, 0, 0, 0, 255, 0, 0, 0, 255)))]))
    # 8-bit BMP with a two-entry palette and pixels naming entries 1 and 200.
    write(folder, "bmp-palette-past-end.bmp",
          bmp(8, 2, 8, [(0, 0, 255), (0, 255, 0)], [bytes([1] * 8), bytes([200] * 8)]))
    # Top-down 24-bit BMP: the first stored row (red) is the picture's top.
    top_down_rows = [b"\x00\x00\xff" * 64] + [b"\xff\x00\x00" * 64] * 63
    write(folder, "bmp-top-down.bmp", bmp(64, -64, 24, [], top_down_rows))
    # The same header with a height of INT_MIN.
    write(folder, "bmp-height-int-min.bmp", bmp(64, -2**31, 24, [], top_down_rows))
    # PPM and TGA headers promising 32 x 32 RGB pixels, with no pixel data.
    write(folder, "ppm-truncated.ppm", b"P6\n32 32\n255\n" + b"\x10\x20\x30")
    write(folder, "tga-truncated.tga",
          struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, 32, 32, 24, 0x20) + b"\x30\x20\x10")
    # A transparent picture wider than any texture limit.
    write(folder, "wide-transparent.png", png(20000, 1, 6, [b"\x00" * 80000]))
    for i, arg in enumerate(sys.argv):
        if arg == "--bomb":
            side = int(sys.argv[i + 1])
            write(folder, "bomb-%d.png" % side, bomb_png(side))

    if ffmpeg:
        jpeg = os.path.join(folder, "source.jpg")
        subprocess.run([ffmpeg, "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=32x32",
                        "-frames:v", "1", jpeg], check=True)
        with open(jpeg, "rb") as f:
            data = f.read()
        os.remove(jpeg)
        # Every segment up to the first scan, then the end marker: a frame
        # whose pixels no scan ever gives.
        sos = data.index(b"\xff\xda")
        write(folder, "jpeg-no-scan.jpg", data[:sos] + b"\xff\xd9")
        write(folder, "jpeg-red.jpg", data)
        # A WebP picture, which the decoders do not read.
        subprocess.run([ffmpeg, "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=32x32",
                        "-frames:v", "1", os.path.join(folder, "red.webp")], check=True)


if __name__ == "__main__":
    main()
