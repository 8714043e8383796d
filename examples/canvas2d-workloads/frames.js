// Frames that index.html and frame-cost.html both draw, so that their
// figures describe the same pictures. The page defines `ctx`, `atlas` (the
// 256 x 256 atlas.png, loaded), `W`, `H` and `frameNo`, the number of the
// frame being drawn.

// A game's scene: 7 ground bands, then 500 sprites from the atlas (32 x 32
// frames), moving from frame to frame.
function atlasScene() {
    var ground = ['#6ab0e0', '#80c0e8', '#98d0f0', '#4a8a3a', '#3c7a30', '#6a5030', '#58402a'];
    for (var i = 0; i < 7; i++) {
        ctx.fillStyle = ground[i];
        ctx.fillRect(0, i * 86, W, i === 6 ? H - i * 86 : 86);
    }
    for (var i = 0; i < 500; i++) {
        var f = (i * 5 + (frameNo >> 2)) & 63;
        var x = (i * 37 + frameNo * 3) % (W - 32), y = (i * 53 + frameNo * 2) % (H - 32);
        // One in four moves by physics, off the pixel grid.
        if (i % 4 === 1) { x += 0.25 + (i % 3) * 0.25; y += 0.5; }
        // One in eight fades.
        if (i % 8 === 5) ctx.globalAlpha = 0.5;
        ctx.drawImage(atlas, (f & 7) * 32, (f >> 3) * 32, 32, 32, x, y, 32, 32);
        if (i % 8 === 5) ctx.globalAlpha = 1;
    }
}

// 200 rectangles of 10 to 90 px on whole pixels (a game's panels, bars and
// buttons), each frame at new places drawn from a seeded sequence, so that
// every program draws the same ones. `translucent`: one in three at half
// alpha; else all opaque. The colours are made once: a frame's cost is the
// drawing, not the making of style strings.
var largeRectSeed = 4242;
var largeRectStyles = { opaque: [], translucent: [] };
for (var i = 0; i < 200; i++) {
    var c = (i * 2654435761) >>> 0, r = (c >>> 16) & 255, g = (c >>> 8) & 255, b = c & 255;
    var rgb = 'rgb(' + r + ',' + g + ',' + b + ')';
    largeRectStyles.opaque.push(rgb);
    largeRectStyles.translucent.push(i % 3 === 0 ? 'rgba(' + r + ',' + g + ',' + b + ',0.5)' : rgb);
}
function nextLargeRectRandom() {
    largeRectSeed = (Math.imul(largeRectSeed, 1103515245) + 12345) >>> 0;
    return largeRectSeed / 4294967296;
}
function drawLargeRects(translucent) {
    var styles = translucent ? largeRectStyles.translucent : largeRectStyles.opaque;
    for (var i = 0; i < 200; i++) {
        var w = 10 + Math.floor(nextLargeRectRandom() * 81), h = 10 + Math.floor(nextLargeRectRandom() * 81);
        var x = Math.floor(nextLargeRectRandom() * (W - w)), y = Math.floor(nextLargeRectRandom() * (H - h));
        ctx.fillStyle = styles[i];
        ctx.fillRect(x, y, w, h);
    }
}

// 200 scores in one colour (16px sans-serif), the numbers new every frame,
// as a game's scoreboard shows them.
function drawScores() {
    ctx.font = '16px sans-serif';
    ctx.textBaseline = 'top';
    ctx.fillStyle = '#1a2a3a';
    for (var i = 0; i < 200; i++)
        ctx.fillText('Score ' + ((frameNo * 7919 + i * 131) % 100000), 8 + (i % 5) * 160, 2 + Math.floor(i / 5) * 15);
}

// A display list's frame as EaselJS draws it (stage.update every tick): the
// canvas cleared, then each child under its own transform between save and
// restore, its graphics a path filled: a ground over the whole canvas (a
// sky of three stops from top to bottom with `gradient`, else one colour),
// then 100 shapes (circles, rectangles and rounded rectangles of 12 to
// 60 px, one in four translucent) at new places each tick.
var easelSky = null, easelStyles = [];
for (var i = 0; i < 100; i++) {
    var c = (i * 2246822519) >>> 0;
    easelStyles.push('rgba(' + ((c >>> 16) & 255) + ',' + ((c >>> 8) & 255) + ',' + (c & 255) + ',' +
                     (i % 4 === 3 ? 0.6 : 1) + ')');
}
function easelScene(gradient) {
    if (!easelSky) {
        easelSky = ctx.createLinearGradient(0, 0, 0, H);
        easelSky.addColorStop(0, '#1a3a6a');
        easelSky.addColorStop(0.6, '#6ab0e0');
        easelSky.addColorStop(1, '#e8d8a0');
    }
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, W + 1, H + 1);
    ctx.save();
    ctx.transform(1, 0, 0, 1, 0, 0);
    ctx.beginPath();
    ctx.rect(0, 0, W, H);
    ctx.closePath();
    ctx.fillStyle = gradient ? easelSky : '#4a80b0';
    ctx.fill();
    ctx.restore();
    for (var i = 0; i < 100; i++) {
        var size = 12 + (i * 7) % 49, half = size / 2;
        ctx.save();
        ctx.transform(1, 0, 0, 1, (i * 67 + frameNo * 3) % W, (i * 41 + frameNo * 2 + (i >> 2)) % H);
        ctx.beginPath();
        if (i % 3 === 0) {
            ctx.arc(0, 0, half, 0, Math.PI * 2);
        } else if (i % 3 === 1) {
            ctx.rect(-half, -half, size, size * 0.7);
        } else {
            var r = 6;
            ctx.moveTo(-half + r, -half);
            ctx.arcTo(half, -half, half, half, r);
            ctx.arcTo(half, half, -half, half, r);
            ctx.arcTo(-half, half, -half, -half, r);
            ctx.arcTo(-half, -half, half, -half, r);
        }
        ctx.closePath();
        ctx.fillStyle = easelStyles[i];
        ctx.fill();
        ctx.restore();
    }
}

// A game's ground over the whole canvas (the sky of easelScene with
// `gradient`, else one colour), then the 200 rectangles of drawLargeRects.
function groundRects(gradient) {
    if (!easelSky) easelScene(gradient);
    ctx.fillStyle = gradient ? easelSky : '#4a80b0';
    ctx.fillRect(0, 0, W, H);
    drawLargeRects(true);
}
