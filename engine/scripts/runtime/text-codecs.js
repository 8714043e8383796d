    // takes: global, native
    // TextDecoder and TextEncoder ----------------------------------------------
    // UTF-8 both ways, and reading UTF-16 and windows-1252 (latin1, ascii),
    // the encodings a game's data comes in; any other label is refused as
    // browsers refuse an unknown one. UTF-8 of any length is converted by the
    // engine (wasm-bindgen's output decodes every string it hands script out
    // of wasm memory); short ASCII stays in script, where a call costs more
    // than the loop.
    var encodingLabels = {};
    [['utf-8', 'unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8'],
        ['utf-16le', 'csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le'],
        ['utf-16be', 'unicodefffe utf-16be'],
        ['windows-1252', 'ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 ' +
            'iso88591 iso_8859-1 iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252']
    ].forEach(function (entry) {
        entry[1].split(' ').forEach(function (label) { encodingLabels[label] = entry[0]; });
    });
    // 0x80..0x9F of windows-1252; the rest is latin1.
    var cp1252High = [0x20AC, 0x81, 0x201A, 0x192, 0x201E, 0x2026, 0x2020, 0x2021, 0x2C6, 0x2030, 0x160, 0x2039,
        0x152, 0x8D, 0x17D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x2DC, 0x2122,
        0x161, 0x203A, 0x153, 0x9D, 0x17E, 0x178];
    var shortText = 64;

    function unitsToString(units, count) {
        var out = '';
        for (var i = 0; i < count; i += 8192) out += String.fromCharCode.apply(null, units.subarray(i, Math.min(count, i + 8192)));
        return out;
    }
    // UTF-8 in script: each malformed sequence (its longest start that could
    // have begun a valid one) one U+FFFD, as the engine reads it. Answers
    // {text, pending} or null when fatal meets an error.
    function utf8DecodeScript(bytes, fatal, stream) {
        var n = bytes.length, units = new Uint16Array(n), count = 0;
        for (var i = 0; i < n;) {
            var b = bytes[i];
            if (b < 0x80) { units[count++] = b; i++; continue; }
            var need = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : 0;
            var c = need === 1 ? b & 0x1F : need === 2 ? b & 0x0F : b & 0x07, len = 1, ok = need > 0;
            var lo = b === 0xE0 ? 0xA0 : b === 0xF0 ? 0x90 : 0x80, hi = b === 0xED ? 0x9F : b === 0xF4 ? 0x8F : 0xBF;
            for (var k = 0; ok && k < need; k++, len++) {
                if (i + len >= n) {
                    if (stream) return { text: unitsToString(units, count), pending: n - i };
                    ok = false;
                    break;
                }
                var x = bytes[i + len];
                if (x < lo || x > hi) { ok = false; break; }
                c = (c << 6) | (x & 0x3F);
                lo = 0x80;
                hi = 0xBF;
            }
            if (!ok) {
                if (fatal) return null;
                units[count++] = 0xFFFD;
                i += len;
                continue;
            }
            if (c >= 0x10000) {
                c -= 0x10000;
                units[count++] = 0xD800 + (c >> 10);
                units[count++] = 0xDC00 + (c & 0x3FF);
            } else {
                units[count++] = c;
            }
            i += len;
        }
        return { text: unitsToString(units, count), pending: 0 };
    }
    function utf8Decode(bytes, fatal, stream) {
        var n = bytes.length;
        if (n < shortText) {
            var out = '';
            for (var i = 0; i < n; i++) {
                if (bytes[i] >= 0x80) break;
                out += String.fromCharCode(bytes[i]);
            }
            if (i === n) return { text: out, pending: 0 };
        }
        if (typeof native.utf8Decode !== 'function') return utf8DecodeScript(bytes, fatal, stream);
        var r = native.utf8Decode(bytes, fatal, stream);
        if (r === null) return null;
        return stream ? { text: r[0], pending: r[1] } : { text: r, pending: 0 };
    }
    function utf16Decode(bytes, fatal, stream, bigEndian) {
        var n = bytes.length, pairs = n >> 1, units = new Uint16Array(pairs), count = 0;
        for (var i = 0; i < pairs; i++) {
            var u = bigEndian ? (bytes[2 * i] << 8) | bytes[2 * i + 1] : bytes[2 * i] | (bytes[2 * i + 1] << 8);
            var bad = u >= 0xDC00 && u <= 0xDFFF;
            if (u >= 0xD800 && u <= 0xDBFF) {
                // A high surrogate last: its low one may be in the next piece.
                if (i + 1 >= pairs && stream) return { text: unitsToString(units, count), pending: n - 2 * i };
                var v = i + 1 >= pairs ? 0 : bigEndian ? (bytes[2 * i + 2] << 8) | bytes[2 * i + 3] : bytes[2 * i + 2] | (bytes[2 * i + 3] << 8);
                if (v >= 0xDC00 && v <= 0xDFFF) {
                    units[count++] = u;
                    units[count++] = v;
                    i++;
                    continue;
                }
                bad = true;
            }
            if (bad) {
                if (fatal) return null;
                u = 0xFFFD;
            }
            units[count++] = u;
        }
        var text = unitsToString(units, count);
        if (n & 1) {
            if (stream) return { text: text, pending: 1 };
            if (fatal) return null;
            text += '\uFFFD';
        }
        return { text: text, pending: 0 };
    }
    function cp1252Decode(bytes) {
        var units = new Uint16Array(bytes.length);
        for (var i = 0; i < bytes.length; i++) {
            var b = bytes[i];
            units[i] = b >= 0x80 && b < 0xA0 ? cp1252High[b - 0x80] : b;
        }
        return { text: unitsToString(units, bytes.length), pending: 0 };
    }

    // The bytes of an ArrayBuffer or of any view, as a Uint8Array over the
    // same memory; null for anything else.
    function bytesOf(input) {
        if (input instanceof ArrayBuffer) return new Uint8Array(input);
        if (ArrayBuffer.isView(input)) {
            return input instanceof Uint8Array ? input : new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
        }
        return null;
    }
    function dictionary(value, what) {
        if (value === undefined || value === null) return {};
        if (typeof value !== 'object' && typeof value !== 'function')
            throw new TypeError("Failed to " + what + ": The provided value is not of type '" +
                (what.indexOf('decode') >= 0 ? 'TextDecodeOptions' : 'TextDecoderOptions') + "'.");
        return value;
    }

    function TextDecoder(label, options) {
        if (!(this instanceof TextDecoder))
            throw new TypeError("Failed to construct 'TextDecoder': Please use the 'new' operator, this DOM object constructor cannot be called as a function.");
        var name = label === undefined ? 'utf-8' : String(label);
        var encoding = encodingLabels[name.replace(/^[\t\n\f\r ]+|[\t\n\f\r ]+$/g, '').toLowerCase()];
        if (!encoding) throw new RangeError("Failed to construct 'TextDecoder': The encoding label provided ('" + name + "') is invalid.");
        options = dictionary(options, "construct 'TextDecoder'");
        Object.defineProperty(this, '_state', {
            value: { encoding: encoding, fatal: !!options.fatal, ignoreBOM: !!options.ignoreBOM, pending: null,
                bomSeen: false, doNotFlush: false }
        });
    }
    ['encoding', 'fatal', 'ignoreBOM'].forEach(function (name) {
        Object.defineProperty(TextDecoder.prototype, name, {
            get: function () { return this._state[name]; }, enumerable: true, configurable: true
        });
    });
    TextDecoder.prototype.decode = function (input, options) {
        var s = this._state;
        var bytes = input === undefined ? new Uint8Array(0) : bytesOf(input);
        if (!bytes)
            throw new TypeError("Failed to execute 'decode' on 'TextDecoder': parameter 1 is not of type 'ArrayBuffer'.");
        var stream = !!dictionary(options, "execute 'decode' on 'TextDecoder'").stream;
        if (!s.doNotFlush) {
            s.pending = null;
            s.bomSeen = false;
        }
        s.doNotFlush = stream;
        if (s.pending) {
            var joined = new Uint8Array(s.pending.length + bytes.length);
            joined.set(s.pending);
            joined.set(bytes, s.pending.length);
            bytes = joined;
            s.pending = null;
        }
        var r = s.encoding === 'utf-8' ? utf8Decode(bytes, s.fatal, stream)
            : s.encoding === 'windows-1252' ? cp1252Decode(bytes)
            : utf16Decode(bytes, s.fatal, stream, s.encoding === 'utf-16be');
        if (r === null) {
            s.doNotFlush = false;
            throw new TypeError("Failed to execute 'decode' on 'TextDecoder': The encoded data was not valid.");
        }
        if (r.pending) s.pending = bytes.slice(bytes.length - r.pending);
        var text = r.text;
        if (!s.bomSeen && text.length) {
            s.bomSeen = true;
            if (!s.ignoreBOM && s.encoding !== 'windows-1252' && text.charCodeAt(0) === 0xFEFF) text = text.substring(1);
        }
        return text;
    };
    Object.defineProperty(TextDecoder.prototype, Symbol.toStringTag, { value: 'TextDecoder', configurable: true });

    function TextEncoder() {
        if (!(this instanceof TextEncoder))
            throw new TypeError("Failed to construct 'TextEncoder': Please use the 'new' operator, this DOM object constructor cannot be called as a function.");
    }
    Object.defineProperty(TextEncoder.prototype, 'encoding', {
        get: function () { return 'utf-8'; }, enumerable: true, configurable: true
    });
    // UTF-16 to UTF-8 in script: lone surrogates as U+FFFD, stopping before a
    // character that would not fit into `limit` bytes.
    function encodeScript(text, out, limit) {
        var read = 0, written = 0;
        while (read < text.length) {
            var c = text.charCodeAt(read), width = 1;
            if (c >= 0xD800 && c <= 0xDBFF && read + 1 < text.length) {
                var d = text.charCodeAt(read + 1);
                if (d >= 0xDC00 && d <= 0xDFFF) { c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00); width = 2; }
            }
            if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
            var size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
            if (written + size > limit) break;
            if (size === 1) {
                out[written++] = c;
            } else if (size === 2) {
                out[written++] = 0xC0 | (c >> 6);
                out[written++] = 0x80 | (c & 63);
            } else if (size === 3) {
                out[written++] = 0xE0 | (c >> 12);
                out[written++] = 0x80 | ((c >> 6) & 63);
                out[written++] = 0x80 | (c & 63);
            } else {
                out[written++] = 0xF0 | (c >> 18);
                out[written++] = 0x80 | ((c >> 12) & 63);
                out[written++] = 0x80 | ((c >> 6) & 63);
                out[written++] = 0x80 | (c & 63);
            }
            read += width;
        }
        return { read: read, written: written };
    }
    TextEncoder.prototype.encode = function (input) {
        var text = input === undefined ? '' : String(input);
        if (text.length >= shortText && typeof native.utf8Encode === 'function') return native.utf8Encode(text);
        var out = new Uint8Array(text.length * 3);
        return out.slice(0, encodeScript(text, out, out.length).written);
    };
    TextEncoder.prototype.encodeInto = function (source, destination) {
        if (!(destination instanceof Uint8Array))
            throw new TypeError("Failed to execute 'encodeInto' on 'TextEncoder': parameter 2 is not of type 'Uint8Array'.");
        var text = String(source);
        if (text.length >= shortText && typeof native.utf8EncodeInto === 'function') {
            var r = native.utf8EncodeInto(text, destination);
            return { read: r[0], written: r[1] };
        }
        return encodeScript(text, destination, destination.length);
    };
    Object.defineProperty(TextEncoder.prototype, Symbol.toStringTag, { value: 'TextEncoder', configurable: true });

    global.TextDecoder = TextDecoder;
    global.TextEncoder = TextEncoder;
