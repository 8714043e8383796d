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
import importlib.util
import os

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
    """bench/three-scene.py as a module."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "three-scene.py")
    spec = importlib.util.spec_from_file_location("three_scene", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def main():
    three = three_scene()
    args = three.arguments(__doc__)
    build = os.path.join(args.build, "tests", "engine", "host", "frameworks", "npm", "node_modules", "playcanvas",
                         "build", "playcanvas.min.js")
    three.compare(args, "playcanvas-scene", "PlayCanvas scene", (build, "playcanvas.js"), SCENE, PAGE, MOTION, MARK)


if __name__ == "__main__":
    main()
