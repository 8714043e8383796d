#!/usr/bin/env python3
"""indexedDB as Emscripten's IDBFS uses it, nimbo-run against headless
Chromium in the same run: the pages of bench/storage/pages served on
127.0.0.1, each run in a fresh sandbox (or profile).

walk: a key cursor over an index of 2,500-20,000 dates (IDBFS's listing of
a game's files at every start), texts or numbers; the time of the whole walk
and per step. The time per step should stay flat as the index grows.
date+values walks the dates with a cursor over the records, reading each
step's value.

persist: FS.syncfs(false) of 18 files (2 MiB) as IDBFS does it: the stored
files listed, then every file put in one read-write transaction, done at its
complete event; each round's time, the median of the rounds.

bulk: 5,000 and 20,000 small records (a save slot's or IDBFS's) put in one
read-write transaction, then read back with as many gets, the store with 0,
1 or 5 indexes: the page's thread during the put calls, the whole write to
its complete event, and the gets, each program's median of its rounds (two
rounds a run, each on a new database) with their range.

idbfs: an Emscripten program (bench/storage/idbfs/save.c, built into
pages/idbfs) writes a save of 18 files (5 MiB, or 2 MiB) through IDBFS, and
a new process on the same sandbox (profile) loads it back with
FS.syncfs(true): the load's time, as the program measures it, each
program's median of its rounds with their range.

getall: getAll of 20,000 small records (the bulk page's), in a read-only
transaction, from the call to its success; three rounds a run.

    bench/idb-compare-chromium.py [--build build] [--rounds 3] [--cpus 0,1]
                                  [--only walk|persist|bulk|idbfs|getall]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

import pageruns

PAGES = os.path.join(pageruns.ROOT, "bench", "storage", "pages")
WALKS = [(kind, n) for kind in ("date", "text", "number") for n in (2500, 5000, 10000, 20000)] + [
    ("date+values", n) for n in (2500, 20000)]


def run(program, url, mark, cpus, build, until=None, scratch=None):
    """The text after `mark` that the page prints, run in `program`; with
    `until`, every such text up to the one that is `until`. The sandbox (or
    profile) is new unless `scratch` names the folder that keeps it."""
    if scratch is None:
        with tempfile.TemporaryDirectory() as fresh:
            return run(program, url, mark, cpus, build, until, fresh)
    said = []
    command, stream, env = pageruns.page_command(program, url, scratch, build, "idb-compare-chromium", cpus)

    def on_line(line):
        text = pageruns.page_line(line, mark)
        if text is not None:
            said.append(text)
        return bool(said) and (until is None or said[-1] == until)

    pageruns.run_page(command, stream, 600, on_line, env=env)
    if not said or (until is not None and said[-1] != until):
        sys.exit("idb-compare-chromium: %s never printed %r for %s" % (program, until or mark, url))
    return said[0] if until is None else said[:-1]


def cell(values, digits=1):
    """The median and the range of the values."""
    return "%.*f (%.*f-%.*f)" % (digits, statistics.median(values), digits, min(values), digits, max(values))


BULK = [(n, indexes) for n in (5000, 20000) for indexes in (0, 1, 5)]


def bulk(base, args):
    """The bulk table: for each size and count of indexes, the median and
    range of each measure in each program, runs interleaved."""
    print("%-6s %3s  %-8s %-22s %-22s %-22s" % ("n", "idx", "program", "puts (page thread) ms",
                                                 "whole write ms", "gets ms"))
    for n, indexes in BULK:
        times = {}
        for rnd in range(args.rounds):
            for program in (("nimbo", "chromium") if rnd % 2 == 0 else ("chromium", "nimbo")):
                url = base + "bulk.html?n=%d&indexes=%d&rounds=2" % (n, indexes)
                for line in run(program, url, "idb-bulk ", args.cpus, args.build, until="done"):
                    words = line.split()
                    if words[0] == "error" or int(words[5]) != n:
                        sys.exit("idb-compare-chromium: %s bulk %s" % (program, line))
                    for column, value in enumerate(words[2:5]):
                        times.setdefault((program, column), []).append(float(value))
        for program in ("nimbo", "chromium"):
            print("%-6d %3d  %-8s %-22s %-22s %-22s" % (n, indexes, program,
                                                         *(cell(times[(program, c)], 0) for c in range(3))), flush=True)
        print("%-6d %3d  %-8s %-22.2f %-22.2f %-22.2f" % (n, indexes, "ratio", *(
            statistics.median(times[("nimbo", c)]) / statistics.median(times[("chromium", c)]) for c in range(3))),
            flush=True)


IDBFS_SAVES = (5120, 2048)


def idbfs(base, args):
    """The IDBFS table: a save written by one process, loaded by the next."""
    print("%-10s %-26s %-26s %7s" % ("idbfs KiB", "nimbo load ms", "chromium load ms", "ratio"))
    for kib in IDBFS_SAVES:
        times = {}
        for rnd in range(args.rounds):
            for program in (("nimbo", "chromium") if rnd % 2 == 0 else ("chromium", "nimbo")):
                with tempfile.TemporaryDirectory() as scratch:
                    words = run(program, base + "idbfs/save.html?save=%d" % kib, "idb-idbfs ", args.cpus,
                                args.build, scratch=scratch).split()
                    if words[0] != "saved":
                        sys.exit("idb-compare-chromium: %s idbfs %s" % (program, " ".join(words)))
                    saved = int(words[2])
                    words = run(program, base + "idbfs/save.html", "idb-idbfs ", args.cpus, args.build,
                                scratch=scratch).split()
                    if words[0] != "loaded" or int(words[1]) != 18 or int(words[2]) != saved or words[4] != "0":
                        sys.exit("idb-compare-chromium: %s idbfs %s" % (program, " ".join(words)))
                    times.setdefault(program, []).append(float(words[3]))
        print("%-10d %-26s %-26s %7.2f" % (kib, cell(times["nimbo"]), cell(times["chromium"]),
                                          statistics.median(times["nimbo"]) / statistics.median(times["chromium"])),
              flush=True)


def getall(base, args, n=20000):
    times = {}
    for rnd in range(args.rounds):
        for program in (("nimbo", "chromium") if rnd % 2 == 0 else ("chromium", "nimbo")):
            words = run(program, base + "getall.html?n=%d&rounds=3" % n, "idb-getall ", args.cpus,
                        args.build).split()
            if words[0] == "error" or int(words[0]) != n or int(words[-1]) != n:
                sys.exit("idb-compare-chromium: %s getall %s" % (program, " ".join(words)))
            times.setdefault(program, []).extend(float(w) for w in words[1:-1])
    print("getAll %d: nimbo %s ms, chromium %s ms, ratio %.2f" % (
        n, cell(times["nimbo"]), cell(times["chromium"]),
        statistics.median(times["nimbo"]) / statistics.median(times["chromium"])), flush=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(pageruns.ROOT, "build"), help="the build tree holding nimbo-run")
    ap.add_argument("--rounds", type=int, default=3, help="runs of each walk in each program")
    ap.add_argument("--cpus", default="", help="cores both programs are pinned to (taskset -c)")
    ap.add_argument("--only", choices=["walk", "persist", "bulk", "idbfs", "getall"])
    args = ap.parse_args()
    server = pageruns.serve(PAGES)
    base = "http://127.0.0.1:%d/" % server.server_address[1]
    print("load average before: %.2f %.2f %.2f" % os.getloadavg())
    if args.only in (None, "walk"):
        print("%-11s %6s %12s %12s %10s %10s %7s" % ("walk", "n", "nimbo ms", "chromium ms", "nimbo us/step",
                                                   "chrom us/step", "ratio"))
        for kind, n in WALKS:
            times = {}
            for rnd in range(args.rounds):
                # Interleaved, the order alternating from round to round.
                for program in (("nimbo", "chromium") if rnd % 2 == 0 else ("chromium", "nimbo")):
                    words = run(program, base + "walk.html?kind=%s&n=%d" % (kind.replace("+", "%2B"), n),
                                "idb-walk ", args.cpus, args.build).split()
                    if words[2] == "error" or int(words[3]) != n:
                        sys.exit("idb-compare-chromium: %s walked %s" % (program, " ".join(words)))
                    times.setdefault(program, []).append(float(words[2]))
            nimbo, chromium = statistics.median(times["nimbo"]), statistics.median(times["chromium"])
            print("%-11s %6d %12.1f %12.1f %10.1f %10.1f %7.2f" % (kind, n, nimbo, chromium, nimbo * 1000 / n,
                                                               chromium * 1000 / n, nimbo / chromium), flush=True)
    if args.only in (None, "persist"):
        for program in ("nimbo", "chromium"):
            words = run(program, base + "persist.html?files=18&rounds=10", "idb-persist ", args.cpus,
                        args.build).split()
            rounds = [float(w) for w in words[1:]]
            print("persist %s: 18 files, median %.1f ms (first %.1f, rounds %s)" % (
                program, statistics.median(rounds), rounds[0], " ".join(words[1:])), flush=True)
    if args.only in (None, "bulk"):
        bulk(base, args)
    if args.only in (None, "idbfs"):
        idbfs(base, args)
    if args.only in (None, "getall"):
        getall(base, args)
    print("load average after: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
