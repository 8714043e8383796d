    // gives: readDataUrl
    // data: URLs -------------------------------------------------------------------
    // What fetch and XMLHttpRequest answer for a data: URL without a server:
    // its bytes and its media type, read as browsers read them. A base64 body
    // with a character outside the alphabet or a lone last character, or an
    // address without a comma, reads as nothing (null), and the request fails.
    var base64Values = new Int16Array(128).fill(-1);
    'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'.split('').forEach(function (c, i) {
        base64Values[c.charCodeAt(0)] = i;
    });
    function percentDecode(text) {
        var out = new Uint8Array(text.length), n = 0;
        for (var i = 0; i < text.length; i++) {
            var c = text.charCodeAt(i);
            if (c === 37 && i + 2 < text.length && /^[0-9a-fA-F]{2}$/.test(text.substr(i + 1, 2))) {
                out[n++] = parseInt(text.substr(i + 1, 2), 16);
                i += 2;
            } else {
                // The address is ASCII once parsed; anything else is taken
                // as its UTF-8 (a lone surrogate as U+FFFD's).
                if (c < 0x80) {
                    out[n++] = c;
                    continue;
                }
                var ch = text.charAt(i);
                if (c >= 0xD800 && c <= 0xDBFF && /[\uDC00-\uDFFF]/.test(text.charAt(i + 1))) ch += text.charAt(++i);
                var extra;
                try {
                    extra = unescape(encodeURIComponent(ch));
                } catch (e) {
                    extra = '\xEF\xBF\xBD';
                }
                var grown = new Uint8Array(out.length + extra.length);
                grown.set(out.subarray(0, n));
                out = grown;
                for (var k = 0; k < extra.length; k++) out[n++] = extra.charCodeAt(k);
            }
        }
        return out.subarray(0, n);
    }
    // The forgiving base64 of browsers: ASCII blanks anywhere are skipped,
    // up to two "=" only at the end.
    function forgivingBase64(bytes) {
        var chars = [];
        for (var i = 0; i < bytes.length; i++) {
            var b = bytes[i];
            if (b !== 0x09 && b !== 0x0A && b !== 0x0C && b !== 0x0D && b !== 0x20) chars.push(b);
        }
        var n = chars.length;
        if (n % 4 === 0 && n && chars[n - 1] === 61) n -= chars[n - 2] === 61 ? 2 : 1;
        if (n % 4 === 1) return null;
        var out = new Uint8Array((n * 3) >> 2), at = 0, acc = 0, bits = 0;
        for (var j = 0; j < n; j++) {
            var v = chars[j] < 128 ? base64Values[chars[j]] : -1;
            if (v < 0) return null;
            acc = (acc << 6) | v;
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out[at++] = (acc >> bits) & 0xFF;
            }
        }
        return out.buffer;
    }
    var token = /^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/;
    // A media type in its usual form (type and subtype in lower case, each
    // parameter once), or null when it does not read as one.
    function mediaType(text) {
        text = text.replace(/^[\t\n\r ]+|[\t\n\r ]+$/g, '');
        var slash = text.indexOf('/');
        if (slash < 0) return null;
        var type = text.substring(0, slash), rest = text.substring(slash + 1);
        var semi = rest.indexOf(';');
        var subtype = (semi < 0 ? rest : rest.substring(0, semi)).replace(/[\t\n\r ]+$/, '');
        if (!token.test(type) || !token.test(subtype)) return null;
        var out = type.toLowerCase() + '/' + subtype.toLowerCase(), seen = {};
        if (semi < 0) return out;
        rest.substring(semi + 1).split(';').forEach(function (param) {
            param = param.replace(/^[\t\n\r ]+/, '');
            var eq = param.indexOf('=');
            if (eq < 0) return;
            var name = param.substring(0, eq).toLowerCase(), value = param.substring(eq + 1).replace(/[\t\n\r ]+$/, '');
            if (!value || !token.test(name) || seen[name] || /[^\t\x20-\x7E\x80-\xFF]/.test(value)) return;
            seen[name] = true;
            out += ';' + name + '=' + (token.test(value) ? value : '"' + value.replace(/(["\\])/g, '\\$1') + '"');
        });
        return out;
    }
    // {url, type, bytes (an ArrayBuffer)} of a data: URL, or null.
    function readDataUrl(address) {
        var url = String(address).replace(/^[\0-\x20]+|[\0-\x20]+$/g, '').replace(/[\t\n\r]/g, '');
        if (!/^data:/i.test(url)) return null;
        url = 'data:' + url.substring(5);
        var hash = url.indexOf('#');
        if (hash >= 0) url = url.substring(0, hash);
        var comma = url.indexOf(',');
        if (comma < 0) return null;
        var type = url.substring(5, comma).replace(/^[\t\n\f\r ]+|[\t\n\f\r ]+$/g, '');
        var body = percentDecode(url.substring(comma + 1)), bytes;
        var base64 = /;[ ]*base64$/i.exec(type);
        if (base64) {
            type = type.substring(0, base64.index);
            bytes = forgivingBase64(body);
            if (!bytes) return null;
        } else {
            bytes = body.slice().buffer;
        }
        if (type.charAt(0) === ';') type = 'text/plain' + type;
        return { url: url, type: mediaType(type) || 'text/plain;charset=US-ASCII', bytes: bytes };
    }
