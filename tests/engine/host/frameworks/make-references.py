#!/usr/bin/env python3
"""Makes canvas-scenes/chromium-*.png: the pictures headless Chromium draws for
the canvas scenes of CanvasFrameworkPagesTest (canvas-scenes/*.js, served
with the same framework builds and canvas-scenes/pic.png), read back from the
frameworks' canvases with getImageData once ten frames have been drawn. Run
again after changing a scene or a framework's pinned version; the framework
builds are those the build installed from package-lock.json.

    tests/engine/host/frameworks/make-references.py --npm BUILD/tests/engine/host/frameworks/npm \
        [--chromium PATH] [SCENE...]
"""
import argparse
import functools
import http.server
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "bench"))
import pageruns  # noqa: E402


def load_png_writer():
    """The PNG writer of the downscale test's reference script."""
    path = os.path.join(HERE, "..", "canvas2d", "downscale", "make-reference.py")
    spec = importlib.util.spec_from_file_location("downscale_reference", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.png


png = load_png_writer()
SCENES = os.path.join(HERE, "canvas-scenes")
EASELJS = os.path.join(HERE, "..", "canvas2d", "easeljs", "easeljs.min.js")

# name: (framework file in the npm folder or a path, its served name, the page's body before the scripts)
PAGES = {
    "phaser-canvas": ("phaser/dist/phaser.min.js", "phaser.min.js", '<div id="game"></div>'),
    "pixi-canvas": ("pixi.js-legacy/dist/pixi-legacy.min.js", "pixi-legacy.min.js", ""),
    "phaser-webgl": ("phaser-4/dist/phaser.min.js", "phaser.min.js", '<div id="game"></div>'),
    "pixi-webgl": ("pixi.js-8/dist/pixi.min.js", "pixi.min.js", ""),
    "easel-canvas": (EASELJS, "easeljs.min.js", '<canvas id="stage"></canvas>'),
    "konva-stage": ("konva/konva.min.js", "konva.min.js", '<div id="container"></div>'),
    "p5-canvas": ("p5/lib/p5.min.js", "p5.min.js", ""),
    "p5-shapes": ("p5/lib/p5.min.js", "p5.min.js", ""),
    "littlejs-canvas": ("littlejsengine/dist/littlejs.min.js", "littlejs.min.js", ""),
    "kaplay-scene": ("kaplay/dist/kaplay.js", "kaplay.js", ""),
    # An ES module build, served as the classic script the build made of it
    # (esm-as-global.py), beside node_modules.
    "excalibur-canvas": ("../excalibur.classic.js", "excalibur.js", '<canvas id="game"></canvas>'),
    "melon-canvas": ("../melon.classic.js", "melon.js", ""),
    # Babylon.js's Engine with its default options (WebGL 2, its drawing
    # buffer not kept): its picture() draws the scene once more and reads it
    # back at once.
    "babylon-scene": ("babylonjs/babylon.js", "babylon.js", ""),
}

# Scenes of another scene's page with other markup before the scripts, and
# the scene whose page it is: name: (page scene, markup).
PAGE_VARIANTS = {
    # PixiJS 8 left to take the WebGL version it takes by default (WebGL 2).
    "pixi-webgl2": ("pixi-webgl", "<script>var pixiDefaultVersion = true;</script>"),
}

# Scenes whose picture is the page's (several canvases composited), taken
# as Chromium's screenshot of the page at 320 x 240 instead of one canvas's
# pixels.
SCREENSHOTS = {
    "konva-layers": ("konva/konva.min.js", "konva.min.js", '<div id="container"></div>'),
    # LittleJS draws on a WebGL 2 canvas of its own under its 2D one; the
    # second picture is Chromium's with WebGL 2 off, where LittleJS falls
    # back to its 2D canvas.
    "littlejs-webgl": ("littlejsengine/dist/littlejs.min.js", "littlejs.min.js", ""),
    # melonJS's AUTO renderer: WebGL 2, or its canvas renderer without it.
    "melon-auto": ("../melon.classic.js", "melon.js", ""),
    # three.js's WebGLRenderer, which asks for WebGL 2 alone.
    "three-scene": ("../three.classic.js", "three.js", ""),
    # PlayCanvas's Application on its default graphics device (WebGL 2).
    "playcanvas-scene": ("playcanvas/build/playcanvas.min.js", "playcanvas.min.js", ""),
}
# Chromium's switches of a screenshot scene beside the usual ones, and the
# scene whose page it shows: name: (page scene, switches).
SCREENSHOT_SWITCHES = {
    "littlejs-webgl-fallback": ("littlejs-webgl", ["--disable-webgl2"]),
    "melon-auto-fallback": ("melon-auto", ["--disable-webgl2"]),
}

# Once ten frames are drawn the page posts its canvas's pixels and says so.
WATCH = """<script>
(function watch() {
  if (typeof frames === 'number' && frames >= 10) {
    var r = new XMLHttpRequest();
    r.open('POST', '/picture');
    r.onload = function () { console.log('scene-posted'); };
    r.send(new Uint8Array(picture()));
    return;
  }
  requestAnimationFrame(watch);
})();
</script>"""


class Handler(http.server.SimpleHTTPRequestHandler):
    posted = None

    def do_POST(self):
        Handler.posted = self.rfile.read(int(self.headers["Content-Length"]))
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


def picture():
    """The scenes' 32 x 32 picture: red, green / blue, white quadrants with a
    transparent 8 x 8 hole in the middle and a half transparent black row."""
    def colour(x, y):
        if 12 <= x < 20 and 12 <= y < 20:
            return (0, 0, 0, 0)
        if y == 3:
            return (0, 0, 0, 128)
        return [(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (255, 255, 255, 255)][
            (x >= 16) + 2 * (y >= 16)]
    return png(32, 32, [[v for x in range(32) for v in colour(x, y)] for y in range(32)])


def screenshot(args, name, build, served, body, scene=None, switches=()):
    """Chromium's screenshot of the scene's page (`scene`, by default the
    one `name` names), its pixels as the window shows them (opaque)."""
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(os.path.join(args.npm, "node_modules", build), os.path.join(folder, served))
        shutil.copy(os.path.join(SCENES, (scene or name) + ".js"), os.path.join(folder, "scene.js"))
        shutil.copy(os.path.join(SCENES, "pic.png"), os.path.join(folder, "pic.png"))
        with open(os.path.join(folder, "index.html"), "w") as f:
            f.write('<html><head><meta charset="utf-8"></head><body style="margin:0">%s<script src="%s"></script>'
                    '<script src="scene.js"></script></body></html>' % (body, served))
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=folder))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            url = "http://127.0.0.1:%d/index.html" % server.server_port
            shot = os.path.join(SCENES, "chromium-%s.png" % name)
            command = pageruns.chromium_command(args.chromium, os.path.join(folder, "profile"), url,
                                                gpu_flags=False, window_size="320,240")
            command[-1:-1] = ["--hide-scrollbars", "--virtual-time-budget=3000", "--screenshot=" + shot] + list(switches)
            subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        finally:
            server.shutdown()
    print("chromium-%s.png" % name)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--npm", required=True, help="the folder the build installed the frameworks into")
    parser.add_argument("--chromium", default=shutil.which("chromium") or "chromium")
    parser.add_argument("scenes", nargs="*", help="the scenes to make (all when none are named)")
    args = parser.parse_args()
    pic = os.path.join(SCENES, "pic.png")
    if not os.path.exists(pic):
        with open(pic, "wb") as f:
            f.write(picture())
    for name, (build, served, body) in SCREENSHOTS.items():
        if args.scenes and name not in args.scenes:
            continue
        screenshot(args, name, build, served, body)
    for name, (scene, switches) in SCREENSHOT_SWITCHES.items():
        if args.scenes and name not in args.scenes:
            continue
        screenshot(args, name, *SCREENSHOTS[scene], scene=scene, switches=switches)
    pages = [(name, page, name) for name, page in PAGES.items()]
    pages += [(name, (PAGES[scene][0], PAGES[scene][1], markup), scene)
              for name, (scene, markup) in PAGE_VARIANTS.items()]
    for name, (build, served, body), scene in pages:
        if args.scenes and name not in args.scenes:
            continue
        with tempfile.TemporaryDirectory() as folder:
            shutil.copy(os.path.join(args.npm, "node_modules", build), os.path.join(folder, served))
            shutil.copy(os.path.join(SCENES, scene + ".js"), os.path.join(folder, "scene.js"))
            shutil.copy(pic, os.path.join(folder, "pic.png"))
            with open(os.path.join(folder, "index.html"), "w") as f:
                f.write('<html><head><meta charset="utf-8"></head><body style="margin:0">%s<script src="%s"></script>'
                        '<script src="scene.js"></script>%s</body></html>' % (body, served, WATCH))
            Handler.posted = None
            server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=folder))
            threading.Thread(target=server.serve_forever, daemon=True).start()
            try:
                url = "http://127.0.0.1:%d/index.html" % server.server_port
                command = pageruns.chromium_command(args.chromium, os.path.join(folder, "profile"), url,
                                                    gpu_flags=False)
                pageruns.run_page(command, "stderr", 120, lambda line: "scene-posted" in line)
            finally:
                server.shutdown()
        pixels = Handler.posted
        if not pixels:
            raise SystemExit("%s: Chromium gave no picture" % name)
        with open(os.path.join(SCENES, "chromium-%s.png" % name), "wb") as f:
            f.write(png(320, 240, [pixels[y * 1280:(y + 1) * 1280] for y in range(240)]))
        print("chromium-%s.png" % name)


if __name__ == "__main__":
    main()
