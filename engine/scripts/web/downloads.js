    // takes: log, native, reportLater, requestUrl, window
    // gives: downloadFailed, errorCode, callSafely, defineStates, base64OfBytes, downloadShared
    // ==================================================================
    // Network and media classes: XMLHttpRequest, Image, Audio, WebSocket,
    // video, input and anchor elements
    // ==================================================================
    function downloadFailed(url, code) {
        log(3, 'Downloading ' + url + ' FAILED. errorCode: ' + code);
    }
    function errorCode(text) {
        try { return JSON.parse(text).code; } catch (e) { return -1; }
    }
    function callSafely(fn, self, args) {
        try {
            fn.apply(self, args || []);
        } catch (e) {
            reportLater(e);
        }
    }
    function defineStates(target) {
        var names = ['UNSENT', 'OPENED', 'HEADERS_RECEIVED', 'LOADING', 'DONE'];
        for (var i = 0; i < names.length; i++) target[names[i]] = i;
    }
    function bytesOf(value) {
        if (value instanceof ArrayBuffer) return value;
        if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
        if (window.Blob && value instanceof window.Blob) return value.data;
        return null;
    }
    var base64Chars = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
    function base64OfBytes(buffer) {
        var bytes = new Uint8Array(buffer);
        var out = '';
        for (var i = 0; i < bytes.length; i += 3) {
            var n = (bytes[i] << 16) | ((bytes[i + 1] || 0) << 8) | (bytes[i + 2] || 0);
            out += base64Chars.charAt(n >> 18) + base64Chars.charAt((n >> 12) & 63) +
                (i + 1 < bytes.length ? base64Chars.charAt((n >> 6) & 63) : '=') +
                (i + 2 < bytes.length ? base64Chars.charAt(n & 63) : '=');
        }
        return out;
    }

    // Downloads of one address that are in flight: later callers wait for the
    // first one and hear the same answer (path on success, code on failure).
    // Addresses are resolved against the page's as the URL class reads them;
    // one it refuses fails (code 0) without a request.
    // A request of `origin` for another origin's resource (CORS) says who
    // asks, and succeeds only when the answer allows that origin to read it.
    var sharedDownloads = {};
    function corsAllows(headersText, origin) {
        var headers = {};
        try { headers = JSON.parse(headersText) || {}; } catch (e) { headers = {}; }
        for (var name in headers) {
            if (name.toLowerCase() !== 'access-control-allow-origin') continue;
            var allowed = String(headers[name]).trim();
            return allowed === '*' || allowed === origin;
        }
        return false;
    }
    function downloadShared(src, done, origin) {
        var url = requestUrl(src);
        if (!url) {
            window.setTimeout(function () { callSafely(done, null, [null, 0]); }, 0);
            return;
        }
        var key = origin ? url + ' ' + origin : url;
        var waiting = sharedDownloads[key];
        if (waiting) {
            waiting.push(done);
            return;
        }
        waiting = sharedDownloads[key] = [done];
        var finish = function (path, code) {
            if (sharedDownloads[key] === waiting) delete sharedDownloads[key];
            for (var i = 0; i < waiting.length; i++) callSafely(waiting[i], null, [path, code]);
        };
        native.loadResource(url, 'GET', origin ? JSON.stringify({ Origin: origin }) : '{}', '', false, {
            onHeader: function (headers, status) {
                this.status = status;
                this.allowed = !origin || corsAllows(headers, origin);
            },
            onSuccess: function (u, path) {
                if (origin && !this.allowed) finish(null, 0);
                else if (this.status !== undefined && this.status !== 200) finish(null, this.status);
                else finish(path, 200);
            },
            onError: function (text) { finish(null, errorCode(text)); },
            onTimeout: function (text) { finish(null, errorCode(text)); }
        }, 0);
    }

