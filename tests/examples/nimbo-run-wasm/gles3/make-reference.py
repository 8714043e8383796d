#!/usr/bin/env python3
"""Makes chromium-gles3.png and chromium-gles3.txt: the picture headless
Chromium shows of page.html (the program gles3.js on a 512 x 256 canvas) and
the lines the program printed, and chromium-gles3-no-webgl2.txt, its lines
with WebGL 2 off. Run again after rebuilding gles3.js.

    tests/examples/nimbo-run-wasm/gles3/make-reference.py [--chromium PATH]
"""
import argparse
import functools
import http.server
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "bench"))
import pageruns  # noqa: E402


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def run(chromium, name, switches):
    """Chromium's screenshot of the page as `name`.png and the program's
    lines as `name`.txt."""
    with tempfile.TemporaryDirectory() as folder:
        for file in ("page.html", "gles3.js"):
            shutil.copy(os.path.join(HERE, file), os.path.join(folder, file))
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=folder))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            url = "http://127.0.0.1:%d/page.html" % server.server_port
            shot = os.path.join(folder, "shot.png")
            command = pageruns.chromium_command(chromium, os.path.join(folder, "profile"), url, gpu_flags=False,
                                                window_size="512,256")
            command[-1:-1] = ["--hide-scrollbars", "--virtual-time-budget=5000", "--screenshot=" + shot] + switches
            done = subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  timeout=120, text=True)
        finally:
            server.shutdown()
        lines = re.findall(r'"gles3: (.*)", source:', done.stderr)
        if not lines:
            raise SystemExit("%s: the program printed nothing" % name)
        with open(os.path.join(HERE, name + ".txt"), "w") as f:
            f.write("".join(line + "\n" for line in lines))
        if "drawn" in lines:
            shutil.copy(shot, os.path.join(HERE, name + ".png"))
    print(name, lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--chromium", default=shutil.which("chromium") or "chromium")
    args = parser.parse_args()
    run(args.chromium, "chromium-gles3", [])
    run(args.chromium, "chromium-gles3-no-webgl2", ["--disable-webgl2"])


if __name__ == "__main__":
    main()
