// KAPLAY 3001 (its release build, which sets the global kaplay): the
// 320 x 240 canvas it makes itself and draws on through WebGL, its only way
// (2D canvases hold its sprite atlas), its audio context made at start;
// every frame the same still scene of a rectangle, a circle, an outlined
// rectangle, the loaded picture scaled and turned, a polygon and a line
// over its background colour.
var frames = 0;
var k = kaplay({ width: 320, height: 240, pixelDensity: 1, crisp: true, background: [32, 48, 64], global: false });
k.loadSprite('pic', 'pic.png');
k.onDraw(function () {
    k.drawRect({ pos: k.vec2(20, 20), width: 80, height: 60, color: k.rgb(255, 0, 0) });
    k.drawCircle({ pos: k.vec2(250, 60), radius: 35, color: k.rgb(0, 255, 0) });
    k.drawRect({ pos: k.vec2(200, 120), width: 60, height: 30, color: k.rgb(0, 192, 255), outline: { width: 3, color: k.rgb(255, 255, 0) } });
    k.drawSprite({ sprite: 'pic', pos: k.vec2(120, 20), scale: 2 });
    k.drawSprite({ sprite: 'pic', pos: k.vec2(150, 150), angle: 30, anchor: 'center', opacity: 0.5 });
    k.drawPolygon({ pts: [k.vec2(90, 120), k.vec2(140, 220), k.vec2(40, 220)], color: k.rgb(0, 0, 255) });
    k.drawLine({ p1: k.vec2(180, 170), p2: k.vec2(300, 230), width: 4, color: k.rgb(255, 255, 255) });
    frames++;
});
// How the scene was drawn: its canvas has a WebGL context and no 2D one.
function drawnThrough() {
    return k.canvas.getContext('2d') === null && k.canvas.getContext('webgl') instanceof WebGLRenderingContext ? 'webgl' : '2d';
}
function picture() {
    var gl = k.canvas.getContext('webgl'), w = 320, h = 240;
    var rows = new Uint8Array(w * h * 4), out = new Uint8Array(w * h * 4);
    gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, rows);
    for (var y = 0; y < h; y++) out.set(rows.subarray((h - 1 - y) * w * 4, (h - y) * w * 4), y * w * 4);
    return out;
}
