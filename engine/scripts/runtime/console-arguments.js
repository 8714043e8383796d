    // takes: global, native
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

