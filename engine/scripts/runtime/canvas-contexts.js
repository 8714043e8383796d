    // takes: global, log, native, requireOriginClean, slice, webglConstants, webgl2Constants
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

    // The half float nearest to a value in [0, 1] (rounded to even).
    function toHalf(v) {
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
                    // (browsers ignore them for bitmaps); one kept
                    // unpremultiplied goes up from its own pixels, which
                    // keep the colour of what is fully transparent.
                    if (source && typeof source === 'object' && typeof source.__premultiplied === 'boolean') {
                        var picture = source.__canvasSource;
                        var flip = this.getParameter(webglConstants.UNPACK_FLIP_Y_WEBGL);
                        var premultiplied = this.getParameter(webglConstants.UNPACK_PREMULTIPLY_ALPHA_WEBGL);
                        this.pixelStorei(webglConstants.UNPACK_FLIP_Y_WEBGL, false);
                        this.pixelStorei(webglConstants.UNPACK_PREMULTIPLY_ALPHA_WEBGL, source.__premultiplied);
                        args[n - 1] = (!source.__premultiplied && picture.__unpremultiplied) || picture;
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
                    requireOriginClean(source, name);
                    // A video goes up as the picture it shows now.
                    if (native.HTMLVideoElement && source instanceof native.HTMLVideoElement) {
                        var frame = source._video && typeof source._video.copyFrame === 'function'
                            ? source._video.copyFrame() : null;
                        source = args[n - 1] = frame || { width: 0, height: 0, data: new Uint8Array(0) };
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
                    if (source && source.nativeImage) args[n - 1] = uploadPicture(source);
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

    // The native picture WebGL uploads of an image element: an SVG picture
    // is rendered anew at the element's width and height where they differ
    // from its natural size, as browsers upload it (a raster one goes at its
    // own size). The rendering is kept until the source or the size changes.
    function uploadPicture(source) {
        var own = source.nativeImage;
        var width = Number(source.width), height = Number(source.height);
        if (!own || !native.Image || !(width >= 1 && height >= 1) ||
            (width === own.width && height === own.height)) return own;
        // The natural size is in the key: an image asked for before its
        // picture has loaded is asked again once it has.
        var key = source._src + ' ' + own.imageId + ' ' + own.width + 'x' + own.height + ' ' + width + 'x' + height;
        var kept = source.__uploadPicture;
        if (!kept || kept.key !== key) {
            var copy = new native.Image();
            kept = { key: key, image: copy.showVectorAt(own, width, height) ? copy : own };
            Object.defineProperty(source, '__uploadPicture', { value: kept, writable: true, configurable: true });
        }
        return kept.image;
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
        // readPixels cuts its view itself: an offset past the end is
        // INVALID_VALUE there, not the empty view's INVALID_OPERATION.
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
        installPictureUploads(proto);
    }

    // WebGL 2's uploads from pictures (images, canvases, image data,
    // bitmaps) in the formats the engine's picture path does not decode to
    // (more than 8 bits a channel, integer, one or two channels), of a part
    // of the picture (the unpack skips, a size given), and into 3D textures:
    // the picture's RGBA bytes are converted here and go up as an array, with
    // the unpack settings out of the way for that call. Combinations WebGL
    // refuses for pictures still go the picture path, which names the error.
    function installPictureUploads(proto) {
        var K = function (name) {
            return webgl2Constants[name] !== undefined ? webgl2Constants[name] : webglConstants[name];
        };
        var UB = K('UNSIGNED_BYTE'), HALF = K('HALF_FLOAT'), FLOAT = K('FLOAT');
        var S565 = K('UNSIGNED_SHORT_5_6_5'), S4444 = K('UNSIGNED_SHORT_4_4_4_4'), S5551 = K('UNSIGNED_SHORT_5_5_5_1');
        var I2101010 = K('UNSIGNED_INT_2_10_10_10_REV'), F111110 = K('UNSIGNED_INT_10F_11F_11F_REV');
        // Picture uploads' internal formats with their format and types.
        var table = {};
        var add = function (internalFormat, format, types) {
            table[K(internalFormat)] = { format: K(format), types: types };
        };
        add('R8', 'RED', [UB]); add('R16F', 'RED', [HALF, FLOAT]); add('R32F', 'RED', [FLOAT]);
        add('R8UI', 'RED_INTEGER', [UB]);
        add('RG8', 'RG', [UB]); add('RG16F', 'RG', [HALF, FLOAT]); add('RG32F', 'RG', [FLOAT]);
        add('RG8UI', 'RG_INTEGER', [UB]);
        add('RGB8', 'RGB', [UB]); add('SRGB8', 'RGB', [UB]); add('RGB565', 'RGB', [UB, S565]);
        add('R11F_G11F_B10F', 'RGB', [F111110, HALF, FLOAT]); add('RGB9_E5', 'RGB', [HALF, FLOAT]);
        add('RGB16F', 'RGB', [HALF, FLOAT]); add('RGB32F', 'RGB', [FLOAT]); add('RGB8UI', 'RGB_INTEGER', [UB]);
        add('RGBA8', 'RGBA', [UB]); add('SRGB8_ALPHA8', 'RGBA', [UB]); add('RGB5_A1', 'RGBA', [UB, S5551]);
        add('RGB10_A2', 'RGBA', [I2101010]); add('RGBA4', 'RGBA', [UB, S4444]); add('RGBA16F', 'RGBA', [HALF, FLOAT]);
        add('RGBA32F', 'RGBA', [FLOAT]); add('RGBA8UI', 'RGBA_INTEGER', [UB]);
        add('RGB', 'RGB', [UB, S565]); add('RGBA', 'RGBA', [UB, S4444, S5551]);
        add('LUMINANCE', 'LUMINANCE', [UB]); add('ALPHA', 'ALPHA', [UB]); add('LUMINANCE_ALPHA', 'LUMINANCE_ALPHA', [UB]);
        // Which of the RGBA channels each format keeps.
        var channels = {};
        channels[K('RED')] = channels[K('RED_INTEGER')] = channels[K('LUMINANCE')] = [0];
        channels[K('RG')] = channels[K('RG_INTEGER')] = [0, 1];
        channels[K('RGB')] = channels[K('RGB_INTEGER')] = [0, 1, 2];
        channels[K('RGBA')] = channels[K('RGBA_INTEGER')] = [0, 1, 2, 3];
        channels[K('ALPHA')] = [3];
        channels[K('LUMINANCE_ALPHA')] = [0, 3];
        var pictureTypes = [UB, HALF, FLOAT, S565, S4444, S5551, I2101010, F111110];
        // What the picture path decodes itself: 8-bit WebGL 1 formats.
        var byteFormats = [K('RGBA'), K('RGB'), K('LUMINANCE'), K('ALPHA'), K('LUMINANCE_ALPHA')];
        var byteInternal = [K('RGBA'), K('RGB'), K('LUMINANCE'), K('ALPHA'), K('LUMINANCE_ALPHA'), K('RGBA8'),
            K('RGB8'), K('SRGB8'), K('SRGB8_ALPHA8'), K('RGBA4'), K('RGB5_A1'), K('RGB565')];
        var unpackNames = ['UNPACK_FLIP_Y_WEBGL', 'UNPACK_PREMULTIPLY_ALPHA_WEBGL', 'UNPACK_ALIGNMENT',
            'UNPACK_ROW_LENGTH', 'UNPACK_IMAGE_HEIGHT', 'UNPACK_SKIP_PIXELS', 'UNPACK_SKIP_ROWS', 'UNPACK_SKIP_IMAGES'];
        var tight = [false, false, 1, 0, 0, 0, 0, 0];

        // The picture's unpremultiplied RGBA bytes, its size, and for a
        // bitmap whether it goes up premultiplied (the unpack settings do not
        // apply to bitmaps); null when there is none (the picture path then
        // takes it).
        var pictureOf = function (gl, source) {
            if (!source || typeof source !== 'object' || ArrayBuffer.isView(source)) return null;
            var bitmap = typeof source.__premultiplied === 'boolean' ? source : null;
            if (source.__canvasSource !== undefined) source = source.__canvasSource;
            if (bitmap && !bitmap.__premultiplied && source.__unpremultiplied) source = source.__unpremultiplied;
            var rgba;
            if (!source.nativeImage && source.data && ArrayBuffer.isView(source.data) && source.width >= 0) {
                rgba = { bytes: source.data, width: source.width, height: source.height };
            } else if (typeof gl.__pictureRGBA === 'function') {
                var bytes = gl.__pictureRGBA(source.nativeImage ? uploadPicture(source) : source);
                if (!bytes) return null;
                rgba = { bytes: bytes, width: bytes.width, height: bytes.height };
            } else {
                return null;
            }
            if (bitmap) rgba.bitmapPremultiplied = bitmap.__premultiplied;
            return rgba;
        };

        // Rows y0.. of each of `depth` images (`imageHeight` rows apart) of
        // the picture, flipped first when asked, in `format` and `type`
        // (10F_11F_11F goes as floats, which its format takes): { data, type }.
        var ten = function (v) { return Math.round(v * 1023 / 255); };
        var convert = function (picture, x0, y0, width, height, depth, imageHeight, format, type, premultiply, flip) {
            var keep = channels[format];
            var src = picture.bytes, W = picture.width, H = picture.height;
            var packed = type === S565 || type === S4444 || type === S5551;
            var n = keep.length, count = width * height * depth;
            var out = type === FLOAT || type === F111110 ? new Float32Array(count * n) :
                type === HALF ? new Uint16Array(count * n) : packed ? new Uint16Array(count) :
                type === I2101010 ? new Uint32Array(count) : new Uint8Array(count * n);
            var px = [0, 0, 0, 0];
            var at = 0;
            for (var z = 0; z < depth; z++) {
                for (var y = 0; y < height; y++) {
                    var row = y0 + z * imageHeight + y;
                    var sy = flip ? H - 1 - row : row;
                    for (var x = 0; x < width; x++) {
                        var sx = x0 + x;
                        if (sy >= 0 && sy < H && sx >= 0 && sx < W) {
                            var i = (sy * W + sx) * 4;
                            px[0] = src[i]; px[1] = src[i + 1]; px[2] = src[i + 2]; px[3] = src[i + 3];
                        } else {
                            px[0] = px[1] = px[2] = px[3] = 0;
                        }
                        if (premultiply) {
                            px[0] = Math.round(px[0] * px[3] / 255);
                            px[1] = Math.round(px[1] * px[3] / 255);
                            px[2] = Math.round(px[2] * px[3] / 255);
                        }
                        if (type === S565) {
                            out[at++] = (px[0] >> 3) << 11 | (px[1] >> 2) << 5 | px[2] >> 3;
                        } else if (type === S4444) {
                            out[at++] = (px[0] >> 4) << 12 | (px[1] >> 4) << 8 | (px[2] >> 4) << 4 | px[3] >> 4;
                        } else if (type === S5551) {
                            out[at++] = (px[0] >> 3) << 11 | (px[1] >> 3) << 6 | (px[2] >> 3) << 1 | px[3] >> 7;
                        } else if (type === I2101010) {
                            out[at++] = ((px[3] >> 6) << 30 | ten(px[2]) << 20 | ten(px[1]) << 10 | ten(px[0])) >>> 0;
                        } else {
                            for (var c = 0; c < n; c++) {
                                var v = px[keep[c]];
                                out[at++] = type === UB ? v : type === HALF ? toHalf(v / 255) : v / 255;
                            }
                        }
                    }
                }
            }
            return { data: out, type: type === F111110 ? FLOAT : type };
        };

        // Runs `call` with the unpack settings of a tight array of pixels,
        // the page's settings back after.
        var withTightUnpack = function (gl, call) {
            var saved = unpackNames.map(function (name) { return gl.getParameter(K(name)); });
            unpackNames.forEach(function (name, i) { if (saved[i] !== tight[i]) gl.pixelStorei(K(name), tight[i]); });
            try {
                return call();
            } finally {
                unpackNames.forEach(function (name, i) { if (saved[i] !== tight[i]) gl.pixelStorei(K(name), saved[i]); });
            }
        };

        // One upload from a picture: `head` the arguments before the size,
        // `size` [width, height, depth] (null: the picture's own, for the
        // 2D forms without one), `border` for texImage, then format, type
        // and source. False when the picture path is to take it.
        var pictureTakes = function (sub, internalFormat, format, type) {
            if (sub) return !!channels[format] && pictureTypes.indexOf(type) >= 0;
            var entry = table[internalFormat];
            return !!entry && entry.format === format && entry.types.indexOf(type) >= 0;
        };
        var upload = function (gl, before, name, internalFormat, head, size, border, format, type, source, three) {
            var sub = name.indexOf('Sub') >= 0;
            if (!pictureTakes(sub, internalFormat, format, type)) return false;
            var skipPixels = gl.getParameter(K('UNPACK_SKIP_PIXELS')), skipRows = gl.getParameter(K('UNPACK_SKIP_ROWS'));
            var plain = !three && !size && !skipPixels && !skipRows && byteFormats.indexOf(format) >= 0 &&
                (type === UB || type === S565 || type === S4444 || type === S5551) &&
                (sub || byteInternal.indexOf(internalFormat) >= 0);
            if (plain) return false;
            var picture = pictureOf(gl, source);
            if (!picture) return false;
            var width = size ? size[0] : picture.width, height = size ? size[1] : picture.height;
            var depth = three ? size[2] : 1;
            var imageHeight = three ? gl.getParameter(K('UNPACK_IMAGE_HEIGHT')) || height : height;
            var skipImages = three ? gl.getParameter(K('UNPACK_SKIP_IMAGES')) : 0;
            var bitmap = picture.bitmapPremultiplied !== undefined;
            var premultiply = bitmap ? picture.bitmapPremultiplied : gl.getParameter(K('UNPACK_PREMULTIPLY_ALPHA_WEBGL'));
            var flip = bitmap ? false : gl.getParameter(K('UNPACK_FLIP_Y_WEBGL'));
            var pixels = convert(picture, skipPixels, skipRows + skipImages * imageHeight, width, height, depth,
                imageHeight, format, type, premultiply, flip);
            var args = head.concat(three ? [width, height, depth] : [width, height]);
            if (!sub) args.push(border);
            args.push(format, pixels.type, pixels.data);
            withTightUnpack(gl, function () { before.apply(gl, args); });
            return true;
        };

        var isPicture = function (v) {
            return !!v && typeof v === 'object' && !ArrayBuffer.isView(v) && !(v instanceof ArrayBuffer);
        };
        var wrap = function (name, count, three, headCount, sized) {
            var before = proto[name];
            if (typeof before !== 'function') return;
            proto[name] = function () {
                var n = arguments.length;
                var source = arguments[n - 1];
                if ((n === count || n === sized) && isPicture(source)) {
                    var a = slice.call(arguments);
                    var size = n === sized ? a.slice(headCount, headCount + (three ? 3 : 2)) : null;
                    var sub = name.indexOf('Sub') >= 0;
                    var border = !sub && size ? a[n - 4] : 0;
                    if (upload(this, before, name, sub ? 0 : a[2], a.slice(0, headCount), size, border, a[n - 3], a[n - 2],
                        source, three))
                        return undefined;
                    // The 3D calls have no picture path: a combination no
                    // picture takes gets its error here.
                    if (three && typeof this.__pictureRefused === 'function' &&
                        !pictureTakes(sub, a[2], a[n - 3], a[n - 2]))
                        return this.__pictureRefused(sub ? 1 : 0, sub ? 0 : a[2], a[n - 3], a[n - 2]);
                }
                return before.apply(this, arguments);
            };
        };
        // texImage2D(target, level, internalformat, [width, height, border,] format, type, source)
        wrap('texImage2D', 6, false, 3, 9);
        // texSubImage2D(target, level, x, y, [width, height,] format, type, source)
        wrap('texSubImage2D', 7, false, 4, 9);
        // texImage3D(target, level, internalformat, width, height, depth, border, format, type, source)
        wrap('texImage3D', -1, true, 3, 10);
        // texSubImage3D(target, level, x, y, z, width, height, depth, format, type, source)
        wrap('texSubImage3D', -1, true, 5, 11);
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
