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
