    // takes: global, log, native, slice, webglConstants, webgl2Constants
    // gives: screenCanvas, fireCanvasEventsWith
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
    // The screen no longer shows the canvas: the next one marked is.
    native.releaseMainCanvas = function (canvas) {
        if (mainCanvas === canvas) mainCanvas = null;
    };
    // The canvas the screen shows, where the window's input lands.
    function screenCanvas() { return mainCanvas; }

    function contextFlags(attributes) {
        if (!attributes || typeof attributes !== 'object') return 7;
        var flags = 0;
        if (attributes.alpha !== false) flags |= 1;
        if (attributes.antialias !== false) flags |= 2;
        if (attributes.depth !== false) flags |= 4;
        if (attributes.stencil === true) flags |= 8;
        if (attributes.preserveDrawingBuffer === true) flags |= 16;
        if (attributes.premultipliedAlpha === false) flags |= 32;
        return flags;
    }

    function installCanvasPrototype(proto) {
        // The laid-out size: a style size in pixels when the page set one,
        // else the canvas's own size.
        var styledSide = function (canvas, name, side) {
            var text = canvas.style && canvas.style[name];
            var px = typeof text === 'string' && /^\s*[0-9.]+px\s*$/.test(text) ? parseFloat(text) : NaN;
            return isFinite(px) ? Math.round(px) : side;
        };
        Object.defineProperty(proto, 'clientWidth', { get: function () { return styledSide(this, 'width', this.width); }, configurable: true });
        Object.defineProperty(proto, 'clientHeight', { get: function () { return styledSide(this, 'height', this.height); }, configurable: true });
        proto.getContext = function (type, attributes) {
            var kind;
            if (type === 'webgl' || type === 'experimental-webgl') kind = 1;
            // The engine's class is there unless the host turned WebGL 2 off.
            else if (type === 'webgl2' && native.WebGL2RenderingContext) kind = 2;
            else if (type === '2d') kind = 0;
            else return null;
            if (this.__context) return this.__contextKind === kind ? this.__context : null;
            var flags = contextFlags(attributes);
            var context = native.getContext(this, kind, flags);
            if (!context) return null;
            try { context.canvas = this; } catch (e) { /* read-only on some contexts */ }
            if (kind === 0 && attributes && typeof attributes === 'object')
                Object.defineProperty(context, '__attributes', { value: attributes, configurable: true });
            if (kind !== 0) {
                // Kept out of sight: a page lists a context's properties.
                Object.defineProperty(context, '__flags', { value: flags, writable: true, configurable: true });
                Object.defineProperty(context, '__premultipliedAlpha', {
                    value: !(attributes && typeof attributes === 'object' && attributes.premultipliedAlpha === false),
                    writable: true, configurable: true
                });
            }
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

    // The WebGL 1 constants (webglConstants) come with the command-batch
    // section, generated from the engine's table of them.
    function installWebGLPrototype(proto, two) {
        for (var name in webglConstants) {
            if (!(name in proto)) proto[name] = webglConstants[name];
        }
        // The canvas size, clamped as the engine clamps the drawing buffer:
        // to the largest texture and viewport GL takes.
        var drawingBufferSide = function (gl, side, axis) {
            var limits = gl.__bufferLimit;
            if (!limits) {
                var texture = gl.getParameter(webglConstants.MAX_TEXTURE_SIZE) || 0;
                var dims = gl.getParameter(webglConstants.MAX_VIEWPORT_DIMS) || [0, 0];
                limits = [0, 1].map(function (i) {
                    return texture > 0 && dims[i] > 0 ? Math.min(texture, dims[i]) : Math.max(texture, dims[i]);
                });
                // A lost context answers no limits: they are asked again later.
                if (!gl.isContextLost()) gl.__bufferLimit = limits;
            }
            var limit = limits[axis];
            return limit > 0 ? Math.min(side, limit) : side;
        };
        Object.defineProperty(proto, 'drawingBufferWidth', { get: function () { return this.canvas ? drawingBufferSide(this, this.canvas.width, 0) : 0; }, configurable: true });
        Object.defineProperty(proto, 'drawingBufferHeight', { get: function () { return this.canvas ? drawingBufferSide(this, this.canvas.height, 1) : 0; }, configurable: true });
        // The engine's own flags say what the context got (antialiasing only
        // where the GL has multisampled buffers).
        var nativeAttributes = proto.getContextAttributes;
        proto.getContextAttributes = function () {
            if (this.isContextLost()) return null;
            var flags = this.__flags === undefined ? 7 : this.__flags;
            if (typeof nativeAttributes === 'function') {
                var got = nativeAttributes.call(this);
                if (typeof got === 'number') flags = (flags & ~2) | (got & 2);
            }
            return {
                alpha: (flags & 1) !== 0, antialias: (flags & 2) !== 0, depth: (flags & 4) !== 0,
                stencil: (flags & 8) !== 0, failIfMajorPerformanceCaveat: false, powerPreference: 'default',
                premultipliedAlpha: this.__premultipliedAlpha !== false, preserveDrawingBuffer: (flags & 16) !== 0,
                desynchronized: false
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
        // RGBA bytes (rows top first) as the rows of another format and type
        // take them, padded to the unpack alignment; colours multiplied by
        // alpha first when asked. Null for a format or type WebGL lacks.
        var convertPixels = function (rgba, width, height, format, type, premultiply, alignment) {
            var C = webglConstants;
            var channels = format === C.RGBA ? 4 : format === C.RGB ? 3 : format === C.LUMINANCE_ALPHA ? 2 :
                (format === C.ALPHA || format === C.LUMINANCE) ? 1 : 0;
            var packed = type === C.UNSIGNED_SHORT_5_6_5 || type === C.UNSIGNED_SHORT_4_4_4_4 ||
                type === C.UNSIGNED_SHORT_5_5_5_1;
            var HALF_FLOAT = 0x8D61;
            var size = packed ? 2 : type === C.FLOAT ? 4 * channels : type === HALF_FLOAT ? 2 * channels :
                type === C.UNSIGNED_BYTE ? channels : 0;
            if (!channels || !size) return null;
            var align = alignment > 0 ? alignment : 4;
            var stride = Math.ceil(width * size / align) * align;
            var out = new DataView(new ArrayBuffer(stride * height));
            for (var y = 0; y < height; y++) {
                for (var x = 0; x < width; x++) {
                    var i = (y * width + x) * 4;
                    var r = rgba[i], g = rgba[i + 1], b = rgba[i + 2], a = rgba[i + 3];
                    if (premultiply) {
                        r = Math.round(r * a / 255);
                        g = Math.round(g * a / 255);
                        b = Math.round(b * a / 255);
                    }
                    var at = y * stride + x * size;
                    if (type === C.UNSIGNED_SHORT_5_6_5) {
                        out.setUint16(at, (r >> 3) << 11 | (g >> 2) << 5 | b >> 3, true);
                    } else if (type === C.UNSIGNED_SHORT_4_4_4_4) {
                        out.setUint16(at, (r >> 4) << 12 | (g >> 4) << 8 | (b >> 4) << 4 | a >> 4, true);
                    } else if (type === C.UNSIGNED_SHORT_5_5_5_1) {
                        out.setUint16(at, (r >> 3) << 11 | (g >> 3) << 6 | (b >> 3) << 1 | a >> 7, true);
                    } else {
                        var values = format === C.RGBA ? [r, g, b, a] : format === C.RGB ? [r, g, b] :
                            format === C.LUMINANCE_ALPHA ? [r, a] : format === C.ALPHA ? [a] : [r];
                        for (var c = 0; c < channels; c++) {
                            if (type === C.FLOAT) out.setFloat32(at + c * 4, values[c] / 255, true);
                            else if (type === HALF_FLOAT) out.setUint16(at + c * 2, toHalf(values[c] / 255), true);
                            else out.setUint8(at + c, values[c]);
                        }
                    }
                }
            }
            // In the array kind the type takes.
            if (type === C.FLOAT) return new Float32Array(out.buffer);
            if (packed || type === HALF_FLOAT) return new Uint16Array(out.buffer);
            return new Uint8Array(out.buffer);
        };
        // The half float nearest to a value in [0, 1] (rounded to even).
        var toHalf = function (v) {
            if (v <= 0) return 0;
            var bits = new Uint32Array(new Float32Array([v]).buffer)[0];
            var exponent = ((bits >>> 23) & 0xFF) - 112;
            var mantissa = bits & 0x7FFFFF;
            var half, rest, halfway;
            if (exponent <= 0) {
                var shift = 14 - exponent;
                if (shift > 24) return 0;
                mantissa |= 0x800000;
                half = mantissa >>> shift;
                rest = mantissa & ((1 << shift) - 1);
                halfway = 1 << (shift - 1);
            } else {
                half = (exponent << 10) | (mantissa >>> 13);
                rest = mantissa & 0x1FFF;
                halfway = 0x1000;
            }
            if (rest > halfway || (rest === halfway && (half & 1))) half++;
            return half;
        };
        var wrapUpload = function (name) {
            var direct = proto[name];
            if (typeof direct !== 'function') return;
            proto[name] = function () {
                var n = arguments.length;
                if (n === 9) {
                    // Pixels come as an array view or, for texImage2D, null.
                    var pixels = arguments[8];
                    // WebGL 2: an offset into the pixel unpack buffer (a
                    // string or boolean is the number it converts to), or a
                    // picture source at its own size.
                    var kind = typeof pixels;
                    if (two && (kind === 'number' || kind === 'string' || kind === 'boolean'))
                        return direct.apply(this, arguments);
                    if (two && pixels && typeof pixels === 'object' && !ArrayBuffer.isView(pixels)) {
                        var head9 = slice.call(arguments, 0, name === 'texImage2D' ? 3 : 4);
                        return proto[name].apply(this, head9.concat([arguments[6], arguments[7], pixels]));
                    }
                    if (pixels !== null && pixels !== undefined && !ArrayBuffer.isView(pixels)) {
                        throw new TypeError(name + ': the pixels are not an ArrayBufferView');
                    }
                    return direct.apply(this, arguments);
                }
                if (n === 6 || n === 7) {
                    var args = slice.call(arguments);
                    var source = args[n - 1];
                    // A bitmap goes up the way up it is, premultiplied or
                    // not as it was made, whatever the unpack settings say
                    // (browsers ignore them for bitmaps).
                    if (source && typeof source === 'object' && typeof source.__premultiplied === 'boolean') {
                        var flip = this.getParameter(webglConstants.UNPACK_FLIP_Y_WEBGL);
                        var premultiplied = this.getParameter(webglConstants.UNPACK_PREMULTIPLY_ALPHA_WEBGL);
                        this.pixelStorei(webglConstants.UNPACK_FLIP_Y_WEBGL, false);
                        this.pixelStorei(webglConstants.UNPACK_PREMULTIPLY_ALPHA_WEBGL, source.__premultiplied);
                        args[n - 1] = source.__canvasSource;
                        try {
                            return proto[name].apply(this, args);
                        } finally {
                            this.pixelStorei(webglConstants.UNPACK_FLIP_Y_WEBGL, flip);
                            this.pixelStorei(webglConstants.UNPACK_PREMULTIPLY_ALPHA_WEBGL, premultiplied);
                        }
                    }
                    // An offscreen canvas goes up as its canvas.
                    if (source && typeof source === 'object' && source.__canvasSource !== undefined)
                        source = args[n - 1] = source.__canvasSource;
                    if (!source || typeof source !== 'object') {
                        throw new TypeError(name + ': the source is not an image, canvas or image data');
                    }
                    if (isCanvas(source) && typeof this[name + '_canvas'] === 'function') {
                        return this[name + '_canvas'].apply(this, args);
                    }
                    if (isPixelData(source)) {
                        var data = source.data;
                        var format = args[n - 3], type = args[n - 2];
                        if (format !== webglConstants.RGBA || type !== webglConstants.UNSIGNED_BYTE) {
                            // Image data is RGBA bytes: other formats and types get its pixels converted.
                            var premultiply = this.getParameter(webglConstants.UNPACK_PREMULTIPLY_ALPHA_WEBGL);
                            data = convertPixels(data, source.width, source.height, format, type, premultiply,
                                this.getParameter(webglConstants.UNPACK_ALIGNMENT)) || data;
                            if (premultiply) this.pixelStorei(webglConstants.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
                            try {
                                return direct.apply(this, args.slice(0, n - 3).concat([source.width, source.height])
                                    .concat(n === 6 ? [0] : []).concat([format, type, data]));
                            } finally {
                                if (premultiply) this.pixelStorei(webglConstants.UNPACK_PREMULTIPLY_ALPHA_WEBGL, true);
                            }
                        }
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
        // Calls with fewer arguments than the method takes throw, as in browsers.
        var requireArguments = function (name, count) {
            var direct = proto[name];
            if (typeof direct !== 'function') return;
            proto[name] = function () {
                if (arguments.length < count) {
                    throw new TypeError(name + ': ' + count + ' arguments required, but only ' + arguments.length +
                        ' present');
                }
                return direct.apply(this, arguments);
            };
        };
        requireArguments('compressedTexImage2D', 7);
        requireArguments('compressedTexSubImage2D', 8);
        // WebGL takes no null and no other object where it asks for a program.
        var attachedShaders = proto.getAttachedShaders;
        var programProto = native.WebGLProgram && native.WebGLProgram.prototype;
        if (typeof attachedShaders === 'function' && programProto) {
            proto.getAttachedShaders = function (program) {
                if (!program || typeof program !== 'object' || !programProto.isPrototypeOf(program)) {
                    throw new TypeError("getAttachedShaders: parameter 1 is not of type 'WebGLProgram'.");
                }
                return attachedShaders.call(this, program);
            };
        }
    }

    if (native.HTMLCanvasElement) installCanvasPrototype(native.HTMLCanvasElement.prototype);
    if (native.WebGLRenderingContext) installWebGLPrototype(native.WebGLRenderingContext.prototype);
    if (native.WebGL2RenderingContext) {
        // WebGL 2's constants first: the WebGL 1 part finds them there.
        for (var name2 in webgl2Constants) native.WebGL2RenderingContext.prototype[name2] = webgl2Constants[name2];
        installWebGLPrototype(native.WebGL2RenderingContext.prototype, true);
        installWebGL2Prototype(native.WebGL2RenderingContext.prototype);
    }

    // WebGL 2's forms of the uploads and read-back with an element offset
    // into the pixels' view (compiled programs hand over their whole heap
    // with one): the call gets the view from that element on. An offset
    // past the view's end leaves the call an empty view, which it refuses.
    function installWebGL2Prototype(proto) {
        var withOffset = function (name, count) {
            var before = proto[name];
            if (typeof before !== 'function') return;
            proto[name] = function () {
                var view = arguments[count - 1];
                if (arguments.length !== count + 1 || !ArrayBuffer.isView(view)) return before.apply(this, arguments);
                var args = slice.call(arguments, 0, count);
                var offset = +arguments[count];
                var per = view.BYTES_PER_ELEMENT || 1;
                var length = view.byteLength / per;
                // readPixels takes null as WebGL 1's form and refuses it
                // (INVALID_VALUE), as it is to refuse an offset past the end
                // even for a read of nothing.
                if (name === 'readPixels' && !(offset <= length)) {
                    args[count - 1] = null;
                    return before.apply(this, args);
                }
                if (!(offset >= 0) || offset > length) offset = length;
                offset = Math.floor(offset);
                args[count - 1] = view instanceof DataView ?
                    new Uint8Array(view.buffer, view.byteOffset + offset, view.byteLength - offset) :
                    view.subarray(offset);
                return before.apply(this, args);
            };
        };
        withOffset('texImage2D', 9);
        withOffset('texSubImage2D', 9);
        withOffset('texImage3D', 10);
        withOffset('texSubImage3D', 11);
        withOffset('readPixels', 7);
        // The compressed forms take an element offset and a length (0: to
        // the end). A range past the view's end leaves an empty view, whose
        // size matches no format (INVALID_VALUE, as WebGL 2 names it).
        var withRange = function (name, count) {
            var before = proto[name];
            if (typeof before !== 'function') return;
            proto[name] = function () {
                var view = arguments[count - 1];
                if (arguments.length <= count || !ArrayBuffer.isView(view) || view instanceof DataView)
                    return before.apply(this, arguments);
                var args = slice.call(arguments, 0, count);
                var offset = Math.floor(+arguments[count]) || 0;
                var length = arguments.length > count + 1 ? Math.floor(+arguments[count + 1]) || 0 : 0;
                var elements = view.length;
                if (offset < 0 || length < 0 || offset > elements || offset + length > elements)
                    args[count - 1] = view.subarray(0, 0);
                else
                    args[count - 1] = view.subarray(offset, length ? offset + length : elements);
                return before.apply(this, args);
            };
        };
        withRange('compressedTexImage2D', 7);
        withRange('compressedTexSubImage2D', 8);
        withRange('compressedTexImage3D', 8);
        withRange('compressedTexSubImage3D', 10);
    }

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
        var constantsOn = function (PageClass, EngineClass, table) {
            for (var name in table) {
                PageClass[name] = table[name];
                if (!(name in EngineClass)) {
                    try { EngineClass[name] = table[name]; } catch (e) { /* read-only */ }
                }
            }
        };
        constantsOn(pageClass('WebGLRenderingContext', GL), GL, webglConstants);
        var GL2 = native.WebGL2RenderingContext;
        if (GL2) {
            var PageGL2 = pageClass('WebGL2RenderingContext', GL2);
            constantsOn(PageGL2, GL2, webglConstants);
            constantsOn(PageGL2, GL2, webgl2Constants);
        }
        ['WebGLBuffer', 'WebGLFramebuffer', 'WebGLProgram', 'WebGLRenderbuffer', 'WebGLShader', 'WebGLTexture',
            'WebGLSampler', 'WebGLTransformFeedback', 'WebGLQuery', 'WebGLSync']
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
        // Direct calls hand out the engine's location objects, the command
        // batch objects holding the GL location.
        var EngineLocation = native.WebGLUniformLocation;
        valueClass('WebGLUniformLocation', function (v) {
            if (!v || typeof v !== 'object') return false;
            return typeof v.__loc === 'number' || (!!EngineLocation && v instanceof EngineLocation);
        });
        valueClass('WebGLActiveInfo', function (v) {
            return !!v && typeof v === 'object' && typeof v.name === 'string' && typeof v.size === 'number' &&
                typeof v.type === 'number';
        });
        valueClass('WebGLShaderPrecisionFormat', function (v) {
            return !!v && typeof v === 'object' && typeof v.rangeMin === 'number' && typeof v.rangeMax === 'number' &&
                typeof v.precision === 'number';
        });
        // The extension classes (whose prototypes carry their constants),
        // found by their parent, and the vertex array class.
        var extensionProto = native.WebGLExtension && native.WebGLExtension.prototype;
        Object.getOwnPropertyNames(native).forEach(function (className) {
            var d = Object.getOwnPropertyDescriptor(native, className);
            var C = d && d.value;
            var p = C && (typeof C === 'object' || typeof C === 'function') ? C.prototype : null;
            if (p && extensionProto && p !== extensionProto && extensionProto.isPrototypeOf(p)) {
                pageClass(className, C);
            }
        });
        if (native.WebGLVertexArrayObjectOES) {
            pageClass('WebGLVertexArrayObjectOES', native.WebGLVertexArrayObjectOES);
            // WebGL 2's vertex arrays are the same objects.
            if (native.WebGL2RenderingContext) pageClass('WebGLVertexArrayObject', native.WebGLVertexArrayObjectOES);
        }
    }
    installWebGLClasses();

    // WEBGL_lose_context: the engine loses and restores the context; the
    // page hears of it here, through events on the canvas, each in a task
    // of its own as in browsers. The context comes back only when the page
    // prevented the default of webglcontextlost, and only once the
    // webglcontextrestored event is on its way.
    // How the engine fires a canvas's events: the web page's event path
    // (set once it exists) fires them as the browser's own; a mini-game has
    // none.
    var canvasEvents = { dispatch: null };
    function fireCanvasEventsWith(dispatch) { canvasEvents.dispatch = dispatch; }
    function installLoseContext() {
        var LoseContext = native.WebGLLoseContext;
        var proto = LoseContext && LoseContext.prototype;
        if (!proto || typeof proto.loseContext !== 'function') return;
        var lose = proto.loseContext, restore = proto.restoreContext;
        var losses = new WeakMap();
        var fire = function (gl, type, cancelable) {
            var canvas = gl.canvas;
            if (!canvas || !canvasEvents.dispatch || typeof global.Event !== 'function') return false;
            var event = new global.Event(type, { cancelable: cancelable });
            event.statusMessage = '';
            canvasEvents.dispatch(canvas, event);
            return event.defaultPrevented === true;
        };
        proto.loseContext = function () {
            var gl = lose.call(this);
            if (!gl) return;
            var loss = { gl: gl, allowed: false, restoring: false };
            losses.set(this, loss);
            global.setTimeout(function () { loss.allowed = fire(gl, 'webglcontextlost', true); }, 0);
        };
        proto.restoreContext = function () {
            var loss = losses.get(this);
            if (loss && loss.restoring) return;
            if (!loss || !loss.allowed) {
                restore.call(this, false);
                return;
            }
            loss.restoring = true;
            var self = this;
            global.setTimeout(function () {
                losses.delete(self);
                if (restore.call(self, true)) fire(loss.gl, 'webglcontextrestored', false);
            }, 0);
        };
    }
    installLoseContext();
