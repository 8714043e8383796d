#!/usr/bin/env python3
"""What a frame of a PlayCanvas scene costs: nimbo-run (WebGL 2 on, the
runtime option webgl2) against headless Chromium (WebGL 2 on SwiftShader).
The page is the framework window test's scene
(tests/engine/host/frameworks/canvas-scenes/playcanvas-scene.js), unchanged,
on PlayCanvas 2.23 as the build installed it (its release build): each
frame a render target's pass (a lit cone) and the screen's pass (lit boxes
and balls of StandardMaterial, one wearing a loaded picture, one a 2D
canvas, and a plane showing the target), drawn into PlayCanvas's own
multisampled back buffer and resolved to the canvas, 320 x 240. A second
script turns every shape a little each frame, as a game moves its scene.

The figure and the way it is taken are three-scene.py's (whose run it
uses): the whole program's processor time per frame over --frames frames
after 120 to settle, beside the frames per second, both programs pinned to
the same cores in interleaved rounds.

    bench/playcanvas-scene.py [--build build] [--rounds 3] [--frames 600] [--cpus 0,1] [--chromium PATH]
"""
import argparse
import importlib.util
import os
import shutil
import statistics
import sys
import tempfile

import pageruns

MARK = "playcanvas-scene "
SCENE = os.path.join(pageruns.ROOT, "tests", "engine", "host", "frameworks", "canvas-scenes",
                     "playcanvas-scene.js")

PAGE = """<html><head><meta charset="utf-8"></head><body style="margin:0">
<script src="playcanvas.js"></script><script src="scene.js"></script><script src="motion.js"></script>
</body></html>
"""

# Turns every shape of the scene a little each frame (PlayCanvas's update,
# before its drawing) and marks the measured span in the frame's end.
MOTION = """
var measured = Number(location.search.match(/frames=(\\d+)/)[1]), startFrame = 120, startTime = 0;
app.on('update', function () {
    app.root.children.forEach(function (e) { if (e.render) e.rotateLocal(0, 1, 0); });
});
app.on('frameend', function () {
    var now = performance.now();
    if (frames === startFrame) {
        startTime = now;
        console.log('%(mark)sstart');
    } else if (frames === startFrame + measured) {
        console.log('%(mark)send ' + measured + ' ' + ((now - startTime) / 1000).toFixed(3) + ' ' + drawnThrough());
    }
});
"""


def three_scene():
    """bench/three-scene.py as a module, its marks this bench's."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "three-scene.py")
    spec = importlib.util.spec_from_file_location("three_scene", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    module.MARK = MARK
    return module


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(pageruns.ROOT, "build"), help="the build tree holding nimbo-run")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--frames", type=int, default=600, help="frames measured")
    ap.add_argument("--cpus", default="0,1", help="cores both programs are pinned to (taskset -c)")
    ap.add_argument("--chromium", help="the Chromium program to run (default: chromium on the PATH)")
    args = ap.parse_args()

    run = three_scene().one_run
    nimbo = pageruns.nimbo_run(args.build, "playcanvas-scene")
    build = os.path.join(args.build, "tests", "engine", "host", "frameworks", "npm", "node_modules", "playcanvas",
                         "build", "playcanvas.min.js")
    if not os.path.exists(build):
        sys.exit("playcanvas-scene: build the framework page tests first (%s)" % build)
    chromium = args.chromium or pageruns.ensure_chromium("playcanvas-scene")
    site = tempfile.mkdtemp(prefix="playcanvas-scene-site-")
    shutil.copy(build, os.path.join(site, "playcanvas.js"))
    shutil.copy(SCENE, os.path.join(site, "scene.js"))
    shutil.copy(os.path.join(os.path.dirname(SCENE), "pic.png"), os.path.join(site, "pic.png"))
    with open(os.path.join(site, "index.html"), "w") as f:
        f.write(PAGE)
    with open(os.path.join(site, "motion.js"), "w") as f:
        f.write(MOTION % {"mark": MARK})
    server = pageruns.serve(site)
    url = "http://127.0.0.1:%d/index.html?frames=%d" % (server.server_address[1], args.frames)
    reaper = [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "pageruns.py"), "--reap", "--"]
    pin = ["taskset", "-c", args.cpus]
    profile = tempfile.mkdtemp(prefix="playcanvas-scene-")
    limit = 60 + args.frames

    figures = {"engine": [], "chromium": []}
    loads = []
    for r, side in pageruns.interleaved_rounds(args.rounds, profile, loads):
        if side == "engine":
            command = pin + reaper + [nimbo, url, "--headless", "--console", "--quiet", "--frames", "100000000",
                                      "--size", "320x240", "--option", "webgl2=1", "--sandbox",
                                      os.path.join(profile, "sandbox")]
            stream, env = "stdout", dict(os.environ, ALSOFT_DRIVERS="null")
        else:
            command = pin + reaper + pageruns.chromium_command(chromium, profile, url, window_size="320,240")
            stream, env = "stderr", None
        value = run(command, stream, env, limit)
        if value is None:
            print("round %d %-8s: no result" % (r + 1, side), flush=True)
            continue
        figures[side].append(value)
        print("round %d %-8s: %.2f ms of processor time per frame, %.1f frames/s, drawn through %s" %
              (r + 1, side, value[0] * 1000, value[1], value[2]), flush=True)
    server.shutdown()
    shutil.rmtree(profile, ignore_errors=True)
    shutil.rmtree(site, ignore_errors=True)

    print()
    print("PlayCanvas scene: processor time of the whole program per frame (ms), medians of %d interleaved rounds "
          "of %d frames, cores %s, %d cores online, load average %.1f to %.1f" %
          (args.rounds, args.frames, args.cpus, os.cpu_count(), min(loads), max(loads)))
    e, c = figures["engine"], figures["chromium"]
    print("%9s %9s %7s %12s %12s" % ("engine", "chrome", "ratio", "engine fps", "chrome fps"))
    if e and c:
        me, mc = statistics.median(v[0] for v in e) * 1000, statistics.median(v[0] for v in c) * 1000
        print("%9.2f %9.2f %7.2f %12.1f %12.1f" % (me, mc, me / mc, statistics.median(v[1] for v in e),
                                                   statistics.median(v[1] for v in c)))


if __name__ == "__main__":
    main()
