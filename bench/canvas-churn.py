#!/usr/bin/env python3
"""What a canvas made every frame costs the machine, and whether what is
dropped is freed: nimbo-run against headless Chromium on
examples/canvas2d-workloads/canvas-churn.html at 800 x 600, for each kind of
frame:

    text-canvas  a text drawn as Excalibur draws a text that changed: a new
                 canvas and its 2D context, the font set, the text measured,
                 the canvas sized to it, the text filled, that canvas drawn
                 into the screen's canvas (a score new every frame)
    canvas       a 64 x 64 canvas made, filled, drawn into the screen's
                 canvas and dropped, without text

Processor time per frame: the whole process tree (every thread of the
program and of every process it starts: `perf stat -e task-clock`, the tree
made to end whole before perf reads it), a long run minus a short one,
divided by the frames between, so that start-up and shut-down cancel out.
Memory: the tree's proportional set size (PSS, the sum over its processes,
memory shared between them counted once) read every --mark frames of the
long run; the table gives it at the first reading and at the last, and the
largest growth between any reading after the first and the last. Beside them
the median callback of the long run (the page's own timing, without the
drawing that happens after it).

Both programs run pinned to the same cores (--cpus), in rounds whose order
of the two alternates; each figure is the median over the rounds.

    bench/canvas-churn.py [--cpus 0,1] [--rounds 2] [--frames 1000,10000] [--mark 1000]
                          [--only KIND,KIND...] [--build build] [--chromium PATH]

A short check: --rounds 1 --frames 300,1200 --mark 300.

Chromium is the one named by --chromium, else `chromium` on the PATH, and
perf `perf`; each is installed with apt when missing (root or sudo needed).
"""
import argparse
import importlib
import os
import shutil
import statistics
import sys
import tempfile
import time

import pageruns

frame_cost = importlib.import_module("frame-cost")

KINDS = ["text-canvas", "canvas"]
MARK = "canvas-churn "


def tree_pss_kib(pids):
    """The summed proportional set size of the processes, in KiB."""
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                        break
        except OSError:
            continue
    return total


