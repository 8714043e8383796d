// PixiJS 7's canvas renderer (pixi.js-legacy, forceCanvas), 320 x 240:
// sprites of a loaded picture (scaled, turned, half transparent, tinted,
// added with the ADD blend mode, multiplied with MULTIPLY), a sprite masked
// by a graphics circle, a tiling sprite, graphics (filled and stroked shapes,
// a line) and text. The stage does not move: every frame draws the same
// picture.
var frames = 0;
var app = new PIXI.Application({ width: 320, height: 240, backgroundColor: 0x203040, forceCanvas: true });
document.body.appendChild(app.view);
PIXI.Assets.load('pic.png').then(function (texture) {
    function sprite(x, y) {
        var s = new PIXI.Sprite(texture);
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
    sprite(40, 110).tint = 0xff8080;
    sprite(60, 110).blendMode = PIXI.BLEND_MODES.ADD;
    sprite(290, 90).scale.x = -1;

    var g = new PIXI.Graphics();
    g.beginFill(0xffcc00).drawRect(120, 100, 50, 30).endFill();
    g.lineStyle(3, 0xffffff, 1).drawRect(180, 100, 50, 30);
    g.lineStyle(0).beginFill(0x00ccff, 0.7).drawCircle(270, 150, 25).endFill();
    g.beginFill(0x66ff66).drawPolygon([20, 220, 60, 160, 100, 220]).endFill();
    g.lineStyle(2, 0xff00ff, 1).moveTo(110, 150).lineTo(220, 230);
    g.lineStyle(4, 0xffffff, 0.8).drawCircle(160, 190, 20);
    app.stage.addChild(g);

    sprite(145, 135).blendMode = PIXI.BLEND_MODES.MULTIPLY;

    var text = new PIXI.Text('Pixi', { fontFamily: 'sans-serif', fontSize: 24, fill: 0xffff00 });
    text.position.set(120, 200);
    app.stage.addChild(text);

    var mask = new PIXI.Graphics();
    mask.beginFill(0xffffff).drawCircle(230, 200, 22).endFill();
    var masked = sprite(230, 200);
    masked.scale.set(2);
    masked.mask = mask;
    app.stage.addChild(mask);

    var tiles = new PIXI.TilingSprite(texture, 56, 56);
    tiles.position.set(260, 180);
    tiles.tilePosition.set(-5, -3);
    app.stage.addChild(tiles);

    app.ticker.add(function () { frames++; });
});
function picture() {
    return app.view.getContext('2d').getImageData(0, 0, 320, 240).data;
}
