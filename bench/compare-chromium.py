#!/usr/bin/env python3
"""Side-by-side frames of examples/canvas2d-workloads: nimbo-run against
headless Chromium. The page reads its canvas back every frame, so Chromium
draws it with its CPU rasteriser, as a browser does with such a canvas;
--browser-gpu-canvas keeps Chromium's canvas on SwiftShader GL instead.

The page times each frame's work from its start to a one-pixel read-back,
so the rasteriser's work counts, and each frame's interval from its start to
the start of the next frame, so presenting it counts too (what a player
sees); it prints both for every frame on the console. This script serves the
page on 127.0.0.1, runs it in both programs in interleaved rounds (the order
alternating from round to round) pinned to the same cores, and prints per
workload the medians of the round medians of work and interval, their ratios
engine / Chromium and the load average seen while it ran.

    bench/compare-chromium.py [--build build] [--rounds 4] [--frames 10] [--cpus 2-7] [--batch]
                              [--browser-gpu-canvas] [--chromium PATH] [--only KEY,KEY...]

On two cores, as a small phone or a CI machine has them: --cpus 0,1.

Chromium is the one named by --chromium, else `chromium` on the PATH, which
is installed with apt when it is missing (root or sudo needed).
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile

import pageruns

MARK = "canvas2d-workload "
INTERVAL = "canvas2d-interval "
DONE = "canvas2d-workloads done"
ORDER = ["fillRect-colours", "fillRect-one", "fillRect-frac-colours", "fillRect-frac-one", "drawImage", "fillText",
         "paths", "atlas", "reset-rects", "clear-rects", "clear-large-opaque", "clear-large", "reset-large"]


def run_until_done(command, stream, limit, order):
    """Runs `command` until the page's last result line appears on `stream`
    ("stdout" or "stderr"); answers the frame times and the frame intervals
    per workload key."""
    times, intervals = {}, {}

    def on_line(line):
        for mark, into in ((MARK, times), (INTERVAL, intervals)):
            text = pageruns.page_line(line, mark)
            if text is not None:
                words = text.split()
                into[words[0]] = [float(w) for w in words[1:]]
        return DONE in line

    pageruns.run_page(command, stream, limit, on_line)
    if set(times) != set(order) or set(intervals) != set(order):
        sys.exit("compare-chromium: no complete result from " + command[3])
    return times, intervals


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(pageruns.ROOT, "build"), help="the build tree holding nimbo-run")
    ap.add_argument("--rounds", type=int, default=4)
    ap.add_argument("--frames", type=int, default=10, help="frames of each workload per round")
    ap.add_argument("--cpus", default="2-7", help="cores both programs are pinned to (taskset -c)")
    ap.add_argument("--batch", action="store_true",
                    help="run the engine with the command batch on (nativeGLBatch=YES)")
    ap.add_argument("--browser-gpu-canvas", action="store_true",
                    help="keep Chromium's canvas on the GPU (SwiftShader) instead of its CPU rasteriser")
    ap.add_argument("--chromium", help="the Chromium program to run (default: chromium on the PATH)")
    ap.add_argument("--only", help="run only these workloads (comma-separated keys: " + ", ".join(ORDER) + ")")
    args = ap.parse_args()
    order = ORDER
    if args.only:
        order = [k for k in ORDER if k in args.only.split(",")]
        unknown = set(args.only.split(",")) - set(ORDER)
        if unknown or not order:
            sys.exit("compare-chromium: unknown workload " + ", ".join(sorted(unknown)))

    nimbo = pageruns.nimbo_run(args.build, "compare-chromium")
    chromium = args.chromium or pageruns.ensure_chromium("compare-chromium")
    server = pageruns.serve(pageruns.PAGE_DIR)
    url = "http://127.0.0.1:%d/index.html?rounds=1&frames=%d%s%s" % (
        server.server_address[1], args.frames, "&gpu=1" if args.browser_gpu_canvas else "",
        "&only=" + ",".join(order) if args.only else "")
    pin = ["taskset", "-c", args.cpus]
    limit = 120 + args.frames * 30

    profile = tempfile.mkdtemp(prefix="compare-chromium-")
    runs = {
        "engine": (pin + [nimbo, url, "--headless", "--console", "--quiet", "--size", "800x600",
                          "--frames", "1000000"] + (["--option", "nativeGLBatch=YES"] if args.batch else []),
                   "stdout"),
        # A fresh profile each run.
        "chromium": (pin + pageruns.chromium_command(chromium, profile, url), "stderr"),
    }
    medians = {side: {k: [] for k in order} for side in runs}
    interval_medians = {side: {k: [] for k in order} for side in runs}
    loads = []
    for r, side in pageruns.interleaved_rounds(args.rounds, profile, loads):
        times, intervals = run_until_done(runs[side][0], runs[side][1], limit, order)
        for k in order:
            medians[side][k].append(statistics.median(times[k]))
            interval_medians[side][k].append(statistics.median(intervals[k]))
        print("round %d %-8s %s" % (r + 1, side, "  ".join(
            "%s %.1f/%.1f" % (k, medians[side][k][-1], interval_medians[side][k][-1]) for k in order)),
            flush=True)
    server.shutdown()
    shutil.rmtree(profile, ignore_errors=True)

    print()
    print("per frame, medians of %d interleaved rounds (%d frames each), cores %s, %d cores online, "
          "load average %.1f to %.1f; command batch %s; Chromium's canvas on %s" %
          (args.rounds, args.frames, args.cpus, os.cpu_count(), min(loads), max(loads),
           "on" if args.batch else "off", "SwiftShader" if args.browser_gpu_canvas else "its CPU rasteriser"))
    print("%-21s %27s   %27s" % ("", "work per frame (ms)", "frame interval (ms)"))
    print("%-21s %9s %9s %7s   %9s %9s %7s" % ("workload", "engine", "chrome", "ratio", "engine", "chrome", "ratio"))
    for k in order:
        row = []
        for table in (medians, interval_medians):
            e = statistics.median(table["engine"][k])
            c = statistics.median(table["chromium"][k])
            row += [e, c, e / c if c else float("inf")]
        print("%-21s %9.2f %9.2f %7.2f   %9.2f %9.2f %7.2f" % tuple([k] + row))


if __name__ == "__main__":
    main()
