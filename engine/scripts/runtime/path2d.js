    // takes: domError, global, matrix2DInit
    // gives: Path2D, negativeRadius, pathRecordsOf, roundRectRecords
    // ------------------------------------------------------------------
    // Path2D: a path kept as records (an operation number, then its
    // operands) that the 2D context replays into its rasteriser, under its
    // transform, when the path is filled, stroked, clipped or tested. The
    // numbers are the engine's (CanvasRenderingContext2D::PathRecord).
    // ------------------------------------------------------------------
    var MOVE = 0, LINE = 1, QUAD = 2, BEZIER = 3, ARC = 4, ARC_TO = 5, ELLIPSE = 6, RECT = 7, CLOSE = 8,
        MATRIX = 9;
    var OPERANDS = [2, 2, 4, 6, 6, 5, 8, 4, 0, 6];
    var paths = new WeakMap();
    function pathOf(p, method) {
        var record = p && typeof p === 'object' ? paths.get(p) : undefined;
        if (!record) throw new TypeError("Failed to execute '" + method + "' on 'Path2D': Illegal invocation");
        return record;
    }
    // The call's numbers, or null when one is not finite (the call then does
    // nothing, as in browsers); too few arguments throw.
    function numbers(args, count, method) {
        if (args.length < count)
            throw new TypeError("Failed to execute '" + method + "' on 'Path2D': " + count +
                ' arguments required, but only ' + args.length + ' present.');
        var out = [];
        for (var i = 0; i < count; i++) {
            var v = Number(args[i]);
            if (!isFinite(v)) return null;
            out.push(v);
        }
        return out;
    }
    // The error of a negative radius, as browsers word it for the 2D
    // context's and Path2D's arcs (`axis` names an ellipse's).
    function negativeRadius(owner, method, value, axis) {
        return domError('IndexSizeError', "Failed to execute '" + method + "' on '" + owner + "': The " +
            (axis ? axis + '-axis ' : '') + 'radius provided (' + value + ') is negative.');
    }
    function push(record, op, values) {
        record.ops.push(op);
        for (var i = 0; i < values.length; i++) record.ops.push(values[i]);
        record.array = null;
    }
    function moveTo(record, x, y) {
        push(record, MOVE, [x, y]);
        record.pt = record.start = [x, y];
    }
    function lineTo(record, x, y) {
        if (!record.pt) return moveTo(record, x, y);
        push(record, LINE, [x, y]);
        record.pt = [x, y];
    }
    function ellipseRecord(record, v, anticlockwise) {
        push(record, ELLIPSE, v.concat([anticlockwise ? 1 : 0]));
        var ex = v[2] * Math.cos(v[6]), ey = v[3] * Math.sin(v[6]);
        var c = Math.cos(v[4]), s = Math.sin(v[4]);
        record.pt = [v[0] + ex * c - ey * s, v[1] + ex * s + ey * c];
        if (!record.start) record.start = record.pt;
    }
    // The path of roundRect: (x, y, w, h) and its radii list as the page
    // gave it, each corner's radii as [x, y]. Null for a call that draws
    // nothing; throws for a list of the wrong length or a negative radius.
    function roundRectRecords(x, y, w, h, radii, what) {
        var v = [x, y, w, h].map(Number);
        if (!v.every(isFinite)) return null;
        x = v[0]; y = v[1]; w = v[2]; h = v[3];
        if (radii === undefined) radii = 0;
        var list = (radii !== null && typeof radii === 'object' && typeof radii[Symbol.iterator] === 'function') ?
            Array.prototype.slice.call(radii) : [radii];
        if (list.length < 1 || list.length > 4)
            throw new RangeError("Failed to execute 'roundRect' on '" + what + "': " + list.length +
                ' radii provided. Between one and four radii are necessary.');
        var corners = [];
        for (var i = 0; i < list.length; i++) {
            var r = list[i], rx, ry;
            if (r !== null && typeof r === 'object') {
                rx = Number(r.x === undefined ? 0 : r.x);
                ry = Number(r.y === undefined ? 0 : r.y);
            } else {
                rx = ry = Number(r);
            }
            if (!isFinite(rx) || !isFinite(ry)) return null;
            if (rx < 0 || ry < 0)
                throw new RangeError("Failed to execute 'roundRect' on '" + what + "': Radius value " +
                    (rx < 0 ? rx : ry) + ' is negative.');
            corners.push([rx, ry]);
        }
        var ul, ur, lr, ll;
        if (corners.length === 4) { ul = corners[0]; ur = corners[1]; lr = corners[2]; ll = corners[3]; }
        else if (corners.length === 3) { ul = corners[0]; ur = ll = corners[1]; lr = corners[2]; }
        else if (corners.length === 2) { ul = lr = corners[0]; ur = ll = corners[1]; }
        else { ul = ur = lr = ll = corners[0]; }
        var t;
        // A negative side draws the rectangle from its other side: the
        // radii named for a corner stay at that corner of the box.
        if (w < 0) { t = ul; ul = ur; ur = t; t = ll; ll = lr; lr = t; }
        if (h < 0) { t = ul; ul = ll; ll = t; t = ur; ur = lr; lr = t; }
        var aw = Math.abs(w), ah = Math.abs(h);
        var scale = Math.min(aw / (ul[0] + ur[0]), ah / (ur[1] + lr[1]), aw / (lr[0] + ll[0]), ah / (ul[1] + ll[1]));
        if (scale < 1) {
            ul = [ul[0] * scale, ul[1] * scale]; ur = [ur[0] * scale, ur[1] * scale];
            lr = [lr[0] * scale, lr[1] * scale]; ll = [ll[0] * scale, ll[1] * scale];
        }
        var sx = w < 0 ? -1 : 1, sy = h < 0 ? -1 : 1, ccw = sx * sy < 0 ? 1 : 0;
        var out = [];
        function corner(r, cx, cy, fromX, fromY, toX, toY) {
            if (!(r[0] > 0 && r[1] > 0)) return;
            out.push(ELLIPSE, cx, cy, r[0], r[1], 0, Math.atan2(fromY, fromX), Math.atan2(toY, toX), ccw);
        }
        out.push(MOVE, x + sx * ul[0], y);
        out.push(LINE, x + w - sx * ur[0], y);
        corner(ur, x + w - sx * ur[0], y + sy * ur[1], 0, -sy, sx, 0);
        out.push(LINE, x + w, y + h - sy * lr[1]);
        corner(lr, x + w - sx * lr[0], y + h - sy * lr[1], sx, 0, 0, sy);
        out.push(LINE, x + sx * ll[0], y + h);
        corner(ll, x + sx * ll[0], y + h - sy * ll[1], 0, sy, -sx, 0);
        out.push(LINE, x, y + sy * ul[1]);
        corner(ul, x + sx * ul[0], y + sy * ul[1], -sx, 0, 0, -sy);
        out.push(CLOSE, MOVE, x, y);
        return out;
    }

    // SVG path data, as far as it parses: a browser keeps the path up to
    // the last whole segment before an error.
    function parseSvgPath(record, text) {
        var s = String(text), i = 0, n = s.length;
        function skipSpace() { while (i < n && /[\s]/.test(s.charAt(i))) i++; }
        function skipSeparator() {
            skipSpace();
            if (s.charAt(i) === ',') { i++; skipSpace(); }
        }
        var numberPattern = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?/;
        function number() {
            var m = numberPattern.exec(s.substring(i, i + 64));
            if (!m) return null;
            i += m[0].length;
            skipSeparator();
            return parseFloat(m[0]);
        }
        function flag() {
            var c = s.charAt(i);
            if (c !== '0' && c !== '1') return null;
            i++;
            skipSeparator();
            return c === '1';
        }
        var cx = 0, cy = 0, sx = 0, sy = 0, lastControl = null, lastCommand = '';
        var command = '';
        skipSpace();
        while (i < n) {
            var c = s.charAt(i);
            if (/[MmZzLlHhVvCcSsQqTtAa]/.test(c)) {
                command = c;
                i++;
                skipSpace();
            } else if (!command || command === 'Z' || command === 'z' || !/[0-9+\-.]/.test(c)) {
                return;
            } else if (command === 'M') {
                command = 'L';
            } else if (command === 'm') {
                command = 'l';
            }
            // The first command moves.
            if (!lastCommand && command !== 'M' && command !== 'm') return;
            var rel = command === command.toLowerCase(), ox = rel ? cx : 0, oy = rel ? cy : 0;
            var v = [], k, count = { m: 2, l: 2, h: 1, v: 1, c: 6, s: 4, q: 4, t: 2, a: 7, z: 0 }[command.toLowerCase()];
            for (k = 0; k < count; k++) {
                var value = command.toLowerCase() === 'a' && (k === 3 || k === 4) ? flag() : number();
                if (value === null) return;
                v.push(value);
            }
            var control = null;
            switch (command.toLowerCase()) {
            case 'm':
                cx = sx = ox + v[0]; cy = sy = oy + v[1];
                moveTo(record, cx, cy);
                break;
            case 'l':
                cx = ox + v[0]; cy = oy + v[1];
                lineTo(record, cx, cy);
                break;
            case 'h':
                cx = ox + v[0];
                lineTo(record, cx, cy);
                break;
            case 'v':
                cy = oy + v[0];
                lineTo(record, cx, cy);
                break;
            case 'c':
                push(record, BEZIER, [ox + v[0], oy + v[1], ox + v[2], oy + v[3], ox + v[4], oy + v[5]]);
                control = [ox + v[2], oy + v[3]];
                cx = ox + v[4]; cy = oy + v[5];
                break;
            case 's': {
                var r1 = lastControl && /[CcSs]/.test(lastCommand) ? [2 * cx - lastControl[0], 2 * cy - lastControl[1]] : [cx, cy];
                push(record, BEZIER, [r1[0], r1[1], ox + v[0], oy + v[1], ox + v[2], oy + v[3]]);
                control = [ox + v[0], oy + v[1]];
                cx = ox + v[2]; cy = oy + v[3];
                break;
            }
            case 'q':
                push(record, QUAD, [ox + v[0], oy + v[1], ox + v[2], oy + v[3]]);
                control = [ox + v[0], oy + v[1]];
                cx = ox + v[2]; cy = oy + v[3];
                break;
            case 't': {
                var q = lastControl && /[QqTt]/.test(lastCommand) ? [2 * cx - lastControl[0], 2 * cy - lastControl[1]] : [cx, cy];
                push(record, QUAD, [q[0], q[1], ox + v[0], oy + v[1]]);
                control = q;
                cx = ox + v[0]; cy = oy + v[1];
                break;
            }
            case 'a':
                svgArc(record, cx, cy, v[0], v[1], v[2], v[3], v[4], ox + v[5], oy + v[6]);
                cx = ox + v[5]; cy = oy + v[6];
                break;
            case 'z':
                push(record, CLOSE, []);
                record.pt = record.start;
                cx = sx; cy = sy;
                break;
            }
            record.pt = record.pt || [cx, cy];
            if (command.toLowerCase() !== 'm' && command.toLowerCase() !== 'z') record.pt = [cx, cy];
            lastControl = control;
            lastCommand = command;
        }
    }
    // An SVG arc from its end points to the canvas's centre and angles.
    function svgArc(record, x1, y1, rx, ry, degrees, large, sweep, x2, y2) {
        if (x1 === x2 && y1 === y2) return;
        rx = Math.abs(rx); ry = Math.abs(ry);
        if (!rx || !ry) return lineTo(record, x2, y2);
        var phi = degrees * Math.PI / 180, c = Math.cos(phi), s = Math.sin(phi);
        var dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
        var px = c * dx + s * dy, py = -s * dx + c * dy;
        var lambda = px * px / (rx * rx) + py * py / (ry * ry);
        if (lambda > 1) { rx *= Math.sqrt(lambda); ry *= Math.sqrt(lambda); }
        var num = rx * rx * ry * ry - rx * rx * py * py - ry * ry * px * px;
        var root = Math.sqrt(Math.max(0, num / (rx * rx * py * py + ry * ry * px * px)));
        if (large === sweep) root = -root;
        var qx = root * rx * py / ry, qy = -root * ry * px / rx;
        var centreX = c * qx - s * qy + (x1 + x2) / 2, centreY = s * qx + c * qy + (y1 + y2) / 2;
        var start = Math.atan2((py - qy) / ry, (px - qx) / rx);
        var end = Math.atan2((-py - qy) / ry, (-px - qx) / rx);
        var delta = end - start;
        if (sweep && delta < 0) delta += 2 * Math.PI;
        if (!sweep && delta > 0) delta -= 2 * Math.PI;
        if (!record.pt) moveTo(record, x1, y1);
        ellipseRecord(record, [centreX, centreY, rx, ry, phi, start, start + delta], !sweep);
    }

    function Path2D(source) {
        if (!(this instanceof Path2D)) throw new TypeError("Failed to construct 'Path2D': Please use the 'new' operator, this DOM object constructor cannot be called as a function.");
        var record = { ops: [], pt: null, start: null, array: null };
        paths.set(this, record);
        if (source instanceof Path2D) {
            var other = pathOf(source, 'constructor');
            record.ops = other.ops.slice();
            record.pt = other.pt;
            record.start = other.start;
        } else if (source !== undefined) {
            parseSvgPath(record, source);
        }
    }
    var P = Path2D.prototype;
    P.moveTo = function (x, y) {
        var record = pathOf(this, 'moveTo'), v = numbers(arguments, 2, 'moveTo');
        if (v) moveTo(record, v[0], v[1]);
    };
    P.lineTo = function (x, y) {
        var record = pathOf(this, 'lineTo'), v = numbers(arguments, 2, 'lineTo');
        if (v) lineTo(record, v[0], v[1]);
    };
    P.quadraticCurveTo = function () {
        var record = pathOf(this, 'quadraticCurveTo'), v = numbers(arguments, 4, 'quadraticCurveTo');
        if (!v) return;
        if (!record.pt) moveTo(record, v[0], v[1]);
        push(record, QUAD, v);
        record.pt = [v[2], v[3]];
    };
    P.bezierCurveTo = function () {
        var record = pathOf(this, 'bezierCurveTo'), v = numbers(arguments, 6, 'bezierCurveTo');
        if (!v) return;
        if (!record.pt) moveTo(record, v[0], v[1]);
        push(record, BEZIER, v);
        record.pt = [v[4], v[5]];
    };
    P.arc = function (x, y, r, start, end, anticlockwise) {
        var record = pathOf(this, 'arc'), v = numbers(arguments, 5, 'arc');
        if (!v) return;
        if (v[2] < 0) throw negativeRadius('Path2D', 'arc', v[2]);
        ellipseRecord(record, [v[0], v[1], v[2], v[2], 0, v[3], v[4]], !!anticlockwise);
    };
    P.ellipse = function (x, y, rx, ry, rotation, start, end, anticlockwise) {
        var record = pathOf(this, 'ellipse'), v = numbers(arguments, 7, 'ellipse');
        if (!v) return;
        if (v[2] < 0) throw negativeRadius('Path2D', 'ellipse', v[2], 'major');
        if (v[3] < 0) throw negativeRadius('Path2D', 'ellipse', v[3], 'minor');
        ellipseRecord(record, v, !!anticlockwise);
    };
    P.arcTo = function (x1, y1, x2, y2, r) {
        var record = pathOf(this, 'arcTo'), v = numbers(arguments, 5, 'arcTo');
        if (!v) return;
        if (v[4] < 0) throw negativeRadius('Path2D', 'arcTo', v[4]);
        if (!record.pt) moveTo(record, v[0], v[1]);
        push(record, ARC_TO, v);
        record.pt = [v[0], v[1]];
    };
    P.rect = function (x, y, w, h) {
        var record = pathOf(this, 'rect'), v = numbers(arguments, 4, 'rect');
        if (!v) return;
        push(record, RECT, v);
        record.pt = record.start = [v[0], v[1]];
    };
    P.roundRect = function (x, y, w, h, radii) {
        var record = pathOf(this, 'roundRect');
        numbers(arguments, 4, 'roundRect');
        var out = roundRectRecords(x, y, w, h, radii, 'Path2D');
        if (!out) return;
        for (var i = 0; i < out.length; i++) record.ops.push(out[i]);
        record.array = null;
        record.pt = record.start = [Number(x), Number(y)];
    };
    P.closePath = function () {
        var record = pathOf(this, 'closePath');
        if (!record.pt) return;
        push(record, CLOSE, []);
        record.pt = record.start;
    };
    // The other path's records, each placed by the matrix before the
    // transform the path is used under (a matrix within them after it).
    P.addPath = function (path, transform) {
        var record = pathOf(this, 'addPath');
        if (!(path instanceof Path2D))
            throw new TypeError("Failed to execute 'addPath' on 'Path2D': parameter 1 is not of type 'Path2D'.");
        var other = pathOf(path, 'addPath');
        var m = matrix2DInit(transform, "Failed to execute 'addPath' on 'Path2D'");
        if (!m.every(isFinite)) return;
        var ops = other.ops.slice(), out = record.ops;
        out.push(MATRIX, m[0], m[1], m[2], m[3], m[4], m[5]);
        for (var i = 0; i < ops.length;) {
            var op = ops[i], count = OPERANDS[op];
            if (op === MATRIX) {
                var a = ops.slice(i + 1, i + 7);
                out.push(MATRIX, m[0] * a[0] + m[2] * a[1], m[1] * a[0] + m[3] * a[1], m[0] * a[2] + m[2] * a[3],
                    m[1] * a[2] + m[3] * a[3], m[0] * a[4] + m[2] * a[5] + m[4], m[1] * a[4] + m[3] * a[5] + m[5]);
            } else {
                for (var k = 0; k <= count; k++) out.push(ops[i + k]);
            }
            i += count + 1;
        }
        out.push(MATRIX, 1, 0, 0, 1, 0, 0);
        record.array = null;
        if (other.pt) {
            var p = other.pt;
            record.pt = [m[0] * p[0] + m[2] * p[1] + m[4], m[1] * p[0] + m[3] * p[1] + m[5]];
            record.start = record.start || record.pt;
        }
    };
    // The records as the engine takes them, made once until the path grows.
    function pathRecordsOf(path) {
        var record = pathOf(path, 'use');
        if (!record.array) record.array = new Float64Array(record.ops);
        return record.array;
    }
    global.Path2D = Path2D;
