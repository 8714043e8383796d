// Built-in web-game shim (runtime modes 0 and 2).
//
// Runs after the XML parser script and before the page's own scripts. It turns
// the engine into enough of a browser for an HTML5 game page: the global object
// becomes `window`, the page parsed by the engine becomes `document`, and the
// browser classes are built on the engine's native classes (nimbo_native and
// its DOM, canvas and WebGL classes). It also installs the script runtime the
// engine calls back into every tick: timers, animation frames, promises,
// console, canvas and 2D wrappers, colour parsing and console-argument
// encoding.
//
// Classes built on the engine's media and network objects (Image, Audio,
// XMLHttpRequest, WebSocket) have a section of their own below.
(function (global) {
    'use strict';

    var native = global.nimbo_native;
    if (!native) return;
    var slice = Array.prototype.slice;

    function log(level, text) {
        if (typeof native.log === 'function') native.log(level, String(text));
    }

    // Reports an error thrown by a callback without stopping the caller's
    // loop: rethrown from a zero-delay timer, where the engine reports it as
    // an uncaught error.
    function reportLater(error) {
        native.addTimer(function () { throw error; }, 0, false);
    }

    // @shared-runtime-begin: timers to the command batch, shared with the mini-game script.
    // ------------------------------------------------------------------
    // Timers
    // ------------------------------------------------------------------
    function timerCallback(callback, args) {
        if (typeof callback === 'function') {
            return args.length ? function () { callback.apply(global, args); } : callback;
        }
        var code = String(callback);
        return function () { (0, eval)(code); };
    }
    global.setTimeout = function (callback, delay) {
        return native.addTimer(timerCallback(callback, slice.call(arguments, 2)), Number(delay) || 0, false);
    };
    global.setInterval = function (callback, delay) {
        return native.addTimer(timerCallback(callback, slice.call(arguments, 2)), Number(delay) || 0, true);
    };
    global.clearTimeout = global.clearInterval = function (id) {
        if (id !== undefined && id !== null) native.removeTimer(id);
    };

    // ------------------------------------------------------------------
    // Animation frames
    // ------------------------------------------------------------------
    var frameQueue = [];
    var nextFrameId = 1;
    global.requestAnimationFrame = function (callback) {
        var id = nextFrameId++;
        frameQueue.push({ id: id, callback: callback });
        return id;
    };
    global.cancelAnimationFrame = function (id) {
        for (var i = 0; i < frameQueue.length; i++) {
            if (frameQueue[i].id === id) {
                frameQueue.splice(i, 1);
                return;
            }
        }
    };
    native.onTick = function (t) {
        if (!frameQueue.length) return false;
        // Callbacks queued meanwhile wait for the next tick.
        var queue = frameQueue;
        frameQueue = [];
        for (var i = 0; i < queue.length; i++) {
            try {
                queue[i].callback(t);
            } catch (e) {
                reportLater(e);
            }
        }
        return true;
    };

    // ------------------------------------------------------------------
    // Promises
    // ------------------------------------------------------------------
    // The engine's own Promise stays: its reactions are microtasks, run before
    // any timer, and async functions share the same queue. Rejections nobody
    // handled reach the engine through JavaScriptCore's rejection callback,
    // which reports them at the next tick as uncaughtPromise and
    // onUncaughtReject; the tick's own call finds nothing left here.
    native.tickPendingReject = function () {};

    // ------------------------------------------------------------------
    // Console
    // ------------------------------------------------------------------
    if (!native.nativeConsole && !native.jsinspector && global.console) {
        var wrapConsole = function (name, level) {
            var before = global.console[name];
            global.console[name] = function () {
                native.log(level, slice.call(arguments).join(' '));
                if (typeof before === 'function') before.apply(global.console, arguments);
            };
        };
        wrapConsole('debug', 0);
        wrapConsole('info', 1);
        wrapConsole('log', 1);
        wrapConsole('warn', 2);
        wrapConsole('error', 3);
        var assertBefore = global.console.assert;
        global.console.assert = function (condition) {
            if (!condition) {
                var text = 'Assertion failed:';
                for (var i = 1; i < arguments.length; i++) text += ' ' + arguments[i];
                native.log(3, text);
            }
            if (typeof assertBefore === 'function') assertBefore.apply(global.console, arguments);
        };
    }

    // ------------------------------------------------------------------
    // Console-argument encoding
    // ------------------------------------------------------------------
    var typedArrayKinds = [
        ['Int8Array', 31], ['Uint8Array', 32], ['Uint8ClampedArray', 33], ['Int16Array', 34],
        ['Uint16Array', 35], ['Int32Array', 36], ['Uint32Array', 37], ['Float32Array', 38], ['Float64Array', 39]
    ];
    native.encodeArgs = function () {
        var objects = [];
        var records = [];
        function encodeObjectRecord(o) {
            var r = {};
            var tag = Object.prototype.toString.call(o);
            if (tag === '[object Boolean]') { r.t = 1; r.v = o.valueOf(); }
            else if (tag === '[object Number]') { r.t = 2; r.v = o.valueOf(); }
            else if (tag === '[object String]') { r.t = 3; r.v = o.valueOf(); }
            else if (o instanceof Date) { r.t = 4; r.v = o.getTime(); }
            else if (o instanceof RegExp) { r.t = 5; r.s = o.source; r.f = o.flags; }
            else if (Array.isArray(o)) { r.t = 10; r.l = o.length; }
            else if (typeof Set !== 'undefined' && o instanceof Set) { r.t = 11; r.s = o.size; }
            else if (typeof Map !== 'undefined' && o instanceof Map) { r.t = 12; r.s = o.size; }
            else if (typeof WeakSet !== 'undefined' && o instanceof WeakSet) { r.t = 13; }
            else if (typeof WeakMap !== 'undefined' && o instanceof WeakMap) { r.t = 14; }
            else if (o instanceof Error) {
                r.t = 20;
                r.n = o.constructor && o.constructor.name;
                r.m = o.message;
                r.s = o.stack;
            } else if (o instanceof ArrayBuffer) { r.t = 30; r.l = o.byteLength; }
            else if (typeof DataView !== 'undefined' && o instanceof DataView) { r.t = 40; }
            else {
                for (var k = 0; k < typedArrayKinds.length; k++) {
                    var ctor = global[typedArrayKinds[k][0]];
                    if (ctor && o instanceof ctor) {
                        r.t = typedArrayKinds[k][1];
                        r.l = o.length;
                        break;
                    }
                }
                if (r.t === undefined) {
                    var name = o.constructor && o.constructor.name;
                    if (name && name !== 'Object') r.n = name;
                }
            }
            var props = null;
            for (var key in o) {
                if (r.t === 3) {
                    var desc = Object.getOwnPropertyDescriptor(o, key);
                    if (desc && !desc.writable) continue;
                }
                var value;
                try {
                    value = encode(o[key]);
                } catch (e) {
                    value = '[Exception: ' + (e && e.message) + ']';
                }
                if (!props) props = {};
                props[key] = value;
            }
            if (props) r.p = props;
            return r;
        }
        function encode(v) {
            switch (typeof v) {
            case 'boolean':
            case 'number':
            case 'string': return v;
            case 'undefined': return { t: 0 };
            case 'function': return { t: 4, v: v.name };
            case 'bigint': return { t: 7, v: String(v) };
            case 'symbol': return { t: 8, v: v.description !== undefined ? v.description : String(v) };
            case 'object':
                if (v === null) return null;
                var index = objects.indexOf(v);
                if (index < 0) {
                    if (objects.length >= 100) return -1;
                    index = objects.length;
                    objects.push(v);
                    records[index] = null;
                    records[index] = encodeObjectRecord(v);
                }
                return { t: 6, v: index };
            default: return { t: -1, v: String(v) };
            }
        }
        var out = { a: [] };
        for (var i = 0; i < arguments.length; i++) out.a.push(encode(arguments[i]));
        if (objects.length) out.o = records;
        return out;
    };

    // ------------------------------------------------------------------
    // Colours: every form CSS gives a colour in sRGB (hex, rgb()/rgba(),
    // hsl()/hsla(), hwb(), the named colours, transparent, currentcolor),
    // packed as 0xRRGGBBAA. Channels round to the nearest step, as browsers
    // store them.
    // ------------------------------------------------------------------
    var namedColours = (function () {
        var table = {};
        ('aliceblue f0f8ff antiquewhite faebd7 aqua 00ffff aquamarine 7fffd4 azure f0ffff beige f5f5dc ' +
         'bisque ffe4c4 black 000000 blanchedalmond ffebcd blue 0000ff blueviolet 8a2be2 brown a52a2a ' +
         'burlywood deb887 cadetblue 5f9ea0 chartreuse 7fff00 chocolate d2691e coral ff7f50 ' +
         'cornflowerblue 6495ed cornsilk fff8dc crimson dc143c cyan 00ffff darkblue 00008b darkcyan 008b8b ' +
         'darkgoldenrod b8860b darkgray a9a9a9 darkgreen 006400 darkgrey a9a9a9 darkkhaki bdb76b ' +
         'darkmagenta 8b008b darkolivegreen 556b2f darkorange ff8c00 darkorchid 9932cc darkred 8b0000 ' +
         'darksalmon e9967a darkseagreen 8fbc8f darkslateblue 483d8b darkslategray 2f4f4f ' +
         'darkslategrey 2f4f4f darkturquoise 00ced1 darkviolet 9400d3 deeppink ff1493 deepskyblue 00bfff ' +
         'dimgray 696969 dimgrey 696969 dodgerblue 1e90ff firebrick b22222 floralwhite fffaf0 ' +
         'forestgreen 228b22 fuchsia ff00ff gainsboro dcdcdc ghostwhite f8f8ff gold ffd700 ' +
         'goldenrod daa520 gray 808080 green 008000 greenyellow adff2f grey 808080 honeydew f0fff0 ' +
         'hotpink ff69b4 indianred cd5c5c indigo 4b0082 ivory fffff0 khaki f0e68c lavender e6e6fa ' +
         'lavenderblush fff0f5 lawngreen 7cfc00 lemonchiffon fffacd lightblue add8e6 lightcoral f08080 ' +
         'lightcyan e0ffff lightgoldenrodyellow fafad2 lightgray d3d3d3 lightgreen 90ee90 ' +
         'lightgrey d3d3d3 lightpink ffb6c1 lightsalmon ffa07a lightseagreen 20b2aa lightskyblue 87cefa ' +
         'lightslategray 778899 lightslategrey 778899 lightsteelblue b0c4de lightyellow ffffe0 lime 00ff00 ' +
         'limegreen 32cd32 linen faf0e6 magenta ff00ff maroon 800000 mediumaquamarine 66cdaa ' +
         'mediumblue 0000cd mediumorchid ba55d3 mediumpurple 9370db mediumseagreen 3cb371 ' +
         'mediumslateblue 7b68ee mediumspringgreen 00fa9a mediumturquoise 48d1cc mediumvioletred c71585 ' +
         'midnightblue 191970 mintcream f5fffa mistyrose ffe4e1 moccasin ffe4b5 navajowhite ffdead ' +
         'navy 000080 oldlace fdf5e6 olive 808000 olivedrab 6b8e23 orange ffa500 orangered ff4500 ' +
         'orchid da70d6 palegoldenrod eee8aa palegreen 98fb98 paleturquoise afeeee palevioletred db7093 ' +
         'papayawhip ffefd5 peachpuff ffdab9 peru cd853f pink ffc0cb plum dda0dd powderblue b0e0e6 ' +
         'purple 800080 rebeccapurple 663399 red ff0000 rosybrown bc8f8f royalblue 4169e1 ' +
         'saddlebrown 8b4513 salmon fa8072 sandybrown f4a460 seagreen 2e8b57 seashell fff5ee ' +
         'sienna a0522d silver c0c0c0 skyblue 87ceeb slateblue 6a5acd slategray 708090 slategrey 708090 ' +
         'snow fffafa springgreen 00ff7f steelblue 4682b4 tan d2b48c teal 008080 thistle d8bfd8 ' +
         'tomato ff6347 turquoise 40e0d0 violet ee82ee wheat f5deb3 white ffffff whitesmoke f5f5f5 ' +
         'yellow ffff00 yellowgreen 9acd32').split(' ').forEach(function (word, i, all) {
            if (i % 2 === 0) table[word] = (parseInt(all[i + 1], 16) * 256 + 255) >>> 0;
        });
        table.transparent = 0;
        // A canvas has no CSS colour of its own: its current colour is the
        // initial one.
        table.currentcolor = 0x000000FF;
        return table;
    })();
    function clamp(v, lo, hi) { return v < lo ? lo : (v > hi ? hi : v); }
    function packColour(r, g, b, a) {
        return ((r & 255) * 16777216) + ((g & 255) << 16) + ((b & 255) << 8) + (a & 255);
    }
    function toByte(unit) { return Math.round(clamp(unit, 0, 1) * 255); }
    // One argument of a colour function: a number, a percentage, an angle
    // or `none`; undefined when it is none of them.
    var colourArgument = /^([+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)(%|deg|grad|rad|turn)?$/;
    function readArgument(text) {
        if (text === 'none') return { value: 0, unit: '' };
        var m = colourArgument.exec(text);
        if (!m) return undefined;
        return { value: parseFloat(m[1]), unit: m[2] || '' };
    }
    // [values..., alpha or undefined], in either the comma or the space form.
    function splitArguments(body) {
        var alpha;
        var parts;
        if (body.indexOf(',') >= 0) {
            parts = body.split(',').map(function (p) { return p.trim(); });
            if (parts.length === 4) alpha = parts.pop();
            if (parts.length !== 3 || body.indexOf('/') >= 0 || /\s/.test(parts.join(''))) return null;
        } else {
            var slash = body.split('/');
            if (slash.length > 2) return null;
            parts = slash[0].trim().split(/\s+/);
            if (slash.length === 2) alpha = slash[1].trim();
            if (parts.length !== 3) return null;
        }
        var values = parts.map(readArgument);
        if (values.some(function (v) { return v === undefined; })) return null;
        var a = 1;
        if (alpha !== undefined) {
            var av = readArgument(alpha);
            if (!av || (av.unit && av.unit !== '%')) return null;
            a = av.unit === '%' ? av.value / 100 : av.value;
        }
        return { values: values, alpha: a };
    }
    function hueTurns(v) {
        var deg = v.unit === 'rad' ? v.value * 180 / Math.PI : v.unit === 'grad' ? v.value * 0.9 :
            v.unit === 'turn' ? v.value * 360 : v.value;
        deg = deg % 360;
        return (deg < 0 ? deg + 360 : deg) / 360;
    }
    function hslToRgb(h, s, l) {
        function hue(p, q, t) {
            if (t < 0) t += 1;
            if (t > 1) t -= 1;
            if (t < 1 / 6) return p + (q - p) * 6 * t;
            if (t < 1 / 2) return q;
            if (t < 2 / 3) return p + (q - p) * (2 / 3 - t) * 6;
            return p;
        }
        if (s === 0) return [l, l, l];
        var q = l < 0.5 ? l * (1 + s) : l + s - l * s;
        var p = 2 * l - q;
        return [hue(p, q, h + 1 / 3), hue(p, q, h), hue(p, q, h - 1 / 3)];
    }
    function parseColourText(text) {
        var s = String(text).trim().toLowerCase();
        if (Object.prototype.hasOwnProperty.call(namedColours, s)) return namedColours[s] >>> 0;
        if (s.charAt(0) === '#') {
            var hex = s.substring(1);
            if (!/^[0-9a-f]*$/.test(hex)) return undefined;
            if (hex.length === 3 || hex.length === 4) {
                var full = '';
                for (var i = 0; i < hex.length; i++) full += hex.charAt(i) + hex.charAt(i);
                hex = full;
            }
            if (hex.length === 6) hex += 'ff';
            if (hex.length !== 8) return undefined;
            return parseInt(hex, 16) >>> 0;
        }
        var m = /^(rgba?|hsla?|hwb)\(\s*(.*?)\s*\)$/.exec(s);
        if (!m) return undefined;
        var args = splitArguments(m[2]);
        if (!args) return undefined;
        var v = args.values, rgb;
        var legacy = m[2].indexOf(',') >= 0;
        if (m[1].charAt(0) === 'r') {
            // Numbers or percentages, not mixed in the comma form.
            var percent = v.map(function (x) { return x.unit === '%'; });
            if (v.some(function (x) { return x.unit && x.unit !== '%'; })) return undefined;
            if (legacy && (percent[0] !== percent[1] || percent[1] !== percent[2])) return undefined;
            rgb = v.map(function (x) { return x.unit === '%' ? x.value / 100 : x.value / 255; });
        } else {
            if (v[0].unit === '%' || v[1].unit && v[1].unit !== '%' || v[2].unit && v[2].unit !== '%')
                return undefined;
            if (legacy && (v[1].unit !== '%' || v[2].unit !== '%')) return undefined;
            var a = clamp(v[1].value / 100, 0, 1), b = clamp(v[2].value / 100, 0, 1);
            if (m[1] === 'hwb') {
                if (a + b >= 1) {
                    rgb = [a / (a + b), a / (a + b), a / (a + b)];
                } else {
                    rgb = hslToRgb(hueTurns(v[0]), 1, 0.5).map(function (c) { return c * (1 - a - b) + a; });
                }
            } else {
                rgb = hslToRgb(hueTurns(v[0]), a, b);
            }
        }
        return packColour(toByte(rgb[0]), toByte(rgb[1]), toByte(rgb[2]), toByte(args.alpha)) >>> 0;
    }
    // The colour as browsers give it back: #rrggbb when opaque, else
    // rgba() with the fewest alpha digits that still name the same byte.
    function serialiseColour(rgba) {
        var r = rgba >>> 24, g = (rgba >>> 16) & 255, b = (rgba >>> 8) & 255, a = rgba & 255;
        if (a === 255) return '#' + ((1 << 24) + (r << 16) + (g << 8) + b).toString(16).substring(1);
        var alpha = Math.round(a / 255 * 100) / 100;
        if (Math.round(alpha * 255) !== a) alpha = Math.round(a / 255 * 1000) / 1000;
        return 'rgba(' + r + ', ' + g + ', ' + b + ', ' + alpha + ')';
    }
    function parseColorString(text) {
        var value = parseColourText(text);
        if (value === undefined) {
            log(3, 'parseColorString failed: (' + text + ')');
            return 0xFFFFFFFF;
        }
        return value;
    }
    native.parseColorString = native.parseColorString || parseColorString;

    // ------------------------------------------------------------------
    // Fonts
    // ------------------------------------------------------------------
    native.fontMapping = native.fontMapping || {};
    var framework = global.nimbo = global.nimbo || {};
    framework.registerFontMapping = function (family, path) {
        native.fontMapping[family] = path;
        if (native.nativeRender && typeof native.nrSetCustomFont === 'function') native.nrSetCustomFont(family, path);
    };

    // ------------------------------------------------------------------
    // Canvas element, WebGL and 2D contexts
    // ------------------------------------------------------------------
    var mainCanvas = null;
    if (typeof native.createCanvas === 'function') {
        var createCanvasBefore = native.createCanvas;
        native.createCanvas = function () {
            var canvas = createCanvasBefore.apply(native, arguments);
            if (canvas && !mainCanvas) mainCanvas = canvas;
            return canvas;
        };
    }
    native.markMainCanvas = function (canvas) {
        if (mainCanvas) return false;
        mainCanvas = canvas;
        return true;
    };

    function contextFlags(attributes) {
        if (!attributes || typeof attributes !== 'object') return 7;
        var flags = 0;
        if (attributes.alpha !== false) flags |= 1;
        if (attributes.antialias !== false) flags |= 2;
        if (attributes.depth !== false) flags |= 4;
        if (attributes.stencil === true) flags |= 8;
        if (attributes.preserveDrawingBuffer === true) flags |= 16;
        return flags;
    }

    function installCanvasPrototype(proto) {
        Object.defineProperty(proto, 'clientWidth', { get: function () { return this.width; }, configurable: true });
        Object.defineProperty(proto, 'clientHeight', { get: function () { return this.height; }, configurable: true });
        proto.getContext = function (type, attributes) {
            var kind;
            if (type === 'webgl' || type === 'experimental-webgl') kind = 1;
            else if (type === '2d') kind = 0;
            else return null;
            if (this.__context) return this.__contextKind === kind ? this.__context : null;
            var flags = contextFlags(attributes);
            var context = native.getContext(this, kind, flags);
            if (!context) return null;
            try { context.canvas = this; } catch (e) { /* read-only on some contexts */ }
            if (kind === 1) context.__flags = flags;
            this.__context = context;
            this.__contextKind = kind;
            return context;
        };
        proto.toTempFilePathSync = function (options) {
            var o = options || {};
            var context = this.__context;
            if (!context || typeof context.toTempFilePathSync !== 'function') return '';
            var width = o.width !== undefined ? o.width : this.width;
            var height = o.height !== undefined ? o.height : this.height;
            var quality = o.quality;
            if (quality === undefined || !(quality > 0) || quality > 1) quality = 1;
            return context.toTempFilePathSync(o.x || 0, o.y || 0, width, height,
                o.destWidth !== undefined ? o.destWidth : width, o.destHeight !== undefined ? o.destHeight : height,
                o.fileType === 'jpg' ? 'jpg' : 'png', quality);
        };
    }

    // WebGL 1 constants (the values of OpenGL ES 2.0 and the WebGL additions).
    var webglConstants = {
        DEPTH_BUFFER_BIT: 0x00000100, STENCIL_BUFFER_BIT: 0x00000400, COLOR_BUFFER_BIT: 0x00004000, POINTS: 0x0000,
        LINES: 0x0001, LINE_LOOP: 0x0002, LINE_STRIP: 0x0003, TRIANGLES: 0x0004,
        TRIANGLE_STRIP: 0x0005, TRIANGLE_FAN: 0x0006, ZERO: 0, ONE: 1,
        SRC_COLOR: 0x0300, ONE_MINUS_SRC_COLOR: 0x0301, SRC_ALPHA: 0x0302, ONE_MINUS_SRC_ALPHA: 0x0303,
        DST_ALPHA: 0x0304, ONE_MINUS_DST_ALPHA: 0x0305, DST_COLOR: 0x0306, ONE_MINUS_DST_COLOR: 0x0307,
        SRC_ALPHA_SATURATE: 0x0308, FUNC_ADD: 0x8006, BLEND_EQUATION: 0x8009, BLEND_EQUATION_RGB: 0x8009,
        BLEND_EQUATION_ALPHA: 0x883D, FUNC_SUBTRACT: 0x800A, FUNC_REVERSE_SUBTRACT: 0x800B, BLEND_DST_RGB: 0x80C8,
        BLEND_SRC_RGB: 0x80C9, BLEND_DST_ALPHA: 0x80CA, BLEND_SRC_ALPHA: 0x80CB, CONSTANT_COLOR: 0x8001,
        ONE_MINUS_CONSTANT_COLOR: 0x8002, CONSTANT_ALPHA: 0x8003, ONE_MINUS_CONSTANT_ALPHA: 0x8004, BLEND_COLOR: 0x8005,
        ARRAY_BUFFER: 0x8892, ELEMENT_ARRAY_BUFFER: 0x8893, ARRAY_BUFFER_BINDING: 0x8894, ELEMENT_ARRAY_BUFFER_BINDING: 0x8895,
        STREAM_DRAW: 0x88E0, STATIC_DRAW: 0x88E4, DYNAMIC_DRAW: 0x88E8, BUFFER_SIZE: 0x8764,
        BUFFER_USAGE: 0x8765, CURRENT_VERTEX_ATTRIB: 0x8626, FRONT: 0x0404, BACK: 0x0405,
        FRONT_AND_BACK: 0x0408, TEXTURE_2D: 0x0DE1, CULL_FACE: 0x0B44, BLEND: 0x0BE2,
        DITHER: 0x0BD0, STENCIL_TEST: 0x0B90, DEPTH_TEST: 0x0B71, SCISSOR_TEST: 0x0C11,
        POLYGON_OFFSET_FILL: 0x8037, SAMPLE_ALPHA_TO_COVERAGE: 0x809E, SAMPLE_COVERAGE: 0x80A0, NO_ERROR: 0,
        INVALID_ENUM: 0x0500, INVALID_VALUE: 0x0501, INVALID_OPERATION: 0x0502, OUT_OF_MEMORY: 0x0505,
        CW: 0x0900, CCW: 0x0901, LINE_WIDTH: 0x0B21, ALIASED_POINT_SIZE_RANGE: 0x846D,
        ALIASED_LINE_WIDTH_RANGE: 0x846E, CULL_FACE_MODE: 0x0B45, FRONT_FACE: 0x0B46, DEPTH_RANGE: 0x0B70,
        DEPTH_WRITEMASK: 0x0B72, DEPTH_CLEAR_VALUE: 0x0B73, DEPTH_FUNC: 0x0B74, STENCIL_CLEAR_VALUE: 0x0B91,
        STENCIL_FUNC: 0x0B92, STENCIL_FAIL: 0x0B94, STENCIL_PASS_DEPTH_FAIL: 0x0B95, STENCIL_PASS_DEPTH_PASS: 0x0B96,
        STENCIL_REF: 0x0B97, STENCIL_VALUE_MASK: 0x0B93, STENCIL_WRITEMASK: 0x0B98, STENCIL_BACK_FUNC: 0x8800,
        STENCIL_BACK_FAIL: 0x8801, STENCIL_BACK_PASS_DEPTH_FAIL: 0x8802, STENCIL_BACK_PASS_DEPTH_PASS: 0x8803, STENCIL_BACK_REF: 0x8CA3,
        STENCIL_BACK_VALUE_MASK: 0x8CA4, STENCIL_BACK_WRITEMASK: 0x8CA5, VIEWPORT: 0x0BA2, SCISSOR_BOX: 0x0C10,
        COLOR_CLEAR_VALUE: 0x0C22, COLOR_WRITEMASK: 0x0C23, UNPACK_ALIGNMENT: 0x0CF5, PACK_ALIGNMENT: 0x0D05,
        MAX_TEXTURE_SIZE: 0x0D33, MAX_VIEWPORT_DIMS: 0x0D3A, SUBPIXEL_BITS: 0x0D50, RED_BITS: 0x0D52,
        GREEN_BITS: 0x0D53, BLUE_BITS: 0x0D54, ALPHA_BITS: 0x0D55, DEPTH_BITS: 0x0D56,
        STENCIL_BITS: 0x0D57, POLYGON_OFFSET_UNITS: 0x2A00, POLYGON_OFFSET_FACTOR: 0x8038, TEXTURE_BINDING_2D: 0x8069,
        SAMPLE_BUFFERS: 0x80A8, SAMPLES: 0x80A9, SAMPLE_COVERAGE_VALUE: 0x80AA, SAMPLE_COVERAGE_INVERT: 0x80AB,
        NUM_COMPRESSED_TEXTURE_FORMATS: 0x86A2, COMPRESSED_TEXTURE_FORMATS: 0x86A3, DONT_CARE: 0x1100, FASTEST: 0x1101,
        NICEST: 0x1102, GENERATE_MIPMAP_HINT: 0x8192, BYTE: 0x1400, UNSIGNED_BYTE: 0x1401,
        SHORT: 0x1402, UNSIGNED_SHORT: 0x1403, INT: 0x1404, UNSIGNED_INT: 0x1405,
        FLOAT: 0x1406, FIXED: 0x140C, DEPTH_COMPONENT: 0x1902, ALPHA: 0x1906,
        RGB: 0x1907, RGBA: 0x1908, LUMINANCE: 0x1909, LUMINANCE_ALPHA: 0x190A,
        UNSIGNED_SHORT_4_4_4_4: 0x8033, UNSIGNED_SHORT_5_5_5_1: 0x8034, UNSIGNED_SHORT_5_6_5: 0x8363, FRAGMENT_SHADER: 0x8B30,
        VERTEX_SHADER: 0x8B31, MAX_VERTEX_ATTRIBS: 0x8869, MAX_VERTEX_UNIFORM_VECTORS: 0x8DFB, MAX_VARYING_VECTORS: 0x8DFC,
        MAX_COMBINED_TEXTURE_IMAGE_UNITS: 0x8B4D, MAX_VERTEX_TEXTURE_IMAGE_UNITS: 0x8B4C, MAX_TEXTURE_IMAGE_UNITS: 0x8872, MAX_FRAGMENT_UNIFORM_VECTORS: 0x8DFD,
        SHADER_TYPE: 0x8B4F, DELETE_STATUS: 0x8B80, LINK_STATUS: 0x8B82, VALIDATE_STATUS: 0x8B83,
        ATTACHED_SHADERS: 0x8B85, ACTIVE_UNIFORMS: 0x8B86, ACTIVE_UNIFORM_MAX_LENGTH: 0x8B87, ACTIVE_ATTRIBUTES: 0x8B89,
        ACTIVE_ATTRIBUTE_MAX_LENGTH: 0x8B8A, SHADING_LANGUAGE_VERSION: 0x8B8C, CURRENT_PROGRAM: 0x8B8D, NEVER: 0x0200,
        LESS: 0x0201, EQUAL: 0x0202, LEQUAL: 0x0203, GREATER: 0x0204,
        NOTEQUAL: 0x0205, GEQUAL: 0x0206, ALWAYS: 0x0207, KEEP: 0x1E00,
        REPLACE: 0x1E01, INCR: 0x1E02, DECR: 0x1E03, INVERT: 0x150A,
        INCR_WRAP: 0x8507, DECR_WRAP: 0x8508, VENDOR: 0x1F00, RENDERER: 0x1F01,
        VERSION: 0x1F02, EXTENSIONS: 0x1F03, NEAREST: 0x2600, LINEAR: 0x2601,
        NEAREST_MIPMAP_NEAREST: 0x2700, LINEAR_MIPMAP_NEAREST: 0x2701, NEAREST_MIPMAP_LINEAR: 0x2702, LINEAR_MIPMAP_LINEAR: 0x2703,
        TEXTURE_MAG_FILTER: 0x2800, TEXTURE_MIN_FILTER: 0x2801, TEXTURE_WRAP_S: 0x2802, TEXTURE_WRAP_T: 0x2803,
        TEXTURE: 0x1702, TEXTURE_CUBE_MAP: 0x8513, TEXTURE_BINDING_CUBE_MAP: 0x8514, TEXTURE_CUBE_MAP_POSITIVE_X: 0x8515,
        TEXTURE_CUBE_MAP_NEGATIVE_X: 0x8516, TEXTURE_CUBE_MAP_POSITIVE_Y: 0x8517, TEXTURE_CUBE_MAP_NEGATIVE_Y: 0x8518, TEXTURE_CUBE_MAP_POSITIVE_Z: 0x8519,
        TEXTURE_CUBE_MAP_NEGATIVE_Z: 0x851A, MAX_CUBE_MAP_TEXTURE_SIZE: 0x851C, ACTIVE_TEXTURE: 0x84E0, REPEAT: 0x2901,
        CLAMP_TO_EDGE: 0x812F, MIRRORED_REPEAT: 0x8370, FLOAT_VEC2: 0x8B50, FLOAT_VEC3: 0x8B51,
        FLOAT_VEC4: 0x8B52, INT_VEC2: 0x8B53, INT_VEC3: 0x8B54, INT_VEC4: 0x8B55,
        BOOL: 0x8B56, BOOL_VEC2: 0x8B57, BOOL_VEC3: 0x8B58, BOOL_VEC4: 0x8B59,
        FLOAT_MAT2: 0x8B5A, FLOAT_MAT3: 0x8B5B, FLOAT_MAT4: 0x8B5C, SAMPLER_2D: 0x8B5E,
        SAMPLER_CUBE: 0x8B60, VERTEX_ATTRIB_ARRAY_ENABLED: 0x8622, VERTEX_ATTRIB_ARRAY_SIZE: 0x8623, VERTEX_ATTRIB_ARRAY_STRIDE: 0x8624,
        VERTEX_ATTRIB_ARRAY_TYPE: 0x8625, VERTEX_ATTRIB_ARRAY_NORMALIZED: 0x886A, VERTEX_ATTRIB_ARRAY_POINTER: 0x8645, VERTEX_ATTRIB_ARRAY_BUFFER_BINDING: 0x889F,
        IMPLEMENTATION_COLOR_READ_TYPE: 0x8B9A, IMPLEMENTATION_COLOR_READ_FORMAT: 0x8B9B, COMPILE_STATUS: 0x8B81, INFO_LOG_LENGTH: 0x8B84,
        SHADER_SOURCE_LENGTH: 0x8B88, SHADER_COMPILER: 0x8DFA, SHADER_BINARY_FORMATS: 0x8DF8, NUM_SHADER_BINARY_FORMATS: 0x8DF9,
        LOW_FLOAT: 0x8DF0, MEDIUM_FLOAT: 0x8DF1, HIGH_FLOAT: 0x8DF2, LOW_INT: 0x8DF3,
        MEDIUM_INT: 0x8DF4, HIGH_INT: 0x8DF5, FRAMEBUFFER: 0x8D40, RENDERBUFFER: 0x8D41,
        RGBA4: 0x8056, RGB5_A1: 0x8057, RGB565: 0x8D62, DEPTH_COMPONENT16: 0x81A5,
        STENCIL_INDEX8: 0x8D48, RENDERBUFFER_WIDTH: 0x8D42, RENDERBUFFER_HEIGHT: 0x8D43, RENDERBUFFER_INTERNAL_FORMAT: 0x8D44,
        RENDERBUFFER_RED_SIZE: 0x8D50, RENDERBUFFER_GREEN_SIZE: 0x8D51, RENDERBUFFER_BLUE_SIZE: 0x8D52, RENDERBUFFER_ALPHA_SIZE: 0x8D53,
        RENDERBUFFER_DEPTH_SIZE: 0x8D54, RENDERBUFFER_STENCIL_SIZE: 0x8D55, FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE: 0x8CD0, FRAMEBUFFER_ATTACHMENT_OBJECT_NAME: 0x8CD1,
        FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL: 0x8CD2, FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE: 0x8CD3, COLOR_ATTACHMENT0: 0x8CE0, DEPTH_ATTACHMENT: 0x8D00,
        STENCIL_ATTACHMENT: 0x8D20, NONE: 0, FRAMEBUFFER_COMPLETE: 0x8CD5, FRAMEBUFFER_INCOMPLETE_ATTACHMENT: 0x8CD6,
        FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: 0x8CD7, FRAMEBUFFER_INCOMPLETE_DIMENSIONS: 0x8CD9, FRAMEBUFFER_UNSUPPORTED: 0x8CDD, FRAMEBUFFER_BINDING: 0x8CA6,
        RENDERBUFFER_BINDING: 0x8CA7, MAX_RENDERBUFFER_SIZE: 0x84E8, INVALID_FRAMEBUFFER_OPERATION: 0x0506,
        DEPTH_STENCIL: 0x84F9, DEPTH_STENCIL_ATTACHMENT: 0x821A, UNPACK_FLIP_Y_WEBGL: 0x9240,
        UNPACK_PREMULTIPLY_ALPHA_WEBGL: 0x9241, CONTEXT_LOST_WEBGL: 0x9242,
        UNPACK_COLORSPACE_CONVERSION_WEBGL: 0x9243, BROWSER_DEFAULT_WEBGL: 0x9244
    };
    for (var t = 0; t < 32; t++) webglConstants['TEXTURE' + t] = 33984 + t;

    function installWebGLPrototype(proto) {
        for (var name in webglConstants) {
            if (!(name in proto)) proto[name] = webglConstants[name];
        }
        Object.defineProperty(proto, 'drawingBufferWidth', { get: function () { return this.canvas ? this.canvas.width : 0; }, configurable: true });
        Object.defineProperty(proto, 'drawingBufferHeight', { get: function () { return this.canvas ? this.canvas.height : 0; }, configurable: true });
        proto.getContextAttributes = function () {
            var flags = this.__flags === undefined ? 7 : this.__flags;
            return {
                alpha: (flags & 1) !== 0, antialias: (flags & 2) !== 0, depth: (flags & 4) !== 0,
                stencil: (flags & 8) !== 0, failIfMajorPerformanceCaveat: false, powerPreference: 'default',
                premultipliedAlpha: true, preserveDrawingBuffer: (flags & 16) !== 0, desynchronized: false
            };
        };
        var isCanvas = function (source) {
            if (!source || typeof source !== 'object') return false;
            if (source.__context !== undefined) return true;
            return !!(native.HTMLCanvasElement && source instanceof native.HTMLCanvasElement);
        };
        // Pixels with their size (ImageData and the like) go up as an array.
        var isPixelData = function (source) {
            return !!(source && typeof source === 'object' && !source.nativeImage && source.data &&
                ArrayBuffer.isView(source.data) && source.width >= 0 && source.height >= 0);
        };
        var wrapUpload = function (name) {
            var direct = proto[name];
            if (typeof direct !== 'function') return;
            proto[name] = function () {
                var n = arguments.length;
                if (n === 9) return direct.apply(this, arguments);
                if (n === 6 || n === 7) {
                    var args = slice.call(arguments);
                    var source = args[n - 1];
                    if (isCanvas(source) && typeof this[name + '_canvas'] === 'function') {
                        return this[name + '_canvas'].apply(this, args);
                    }
                    if (isPixelData(source)) {
                        var data = source.data;
                        var head = args.slice(0, n - 3);
                        return direct.apply(this, head.concat([source.width, source.height])
                            .concat(n === 6 ? [0] : []).concat([args[n - 3], args[n - 2], data]));
                    }
                    if (source && source.nativeImage) args[n - 1] = source.nativeImage;
                    return direct.apply(this, args);
                }
                log(3, name + ' numargs = ' + n);
                return undefined;
            };
        };
        wrapUpload('texImage2D');
        wrapUpload('texSubImage2D');
    }

    if (native.HTMLCanvasElement) installCanvasPrototype(native.HTMLCanvasElement.prototype);
    if (native.WebGLRenderingContext) installWebGLPrototype(native.WebGLRenderingContext.prototype);

    // The WebGL classes as a page sees them. Libraries look for them (and for
    // the constants on the class itself) before they ask for a context.
    function installWebGLClasses() {
        var GL = native.WebGLRenderingContext;
        if (!GL) return;
        // Page classes are functions that cannot be called, sharing the
        // prototype of the engine's class so that instanceof holds.
        var pageClass = function (className, engineClass) {
            var C = function () { throw new TypeError('Illegal constructor'); };
            Object.defineProperty(C, 'name', { value: className });
            C.prototype = engineClass.prototype;
            global[className] = C;
            return C;
        };
        var PageGL = pageClass('WebGLRenderingContext', GL);
        for (var name in webglConstants) {
            PageGL[name] = webglConstants[name];
            if (!(name in GL)) {
                try { GL[name] = webglConstants[name]; } catch (e) { /* read-only */ }
            }
        }
        ['WebGLBuffer', 'WebGLFramebuffer', 'WebGLProgram', 'WebGLRenderbuffer', 'WebGLShader', 'WebGLTexture']
            .forEach(function (className) {
                if (native[className]) pageClass(className, native[className]);
            });
        // Uniform locations, active infos and precision formats are plain
        // values here; these classes recognise them for instanceof.
        var valueClass = function (className, test) {
            var C = function () { throw new TypeError('Illegal constructor'); };
            Object.defineProperty(C, 'name', { value: className });
            Object.defineProperty(C, Symbol.hasInstance, { value: test });
            global[className] = C;
        };
        // Direct calls hand out numbers, the command batch objects holding the GL location.
        valueClass('WebGLUniformLocation', function (v) {
            if (typeof v === 'number') return v > 0 && v % 1 === 0;
            return !!v && typeof v === 'object' && typeof v.__loc === 'number';
        });
        valueClass('WebGLActiveInfo', function (v) {
            return !!v && typeof v === 'object' && typeof v.name === 'string' && typeof v.size === 'number' &&
                typeof v.type === 'number';
        });
        valueClass('WebGLShaderPrecisionFormat', function (v) {
            return !!v && typeof v === 'object' && typeof v.rangeMin === 'number' && typeof v.rangeMax === 'number' &&
                typeof v.precision === 'number';
        });
        var extensionProto = native.WebGLExtension && native.WebGLExtension.prototype;
        if (extensionProto) {
            var extensionConstants = {
                FRAGMENT_SHADER_DERIVATIVE_HINT_OES: 35723,
                COMPRESSED_RGB_PVRTC_4BPPV1_IMG: 35840, COMPRESSED_RGB_PVRTC_2BPPV1_IMG: 35841,
                COMPRESSED_RGBA_PVRTC_4BPPV1_IMG: 35842, COMPRESSED_RGBA_PVRTC_2BPPV1_IMG: 35843,
                COMPRESSED_RGB_ETC1_WEBGL: 36196
            };
            for (var c in extensionConstants) {
                if (!(c in extensionProto)) extensionProto[c] = extensionConstants[c];
            }
        }
    }
    installWebGLClasses();
    // ------------------------------------------------------------------
    // 2D canvas context: the browser's CanvasRenderingContext2D, CanvasGradient
    // and ImageData over the engine's native 2D context. Settings are kept
    // here as the page wrote them (and read back so), parsed once and handed
    // to the native setters; save() and restore() keep them with the native
    // state. Colours go down as 0xRRGGBBAA, gradients as one buffer of
    // float32 header values and {float32 offset, uint32 colour} stops.
    // ------------------------------------------------------------------
    (function install2dContext() {
        var C2D = native.CanvasRenderingContext2D;
        if (!C2D) return;
        var proto = C2D.prototype;
        var compositeModes = {
            'source-over': 1, 'source-in': 2, 'source-out': 3, 'source-atop': 4, 'destination-over': 5,
            'destination-in': 6, 'destination-out': 7, 'destination-atop': 8, 'lighter': 9, 'copy': 10, 'xor': 11
        };
        var illegal = function () { throw new TypeError('Illegal constructor'); };

        function CanvasGradient() { illegal(); }
        function makeGradient(kind, header) {
            var g = Object.create(CanvasGradient.prototype);
            Object.defineProperty(g, '__kind', { value: kind });
            Object.defineProperty(g, '__header', { value: header });
            Object.defineProperty(g, '__stops', { value: [] });
            Object.defineProperty(g, '__bytes', { value: null, writable: true });
            Object.defineProperty(g, '__users', { value: [] });
            return g;
        }
        CanvasGradient.prototype.addColorStop = function (offset, colour) {
            offset = Number(offset);
            if (!isFinite(offset)) throw new TypeError('The offset is not a finite number');
            if (offset < 0 || offset > 1) throw domError('IndexSizeError', 'The offset is outside the range [0, 1]');
            var value = colourOf(colour);
            if (value === undefined) throw domError('SyntaxError', 'The colour "' + colour + '" cannot be parsed');
            this.__stops.push({ offset: offset, colour: value });
            this.__bytes = null;
            // A gradient is live: contexts painting with it take the new
            // stop at once.
            // Contexts that moved on to another style are forgotten.
            var users = this.__users;
            for (var i = users.length - 1; i >= 0; i--) {
                var ctx = users[i], used = false;
                if (ctx.fillStyle === this) { ctx.nativeSetFillStyle(this.__kind, gradientBytes(this)); used = true; }
                if (ctx.strokeStyle === this) { ctx.nativeSetStrokeStyle(this.__kind, gradientBytes(this)); used = true; }
                if (!used) users.splice(i, 1);
            }
        };
        // The stops in offset order (equal offsets keep their order, as in
        // browsers), packed once until the next stop arrives. A gradient
        // whose two points (or circles) coincide paints nothing: it goes down
        // without stops.
        function gradientBytes(g) {
            if (g.__bytes) return g.__bytes;
            var stops = g.__stops.map(function (s, i) { return { s: s, i: i }; });
            stops.sort(function (a, b) { return a.s.offset - b.s.offset || a.i - b.i; });
            var header = g.__header.map(Number);
            if (g.__kind === 0 && header[0] === header[2] && header[1] === header[3]) stops = [];
            if (g.__kind !== 0 && header[0] === header[3] && header[1] === header[4] && header[2] === header[5])
                stops = [];
            var buffer = new ArrayBuffer(header.length * 4 + stops.length * 8);
            var view = new DataView(buffer);
            for (var i = 0; i < header.length; i++) view.setFloat32(i * 4, Number(header[i]), true);
            var at = header.length * 4;
            stops.forEach(function (e) {
                view.setFloat32(at, e.s.offset, true);
                view.setUint32(at + 4, e.s.colour >>> 0, true);
                at += 8;
            });
            g.__bytes = buffer;
            return buffer;
        }
        // Undefined for text that names no colour.
        function colourOf(text) {
            return parseColourText(text);
        }

        // The largest side an image data takes, as the largest canvas of a
        // GL texture limit that browsers meet.
        var maxImageSide = 16384;
        function checkImageSize(width, height, limit) {
            if (width > limit || height > limit)
                throw new RangeError('The image data of ' + width + ' x ' + height +
                    ' exceeds the limit of ' + limit + ' pixels a side');
        }
        function ImageData(a, b, c) {
            var data, width, height;
            if (a instanceof Uint8ClampedArray) {
                data = a;
                width = b >>> 0;
                if (!width || data.length % 4 !== 0 || (data.length / 4) % width !== 0)
                    throw new RangeError('The data does not hold whole rows of the width');
                height = c === undefined ? data.length / 4 / width : c >>> 0;
                if (width * height * 4 !== data.length) throw new RangeError('The data does not match the size');
            } else {
                width = Number(a);
                height = Number(b);
                if (!(width >= 1) || !(height >= 1)) throw new RangeError('The source width or height is 0');
                width = Math.floor(width);
                height = Math.floor(height);
                checkImageSize(width, height, maxImageSide);
                data = new Uint8ClampedArray(width * height * 4);
            }
            Object.defineProperty(this, 'width', { value: width, enumerable: true });
            Object.defineProperty(this, 'height', { value: height, enumerable: true });
            Object.defineProperty(this, 'data', { value: data, enumerable: true });
        }
        global.ImageData = ImageData;
        global.CanvasGradient = CanvasGradient;
        function CanvasPattern() { illegal(); }
        global.CanvasPattern = CanvasPattern;
        // The page class shares the engine class's prototype, so that
        // instanceof holds for the contexts getContext hands out.
        var PageC2D = function CanvasRenderingContext2D() { illegal(); };
        PageC2D.prototype = proto;
        global.CanvasRenderingContext2D = PageC2D;
        try { Object.defineProperty(proto, 'constructor', { value: PageC2D, configurable: true, writable: true }); } catch (e) { /* kept */ }

        // The CSS font shorthand: [style || variant || weight || stretch]?
        // size [/ line-height]? family[, family]*. Relative sizes are taken
        // against the canvas default font, 10px sans-serif. The answer
        // carries the value as browsers give it back.
        var fontSizeKeywords = { 'xx-small': 9, 'x-small': 10, 'small': 13, 'medium': 16, 'large': 18,
            'x-large': 24, 'xx-large': 32, 'xxx-large': 48, 'larger': 12, 'smaller': 10 / 1.2 };
        var fontUnits = { px: 1, pt: 4 / 3, pc: 16, 'in': 96, cm: 96 / 2.54, mm: 96 / 25.4, q: 96 / 101.6,
            em: 10, rem: 10, ex: 5, ch: 5, '%': 0.1 };
        var fontStretches = ['ultra-condensed', 'extra-condensed', 'condensed', 'semi-condensed',
            'semi-expanded', 'expanded', 'extra-expanded', 'ultra-expanded'];
        function fontSize(token) {
            token = token.toLowerCase();
            if (Object.prototype.hasOwnProperty.call(fontSizeKeywords, token)) return fontSizeKeywords[token];
            var m = /^(\+?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)(px|pt|pc|in|cm|mm|q|em|rem|ex|ch|%)$/.exec(token);
            return m ? parseFloat(m[1]) * fontUnits[m[2]] : undefined;
        }
        function fontFamilies(text) {
            var out = [];
            var rest = text.trim();
            while (rest.length) {
                var m = /^("([^"]*)"|'([^']*)')\s*/.exec(rest);
                if (m) {
                    out.push({ name: m[2] !== undefined ? m[2] : m[3], quoted: true });
                    rest = rest.substring(m[0].length);
                } else {
                    m = /^([^,"']+)/.exec(rest);
                    if (!m) return null;
                    var words = m[1].trim().split(/\s+/);
                    if (!words.every(function (w) { return /^-?[a-z_\u0080-\uffff][\w\u0080-\uffff-]*$/i.test(w); }))
                        return null;
                    out.push({ name: words.join(' '), quoted: false });
                    rest = rest.substring(m[0].length);
                }
                rest = rest.trim();
                if (!rest.length) break;
                if (rest.charAt(0) !== ',') return null;
                rest = rest.substring(1).trim();
                if (!rest.length) return null;
            }
            return out.length ? out : null;
        }
        function parseFont(text) {
            var source = String(text).trim();
            var tokens = source.split(/\s+/);
            var style = null, variant = null, weight = null, stretch = null, normals = 0;
            for (var i = 0; i < tokens.length; i++) {
                var t = tokens[i].toLowerCase();
                if (t === 'normal' && normals + (style ? 1 : 0) + (variant ? 1 : 0) + (weight ? 1 : 0) < 4) normals++;
                else if (!style && (t === 'italic' || t === 'oblique')) style = 'italic';
                else if (!variant && t === 'small-caps') variant = t;
                else if (!weight && (t === 'bold' || t === 'bolder' || t === 'lighter')) weight = t === 'lighter' ? 100 : 700;
                else if (!weight && /^\d+(\.\d+)?$/.test(t) && +t >= 1 && +t <= 1000 && fontSize(t) === undefined)
                    weight = +t;
                else if (!stretch && fontStretches.indexOf(t) >= 0) stretch = t;
                else break;
            }
            if (i >= tokens.length) return null;
            // The size, with the line height joined to it or standing apart.
            var rest = tokens.slice(i).join(' ');
            var m = /^([^\s\/]+)\s*(?:\/\s*[^\s\/]+)?\s+(.+)$/.exec(rest);
            if (!m) return null;
            var size = fontSize(m[1]);
            if (size === undefined || !isFinite(size)) return null;
            var families = fontFamilies(m[2]);
            if (!families) return null;
            var family = families.map(function (f) { return f.quoted ? '"' + f.name + '"' : f.name; }).join(', ');
            var words = [];
            if (style) words.push(style);
            if (weight === 700) words.push('bold');
            else if (weight !== null && weight !== 400) words.push(String(weight));
            if (variant) words.push(variant);
            words.push(String(Math.round(size * 1e6) / 1e6) + 'px', family);
            return {
                size: size,
                bold: weight !== null && weight >= 600,
                italic: style === 'italic',
                families: families.map(function (f) { return f.name; }),
                text: words.join(' ')
            };
        }
        // The first family with a font file of the game's; else the whole
        // list, from which the font matcher takes the first it has.
        function sendFontPath(ctx, families) {
            var path;
            for (var i = 0; i < families.length && path === undefined; i++)
                path = native.fontMapping[families[i]];
            if (path === undefined) path = families.join(', ');
            if (path !== ctx.__fontPath) {
                ctx.__fontPath = path;
                ctx.nativeSetFontPath(path);
            }
        }

        var defaults = {
            fillStyle: '#000000', strokeStyle: '#000000', font: '10px sans-serif', globalAlpha: 1,
            globalCompositeOperation: 'source-over', lineCap: 'butt', lineWidth: 1, textAlign: 'left',
            textBaseline: 'alphabetic', lineJoin: 'miter', miterLimit: 10, shadowBlur: 0,
            shadowColor: 'rgba(0, 0, 0, 0)', shadowOffsetX: 0, shadowOffsetY: 0, lineDashOffset: 0,
            imageSmoothingEnabled: true, imageSmoothingQuality: 'low', direction: 'ltr', filter: 'none'
        };
        // start and end follow the writing direction.
        function physicalAlign(align, direction) {
            if (align === 'start') return direction === 'rtl' ? 'right' : 'left';
            if (align === 'end') return direction === 'rtl' ? 'left' : 'right';
            return align;
        }
        // Each setter answers whether the value is taken (browsers ignore
        // values they cannot use and keep the previous one).
        function style(ctx, v, fill) {
            if (v instanceof CanvasGradient) {
                if (v.__users.indexOf(ctx) < 0) v.__users.push(ctx);
                if (fill) ctx.nativeSetFillStyle(v.__kind, gradientBytes(v));
                else ctx.nativeSetStrokeStyle(v.__kind, gradientBytes(v));
                return true;
            }
            if (typeof v !== 'string') return false;
            var colour = colourOf(v);
            if (colour === undefined) return false;
            if (fill) ctx.nativeSetFillStyle(colour);
            else ctx.nativeSetStrokeStyle(colour);
            return { value: serialiseColour(colour) };
        }
        var setters = {
            fillStyle: function (ctx, v) { return style(ctx, v, true); },
            strokeStyle: function (ctx, v) { return style(ctx, v, false); },
            lineWidth: function (ctx, v) {
                if (Array.isArray(v)) v = v[0];
                v = Number(v);
                if (!(v > 0) || !isFinite(v)) return false;
                ctx.nativeSetLineWidth(v);
                return true;
            },
            lineCap: function (ctx, v) {
                if (v !== 'butt' && v !== 'round' && v !== 'square') return false;
                ctx.nativeSetLineCap(v === 'round' ? 1 : (v === 'square' ? 2 : 0));
                return true;
            },
            globalAlpha: function (ctx, v) {
                v = Number(v);
                if (!(v >= 0 && v <= 1)) return false;
                ctx.nativeSetGlobalAlpha(v);
                return true;
            },
            globalCompositeOperation: function (ctx, v) {
                if (!compositeModes[v]) return false;
                ctx.nativeSetComposite(compositeModes[v]);
                return true;
            },
            font: function (ctx, v) {
                var f = parseFont(v);
                if (!f) return false;
                ctx.nativeSetFontInfo(f.size, f.bold, f.italic);
                sendFontPath(ctx, f.families);
                return { value: f.text };
            },
            imageSmoothingEnabled: function (ctx, v) {
                v = !!v;
                if (ctx.nativeSetImageSmoothing) ctx.nativeSetImageSmoothing(v);
                return { value: v };
            },
            textAlign: function (ctx, v) {
                if (['left', 'right', 'center', 'start', 'end'].indexOf(v) < 0) return false;
                ctx.nativeSetTextAlign(physicalAlign(v, ctx.direction));
                return true;
            },
            direction: function (ctx, v) {
                if (v !== 'ltr' && v !== 'rtl' && v !== 'inherit') return false;
                ctx.nativeSetTextAlign(physicalAlign(ctx.textAlign, v));
                return true;
            },
            textBaseline: function (ctx, v) {
                if (['alphabetic', 'top', 'hanging', 'middle', 'ideographic', 'bottom'].indexOf(v) < 0) return false;
                ctx.nativeSetTextBaseline(v);
                return true;
            }
        };
        Object.keys(defaults).forEach(function (name) {
            Object.defineProperty(proto, name, {
                configurable: true,
                get: function () {
                    var state = this.__state;
                    return state && Object.prototype.hasOwnProperty.call(state, name) ? state[name] : defaults[name];
                },
                set: function (value) {
                    if (!this.__state) Object.defineProperty(this, '__state', { value: {}, writable: true });
                    var setter = setters[name];
                    // A setter refuses with false, or names the value as
                    // browsers give it back.
                    var answer = true;
                    try {
                        if (setter) answer = setter(this, value);
                    } catch (e) {
                        answer = false;
                        log(3, 'CanvasRenderingContext2D ' + name + ': ' + (e && e.message));
                    }
                    if (answer === false) return;
                    this.__state[name] = answer && typeof answer === 'object' ? answer.value : value;
                }
            });
        });

        var nativeSave = proto.save;
        var nativeRestore = proto.restore;
        proto.save = function () {
            if (!this.__stack) Object.defineProperty(this, '__stack', { value: [] });
            // The native context keeps as many saved states as its rasteriser.
            if (this.__stack.length >= 31) return nativeSave.call(this);
            var copy = {};
            var state = this.__state || {};
            for (var k in state) copy[k] = state[k];
            this.__stack.push({ state: copy, font: this.__fontPath, dash: this.__dash });
            nativeSave.call(this);
        };
        proto.restore = function () {
            if (!this.__stack || !this.__stack.length) return;
            var saved = this.__stack.pop();
            this.__state = saved.state;
            this.__dash = saved.dash;
            nativeRestore.call(this);
            if (saved.font !== undefined && saved.font !== this.__fontPath) {
                this.__fontPath = saved.font;
                this.nativeSetFontPath(saved.font);
            }
        };
        proto.resetTransform = function () { this.setTransform(1, 0, 0, 1, 0, 0); };
        function finiteNumbers(values) {
            values = values.map(Number);
            if (!values.every(isFinite)) throw new TypeError('The gradient needs finite numbers');
            return values;
        }
        proto.createLinearGradient = function (x0, y0, x1, y1) {
            return makeGradient(0, finiteNumbers([x0, y0, x1, y1]));
        };
        proto.createRadialGradient = function (x0, y0, r0, x1, y1, r1) {
            var values = finiteNumbers([x0, y0, r0, x1, y1, r1]);
            if (values[2] < 0 || values[5] < 0) throw domError('IndexSizeError', 'The radius provided is negative');
            return makeGradient(1, values);
        };
        // Patterns are not drawn by this engine: like a browser that cannot
        // make one, the answer is null and the fill style stays as it was.
        proto.createPattern = function () { return null; };
        proto.setLineDash = function (segments) { this.__dash = Array.isArray(segments) ? segments.slice() : []; };
        proto.getLineDash = function () { return (this.__dash || []).slice(); };
        proto.isPointInPath = function () { return false; };
        proto.isPointInStroke = function () { return false; };

        function isCanvas(source) {
            if (!source || typeof source !== 'object') return false;
            if (native.HTMLCanvasElement && source instanceof native.HTMLCanvasElement) return true;
            return source.__context !== undefined && !source.nativeImage;
        }
        proto.drawImage = function (source) {
            var n = arguments.length;
            if (n !== 3 && n !== 5 && n !== 9) throw new TypeError('drawImage takes 3, 5 or 9 arguments');
            var args = slice.call(arguments, 1).map(Number);
            if (isCanvas(source)) {
                this.nativeDrawCanvas.apply(this, [source].concat(args));
            } else if (source && source.nativeImage) {
                this.nativeDrawImage.apply(this, [source.nativeImage].concat(args));
            } else if (source && native.Image && source instanceof native.Image) {
                this.nativeDrawImage.apply(this, [source].concat(args));
            } else {
                throw new TypeError('The image argument is no image or canvas');
            }
        };

        // Path positions in user space, for arcTo.
        function point(ctx, x, y) { ctx.__pt = [Number(x), Number(y)]; }
        var nativeMoveTo = proto.moveTo, nativeLineTo = proto.lineTo, nativeBeginPath = proto.beginPath;
        var nativeQuad = proto.quadraticCurveTo, nativeBezier = proto.bezierCurveTo, nativeRect = proto.rect;
        proto.beginPath = function () { this.__pt = null; nativeBeginPath.call(this); };
        proto.moveTo = function (x, y) { point(this, x, y); nativeMoveTo.call(this, x, y); };
        proto.lineTo = function (x, y) {
            if (!this.__pt) return this.moveTo(x, y);
            point(this, x, y);
            nativeLineTo.call(this, x, y);
        };
        proto.quadraticCurveTo = function (cx, cy, x, y) {
            if (!this.__pt) this.moveTo(cx, cy);
            point(this, x, y);
            nativeQuad.call(this, cx, cy, x, y);
        };
        proto.bezierCurveTo = function (ax, ay, bx, by, x, y) {
            if (!this.__pt) this.moveTo(ax, ay);
            point(this, x, y);
            nativeBezier.call(this, ax, ay, bx, by, x, y);
        };
        proto.rect = function (x, y, w, h) { point(this, x, y); nativeRect.call(this, x, y, w, h); };
        proto.arc = function (x, y, r, start, end, anticlockwise) {
            r = Number(r);
            if (r < 0) throw new RangeError('The radius provided is negative');
            this.nativeArc(x, y, r, start, end, anticlockwise === undefined ? false : !!anticlockwise);
            point(this, Number(x) + r * Math.cos(end), Number(y) + r * Math.sin(end));
        };
        proto.arcTo = function (x1, y1, x2, y2, r) {
            x1 = Number(x1); y1 = Number(y1); x2 = Number(x2); y2 = Number(y2); r = Number(r);
            if (r < 0) throw new RangeError('The radius provided is negative');
            if (!this.__pt) this.moveTo(x1, y1);
            var x0 = this.__pt[0], y0 = this.__pt[1];
            var ax = x0 - x1, ay = y0 - y1, bx = x2 - x1, by = y2 - y1;
            var la = Math.sqrt(ax * ax + ay * ay), lb = Math.sqrt(bx * bx + by * by);
            var cross = ax * by - ay * bx;
            if (r === 0 || la === 0 || lb === 0 || Math.abs(cross) < 1e-9) return this.lineTo(x1, y1);
            var cos = (ax * bx + ay * by) / (la * lb);
            var angle = Math.acos(Math.max(-1, Math.min(1, cos)));
            var t = r / Math.tan(angle / 2);
            var p0x = x1 + ax / la * t, p0y = y1 + ay / la * t;
            var p1x = x1 + bx / lb * t, p1y = y1 + by / lb * t;
            // The centre lies along the bisector, r away from both tangents.
            var ux = ax / la + bx / lb, uy = ay / la + by / lb;
            var ul = Math.sqrt(ux * ux + uy * uy);
            var d = r / Math.sin(angle / 2);
            var cx = x1 + ux / ul * d, cy = y1 + uy / ul * d;
            var a0 = Math.atan2(p0y - cy, p0x - cx), a1 = Math.atan2(p1y - cy, p1x - cx);
            this.lineTo(p0x, p0y);
            this.nativeArc(cx, cy, r, a0, a1, cross > 0);
            point(this, p1x, p1y);
        };
        proto.ellipse = function (x, y, rx, ry, rotation, start, end, anticlockwise) {
            if (rx < 0 || ry < 0) throw new RangeError('The radius provided is negative');
            // Path points are fixed when added, so the transform can be
            // changed around the arc and given back.
            this.save();
            this.translate(x, y);
            this.rotate(rotation || 0);
            this.scale(rx || 1e-6, ry || 1e-6);
            this.nativeArc(0, 0, 1, start, end, !!anticlockwise);
            this.restore();
            this.__pt = [x + rx * Math.cos(end), y + ry * Math.sin(end)];
        };
        // fill([path,] rule): the rule names nonzero or evenodd winding.
        var nativeFill = proto.fill;
        proto.fill = function (a, b) {
            var rule = typeof a === 'string' ? a : b;
            if (rule !== undefined && rule !== 'nonzero' && rule !== 'evenodd')
                throw new TypeError('The fill rule ' + rule + ' is neither nonzero nor evenodd');
            nativeFill.call(this, rule === 'evenodd' ? 1 : 0);
        };
        proto.strokeRect = function (x, y, w, h) {
            this.beginPath();
            this.rect(x, y, w, h);
            this.stroke();
        };
        function TextMetrics() { illegal(); }
        global.TextMetrics = TextMetrics;
        // The native numbers are measured from the pen's start on the
        // alphabetic baseline; the page's are from the point the text is
        // drawn at, as textAlign and textBaseline place it.
        proto.measureText = function (text) {
            var n = this.nativeMeasureText(String(text));
            var width = n[0], fontAscent = n[5], fontDescent = n[6], emAscent = n[7], emDescent = n[8];
            var align = physicalAlign(this.textAlign, this.direction), baseline = this.textBaseline;
            var ax = align === 'center' ? width / 2 : align === 'right' ? width : 0;
            var shifts = { top: emAscent, hanging: fontAscent * 0.8, middle: (emAscent - emDescent) / 2,
                ideographic: -fontDescent, bottom: -emDescent };
            var b = shifts[baseline] || 0;
            var m = Object.create(TextMetrics.prototype);
            var values = {
                width: width,
                actualBoundingBoxLeft: n[1] + ax,
                actualBoundingBoxRight: n[2] - ax,
                actualBoundingBoxAscent: n[3] - b,
                actualBoundingBoxDescent: n[4] + b,
                fontBoundingBoxAscent: fontAscent - b,
                fontBoundingBoxDescent: fontDescent + b,
                emHeightAscent: emAscent - b,
                emHeightDescent: emDescent + b,
                hangingBaseline: fontAscent * 0.8 - b,
                alphabeticBaseline: -b,
                ideographicBaseline: -fontDescent - b
            };
            Object.keys(values).forEach(function (k) {
                Object.defineProperty(m, k, { value: values[k], enumerable: true });
            });
            return m;
        };
        // With a maximum width the text is squeezed to fit, as in browsers.
        function drawText(ctx, text, x, y, maxWidth, method) {
            text = String(text);
            if (maxWidth !== undefined) {
                maxWidth = Number(maxWidth);
                if (!(maxWidth > 0)) return;
                var width = ctx.nativeGetTextWidth(text);
                if (width > maxWidth) {
                    nativeSave.call(ctx);
                    ctx.translate(x, y);
                    ctx.scale(maxWidth / width, 1);
                    method.call(ctx, text, 0, 0);
                    nativeRestore.call(ctx);
                    return;
                }
            }
            method.call(ctx, text, x, y);
        }
        var nativeFillText = proto.fillText, nativeStrokeText = proto.strokeText;
        proto.fillText = function (text, x, y, maxWidth) { drawText(this, text, x, y, maxWidth, nativeFillText); };
        proto.strokeText = function (text, x, y, maxWidth) { drawText(this, text, x, y, maxWidth, nativeStrokeText); };

        proto.createImageData = function (a, b) {
            if (a instanceof ImageData) return new ImageData(a.width, a.height);
            return new ImageData(Math.abs(a), Math.abs(b));
        };
        proto.getImageData = function (sx, sy, sw, sh) {
            sx = Math.floor(Number(sx)) || 0;
            sy = Math.floor(Number(sy)) || 0;
            sw = Math.floor(Number(sw)) || 0;
            sh = Math.floor(Number(sh)) || 0;
            if (!sw || !sh) throw new RangeError('The source width or height is 0');
            if (sw < 0) { sx += sw; sw = -sw; }
            if (sh < 0) { sy += sh; sh = -sh; }
            // No canvas is larger than the GL texture limit: a read beyond
            // it asks for memory, not pixels.
            checkImageSize(sw, sh, this.nativeGetMaxSize() || maxImageSide);
            var out = new ImageData(sw, sh);
            this.nativeGetImageData(sx, sy, sw, sh, out.data);
            return out;
        };
        proto.putImageData = function (imageData, dx, dy, dirtyX, dirtyY, dirtyWidth, dirtyHeight) {
            if (!imageData || !imageData.data) throw new TypeError('putImageData takes an ImageData');
            var w = imageData.width;
            var h = imageData.height;
            this.nativePutImageData(imageData.data, w, h, dx, dy,
                dirtyX === undefined ? 0 : dirtyX, dirtyY === undefined ? 0 : dirtyY,
                dirtyWidth === undefined ? w : dirtyWidth, dirtyHeight === undefined ? h : dirtyHeight);
        };
        // The native context starts from these too.
        Object.defineProperty(proto, '__fontPath', { value: undefined, writable: true });
    })();

    // ------------------------------------------------------------------
    // Command batch: with nimbo_native.nativeGLBatch on, the WebGL calls that
    // answer nothing are written as words into one buffer and sent to the
    // engine's GLBatch in one call, when the buffer is full, before any call
    // that goes to the context directly, and at the end of every tick.
    // Objects are batch objects taken from a pool, so that creating one needs
    // no answer; uniform locations are objects holding the raw GL location.
    // 2D contexts keep calling their native methods directly.
    // ------------------------------------------------------------------
    (function installCommandBatch() {
        var GL = native.WebGLRenderingContext;
        // (Constructors of native classes are objects, not functions, to typeof.)
        if (!native.nativeGLBatch || !native.GLBatch || !GL) return;
        var proto = GL.prototype;
        var batch = new native.GLBatch();
        var WORDS = 80000;
        var buffer = new ArrayBuffer(WORDS * 4);
        var u32 = new Uint32Array(buffer);
        var f32 = new Float32Array(buffer);
        var u8 = new Uint8Array(buffer);
        var pos = 0;
        var selected = null;      // context selected in the words written so far
        var engineSelected = null; // context the engine's batch has selected
        var drawnOrCreated = false;
        var pool = [];

        function flush() {
            if (pos > 0) batch.nativeFlushCmd(buffer, pos);
            pos = 0;
            selected = null;
            drawnOrCreated = false;
        }

        function contextId(ctx) {
            if (ctx.__batchId === undefined) ctx.__batchId = batch.getContextBatchId(ctx);
            return ctx.__batchId;
        }
        // Room for `words` more words, with the context selected first.
        function begin(ctx, words) {
            if (pos + words + 2 > WORDS) flush();
            if (selected !== ctx) {
                u32[pos++] = 4001;
                u32[pos++] = contextId(ctx);
                selected = engineSelected = ctx;
            }
        }
        // Everything written so far has run and the engine's batch has this
        // context selected (the batch's queries answer for that context).
        function sync(ctx) {
            if (pos === 0 && engineSelected === ctx) return;
            begin(ctx, 0);
            flush();
        }
        function take() {
            if (!pool.length) {
                var list = batch.nativeCreateBatchObj(50);
                for (var i = 0; i < list.length; i += 2) {
                    list[i].__id = list[i + 1];
                    pool.push(list[i]);
                }
            }
            return pool.shift();
        }
        function idOf(o) { return o && o.__id ? o.__id : 0; }
        function locationOf(l) { return l && l.__loc !== undefined ? l.__loc : -1; }
        function utf8(text) { return unescape(encodeURIComponent(String(text))); }

        // Commands: opcode and operand kinds (i int, f float, b flag,
        // o batch object, l uniform location).
        var commands = {
            activeTexture: [1, 'i'], attachShader: [2, 'oo'], bindFramebuffer: [4, 'io'],
            bindRenderbuffer: [5, 'io'], bindTexture: [6, 'io'], blendColor: [7, 'ffff'], blendEquation: [8, 'i'],
            blendEquationSeparate: [9, 'ii'], blendFunc: [10, 'ii'], blendFuncSeparate: [11, 'iiii'], clear: [12, 'i'],
            clearColor: [13, 'ffff'], clearDepth: [14, 'f'], clearStencil: [15, 'i'], colorMask: [16, 'bbbb'],
            compileShader: [17, 'o'], copyTexImage2D: [18, 'iiiiiiii'], copyTexSubImage2D: [19, 'iiiiiiii'],
            cullFace: [20, 'i'], deleteBuffer: [21, 'o'], deleteFramebuffer: [22, 'o'], deleteProgram: [23, 'o'],
            deleteRenderbuffer: [24, 'o'], deleteShader: [25, 'o'], deleteTexture: [26, 'o'], depthFunc: [27, 'i'],
            depthMask: [28, 'b'], depthRange: [29, 'ff'], detachShader: [30, 'oo'], disable: [31, 'i'],
            disableVertexAttribArray: [32, 'i'], drawArrays: [33, 'iii'], drawElements: [34, 'iiii'],
            enable: [35, 'i'], enableVertexAttribArray: [36, 'i'], framebufferRenderbuffer: [39, 'iiio'],
            framebufferTexture2D: [40, 'iiioi'], frontFace: [41, 'i'], generateMipmap: [42, 'i'], hint: [43, 'ii'],
            lineWidth: [44, 'f'], linkProgram: [45, 'o'], pixelStorei: [46, 'ii'], polygonOffset: [47, 'ff'],
            renderbufferStorage: [48, 'iiii'], sampleCoverage: [49, 'fb'], scissor: [50, 'iiii'],
            stencilFunc: [51, 'iii'], stencilFuncSeparate: [52, 'iiii'], stencilMask: [53, 'i'],
            stencilMaskSeparate: [54, 'ii'], stencilOp: [55, 'iii'], stencilOpSeparate: [56, 'iiii'],
            texParameterf: [57, 'iif'], texParameteri: [58, 'iii'], uniform1f: [59, 'lf'], uniform1i: [61, 'li'],
            uniform2f: [63, 'lff'], uniform2i: [65, 'lii'], uniform3f: [67, 'lfff'], uniform3i: [69, 'liii'],
            uniform4f: [71, 'lffff'], uniform4i: [73, 'liiii'], useProgram: [78, 'o'], validateProgram: [79, 'o'],
            vertexAttrib1f: [80, 'if'], vertexAttrib2f: [82, 'iff'], vertexAttrib3f: [84, 'ifff'],
            vertexAttrib4f: [86, 'iffff'], vertexAttribPointer: [88, 'iiibii'], viewport: [89, 'iiii']
        };
        function writer(op, kinds) {
            var n = kinds.length;
            return function () {
                begin(this, n + 1);
                u32[pos++] = op;
                for (var k = 0; k < n; k++) {
                    var v = arguments[k];
                    switch (kinds.charCodeAt(k)) {
                    case 102: f32[pos++] = +v; break;           // f
                    case 98: u32[pos++] = v ? 1 : 0; break;      // b
                    case 111: u32[pos++] = idOf(v); break;       // o
                    case 108: u32[pos++] = locationOf(v); break; // l
                    default: u32[pos++] = v; break;              // i
                    }
                }
                if (op === 33 || op === 34) drawnOrCreated = true;
            };
        }

        // Everything not batched runs directly, after what was written.
        var direct = {};
        Object.getOwnPropertyNames(proto).forEach(function (name) {
            var d = Object.getOwnPropertyDescriptor(proto, name);
            if (!d || typeof d.value !== 'function' || name === 'constructor') return;
            var f = d.value;
            direct[name] = f;
            proto[name] = function () {
                sync(this);
                return f.apply(this, arguments);
            };
        });
        Object.keys(commands).forEach(function (name) {
            proto[name] = writer(commands[name][0], commands[name][1]);
        });

        proto.bindBuffer = function (target, object) {
            begin(this, 3);
            u32[pos++] = 3;
            u32[pos++] = target;
            u32[pos++] = idOf(object);
            if (!this.__boundBuffers) this.__boundBuffers = {};
            this.__boundBuffers[target] = object || null;
        };
        // An upload may run ahead of the written commands unless one of them
        // draws or fills buffers: then the target's buffer is bound again
        // directly and the rest waits for the next flush.
        function upload(name) {
            var f = direct[name];
            if (!f) return;
            proto[name] = function (target) {
                if (drawnOrCreated || pos === 0) {
                    sync(this);
                } else {
                    var bound = this.__boundBuffers ? this.__boundBuffers[target] : null;
                    batch.bindBuffer(contextId(this), target, bound || null);
                }
                return f.apply(this, arguments);
            };
        }
        upload('bufferData');
        upload('bufferSubData');

        function creator(op, typed) {
            return function (type) {
                var o = take();
                begin(this, typed ? 3 : 2);
                u32[pos++] = op;
                u32[pos++] = o.__id;
                if (typed) u32[pos++] = type;
                if (op === 90) drawnOrCreated = true;
                return o;
            };
        }
        proto.createBuffer = creator(90, false);
        proto.createFramebuffer = creator(91, false);
        proto.createProgram = creator(92, false);
        proto.createRenderbuffer = creator(93, false);
        proto.createShader = creator(94, true);
        proto.createTexture = creator(95, false);

        proto.bindAttribLocation = function (program, index, name) {
            var bytes = utf8(name);
            var words = (bytes.length >> 2) + 1;
            begin(this, 3 + words);
            u32[pos++] = 98;
            u32[pos++] = idOf(program);
            u32[pos++] = index;
            var at = pos * 4;
            for (var k = 0; k < words * 4; k++) u8[at + k] = k < bytes.length ? bytes.charCodeAt(k) : 0;
            pos += words;
        };

        // One vector or matrix goes into the batch; longer arrays (uniform
        // arrays) go directly, whose locations are shifted by one.
        function vectorUniform(name, op, size, matrix) {
            var f = direct[name];
            proto[name] = function (location, a, b) {
                var values = matrix ? b : a;
                if (!values || values.length !== size) {
                    sync(this);
                    var loc = location ? location.__loc + 1 : null;
                    return matrix ? f.call(this, loc, a, b) : f.call(this, loc, a);
                }
                begin(this, size + (matrix ? 3 : 2));
                u32[pos++] = op;
                u32[pos++] = locationOf(location);
                if (matrix) u32[pos++] = a ? 1 : 0;
                var view = op === 62 || op === 66 || op === 70 || op === 74 ? u32 : f32;
                for (var k = 0; k < size; k++) view[pos++] = values[k];
            };
        }
        vectorUniform('uniform1fv', 60, 1, false);
        vectorUniform('uniform1iv', 62, 1, false);
        vectorUniform('uniform2fv', 64, 2, false);
        vectorUniform('uniform2iv', 66, 2, false);
        vectorUniform('uniform3fv', 68, 3, false);
        vectorUniform('uniform3iv', 70, 3, false);
        vectorUniform('uniform4fv', 72, 4, false);
        vectorUniform('uniform4iv', 74, 4, false);
        vectorUniform('uniformMatrix2fv', 75, 4, true);
        vectorUniform('uniformMatrix3fv', 76, 9, true);
        vectorUniform('uniformMatrix4fv', 77, 16, true);
        [[81, 1], [83, 2], [85, 3], [87, 4]].forEach(function (c) {
            var name = 'vertexAttrib' + c[1] + 'fv';
            var f = direct[name];
            proto[name] = function (index, values) {
                if (!values || values.length < c[1]) {
                    sync(this);
                    return f ? f.call(this, index, values) : undefined;
                }
                begin(this, c[1] + 2);
                u32[pos++] = c[0];
                u32[pos++] = index;
                for (var k = 0; k < c[1]; k++) f32[pos++] = values[k];
            };
        });

        // Image sources go into the batch by image id; arrays and canvases
        // go directly.
        function imageUpload(name, op, count) {
            var f = proto[name];
            proto[name] = function () {
                var source = arguments[count - 1];
                var image = source && (source.nativeImage || (source.imageId !== undefined ? source : null));
                if (arguments.length !== count || !image || source.__context !== undefined) {
                    return f.apply(this, arguments);
                }
                begin(this, count + 1);
                u32[pos++] = op;
                for (var k = 0; k < count - 1; k++) u32[pos++] = arguments[k];
                u32[pos++] = image.imageId;
            };
        }
        imageUpload('texImage2D', 96, 6);
        imageUpload('texSubImage2D', 97, 7);

        // Queries the batch answers itself, for the selected context.
        function query(name) {
            var f = batch[name];
            proto[name] = function () {
                sync(this);
                return f.apply(batch, arguments);
            };
        }
        ['getActiveAttrib', 'getActiveUniform', 'getAttachedShaders', 'getAttribLocation', 'getProgramInfoLog',
            'getProgramParameter', 'getShaderInfoLog', 'getShaderParameter', 'getShaderSource', 'isBuffer',
            'isFramebuffer', 'isProgram', 'isRenderbuffer', 'isShader', 'isTexture', 'shaderSource'
        ].forEach(query);
        proto.getUniformLocation = function (program, name) {
            sync(this);
            var loc = batch.getUniformLocation(program, String(name));
            return loc < 0 ? null : { __loc: loc };
        };
        proto.getUniform = function () {
            sync(this);
            return undefined;
        };

        var tick = native.onTick;
        native.onTick = function (t) {
            try {
                return tick.apply(this, arguments);
            } finally {
                flush();
            }
        };
    })();
    // @shared-runtime-end: the mini-game script carries the part above from here.

    // ==================================================================
    // The browser: window, events, document, location
    // ==================================================================
    var window = global;
    global.window = global;
    var runtimeMode = Number(native.getOption ? native.getOption('runtime.mode') : 0) || 0;

    // Events ----------------------------------------------------------
    function Event(type, init) {
        this.bubbles = false;
        this.cancelBubble = false;
        this.cancelable = false;
        this.target = null;
        this.timeStamp = null;
        this.type = type;
        if (init) for (var k in init) this[k] = init[k];
    }
    Event.prototype.initEvent = function (type, bubbles, cancelable) {
        this.type = type;
        this.bubbles = !!bubbles;
        this.cancelable = !!cancelable;
    };
    Event.prototype.preventDefault = function () {};
    Event.prototype.stopPropagation = function () {};
    Event.prototype.stopImmediatePropagation = function () {};
    Event.prototype.initMouseEvent = function () {};
    function CustomEvent(type, init) { Event.call(this, type, init); }
    CustomEvent.prototype = Object.create(Event.prototype);
    CustomEvent.prototype.constructor = CustomEvent;
    CustomEvent.prototype.initCustomEvent = function (type, bubbles, cancelable, detail) {
        this.initEvent(type, bubbles, cancelable);
        this.detail = detail;
    };
    global.Event = Event;
    global.CustomEvent = CustomEvent;

    // Called through a saved reference (`var on = addEventListener; on(...)`)
    // these run without a receiver: like the browser's global functions they
    // then act on the window.
    function targetOf(self) { return self === undefined || self === null ? window : self; }
    // The listener table, made on first use. An object that cannot take one
    // (frozen, or a host object refusing new properties) has none and
    // dispatches to its "on" property only.
    function listenersOf(target, create) {
        var table = Object.prototype.hasOwnProperty.call(target, '__listeners') ? target.__listeners : undefined;
        if (!table && create) {
            try {
                Object.defineProperty(target, '__listeners', { value: {}, configurable: true });
                table = target.__listeners;
            } catch (e) { table = undefined; }
        }
        return table;
    }
    var eventTarget = {
        addEventListener: function (type, listener) {
            if (typeof listener !== 'function' && (listener === null || typeof listener !== 'object')) {
                throw new TypeError('Type error');
            }
            var target = targetOf(this);
            var table = listenersOf(target, true);
            if (!table) return;
            type = String(type);
            var list = table[type] || (table[type] = []);
            if (list.indexOf(listener) < 0) list.push(listener);
            if (typeof target.__onListenerAdded === 'function') target.__onListenerAdded(type, listener);
        },
        removeEventListener: function (type, listener) {
            var target = targetOf(this);
            var table = listenersOf(target, false);
            var list = table && table[String(type)];
            if (!list) return;
            var i = list.indexOf(listener);
            if (i >= 0) list.splice(i, 1);
            if (typeof target.__onListenerRemoved === 'function') target.__onListenerRemoved(String(type), listener);
        },
        dispatchEvent: function (event) {
            var target = targetOf(this);
            dispatch(target, event, true);
            return !(event && event.defaultPrevented);
        }
    };
    function makeEventTarget(object) {
        for (var k in eventTarget) {
            Object.defineProperty(object, k, { value: eventTarget[k], writable: true, configurable: true });
        }
        return object;
    }
    // Calls the "on" + type property (or, on an element without one, its
    // attribute compiled as a handler), then every listener. Returns the
    // number of listeners called.
    function dispatch(target, event, withProperty) {
        var type = event.type;
        try { event.target = target; } catch (e) { /* frozen event */ }
        var called = 0;
        if (withProperty) {
            var handler = target['on' + type];
            if (typeof handler !== 'function' && handler === undefined && typeof target.getAttribute === 'function') {
                var code = target.getAttribute('on' + type);
                if (code) {
                    try {
                        handler = new Function('event', code);
                    } catch (e) {
                        reportLater(e);
                    }
                }
            }
            if (typeof handler === 'function') {
                handler.call(target, event);
                called++;
            }
        }
        var table = listenersOf(target, false);
        var list = table && table[type];
        if (list && list.length) {
            list = list.slice();
            for (var i = 0; i < list.length; i++) {
                var l = list[i];
                if (typeof l === 'function') l.call(target, event);
                else if (l && typeof l.handleEvent === 'function') l.handleEvent(event);
                called++;
            }
        } else if (type === 'error' && !called) {
            log(2, 'unhandled error event');
        }
        return called;
    }
    makeEventTarget(window);

    // Window values -----------------------------------------------------
    function innerSize() {
        window.innerWidth = native.getWindowInnerWidth();
        window.innerHeight = native.getWindowInnerHeight();
        window.screen.availWidth = window.innerWidth;
        window.screen.availHeight = window.innerHeight;
        window.screen.width = window.innerWidth;
        window.screen.height = window.innerHeight;
    }
    var userAgent = typeof native.getUserAgent === 'function' ? String(native.getUserAgent()) : '';
    window.navigator = {
        vendor: 'Nimbo Technology Inc.',
        language: 'zh-CN',
        userAgent: userAgent,
        platform: typeof native.getPlatform === 'function' ? native.getPlatform() : '',
        appVersion: userAgent.indexOf('/') >= 0 ? userAgent.substring(userAgent.indexOf('/') + 1) : userAgent
    };
    window.screen = {};
    innerSize();
    window.pageXOffset = window.pageYOffset = window.clientLeft = window.clientTop = 0;
    window.devicePixelRatio = typeof native.getDevicePixelRatio === 'function' ? native.getDevicePixelRatio() : 1;
    window.URL = window.URL || {};
    window.URL.createObjectURL = function (object) { return object; };
    window.URL.revokeObjectURL = function () {};
    window.performance = window.performance || {};
    window.performance.now = function () { return native.performanceNow(); };
    window.history = {};
    window.alert = function (text) {
        log(1, 'alert ' + text);
        if (typeof native.alert === 'function') native.alert(String(text));
    };
    window.scrollTo = function () {};
    // Styles here are what script wrote: the computed style is that object.
    window.getComputedStyle = function (element) {
        return element && element.style ? element.style : new Style(null);
    };
    window.focus = function () {};
    window.ontouchstart = null;
    window.btoa = function (text) { return native.btoa_atob(String(text), true); };
    window.atob = function (text) { return native.btoa_atob(String(text), false); };
    window.Blob = function Blob(parts, options) {
        var chunks = [];
        var size = 0;
        (parts || []).forEach(function (part) {
            var bytes;
            if (part instanceof ArrayBuffer) bytes = new Uint8Array(part);
            else if (ArrayBuffer.isView(part)) bytes = new Uint8Array(part.buffer, part.byteOffset, part.byteLength);
            else if (part instanceof window.Blob) bytes = new Uint8Array(part.data);
            else bytes = utf8Bytes(String(part));
            chunks.push(bytes);
            size += bytes.length;
        });
        var data = new Uint8Array(size);
        var at = 0;
        chunks.forEach(function (c) { data.set(c, at); at += c.length; });
        this.data = data.buffer;
        this.size = size;
        this.type = (options && options.type) || '';
    };
    function utf8Bytes(text) {
        var out = [];
        for (var i = 0; i < text.length; i++) {
            var c = text.codePointAt(i);
            if (c > 0xFFFF) i++;
            if (c < 0x80) out.push(c);
            else if (c < 0x800) out.push(0xC0 | (c >> 6), 0x80 | (c & 63));
            else if (c < 0x10000) out.push(0xE0 | (c >> 12), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
            else out.push(0xF0 | (c >> 18), 0x80 | ((c >> 12) & 63), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
        }
        return new Uint8Array(out);
    }

    // DOM classes of the engine ------------------------------------------
    var domClassNames = ['Node', 'Text', 'HTMLElement', 'HTMLAnchorElement', 'HTMLCanvasElement', 'HTMLVideoElement',
        'HTMLInputElement', 'HTMLTextAreaElement', 'HTMLScriptElement'];
    domClassNames.forEach(function (name) {
        if (native[name]) window[name] = native[name];
    });
    var NodeProto = native.Node ? native.Node.prototype : {};
    var ElementProto = native.HTMLElement ? native.HTMLElement.prototype : {};
    makeEventTarget(NodeProto);
    NodeProto.hasAttribute = function (name) {
        return typeof this.getAttribute === 'function' && this.getAttribute(name) !== null;
    };
    ElementProto.scrollIntoView = function () {};
    ElementProto.scrollIntoViewIfNeeded = function () {};

    // What frameworks expect of every node and element, whichever way script
    // reached it (a query, createElement, childNodes, parentNode).
    function defineGetter(proto, name, get, set) {
        if (Object.prototype.hasOwnProperty.call(proto, name)) return;
        Object.defineProperty(proto, name, { configurable: true, get: get, set: set });
    }
    function elementChildren(node) {
        return (node.childNodes || []).filter(function (c) { return c.nodeType === 1; });
    }
    defineGetter(NodeProto, 'ownerDocument', function () { return window.document; });
    defineGetter(NodeProto, 'parentElement', function () {
        var parent = this.parentNode;
        return parent && parent.nodeType === 1 ? parent : null;
    });
    defineGetter(NodeProto, 'firstChild', function () { return (this.childNodes || [])[0] || null; });
    defineGetter(NodeProto, 'lastChild', function () {
        var list = this.childNodes || [];
        return list[list.length - 1] || null;
    });
    function sibling(node, step) {
        var parent = node.parentNode;
        var list = parent ? parent.childNodes || [] : [];
        var i = list.indexOf(node);
        return i >= 0 ? list[i + step] || null : null;
    }
    defineGetter(NodeProto, 'nextSibling', function () { return sibling(this, 1); });
    defineGetter(NodeProto, 'previousSibling', function () { return sibling(this, -1); });
    defineGetter(NodeProto, 'textContent', function () {
        var text = this.nodeValue;
        if (text !== null && text !== undefined) return text;
        return (this.childNodes || []).map(function (c) { return c.textContent || ''; }).join('');
    }, function (value) { Object.defineProperty(this, 'textContent', { value: value, writable: true, configurable: true }); });
    NodeProto.hasChildNodes = function () { return (this.childNodes || []).length > 0; };
    NodeProto.remove = function () {
        var parent = this.parentNode;
        if (parent && typeof parent.removeChild === 'function') parent.removeChild(this);
    };
    defineGetter(ElementProto, 'children', function () { return elementChildren(this); });
    defineGetter(ElementProto, 'firstElementChild', function () { return elementChildren(this)[0] || null; });
    defineGetter(ElementProto, 'childElementCount', function () { return elementChildren(this).length; });
    defineGetter(ElementProto, 'localName', function () { return String(this.tagName || '').toLowerCase(); });
    // Reflected attributes.
    [['id', 'id'], ['className', 'class']].forEach(function (pair) {
        defineGetter(ElementProto, pair[0], function () {
            var v = this.getAttribute(pair[1]);
            return v === null || v === undefined ? '' : v;
        }, function (value) { this.setAttribute(pair[1], String(value)); });
    });
    // The class attribute as a token list.
    function ClassList(element) { Object.defineProperty(this, '__element', { value: element }); }
    ClassList.prototype.__tokens = function () {
        return this.__element.className.split(/\s+/).filter(function (t) { return t.length > 0; });
    };
    ClassList.prototype.__write = function (tokens) { this.__element.className = tokens.join(' '); };
    ClassList.prototype.contains = function (token) { return this.__tokens().indexOf(String(token)) >= 0; };
    ClassList.prototype.add = function () {
        var tokens = this.__tokens();
        for (var i = 0; i < arguments.length; i++) {
            if (tokens.indexOf(String(arguments[i])) < 0) tokens.push(String(arguments[i]));
        }
        this.__write(tokens);
    };
    ClassList.prototype.remove = function () {
        var drop = slice.call(arguments).map(String);
        this.__write(this.__tokens().filter(function (t) { return drop.indexOf(t) < 0; }));
    };
    ClassList.prototype.toggle = function (token, force) {
        var on = force === undefined ? !this.contains(token) : !!force;
        if (on) this.add(token);
        else this.remove(token);
        return on;
    };
    ClassList.prototype.item = function (i) { return this.__tokens()[i] || null; };
    Object.defineProperty(ClassList.prototype, 'length', { get: function () { return this.__tokens().length; } });
    ClassList.prototype.toString = function () { return this.__element.className; };
    defineGetter(ElementProto, 'classList', function () { return new ClassList(this); });
    // Every element has its style object, made on first use.
    defineGetter(ElementProto, 'style', function () {
        var style = new Style(this);
        Object.defineProperty(this, 'style', { value: style, writable: true, configurable: true });
        return style;
    }, function (value) {
        Object.defineProperty(this, 'style', { value: value, writable: true, configurable: true });
    });
    ['offsetWidth', 'clientWidth', 'scrollWidth'].forEach(function (name) {
        defineGetter(ElementProto, name, function () { return this.getBoundingClientRect().width; });
    });
    ['offsetHeight', 'clientHeight', 'scrollHeight'].forEach(function (name) {
        defineGetter(ElementProto, name, function () { return this.getBoundingClientRect().height; });
    });
    ['offsetLeft', 'offsetTop', 'scrollLeft', 'scrollTop'].forEach(function (name) {
        defineGetter(ElementProto, name, function () { return 0; });
    });
    ['focus', 'blur', 'click'].forEach(function (name) {
        if (typeof ElementProto[name] !== 'function') ElementProto[name] = function () {};
    });

    // Style objects -------------------------------------------------------
    function toInt(value) {
        var n = parseInt(value, 10);
        return isNaN(n) ? 0 : n;
    }
    function Style(element) {
        Object.defineProperty(this, '__element', { value: element });
        Object.defineProperty(this, '__values', { value: {} });
        this.__values.transformScaleX = 1;
        this.__values.transformScaleY = 1;
        this.__values.translateX = 0;
        this.__values.translateY = 0;
    }
    ['width', 'height', 'left', 'top', 'right', 'bottom', 'paddingLeft', 'paddingBottom'].forEach(function (name) {
        var hook = { width: 'onWidthChanged', height: 'onHeightChanged', left: 'onLeftChanged', top: 'onTopChanged' }[name];
        var getter = { width: 'getStyleWidth', height: 'getStyleHeight' }[name];
        Object.defineProperty(Style.prototype, name, {
            configurable: true,
            enumerable: true,
            get: function () {
                var el = this.__element;
                if (getter && el && typeof el[getter] === 'function') return el[getter]() + 'px';
                return (this.__values[name] || 0) + 'px';
            },
            set: function (value) {
                var n = toInt(value);
                var old = this.__values[name] || 0;
                this.__values[name] = n;
                var el = this.__element;
                if (hook && n !== old && el && typeof el[hook] === 'function') el[hook](n);
            }
        });
    });
    Object.defineProperty(Style.prototype, 'transform', {
        configurable: true,
        enumerable: true,
        get: function () { return this.__values.transform || ''; },
        set: function (value) {
            var text = String(value);
            var v = this.__values;
            v.transform = text;
            var numbers = (text.match(/-?\d*\.?\d+(?:e-?\d+)?/g) || []).map(Number);
            if (text.indexOf('matrix') === 0 && numbers.length >= 6) {
                v.transformScaleX = numbers[0];
                v.transformScaleY = numbers[3];
                v.translateX = numbers[4];
                v.translateY = numbers[5];
            } else if (text.indexOf('scale') === 0 && numbers.length >= 1) {
                v.transformScaleX = numbers[0];
                v.transformScaleY = numbers.length > 1 ? numbers[1] : numbers[0];
            }
            var el = this.__element;
            if (el && typeof el.onTransformChanged === 'function') el.onTransformChanged(text);
        }
    });
    Object.defineProperty(Style.prototype, 'color', {
        configurable: true,
        enumerable: true,
        get: function () { return this.__values.color || ''; },
        set: function (value) {
            this.__values.color = String(value);
            this.__values.colorValue = parseColorString(value);
        }
    });
    Object.defineProperty(Style.prototype, 'verticalAlign', {
        configurable: true,
        enumerable: true,
        get: function () { return this.__values.verticalAlign || 'top'; },
        set: function (value) {
            this.__values.verticalAlign = String(value);
            this.__values.verticalAlignType = value === 'middle' ? 2 : (value === 'bottom' ? 1 : 0);
        }
    });
    // The element's scale and position in the window: its own, then its
    // parent's.
    Style.prototype.getWindowRect = function () {
        var v = this.__values;
        var el = this.__element;
        var scaleX = v.transformScaleX;
        var scaleY = v.transformScaleY;
        var width = toInt(this.width);
        var height = toInt(this.height);
        var parent = el && el.parentNode;
        var parentRect = parent && parent.style && typeof parent.style.getWindowRect === 'function'
            ? parent.style.getWindowRect() : { x: 0, y: 0, scaleX: 1, scaleY: 1, width: window.innerWidth, height: window.innerHeight };
        var x = v.left !== undefined ? v.left : (v.right !== undefined ? parentRect.width - width * scaleX - v.right : 0);
        var y = v.top !== undefined ? v.top : (v.bottom !== undefined ? parentRect.height - height * scaleY - v.bottom : 0);
        return {
            x: parentRect.x + (x + v.translateX) * parentRect.scaleX,
            y: parentRect.y + (y + v.translateY) * parentRect.scaleY,
            scaleX: scaleX * parentRect.scaleX,
            scaleY: scaleY * parentRect.scaleY,
            width: width,
            height: height
        };
    };

    function withStyle(element) {
        if (element && typeof element === 'object' && !Object.prototype.hasOwnProperty.call(element, 'style')) {
            try {
                Object.defineProperty(element, 'style', { value: new Style(element), writable: true, configurable: true });
            } catch (e) { /* not extensible */ }
        }
        return element;
    }
    // An img element of the page's markup is handed out as the same kind of
    // object as new Image() (one per element), loading its src.
    var markupImages = typeof WeakMap === 'function' ? new WeakMap() : null;
    function pageObject(element) {
        if (!element || typeof element !== 'object') return element;
        if (markupImages && element.nodeType === 1 && element.tagName === 'IMG') {
            var image = markupImages.get(element);
            if (!image) {
                image = new HTMLImageElement();
                markupImages.set(element, image);
                image.id = element.id;
                image.className = element.className;
                ['width', 'height'].forEach(function (name) {
                    var size = parseInt(element.getAttribute(name), 10);
                    if (!isNaN(size) && size >= 0) image[name] = size;
                });
                var onload = element.getAttribute('onload');
                if (onload) {
                    try { image.onload = new Function('event', onload); } catch (e) { reportLater(e); }
                }
                var src = element.getAttribute('src');
                if (src) image.src = src;
            }
            return image;
        }
        return withStyle(element);
    }
    function withStyles(list) {
        if (!list) return [];
        for (var i = 0; i < list.length; i++) list[i] = pageObject(list[i]);
        list.item = function (index) { return this[index] === undefined ? null : this[index]; };
        return list;
    }

    // Script elements added by code ------------------------------------------
    var ScriptProto = native.HTMLScriptElement ? native.HTMLScriptElement.prototype : {};
    // Kept now: the mini-game adapter, which runs next in runtime mode 2,
    // takes require off nimbo_native.
    var requireScript = native.require;
    function loadScriptElement(element) {
        var src = element.src !== undefined && element.src !== '' ? element.src : element.getAttribute('src');
        if (src) {
            native.loadResource(String(src), 'GET', '{}', '', false, {
                onHeader: function (headers, status) { this.status = status; },
                onSuccess: function (url, path) {
                    if (this.status !== undefined && this.status !== 200) {
                        this.onError(JSON.stringify({ url: url, code: this.status }));
                        return;
                    }
                    requireScript.call(native, path);
                    dispatch(element, new Event('load'), true);
                },
                onError: function (text) {
                    var code = 0;
                    try { code = JSON.parse(text).code; } catch (e) { /* not JSON */ }
                    log(3, 'Downloading ' + src + ' FAILED. errorCode: ' + code);
                    dispatch(element, new Event('error'), true);
                },
                onTimeout: function (text) { this.onError(text); }
            }, 0);
            return true;
        }
        var text = element.text !== undefined && element.text !== '' ? element.text : element.getAttribute('text');
        if (text) {
            native.requireSource(String(text), 'index');
            setTimeout(function () { dispatch(element, new Event('load'), true); }, 0);
            return true;
        }
        return false;
    }
    // A script's text is its content: pages keep data in scripts of other
    // types (shader sources) and read it back this way.
    ['text', 'textContent'].forEach(function (name) {
        if (name in ScriptProto) return;
        Object.defineProperty(ScriptProto, name, {
            configurable: true,
            get: function () { return this.__text !== undefined ? this.__text : (this.innerText || ''); },
            set: function (v) { this.__text = String(v); }
        });
    });
    ScriptProto.onAddToDocument = function () {
        var element = this;
        if (loadScriptElement(element)) return;
        // Neither src nor text yet: load when one of them is written.
        ['src', 'innerHTML'].forEach(function (name) {
            var value;
            Object.defineProperty(element, name, {
                configurable: true,
                get: function () { return value; },
                set: function (v) {
                    value = v;
                    delete element.src;
                    delete element.innerHTML;
                    if (name === 'src') element.src = v;
                    else element.text = v;
                    loadScriptElement(element);
                }
            });
        });
    };

    // Canvas elements ----------------------------------------------------------
    var CanvasProto = native.HTMLCanvasElement ? native.HTMLCanvasElement.prototype : {};
    var fpsDisplayReplaced = false;
    var touchRoutes = { touchstart: [], touchend: [], touchmove: [], touchcancel: [], click: [] };
    CanvasProto.nativeDomInit = function () {
        withStyle(this);
        if (fpsDisplayReplaced || !framework.FPSDisplay) return;
        fpsDisplayReplaced = true;
        var FPSDisplay = function () {};
        FPSDisplay.prototype.updateInfo = function (text) { native.sendFpsLog(String(text), 0); };
        FPSDisplay.prototype.updateWarn = function (text) { native.sendFpsLog(String(text), 1); };
        FPSDisplay.prototype.updateError = function (text) { native.sendFpsLog(String(text), 2); };
        FPSDisplay.prototype.update = FPSDisplay.prototype.show = FPSDisplay.prototype.hide = function () {};
        framework.FPSDisplay = FPSDisplay;
    };
    CanvasProto.getBoundingClientRect = function () {
        var left = native.getCanvasStyleLeft();
        var top = native.getCanvasStyleTop();
        return {
            x: left, y: top, left: left, top: top,
            width: native.getCanvasStyleWidth(), height: native.getCanvasStyleHeight(), bottom: 0, right: 0
        };
    };
    CanvasProto.__onListenerAdded = function (type, listener) {
        var routes = touchRoutes[type];
        if (routes && !routes.some(function (r) { return r.target === this && r.listener === listener; }, this)) {
            routes.push({ target: this, listener: listener });
        }
    };
    CanvasProto.__onListenerRemoved = function (type, listener) {
        var routes = touchRoutes[type];
        if (!routes) return;
        for (var i = 0; i < routes.length; i++) {
            if (routes[i].target === this && routes[i].listener === listener) {
                routes.splice(i, 1);
                return;
            }
        }
    };
    function makeScreenStyle(canvas) {
        var style = withStyle(canvas).style;
        // What the page wrote before the canvas became the screen canvas.
        var written = {};
        ['width', 'height', 'left', 'top', 'transform'].forEach(function (name) {
            if (style.__values && style.__values[name] !== undefined) written[name] = style.__values[name];
        });
        Object.defineProperty(style, 'width', {
            configurable: true, enumerable: true,
            get: function () { return native.getCanvasStyleWidth() + 'px'; },
            set: function (v) { native.setCanvasStyleWidth(toInt(v)); }
        });
        Object.defineProperty(style, 'height', {
            configurable: true, enumerable: true,
            get: function () { return native.getCanvasStyleHeight() + 'px'; },
            set: function (v) { native.setCanvasStyleHeight(toInt(v)); }
        });
        Object.defineProperty(style, 'left', {
            configurable: true, enumerable: true,
            get: function () { return native.getCanvasStyleLeft() + 'px'; },
            set: function (v) { native.setCanvasStyleLeft(toInt(v)); }
        });
        Object.defineProperty(style, 'top', {
            configurable: true, enumerable: true,
            get: function () { return native.getCanvasStyleTop() + 'px'; },
            set: function (v) { native.setCanvasStyleTop(toInt(v)); }
        });
        Object.defineProperty(style, 'transform', {
            configurable: true, enumerable: true,
            get: function () { return style.__values.transform || ''; },
            set: function (v) {
                var text = String(v);
                style.__values.transform = text;
                var rotate = /^rotate\((-?\d+(?:\.\d+)?)deg\)/.exec(text);
                if (rotate) {
                    var angle = Number(rotate[1]);
                    if (angle < 0) angle += 360;
                    if (angle % 180 !== 0) native.setCanvasStyleTransform(0, 1, -1, 0, 0, 0);
                } else if (text.indexOf('matrix') === 0) {
                    var n = (text.match(/-?\d*\.?\d+(?:e-?\d+)?/g) || []).map(Number);
                    if (n.length >= 6) native.setCanvasStyleTransform(n[0], n[1], n[2], n[3], n[4], n[5]);
                }
            }
        });
        ['width', 'height', 'left', 'top'].forEach(function (name) {
            if (written[name] !== undefined && written[name] !== 0) style[name] = written[name];
        });
        if (written.transform) style.transform = written.transform;
    }
    // A canvas of the markup becomes the screen canvas when it first asks for
    // a context (the engine attaches it then): from then on its style places
    // it on the screen, as for a canvas script adds to the page.
    var sharedGetContext = CanvasProto.getContext;
    if (typeof sharedGetContext === 'function') {
        CanvasProto.getContext = function (type, attributes) {
            var context = sharedGetContext.apply(this, arguments);
            if (context && this.parentNode && native.markMainCanvas(this)) makeScreenStyle(this);
            return context;
        };
    }
    CanvasProto.onAddToDocument = function () {
        if (!native.markMainCanvas(this)) return;
        makeScreenStyle(this);
        var context = this.__context;
        if (context && this.__contextKind === 1 && typeof context.drawToDrawingBuffer === 'function') {
            context.drawToDrawingBuffer();
        }
        var parent = this.parentNode;
        if (parent && typeof parent.getBoundingClientRect === 'function') {
            try {
                Object.defineProperty(parent, 'clientWidth', { configurable: true, get: function () { return parent.getBoundingClientRect().width; } });
                Object.defineProperty(parent, 'clientHeight', { configurable: true, get: function () { return parent.getBoundingClientRect().height; } });
            } catch (e) { /* not extensible */ }
        }
    };

    // Touches -------------------------------------------------------------------
    var touchesInProgress = [];
    var touchTypes = ['touchstart', 'touchend', 'touchmove', 'touchcancel'];
    native.onTouch = function (type, ids, xs, ys) {
        var routes;
        var event;
        if (type === 4) {
            routes = touchRoutes.click.slice();
            event = new Event('click');
            event.x = event.clientX = event.pageX = xs[0];
            event.y = event.clientY = event.pageY = ys[0];
        } else {
            var name = touchTypes[type];
            if (!name) return 0;
            routes = touchRoutes[name].slice();
            var changed = [];
            for (var i = 0; i < ids.length; i++) {
                var touch = {
                    identifier: ids[i], screenX: xs[i], screenY: ys[i], clientX: xs[i], clientY: ys[i],
                    pageX: xs[i], pageY: ys[i], radiusX: 2, radiusY: 2, rotationAngle: 0, force: 1
                };
                changed.push(touch);
                var at = -1;
                for (var j = 0; j < touchesInProgress.length; j++) {
                    if (touchesInProgress[j].identifier === touch.identifier) at = j;
                }
                if (type === 0 || type === 2) {
                    if (at >= 0) touchesInProgress[at] = touch;
                    else touchesInProgress.push(touch);
                } else if (at >= 0) {
                    touchesInProgress.splice(at, 1);
                }
            }
            event = new Event(name);
            event.touches = touchesInProgress.slice();
            event.targetTouches = event.touches;
            event.changedTouches = changed;
            if (changed.length) {
                event.pageX = changed[0].pageX;
                event.pageY = changed[0].pageY;
            }
        }
        for (var k = 0; k < routes.length; k++) {
            event.target = routes[k].target;
            var l = routes[k].listener;
            if (typeof l === 'function') l.call(routes[k].target, event);
            else if (l && typeof l.handleEvent === 'function') l.handleEvent(event);
        }
        return routes.length;
    };

    // Location ----------------------------------------------------------------
    function Location(url) {
        this.__set(String(url || ''));
    }
    Location.prototype.__set = function (url) {
        var m = /^([a-zA-Z][a-zA-Z0-9+.-]*:)?(?:\/\/([^\/?#]*))?([^?#]*)(\?[^#]*)?(#.*)?$/.exec(url) || [];
        var host = m[2] || '';
        var colon = host.lastIndexOf(':');
        Object.defineProperty(this, '__parts', {
            configurable: true,
            value: {
                protocol: m[1] || '', host: host, hostname: colon >= 0 ? host.substring(0, colon) : host,
                port: colon >= 0 ? host.substring(colon + 1) : '', pathname: m[3] || '/', search: m[4] || '',
                hash: m[5] || ''
            }
        });
        this.__url = url;
    };
    Location.prototype.__build = function () {
        var p = this.__parts;
        return p.protocol + (p.host ? '//' + p.host : '') + p.pathname + p.search + p.hash;
    };
    Object.defineProperty(Location.prototype, 'href', {
        get: function () { return this.__url; },
        set: function (url) {
            log(1, 'game reload');
            native.reload(String(url));
        }
    });
    ['protocol', 'host', 'hostname', 'port', 'pathname', 'search', 'hash'].forEach(function (name) {
        Object.defineProperty(Location.prototype, name, {
            get: function () { return name === 'pathname' && !this.__parts.pathname ? '/' : this.__parts[name]; },
            set: function (value) {
                var v = String(value);
                var p = this.__parts;
                if (name === 'protocol') {
                    v = v.replace(/:$/, '');
                    if (v !== 'http' && v !== 'https') return;
                    p.protocol = v + ':';
                } else if (name === 'pathname') {
                    p.pathname = v.charAt(0) === '/' ? v : '/' + v;
                } else if (name === 'search') {
                    p.search = v && v.charAt(0) !== '?' ? '?' + v : v;
                } else if (name === 'host') {
                    p.host = v;
                } else if (name === 'hostname') {
                    p.host = v + (p.port ? ':' + p.port : '');
                } else if (name === 'port') {
                    p.host = p.hostname + (v ? ':' + v : '');
                } else {
                    return;
                }
                this.href = this.__build();
            }
        });
    });
    Object.defineProperty(Location.prototype, 'origin', {
        get: function () { return this.__parts.protocol + '//' + this.__parts.host; }
    });
    Location.prototype.reload = function () { native.reload(''); };
    Location.prototype.toString = function () { return this.__url; };
    window.Location = Location;
    window.location = new Location('');

    // Document ----------------------------------------------------------------------
    function parser() { return native.DomParser; }
    var documentBody;
    var documentHead;
    var document = makeEventTarget({
        readyState: 'loading',
        visibilityState: 'visible',
        hidden: false,
        cookie: '',
        getElementById: function (id) {
            var p = parser();
            return p ? pageObject(p.getElementById(String(id))) || null : null;
        },
        querySelector: function (selectors) {
            var p = parser();
            var element = p ? pageObject(p.querySelector(String(selectors))) : undefined;
            if (element && native.HTMLCanvasElement && element instanceof native.HTMLCanvasElement) {
                element.nativeDomInit();
            }
            return element || null;
        },
        querySelectorAll: function (selectors) {
            var p = parser();
            return withStyles(p ? p.querySelectorAll(String(selectors)) : []);
        },
        getElementsByTagName: function (name) {
            var p = parser();
            return withStyles(p ? p.getElementsByTagName(String(name)) : []);
        },
        getElementsByName: function (name) {
            var p = parser();
            return withStyles(p ? p.getElementsByName(String(name)) : []);
        },
        getElementsByClassName: function (name) {
            var p = parser();
            return withStyles(p ? p.getElementsByClassName(String(name)) : []);
        },
        write: function (text) {
            var p = parser();
            var s = text === undefined ? '' : String(text);
            if (p && s.length) p.write(s);
        },
        writeln: function (text) {
            document.write((text === undefined ? '' : String(text)) + '\n');
        },
        createElement: function (tagName) {
            if (String(tagName).toLowerCase() === 'img') return new HTMLImageElement();
            var p = parser();
            var element = p ? p.createElement(String(tagName).toLowerCase()) : undefined;
            if (!element) return null;
            withStyle(element);
            if (typeof element.nativeDomInit === 'function') element.nativeDomInit();
            return element;
        },
        createElementNS: function (namespace, tagName) {
            return document.createElement(tagName);
        },
        createEvent: function (type) {
            return String(type).toLowerCase() === 'customevent' ? new CustomEvent('') : new Event('');
        }
    });
    document.style = new Style(null);
    Object.defineProperty(document, 'location', { get: function () { return window.location; } });
    Object.defineProperty(document, 'URL', { get: function () { return window.location.href; } });
    Object.defineProperty(document, 'head', {
        get: function () {
            if (documentHead === undefined) documentHead = document.getElementsByTagName('head')[0] || null;
            return documentHead;
        }
    });
    Object.defineProperty(document, 'body', {
        get: function () {
            if (!documentBody) documentBody = document.getElementsByTagName('body')[0] || null;
            return documentBody;
        }
    });
    // The page's root element, an element like any other (browsers give the
    // html element, never the window).
    var documentRoot;
    Object.defineProperty(document, 'documentElement', {
        get: function () {
            if (!documentRoot) {
                documentRoot = document.getElementsByTagName('html')[0] || null;
                if (!documentRoot) documentRoot = document.createElement('html');
            }
            return documentRoot;
        }
    });
    Object.defineProperty(document, 'images', { get: function () { return document.getElementsByTagName('img'); } });
    Object.defineProperty(document, 'scripts', { get: function () { return document.getElementsByTagName('script'); } });
    window.document = document;

    // Engine callbacks -------------------------------------------------------------
    native.onResize = function (width, height) {
        window.innerWidth = width;
        window.innerHeight = height;
        window.screen.availWidth = window.screen.width = width;
        window.screen.availHeight = window.screen.height = height;
        dispatch(window, new Event('resize'), true);
    };
    native.onError = function (error) {
        var e = error || {};
        var message = e.message !== undefined ? e.message : String(error);
        if (typeof window.onerror === 'function') {
            window.onerror(message, e.sourceURL, e.line, e.column, error);
        }
        var event = new Event('error', { message: message, filename: e.sourceURL, lineno: e.line, colno: e.column, error: error });
        dispatch(window, event, false);
    };
    native.onUncaughtReject = function (promise, reason) {
        dispatch(window, new Event('unhandledrejection', { promise: promise, reason: reason }), true);
    };
    native.onPause = function () { dispatch(window, new Event('blur'), true); };
    native.onResume = function () { dispatch(window, new Event('focus'), true); };
    native.onHtmlLoaded = function () {
        log(1, 'onHtmlLoaded');
        document.readyState = 'interactive';
        dispatch(document, new Event('readystatechange'), true);
        dispatch(document, new Event('DOMContentLoaded'), true);
        dispatch(window, new Event('DOMContentLoaded'), true);
        // As in a browser, the window's load waits for the markup's images.
        var images = document.getElementsByTagName('img').filter(function (image) {
            return image instanceof HTMLImageElement && image.src && !image.complete;
        });
        var waiting = images.length;
        var loaded = function () {
            document.readyState = 'complete';
            dispatch(window, new Event('load'), true);
        };
        if (!waiting) {
            loaded();
            return;
        }
        images.forEach(function (image) {
            var done = function () {
                image.removeEventListener('load', done);
                image.removeEventListener('error', done);
                if (--waiting === 0) loaded();
            };
            image.addEventListener('load', done);
            image.addEventListener('error', done);
        });
    };
    native.launch = function (url) {
        window.location = new Location(url === undefined ? '' : String(url));
    };

    // ==================================================================
    // Network and media classes: XMLHttpRequest, Image, Audio, WebSocket,
    // video, input and anchor elements
    // ==================================================================
    function downloadFailed(url, code) {
        log(3, 'Downloading ' + url + ' FAILED. errorCode: ' + code);
    }
    function errorCode(text) {
        try { return JSON.parse(text).code; } catch (e) { return -1; }
    }
    function callSafely(fn, self, args) {
        try {
            fn.apply(self, args || []);
        } catch (e) {
            reportLater(e);
        }
    }
    function defineStates(target) {
        var names = ['UNSENT', 'OPENED', 'HEADERS_RECEIVED', 'LOADING', 'DONE'];
        for (var i = 0; i < names.length; i++) target[names[i]] = i;
    }
    function bytesOf(value) {
        if (value instanceof ArrayBuffer) return value;
        if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
        if (window.Blob && value instanceof window.Blob) return value.data;
        return null;
    }
    var base64Chars = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
    function base64OfBytes(buffer) {
        var bytes = new Uint8Array(buffer);
        var out = '';
        for (var i = 0; i < bytes.length; i += 3) {
            var n = (bytes[i] << 16) | ((bytes[i + 1] || 0) << 8) | (bytes[i + 2] || 0);
            out += base64Chars.charAt(n >> 18) + base64Chars.charAt((n >> 12) & 63) +
                (i + 1 < bytes.length ? base64Chars.charAt((n >> 6) & 63) : '=') +
                (i + 2 < bytes.length ? base64Chars.charAt(n & 63) : '=');
        }
        return out;
    }

    // Downloads of one address that are in flight: later callers wait for the
    // first one and hear the same answer (path on success, code on failure).
    var sharedDownloads = {};
    function downloadShared(url, done) {
        var waiting = sharedDownloads[url];
        if (waiting) {
            waiting.push(done);
            return;
        }
        waiting = sharedDownloads[url] = [done];
        var finish = function (path, code) {
            if (sharedDownloads[url] === waiting) delete sharedDownloads[url];
            for (var i = 0; i < waiting.length; i++) callSafely(waiting[i], null, [path, code]);
        };
        native.loadResource(url, 'GET', '{}', '', false, {
            onHeader: function (headers, status) { this.status = status; },
            onSuccess: function (u, path) {
                if (this.status !== undefined && this.status !== 200) finish(null, this.status);
                else finish(path, 200);
            },
            onError: function (text) { finish(null, errorCode(text)); },
            onTimeout: function (text) { finish(null, errorCode(text)); }
        }, 0);
    }

    // XMLHttpRequest --------------------------------------------------------------
    // Only GET and HEAD requests with the same headers share one transfer:
    // any other method carries its own body and must reach the server itself.
    var sharedRequests = {};
    function XMLHttpRequest() {
        this.readyState = 0;
        this.status = 0;
        this.statusText = '';
        this.response = null;
        this.responseText = '';
        this.responseType = '';
        this.responseURL = '';
        this.responseXML = null;
        this.timeout = 0;
        this.withCredentials = false;
        this.upload = makeEventTarget({});
        this._headers = {};
        this._responseHeaders = {};
        this._generation = 0;
    }
    makeEventTarget(XMLHttpRequest.prototype);
    defineStates(XMLHttpRequest);
    defineStates(XMLHttpRequest.prototype);
    XMLHttpRequest.prototype._setState = function (state) {
        this.readyState = state;
        dispatch(this, new Event('readystatechange'), true);
    };
    XMLHttpRequest.prototype.open = function (method, url, async) {
        // A request still in flight is dropped without events, as in a browser.
        var previous = this._shared ? this._leaveShared() : this._taskId;
        if (this._sent && typeof previous === 'number' && previous >= 0) native.abortNetworkTask(previous);
        this._generation++;
        this._method = String(method === undefined ? 'get' : method).toLowerCase();
        this._url = String(url);
        this._async = async === undefined ? true : !!async;
        this._headers = {};
        this._responseHeaders = {};
        this._taskId = -1;
        this._sent = false;
        this.status = 0;
        this.statusText = '';
        this.response = null;
        this.responseText = '';
        this._setState(1);
    };
    XMLHttpRequest.prototype.setRequestHeader = function (name, value) {
        name = String(name);
        value = String(value);
        this._headers[name] = this._headers[name] !== undefined ? this._headers[name] + ', ' + value : value;
    };
    XMLHttpRequest.prototype.overrideMimeType = function () {};
    XMLHttpRequest.prototype.getResponseHeader = function (name) {
        var wanted = String(name).toLowerCase();
        for (var key in this._responseHeaders) {
            if (key.toLowerCase() === wanted) return String(this._responseHeaders[key]);
        }
        return null;
    };
    XMLHttpRequest.prototype.getAllResponseHeaders = function () {
        var text = '';
        for (var key in this._responseHeaders) text += key + ':' + this._responseHeaders[key] + '\r\n';
        return text;
    };
    XMLHttpRequest.prototype._body = function (body) {
        var m = this._method;
        if (m === 'get' || m === 'head' || body === undefined || body === null) return '';
        if (window.Blob && body instanceof window.Blob) {
            var hasType = false;
            for (var k in this._headers) if (k.toLowerCase() === 'content-type') hasType = true;
            if (!hasType && body.type) this._headers['Content-type'] = body.type;
            return body.data;
        }
        if (body instanceof ArrayBuffer || ArrayBuffer.isView(body)) return body;
        return String(body);
    };
    XMLHttpRequest.prototype.send = function (body) {
        if (this.readyState !== 1 || this._sent) {
            log(3, 'XMLHttpRequest.send: the request is not opened');
            return;
        }
        this._sent = true;
        var self = this;
        var generation = this._generation;
        var data = this._body(body);
        var headers = JSON.stringify(this._headers);
        var binary = this.responseType === 'arraybuffer';
        var timeout = Number(this.timeout) > 0 ? Math.floor(Number(this.timeout)) : 0;
        var listener = this._listener([self]);
        if (!this._async) {
            listener.sync = true;
            native.loadResourceSync(this._url, this._method, headers, data, binary, listener, timeout);
            return;
        }
        var m = this._method;
        if (m === 'get' || m === 'head') {
            var key = m + ' ' + this._url + ' ' + headers;
            var shared = sharedRequests[key];
            if (shared) {
                shared.waiters.push(self);
                self._shared = shared;
                return;
            }
            shared = sharedRequests[key] = { key: key, waiters: [self], id: -1 };
            listener.shared = shared;
            listener.waiters = shared.waiters;
            self._shared = shared;
            shared.id = native.loadResource(this._url, m, headers, data, binary, listener, timeout);
            return;
        }
        var id = native.loadResource(this._url, m, headers, data, binary, listener, timeout);
        if (self._generation === generation) self._taskId = id;
    };
    // Leaves a shared transfer; the last one to leave cancels it.
    XMLHttpRequest.prototype._leaveShared = function () {
        var shared = this._shared;
        if (!shared) return false;
        this._shared = null;
        var i = shared.waiters.indexOf(this);
        if (i >= 0) shared.waiters.splice(i, 1);
        if (!shared.waiters.length) {
            if (sharedRequests[shared.key] === shared) delete sharedRequests[shared.key];
            return shared.id;
        }
        return -1;
    };
    XMLHttpRequest.prototype.abort = function () {
        var active = this._sent && this.readyState !== 4;
        var id = this._shared ? this._leaveShared() : this._taskId;
        this._generation++;
        this._sent = false;
        this._taskId = -1;
        if (typeof id === 'number' && id >= 0) native.abortNetworkTask(id);
        if (active) {
            this.status = 0;
            this.response = null;
            this.responseText = '';
            this._setState(4);
            dispatch(this, new Event('abort'), true);
            dispatch(this, new Event('loadend'), true);
        }
        this.readyState = 0;
    };
    // The native listener of one transfer; `waiters` are the requests that
    // hear it, each only while it has not been opened again or aborted.
    XMLHttpRequest.prototype._listener = function (waiters) {
        var generations = waiters.map(function (x) { return x._generation; });
        var listener = {
            waiters: waiters,
            live: function () {
                var out = [];
                var list = this.waiters;
                for (var i = 0; i < list.length; i++) {
                    var x = list[i];
                    var g = this.shared ? x._generation : generations[i];
                    if (g === x._generation && x._sent) out.push(x);
                }
                return out;
            },
            end: function () {
                var list = this.live();
                if (this.shared) {
                    if (sharedRequests[this.shared.key] === this.shared) delete sharedRequests[this.shared.key];
                    for (var i = 0; i < list.length; i++) list[i]._shared = null;
                }
                return list;
            },
            onHeader: function (headersText, status) {
                this.status = status;
                var parsed = {};
                try { parsed = JSON.parse(headersText) || {}; } catch (e) { parsed = {}; }
                this.live().forEach(function (x) {
                    x.status = status;
                    if (status >= 400) downloadFailed(x._url, status);
                    x._responseHeaders = typeof parsed === 'object' ? parsed : {};
                    x._setState(2);
                });
            },
            onSuccess: function (url, data) {
                var list = this.end();
                var status = this.status === undefined ? 200 : this.status;
                var sync = !!this.sync;
                list.forEach(function (x) {
                    x.responseURL = url;
                    if (x.status === 0) x.status = status;
                    // Any HTTP answer is a load, as in a browser. A GET goes
                    // through the download cache and arrives as a saved file,
                    // except a refused one, which never becomes the cached
                    // copy and arrives as its body.
                    if (x._method !== 'get' || status >= 300) {
                        x._finish(data);
                    } else if (x.responseType === 'blob') {
                        x._finish(url);
                    } else {
                        native.readResource(data, {
                            onSuccess: function (content) { x._finish(content); },
                            onError: function () { x._finish(x.responseType === 'arraybuffer' ? new ArrayBuffer(0) : ''); }
                        }, x.responseType === 'arraybuffer' ? 1 : 0, !sync);
                    }
                });
            },
            onError: function (text) {
                var code = errorCode(text);
                this.end().forEach(function (x) {
                    x._sent = false;
                    x.status = code;
                    x._setState(4);
                    dispatch(x, new Event('error', { colno: 0, error: code, filename: x._url, lineno: 0, message: null }), true);
                    dispatch(x, new Event('loadend'), true);
                });
            },
            onTimeout: function () {
                this.end().forEach(function (x) {
                    x._sent = false;
                    x._setState(4);
                    dispatch(x, new Event('timeout'), true);
                    dispatch(x, new Event('loadend'), true);
                });
            },
            onAbort: function () {
                this.end().forEach(function (x) {
                    x._sent = false;
                    x.status = 0;
                    x._setState(4);
                    dispatch(x, new Event('abort'), true);
                    dispatch(x, new Event('loadend'), true);
                });
            }
        };
        return listener;
    };
    XMLHttpRequest.prototype._finish = function (data) {
        if (!this._sent) return;
        this._sent = false;
        var type = this.responseType;
        var text = data === null || data === undefined ? '' : data;
        if (type === 'arraybuffer') {
            this.response = text instanceof ArrayBuffer ? text : new ArrayBuffer(0);
        } else if (type === 'json') {
            try {
                this.response = JSON.parse(String(text));
            } catch (e) {
                this.response = null;
            }
        } else {
            this.response = text;
            this.responseText = typeof text === 'string' ? text : '';
        }
        this._setState(3);
        dispatch(this, new Event('progress', { lengthComputable: true, total: 1, loaded: 1 }), true);
        this._setState(4);
        dispatch(this, new Event('load'), true);
        dispatch(this, new Event('loadend'), true);
    };
    window.XMLHttpRequest = XMLHttpRequest;

    // Image -----------------------------------------------------------------------
    // An image being loaded is kept here so that its events still arrive when
    // the page holds it nowhere else.
    var loadingImages = [];
    function keepLoading(image, on) {
        var i = loadingImages.indexOf(image);
        if (on && i < 0) loadingImages.push(image);
        else if (!on && i >= 0) loadingImages.splice(i, 1);
    }
    function HTMLImageElement(width, height) {
        var self = this;
        var image = native.Image ? new native.Image() : null;
        Object.defineProperty(this, 'nativeImage', { value: image, writable: true, configurable: true });
        this.complete = false;
        this.crossOrigin = null;
        this._src = '';
        this._load = 0;
        if (width !== undefined) this._width = Number(width);
        if (height !== undefined) this._height = Number(height);
        if (image) {
            image.onload = function () {
                keepLoading(self, false);
                self.complete = true;
                dispatch(self, new Event('load'), true);
            };
            image.onerror = function () {
                keepLoading(self, false);
                dispatch(self, new Event('error'), true);
            };
        }
    }
    makeEventTarget(HTMLImageElement.prototype);
    Object.defineProperty(HTMLImageElement.prototype, 'nativeId', {
        get: function () { return this.nativeImage ? this.nativeImage.imageId : 0; }, configurable: true
    });
    Object.defineProperty(HTMLImageElement.prototype, '$nrImageId', {
        get: function () { return this.nativeImage ? this.nativeImage.imageId : 0; }, configurable: true
    });
    ['width', 'height'].forEach(function (name) {
        Object.defineProperty(HTMLImageElement.prototype, name, {
            get: function () {
                if (this['_' + name] !== undefined) return this['_' + name];
                return this.nativeImage ? this.nativeImage[name] : 0;
            },
            set: function (v) { this['_' + name] = Number(v); },
            configurable: true
        });
    });
    Object.defineProperty(HTMLImageElement.prototype, 'naturalWidth', {
        get: function () { return this.nativeImage ? this.nativeImage.width : 0; }, configurable: true
    });
    Object.defineProperty(HTMLImageElement.prototype, 'naturalHeight', {
        get: function () { return this.nativeImage ? this.nativeImage.height : 0; }, configurable: true
    });
    Object.defineProperty(HTMLImageElement.prototype, 'src', {
        get: function () { return this._src; },
        set: function (value) {
            var self = this;
            var image = this.nativeImage;
            if (window.Blob && value instanceof window.Blob) {
                var encoded = global.nimbo && global.nimbo.Base64Util && typeof global.nimbo.Base64Util.encode === 'function'
                    ? global.nimbo.Base64Util.encode(value.data) : base64OfBytes(value.data);
                value = 'data:' + (value.type || 'image/png') + ';base64,' + encoded;
            }
            var src = value === undefined || value === null ? '' : String(value);
            this._src = src;
            this.complete = false;
            var load = ++this._load;
            if (!src || !image) return;
            keepLoading(self, true);
            if (src.indexOf('base64,') >= 0) {
                image.loadByBase64(src);
                return;
            }
            downloadShared(src, function (path, code) {
                if (self._load !== load) return;
                if (path) {
                    image.loadByPath(path);
                    return;
                }
                downloadFailed(src, code);
                keepLoading(self, false);
                dispatch(self, new Event('error'), true);
            });
        },
        configurable: true
    });
    HTMLImageElement.prototype.setAttribute = function () {};
    HTMLImageElement.prototype.getAttribute = function (name) { return name === 'src' ? this._src : null; };
    HTMLImageElement.prototype.cloneNode = function () {
        var copy = new HTMLImageElement(this._width, this._height);
        copy.src = this._src;
        return copy;
    };
    window.HTMLImageElement = HTMLImageElement;
    window.Image = HTMLImageElement;

    // Audio -----------------------------------------------------------------------
    var audioEvents = {
        onCanplay: 'canplaythrough', onPlay: 'play', onPause: 'pause', onStop: 'stop', onEnd: 'ended',
        onTimeUpdate: 'timeupdate', onError: 'error', onWaiting: 'waiting', onSeeking: 'seeking', onSeeked: 'seeked'
    };
    function HTMLAudioElement(src) {
        var self = this;
        var player = native.NativeAudio ? new native.NativeAudio() : null;
        Object.defineProperty(this, '_player', { value: player, writable: true, configurable: true });
        this._src = '';
        this._load = 0;
        this._path = null;
        this._volume = 1;
        this._paused = true;
        this.preload = 'auto';
        if (player && typeof player.setCallbackObject === 'function') {
            var callbacks = {};
            Object.keys(audioEvents).forEach(function (name) {
                callbacks[name] = function () {
                    var type = audioEvents[name];
                    setTimeout(function () { dispatch(self, new Event(type), true); }, 0);
                };
            });
            player.setCallbackObject(callbacks);
        }
        if (src !== undefined) this.src = src;
    }
    makeEventTarget(HTMLAudioElement.prototype);
    HTMLAudioElement.prototype._loadPath = function (path) {
        this._path = path;
        if (this._player) {
            this._player.load(path);
        } else {
            // Without an audio engine the sound is silent but ready.
            var self = this;
            setTimeout(function () { dispatch(self, new Event('canplaythrough'), true); }, 0);
        }
    };
    HTMLAudioElement.prototype.onLoadError = function () {
        if (this._player && typeof this._player.onLoadError === 'function') this._player.onLoadError();
        else {
            var self = this;
            setTimeout(function () { dispatch(self, new Event('error'), true); }, 0);
        }
    };
    Object.defineProperty(HTMLAudioElement.prototype, 'src', {
        get: function () { return this._src; },
        set: function (value) {
            var src = value === undefined || value === null ? '' : String(value);
            if (!src || src === this._src) return;
            var self = this;
            this._src = src;
            var load = ++this._load;
            downloadShared(src, function (path, code) {
                if (self._load !== load) return;
                if (path) {
                    self._loadPath(path);
                } else {
                    downloadFailed(src, code);
                    self.onLoadError();
                }
            });
        },
        configurable: true
    });
    ['autoplay', 'loop'].forEach(function (name) {
        Object.defineProperty(HTMLAudioElement.prototype, name, {
            get: function () { return this._player ? !!this._player[name] : !!this['_' + name]; },
            set: function (v) { if (this._player) this._player[name] = !!v; else this['_' + name] = !!v; },
            configurable: true
        });
    });
    Object.defineProperty(HTMLAudioElement.prototype, 'duration', {
        get: function () { return this._player ? this._player.duration : 0; }, configurable: true
    });
    Object.defineProperty(HTMLAudioElement.prototype, 'currentTime', {
        get: function () { return this._player ? this._player.currentTime : 0; },
        set: function (v) { if (this._player) this._player.currentTime = Number(v) || 0; },
        configurable: true
    });
    Object.defineProperty(HTMLAudioElement.prototype, 'volume', {
        get: function () { return this._player ? this._player.volume : this._volume; },
        set: function (v) { if (this._player) this._player.volume = Number(v) || 0; else this._volume = Number(v) || 0; },
        configurable: true
    });
    Object.defineProperty(HTMLAudioElement.prototype, 'paused', {
        get: function () { return this._player ? !!this._player.paused : this._paused; }, configurable: true
    });
    HTMLAudioElement.prototype.play = function () {
        if (this._player) this._player.play();
        else this._paused = false;
        return typeof Promise === 'function' ? Promise.resolve() : undefined;
    };
    HTMLAudioElement.prototype.pause = function () {
        if (this._player) this._player.pause();
        else this._paused = true;
    };
    HTMLAudioElement.prototype.load = function () {};
    HTMLAudioElement.prototype.canPlayType = function (type) {
        return /audio\/(mpeg|mp3|mp4|aac|x-m4a|wav|x-wav|ogg)/.test(String(type)) ? 'probably' : '';
    };
    HTMLAudioElement.prototype.setAttribute = function (name, value) { this[name] = value; };
    HTMLAudioElement.prototype.getAttribute = function (name) { return this[name] === undefined ? null : this[name]; };
    HTMLAudioElement.prototype.cloneNode = function () {
        var copy = new HTMLAudioElement();
        copy._src = this._src;
        if (this._path) copy._loadPath(this._path);
        else if (this._src) { copy._src = ''; copy.src = this._src; }
        return copy;
    };
    window.HTMLAudioElement = HTMLAudioElement;
    window.Audio = HTMLAudioElement;

    // WebSocket -------------------------------------------------------------------
    function WebSocket(url, protocols) {
        if (!native.WebSocket) throw new Error('WebSocket is not available');
        var self = this;
        this.url = String(url);
        this.readyState = 0;
        this.binaryType = 'arraybuffer';
        this.bufferedAmount = 0;
        this.extensions = '';
        this.protocol = '';
        this._closeCode = undefined;
        this._closeReason = '';
        var list = protocols === undefined ? '' : (Array.isArray(protocols) ? protocols.join(',') : String(protocols));
        var socket = new native.WebSocket();
        Object.defineProperty(this, '_socket', { value: socket, writable: true, configurable: true });
        socket.open(this.url, list, {
            onOpen: function (protocol) {
                self.readyState = 1;
                self.protocol = protocol ? String(protocol) : '';
                dispatch(self, new Event('open'), true);
            },
            onMsg: function (data) {
                if (self.binaryType === 'blob' && data instanceof ArrayBuffer && window.Blob) data = new window.Blob([data]);
                dispatch(self, new Event('message', { data: data, origin: 'local', ports: -1, source: null }), true);
            },
            onError: function (message) {
                self.readyState = 3;
                dispatch(self, new Event('error', { message: message }), true);
            },
            onClose: function (code, reason) {
                self.readyState = 3;
                var c = typeof code === 'number' && code > 0 ? code : (self._closeCode !== undefined ? self._closeCode : 1005);
                var r = reason ? String(reason) : self._closeReason;
                dispatch(self, new Event('close', { code: c, reason: r, wasClean: c === 1000 || c === self._closeCode }), true);
            }
        });
    }
    makeEventTarget(WebSocket.prototype);
    WebSocket.CONNECTING = WebSocket.prototype.CONNECTING = 0;
    WebSocket.OPEN = WebSocket.prototype.OPEN = 1;
    WebSocket.CLOSING = WebSocket.prototype.CLOSING = 2;
    WebSocket.CLOSED = WebSocket.prototype.CLOSED = 3;
    WebSocket.prototype.send = function (data) {
        if (this.readyState === 0) {
            var error = new Error('InvalidStateError: the connection is not open yet');
            error.name = 'InvalidStateError';
            throw error;
        }
        if (this.readyState !== 1) return;
        if (data instanceof DataView) data = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
        else if (window.Blob && data instanceof window.Blob) data = data.data;
        else if (!(data instanceof ArrayBuffer) && !ArrayBuffer.isView(data)) data = String(data);
        this._socket.send(data);
    };
    WebSocket.prototype.close = function (code, reason) {
        if (this.readyState >= 2) return;
        this.readyState = 2;
        if (code !== undefined) this._closeCode = Number(code);
        if (reason !== undefined) this._closeReason = String(reason);
        this._socket.close(code === undefined ? 1000 : Number(code), reason === undefined ? '' : String(reason));
    };
    window.WebSocket = WebSocket;

    // Video, anchor, input and text area elements -------------------------------------
    var VideoProto = native.HTMLVideoElement ? native.HTMLVideoElement.prototype : null;
    if (VideoProto) {
        VideoProto.nativeDomInit = function () {
            if (this._video !== undefined) return;
            withStyle(this);
            this.style.position = 'absolute';
            this.style.top = '0px';
            this.style.left = '0px';
            this.style.zIndex = '-88888';
            Object.defineProperty(this, '_video', { value: native.NativeVideo ? new native.NativeVideo() : null, writable: true, configurable: true });
            // The player's events reach the element's own listeners; an
            // error carries the player's description as its message.
            var self = this;
            if (this._video && typeof this._video.addEventListener === 'function') {
                ['canplay', 'ended', 'error', 'waiting'].forEach(function (type) {
                    self._video.addEventListener(type, function (message) {
                        dispatch(self, new Event(type, message === undefined ? undefined : { message: String(message) }), true);
                    });
                });
            }
        };
        VideoProto.load = function () {
            var self = this;
            var src = this._videoSrc;
            if (!src) return;
            downloadShared(src, function (path, code) {
                if (!path) {
                    downloadFailed(src, code);
                    return;
                }
                if (self._video) {
                    self._video.src = path;
                    if (typeof self._video.load === 'function') self._video.load();
                }
            });
        };
        Object.defineProperty(VideoProto, 'src', {
            get: function () { return this._videoSrc || ''; },
            set: function (v) { this._videoSrc = String(v); },
            configurable: true
        });
        ['play', 'pause'].forEach(function (name) {
            VideoProto[name] = function () {
                if (this._video && typeof this._video[name] === 'function') this._video[name]();
            };
        });
        ['currentTime', 'duration', 'volume', 'videoWidth', 'videoHeight'].forEach(function (name) {
            Object.defineProperty(VideoProto, name, {
                get: function () {
                    if (!this._video) return 0;
                    var key = name === 'videoWidth' ? 'width' : (name === 'videoHeight' ? 'height' : name);
                    return this._video[key];
                },
                set: function (v) { if (this._video) this._video[name] = v; },
                configurable: true
            });
        });
        VideoProto.canPlayType = function () { return false; };
    }
    var AnchorProto = native.HTMLAnchorElement ? native.HTMLAnchorElement.prototype : null;
    if (AnchorProto) {
        var anchorDispatch = AnchorProto.dispatchEvent;
        AnchorProto.dispatchEvent = function (event) {
            if (event && event.type === 'MouseEvents') {
                native.saveToFile(String(this.download), String(this.href));
                return true;
            }
            return anchorDispatch ? anchorDispatch.call(this, event) : true;
        };
        Object.defineProperty(AnchorProto, 'pathname', { get: function () { return ''; }, configurable: true });
    }

    // Input and text area elements: the engine's text input box edits the
    // focused one.
    var InputProto = native.HTMLInputElement ? native.HTMLInputElement.prototype : null;
    var TextAreaProto = native.HTMLTextAreaElement ? native.HTMLTextAreaElement.prototype : null;
    var focusedField = null;
    var focusedFieldId = 0;
    var nextFieldId = 1;
    function fieldState(el) {
        if (!el.__field) {
            var initial = typeof el.getAttribute === 'function' ? el.getAttribute('value') : null;
            var type = typeof el.getAttribute === 'function' ? el.getAttribute('type') : null;
            Object.defineProperty(el, '__field', {
                value: { value: initial === null ? '' : String(initial), type: type === null ? 'text' : String(type) },
                configurable: true
            });
        }
        return el.__field;
    }
    function fieldBox(el, multiLine) {
        withStyle(el);
        var style = el.style;
        var rect = typeof style.getWindowRect === 'function' ? style.getWindowRect()
            : { x: 0, y: 0, scaleX: 1, scaleY: 1, width: 0, height: 0 };
        var values = style.__values || {};
        var paddingText = String(style.padding || values.padding || '0');
        var paddings = paddingText.split(/\s+/);
        var padding = parseFloat(paddings.length >= 3 ? paddings[2] : paddings[0]) || 0;
        var fontSize = parseFloat(style.fontSize || values.fontSize || 16) || 16;
        var colour = values.colorValue !== undefined ? (values.colorValue >>> 8) : 0;
        var vertical = multiLine ? 'top' : 'middle';
        if (values.verticalAlign) vertical = values.verticalAlign;
        return {
            inputType: fieldState(el).type,
            text: fieldState(el).value,
            maxLength: el.maxLength,
            x: rect.x,
            y: rect.y,
            w: rect.width * rect.scaleX,
            h: (rect.height + padding) * rect.scaleY,
            font_size: fontSize * rect.scaleY,
            font_color: colour,
            textAlign: style.textAlign || values.textAlign || 'left',
            verticalAlign: vertical
        };
    }
    [[InputProto, 1], [TextAreaProto, 2]].forEach(function (entry) {
        var proto = entry[0];
        var kind = entry[1];
        if (!proto) return;
        Object.defineProperty(proto, 'value', {
            get: function () { return fieldState(this).value; },
            set: function (v) {
                fieldState(this).value = v === undefined || v === null ? '' : String(v);
                if (focusedField === this && native.textInput) {
                    var box = fieldBox(this, kind === 2);
                    native.textInput.setText(fieldState(this).value, box.font_color);
                }
            },
            configurable: true
        });
        Object.defineProperty(proto, 'type', {
            get: function () { return fieldState(this).type; },
            set: function (v) {
                fieldState(this).type = String(v);
                if (focusedField === this && native.textInput) native.textInput.show(kind, focusedFieldId, JSON.stringify(fieldBox(this, kind === 2)));
            },
            configurable: true
        });
        Object.defineProperty(proto, 'maxLength', {
            get: function () {
                var text = typeof this.getAttribute === 'function' ? this.getAttribute('maxlength') : null;
                var n = text === null ? -1 : parseInt(text, 10);
                return isNaN(n) ? -1 : n;
            },
            set: function (v) { this.setAttribute('maxlength', String(v)); },
            configurable: true
        });
        proto.focus = function () {
            if (focusedField === this) return;
            if (focusedField) focusedField.blur();
            focusedField = this;
            focusedFieldId = nextFieldId++;
            if (native.textInput) native.textInput.show(kind, focusedFieldId, JSON.stringify(fieldBox(this, kind === 2)));
            dispatch(this, new Event('focus'), true);
        };
        proto.blur = function () {
            if (focusedField !== this) return;
            focusedField = null;
            if (native.textInput) native.textInput.hide();
            dispatch(this, new Event('blur'), true);
        };
        proto.onHeightChanged = function () {
            if (kind !== 2 || focusedField !== this || !native.textInput) return;
            var box = fieldBox(this, true);
            native.textInput.setBound(JSON.stringify({ y: box.y, height: box.h }));
        };
    });
    if (native.textInput) {
        native.textInput.notify = function (type, value) {
            var field = focusedField;
            if (!field) return;
            if (type === 1) {
                fieldState(field).value = String(value);
                dispatch(field, new Event('input'), true);
            } else if (type === 2 && Number(value) === focusedFieldId) {
                field.blur();
            }
        };
    }

    // The native display list's glue, when the page runs on it.
    if (global.nativeRender) {
        var nrBuffer = new Int32Array(800000);
        nrBuffer[0] = 0;
        nrBuffer[1] = 2;
        var nrModuleCallbacks = [];
        var nrStarted = false;
        native.nrCommandBuffer = nrBuffer;
        native.forHitTest = false;
        native.nrABIVersion = 5;
        native.nrMinNimboVersion = '5.2.14';
        native.nrParticleABIVersion = 1;
        native.addModuleCallback = function (callback) {
            if (typeof callback === 'function') nrModuleCallbacks.push(callback);
        };
        native.initNativeRender = function () {
            if (nrStarted) return;
            nrStarted = true;
            native.nrInit();
            nrModuleCallbacks.forEach(function (callback) { callSafely(callback, null, []); });
            if (typeof framework.startTick === 'function') {
                var last = native.performanceNow();
                framework.startTick(function () {
                    var now = native.performanceNow();
                    native.nrUpdateCallbackList(now - last);
                    last = now;
                    return false;
                }, null);
            }
        };
        native.updateNativeRender = function () {
            if (nrBuffer[0] <= 0) return;
            native.nrUpdate(nrBuffer);
            nrBuffer[0] = 0;
            nrBuffer[1] = 2;
        };
        native.activateBuffer = function (buffer) {
            if (buffer) native.nrActiveBuffer(buffer.$nrId || buffer.id || 0, buffer.width || 0, buffer.height || 0);
            else native.nrActiveBuffer(0, window.innerWidth, window.innerHeight);
        };
    }

    // document.createElement makes the media classes above for their tags.
    var createDomElement = document.createElement;
    document.createElement = function (tagName) {
        var tag = String(tagName).toLowerCase();
        if (tag === 'img' || tag === 'image') return new HTMLImageElement();
        if (tag === 'audio') return new HTMLAudioElement();
        return createDomElement.apply(document, arguments);
    };
    // ==================================================================
    // End of network and media classes
    // ==================================================================

    // Messages from the host ---------------------------------------------------------
    native.invokeCallback = function (json) {
        if (global.nimbo) {
            if (typeof native.receivedPluginInfo === 'function') native.receivedPluginInfo(json);
            return;
        }
        var message;
        try {
            message = JSON.parse(json);
        } catch (e) {
            log(3, 'invokeCallback: ' + (e && e.message));
            return;
        }
        var fn = message && window[message.functionName];
        if (typeof fn === 'function') fn(message.value);
        else log(3, 'window["' + (message && message.functionName) + '"] is undefined!');
    };

    if (runtimeMode === 0) {
        var getSystemInfoText = native.getSystemInfo;
        if (typeof getSystemInfoText === 'function') {
            window.getSystemInfo = native.getSystemInfo = function () {
                var text = getSystemInfoText.apply(native, arguments);
                try {
                    return typeof text === 'string' ? JSON.parse(text) : text;
                } catch (e) {
                    return {};
                }
            };
        }
        window.nativeLoadArchive = function (url, callbacks) {
            var c = callbacks || {};
            native.loadResource(String(url), 'GET', '{}', '', false, {
                onHeader: function (headers, status) { this.status = status; },
                onSuccess: function (u, path) {
                    if (this.status !== undefined && this.status !== 200) {
                        this.onError(JSON.stringify({ url: u, code: this.status }));
                        return;
                    }
                    if (native.loadArchive(path)) {
                        if (typeof c.success === 'function') c.success();
                    } else if (typeof c.error === 'function') {
                        c.error();
                    }
                },
                onError: function (text) {
                    var code = 0;
                    try { code = JSON.parse(text).code; } catch (e) { /* not JSON */ }
                    log(3, 'Downloading ' + url + ' FAILED. errorCode: ' + code);
                    if (typeof c.error === 'function') c.error();
                },
                onTimeout: function (text) { this.onError(text); }
            }, 0);
        };
        window.closeLoadingView = function () {
            if (framework.ExternalInterface && typeof framework.ExternalInterface.call === 'function') {
                framework.ExternalInterface.call('@nimboCustomGameStarted', '1');
            }
        };
        window.ExternalInterface = {
            call: function (name, value) {
                native.sendInfoToPlugin(JSON.stringify({ functionName: name, value: value }));
            },
            addCallback: function (name, fn) {
                if (framework.ExternalInterface && typeof framework.ExternalInterface.addCallback === 'function') {
                    framework.ExternalInterface.addCallback(name, fn);
                }
            }
        };
    }

    // ==================================================================
    // Local and session storage
    // ==================================================================
    function StorageError(name, message, code) {
        this.name = name;
        this.message = message;
        this.code = code || 0;
    }
    StorageError.prototype = Object.create(Error.prototype);
    StorageError.prototype.constructor = StorageError;
    StorageError.prototype.toString = function () { return this.name + ': ' + this.message; };
    var domErrorCodes = { IndexSizeError: 1, SyntaxError: 12, NotFoundError: 8, InvalidStateError: 11, QuotaExceededError: 22, DataError: 0,
        ConstraintError: 0, VersionError: 0, TransactionInactiveError: 0, ReadOnlyError: 0, UnknownError: 0,
        AbortError: 20 };
    function domError(name, message) {
        var Ctor = typeof global.DOMException === 'function' ? global.DOMException : null;
        if (Ctor && Ctor !== StorageError) {
            try { return new Ctor(message || name, name); } catch (e) { /* older engines */ }
        }
        return new StorageError(name, message || name, domErrorCodes[name] || 0);
    }
    if (typeof global.DOMException !== 'function') global.DOMException = StorageError;

    function makeStorage(prefix, keyList) {
        var storage = {
            getItem: function (key) {
                var v = native[prefix + 'GetItem'](String(key));
                return v === undefined ? null : v;
            },
            setItem: function (key, value) {
                if (native[prefix + 'SetItem'](String(key), String(value)) === false) {
                    throw domError('QuotaExceededError',
                        "Failed to execute 'setItem' on 'Storage': Setting the value of '" + key +
                        "' exceeded the quota.");
                }
            },
            removeItem: function (key) { native[prefix + 'RemoveItem'](String(key)); },
            clear: function () { native[prefix + 'Clear'](); },
            key: function (index) {
                var keys = keyList();
                index = Number(index) || 0;
                return index >= 0 && index < keys.length ? keys[index] : null;
            }
        };
        Object.defineProperty(storage, 'length', { get: function () { return keyList().length; }, configurable: true });
        if (typeof Proxy !== 'function') return storage;
        // Games also use the store as an object (localStorage.best = 5): other
        // names than the methods' read and write items.
        return new Proxy(storage, {
            get: function (target, name) {
                if (typeof name === 'symbol' || name in target) return target[name];
                var v = target.getItem(name);
                return v === null ? undefined : v;
            },
            set: function (target, name, value) {
                if (typeof name === 'symbol' || name in target) target[name] = value;
                else target.setItem(name, value);
                return true;
            },
            has: function (target, name) {
                return name in target || (typeof name !== 'symbol' && target.getItem(name) !== null);
            },
            deleteProperty: function (target, name) {
                if (typeof name !== 'symbol' && !(name in target)) target.removeItem(name);
                return true;
            },
            ownKeys: function () { return keyList().slice(); },
            getOwnPropertyDescriptor: function (target, name) {
                if (typeof name === 'symbol' || name in target) return Object.getOwnPropertyDescriptor(target, name);
                var v = target.getItem(name);
                return v === null ? undefined : { value: v, writable: true, enumerable: true, configurable: true };
            }
        });
    }
    function localKeys() {
        try {
            var info = JSON.parse(native.localStorageGetItemKeyList() || '{}');
            return info.keys || [];
        } catch (e) {
            return [];
        }
    }
    global.localStorage = makeStorage('localStorage', localKeys);
    // The engine keeps no key list of session maps.
    global.sessionStorage = makeStorage('sessionStorage', function () { return []; });

    // ==================================================================
    // indexedDB over the engine's SQLite-backed database objects
    // ==================================================================
    var nativeIDB = native.indexedDB;
    function later(fn) { setTimeout(fn, 0); }
    function isKey(k) {
        return (typeof k === 'number' && k === k) || typeof k === 'string';
    }
    function compareKeys(a, b) {
        var ta = typeof a === 'number' ? 0 : 1, tb = typeof b === 'number' ? 0 : 1;
        if (ta !== tb) return ta < tb ? -1 : 1;
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    function checkKey(k) {
        if (!isKey(k)) throw domError('DataError', 'The parameter is not a valid key.');
        return k;
    }

    function IDBKeyRange(lower, upper, lowerOpen, upperOpen) {
        this.lower = lower;
        this.upper = upper;
        this.lowerOpen = !!lowerOpen;
        this.upperOpen = !!upperOpen;
    }
    IDBKeyRange.prototype.includes = function (key) {
        if (this.lower !== undefined) {
            var c = compareKeys(key, this.lower);
            if (c < 0 || (c === 0 && this.lowerOpen)) return false;
        }
        if (this.upper !== undefined) {
            var d = compareKeys(key, this.upper);
            if (d > 0 || (d === 0 && this.upperOpen)) return false;
        }
        return true;
    };
    IDBKeyRange.only = function (v) { return new IDBKeyRange(checkKey(v), v, false, false); };
    IDBKeyRange.lowerBound = function (v, open) { return new IDBKeyRange(checkKey(v), undefined, open, true); };
    IDBKeyRange.upperBound = function (v, open) { return new IDBKeyRange(undefined, checkKey(v), true, open); };
    IDBKeyRange.bound = function (l, u, lo, uo) {
        checkKey(l); checkKey(u);
        if (compareKeys(l, u) > 0) throw domError('DataError', 'The lower key is greater than the upper key.');
        return new IDBKeyRange(l, u, lo, uo);
    };
    global.IDBKeyRange = IDBKeyRange;
    function inRange(query, key) {
        if (query === undefined || query === null) return true;
        if (query instanceof IDBKeyRange) return query.includes(key);
        return compareKeys(key, query) === 0;
    }

    function IDBRequest(source, transaction) {
        makeEventTarget(this);
        this.result = undefined;
        this.error = null;
        this.readyState = 'pending';
        this.source = source || null;
        this.transaction = transaction || null;
        this.onsuccess = null;
        this.onerror = null;
        if (transaction) transaction._pending++;
    }
    function requestSucceeded(request, result) {
        request.readyState = 'done';
        request.result = result;
        try {
            dispatch(request, new Event('success'), true);
        } catch (e) {
            reportLater(e);
        }
        if (request.transaction) request.transaction._finished();
    }
    function requestFailed(request, name) {
        request.readyState = 'done';
        request.error = domError(name || 'UnknownError');
        var event = new Event('error');
        event.target = request;
        try {
            dispatch(request, event, true);
        } catch (e) {
            reportLater(e);
        }
        var t = request.transaction;
        if (t) {
            t.error = request.error;
            dispatch(t, event, true);
            t._finished();
        }
    }
    // The engine's callback object for one request; `map` turns the engine's
    // answer into the request's result.
    function answer(request, map) {
        return {
            onSuccess: function (value) {
                var result;
                try {
                    result = map ? map(value) : undefined;
                } catch (e) {
                    requestFailed(request, 'UnknownError');
                    return;
                }
                requestSucceeded(request, result);
            },
            onError: function (name) { requestFailed(request, typeof name === 'string' ? name : 'UnknownError'); }
        };
    }
    function parseRow(text) { return text ? JSON.parse(text) : undefined; }
    function parseRows(text) { return text ? JSON.parse(text) : []; }

    function IDBTransaction(db, names, mode) {
        makeEventTarget(this);
        this.db = db;
        this.mode = mode || 'readonly';
        this.objectStoreNames = names;
        this.error = null;
        this.oncomplete = null;
        this.onerror = null;
        this.onabort = null;
        this._pending = 0;
        this._state = 'active';
        var self = this;
        later(function () { self._settle(); });
    }
    IDBTransaction.prototype._finished = function () {
        this._pending--;
        var self = this;
        later(function () { self._settle(); });
    };
    IDBTransaction.prototype._settle = function () {
        if (this._state !== 'active' || this._pending > 0) return;
        this._state = 'finished';
        dispatch(this, new Event('complete'), true);
    };
    IDBTransaction.prototype.objectStore = function (name) {
        if (this._state !== 'active') throw domError('InvalidStateError', 'The transaction has finished.');
        if (!this.db._native.trans_objectStore(String(name))) {
            throw domError('NotFoundError', 'One of the specified object stores was not found.');
        }
        return new IDBObjectStore(this, String(name));
    };
    IDBTransaction.prototype.abort = function () {
        if (this._state !== 'active') throw domError('InvalidStateError', 'The transaction has finished.');
        // A version change is undone whole; elsewhere writes already made
        // stay, each one committed as it ran.
        if (this.mode === 'versionchange') this.db._native.db_abortUpgrade();
        this._state = 'aborted';
        this.error = domError('AbortError', 'The transaction was aborted.');
        dispatch(this, new Event('abort'), true);
    };
    IDBTransaction.prototype.commit = function () {};

    function storeRequest(store, map, start) {
        var request = new IDBRequest(store, store.transaction);
        start(answer(request, map));
        return request;
    }
    function writable(store) {
        if (store.transaction.mode === 'readonly') {
            throw domError('ReadOnlyError', 'The transaction is read-only.');
        }
    }

    function IDBObjectStore(transaction, name) {
        this.transaction = transaction;
        this.name = name;
        this._db = transaction.db._native;
        this._keyColumn = this._db.store_getKeyPath(name);
        var kp = transaction.db._keyPaths[name];
        this.keyPath = kp !== undefined ? kp : this._db.store_getKeyPath(name);
        this.autoIncrement = !!this._db.store_isAutoIncrement(name);
    }
    Object.defineProperty(IDBObjectStore.prototype, 'indexNames', {
        get: function () {
            var list = JSON.parse(this._db.store_getIndexes(this.name) || '[]').map(function (i) { return i.name; });
            list.contains = function (n) { return this.indexOf(n) >= 0; };
            return list;
        }
    });
    IDBObjectStore.prototype._keyOf = function (row) { return row[this._keyColumn]; };
    IDBObjectStore.prototype._write = function (method, value, key) {
        writable(this);
        // Records are rows of properties: a value that has none to keep is
        // refused rather than stored empty.
        if (value === null || typeof value !== 'object' || Array.isArray(value)) {
            throw domError('DataError', 'Only objects can be stored in this object store.');
        }
        if (key !== undefined && key !== null) checkKey(key);
        var store = this;
        var keyColumn = this._keyColumn;
        return storeRequest(this, function (text) {
            var k = JSON.parse(text);
            // A generated key goes into the value, as a browser writes it.
            if (store.autoIncrement && store.keyPath && value && typeof value === 'object' &&
                value[store.keyPath] === undefined) {
                try { value[store.keyPath] = k; } catch (e) { /* frozen value */ }
            }
            return k;
        }, function (cb) {
            if (method === 'add') store._db.store_add(store.name, cb, value, key);
            else store._db.store_put(store.name, cb, keyColumn, value, key);
        });
    };
    IDBObjectStore.prototype.add = function (value, key) { return this._write('add', value, key); };
    IDBObjectStore.prototype.put = function (value, key) { return this._write('put', value, key); };
    IDBObjectStore.prototype._rows = function (map) {
        var store = this;
        return storeRequest(this, function (text) { return map(parseRows(text)); },
            function (cb) { store._db.store_openCursor(store.name, cb); });
    };
    IDBObjectStore.prototype.get = function (query) {
        var store = this;
        if (query instanceof IDBKeyRange) {
            return this._rows(function (rows) {
                for (var i = 0; i < rows.length; i++) if (query.includes(store._keyOf(rows[i]))) return rows[i];
                return undefined;
            });
        }
        checkKey(query);
        return storeRequest(this, parseRow, function (cb) { store._db.store_get(store.name, cb, '', query); });
    };
    IDBObjectStore.prototype.getAll = function (query, count) {
        var store = this;
        return this._rows(function (rows) {
            var out = rows.filter(function (r) { return inRange(query, store._keyOf(r)); });
            return count > 0 ? out.slice(0, count) : out;
        });
    };
    IDBObjectStore.prototype.getAllKeys = function (query, count) {
        var store = this;
        return this._rows(function (rows) {
            var out = rows.map(function (r) { return store._keyOf(r); }).filter(function (k) { return inRange(query, k); });
            return count > 0 ? out.slice(0, count) : out;
        });
    };
    IDBObjectStore.prototype.count = function (query) {
        var store = this;
        if (query instanceof IDBKeyRange) {
            return this._rows(function (rows) {
                return rows.filter(function (r) { return query.includes(store._keyOf(r)); }).length;
            });
        }
        if (query !== undefined && query !== null) checkKey(query);
        return storeRequest(this, function (n) { return n; },
            function (cb) { store._db.store_count(store.name, cb, query); });
    };
    IDBObjectStore.prototype['delete'] = function (query) {
        writable(this);
        var store = this;
        if (query instanceof IDBKeyRange) {
            var request = new IDBRequest(store, store.transaction);
            store._db.store_openCursor(store.name, {
                onSuccess: function (text) {
                    var keys = parseRows(text).map(function (r) { return store._keyOf(r); })
                        .filter(function (k) { return query.includes(k); });
                    var left = keys.length, failed = false;
                    if (!left) return requestSucceeded(request, undefined);
                    keys.forEach(function (k) {
                        store._db.store_delete(store.name, {
                            onSuccess: function () { if (--left === 0 && !failed) requestSucceeded(request, undefined); },
                            onError: function (name) { if (!failed) { failed = true; requestFailed(request, name); } }
                        }, k);
                    });
                },
                onError: function (name) { requestFailed(request, name); }
            });
            return request;
        }
        checkKey(query);
        return storeRequest(this, null, function (cb) { store._db.store_delete(store.name, cb, query); });
    };
    IDBObjectStore.prototype.clear = function () {
        writable(this);
        var store = this;
        return storeRequest(this, null, function (cb) { store._db.store_clear(store.name, cb); });
    };
    IDBObjectStore.prototype.createIndex = function (name, keyPath, options) {
        if (typeof keyPath !== 'string') throw domError('InvalidAccessError', 'Only single-property key paths are supported.');
        if (this.indexNames.contains(String(name))) {
            throw domError('ConstraintError', "An index with the specified name already exists.");
        }
        var unique = !!(options && options.unique);
        if (!this._db.store_createIndex(this.name, String(name), keyPath, unique)) {
            throw domError('ConstraintError', 'The index could not be created.');
        }
        return new IDBIndex(this, String(name), keyPath, unique);
    };
    IDBObjectStore.prototype.deleteIndex = function (name) {
        if (!this._db.store_deleteIndex(this.name, String(name))) {
            throw domError('NotFoundError', 'The specified index was not found.');
        }
    };
    IDBObjectStore.prototype.index = function (name) {
        var list = JSON.parse(this._db.store_getIndexes(this.name) || '[]');
        for (var i = 0; i < list.length; i++) {
            if (list[i].name === String(name)) return new IDBIndex(this, list[i].name, list[i].keyPath, list[i].unique);
        }
        throw domError('NotFoundError', 'The specified index was not found.');
    };
    IDBObjectStore.prototype._cursor = function (query, direction, keyOf, valuesToo) {
        var store = this;
        var request = new IDBRequest(this, this.transaction);
        this._db.store_openCursor(this.name, {
            onSuccess: function (text) {
                var rows = parseRows(text).filter(function (r) {
                    var k = keyOf(r);
                    return k !== undefined && inRange(query, k);
                });
                rows.sort(function (a, b) {
                    return compareKeys(keyOf(a), keyOf(b)) || compareKeys(store._keyOf(a), store._keyOf(b));
                });
                var dir = direction || 'next';
                if (dir === 'prev' || dir === 'prevunique') rows.reverse();
                if (dir === 'nextunique' || dir === 'prevunique') {
                    rows = rows.filter(function (r, i) { return i === 0 || compareKeys(keyOf(r), keyOf(rows[i - 1])) !== 0; });
                }
                new IDBCursor(request, store, rows, keyOf, dir, valuesToo)._move(1);
            },
            onError: function (name) { requestFailed(request, name); }
        });
        return request;
    };
    IDBObjectStore.prototype.openCursor = function (query, direction) {
        var store = this;
        return this._cursor(query, direction, function (r) { return store._keyOf(r); }, true);
    };
    IDBObjectStore.prototype.openKeyCursor = function (query, direction) {
        var store = this;
        return this._cursor(query, direction, function (r) { return store._keyOf(r); }, false);
    };

    function IDBIndex(store, name, keyPath, unique) {
        this.objectStore = store;
        this.name = name;
        this.keyPath = keyPath;
        this.unique = !!unique;
        this.multiEntry = false;
    }
    IDBIndex.prototype._keyOf = function (row) { return row[this.keyPath]; };
    IDBIndex.prototype._matching = function (query, map) {
        var index = this;
        return this.objectStore._rows(function (rows) {
            var out = rows.filter(function (r) {
                var k = index._keyOf(r);
                return k !== undefined && inRange(query, k);
            });
            out.sort(function (a, b) {
                return compareKeys(index._keyOf(a), index._keyOf(b)) ||
                    compareKeys(index.objectStore._keyOf(a), index.objectStore._keyOf(b));
            });
            return map(out);
        });
    };
    IDBIndex.prototype.get = function (query) {
        return this._matching(query, function (rows) { return rows[0]; });
    };
    IDBIndex.prototype.getKey = function (query) {
        var store = this.objectStore;
        return this._matching(query, function (rows) { return rows.length ? store._keyOf(rows[0]) : undefined; });
    };
    IDBIndex.prototype.getAll = function (query, count) {
        return this._matching(query, function (rows) { return count > 0 ? rows.slice(0, count) : rows; });
    };
    IDBIndex.prototype.getAllKeys = function (query, count) {
        var store = this.objectStore;
        return this._matching(query, function (rows) {
            var keys = rows.map(function (r) { return store._keyOf(r); });
            return count > 0 ? keys.slice(0, count) : keys;
        });
    };
    IDBIndex.prototype.count = function (query) {
        return this._matching(query, function (rows) { return rows.length; });
    };
    IDBIndex.prototype.openCursor = function (query, direction) {
        var index = this;
        return this.objectStore._cursor(query, direction, function (r) { return index._keyOf(r); }, true);
    };
    IDBIndex.prototype.openKeyCursor = function (query, direction) {
        var index = this;
        return this.objectStore._cursor(query, direction, function (r) { return index._keyOf(r); }, false);
    };

    // Walks the rows the engine returned; update and delete write through to
    // the store at once.
    function IDBCursor(request, store, rows, keyOf, direction, valuesToo) {
        this._request = request;
        this._store = store;
        this._rows = rows;
        this._keyOf = keyOf;
        this._pos = -1;
        this._valuesToo = valuesToo;
        this.source = store;
        this.direction = direction;
        this.key = undefined;
        this.primaryKey = undefined;
        if (valuesToo) this.value = undefined;
    }
    IDBCursor.prototype._move = function (step) {
        var self = this;
        this._pos += step;
        later(function () {
            var row = self._rows[self._pos];
            var request = self._request;
            if (!row) {
                self._done = true;
                requestSucceeded(request, null);
                return;
            }
            self.key = self._keyOf(row);
            self.primaryKey = self._store._keyOf(row);
            if (self._valuesToo) self.value = row;
            requestSucceeded(request, self);
        });
    };
    IDBCursor.prototype['continue'] = function (key) {
        this._request.readyState = 'pending';
        if (this._done) throw domError('InvalidStateError', 'The cursor is being iterated or has iterated past its end.');
        if (this._request.transaction) this._request.transaction._pending++;
        if (key !== undefined) {
            checkKey(key);
            var forward = this.direction.indexOf('prev') !== 0;
            var i = this._pos + 1;
            while (i < this._rows.length) {
                var c = compareKeys(this._keyOf(this._rows[i]), key);
                if (forward ? c >= 0 : c <= 0) break;
                i++;
            }
            this._pos = i - 1;
        }
        this._move(1);
    };
    IDBCursor.prototype.advance = function (count) {
        count = Number(count);
        if (!(count > 0)) throw new TypeError('A count of 0 is not allowed.');
        if (this._done) throw domError('InvalidStateError', 'The cursor is being iterated or has iterated past its end.');
        if (this._request.transaction) this._request.transaction._pending++;
        this._move(Math.floor(count));
    };
    IDBCursor.prototype.continuePrimaryKey = function (key, primaryKey) {
        checkKey(key); checkKey(primaryKey);
        var i = this._pos + 1;
        while (i < this._rows.length) {
            var r = this._rows[i];
            var c = compareKeys(this._keyOf(r), key);
            if (c > 0 || (c === 0 && compareKeys(this._store._keyOf(r), primaryKey) >= 0)) break;
            i++;
        }
        this._pos = i - 1;
        if (this._request.transaction) this._request.transaction._pending++;
        this._move(1);
    };
    IDBCursor.prototype.update = function (value) {
        var store = this._store;
        writable(store);
        var key = this.primaryKey;
        // In-line keys must not change under the cursor.
        if (store.keyPath && value && typeof value === 'object' && value[store.keyPath] !== undefined &&
            compareKeys(value[store.keyPath], key) !== 0) {
            throw domError('DataError', 'The key of the new value differs from the cursor\u2019s key.');
        }
        if (this._valuesToo) this.value = value;
        return storeRequest(store, function (text) { return JSON.parse(text); }, function (cb) {
            store._db.store_put(store.name, cb, store._keyColumn, value, key);
        });
    };
    IDBCursor.prototype['delete'] = function () {
        var store = this._store;
        writable(store);
        var key = this.primaryKey;
        return storeRequest(store, null, function (cb) { store._db.store_delete(store.name, cb, key); });
    };

    function IDBDatabase(nativeDb, name) {
        makeEventTarget(this);
        this._native = nativeDb;
        this._keyPaths = {};
        this._upgrade = null;
        this.name = name;
        this.onversionchange = null;
        this.onclose = null;
        this.onerror = null;
        this.onabort = null;
    }
    Object.defineProperty(IDBDatabase.prototype, 'version', {
        get: function () { return this._native.db_getVersion(); }
    });
    Object.defineProperty(IDBDatabase.prototype, 'objectStoreNames', {
        get: function () {
            var list = this._native.db_objectStoreNames() || [];
            list.contains = function (n) { return this.indexOf(n) >= 0; };
            return list;
        }
    });
    IDBDatabase.prototype.createObjectStore = function (name, options) {
        if (!this._upgrade) throw domError('InvalidStateError', 'The database is not running a version change transaction.');
        name = String(name);
        if (this._native.trans_objectStore(name)) {
            throw domError('ConstraintError', 'An object store with the specified name already exists.');
        }
        var keyPath = options && options.keyPath !== undefined && options.keyPath !== null ? options.keyPath : null;
        if (keyPath !== null && typeof keyPath !== 'string') {
            throw domError('InvalidAccessError', 'Only single-property key paths are supported.');
        }
        if (!this._native.db_createObjectStore(name, { keyPath: keyPath === null ? undefined : keyPath,
                                                       autoIncrement: !!(options && options.autoIncrement) })) {
            throw domError('UnknownError', 'The object store could not be created.');
        }
        this._keyPaths[name] = keyPath;
        return new IDBObjectStore(this._upgrade, name);
    };
    IDBDatabase.prototype.deleteObjectStore = function (name) {
        if (!this._upgrade) throw domError('InvalidStateError', 'The database is not running a version change transaction.');
        if (!this._native.db_deleteObjectStore(String(name))) {
            throw domError('NotFoundError', 'The specified object store was not found.');
        }
        delete this._keyPaths[String(name)];
    };
    IDBDatabase.prototype.transaction = function (names, mode) {
        var list = typeof names === 'string' ? [names] : slice.call(names || []);
        for (var i = 0; i < list.length; i++) {
            if (!this._native.trans_objectStore(String(list[i]))) {
                throw domError('NotFoundError', 'One of the specified object stores was not found.');
            }
        }
        return new IDBTransaction(this, list, mode === 'readwrite' ? 'readwrite' : 'readonly');
    };
    IDBDatabase.prototype.close = function () { this._native.db_close(); };

    function IDBOpenDBRequest() {
        IDBRequest.call(this);
        this.onupgradeneeded = null;
        this.onblocked = null;
    }
    IDBOpenDBRequest.prototype = Object.create(IDBRequest.prototype);
    IDBOpenDBRequest.prototype.constructor = IDBOpenDBRequest;
    // Opens of one database run one after the other, as in a browser: the next
    // starts once the one before (and its upgrade) has finished.
    var openQueues = {};
    function queueOpen(name, start) {
        var queue = openQueues['$' + name] || (openQueues['$' + name] = []);
        queue.push(start);
        if (queue.length === 1) start();
    }
    function openDone(name) {
        var queue = openQueues['$' + name];
        if (!queue) return;
        queue.shift();
        if (queue.length) later(queue[0]);
        else delete openQueues['$' + name];
    }
    var factory = {
        open: function (name, version) {
            if (arguments.length === 0) throw new TypeError('Not enough arguments');
            if (version !== undefined) {
                version = Number(version);
                if (!(version >= 1 && version <= 2147483647) || Math.floor(version) !== version) {
                    throw new TypeError("Failed to execute 'open' on 'IDBFactory': The version provided must be a positive integer.");
                }
            }
            var request = new IDBOpenDBRequest();
            var db = null;
            name = String(name);
            queueOpen(name, function () { nativeIDB.open(name, version, {
                onUpgradeNeeded: function (nativeDb, oldVersion, newVersion) {
                    db = new IDBDatabase(nativeDb, name);
                    var t = new IDBTransaction(db, [], 'versionchange');
                    db._upgrade = t;
                    request.result = db;
                    request.transaction = t;
                    request.readyState = 'done';
                    var event = new Event('upgradeneeded');
                    event.oldVersion = oldVersion;
                    event.newVersion = newVersion;
                    try {
                        dispatch(request, event, true);
                    } catch (e) {
                        // A throwing upgrade is aborted: nothing of it is kept.
                        if (t._state === 'active') t.abort();
                        reportLater(e);
                    }
                },
                onSuccess: function (nativeDb) {
                    if (!db) db = new IDBDatabase(nativeDb, name);
                    var t = db._upgrade;
                    db._upgrade = null;
                    request.transaction = null;
                    if (t && t._state === 'active') {
                        t._state = 'finished';
                        dispatch(t, new Event('complete'), true);
                    }
                    try {
                        requestSucceeded(request, db);
                    } finally {
                        openDone(name);
                    }
                },
                onError: function (error) {
                    if (error === -1) {
                        dispatch(request, new Event('blocked'), true);
                        return;
                    }
                    try {
                        requestFailed(request, typeof error === 'string' ? error : 'UnknownError');
                    } finally {
                        openDone(name);
                    }
                }
            }); });
            return request;
        },
        deleteDatabase: function (name) {
            var request = new IDBOpenDBRequest();
            var removed = nativeIDB.deleteDatabase(String(name));
            later(function () {
                if (removed === false) requestFailed(request, 'UnknownError');
                else requestSucceeded(request, undefined);
            });
            return request;
        },
        cmp: function (a, b) {
            checkKey(a);
            checkKey(b);
            return nativeIDB.cmp(a, b);
        }
    };
    if (nativeIDB) {
        global.indexedDB = factory;
        global.IDBKeyRange = IDBKeyRange;
        global.IDBRequest = IDBRequest;
        global.IDBOpenDBRequest = IDBOpenDBRequest;
        global.IDBDatabase = IDBDatabase;
        global.IDBTransaction = IDBTransaction;
        global.IDBObjectStore = IDBObjectStore;
        global.IDBIndex = IDBIndex;
        global.IDBCursor = IDBCursor;
    }
})(this);
