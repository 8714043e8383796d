// EaselJS 1.0.2 on a 320 x 240 canvas: bitmaps of a loaded picture (scaled,
// turned, half transparent, added with the "lighter" composite, multiplied),
// a bitmap masked by a circle shape, shapes (filled and stroked, a line, a
// rounded rectangle, one filled with the picture repeated) and text, drawn by
// the library's own ticker. The stage does not move: every frame draws the
// same picture.
var frames = 0;
var canvas = document.getElementById('stage');
canvas.width = 320;
canvas.height = 240;
var stage = new createjs.Stage(canvas);
var bg = new createjs.Shape();
bg.graphics.beginFill('#203040').drawRect(0, 0, 320, 240);
stage.addChild(bg);
var image = new Image();
image.onload = function () {
    function bitmap(x, y) {
        var b = new createjs.Bitmap(image);
        b.regX = 16;
        b.regY = 16;
        b.x = x;
        b.y = y;
        stage.addChild(b);
        return b;
    }
    bitmap(40, 40);
    var big = bitmap(110, 50);
    big.scaleX = big.scaleY = 2;
    var turned = bitmap(190, 50);
    turned.rotation = 30;
    turned.scaleX = turned.scaleY = 1.5;
    bitmap(260, 40).alpha = 0.5;
    bitmap(60, 110).compositeOperation = 'lighter';
    bitmap(290, 90).scaleX = -1;

    var shapes = new createjs.Shape();
    shapes.graphics.beginFill('#ffcc00').drawRect(120, 100, 50, 30).endFill();
    shapes.graphics.setStrokeStyle(3).beginStroke('#ffffff').drawRect(180, 100, 50, 30).endStroke();
    shapes.graphics.beginFill('rgba(0, 204, 255, 0.7)').drawCircle(270, 150, 25).endFill();
    shapes.graphics.beginFill('#66ff66').moveTo(20, 220).lineTo(60, 160).lineTo(100, 220).closePath().endFill();
    shapes.graphics.setStrokeStyle(2).beginStroke('#ff00ff').moveTo(110, 150).lineTo(220, 230).endStroke();
    shapes.graphics.setStrokeStyle(4).beginStroke('rgba(255, 255, 255, 0.8)').drawCircle(160, 190, 20).endStroke();
    shapes.graphics.beginFill('#ff6060').drawRoundRect(10, 140, 40, 30, 8).endFill();
    shapes.graphics.beginBitmapFill(image, 'repeat').drawRect(260, 180, 56, 56).endFill();
    stage.addChild(shapes);

    bitmap(145, 135).compositeOperation = 'multiply';

    var text = new createjs.Text('Easel', '24px sans-serif', '#ffff00');
    text.x = 120;
    text.y = 200;
    stage.addChild(text);

    var mask = new createjs.Shape();
    mask.graphics.beginFill('#fff').drawCircle(230, 200, 22);
    var masked = bitmap(230, 200);
    masked.scaleX = masked.scaleY = 2;
    masked.mask = mask;

    createjs.Ticker.timingMode = createjs.Ticker.RAF;
    createjs.Ticker.addEventListener('tick', function () {
        stage.update();
        frames++;
    });
};
image.src = 'pic.png';
function picture() {
    return canvas.getContext('2d').getImageData(0, 0, 320, 240).data;
}
