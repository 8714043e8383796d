#!/usr/bin/env python3
"""What a frame of the demo game costs in the application (nimbo-app, no
SDK window shown) against the engine's host (nimbo-run) running the same
game page from the same resource server, in one run:

    run         nimbo-run <the site's game page>
    app         nimbo-app --server <the site> (the game's own window only)
    app+login   nimbo-app with the stand-in user-centre server: the game asks
                for the login at start, and the SDK's login window stays
                shown, at rest, over the game (only with --login)

Each program runs pinned to the same cores (--cpus), with --frames counting
the game's ticks, in rounds whose order of the programs alternates; each
figure is the median over the rounds. The processor time per frame is that
of the program's whole process tree (perf stat -e task-clock, the tree made
to end whole before perf reads it), a 900-frame run minus a 300-frame run,
divided by 600, so that start-up (the application's update check, the
login's first drawing) cancels out. In a window (--window) the programs run
on a private Xvfb pinned to the same cores, and the X server's own
processor time over each run is added.

    bench/app-frame-cost.py [--cpus 0,1] [--headless] [--window] [--login] [--rounds 3]
                            [--frames 300,900] [--size 375x667] [--build build]

The ratio column is each row against nimbo-run's of the same run (the
application should stay within 1.25 of it). The machine's vector units
(from /proc/cpuinfo) head the tables. perf is installed with apt when
missing (root or sudo needed).
"""
import argparse
import importlib.util
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import pageruns

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("frame_cost", os.path.join(HERE, "frame-cost.py"))
frame_cost = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(frame_cost)

GAME_PAGE = "/qoprem1/ios/game/index.html"


def wait_for_port(proc, portfile, what):
    for _ in range(200):
        if os.path.exists(portfile) and os.path.getsize(portfile) > 0:
            with open(portfile) as f:
                return int(f.read().strip())
        if proc.poll() is not None:
            break
        time.sleep(0.05)
    proc.kill()
    sys.exit("app-frame-cost: the %s did not start" % what)


