// A small game drawn by the engine's native display list instead of WebGL:
// a vector background with a green sun (a graphics node), a row of bouncing
// ball sprites and one resting ball (bitmap nodes showing an image), a text
// field with Chinese and Latin text, and a particle fountain of balls. Every
// change of a frame goes to the engine as one buffer of 32-bit command words
// written by the small writer below. Steps are logged as "nativegame: ...".
var native = nimbo_native;

// --- the command writer --------------------------------------------------------------------------------
// Word 0 is unused, word 1 is the buffer's length in words; each command is
// its opcode, its target id and its operands.
function CommandWriter() {
    this.buffer = new ArrayBuffer(4096);
    this.ints = new Int32Array(this.buffer);
    this.floats = new Float32Array(this.buffer);
    this.length = 2;
}
CommandWriter.prototype.room = function (words) {
    if (this.length + words <= this.ints.length) return;
    var size = this.ints.length * 2;
    while (size < this.length + words) size *= 2;
    var bigger = new ArrayBuffer(size * 4);
    new Int32Array(bigger).set(this.ints.subarray(0, this.length));
    this.buffer = bigger;
    this.ints = new Int32Array(bigger);
    this.floats = new Float32Array(bigger);
};
CommandWriter.prototype.int = function (v) {
    this.room(1);
    this.ints[this.length++] = v | 0;
    return this;
};
CommandWriter.prototype.float = function (v) {
    this.room(1);
    this.floats[this.length++] = v;
    return this;
};
CommandWriter.prototype.op = function (code, id) { return this.int(code).int(id); };
// UTF-8 bytes ending with a NUL, padded with NULs to whole words.
CommandWriter.prototype.string = function (text) {
    var bytes = unescape(encodeURIComponent(text));
    var words = (bytes.length >> 2) + 1;
    this.room(words);
    for (var w = 0; w < words; w++) {
        var v = 0;
        for (var k = 0; k < 4; k++) {
            var at = w * 4 + k;
            if (at < bytes.length) v |= bytes.charCodeAt(at) << (8 * k);
        }
        this.ints[this.length++] = v;
    }
    return this;
};
CommandWriter.prototype.wordsOf = function (text) { return (unescape(encodeURIComponent(text)).length >> 2) + 1; };
CommandWriter.prototype.flush = function () {
    if (this.length <= 2) return;
    this.ints[1] = this.length;
    native.nrUpdate(new Int32Array(this.buffer, 0, this.length));
    this.length = 2;
};

var CMD = {
    ADD_CHILD_AT: 3, X: 101, Y: 102, ROTATION: 103, SCALE_X: 104, SCALE_Y: 105, ALPHA: 108, ANCHOR_X: 116,
    ANCHOR_Y: 117, TEXTURE_REGION: 167, BITMAP_DATA: 168, PARTICLE_BITMAP_DATA: 170, BEGIN_FILL: 152,
    END_FILL: 154, LINE_STYLE: 155, DRAW_RECT: 156, DRAW_ROUND_RECT: 157, DRAW_CIRCLE: 158, TEXT_PROPERTY: 151,
    BITMAP_SOURCE: 166, PARTICLE_START: 904
};
var NODE = { CONTAINER: 0, BITMAP: 1, TEXT: 7, GRAPHICS: 8, PARTICLES: 10, STAGE: 13 };
var TEXT = { FONT_SIZE: 0, COLOR: 2, FIELD_WIDTH: 3, TEXT: 10, ALIGN: 8 };

var out = new CommandWriter();
function log(text) { console.log('nativegame: ' + text); }

// --- the scene ------------------------------------------------------------------------------------------
var W = native.getWindowInnerWidth() || 375, H = native.getWindowInnerHeight() || 667;
native.nrInit();
native.nrResize(W, H);

var stage = new native.NrNode(NODE.STAGE);
var nodes = [];  // every NrNode stays referenced for the whole game
function node(type, parent) {
    var n = new native.NrNode(type);
    nodes.push(n);
    out.op(CMD.ADD_CHILD_AT, parent.nativeId).int(n.nativeId).int(nodes.length);
    return n;
}

// Background: a night sky, a green sun with a rim, a ground strip.
var sky = node(NODE.GRAPHICS, stage), g = sky.nativeId;
out.op(CMD.BEGIN_FILL, g).int(0x203050).float(1).op(CMD.DRAW_RECT, g).float(0).float(0).float(W).float(H);
out.op(CMD.END_FILL, g);
out.op(CMD.LINE_STYLE, g).int(4).int(0xFFFFFF).float(1);
out.op(CMD.BEGIN_FILL, g).int(0x30C060).float(1).op(CMD.DRAW_CIRCLE, g).float(W / 2).float(H * 0.2).float(40);
out.op(CMD.END_FILL, g);
out.op(CMD.LINE_STYLE, g).int(0).int(0).float(0);
out.op(CMD.BEGIN_FILL, g).int(0x604020).float(1)
    .op(CMD.DRAW_ROUND_RECT, g).float(10).float(H * 0.9).float(W - 20).float(H * 0.08).float(16).float(16);
