#!/usr/bin/env python3
"""Chromium's records of a page beside this script (mouse-records.html)
under the mouse actions of a file (mouse-actions.txt), taken in a window of
desktop Chromium (not headless) on a private Xvfb display with openbox,
driven by XTest, as the window tests drive nimbo-run. Writes the records
beside this script (mouse-records.chromium.txt; the expected data of the
tests). The page says "ready" and posts each record to /event/N.

    tests/examples/nimbo-run-window/make-mouse-records.py [--chromium PATH]
        [--page FILE] [--actions FILE] [--out FILE]
"""
import argparse
import ctypes
import http.server
import os
import subprocess
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
records = []
ready = threading.Event()
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    page = "mouse-records.html"

    def do_GET(self):
        # The page, or a file beside it that it loads (a framework's script).
        name = self.path.lstrip("/") or Handler.page
        path = os.path.normpath(os.path.join(HERE, name))
        if not path.startswith(HERE + os.sep) or not os.path.isfile(path):
            self.send_response(404)
            self.end_headers()
            return
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "text/javascript" if name.endswith(".js") else "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        text = self.rfile.read(int(self.headers["Content-Length"])).decode()
        if self.path.startswith("/report"):
            ready.set()
        else:
            with lock:
                records.append((int(self.path.split("/")[2]), text))
        self.send_response(204)
        self.end_headers()

    def log_message(self, *args):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--chromium", default="chromium")
    parser.add_argument("--page", default="mouse-records.html")
    parser.add_argument("--actions", default="mouse-actions.txt")
    parser.add_argument("--out", default="mouse-records.chromium.txt")
    args = parser.parse_args()
    Handler.page = args.page
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    disp = ":%d" % (90 + os.getpid() % 9)
    xvfb = subprocess.Popen(["Xvfb", disp, "-screen", "0", "800x600x24", "-nolisten", "tcp"])
    time.sleep(1)
    env = dict(os.environ, DISPLAY=disp)
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env)
    time.sleep(1)
    profile = tempfile.mkdtemp()
    browser = subprocess.Popen(
        [args.chromium, "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile, "--window-position=0,0",
         "--window-size=512,320", "--app=http://127.0.0.1:%d/%s" % (server.server_port, args.page)],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not ready.wait(60):
            raise SystemExit("make-mouse-records: the page never said ready")
        x11 = ctypes.CDLL("libX11.so.6")
        xtst = ctypes.CDLL("libXtst.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        dpy = ctypes.c_void_p(x11.XOpenDisplay(disp.encode()))
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte

        def flush():
            x11.XSync(dpy, 0)

        # Where the page's (0, 0) lies on the screen: the first move tells.
        xtst.XTestFakeMotionEvent(dpy, -1, 200, 150, 0)
        flush()
        time.sleep(1)
        with lock:
            first = min(records)[1].split()
        client = [int(v) for v in next(w for w in first if w.startswith("client="))[7:].split(",")]
        origin = (200 - client[0], 150 - client[1])
        xtst.XTestFakeMotionEvent(dpy, -1, 790, 590, 0)
        flush()
        time.sleep(1)
        with lock:
            records.clear()
        run(os.path.join(HERE, args.actions), x11, xtst, dpy, origin, flush)
        time.sleep(1)
        with open(os.path.join(HERE, args.out), "w") as out:
            out.write("# Desktop Chromium %s under %s (make-mouse-records.py)\n" %
                      (subprocess.run([args.chromium, "--version"], capture_output=True, text=True).stdout.strip(),
                       args.actions))
            for r in sorted(records):
                out.write(r[1] + "\n")
    finally:
        browser.terminate()
        browser.wait()
        wm.terminate()
        xvfb.terminate()


def run(path, x11, xtst, dpy, origin, flush):
    """The actions of mouse-actions.txt, each followed by a pause long enough
    for a frame (a short one after those marked fast); each is written
    before the records it gave, as "> action"."""
    keysyms = {"Shift_L": 0xffe1, "Control_L": 0xffe3}
    for line in open(path):
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        # Each action goes before the records it gave: a key that sorts after
        # the page's records so far and the actions before it, and before
        # the page's next record.
        with lock:
            page = max([r[0] for r in records if r[0] == int(r[0])], default=-1)
            records.append((page + 0.5 + len(records) / 1e6, "> " + line.strip()))
        if words[0] == "move":
            xtst.XTestFakeMotionEvent(dpy, -1, origin[0] + int(words[1]), origin[1] + int(words[2]), 0)
        elif words[0] == "outside":
            xtst.XTestFakeMotionEvent(dpy, -1, origin[0] + 100, origin[1] + 420, 0)
        elif words[0] in ("press", "release"):
            xtst.XTestFakeButtonEvent(dpy, int(words[1]), words[0] == "press", 0)
        elif words[0] == "key":
            code = x11.XKeysymToKeycode(dpy, keysyms[words[2]])
            xtst.XTestFakeKeyEvent(dpy, code, words[1] == "down", 0)
        flush()
        time.sleep(0.02 if "fast" in words else 0.15)


if __name__ == "__main__":
    main()
