// A small game for the engine: it talks to its host through the external
// interface, follows touches and resizes, and, when this build can draw,
// spins a coloured triangle over a slowly changing background.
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
var canvas = null;
try {
    canvas = nimbo_native.createCanvas(true);
    if (canvas) {
        // The screen canvas at the view's size in pixels.
        var ratio = nimbo_native.getDevicePixelRatio() || 1;
        var width = nimbo_native.getWindowInnerWidth(), height = nimbo_native.getWindowInnerHeight();
        if (width > 0 && height > 0) {
            canvas.width = Math.round(width * ratio);
            canvas.height = Math.round(height * ratio);
            // Shown at the window's size, whatever size it was made with.
            nimbo_native.setCanvasStyleWidth(width);
            nimbo_native.setCanvasStyleHeight(height);
        }
        gl = nimbo_native.getContext(canvas, 1, 0);
    }
    // The engine's own context carries no WebGL constants (the web-game
    // shim adds them for pages): the few this demo uses.
    var constants = {
        COLOR_BUFFER_BIT: 0x4000, TRIANGLES: 0x0004, ARRAY_BUFFER: 0x8892, STATIC_DRAW: 0x88E4, FLOAT: 0x1406,
        FRAGMENT_SHADER: 0x8B30, VERTEX_SHADER: 0x8B31, COMPILE_STATUS: 0x8B81, LINK_STATUS: 0x8B82
    };
    if (gl) {
        for (var name in constants)
            if (gl[name] === undefined) gl[name] = constants[name];
    }
} catch (e) {
    gl = null;
}

// A triangle with a colour at each corner, turned by a uniform each frame.
var triangle = null;
function makeTriangle() {
    function shader(type, source) {
        var s = gl.createShader(type);
        gl.shaderSource(s, source);
        gl.compileShader(s);
        if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) {
            console.log('shader: ' + gl.getShaderInfoLog(s));
            return null;
        }
        return s;
    }
    var vs = shader(gl.VERTEX_SHADER,
        'attribute vec2 aPos; attribute vec3 aColor; uniform float uAngle; uniform float uAspect;' +
        'varying vec3 vColor;' +
        'void main() { float c = cos(uAngle), s = sin(uAngle);' +
        '  vec2 p = vec2(c * aPos.x - s * aPos.y, s * aPos.x + c * aPos.y);' +
        '  gl_Position = vec4(p.x / uAspect, p.y, 0.0, 1.0); vColor = aColor; }');
    var fs = shader(gl.FRAGMENT_SHADER,
        'precision mediump float; varying vec3 vColor; void main() { gl_FragColor = vec4(vColor, 1.0); }');
    if (!vs || !fs) return null;
    var program = gl.createProgram();
    gl.attachShader(program, vs);
    gl.attachShader(program, fs);
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
        console.log('program: ' + gl.getProgramInfoLog(program));
        return null;
    }
    var buffer = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([
        0.0, 0.6, 1, 0.2, 0.2,
        -0.52, -0.3, 0.2, 1, 0.2,
        0.52, -0.3, 0.2, 0.4, 1
    ]), gl.STATIC_DRAW);
    return {
        program: program, buffer: buffer,
        aPos: gl.getAttribLocation(program, 'aPos'), aColor: gl.getAttribLocation(program, 'aColor'),
        uAngle: gl.getUniformLocation(program, 'uAngle'), uAspect: gl.getUniformLocation(program, 'uAspect')
    };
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
        var w = canvas.width, h = canvas.height;
        gl.viewport(0, 0, w, h);
        gl.clearColor(0.5 + 0.5 * Math.sin(t), 0.35, 0.6, 1);
        gl.clear(gl.COLOR_BUFFER_BIT);
        if (triangle === null) triangle = makeTriangle() || false;
        if (triangle) {
            gl.useProgram(triangle.program);
            gl.bindBuffer(gl.ARRAY_BUFFER, triangle.buffer);
            gl.enableVertexAttribArray(triangle.aPos);
            gl.vertexAttribPointer(triangle.aPos, 2, gl.FLOAT, false, 20, 0);
            gl.enableVertexAttribArray(triangle.aColor);
            gl.vertexAttribPointer(triangle.aColor, 3, gl.FLOAT, false, 20, 8);
            gl.uniform1f(triangle.uAngle, frames * 0.02);
            gl.uniform1f(triangle.uAspect, h > 0 ? w / h : 1);
            gl.drawArrays(gl.TRIANGLES, 0, 3);
        }
    }
    return false;
};

console.log('demo running on ' + nimbo_native.getPlatform() + ', drawing: ' + (gl ? 'yes' : 'no'));
