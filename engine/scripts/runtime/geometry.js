    // takes: domError, global
    // gives: DOMMatrix, matrix2DInit
    // ------------------------------------------------------------------
    // The browser's geometry classes: DOMMatrixReadOnly and DOMMatrix (4 x 4,
    // with the 2D view a..f), DOMPointReadOnly and DOMPoint. The 2D context's
    // getTransform answers a DOMMatrix and its setTransform takes the same
    // dictionary forms; libraries also probe for the classes themselves.
    // Values are kept column by column as the names say (m11 m12 m13 m14 is
    // the first column): a point maps to (m11 x + m21 y + m41, m12 x + m22 y
    // + m42), so a..f are m11, m12, m21, m22, m41, m42.
    // ------------------------------------------------------------------
    var matrixNames = ['m11', 'm12', 'm13', 'm14', 'm21', 'm22', 'm23', 'm24',
        'm31', 'm32', 'm33', 'm34', 'm41', 'm42', 'm43', 'm44'];
    var alias2D = { a: 0, b: 1, c: 4, d: 5, e: 12, f: 13 };
    // The members that make a matrix 3D when they leave their identity value.
    var outside2D = [2, 3, 6, 7, 8, 9, 10, 11, 14, 15];
    var identity = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];

    function DOMMatrixReadOnly(init) {
        if (!new.target) throw new TypeError("Failed to construct 'DOMMatrixReadOnly': Please use the 'new' operator");
        setUp(this, init, 'DOMMatrixReadOnly');
    }
    function DOMMatrix(init) {
        if (!new.target) throw new TypeError("Failed to construct 'DOMMatrix': Please use the 'new' operator");
        setUp(this, init, 'DOMMatrix');
    }
    DOMMatrix.prototype = Object.create(DOMMatrixReadOnly.prototype);
    Object.defineProperty(DOMMatrix.prototype, 'constructor', { value: DOMMatrix, writable: true, configurable: true });

    function made(Ctor, values, is2D) {
        var m = Object.create(Ctor.prototype);
        Object.defineProperty(m, '__m', { value: values.slice() });
        Object.defineProperty(m, '__2d', { value: is2D, writable: true });
        return m;
    }
    function setUp(m, init, name) {
        var values = identity, is2D = true;
        if (typeof init === 'string') {
            var parsed = parseTransformList(init);
            if (!parsed) throw domError('SyntaxError', "Failed to construct '" + name + "': Failed to parse '" + init + "'.");
            values = parsed.m;
            is2D = parsed.is2D;
        } else if (init !== undefined) {
            if (init === null || typeof init !== 'object' || typeof init[Symbol.iterator] !== 'function')
                throw new TypeError("Failed to construct '" + name + "': The provided value cannot be converted to a sequence.");
            var list = Array.prototype.map.call(Array.from(init), Number);
            if (list.length === 6) values = from2D(list);
            else if (list.length === 16) { values = list; is2D = false; }
            else throw new TypeError("Failed to construct '" + name + "': The sequence must contain 6 elements for a 2D matrix or 16 elements for a 3D matrix.");
        }
        Object.defineProperty(m, '__m', { value: values.slice() });
        Object.defineProperty(m, '__2d', { value: is2D, writable: true });
    }
    function from2D(v) { return [v[0], v[1], 0, 0, v[2], v[3], 0, 0, 0, 0, 1, 0, v[4], v[5], 0, 1]; }

    function sameValueZero(x, y) { return x === y || (x !== x && y !== y); }
    // A DOMMatrix2DInit or DOMMatrixInit dictionary, checked and completed
    // as browsers do: members read in the dictionary's order and turned into
    // numbers, a..f and their m-names must agree, missing ones take the
    // identity's values. Answers {m, is2D}; `is2D` is undefined for a 2D
    // dictionary without the member.
    function dictionary(init, full, what) {
        if (init === undefined || init === null) init = {};
        else if (typeof init !== 'object' && typeof init !== 'function')
            throw new TypeError(what + ": The provided value is not of type 'DOMMatrixInit'.");
        var read = {};
        var order = full ? ['a', 'b', 'c', 'd', 'e', 'f', 'm11', 'm12', 'm13', 'm14', 'm21', 'm22', 'm23', 'm24',
            'm31', 'm32', 'm33', 'm34', 'm41', 'm42', 'm43', 'm44'] :
            ['a', 'b', 'c', 'd', 'e', 'f', 'm11', 'm12', 'm21', 'm22', 'm41', 'm42'];
        order.forEach(function (key) {
            var v = init[key];
            if (v !== undefined) read[key] = Number(v);
        });
        var is2D;
        if (full && init.is2D !== undefined) is2D = !!init.is2D;
        var m = identity.slice();
        matrixNames.forEach(function (key, i) { if (read[key] !== undefined) m[i] = read[key]; });
        Object.keys(alias2D).forEach(function (key) {
            var i = alias2D[key];
            var mName = matrixNames[i];
            if (read[key] === undefined) return;
            if (read[mName] !== undefined && !sameValueZero(read[key], read[mName]))
                throw new TypeError(what + ': Property mismatch on matrix initialization.');
            m[i] = read[key];
        });
        if (full) {
            var flat = outside2D.every(function (i) { return m[i] === identity[i]; });
            if (is2D === true && !flat)
                throw new TypeError(what + ': The is2D member is set to true but the input matrix is a 3d matrix.');
            if (is2D === undefined) is2D = flat;
        }
        return { m: m, is2D: is2D };
    }
    // The six numbers [a, b, c, d, e, f] of a DOMMatrix2DInit (what the 2D
    // context's setTransform and addPath take), or a TypeError.
    function matrix2DInit(init, what) {
        var m = dictionary(init, false, what).m;
        return [m[0], m[1], m[4], m[5], m[12], m[13]];
    }
    function fromInit(Ctor, init, what) {
        var d = dictionary(init, true, what);
        return made(Ctor, d.m, d.is2D);
    }

    // The product a x b: b's transform applies first.
    function product(a, b) {
        var out = new Array(16);
        for (var c = 0; c < 4; c++)
            for (var r = 0; r < 4; r++) {
                var sum = 0;
                for (var k = 0; k < 4; k++) sum += a[k * 4 + r] * b[c * 4 + k];
                out[c * 4 + r] = sum;
            }
        return out;
    }
    // The inverse by cofactors; null when there is none.
    function inverse(m) {
        var inv = new Array(16);
        inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
        inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
        inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
        inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
        inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
        inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
        inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
        inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
        inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
        inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
        inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
        inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
        inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
        inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
        inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
        inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
        var det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
        if (!det || !isFinite(det)) return null;
        // Times the reciprocal, as browsers work it out (a division can
        // differ in the last digit).
        var r = 1 / det;
        for (var i = 0; i < 16; i++) inv[i] *= r;
        return inv;
    }
    function translation(x, y, z) { return [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1]; }
    function scaling(x, y, z) { return [x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1]; }
    var radians = Math.PI / 180;
    // A turn of `angle` degrees about the axis (x, y, z).
    function turning(x, y, z, angle) {
        var length = Math.sqrt(x * x + y * y + z * z);
        if (!length) return identity.slice();
        x /= length; y /= length; z /= length;
        var half = angle * radians / 2, sc = Math.sin(half) * Math.cos(half), sq = Math.sin(half) * Math.sin(half);
        return [1 - 2 * (y * y + z * z) * sq, 2 * (x * y * sq + z * sc), 2 * (x * z * sq - y * sc), 0,
            2 * (x * y * sq - z * sc), 1 - 2 * (x * x + z * z) * sq, 2 * (y * z * sq + x * sc), 0,
            2 * (x * z * sq + y * sc), 2 * (y * z * sq - x * sc), 1 - 2 * (x * x + y * y) * sq, 0,
            0, 0, 0, 1];
    }
    // A turn in the plane, exact at quarter turns.
    function turning2D(angle) {
        var r = angle * radians, cs = Math.cos(r), sn = Math.sin(r);
        if (angle % 90 === 0) {
            var q = ((angle / 90) % 4 + 4) % 4;
            cs = [1, 0, -1, 0][q];
            sn = [0, 1, 0, -1][q];
        }
        return [cs, sn, 0, 0, -sn, cs, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
    }

    // The operations, each on a matrix in place (the Self forms); the
    // read-only forms run them on a DOMMatrix copy.
    var operations = {
        multiplySelf: function (other) {
            var o = fromInit(DOMMatrix, other, "Failed to execute 'multiplySelf' on 'DOMMatrix'");
            set(this, product(this.__m, o.__m), this.__2d && o.__2d);
        },
        preMultiplySelf: function (other) {
            var o = fromInit(DOMMatrix, other, "Failed to execute 'preMultiplySelf' on 'DOMMatrix'");
            set(this, product(o.__m, this.__m), this.__2d && o.__2d);
        },
        translateSelf: function (tx, ty, tz) {
            tz = Number(tz) || 0;
            set(this, product(this.__m, translation(Number(tx) || 0, Number(ty) || 0, tz)), this.__2d && tz === 0);
        },
        scaleSelf: function (sx, sy, sz, ox, oy, oz) {
            sx = sx === undefined ? 1 : Number(sx);
            sy = sy === undefined ? sx : Number(sy);
            sz = sz === undefined ? 1 : Number(sz);
            ox = Number(ox) || 0; oy = Number(oy) || 0; oz = Number(oz) || 0;
            var m = product(this.__m, translation(ox, oy, oz));
            m = product(m, scaling(sx, sy, sz));
            set(this, product(m, translation(-ox, -oy, -oz)), this.__2d && sz === 1 && oz === 0);
        },
        scale3dSelf: function (s, ox, oy, oz) {
            s = s === undefined ? 1 : Number(s);
            operations.scaleSelf.call(this, s, s, s, ox, oy, oz);
        },
        rotateSelf: function (rx, ry, rz) {
            rx = rx === undefined ? 0 : Number(rx);
            if (ry === undefined && rz === undefined) { rz = rx; rx = 0; ry = 0; }
            ry = ry === undefined ? 0 : Number(ry);
            rz = rz === undefined ? 0 : Number(rz);
            var m = this.__m;
            if (rz) m = product(m, rx || ry ? turning(0, 0, 1, rz) : turning2D(rz));
            if (ry) m = product(m, turning(0, 1, 0, ry));
            if (rx) m = product(m, turning(1, 0, 0, rx));
            set(this, m, this.__2d && !rx && !ry);
        },
        rotateFromVectorSelf: function (x, y) {
            x = Number(x) || 0; y = Number(y) || 0;
            var angle = x === 0 && y === 0 ? 0 : Math.atan2(y, x) / radians;
            set(this, product(this.__m, turning2D(angle)), this.__2d);
        },
        rotateAxisAngleSelf: function (x, y, z, angle) {
            x = Number(x) || 0; y = Number(y) || 0; z = Number(z) || 0;
            angle = Number(angle) || 0;
            set(this, product(this.__m, turning(x, y, z, angle)), this.__2d && x === 0 && y === 0);
        },
        skewXSelf: function (sx) {
            var m = identity.slice();
            m[4] = Math.tan((Number(sx) || 0) * radians);
            set(this, product(this.__m, m), this.__2d);
        },
        skewYSelf: function (sy) {
            var m = identity.slice();
            m[1] = Math.tan((Number(sy) || 0) * radians);
            set(this, product(this.__m, m), this.__2d);
        },
        invertSelf: function () {
            var inv = inverse(this.__m);
            if (inv) set(this, inv, this.__2d);
            else set(this, this.__m.map(function () { return NaN; }), false);
        }
    };
    function set(m, values, is2D) {
        for (var i = 0; i < 16; i++) m.__m[i] = values[i];
        m.__2d = is2D;
    }

    var readOnly = DOMMatrixReadOnly.prototype, writable = DOMMatrix.prototype;
    matrixNames.forEach(function (name, i) {
        Object.defineProperty(readOnly, name, {
            configurable: true, enumerable: true,
            get: function () { return this.__m[i]; }
        });
        Object.defineProperty(writable, name, {
            configurable: true, enumerable: true,
            get: function () { return this.__m[i]; },
            set: function (v) {
                this.__m[i] = Number(v);
                if (outside2D.indexOf(i) >= 0 && this.__m[i] !== identity[i]) this.__2d = false;
            }
        });
    });
    Object.keys(alias2D).forEach(function (name) {
        var i = alias2D[name];
        Object.defineProperty(readOnly, name, {
            configurable: true, enumerable: true,
            get: function () { return this.__m[i]; }
        });
        Object.defineProperty(writable, name, {
            configurable: true, enumerable: true,
            get: function () { return this.__m[i]; },
            set: function (v) { this.__m[i] = Number(v); }
        });
    });
    Object.defineProperty(readOnly, 'is2D', {
        configurable: true, enumerable: true, get: function () { return this.__2d; }
    });
    Object.defineProperty(readOnly, 'isIdentity', {
        configurable: true, enumerable: true,
        get: function () {
            var m = this.__m;
            return identity.every(function (v, i) { return m[i] === v; });
        }
    });
    // The read-only forms answer a new DOMMatrix.
    var readOnlyForms = { multiply: 'multiplySelf', translate: 'translateSelf', scale: 'scaleSelf',
        scale3d: 'scale3dSelf', rotate: 'rotateSelf', rotateFromVector: 'rotateFromVectorSelf',
        rotateAxisAngle: 'rotateAxisAngleSelf', skewX: 'skewXSelf', skewY: 'skewYSelf', inverse: 'invertSelf' };
    Object.keys(readOnlyForms).forEach(function (name) {
        var op = operations[readOnlyForms[name]];
        readOnly[name] = function () {
            var copy = made(DOMMatrix, this.__m, this.__2d);
            op.apply(copy, arguments);
            return copy;
        };
    });
    Object.keys(operations).forEach(function (name) {
        var op = operations[name];
        writable[name] = function () {
            op.apply(this, arguments);
            return this;
        };
    });
    writable.setMatrixValue = function (text) {
        var parsed = parseTransformList(String(text));
        if (!parsed) throw domError('SyntaxError', "Failed to execute 'setMatrixValue' on 'DOMMatrix': Failed to parse '" + text + "'.");
        set(this, parsed.m, parsed.is2D);
        return this;
    };
    readOnly.flipX = function () { return this.scale(-1, 1); };
    readOnly.flipY = function () { return this.scale(1, -1); };
    readOnly.transformPoint = function (point) {
        var p = pointInit(point), m = this.__m, v = [p.x, p.y, p.z, p.w], out = [0, 0, 0, 0];
        for (var r = 0; r < 4; r++)
            for (var c = 0; c < 4; c++) out[r] += m[c * 4 + r] * v[c];
        return makePoint(DOMPoint, out[0], out[1], out[2], out[3]);
    };
    readOnly.toFloat32Array = function () { return new Float32Array(this.__m); };
    readOnly.toFloat64Array = function () { return new Float64Array(this.__m); };
    readOnly.toJSON = function () {
        var out = {}, self = this;
        ['a', 'b', 'c', 'd', 'e', 'f'].concat(matrixNames, ['is2D', 'isIdentity']).forEach(function (k) {
            out[k] = self[k];
        });
        return out;
    };
    readOnly.toString = function () {
        var m = this.__m;
        if (!m.every(isFinite))
            throw domError('InvalidStateError', "Failed to execute 'toString' on 'DOMMatrixReadOnly': DOMMatrix cannot be serialized with NaN or Infinity values.");
        return this.__2d ? 'matrix(' + [m[0], m[1], m[4], m[5], m[12], m[13]].join(', ') + ')'
            : 'matrix3d(' + m.join(', ') + ')';
    };
    [DOMMatrixReadOnly, DOMMatrix].forEach(function (Ctor) {
        var name = Ctor === DOMMatrix ? 'DOMMatrix' : 'DOMMatrixReadOnly';
        Ctor.fromMatrix = function (init) { return fromInit(Ctor, init, "Failed to execute 'fromMatrix' on '" + name + "'"); };
        function fromArray(array) {
            if (!array || (array.length !== 6 && array.length !== 16))
                throw new TypeError("Failed to execute 'fromFloat64Array' on '" + name + "': The sequence must contain 6 elements for a 2D matrix or 16 elements for a 3D matrix.");
            var list = Array.prototype.slice.call(array);
            return list.length === 6 ? made(Ctor, from2D(list), true) : made(Ctor, list, false);
        }
        Ctor.fromFloat32Array = fromArray;
        Ctor.fromFloat64Array = fromArray;
    });

    // A CSS transform list of the functions whose meaning needs no layout
    // box (no percentages): matrix, matrix3d, translate, scale, rotate and
    // skew in their plain forms; "none" and the empty text are the identity.
    function parseTransformList(text) {
        var source = text.trim();
        var result = made(DOMMatrix, identity, true);
        if (source === '' || source === 'none') return { m: result.__m, is2D: true };
        var re = /^\s*([a-zA-Z0-9]+)\(([^)]*)\)\s*/;
        while (source.length) {
            var f = re.exec(source);
            if (!f) return null;
            source = source.substring(f[0].length);
            var name = f[1].toLowerCase();
            var args = f[2].split(',').map(function (s) { return s.trim(); });
            var n = [];
            for (var i = 0; i < args.length; i++) {
                var m = /^([+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)(px|deg|rad|turn|grad)?$/i.exec(args[i]);
                if (!m) return null;
                var v = parseFloat(m[1]), unit = (m[2] || '').toLowerCase();
                if (unit === 'rad') v /= radians;
                else if (unit === 'turn') v *= 360;
                else if (unit === 'grad') v *= 0.9;
                n.push(v);
            }
            if (name === 'matrix' && n.length === 6) result.multiplySelf(made(DOMMatrix, from2D(n), true));
            else if (name === 'matrix3d' && n.length === 16) result.multiplySelf(made(DOMMatrix, n, false));
            else if (name === 'translate' && n.length <= 2) result.translateSelf(n[0], n[1] || 0);
            else if (name === 'translatex' && n.length === 1) result.translateSelf(n[0], 0);
            else if (name === 'translatey' && n.length === 1) result.translateSelf(0, n[0]);
            else if (name === 'scale' && n.length <= 2) result.scaleSelf(n[0], n.length > 1 ? n[1] : n[0]);
            else if (name === 'scalex' && n.length === 1) result.scaleSelf(n[0], 1);
            else if (name === 'scaley' && n.length === 1) result.scaleSelf(1, n[0]);
            else if ((name === 'rotate' || name === 'rotatez') && n.length === 1) result.rotateSelf(n[0]);
            else if (name === 'skewx' && n.length === 1) result.skewXSelf(n[0]);
            else if (name === 'skewy' && n.length === 1) result.skewYSelf(n[0]);
            else if (name === 'skew' && n.length <= 2) result.skewXSelf(n[0]).skewYSelf(n[1] || 0);
            else return null;
        }
        return { m: result.__m, is2D: result.__2d };
    }

    function DOMPointReadOnly(x, y, z, w) {
        if (!new.target) throw new TypeError("Failed to construct 'DOMPointReadOnly': Please use the 'new' operator");
        pointValues(this, x, y, z, w);
    }
    function DOMPoint(x, y, z, w) {
        if (!new.target) throw new TypeError("Failed to construct 'DOMPoint': Please use the 'new' operator");
        pointValues(this, x, y, z, w);
    }
    DOMPoint.prototype = Object.create(DOMPointReadOnly.prototype);
    Object.defineProperty(DOMPoint.prototype, 'constructor', { value: DOMPoint, writable: true, configurable: true });
    function pointValues(p, x, y, z, w) {
        Object.defineProperty(p, '__p', {
            value: [x === undefined ? 0 : Number(x), y === undefined ? 0 : Number(y),
                z === undefined ? 0 : Number(z), w === undefined ? 1 : Number(w)]
        });
    }
    function makePoint(Ctor, x, y, z, w) {
        var p = Object.create(Ctor.prototype);
        pointValues(p, x, y, z, w);
        return p;
    }
    function pointInit(init) {
        if (init === undefined || init === null) init = {};
        else if (typeof init !== 'object' && typeof init !== 'function')
            throw new TypeError("The provided value is not of type 'DOMPointInit'.");
        var w = init.w, x = init.x, y = init.y, z = init.z;
        return { x: x === undefined ? 0 : Number(x), y: y === undefined ? 0 : Number(y),
            z: z === undefined ? 0 : Number(z), w: w === undefined ? 1 : Number(w) };
    }
    ['x', 'y', 'z', 'w'].forEach(function (name, i) {
        Object.defineProperty(DOMPointReadOnly.prototype, name, {
            configurable: true, enumerable: true, get: function () { return this.__p[i]; }
        });
        Object.defineProperty(DOMPoint.prototype, name, {
            configurable: true, enumerable: true,
            get: function () { return this.__p[i]; },
            set: function (v) { this.__p[i] = Number(v); }
        });
    });
    [DOMPointReadOnly, DOMPoint].forEach(function (Ctor) {
        Ctor.fromPoint = function (init) {
            var p = pointInit(init);
            return makePoint(Ctor, p.x, p.y, p.z, p.w);
        };
    });
    DOMPointReadOnly.prototype.matrixTransform = function (matrix) {
        return fromInit(DOMMatrixReadOnly, matrix, "Failed to execute 'matrixTransform' on 'DOMPointReadOnly'")
            .transformPoint(this);
    };
    DOMPointReadOnly.prototype.toJSON = function () {
        return { x: this.__p[0], y: this.__p[1], z: this.__p[2], w: this.__p[3] };
    };

    global.DOMMatrixReadOnly = DOMMatrixReadOnly;
    global.DOMMatrix = DOMMatrix;
    global.DOMPointReadOnly = DOMPointReadOnly;
    global.DOMPoint = DOMPoint;