class Runner:
    def __init__(self, args, nimbo, chromium, perf, port):
        self.args, self.nimbo, self.chromium, self.perf, self.port = args, nimbo, chromium, perf, port
        self.profile = tempfile.mkdtemp(prefix="canvas-churn-")
        self.failures = 0

    def command(self, side, url):
        if side == "engine":
            return [self.nimbo, url, "--headless", "--console", "--quiet", "--size", "800x600", "--frames",
                    "100000000"], "stdout"
        shutil.rmtree(self.profile, ignore_errors=True)
        os.makedirs(self.profile)
        return pageruns.chromium_command(self.chromium, self.profile, url, gpu_flags=False,
                                         window_size="800,600"), "stderr"

    def run(self, side, cpus, kind, frames, mark):
        """One run of `frames` frames pinned to `cpus`, the tree ending whole:
        the page's last figures, the tree's task-clock in ms and the memory
        read at each mark (KiB), or None when the run gave no result."""
        url = "http://127.0.0.1:%d/canvas-churn.html?kind=%s&frames=%d&mark=%d" % (self.port, kind, frames, mark)
        program, stream = self.command(side, url)
        fd, out = tempfile.mkstemp(prefix="canvas-churn-perf-")
        os.close(fd)
        tree = [self.perf, "stat", "-e", "task-clock", "-x,", "-o", out, "--", "taskset", "-c", cpus,
                sys.executable, os.path.join(os.path.dirname(__file__), "pageruns.py"), "--reap", "--"] + program
        result, memory, started = {}, [], {}

        def on_line(line):
            text = pageruns.page_line(line, MARK)
            if text is None:
                return False
            event, figures = frame_cost.parse_report(text)
            if event == "mark":
                # The reaper's children: the program and what it started.
                memory.append(tree_pss_kib(pageruns.descendants(started["reaper"])))
                return False
            result.update(figures, event=event)
            return event in ("done", "error")

        def on_start(proc):
            # perf, then the reaper under it.
            started["reaper"] = proc.pid
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                kids = pageruns.descendants(proc.pid)
                if kids:
                    started["reaper"] = kids[0]
                    return
                time.sleep(0.05)

        pageruns.run_page(tree, stream, 120 + frames / 20, on_line, through_stdin=True, on_start=on_start)
        clock = frame_cost.task_clock(out)
        os.unlink(out)
        if result.get("event") != "done" or clock is None:
            self.failures += 1
            print("  %s: no result from %s (%s)" % (side, url, result.get("event", "no report")), flush=True)
            return None
        return result, clock, memory

    def measure(self, side, cpus, kind):
        short, long_ = self.args.frame_counts
        few = self.run(side, cpus, kind, short, 0)
        many = self.run(side, cpus, kind, long_, self.args.mark)
        if not few or not many:
            return {}
        memory = many[2]
        figures = {"cpu": (many[1] - few[1]) / (long_ - short), "callback": many[0]["work"],
                   "interval": many[0]["interval"]}
        if memory:
            figures.update(first=memory[0] / 1024.0, last=memory[-1] / 1024.0,
                           growth=(memory[-1] - min(memory[1:] or memory)) / 1024.0)
            print("  %s %s PSS (MiB) every %d frames: %s" % (side, kind, self.args.mark,
                                                            " ".join("%.0f" % (m / 1024.0) for m in memory)))
        return figures


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(pageruns.ROOT, "build"), help="the build tree holding nimbo-run")
    ap.add_argument("--cpus", default="0,1", help="cores both programs are pinned to (taskset -c)")
    ap.add_argument("--rounds", type=int, default=2)
    ap.add_argument("--frames", default="1000,10000", help="the frames of the short and the long run")
    ap.add_argument("--mark", type=int, default=1000, help="read the memory every this many frames")
    ap.add_argument("--only", help="only these kinds of frame (comma-separated: " + ", ".join(KINDS) + ")")
    ap.add_argument("--chromium", help="the Chromium program to run (default: chromium on the PATH)")
    args = ap.parse_args()
    kinds = frame_cost.chosen_kinds(args, KINDS, "canvas-churn")
    if args.mark <= 0 or args.mark * 2 > args.frame_counts[1]:
        sys.exit("canvas-churn: --mark wants at least two readings in the long run")

    nimbo = pageruns.nimbo_run(args.build, "canvas-churn")
    chromium = args.chromium or pageruns.ensure_chromium("canvas-churn")
    perf = pageruns.ensure_program("perf", "linux-perf", "canvas-churn")
    others = set(range(os.cpu_count())) - frame_cost.parse_cpus(args.cpus)
    if others:
        os.sched_setaffinity(0, others)
    server = pageruns.serve(pageruns.PAGE_DIR)
    runner = Runner(args, nimbo, chromium, perf, server.server_address[1])
    results = {side: {k: [] for k in kinds} for side in ("engine", "chromium")}
    loads = []
    for r in range(args.rounds):
        for kind in kinds:
            for side in (["engine", "chromium"] if r % 2 == 0 else ["chromium", "engine"]):
                loads.append(os.getloadavg()[0])
                started = time.monotonic()
                figures = runner.measure(side, args.cpus, kind)
                loads.append(os.getloadavg()[0])
                results[side][kind].append(figures)
                print("round %d %-8s %-12s %s (%.0f s)" % (
                    r + 1, side, kind, "  ".join("%s %.3f" % (k, v) for k, v in sorted(figures.items()))
                    or "no figures", time.monotonic() - started), flush=True)
    server.shutdown()
    shutil.rmtree(runner.profile, ignore_errors=True)

    def med(side, kind, key):
        values = [f[key] for f in results[side][kind] if key in f]
        return statistics.median(values) if values else None

    name, units = frame_cost.machine()
    short, long_ = args.frame_counts
    print()
    print("headless, cores %s (%d of %d online); medians of %d rounds alternating the programs; load average "
          "%.1f to %.1f" % (args.cpus, len(frame_cost.parse_cpus(args.cpus)), os.cpu_count(), args.rounds,
                            min(loads), max(loads)))
    print("machine: %s; vector units: %s" % (name, " ".join(units) or "none known"))
    print("processor time: the whole process tree (perf stat -e task-clock), (%d-frame run - %d-frame run) / %d; "
          "memory: the tree's PSS at frame %d and at frame %d of the %d-frame run, and its growth from the "
          "lowest reading after the first to the last" % (long_, short, long_ - short, args.mark,
                                                            long_ - long_ % args.mark or long_, long_))
    print("%-12s  %-26s  %-17s  %-17s  %-17s  %-17s" % ("", "processor time (ms)", "callback (ms)",
                                                      "PSS first (MiB)", "PSS last (MiB)", "growth (MiB)"))
    print("%-12s  %8s %8s %8s  %8s %8s  %8s %8s  %8s %8s  %8s %8s" % (
        "frame", "engine", "chrome", "ratio", "engine", "chrome", "engine", "chrome", "engine", "chrome",
        "engine", "chrome"))
    for kind in kinds:
        row = "%-12s " % kind
        e, c = med("engine", kind, "cpu"), med("chromium", kind, "cpu")
        row += " " + frame_cost.cell(e, 8) + " " + frame_cost.cell(c, 8) + " " + frame_cost.cell(
            frame_cost.ratio(e, c), 8)
        for key, digits in (("callback", 3), ("first", 1), ("last", 1), ("growth", 1)):
            row += "  " + frame_cost.cell(med("engine", kind, key), 8, digits) + " " + frame_cost.cell(
                med("chromium", kind, key), 8, digits)
        print(row)
    if runner.failures:
        print("\ncanvas-churn: %d runs gave no result (shown as -)" % runner.failures)
        sys.exit(1)


if __name__ == "__main__":
    main()