def start_server(command, what, scratch):
    """A server of the build on a port of its choosing: its process and port."""
    portfile = os.path.join(scratch, what.replace(" ", "-") + ".port")
    proc = subprocess.Popen(command + ["--port", "0", "--port-file", portfile], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    return proc, wait_for_port(proc, portfile, what)


class Runner:
    def __init__(self, args, perf, site, usercentre):
        self.args, self.perf, self.site, self.usercentre = args, perf, site, usercentre
        self.failures = 0
        build = args.build
        self.nimbo_run = os.path.join(build, "examples", "nimbo-run", "nimbo-run")
        self.nimbo_app = os.path.join(build, "app", "main", "nimbo-app")

    def command(self, side, frames, display):
        shown = ["--window"] if display else ["--headless"]
        if side == "run":
            return [self.nimbo_run, self.site + GAME_PAGE, "--size", self.args.size, "--frames", str(frames)] + shown
        extra = []
        if side == "app+login":
            extra = ["--usercentre", self.usercentre]
        return [self.nimbo_app, "--server", self.site, "--size", self.args.size, "--frames", str(frames)] + \
            shown + extra

    def run(self, side, cpus, frames, display=None, xvfb=None):
        """The processor time (ms) of one run of `frames` frames: the
        program's tree, and with a window the X server's over the run too."""
        home = tempfile.mkdtemp(prefix="app-frame-cost-home-")
        fd, out = tempfile.mkstemp(prefix="app-frame-cost-perf-")
        os.close(fd)
        tree = [self.perf, "stat", "-e", "task-clock", "-x,", "-o", out, "--", "taskset", "-c", cpus,
                sys.executable, os.path.join(HERE, "pageruns.py"), "--reap", "--"] + \
            self.command(side, frames, display)
        env = dict(os.environ, NIMBO_HOME=home)
        env.pop("NIMBO_USERCENTRE_URL", None)
        if display:
            env["DISPLAY"] = display
        else:
            env.pop("DISPLAY", None)
        x_before = pageruns.tree_ticks([xvfb]) if xvfb else 0
        # The tree ends by itself after its frames; its standard input stays
        # open until then (closing it would end the run).
        with tempfile.TemporaryFile(mode="w+", errors="replace") as log:
            proc = subprocess.Popen(tree, stdin=subprocess.PIPE, stdout=log, stderr=subprocess.STDOUT, env=env)
            try:
                proc.wait(timeout=60 + frames / 10)
            except subprocess.TimeoutExpired:
                proc.stdin.close()
                proc.wait()
            else:
                proc.stdin.close()
            log.seek(0)
            output = log.read()
        x_ms = (pageruns.tree_ticks([xvfb]) - x_before) * 1000.0 / os.sysconf("SC_CLK_TCK") if xvfb else 0
        shutil.rmtree(home, ignore_errors=True)
        clock = frame_cost.task_clock(out)
        os.unlink(out)
        presented = [l for l in output.splitlines() if "frames presented" in l or "time limit" in l]
        if clock is None or proc.returncode != 0 or any("time limit" in l for l in presented):
            self.failures += 1
            print("  %s: no result (exit %s) %s" % (side, proc.returncode, "; ".join(presented)), flush=True)
            return None
        return clock + x_ms

    def per_frame(self, side, cpus, display=None, xvfb=None):
        short, long_ = self.args.frame_counts
        few = self.run(side, cpus, short, display, xvfb)
        many = self.run(side, cpus, long_, display, xvfb)
        if few is None or many is None:
            return None
        return (many - few) / (long_ - short)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(pageruns.ROOT, "build"), help="the build tree")
    ap.add_argument("--cpus", default="0,1", help="cores the programs (and the X server) are pinned to")
    ap.add_argument("--headless", action="store_true", help="measure headless (the default without --window)")
    ap.add_argument("--window", action="store_true", help="measure in a window on a private Xvfb")
    ap.add_argument("--login", action="store_true", help="also the application with its login window shown")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--frames", default="300,900", help="the frames of the short and the long run")
    ap.add_argument("--size", default="375x667", help="the screen in points, both programs")
    args = ap.parse_args()
    try:
        args.frame_counts = [int(n) for n in args.frames.split(",")]
        if len(args.frame_counts) != 2 or not 0 < args.frame_counts[0] < args.frame_counts[1]:
            raise ValueError
    except ValueError:
        sys.exit("app-frame-cost: --frames wants SHORT,LONG, SHORT < LONG")
    build = args.build
    needed = {"nimbo-run": os.path.join(build, "examples", "nimbo-run", "nimbo-run"),
              "nimbo-app": os.path.join(build, "app", "main", "nimbo-app"),
              "resource-server": os.path.join(build, "tools", "resource-server", "resource-server")}
    if args.login:
        needed["usercentre-server"] = os.path.join(build, "tools", "usercentre-server", "usercentre-server")
    site_dir = os.path.join(build, "examples", "webgame", "site")
    for name, path in needed.items():
        if not os.access(path, os.X_OK):
            sys.exit("app-frame-cost: build %s first (%s)" % (name, path))
    if not os.path.isdir(site_dir):
        sys.exit("app-frame-cost: build the demo site first (webgame_site)")
    perf = pageruns.ensure_program("perf", "linux-perf", "app-frame-cost")
    if args.window:
        pageruns.ensure_program("Xvfb", "xvfb", "app-frame-cost")
    modes = (["headless"] if args.headless or not args.window else []) + (["window"] if args.window else [])
    measured = frame_cost.parse_cpus(args.cpus)
    others = set(range(os.cpu_count())) - measured
    if others:
        os.sched_setaffinity(0, others)

    scratch = tempfile.mkdtemp(prefix="app-frame-cost-")
    servers = []
    try:
        proc, port = start_server([needed["resource-server"], "--root", site_dir, "--quiet"], "resource server",
                                  scratch)
        servers.append(proc)
        usercentre = None
        if args.login:
            proc, ucport = start_server([needed["usercentre-server"]], "user-centre server", scratch)
            servers.append(proc)
            usercentre = "http://127.0.0.1:%d/sdkapicoupon2/" % ucport
        runner = Runner(args, perf, "http://127.0.0.1:%d" % port, usercentre)
        sides = ["run", "app"] + (["app+login"] if args.login else [])
        for mode in modes:
            xvfb, display = frame_cost.start_xvfb(args.cpus) if mode == "window" else (None, None)
            results = {side: [] for side in sides}
            loads = []
            try:
                for r in range(args.rounds):
                    order = sides if r % 2 == 0 else list(reversed(sides))
                    for side in order:
                        loads.append(os.getloadavg()[0])
                        started = time.monotonic()
                        value = runner.per_frame(side, args.cpus, display, xvfb.pid if xvfb else None)
                        loads.append(os.getloadavg()[0])
                        if value is not None:
                            results[side].append(value)
                        print("%s round %d %-10s %s (%.0f s)" % (mode, r + 1, side,
                                                                 "%.3f ms" % value if value is not None else "-",
                                                                 time.monotonic() - started), flush=True)
            finally:
                if xvfb:
                    xvfb.terminate()
                    xvfb.wait()
            name, units = frame_cost.machine()
            print()
            print("%s, cores %s (%d of %d online), %s points; medians of %d rounds alternating the programs; "
                  "load average %.1f to %.1f" % (
                      "in a window (program + X server)" if mode == "window" else "headless", args.cpus,
                      len(measured), os.cpu_count(), args.size, args.rounds, min(loads), max(loads)))
            print("machine: %s; vector units: %s" % (name, " ".join(units) or "none known"))
            print("processor time per frame: the whole process tree (perf stat -e task-clock)%s, "
                  "(%d-frame run - %d-frame run) / %d" % (
                      " and the X server" if mode == "window" else "", args.frame_counts[1],
                      args.frame_counts[0], args.frame_counts[1] - args.frame_counts[0]))
            print("%-10s %12s %9s" % ("program", "cpu (ms)", "ratio"))
            base = statistics.median(results["run"]) if results["run"] else None
            for side in sides:
                value = statistics.median(results[side]) if results[side] else None
                print("%-10s %12s %9s" % (side, frame_cost.cell(value, 12), frame_cost.cell(
                    frame_cost.ratio(value, base), 9)))
            sys.stdout.flush()
    finally:
        for proc in servers:
            proc.terminate()
            proc.wait()
        shutil.rmtree(scratch, ignore_errors=True)
    if runner.failures:
        print("\napp-frame-cost: %d runs gave no result (shown as -)" % runner.failures)
        sys.exit(1)


if __name__ == "__main__":
    main()
