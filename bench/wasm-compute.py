#!/usr/bin/env python3
"""WebAssembly compute beside Chromium: bench/wasm-compute (a C loop of
integer and float work built with Debian's emcc) run in nimbo-run
(JavaScriptCore) and in headless Chromium (V8) in the same run, in
interleaved rounds (the order alternating) pinned to the same cores. The
page loads the module with fetch and WebAssembly.instantiateStreaming,
warms it up, then times run(n) several times; this script prints per
program the median time of a call and the fastest call, their ratios
engine / Chromium and the load average seen while it ran. Both must give
the same result.

    bench/wasm-compute.py [--build build] [--rounds 4] [--n 4000] [--cpus 2-7] [--chromium PATH]
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile

import pageruns

MARK = "wasm-compute "
PAGE_DIR = os.path.join(pageruns.ROOT, "bench", "wasm-compute")


def run_once(command, stream, limit):
    """The call times (ms) and the result the page printed."""
    seen = {}

    def on_line(line):
        text = pageruns.page_line(line, MARK)
        if text is None:
            return False
        if text == "done":
            return True
        if text.startswith("failed"):
            sys.exit("wasm-compute: " + text + " in " + command[3])
        words = text.split()
        at = words.index("result")
        seen["times"] = [float(w) for w in words[:at]]
        seen["result"] = words[at + 1]
        return False

    pageruns.run_page(command, stream, limit, on_line)
    if "times" not in seen:
        sys.exit("wasm-compute: no result from " + command[3])
    return seen["times"], seen["result"]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(pageruns.ROOT, "build"), help="the build tree holding nimbo-run")
    ap.add_argument("--rounds", type=int, default=4)
    ap.add_argument("--n", type=int, default=4000, help="steps of one call (each 256 cells)")
    ap.add_argument("--reps", type=int, default=7, help="timed calls per round")
    ap.add_argument("--cpus", default="2-7", help="cores both programs are pinned to (taskset -c)")
    ap.add_argument("--chromium", help="the Chromium program to run (default: chromium on the PATH)")
    args = ap.parse_args()

    nimbo = pageruns.nimbo_run(args.build, "wasm-compute")
    chromium = args.chromium or pageruns.ensure_chromium("wasm-compute")
    server = pageruns.serve(PAGE_DIR)
    url = "http://127.0.0.1:%d/index.html?n=%d&reps=%d" % (server.server_address[1], args.n, args.reps)
    pin = ["taskset", "-c", args.cpus]
    profile = tempfile.mkdtemp(prefix="wasm-compute-")
    runs = {
        "engine": (pin + [nimbo, url, "--headless", "--console", "--quiet", "--frames", "1000000"], "stdout"),
        "chromium": (pin + pageruns.chromium_command(chromium, profile, url), "stderr"),
    }
    medians = {side: [] for side in runs}
    best = {side: float("inf") for side in runs}
    results = {side: set() for side in runs}
    loads = []
    for r, side in pageruns.interleaved_rounds(args.rounds, profile, loads):
        times, result = run_once(runs[side][0], runs[side][1], 300)
        medians[side].append(statistics.median(times))
        best[side] = min(best[side], min(times))
        results[side].add(result)
        print("round %d %-8s %.2f ms a call (%s)" % (r + 1, side, medians[side][-1],
                                                    " ".join("%.2f" % t for t in times)), flush=True)
    server.shutdown()
    shutil.rmtree(profile, ignore_errors=True)
    if results["engine"] != results["chromium"] or len(results["engine"]) != 1:
        sys.exit("wasm-compute: the programs computed different results: %s" % results)

    e = statistics.median(medians["engine"])
    c = statistics.median(medians["chromium"])
    print()
    print("run(%d), medians of %d interleaved rounds of %d calls, cores %s, %d cores online, load average "
          "%.1f to %.1f" % (args.n, args.rounds, args.reps, args.cpus, os.cpu_count(), min(loads), max(loads)))
    print("%-14s %10s %10s %7s" % ("", "engine", "chromium", "ratio"))
    print("%-14s %10.2f %10.2f %7.2f" % ("ms a call", e, c, e / c if c else float("inf")))
    # The fastest call of all rounds: what each program's code does when
    # nothing else on the cores gets in the way.
    print("%-14s %10.2f %10.2f %7.2f" % ("fastest call", best["engine"], best["chromium"],
                                         best["engine"] / best["chromium"] if best["chromium"] else float("inf")))


if __name__ == "__main__":
    main()
