// A small game for the engine: it talks to its host through the external
// interface, follows touches and resizes, and, when this build can draw,
// fills the screen with a slowly changing colour.
var frames = 0;
var names = ['begin', 'end', 'move', 'cancel', 'tap'];

nimbo_native.invokeCallback = function (text) {
    var message = JSON.parse(text);
    console.log('from host: ' + message.functionName + ' ' + message.value);
};

nimbo_native.onTouch = function (type, ids, xs, ys) {
    for (var i = 0; i < ids.length; i++)
        console.log('touch ' + names[type] + ' #' + ids[i] + ' at ' + Math.round(xs[i]) + ',' + Math.round(ys[i]));
};

nimbo_native.onResize = function (width, height) {
    console.log('resize ' + width + 'x' + height);
};

var gl = null;
try {
    var canvas = nimbo_native.createCanvas(true);
    if (canvas)
        gl = nimbo_native.getContext(canvas, 1, 0);
} catch (e) {
    gl = null;
}

nimbo_native.onTick = function (ms) {
    frames++;
    if (frames === 1) {
        nimbo_native.sendInfoToPlugin(JSON.stringify({
            functionName: 'echo',
            value: JSON.stringify({hello: 'host', version: nimbo_native.getVersion()})
        }));
    }
    if (gl) {
        var t = ms / 1000;
        gl.clearColor(0.5 + 0.5 * Math.sin(t), 0.35, 0.6, 1);
        gl.clear(gl.COLOR_BUFFER_BIT);
    }
    return false;
};

console.log('demo running on ' + nimbo_native.getPlatform() + ', drawing: ' + (gl ? 'yes' : 'no'));
