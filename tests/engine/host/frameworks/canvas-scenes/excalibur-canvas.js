// Excalibur 1 through its canvas renderer on the page's 320 x 240 canvas,
// found by a selector as games find theirs: a dark
// background, an orange rectangle, the served pic.png as a sprite at twice
// its size, and a 4 x 4 picture from a data: URL (yellow, cyan / magenta,
// orange quadrants) at eight times its size, both images loaded through
// Excalibur's own ImageSource. Nothing moves: every frame draws the same
// picture. `frames` counts the frames drawn once both images are in.
var frames = 0;
var loadError = '';
ex.Flags.useCanvasGraphicsContext();
var game = new ex.Engine({
    canvasElement: document.querySelector('body > canvas'), width: 320, height: 240, displayMode: ex.DisplayMode.Fixed, pixelRatio: 1,
    antialiasing: false, suppressPlayButton: true, backgroundColor: ex.Color.fromHex('#203040')
});
var served = new ex.ImageSource('pic.png');
var inline = new ex.ImageSource('data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAYAAACp8Z5+AAAAG0lEQVR42mP4' +
    '/5/hPwhDSDBGF4CxGhjAGEMAADt4LdVkdWUfAAAAAElFTkSuQmCC');
function actor(x, y, graphic) {
    var a = new ex.Actor({ pos: ex.vec(x, y), anchor: ex.vec(0, 0) });
    a.graphics.use(graphic);
    game.add(a);
}
Promise.all([served.load(), inline.load()]).then(function () {
    actor(20, 20, new ex.Rectangle({ width: 100, height: 60, color: ex.Color.fromHex('#ff8000') }));
    var big = served.toSprite();
    big.scale = ex.vec(2, 2);
    actor(160, 20, big);
    var dataSprite = inline.toSprite();
    dataSprite.scale = ex.vec(8, 8);
    actor(40, 130, dataSprite);
    game.on('postframe', function () { frames++; });
    return game.start();
}).catch(function (e) { loadError = String(e && e.message || e); });
function picture() {
    return game.canvas.getContext('2d').getImageData(0, 0, 320, 240).data;
}
