#!/usr/bin/env python3
"""Runs every page of the Web Platform Tests' Web Audio folder (wpt-webaudio
in the shared/ folder beside the source tree) in headless Chromium, one
browser per page, and writes chromium-passing.txt beside this script: the
pages whose harness finished without error with every subtest passed, the
reference the engine's list (passing.txt) is held against.

    tests/engine/host/wptaudio/chromium-list.py [--jobs 2] [--cpus 6,7] [--filter TEXT] [--print]

The folder is served on 127.0.0.1 as WPT's runners serve it: a page's
.headers file gives its response headers, and /resources/testharnessreport.js
is served with a completion callback prepended that posts the page's
results back to the server. A page that gives no report within 60 seconds
fails. --print only prints what each page answered.
"""
import argparse
import functools
import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(HERE))))
ROOT = os.path.join(os.path.dirname(SOURCE), "shared", "wpt-webaudio")
LIMIT = 60

REPORTER = b"""
setup({output: false});
add_completion_callback(function (tests, status) {
    var r = {status: status.status, message: status.message || '',
             tests: tests.map(function (t) { return {name: t.name, status: t.status, message: t.message || ''}; })};
    var x = new XMLHttpRequest();
    x.open('POST', '/__result?page=' + encodeURIComponent(location.pathname), false);
    x.send(JSON.stringify(r));
});
"""

results = {}
arrived = {}
lock = threading.Lock()


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def end_headers(self):
        path = self.translate_path(self.path.split("?")[0])
        extra = path + ".headers"
        if os.path.isfile(extra):
            with open(extra) as f:
                for line in f:
                    if ":" in line:
                        name, value = line.split(":", 1)
                        self.send_header(name.strip(), value.strip())
        super().end_headers()

    def do_GET(self):
        if self.path.split("?")[0] == "/resources/testharnessreport.js":
            with open(os.path.join(ROOT, "resources", "testharnessreport.js"), "rb") as f:
                body = REPORTER + f.read()
            self.send_response(200)
            self.send_header("Content-Type", "text/javascript")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        super().do_GET()

    def do_POST(self):
        from urllib.parse import parse_qs, urlparse
        page = parse_qs(urlparse(self.path).query).get("page", [""])[0].lstrip("/")
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with lock:
            results[page] = json.loads(body)
            event = arrived.get(page)
        if event:
            event.set()
        self.send_response(204)
        self.end_headers()


def run_page(chromium, port, page, cpus):
    event = threading.Event()
    with lock:
        arrived[page] = event
    profile = tempfile.mkdtemp(prefix="wptaudio-chromium-")
    command = [chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--disable-extensions", "--user-data-dir=" + profile,
               "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
               "--autoplay-policy=no-user-gesture-required", "http://127.0.0.1:%d/%s" % (port, page)]
    if cpus:
        command = ["taskset", "-c", cpus] + command
    proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    event.wait(LIMIT)
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    proc.wait()
    shutil.rmtree(profile, ignore_errors=True)
    with lock:
        return results.get(page)


def passed(result):
    return bool(result) and result["status"] == 0 and all(t["status"] == 0 for t in result["tests"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--cpus", default="6,7")
    parser.add_argument("--filter", default="")
    parser.add_argument("--print", action="store_true")
    args = parser.parse_args()
    chromium = shutil.which("chromium")
    if not chromium:
        sys.exit("chromium-list: install Debian's chromium first")
    pages = []
    for top, _, files in os.walk(os.path.join(ROOT, "webaudio")):
        # Files under resources/ are the pages' helpers, not tests.
        if "resources" in os.path.relpath(top, ROOT).split(os.sep):
            continue
        for name in files:
            if name.endswith(".html"):
                pages.append(os.path.relpath(os.path.join(top, name), ROOT).replace(os.sep, "/"))
    pages = sorted(p for p in pages if args.filter in p)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                             functools.partial(Handler, directory=ROOT))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]
    with ThreadPoolExecutor(args.jobs) as pool:
        answers = list(pool.map(lambda p: run_page(chromium, port, p, args.cpus), pages))
    good = []
    for page, result in zip(pages, answers):
        ok = passed(result)
        if ok:
            good.append(page)
        if args.print or not ok:
            why = "no report" if not result else "harness %d %s" % (result["status"], result["message"])
            print("%s %s%s" % ("pass" if ok else "FAIL", page, "" if ok else ": " + why))
            if result and not ok:
                for t in result["tests"]:
                    if t["status"] != 0:
                        print("    %s: %s" % (t["name"], t["message"][:200]))
    print("%d of %d pages pass in Chromium" % (len(good), len(pages)))
    if args.print or args.filter:
        return
    with open(os.path.join(HERE, "chromium-passing.txt"), "w") as f:
        f.write("# Pages of wpt-webaudio that pass in headless Chromium (written by chromium-list.py).\n")
        for page in good:
            f.write(page + "\n")


if __name__ == "__main__":
    main()
