#!/usr/bin/env python3
"""What a frame costs the machine: nimbo-run against Chromium (its CPU
canvas, getContext('2d', {willReadFrequently: true})), for each kind of
frame of examples/canvas2d-workloads/frame-cost.html at 800 x 600:

    idle          a requestAnimationFrame callback that draws nothing
    rects-opaque  clearRect, then 200 opaque rectangles of 10-90 px at new
                  places each frame
    rects         the same with one in three translucent
    reset-rects   canvas.width = canvas.width, then the same 200
    sprites       7 ground rectangles, then 500 sprites from a 256 x 256 atlas
    text          clearRect, then 200 fillText('Score ' + n), the numbers new
                  each frame (16px sans-serif)
    ground-flat   one colour over the whole canvas (fillRect), then the 200
                  rectangles of rects
    ground-gradient
                  the same with a linear gradient of three stops (a sky)
    easel-flat    a display list's frame as EaselJS draws it: clearRect, a
                  ground of one colour over the canvas as a path (rect, fill),
                  then 100 circles, rectangles and rounded rectangles, each
                  under its own transform between save and restore
    easel         the same on the sky of ground-gradient (the gradient ground
                  of an EaselJS scene redrawn every tick)
    dlist-rest    a game at rest: a ground and 200 opaque rectangles drawn in
                  the first frame only, through the engine's display list
                  (nrRender once; a browser, which has none, draws them on
                  its canvas), then callbacks that change nothing
    instanced-sprites
                  WebGL: 10,000 sprites of 32 x 32 from the atlas in one
                  ANGLE_instanced_arrays draw, their places new each frame
                  (one bufferSubData). Headless Chromium draws it on
                  SwiftShader in over a second a frame on two cores, too
                  slow for the default frame counts' time limit: run it
                  alone with --frames 10,40 --work-frames 10
    stack-one     a ground, the 200 rectangles of rects and a score, drawn
                  each frame on the one canvas
    stack-three   the same picture on three canvases stacked in one box (a
                  layer per canvas, as Konva draws): the ground drawn once
                  on the lowest, the rectangles on the middle one and the
                  score on the top one each frame

Both programs run pinned to the same cores (--cpus), in rounds whose order
of the two alternates; each figure is the median over the rounds. Chromium
shows the page its own way, as for a user (on a machine without a GPU, its
software compositor), headless too: compare-chromium.py's headless Chromium
composites on SwiftShader instead, with which the work of a frame of 200
rectangles took 41 ms against 1.6 (two busy cores).

Headless (the default, --headless): the processor time per frame of the
whole process tree (every thread of the program and of every process it
starts: `perf stat -e task-clock`, the tree made to end whole before perf
reads it), a 900-frame run minus a 300-frame run, divided by 600, so that
start-up and shut-down cancel out. Beside it the frame interval (one frame's
start to the next's; at 60 Hz 16.7 ms) from the 900-frame run, and the work
per frame (the callback's start to the end of a one-pixel getImageData, as
compare-chromium.py's page times it) from a run of the same frames that
reads a pixel back in each (--work-frames).

In a window (--window): a private Xvfb (-noreset) with the program in a
window on it (nimbo-run --window; Chromium with its own X11 window, the page
as an application window, showing it as Chromium chooses for a user), the
program and the X server pinned to the same cores, which should be two
otherwise idle ones; the busy time of those cores (/proc/stat) over
--window-seconds of steady frames (from the page's 120th frame on), divided
by the frames shown meanwhile. Beside it the processor time of the program's
tree and the X server alone over the same frames (what other work on those
cores does not disturb), the frame interval of those frames, and the work
per frame from a run with a read-back, in the window too.

    bench/frame-cost.py [--cpus 0,1] [--cpus 2-7 ...] [--headless] [--window] [--rounds 3]
                        [--only KIND,KIND...] [--build build] [--frames 300,900] [--work-frames 120]
                        [--window-seconds 5] [--chromium PATH]

One table for each mode and set of cores, e.g. headless on 2 and on 6 cores
and in a window on 2 in one go:

    bench/frame-cost.py --headless --window --cpus 0,1 --cpus 2-7

(the window table only for two-core sets). A short check: --rounds 1
--only idle,text. The script itself keeps off the measured cores when it
can. The machine's vector units (from /proc/cpuinfo) head the tables.

Chromium is the one named by --chromium, else `chromium` on the PATH, and
perf `perf`; each is installed with apt when missing (root or sudo needed).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import pageruns

KINDS = ["idle", "rects-opaque", "rects", "reset-rects", "sprites", "text", "ground-flat", "ground-gradient",
         "easel-flat", "easel", "dlist-rest", "instanced-sprites", "stack-one", "stack-three"]
MARK = "frame-cost "
VECTOR_FLAGS = ["sse4_2", "avx", "avx2", "fma", "avx512f", "avx512bw", "avx512vl", "avx512_vnni", "avx512_bf16",
                "avx512_fp16", "avx_vnni", "amx_tile", "asimd", "sve", "sve2"]
STEADY_FRAME = 120


def parse_cpus(text):
    """The cores of a taskset list ("0,1", "2-7", "0-3,6")."""
    cores = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        cores.update(range(int(first), int(last or first) + 1))
    return cores


def machine():
    """The processor's name and the vector units among its flags."""
    name, flags = "unknown processor", set()
    with open("/proc/cpuinfo") as f:
        for line in f:
            key, _, value = line.partition(":")
            key = key.strip()
            if key == "model name" and name == "unknown processor":
                name = value.strip()
            elif key in ("flags", "Features"):
                flags.update(value.split())
    return name, [v for v in VECTOR_FLAGS if v in flags]


