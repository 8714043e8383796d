// PixiJS 8 on WebGL 1 (preferWebGLVersion: 1), 320 x 240, or on the WebGL
// version it takes by default (WebGL 2 where there is one) where the page
// sets pixiDefaultVersion before this script: sprites of a loaded picture
// (scaled, turned, half transparent, tinted, flipped), frames of a sprite
// sheet cut from the same picture, graphics (filled and stroked shapes, a
// line) and text. The stage does not move: every frame draws the same
// picture. The drawing buffer is kept so that Chromium's picture can be read
// back after a frame.
var frames = 0;
var app = new PIXI.Application();
var options = { width: 320, height: 240, background: 0x203040, preference: 'webgl', preserveDrawingBuffer: true };
if (typeof pixiDefaultVersion === 'undefined')
    options.preferWebGLVersion = 1;
app.init(options).then(function () {
    document.body.appendChild(app.canvas);
    return PIXI.Assets.load('pic.png');
}).then(function (texture) {
    function sprite(x, y, t) {
        var s = new PIXI.Sprite(t || texture);
        s.anchor.set(0.5);
        s.position.set(x, y);
        app.stage.addChild(s);
        return s;
    }
    sprite(40, 40);
    sprite(110, 50).scale.set(2);
    var turned = sprite(190, 50);
    turned.angle = 30;
    turned.scale.set(1.5);
    sprite(260, 40).alpha = 0.5;
    sprite(40, 160).tint = 0xff8080;
    sprite(290, 90).scale.x = -1;
    for (var f = 0; f < 4; f++) {
        var frame = new PIXI.Texture({
            source: texture.source, frame: new PIXI.Rectangle((f % 2) * 16, Math.floor(f / 2) * 16, 16, 16)
        });
        sprite(24 + f * 24, 100, frame).scale.set(1.25);
    }

    var g = new PIXI.Graphics();
    g.rect(120, 100, 50, 30).fill(0xffcc00);
    g.rect(180, 100, 50, 30).stroke({ width: 3, color: 0xffffff });
    g.circle(270, 150, 25).fill({ color: 0x00ccff, alpha: 0.7 });
    g.poly([20, 220, 60, 160, 100, 220]).fill(0x66ff66);
    g.moveTo(110, 150).lineTo(220, 230).stroke({ width: 2, color: 0xff00ff });
    app.stage.addChild(g);

    var text = new PIXI.Text({ text: 'Pixi', style: { fontFamily: 'sans-serif', fontSize: 24, fill: 0xffff00 } });
    text.position.set(120, 200);
    app.stage.addChild(text);

    app.ticker.add(function () { frames++; });
});
// How the stage was drawn: PixiJS's renderer and the context it drew with.
function drawnThrough() {
    var gl = app.renderer.gl;
    if (app.renderer.type !== PIXI.RendererType.WEBGL)
        return 'other';
    if (typeof WebGL2RenderingContext === 'function' && gl instanceof WebGL2RenderingContext)
        return 'webgl2';
    return gl instanceof WebGLRenderingContext ? 'webgl1' : 'other';
}
function picture() {
    var gl = app.renderer.gl, w = 320, h = 240;
    var rows = new Uint8Array(w * h * 4), out = new Uint8Array(w * h * 4);
    gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, rows);
    for (var y = 0; y < h; y++) out.set(rows.subarray((h - 1 - y) * w * 4, (h - y) * w * 4), y * w * 4);
    return out;
}
