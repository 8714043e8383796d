// Phaser 3 in CANVAS mode, 320 x 240: sprites of a loaded picture (scaled,
// turned, half transparent, tinted, added with the ADD blend mode,
// multiplied with MULTIPLY, screened with SCREEN), a geometry-masked sprite, a
// tile sprite, graphics (filled and stroked shapes, a line) and text. The
// scene does not move: every frame draws the same picture. (Phaser uses the
// canvas's multiply and screen only when two pictures of data: URLs it loads
// as its file runs have loaded before it boots on DOMContentLoaded.)
var frames = 0;
var game = new Phaser.Game({
    type: Phaser.CANVAS, width: 320, height: 240, backgroundColor: '#203040', parent: 'game', banner: false,
    scene: {
        preload: function () {
            this.load.image('pic', 'pic.png');
        },
        create: function () {
            this.add.image(40, 40, 'pic');
            this.add.image(110, 50, 'pic').setScale(2);
            this.add.image(190, 50, 'pic').setAngle(30).setScale(1.5);
            this.add.image(260, 40, 'pic').setAlpha(0.5);
            this.add.image(40, 110, 'pic').setTint(0xff8080);
            this.add.image(60, 110, 'pic').setBlendMode(Phaser.BlendModes.ADD);
            this.add.image(290, 90, 'pic').setFlipX(true).setOrigin(0.5, 0.5);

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
            g.lineStyle(4, 0xffffff, 0.8);
            g.strokeCircle(160, 190, 20);

            this.add.image(145, 135, 'pic').setBlendMode(Phaser.BlendModes.MULTIPLY);
            this.add.image(190, 150, 'pic').setBlendMode(Phaser.BlendModes.SCREEN);

            this.add.text(120, 200, 'Phaser', { fontFamily: 'sans-serif', fontSize: '24px', color: '#ffff00' });

            var shape = this.make.graphics();
            shape.fillStyle(0xffffff);
            shape.fillCircle(230, 200, 22);
            var masked = this.add.image(230, 200, 'pic').setScale(2);
            masked.setMask(shape.createGeometryMask());

            this.add.tileSprite(288, 208, 56, 56, 'pic').setTilePosition(5, 3);
        },
        update: function () { frames++; }
    }
});
function picture() {
    var c = game.canvas;
    return c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
}
