// Phaser 4 with its default configuration (Phaser.AUTO, which takes WebGL),
// 320 x 240: sprites of a loaded picture (scaled, turned, half transparent,
// flipped), frames of a sprite sheet cut from the same picture, graphics
// (filled and stroked shapes, a line) and text. The scene does not move:
// every frame draws the same picture. The drawing buffer is kept so that
// Chromium's picture can be read back after a frame.
var frames = 0;
var game = new Phaser.Game({
    type: Phaser.AUTO, width: 320, height: 240, backgroundColor: '#203040', parent: 'game', banner: false,
    render: { preserveDrawingBuffer: true },
    scene: {
        preload: function () {
            this.load.image('pic', 'pic.png');
            this.load.spritesheet('sheet', 'pic.png', { frameWidth: 16, frameHeight: 16 });
        },
        create: function () {
            this.add.image(40, 40, 'pic');
            this.add.image(110, 50, 'pic').setScale(2);
            this.add.image(190, 50, 'pic').setAngle(30).setScale(1.5);
            this.add.image(260, 40, 'pic').setAlpha(0.5);
            this.add.image(290, 90, 'pic').setFlipX(true);
            for (var f = 0; f < 4; f++)
                this.add.sprite(24 + f * 24, 100, 'sheet', f).setScale(1.25);

            var g = this.add.graphics();
            g.fillStyle(0xffcc00, 1);
            g.fillRect(120, 100, 50, 30);
            g.lineStyle(3, 0xffffff, 1);
            g.strokeRect(180, 100, 50, 30);
            g.fillStyle(0x00ccff, 0.7);
            g.fillCircle(270, 150, 25);
            g.fillStyle(0x66ff66, 1);
            g.fillTriangle(20, 220, 60, 160, 100, 220);
            g.lineStyle(2, 0xff00ff, 1);
            g.lineBetween(110, 150, 220, 230);

            this.add.text(120, 200, 'Phaser', { fontFamily: 'sans-serif', fontSize: '24px', color: '#ffff00' });
        },
        update: function () { frames++; }
    }
});
// How the scene was drawn: Phaser's renderer and the context it drew with.
function drawnThrough() {
    var gl = game.renderer.gl;
    return game.renderer.type === Phaser.WEBGL && gl instanceof WebGLRenderingContext &&
        !(typeof WebGL2RenderingContext === 'function' && gl instanceof WebGL2RenderingContext) ? 'webgl1' : 'canvas';
}
function picture() {
    var gl = game.renderer.gl, w = 320, h = 240;
    var rows = new Uint8Array(w * h * 4), out = new Uint8Array(w * h * 4);
    gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, rows);
    for (var y = 0; y < h; y++) out.set(rows.subarray((h - 1 - y) * w * 4, (h - y) * w * 4), y * w * 4);
    return out;
}