def busy_ticks(cores):
    """Ticks the given cores spent other than idle, from /proc/stat."""
    busy = 0
    with open("/proc/stat") as f:
        for line in f:
            words = line.split()
            if words[0].startswith("cpu") and words[0][3:].isdigit() and int(words[0][3:]) in cores:
                values = [int(v) for v in words[1:]]
                busy += sum(values) - values[3] - values[4]  # idle, iowait
    return busy


def task_clock(path):
    """The task-clock in ms that `perf stat -x,` wrote to `path`, or None."""
    clock = None
    with open(path) as f:
        for line in f:
            parts = line.split(",")
            if len(parts) > 2 and parts[2].startswith("task-clock") and parts[0].strip():
                try:
                    clock = float(parts[0])
                except ValueError:
                    pass
    return clock


def parse_report(text):
    words = text.split()
    return words[0], {k: float(v) for k, v in (w.split("=", 1) for w in words[1:] if "=" in w)}


class Runner:
    def __init__(self, args, nimbo, chromium, perf, port):
        self.args, self.nimbo, self.chromium, self.perf, self.port = args, nimbo, chromium, perf, port
        self.profile = tempfile.mkdtemp(prefix="frame-cost-")
        self.failures = 0

    def url(self, kind, query):
        return "http://127.0.0.1:%d/frame-cost.html?kind=%s&%s" % (self.port, kind, query)

    def command(self, side, url, display):
        """The program's command line and the stream its console goes to."""
        if side == "engine":
            if display:
                return [self.nimbo, url, "--window", "--console", "--quiet", "--size", "800x600"], "stdout"
            return [self.nimbo, url, "--headless", "--console", "--quiet", "--size", "800x600", "--frames",
                    "1000000"], "stdout"
        shutil.rmtree(self.profile, ignore_errors=True)
        os.makedirs(self.profile)
        return pageruns.chromium_command(self.chromium, self.profile, url, headless=not display, gpu_flags=False,
                                         window_size="800,600"), "stderr"

    def run(self, side, cpus, url, frames, display=None, count=False, on_report=None):
        """One run of the page in the program pinned to `cpus`, its tree
        ending whole; answers the page's last report's figures (None when it
        gave none) and, with `count`, the tree's task-clock in ms."""
        program, stream = self.command(side, url, display)
        tree = ["taskset", "-c", cpus, sys.executable, os.path.join(os.path.dirname(__file__), "pageruns.py"),
                "--reap", "--"] + program
        out = None
        if count:
            fd, out = tempfile.mkstemp(prefix="frame-cost-perf-")
            os.close(fd)
            tree = [self.perf, "stat", "-e", "task-clock", "-x,", "-o", out, "--"] + tree
        env = dict(os.environ, DISPLAY=display) if display else None
        result = {}
        started = {}

        def on_line(line):
            text = pageruns.page_line(line, MARK)
            if text is None:
                return False
            event, figures = parse_report(text)
            if on_report:
                on_report(event, figures, started["proc"])
            if event in ("done", "span", "error"):
                result.update(figures, event=event)
                return True
            return False

        pageruns.run_page(tree, stream, 120 + frames / 10, on_line, through_stdin=True, env=env,
                          on_start=lambda proc: started.update(proc=proc))
        clock = None
        if out:
            clock = task_clock(out)
            os.unlink(out)
        if result.get("event") not in ("done", "span") or (count and clock is None):
            self.failures += 1
            print("  %s: no result from %s (%s)" % (side, url, result.get("event", "no report")), flush=True)
            return None, None
        return result, clock

    def headless(self, side, cpus, kind):
        """Processor time, callback, interval and work per frame, in ms."""
        short, long_ = self.args.frame_counts
        few, few_clock = self.run(side, cpus, self.url(kind, "frames=%d" % short), short, count=True)
        many, many_clock = self.run(side, cpus, self.url(kind, "frames=%d" % long_), long_, count=True)
        work, _ = self.run(side, cpus, self.url(kind, "frames=%d&read=1" % self.args.work_frames),
                           self.args.work_frames)
        figures = {}
        if few and many:
            figures.update(cpu=(many_clock - few_clock) / (long_ - short), callback=many["work"],
                           interval=many["interval"])
        if work:
            figures["work"] = work["work"]
        return figures

    def window(self, side, cpus, kind, display, xvfb):
        """Busy time of the cores and processor time of the program and the
        X server, per frame; interval and work per frame; in ms."""
        cores = parse_cpus(cpus)
        tick_ms = 1000.0 / os.sysconf("SC_CLK_TCK")
        marks = {}

        def on_report(event, figures, proc):
            if event in ("steady", "span"):
                tree = [xvfb, proc.pid] + pageruns.descendants(proc.pid)
                marks[event] = (time.monotonic(), busy_ticks(cores), pageruns.tree_ticks(tree))

        span = self.run(side, cpus, self.url(kind, "steady=%d&span=%d" % (STEADY_FRAME, self.args.window_seconds * 1000)),
                        STEADY_FRAME + self.args.window_seconds * 60, display=display, on_report=on_report)[0]
        work, _ = self.run(side, cpus, self.url(kind, "frames=%d&read=1" % self.args.work_frames),
                           self.args.work_frames, display=display)
        figures = {}
        if span and "steady" in marks and "span" in marks:
            # The share of the time between the two readings, times the
            # page's own mean frame time: a reading that comes late (this
            # script waits for the cores like any other job) shifts the
            # measured stretch, it does not stretch it against the frames.
            (t0, busy0, own0), (t1, busy1, own1) = marks["steady"], marks["span"]
            frame_ms = span["ms"] / span["frames"]
            per_frame = tick_ms * frame_ms / ((t1 - t0) * 1000)
            figures.update(busy=(busy1 - busy0) * per_frame, own=(own1 - own0) * per_frame, callback=span["work"],
                           interval=span["interval"])
        if work:
            figures["work"] = work["work"]
        return figures


