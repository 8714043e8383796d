#!/usr/bin/env python3
"""What a frame of a three.js scene costs: nimbo-run (WebGL 2 on, the
runtime option webgl2) against headless Chromium (WebGL 2 on SwiftShader).
The page is the framework window test's scene
(tests/engine/host/frameworks/canvas-scenes/three-scene.js), unchanged, on
three.js 0.187 as the build installed it (the classic script it made of the
module build): each frame a multisampled render target's pass (a lit torus)
and the screen's pass (nine instanced, textured boxes and a ball wearing a
2D canvas in standard material under a directional and an ambient light, a
loaded picture, and a plane showing the target), antialiased, 320 x 240. A second script moves the scene every frame as a
game does: the boxes turn (their nine matrices uploaded again) and so does
the torus.

After 120 frames to settle the page marks the start, and after --frames
more it marks the end; the figure is the whole program's processor time
between the marks (every process and thread of its tree, read from /proc:
Chromium's GPU process and renderer included) per frame. Beside it the
frames per second between the marks (both draw on requestAnimationFrame,
at most 60 a second), so that a program that keeps its processor time down
by dropping frames shows it.

Both programs are pinned to the same cores and run in interleaved rounds
(the order alternating from round to round).

    bench/three-scene.py [--build build] [--rounds 3] [--frames 600] [--cpus 0,1] [--chromium PATH]
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

import pageruns

MARK = "three-scene "
SCENE = os.path.join(pageruns.ROOT, "tests", "engine", "host", "frameworks", "canvas-scenes", "three-scene.js")

PAGE = """<html><head><meta charset="utf-8"></head><body style="margin:0">
<script src="three.js"></script><script src="scene.js"></script><script src="motion.js"></script>
</body></html>
"""

# Turns the scene's boxes and torus a little each frame and marks the
# measured span; registered after the scene's own frame callback, so it runs
# after it in each frame.
MOTION = """
var measured = Number(location.search.match(/frames=(\\d+)/)[1]), startFrame = 120, startTime = 0;
var turn = new THREE.Object3D();
function motion(now) {
    for (var n = 0; n < 9; n++) {
        turn.position.set(-3.6 + (n %% 3) * 1.3, -1.3 + Math.floor(n / 3) * 1.3, 0);
        turn.rotation.set(0.4 + n * 0.1 + frames * 0.01, 0.5 + n * 0.15 + frames * 0.02, 0);
        turn.updateMatrix();
        boxes.setMatrixAt(n, turn.matrix);
    }
    boxes.instanceMatrix.needsUpdate = true;
    torus.rotation.y = 0.3 + frames * 0.03;
    if (frames === startFrame) {
        startTime = now;
        console.log('%(mark)sstart');
    } else if (frames === startFrame + measured) {
        console.log('%(mark)send ' + measured + ' ' + ((now - startTime) / 1000).toFixed(3) + ' ' + drawnThrough());
        return;
    }
    requestAnimationFrame(motion);
}
requestAnimationFrame(motion);
"""


def one_run(command, stream, env, limit, mark=MARK):
    """(processor seconds per frame, frames per second, the way the scene
    was drawn) over the marked span, or None."""
    marks = {}
    started = {}

    def on_line(line):
        text = pageruns.page_line(line, mark)
        if text is None:
            return False
        words = text.split()
        pid = started["proc"].pid
        marks[words[0]] = (words[1:], pageruns.tree_ticks([pid] + pageruns.descendants(pid)))
        return words[0] == "end"

    pageruns.run_page(command, stream, limit, on_line, through_stdin=True, env=env,
                      on_start=lambda proc: started.update(proc=proc))
    if "start" not in marks or "end" not in marks:
        return None
    (frames, seconds, through), ticks = marks["end"][0][:3], marks["end"][1] - marks["start"][1]
    return ticks / os.sysconf("SC_CLK_TCK") / int(frames), int(frames) / float(seconds), through


def arguments(description):
    ap = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(pageruns.ROOT, "build"), help="the build tree holding nimbo-run")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--frames", type=int, default=600, help="frames measured")
    ap.add_argument("--cpus", default="0,1", help="cores both programs are pinned to (taskset -c)")
    ap.add_argument("--chromium", help="the Chromium program to run (default: chromium on the PATH)")
    return ap.parse_args()


def compare(args, name, title, library, scene, page, motion, mark):
    """Serves `library` (its file, and the name `page` loads it by), `scene`
    and the motion script on 127.0.0.1 and times both programs on them in
    interleaved rounds; prints each round and the medians."""
    nimbo = pageruns.nimbo_run(args.build, name)
    if not os.path.exists(library[0]):
        sys.exit("%s: build the framework page tests first (%s)" % (name, library[0]))
    chromium = args.chromium or pageruns.ensure_chromium(name)
    site = tempfile.mkdtemp(prefix=name + "-site-")
    shutil.copy(library[0], os.path.join(site, library[1]))
    shutil.copy(scene, os.path.join(site, "scene.js"))
    shutil.copy(os.path.join(os.path.dirname(scene), "pic.png"), os.path.join(site, "pic.png"))
    with open(os.path.join(site, "index.html"), "w") as f:
        f.write(page)
    with open(os.path.join(site, "motion.js"), "w") as f:
        f.write(motion % {"mark": mark})
    server = pageruns.serve(site)
    url = "http://127.0.0.1:%d/index.html?frames=%d" % (server.server_address[1], args.frames)
    reaper = [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "pageruns.py"), "--reap", "--"]
    pin = ["taskset", "-c", args.cpus]
    profile = tempfile.mkdtemp(prefix=name + "-")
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
        value = one_run(command, stream, env, limit, mark)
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
    print("%s: processor time of the whole program per frame (ms), medians of %d interleaved rounds "
          "of %d frames, cores %s, %d cores online, load average %.1f to %.1f" %
          (title, args.rounds, args.frames, args.cpus, os.cpu_count(), min(loads), max(loads)))
    e, c = figures["engine"], figures["chromium"]
    print("%9s %9s %7s %12s %12s" % ("engine", "chrome", "ratio", "engine fps", "chrome fps"))
    if e and c:
        me, mc = statistics.median(v[0] for v in e) * 1000, statistics.median(v[0] for v in c) * 1000
        print("%9.2f %9.2f %7.2f %12.1f %12.1f" % (me, mc, me / mc, statistics.median(v[1] for v in e),
                                                   statistics.median(v[1] for v in c)))


def main():
    args = arguments(__doc__)
    three = os.path.join(args.build, "tests", "engine", "host", "frameworks", "npm", "three.classic.js")
    compare(args, "three-scene", "three.js scene", (three, "three.js"), SCENE, PAGE, MOTION, MARK)


if __name__ == "__main__":
    main()
