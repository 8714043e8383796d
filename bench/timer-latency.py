#!/usr/bin/env python3
"""How late a page's timers fire: nimbo-run against headless Chromium. A
timer never fires early (the tests hold that); how soon after its due time
it fires is this benchmark's figure. The page sets each kind of timer many
times, one after another, and prints how long each waited:

    timeout0   setTimeout(0) set in a timer's callback
    timeout20  setTimeout(20) set in a timer's callback
    load16     setTimeout(16) set in a request's load handler
    frame0     setTimeout(0) set in an animation frame callback

This script serves the page on 127.0.0.1, runs it in both programs in
interleaved rounds (the order alternating from round to round) pinned to
the same cores, and prints per kind the medians of the round medians and of
the round maxima, and the load average seen while it ran.

    bench/timer-latency.py [--build build] [--rounds 3] [--samples 20] [--cpus 0,1] [--chromium PATH]
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile

import pageruns

MARK = "timer-latency "
DONE = "timer-latency done"
KINDS = ["timeout0", "timeout20", "load16", "frame0"]

PAGE = """<!DOCTYPE html><html><body><canvas id="stage" width="64" height="64"></canvas><script>
var samples = %(samples)d, kinds = %(kinds)s, waited = {};
// Sets one timer of `kind` from where that kind is set; calls back with
// how long it waited.
function one(kind, done) {
  function arm(delay) {
    var set = performance.now();
    setTimeout(function () { done(performance.now() - set); }, delay);
  }
  if (kind === 'timeout0') setTimeout(function () { arm(0); }, 7);
  else if (kind === 'timeout20') setTimeout(function () { arm(20); }, 7);
  else if (kind === 'frame0') requestAnimationFrame(function () { arm(0); });
  else {
    var request = new XMLHttpRequest();
    request.onload = function () { arm(16); };
    request.open('GET', 'data.txt?' + Math.random());
    request.send();
  }
}
function run(k, i) {
  if (k === kinds.length) { console.log('%(done)s'); return; }
  var kind = kinds[k];
  if (i === samples) {
    console.log('%(mark)s' + kind + ' ' + waited[kind].map(function (v) { return v.toFixed(3); }).join(' '));
    run(k + 1, 0);
    return;
  }
  one(kind, function (ms) {
    (waited[kind] = waited[kind] || []).push(ms);
    // A frame apart, so no sample waits for the one before.
    requestAnimationFrame(function () { run(k, i + 1); });
  });
}
var ctx = document.getElementById('stage').getContext('2d');
ctx.fillRect(0, 0, 8, 8);
// Measured once the page has settled into its frames.
setTimeout(function () { run(0, 0); }, 500);
</script></body></html>
"""


def run_until_done(command, stream, limit):
    found = {}

    def on_line(line):
        text = pageruns.page_line(line, MARK)
        if text is not None and text != "done":
            words = text.split()
            found[words[0]] = [float(w) for w in words[1:]]
        return DONE in line

    pageruns.run_page(command, stream, limit, on_line)
    if set(found) != set(KINDS):
        sys.exit("timer-latency: no complete result from " + " ".join(command[:4]))
    return found


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(pageruns.ROOT, "build"), help="the build tree holding nimbo-run")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--samples", type=int, default=20, help="timers of each kind per round")
    ap.add_argument("--cpus", default="0,1", help="cores both programs are pinned to (taskset -c)")
    ap.add_argument("--chromium", help="the Chromium program to run (default: chromium on the PATH)")
    args = ap.parse_args()

    nimbo = pageruns.nimbo_run(args.build, "timer-latency")
    chromium = args.chromium or pageruns.ensure_chromium("timer-latency")
    site = tempfile.mkdtemp(prefix="timer-latency-site-")
    with open(os.path.join(site, "index.html"), "w") as f:
        f.write(PAGE % {"samples": args.samples, "kinds": repr(KINDS), "mark": MARK, "done": DONE})
    with open(os.path.join(site, "data.txt"), "w") as f:
        f.write("data")
    server = pageruns.serve(site)
    url = "http://127.0.0.1:%d/index.html" % server.server_address[1]
    pin = ["taskset", "-c", args.cpus]
    limit = 120 + args.samples * 10

    profile = tempfile.mkdtemp(prefix="timer-latency-")
    runs = {
        "engine": (pin + [nimbo, url, "--headless", "--console", "--quiet", "--frames", "100000000"], "stdout"),
        "chromium": (pin + pageruns.chromium_command(chromium, profile, url), "stderr"),
    }
    medians = {side: {k: [] for k in KINDS} for side in runs}
    maxima = {side: {k: [] for k in KINDS} for side in runs}
    loads = []
    for r, side in pageruns.interleaved_rounds(args.rounds, profile, loads):
        found = run_until_done(runs[side][0], runs[side][1], limit)
        for k in KINDS:
            medians[side][k].append(statistics.median(found[k]))
            maxima[side][k].append(max(found[k]))
        print("round %d %-8s %s" % (r + 1, side, "  ".join(
            "%s %.2f/%.2f" % (k, medians[side][k][-1], maxima[side][k][-1]) for k in KINDS)), flush=True)
    server.shutdown()
    shutil.rmtree(profile, ignore_errors=True)
    shutil.rmtree(site, ignore_errors=True)

    print()
    print("time from setting a timer to its call (ms), medians of %d interleaved rounds (%d timers of each kind), "
          "cores %s, %d cores online, load average %.1f to %.1f" %
          (args.rounds, args.samples, args.cpus, os.cpu_count(), min(loads), max(loads)))
    print("%-10s %9s %9s   %9s %9s" % ("kind", "engine", "chrome", "max eng", "max chr"))
    for k in KINDS:
        print("%-10s %9.2f %9.2f   %9.2f %9.2f" % (
            k, statistics.median(medians["engine"][k]), statistics.median(medians["chromium"][k]),
            statistics.median(maxima["engine"][k]), statistics.median(maxima["chromium"][k])))


if __name__ == "__main__":
    main()