def start_xvfb(cpus):
    """A private X server pinned to `cpus`: its process and display."""
    read, write = os.pipe()
    proc = subprocess.Popen(["taskset", "-c", cpus, "Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    if not number.strip():
        proc.kill()
        sys.exit("frame-cost: Xvfb does not start")
    return proc, ":" + number.decode().strip()


def ratio(a, b):
    return a / b if a is not None and b else None


def cell(value, width, digits=2):
    return ("%*.*f" % (width, digits, value)) if value is not None else "%*s" % (width, "-")


def print_table(mode, cpus, rounds, loads, results, kinds, args):
    name, units = machine()
    print()
    print("%s, cores %s (%d of %d online); medians of %d rounds alternating the programs; load average %.1f to %.1f"
          % ("in a window (program + X server)" if mode == "window" else "headless", cpus, len(parse_cpus(cpus)),
             os.cpu_count(), rounds, min(loads), max(loads)))
    print("machine: %s; vector units: %s" % (name, " ".join(units) or "none known"))
    if mode == "window":
        print("busy: those cores' busy time (/proc/stat) per frame over %d s of steady frames; own: the program's "
              "tree and the X server alone" % args.window_seconds)
        first, extra = "busy time of the cores", ["own"]
    else:
        print("processor time: the whole process tree (perf stat -e task-clock), (%d-frame run - %d-frame run) / %d"
              % (args.frame_counts[1], args.frame_counts[0], args.frame_counts[1] - args.frame_counts[0]))
        first, extra = "processor time", []
    print("work: callback start to the end of a one-pixel getImageData (%d-frame runs); callback: without the "
          "read-back; interval: start to next start" % args.work_frames)
    measure = "busy" if mode == "window" else "cpu"

    def med(side, kind, key):
        values = [f[key] for f in results[side][kind] if key in f]
        return statistics.median(values) if values else None

    # Column groups: a title over the engine's, Chromium's and (where it
    # says so) their ratio's columns.
    groups = [(first + " (ms)", measure, True)] + [(e + " (ms)", e, True) for e in extra] + [
        ("work per frame (ms)", "work", True), ("interval (ms)", "interval", False),
        ("callback (ms)", "callback", False)]
    titles, heads = "%-15s" % "", "%-15s" % "frame"
    for title, _, with_ratio in groups:
        width = 9 * (3 if with_ratio else 2)
        titles += "  %-*s" % (width - 1, title)
        heads += "  " + "".join("%9s" % h for h in ["engine", "chrome", "ratio"][:3 if with_ratio else 2])[1:]
    print(titles.rstrip())
    print(heads)
    for kind in kinds:
        row = "%-15s" % kind
        for _, key, with_ratio in groups:
            e, c = med("engine", kind, key), med("chromium", kind, key)
            digits = 3 if key == "callback" else 2
            row += "  " + (cell(e, 8, digits) + " " + cell(c, 8, digits) +
                           (" " + cell(ratio(e, c), 8) if with_ratio else ""))
        print(row)
    # A gradient ground against one colour, the same frame otherwise.
    for gradient, flat in (("ground-gradient", "ground-flat"), ("easel", "easel-flat")):
        if gradient in kinds and flat in kinds:
            print("%s / %s, %s: engine %s, chrome %s" % (
                gradient, flat, measure, cell(ratio(med("engine", gradient, measure), med("engine", flat, measure)), 1),
                cell(ratio(med("chromium", gradient, measure), med("chromium", flat, measure)), 1)))
    sys.stdout.flush()


def chosen_kinds(args, all_kinds, who):
    """The kinds of frame --only names (all without it), in their order;
    sets args.frame_counts from --frames SHORT,LONG. Exits on a bad value."""
    kinds = all_kinds
    if args.only:
        unknown = set(args.only.split(",")) - set(all_kinds)
        kinds = [k for k in all_kinds if k in args.only.split(",")]
        if unknown or not kinds:
            sys.exit("%s: unknown kind of frame %s" % (who, ", ".join(sorted(unknown))))
    try:
        args.frame_counts = [int(n) for n in args.frames.split(",")]
        if len(args.frame_counts) != 2 or not 0 < args.frame_counts[0] < args.frame_counts[1]:
            raise ValueError
    except ValueError:
        sys.exit("%s: --frames wants SHORT,LONG, SHORT < LONG" % who)
    return kinds


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(pageruns.ROOT, "build"), help="the build tree holding nimbo-run")
    ap.add_argument("--cpus", action="append",
                    help="cores both programs are pinned to (taskset -c); repeat for a table per set (default 0,1)")
    ap.add_argument("--headless", action="store_true", help="measure headless (the default without --window)")
    ap.add_argument("--window", action="store_true", help="measure in a window on a private Xvfb")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--only", help="only these kinds of frame (comma-separated: " + ", ".join(KINDS) + ")")
    ap.add_argument("--frames", default="300,900", help="the frames of the short and the long run (default 300,900)")
    ap.add_argument("--work-frames", type=int, default=120, help="frames of the run with a read-back")
    ap.add_argument("--window-seconds", type=int, default=5, help="seconds of steady frames in a window")
    ap.add_argument("--chromium", help="the Chromium program to run (default: chromium on the PATH)")
    args = ap.parse_args()
    kinds = chosen_kinds(args, KINDS, "frame-cost")
    cpu_sets = args.cpus or ["0,1"]
    modes = [("headless", c) for c in cpu_sets] if args.headless or not args.window else []
    modes += [("window", c) for c in cpu_sets if args.window and len(parse_cpus(c)) == 2]
    if args.window and not any(m == "window" for m, _ in modes):
        sys.exit("frame-cost: the window is measured on two cores (--cpus A,B)")

    nimbo = pageruns.nimbo_run(args.build, "frame-cost")
    chromium = args.chromium or pageruns.ensure_chromium("frame-cost")
    perf = pageruns.ensure_program("perf", "linux-perf", "frame-cost")
    if args.window:
        pageruns.ensure_program("Xvfb", "xvfb", "frame-cost")
    # Off the measured cores, where there are others: the page's server and
    # this script's reading are no part of a program's frames.
    measured = set().union(*(parse_cpus(c) for _, c in modes))
    others = set(range(os.cpu_count())) - measured
    if others:
        os.sched_setaffinity(0, others)
    server = pageruns.serve(pageruns.PAGE_DIR)
    runner = Runner(args, nimbo, chromium, perf, server.server_address[1])

    for mode, cpus in modes:
        xvfb, display = start_xvfb(cpus) if mode == "window" else (None, None)
        results = {side: {k: [] for k in kinds} for side in ("engine", "chromium")}
        loads = []
        try:
            for r in range(args.rounds):
                for kind in kinds:
                    for side in (["engine", "chromium"] if r % 2 == 0 else ["chromium", "engine"]):
                        loads.append(os.getloadavg()[0])
                        started = time.monotonic()
                        if mode == "window":
                            figures = runner.window(side, cpus, kind, display, xvfb.pid)
                        else:
                            figures = runner.headless(side, cpus, kind)
                        loads.append(os.getloadavg()[0])
                        results[side][kind].append(figures)
                        print("%s %s round %d %-8s %-12s %s (%.0f s)" % (
                            mode, cpus, r + 1, side, kind,
                            "  ".join("%s %.3f" % (k, v) for k, v in sorted(figures.items())) or "no figures",
                            time.monotonic() - started), flush=True)
        finally:
            if xvfb:
                xvfb.terminate()
                xvfb.wait()
        print_table(mode, cpus, args.rounds, loads, results, kinds, args)
    server.shutdown()
    shutil.rmtree(runner.profile, ignore_errors=True)
    if runner.failures:
        print("\nframe-cost: %d runs gave no result (shown as -)" % runner.failures)
        sys.exit(1)


if __name__ == "__main__":
    main()
