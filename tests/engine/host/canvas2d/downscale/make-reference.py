#!/usr/bin/env python3
"""Makes chromium-downscaled.png: the pictures of Canvas2DDownscaleTest drawn
by headless Chromium's CPU canvas (willReadFrequently). The draws here and in
the test's page are the same; run again after changing either.

    tests/engine/host/canvas2d/downscale/make-reference.py [--chromium PATH]
"""
import argparse
import base64
import os
import re
import shutil
import struct
import subprocess
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

DRAWS = """
  x.drawImage(img, 4, 4, 128, 128);
  x.drawImage(img, 140, 4, 76.8, 76.8);
  x.drawImage(img, 230, 4, 25.6, 25.6);
  x.drawImage(npot, 100, 140, 75, 51);
  x.drawImage(npot, 190, 140, 25, 17);
  x.imageSmoothingEnabled = false;
  x.drawImage(img, 4, 140, 76, 76);
"""

PAGE = """<html><body><img id="img" src="lines.png"><img id="npot" src="lines-npot.png"><pre id="out"></pre>
<script>
window.onload = function () {
  var c = document.createElement('canvas'); c.width = 300; c.height = 230;
  var x = c.getContext('2d', {willReadFrequently: true});
  var img = document.getElementById('img'), npot = document.getElementById('npot');
  %s
  var d = x.getImageData(0, 0, 300, 230).data, s = '';
  for (var i = 0; i < d.length; i++) s += String.fromCharCode(d[i]);
  document.getElementById('out').textContent = btoa(s);
};
</script></body></html>"""


def png(width, height, rows):
    raw = b"".join(b"\x00" + bytes(r) for r in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + \
        chunk(b"IEND", b"")


def lines(width, height):
    """The test's picture: white, red columns every third pixel, blue rows
    every fourth, black diagonals."""
    def colour(x, y):
        c = (255, 255, 255)
        if x % 3 == 0:
            c = (200, 0, 0)
        if y % 4 == 1:
            c = (0, 0, 160)
        if (x + y) % 7 == 0:
            c = (0, 0, 0)
        return c
    return png(width, height, [[v for x in range(width) for v in (*colour(x, y), 255)] for y in range(height)])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--chromium", default=shutil.which("chromium") or "chromium")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "lines.png"), "wb") as f:
            f.write(lines(256, 256))
        with open(os.path.join(folder, "lines-npot.png"), "wb") as f:
            f.write(lines(250, 170))
        with open(os.path.join(folder, "page.html"), "w") as f:
            f.write(PAGE % DRAWS)
        dom = subprocess.run([args.chromium, "--headless", "--no-sandbox", "--disable-gpu",
                              "--allow-file-access-from-files", "--virtual-time-budget=5000", "--dump-dom",
                              "file://" + os.path.join(folder, "page.html")],
                             capture_output=True, text=True, check=True).stdout
    pixels = base64.b64decode(re.search(r'<pre id="out">([^<]*)</pre>', dom).group(1))
    assert len(pixels) == 300 * 230 * 4
    with open(os.path.join(HERE, "chromium-downscaled.png"), "wb") as f:
        f.write(png(300, 230, [pixels[y * 1200:(y + 1) * 1200] for y in range(230)]))


if __name__ == "__main__":
    main()
