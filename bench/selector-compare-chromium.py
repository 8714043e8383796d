#!/usr/bin/env python3
"""Selector queries on trees that are hard on a matcher, nimbo-run against
headless Chromium in the same run: the page bench/selectors/pages/queries.html
served on 127.0.0.1 builds each tree by script (chains of 40 to 10,000
nested divs for the descendant combinator, 3,000 to 100,000 sibling divs
for :first-child, :last-child, :nth-child, + and ~) and times
querySelectorAll on it; a query that takes Chromium about its timer's step
(0.1 ms) is repeated in each timed run, the same number of times in both
programs, and its time divided by it. Both programs are pinned to the same cores, the
runs interleaved, the order alternating from round to round.

Per query: each program's median over the rounds of the page's median run
(and of its first run, when wrappers are new), the ratio engine / Chromium,
and the load average seen while it ran.

    bench/selector-compare-chromium.py [--build build] [--rounds 3] [--runs 5] [--cpus 6,7] [--only KEY,KEY...]
"""
import argparse
import os
import statistics
import sys
import tempfile

import pageruns

PAGES = os.path.join(pageruns.ROOT, "bench", "selectors", "pages")
MARK = "selector-query "


def run(program, url, cpus, build):
    """The page's lines (key, first ms, median ms, count, repeats) up to "done"."""
    said = []
    with tempfile.TemporaryDirectory() as scratch:
        command, stream, env = pageruns.page_command(program, url, scratch, build, "selector-compare-chromium", cpus)

        def on_line(line):
            text = pageruns.page_line(line, MARK)
            if text is not None:
                said.append(text)
            return bool(said) and said[-1] == "done"

        pageruns.run_page(command, stream, 900, on_line, env=env)
    if not said or said[-1] != "done":
        sys.exit("selector-compare-chromium: %s stopped after %r" % (program, said[-1:] or "nothing"))
    return [line.split() for line in said[:-1]]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(pageruns.ROOT, "build"), help="the build tree holding nimbo-run")
    ap.add_argument("--rounds", type=int, default=3, help="runs of the page in each program")
    ap.add_argument("--runs", type=int, default=5, help="runs of each query in one page")
    ap.add_argument("--cpus", default="6,7", help="cores both programs are pinned to (taskset -c)")
    ap.add_argument("--only", help="only these queries (comma-separated keys)")
    args = ap.parse_args()
    server = pageruns.serve(PAGES)
    url = "http://127.0.0.1:%d/queries.html?runs=%d" % (server.server_address[1], args.runs)
    if args.only:
        url += "&only=" + args.only
    loads = [os.getloadavg()[0]]
    first, median, counts, repeats, order = {}, {}, {}, {}, []
    for rnd in range(args.rounds):
        for program in (("nimbo", "chromium") if rnd % 2 == 0 else ("chromium", "nimbo")):
            for key, first_ms, median_ms, count, times in run(program, url, args.cpus, args.build):
                if key not in order:
                    order.append(key)
                first.setdefault((program, key), []).append(float(first_ms))
                median.setdefault((program, key), []).append(float(median_ms))
                counts.setdefault(key, set()).add(count)
                repeats[key] = times
            loads.append(os.getloadavg()[0])
    print("%-26s %8s %7s %10s %10s %10s %10s %7s" % ("query", "found", "repeats", "nimbo ms", "chrom ms", "nimbo 1st",
                                                     "chrom 1st", "ratio"))
    missed = []
    for key in order:
        if len(counts[key]) != 1:
            sys.exit("selector-compare-chromium: %s found %s elements" % (key, " and ".join(sorted(counts[key]))))
        n, c = statistics.median(median[("nimbo", key)]), statistics.median(median[("chromium", key)])
        print("%-26s %8s %7s %10.4f %10.4f %10.4f %10.4f %7.2f" % (
            key, next(iter(counts[key])), repeats[key], n, c, statistics.median(first[("nimbo", key)]),
            statistics.median(first[("chromium", key)]), n / c if c > 0 else float("inf")), flush=True)
        if n > 2 * c or n > 100:
            missed.append(key)
    print("at most twice Chromium's time and none over 100 ms: %s" % (
        "missed by " + ", ".join(missed) if missed else "met"))
    print("cores %s; load average during the runs: %.2f-%.2f" % (args.cpus, min(loads), max(loads)))


if __name__ == "__main__":
    main()
