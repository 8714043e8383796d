    // takes: global, native
    // gives: utf8Encode, utf8Decode, URL, resolveUrl, requestUrl

    // URL and URLSearchParams -------------------------------------------------
    // Addresses as browsers parse them: a scheme, then for the special schemes
    // (http, https, ws, wss, ftp, file) an authority and a path of segments
    // with "." and ".." resolved, and for others an opaque path; relative
    // input resolves against a base.
    var specialPorts = { 'ftp:': '21', 'file:': '', 'http:': '80', 'https:': '443', 'ws:': '80', 'wss:': '443' };
    function specialScheme(scheme) { return Object.prototype.hasOwnProperty.call(specialPorts, scheme); }
    function invalidUrl(text) { return new TypeError("Failed to construct 'URL': Invalid URL" + (text === undefined ? '' : " '" + text + "'")); }

    function utf8Encode(text) {
        var out = [];
        for (var i = 0; i < text.length; i++) {
            var c = text.charCodeAt(i);
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.length) {
                var d = text.charCodeAt(i + 1);
                if (d >= 0xDC00 && d <= 0xDFFF) { c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00); i++; }
            }
            if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
            if (c < 0x80) out.push(c);
            else if (c < 0x800) out.push(0xC0 | (c >> 6), 0x80 | (c & 63));
            else if (c < 0x10000) out.push(0xE0 | (c >> 12), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
            else out.push(0xF0 | (c >> 18), 0x80 | ((c >> 12) & 63), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
        }
        return out;
    }
    // UTF-8 bytes to text; a malformed sequence gives U+FFFD.
    function utf8Decode(bytes) {
        var out = '';
        for (var i = 0; i < bytes.length;) {
            var b = bytes[i], need = b < 0x80 ? 0 : b >= 0xC2 && b < 0xE0 ? 1 : b >= 0xE0 && b < 0xF0 ? 2 : b >= 0xF0 && b < 0xF5 ? 3 : -1;
            if (need < 0) { out += '\uFFFD'; i++; continue; }
            var c = need === 0 ? b : b & (0x3F >> need), j = 1;
            for (; j <= need; j++) {
                var n = bytes[i + j];
                var lo = 0x80, hi = 0xBF;
                if (j === 1 && b === 0xE0) lo = 0xA0;
                if (j === 1 && b === 0xED) hi = 0x9F;
                if (j === 1 && b === 0xF0) lo = 0x90;
                if (j === 1 && b === 0xF4) hi = 0x8F;
                if (n === undefined || n < lo || n > hi) break;
                c = (c << 6) | (n & 63);
            }
            if (j <= need) { out += '\uFFFD'; i += j; continue; }
            out += String.fromCodePoint(c);
            i += need + 1;
        }
        return out;
    }
    var hexDigits = '0123456789ABCDEF';
    // Percent-encodes the UTF-8 bytes of text that `keep` does not accept.
    function percentEncode(text, keep) {
        var out = '';
        for (var i = 0; i < text.length; i++) {
            var c = text.charCodeAt(i);
            if (c < 0x80) {
                var ch = text.charAt(i);
                out += keep(c, ch) ? ch : '%' + hexDigits[c >> 4] + hexDigits[c & 15];
                continue;
            }
            var end = i + 1;
            if (c >= 0xD800 && c <= 0xDBFF && end < text.length) end++;
            utf8Encode(text.substring(i, end)).forEach(function (b) { out += '%' + hexDigits[b >> 4] + hexDigits[b & 15]; });
            i = end - 1;
        }
        return out;
    }
    function percentDecodeBytes(text) {
        var bytes = utf8Encode(text), out = [];
        for (var i = 0; i < bytes.length; i++) {
            if (bytes[i] === 37 && i + 2 < bytes.length && /^[0-9a-fA-F]{2}$/.test(String.fromCharCode(bytes[i + 1], bytes[i + 2]))) {
                out.push(parseInt(String.fromCharCode(bytes[i + 1], bytes[i + 2]), 16));
                i += 2;
            } else {
                out.push(bytes[i]);
            }
        }
        return out;
    }
    function controlOrSpace(c) { return c <= 0x20 || c === 0x7F; }
    var fragmentKeep = function (c, ch) { return !controlOrSpace(c) && '"<>`'.indexOf(ch) < 0; };
    var queryKeep = function (c, ch) { return !controlOrSpace(c) && '"#<>'.indexOf(ch) < 0; };
    var specialQueryKeep = function (c, ch) { return queryKeep(c, ch) && ch !== "'"; };
    var pathKeep = function (c, ch) { return queryKeep(c, ch) && '?^`{}'.indexOf(ch) < 0; };
    var userinfoKeep = function (c, ch) { return pathKeep(c, ch) && '/:;=@[\\]|'.indexOf(ch) < 0; };
    var opaqueKeep = function (c) { return c >= 0x20 && c !== 0x7F; };

    // Segments resolved into `path` (an array of segments).
    function pushSegments(path, text, special) {
        var segments = text.split(special ? /[\/\\]/ : '/');
        for (var i = 0; i < segments.length; i++) {
            var s = segments[i], lower = s.toLowerCase();
            var last = i === segments.length - 1;
            if (lower === '..' || lower === '.%2e' || lower === '%2e.' || lower === '%2e%2e') {
                if (path.length) path.pop();
                if (last) path.push('');
            } else if (lower === '.' || lower === '%2e') {
                if (last) path.push('');
            } else {
                path.push(percentEncode(s, pathKeep));
            }
        }
    }

    // The parts of an address: scheme (with ":"), username, password, host
    // (null for none), port, path (segments, or a text when opaque), query
    // and fragment (null for none); null when it is refused. The engine's
    // parser reads them, the one every request of the page goes through, so
    // an address goes where this class says it does.
    function parseUrl(input, base) {
        // The engine reads text up to a NUL: one inside becomes its escape,
        // as it would in any part that keeps it.
        // Lone surrogates are U+FFFD, as the standard reads a string.
        var text = scalar(input).replace(/^[\0-\x20]+|[\0-\x20]+$/g, '').replace(/\0/g, '%00');
        var json = native.parseUrl(text, base ? serialise(base) : '');
        return typeof json === 'string' ? JSON.parse(json) : null;
    }
    function pathText(r) {
        if (typeof r.path === 'string') return r.path;
        return r.path.length || specialScheme(r.scheme) ? '/' + r.path.join('/') : '';
    }
    function serialise(r, noFragment) {
        var out = r.scheme;
        if (r.host !== null) {
            out += '//';
            if (r.username || r.password) out += r.username + (r.password ? ':' + r.password : '') + '@';
            out += r.host + (r.port ? ':' + r.port : '');
        } else if (typeof r.path !== 'string' && r.path.length > 1 && r.path[0] === '') {
            out += '/.';
        }
        out += pathText(r);
        if (r.query !== null) out += '?' + r.query;
        if (!noFragment && r.fragment !== null) out += '#' + r.fragment;
        return out;
    }
    function originOf(r) {
        if (r.scheme === 'blob:') {
            var inner = parseUrl(typeof r.path === 'string' ? r.path : '', null);
            return inner && (inner.scheme === 'http:' || inner.scheme === 'https:') ? originOf(inner) : 'null';
        }
        if (!specialScheme(r.scheme) || r.scheme === 'file:') return 'null';
        return r.scheme + '//' + r.host + (r.port ? ':' + r.port : '');
    }

    // application/x-www-form-urlencoded, as URLSearchParams reads and writes it.
    var formKeep = function (c, ch) { return /[A-Za-z0-9*\-._]/.test(ch); };
    function formEncode(text) { return percentEncode(String(text), formKeep).replace(/%20/g, '+'); }
    function formDecode(text) { return utf8Decode(percentDecodeBytes(text.replace(/\+/g, ' '))); }
    function formParse(text) {
        var list = [];
        text.split('&').forEach(function (pair) {
            if (!pair) return;
            var i = pair.indexOf('=');
            list.push([formDecode(i < 0 ? pair : pair.slice(0, i)), formDecode(i < 0 ? '' : pair.slice(i + 1))]);
        });
        return list;
    }
    function scalar(v) { return utf8Decode(utf8Encode(String(v))); }

    function URLSearchParams(init) {
        if (!(this instanceof URLSearchParams)) throw new TypeError("Failed to construct 'URLSearchParams': Please use the 'new' operator.");
        var list = [];
        if (init instanceof URLSearchParams) {
            list = init.__list.map(function (p) { return p.slice(); });
        } else if (init !== null && typeof init === 'object' || typeof init === 'function') {
            if (typeof Symbol === 'function' && typeof init[Symbol.iterator] === 'function') {
                Array.from(init).forEach(function (pair) {
                    var items = Array.from(pair);
                    if (items.length !== 2) throw new TypeError("Failed to construct 'URLSearchParams': Each pair needs exactly two items");
                    list.push([scalar(items[0]), scalar(items[1])]);
                });
            } else {
                Object.keys(init).forEach(function (k) { list.push([scalar(k), scalar(init[k])]); });
            }
        } else if (init !== undefined) {
            var text = String(init);
            list = formParse(text.charAt(0) === '?' ? text.slice(1) : text);
        }
        Object.defineProperty(this, '__list', { value: list, writable: true });
        Object.defineProperty(this, '__url', { value: null, writable: true });
    }
    function paramsChanged(params) {
        var u = params.__url;
        if (!u) return;
        var text = params.toString();
        u.__r.query = text === '' ? null : text;
    }
    function needArgs(n, count, name) {
        if (count < n) throw new TypeError("Failed to execute '" + name + "' on 'URLSearchParams': " + n + ' argument' + (n > 1 ? 's' : '') + ' required, but only ' + count + ' present.');
    }
    // An iteration reads the list as it is at each step, by position: a
    // pair deleted at or before the position moves the rest up under it.
    function ParamsIterator(params, kind) {
        this.__params = params;
        this.__kind = kind; // 0 names, 1 values, 2 pairs
        this.__at = 0;
    }
    ParamsIterator.prototype.next = function () {
        var list = this.__params.__list;
        if (this.__at >= list.length) return { value: undefined, done: true };
        var p = list[this.__at++];
        return { value: this.__kind === 2 ? [p[0], p[1]] : p[this.__kind], done: false };
    };
    if (typeof Symbol === 'function') {
        ParamsIterator.prototype[Symbol.iterator] = function () { return this; };
        ParamsIterator.prototype[Symbol.toStringTag] = 'URLSearchParams Iterator';
    }
    URLSearchParams.prototype = {
        constructor: URLSearchParams,
        append: function (name, value) { needArgs(2, arguments.length, 'append'); this.__list.push([scalar(name), scalar(value)]); paramsChanged(this); },
        'delete': function (name, value) {
            needArgs(1, arguments.length, 'delete');
            name = scalar(name);
            var v = value === undefined ? undefined : scalar(value);
            this.__list = this.__list.filter(function (p) { return !(p[0] === name && (v === undefined || p[1] === v)); });
            paramsChanged(this);
        },
        get: function (name) {
            needArgs(1, arguments.length, 'get');
            name = scalar(name);
            for (var i = 0; i < this.__list.length; i++) if (this.__list[i][0] === name) return this.__list[i][1];
            return null;
        },
        getAll: function (name) {
            needArgs(1, arguments.length, 'getAll');
            name = scalar(name);
            return this.__list.filter(function (p) { return p[0] === name; }).map(function (p) { return p[1]; });
        },
        has: function (name, value) {
            needArgs(1, arguments.length, 'has');
            name = scalar(name);
            var v = value === undefined ? undefined : scalar(value);
            return this.__list.some(function (p) { return p[0] === name && (v === undefined || p[1] === v); });
        },
        set: function (name, value) {
            needArgs(2, arguments.length, 'set');
            name = scalar(name);
            value = scalar(value);
            var found = false;
            this.__list = this.__list.filter(function (p) {
                if (p[0] !== name) return true;
                if (found) return false;
                found = true;
                p[1] = value;
                return true;
            });
            if (!found) this.__list.push([name, value]);
            paramsChanged(this);
        },
        sort: function () {
            // Stable, by UTF-16 code units of the names.
            var indexed = this.__list.map(function (p, i) { return [p, i]; });
            indexed.sort(function (a, b) { return a[0][0] < b[0][0] ? -1 : a[0][0] > b[0][0] ? 1 : a[1] - b[1]; });
            this.__list = indexed.map(function (x) { return x[0]; });
            paramsChanged(this);
        },
        forEach: function (callback, thisArg) {
            for (var i = 0; i < this.__list.length; i++) callback.call(thisArg, this.__list[i][1], this.__list[i][0], this);
        },
        keys: function () { return new ParamsIterator(this, 0); },
        values: function () { return new ParamsIterator(this, 1); },
        entries: function () { return new ParamsIterator(this, 2); },
        toString: function () {
            return this.__list.map(function (p) { return formEncode(p[0]) + '=' + formEncode(p[1]); }).join('&');
        }
    };
    Object.defineProperty(URLSearchParams.prototype, 'size', { get: function () { return this.__list.length; } });
    if (typeof Symbol === 'function') {
        URLSearchParams.prototype[Symbol.iterator] = URLSearchParams.prototype.entries;
        URLSearchParams.prototype[Symbol.toStringTag] = 'URLSearchParams';
    }

    function URL(url, base) {
        if (!(this instanceof URL)) throw new TypeError("Failed to construct 'URL': Please use the 'new' operator.");
        if (arguments.length < 1) throw new TypeError("Failed to construct 'URL': 1 argument required, but only 0 present.");
        var baseRecord = null;
        if (base !== undefined) {
            baseRecord = parseUrl(String(base), null);
            if (!baseRecord) throw invalidUrl(String(base));
        }
        var r = parseUrl(String(url), baseRecord);
        if (!r) throw invalidUrl(String(url));
        Object.defineProperty(this, '__r', { value: r, writable: true });
        var params = new URLSearchParams(r.query || '');
        params.__url = this;
        Object.defineProperty(this, '__params', { value: params });
    }
    function accessor(name, get, set) {
        Object.defineProperty(URL.prototype, name, { enumerable: true, configurable: true, get: get, set: set });
    }
    function reparseQuery(u) { u.__params.__list = formParse(u.__r.query || ''); }
    accessor('href', function () { return serialise(this.__r); }, function (v) {
        var r = parseUrl(String(v), null);
        if (!r) throw invalidUrl(String(v));
        this.__r = r;
        reparseQuery(this);
    });
    accessor('origin', function () { return originOf(this.__r); });
    accessor('protocol', function () { return this.__r.scheme; }, function (v) {
        var m = /^([a-zA-Z][a-zA-Z0-9+.\-]*)/.exec(String(v));
        if (!m) return;
        var scheme = m[1].toLowerCase() + ':';
        if (specialScheme(scheme) !== specialScheme(this.__r.scheme)) return;
        if (scheme === 'file:' && (this.__r.username || this.__r.password || this.__r.port)) return;
        this.__r.scheme = scheme;
        if (this.__r.port === specialPorts[scheme]) this.__r.port = '';
    });
    accessor('username', function () { return this.__r.username; }, function (v) {
        if (this.__r.host === null || this.__r.host === '' || this.__r.scheme === 'file:') return;
        this.__r.username = percentEncode(String(v), userinfoKeep);
    });
    accessor('password', function () { return this.__r.password; }, function (v) {
        if (this.__r.host === null || this.__r.host === '' || this.__r.scheme === 'file:') return;
        this.__r.password = percentEncode(String(v), userinfoKeep);
    });
    function setAuthority(u, text, keepPort) {
        if (typeof u.__r.path === 'string') return;
        var probe = parseUrl(u.__r.scheme + '//' + text + '/', null);
        if (!probe || probe.host === null || (probe.host === '' && specialScheme(u.__r.scheme))) return;
        u.__r.host = probe.host;
        // A colon with no digits after it leaves the port as it was.
        if (!keepPort && /:[0-9]+$/.test(text.replace(/\[.*\]/, ''))) u.__r.port = probe.port;
    }
    accessor('host', function () {
        var r = this.__r;
        return r.host === null ? '' : r.host + (r.port ? ':' + r.port : '');
    }, function (v) { setAuthority(this, String(v).split(/[\/?#\\]/)[0], false); });
    accessor('hostname', function () { return this.__r.host === null ? '' : this.__r.host; }, function (v) {
        // A port in a hostname is no hostname: nothing changes.
        var text = String(v).split(/[\/?#\\]/)[0];
        if (text.replace(/\[[^\]]*\]/g, '').indexOf(':') >= 0) return;
        setAuthority(this, text, true);
    });
    accessor('port', function () { return this.__r.port; }, function (v) {
        var r = this.__r;
        if (r.host === null || r.host === '' || r.scheme === 'file:') return;
        var digits = /^[0-9]*/.exec(String(v))[0];
        if (digits === '') {
            if (String(v) === '') r.port = '';
            return;
        }
        var n = parseInt(digits, 10);
        if (n > 65535) return;
        r.port = String(n) === specialPorts[r.scheme] ? '' : String(n);
    });
    accessor('pathname', function () { return pathText(this.__r); }, function (v) {
        var r = this.__r;
        if (typeof r.path === 'string') return;
        var special = specialScheme(r.scheme);
        r.path = [];
        var text = String(v).replace(/[\t\n\r]/g, '');
        if (text !== '' || special) pushSegments(r.path, text.replace(special ? /^[\/\\]/ : /^\//, ''), special);
    });
    // Only the empty text removes the query or the fragment: "?" or "#"
    // alone leaves an empty one.
    accessor('search', function () { var q = this.__r.query; return q ? '?' + q : ''; }, function (v) {
        var text = String(v).replace(/[\t\n\r]/g, '');
        if (text.charAt(0) === '?') text = text.slice(1);
        this.__r.query = String(v) === '' ? null : percentEncode(text, specialScheme(this.__r.scheme) ? specialQueryKeep : queryKeep);
        reparseQuery(this);
    });
    accessor('searchParams', function () { return this.__params; });
    accessor('hash', function () { var f = this.__r.fragment; return f ? '#' + f : ''; }, function (v) {
        var text = String(v).replace(/[\t\n\r]/g, '');
        if (text.charAt(0) === '#') text = text.slice(1);
        this.__r.fragment = String(v) === '' ? null : percentEncode(text, fragmentKeep);
    });
    URL.prototype.toString = function () { return this.href; };
    URL.prototype.toJSON = function () { return this.href; };
    URL.canParse = function (url, base) {
        try { new URL(url, base); return true; } catch (e) { return false; }
    };
    URL.parse = function (url, base) {
        try { return new URL(url, base); } catch (e) { return null; }
    };
    // The address of `url` resolved against `base` ("" when it cannot be).
    function resolveUrl(url, base) {
        try { return new URL(String(url), base || undefined).href; } catch (e) { return ''; }
    }
    // Where a request of the page for `url` goes: the address resolved
    // against the page's, as the URL class reads it ("" when it refuses it;
    // the request then fails). Data addresses are taken as they are.
    function requestUrl(url) {
        var text = String(url);
        if (/^\s*data:/i.test(text)) return text;
        var page = global.location ? String(global.location.href) : '';
        return resolveUrl(text, page);
    }
    global.URL = URL;
    global.URLSearchParams = URLSearchParams;
