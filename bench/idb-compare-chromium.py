#!/usr/bin/env python3
"""indexedDB as Emscripten's IDBFS uses it, nimbo-run against headless
Chromium in the same run: the pages of bench/storage/pages served on
127.0.0.1, each run in a fresh sandbox (or profile).

walk: a key cursor over an index of 2,500-20,000 dates (IDBFS's listing of
a game's files at every start), texts or numbers; the time of the whole walk
and per step. The time per step should stay flat as the index grows.

persist: FS.syncfs(false) of 18 files (2 MiB) as IDBFS does it: the stored
files listed, then every file put in one read-write transaction, done at its
complete event; each round's time, the median of the rounds.

    bench/idb-compare-chromium.py [--build build] [--rounds 3] [--cpus 2-7] [--only walk|persist]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

import pageruns

PAGES = os.path.join(pageruns.ROOT, "bench", "storage", "pages")
WALKS = [(kind, n) for kind in ("date", "text", "number") for n in (2500, 5000, 10000, 20000)]


def run(program, url, mark, cpus, build):
    """The text after `mark` that the page prints, run in `program`."""
    said = []
    with tempfile.TemporaryDirectory() as scratch:
        if program == "nimbo":
            command = [os.path.join(build, "examples", "nimbo-run", "nimbo-run"), url, "--headless", "--frames",
                       "100000000", "--console", "--sandbox", os.path.join(scratch, "sandbox")]
            stream, env = "stdout", dict(os.environ, ALSOFT_DRIVERS="none")
        else:
            command = pageruns.chromium_command(pageruns.ensure_chromium("idb-compare-chromium"),
                                                os.path.join(scratch, "profile"), url, gpu_flags=False)
            command.insert(-1, "--disable-gpu")
            stream, env = "stderr", None
        if cpus:
            command = ["taskset", "-c", cpus] + command

        def on_line(line):
            text = pageruns.page_line(line, mark)
            if text is not None:
                said.append(text)
            return bool(said)

        pageruns.run_page(command, stream, 600, on_line, env=env)
    if not said:
        sys.exit("idb-compare-chromium: %s never printed %r for %s" % (program, mark, url))
    return said[0]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(pageruns.ROOT, "build"), help="the build tree holding nimbo-run")
    ap.add_argument("--rounds", type=int, default=3, help="runs of each walk in each program")
    ap.add_argument("--cpus", default="", help="cores both programs are pinned to (taskset -c)")
    ap.add_argument("--only", choices=["walk", "persist"])
    args = ap.parse_args()
    server = pageruns.serve(PAGES)
    base = "http://127.0.0.1:%d/" % server.server_address[1]
    print("load average before: %.2f %.2f %.2f" % os.getloadavg())
    if args.only != "persist":
        print("%-7s %6s %12s %12s %10s %10s %7s" % ("walk", "n", "nimbo ms", "chromium ms", "nimbo us/step",
                                                   "chrom us/step", "ratio"))
        for kind, n in WALKS:
            times = {}
            for rnd in range(args.rounds):
                # Interleaved, the order alternating from round to round.
                for program in (("nimbo", "chromium") if rnd % 2 == 0 else ("chromium", "nimbo")):
                    words = run(program, base + "walk.html?kind=%s&n=%d" % (kind, n), "idb-walk ", args.cpus,
                                args.build).split()
                    if words[2] == "error" or int(words[3]) != n:
                        sys.exit("idb-compare-chromium: %s walked %s" % (program, " ".join(words)))
                    times.setdefault(program, []).append(float(words[2]))
            nimbo, chromium = statistics.median(times["nimbo"]), statistics.median(times["chromium"])
            print("%-7s %6d %12.1f %12.1f %10.1f %10.1f %7.2f" % (kind, n, nimbo, chromium, nimbo * 1000 / n,
                                                               chromium * 1000 / n, nimbo / chromium), flush=True)
    if args.only != "walk":
        for program in ("nimbo", "chromium"):
            words = run(program, base + "persist.html?files=18&rounds=10", "idb-persist ", args.cpus,
                        args.build).split()
            rounds = [float(w) for w in words[1:]]
            print("persist %s: 18 files, median %.1f ms (first %.1f, rounds %s)" % (
                program, statistics.median(rounds), rounds[0], " ".join(words[1:])), flush=True)
    print("load average after: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
