    // takes: global, log, native, slice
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
            else if (type === '2d') kind = 0;
            else return null;
            if (this.__context) return this.__contextKind === kind ? this.__context : null;
            var flags = contextFlags(attributes);
            var context = native.getContext(this, kind, flags);
            if (!context) return null;
            try { context.canvas = this; } catch (e) { /* read-only on some contexts */ }
            if (kind === 1) {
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
        COMPRESSED_TEXTURE_FORMATS: 0x86A3, DONT_CARE: 0x1100, FASTEST: 0x1101,
        NICEST: 0x1102, GENERATE_MIPMAP_HINT: 0x8192, BYTE: 0x1400, UNSIGNED_BYTE: 0x1401,
        SHORT: 0x1402, UNSIGNED_SHORT: 0x1403, INT: 0x1404, UNSIGNED_INT: 0x1405,
        FLOAT: 0x1406, DEPTH_COMPONENT: 0x1902, ALPHA: 0x1906,
        RGB: 0x1907, RGBA: 0x1908, LUMINANCE: 0x1909, LUMINANCE_ALPHA: 0x190A,
        UNSIGNED_SHORT_4_4_4_4: 0x8033, UNSIGNED_SHORT_5_5_5_1: 0x8034, UNSIGNED_SHORT_5_6_5: 0x8363, FRAGMENT_SHADER: 0x8B30,
        VERTEX_SHADER: 0x8B31, MAX_VERTEX_ATTRIBS: 0x8869, MAX_VERTEX_UNIFORM_VECTORS: 0x8DFB, MAX_VARYING_VECTORS: 0x8DFC,
        MAX_COMBINED_TEXTURE_IMAGE_UNITS: 0x8B4D, MAX_VERTEX_TEXTURE_IMAGE_UNITS: 0x8B4C, MAX_TEXTURE_IMAGE_UNITS: 0x8872, MAX_FRAGMENT_UNIFORM_VECTORS: 0x8DFD,
        SHADER_TYPE: 0x8B4F, DELETE_STATUS: 0x8B80, LINK_STATUS: 0x8B82, VALIDATE_STATUS: 0x8B83,
        ATTACHED_SHADERS: 0x8B85, ACTIVE_UNIFORMS: 0x8B86, ACTIVE_ATTRIBUTES: 0x8B89,
        SHADING_LANGUAGE_VERSION: 0x8B8C, CURRENT_PROGRAM: 0x8B8D, NEVER: 0x0200,
        LESS: 0x0201, EQUAL: 0x0202, LEQUAL: 0x0203, GREATER: 0x0204,
        NOTEQUAL: 0x0205, GEQUAL: 0x0206, ALWAYS: 0x0207, KEEP: 0x1E00,
        REPLACE: 0x1E01, INCR: 0x1E02, DECR: 0x1E03, INVERT: 0x150A,
        INCR_WRAP: 0x8507, DECR_WRAP: 0x8508, VENDOR: 0x1F00, RENDERER: 0x1F01,
        VERSION: 0x1F02, NEAREST: 0x2600, LINEAR: 0x2601,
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
        IMPLEMENTATION_COLOR_READ_TYPE: 0x8B9A, IMPLEMENTATION_COLOR_READ_FORMAT: 0x8B9B, COMPILE_STATUS: 0x8B81,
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
        // The canvas size, clamped as the engine clamps the drawing buffer:
        // to the largest texture and viewport GL takes.
        var drawingBufferSide = function (gl, side, axis) {
            if (!gl.__bufferLimit) {
                var texture = gl.getParameter(webglConstants.MAX_TEXTURE_SIZE) || 0;
                var dims = gl.getParameter(webglConstants.MAX_VIEWPORT_DIMS) || [0, 0];
                gl.__bufferLimit = [0, 1].map(function (i) {
                    return texture > 0 && dims[i] > 0 ? Math.min(texture, dims[i]) : Math.max(texture, dims[i]);
                });
            }
            var limit = gl.__bufferLimit[axis];
            return limit > 0 ? Math.min(side, limit) : side;
        };
        Object.defineProperty(proto, 'drawingBufferWidth', { get: function () { return this.canvas ? drawingBufferSide(this, this.canvas.width, 0) : 0; }, configurable: true });
        Object.defineProperty(proto, 'drawingBufferHeight', { get: function () { return this.canvas ? drawingBufferSide(this, this.canvas.height, 1) : 0; }, configurable: true });
        proto.getContextAttributes = function () {
            var flags = this.__flags === undefined ? 7 : this.__flags;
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
            var size = packed ? 2 : type === C.FLOAT ? 4 * channels : type === C.UNSIGNED_BYTE ? channels : 0;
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
                            else out.setUint8(at + c, values[c]);
                        }
                    }
                }
            }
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
                    if (pixels !== null && pixels !== undefined && !ArrayBuffer.isView(pixels)) {
                        throw new TypeError(name + ': the pixels are not an ArrayBufferView');
                    }
                    return direct.apply(this, arguments);
                }
                if (n === 6 || n === 7) {
                    var args = slice.call(arguments);
                    var source = args[n - 1];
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