out.op(CMD.END_FILL, g);

// A text field in Chinese and Latin, centred across the screen.
var title = node(NODE.TEXT, stage), t = title.nativeId;
var titleText = 'Nimbo 原生渲染 Native';
out.op(CMD.TEXT_PROPERTY, t).int(1).int(TEXT.FONT_SIZE).float(28);
out.op(CMD.TEXT_PROPERTY, t).int(1).int(TEXT.COLOR).int(0xFFFFFF);
out.op(CMD.TEXT_PROPERTY, t).int(1).int(TEXT.FIELD_WIDTH).float(W - 40);
out.op(CMD.TEXT_PROPERTY, t).int(out.wordsOf(titleText)).int(TEXT.TEXT).string(titleText);
out.op(CMD.X, t).float(20).op(CMD.Y, t).float(H * 0.62);
out.flush();
log('text is ' + Math.round(native.nrGetTextWidth(t)) + ' x ' + Math.round(native.nrGetTextHeight(t)));

// The sprites wait for their picture.
var balls = [], resting = null, fountain = null;
var picture = new native.Image();
picture.onload = function () {
    var data = new native.NativeBitmapData();
    nodes.push(data);
    out.op(CMD.BITMAP_SOURCE, data.nativeId).int(0).int(picture.imageId);
    function region(id) {
        // Source 32 x 32 at 0,0; no offset; frame and texture 32 x 32; not rotated.
        out.op(CMD.TEXTURE_REGION, id);
        [0, 0, 32, 32, 0, 0, 32, 32, 32, 32, 0].forEach(function (v) { out.float(v); });
    }
    function sprite(x, y, scale) {
        var b = node(NODE.BITMAP, stage), id = b.nativeId;
        out.op(CMD.BITMAP_DATA, id).int(data.nativeId);
        region(id);
        out.op(CMD.ANCHOR_X, id).float(16).op(CMD.ANCHOR_Y, id).float(16);
        out.op(CMD.X, id).float(x).op(CMD.Y, id).float(y);
        out.op(CMD.SCALE_X, id).float(scale).op(CMD.SCALE_Y, id).float(scale);
        return b;
    }
    resting = sprite(W * 0.25, H * 0.45, 2);
    for (var i = 0; i < 4; i++) balls.push(sprite(W * (0.45 + 0.12 * i), H * 0.45, 1));

    // A fountain of small balls rising from the ground.
    fountain = node(NODE.PARTICLES, stage);
    var f = fountain.nativeId;
    out.op(CMD.PARTICLE_BITMAP_DATA, f).int(data.nativeId);
    region(f);
    var parameters = [
        0, W / 2, 1, H * 0.9,  // emitter position
        2, -1,                 // runs until stopped
        3, 60,                 // particles alive at most
        4, 20, 5, 0,           // position spread
        6, 0, 7, 60,           // gravity
        8, 160, 9, 30,         // speed and spread
        10, 1500, 11, 200,     // life in ms and spread
        12, 270, 13, 15,       // angle (up) and spread
        14, 20, 15, 4,         // start size
        16, 6, 17, 2,          // end size
        26, 1, 27, 0,          // start alpha
        28, 0.2, 29, 0         // end alpha
    ];
    out.op(CMD.PARTICLE_START, f).int(parameters.length);
    parameters.forEach(function (v) { out.float(v); });
    out.flush();
    log('sprites ready');
};
picture.onerror = function () { log('sprite picture failed'); };
picture.loadByBase64(SPRITE_URL);

// --- frames --------------------------------------------------------------------------------------------
var last = -1, frames = 0;
native.onTick = function (ms) {
    var dt = last < 0 ? 16 : Math.min(ms - last, 100);
    last = ms;
    frames++;
    native.nrUpdateCallbackList(dt);
    for (var i = 0; i < balls.length; i++) {
        var id = balls[i].nativeId;
        var phase = ms / 400 + i;
        out.op(CMD.Y, id).float(H * 0.45 - Math.abs(Math.sin(phase)) * 60);
        out.op(CMD.ROTATION, id).float((ms / 10 + i * 45) % 360);
    }
    out.flush();
    native.nrRender();
    if (frames === 30) log('30 frames drawn');
    return false;
};
log('started at ' + W + ' x ' + H);
