    // takes: Event, defineStates, dispatch, downloadFailed, errorCode, log, makeEventTarget, native, readDataUrl, requestUrl, window
    // XMLHttpRequest --------------------------------------------------------------
    // Only GET and HEAD requests with the same headers share one transfer:
    // any other method carries its own body and must reach the server itself.
    var sharedRequests = {};
    function XMLHttpRequest() {
        this.readyState = 0;
        this.status = 0;
        this.statusText = '';
        this.response = null;
        this.responseText = '';
        this.responseType = '';
        this.responseURL = '';
        this.responseXML = null;
        this.timeout = 0;
        this.withCredentials = false;
        this.upload = makeEventTarget({});
        this._headers = {};
        this._responseHeaders = {};
        this._generation = 0;
    }
    makeEventTarget(XMLHttpRequest.prototype);
    defineStates(XMLHttpRequest);
    defineStates(XMLHttpRequest.prototype);
    XMLHttpRequest.prototype._setState = function (state) {
        this.readyState = state;
        dispatch(this, new Event('readystatechange'), true);
    };
    XMLHttpRequest.prototype.open = function (method, url, async) {
        // A request still in flight is dropped without events, as in a browser.
        var previous = this._shared ? this._leaveShared() : this._taskId;
        if (this._sent && typeof previous === 'number' && previous >= 0) native.abortNetworkTask(previous);
        this._generation++;
        this._method = String(method === undefined ? 'get' : method).toLowerCase();
        this._url = String(url);
        this._async = async === undefined ? true : !!async;
        this._headers = {};
        this._responseHeaders = {};
        this._taskId = -1;
        this._sent = false;
        this.status = 0;
        this.statusText = '';
        this.response = null;
        this.responseText = '';
        this._setState(1);
    };
    XMLHttpRequest.prototype.setRequestHeader = function (name, value) {
        name = String(name);
        value = String(value);
        this._headers[name] = this._headers[name] !== undefined ? this._headers[name] + ', ' + value : value;
    };
    XMLHttpRequest.prototype.overrideMimeType = function () {};
    XMLHttpRequest.prototype.getResponseHeader = function (name) {
        var wanted = String(name).toLowerCase();
        for (var key in this._responseHeaders) {
            if (key.toLowerCase() === wanted) return String(this._responseHeaders[key]);
        }
        return null;
    };
    XMLHttpRequest.prototype.getAllResponseHeaders = function () {
        var text = '';
        for (var key in this._responseHeaders) text += key + ':' + this._responseHeaders[key] + '\r\n';
        return text;
    };
    XMLHttpRequest.prototype._body = function (body) {
        var m = this._method;
        if (m === 'get' || m === 'head' || body === undefined || body === null) return '';
        if (window.Blob && body instanceof window.Blob) {
            var hasType = false;
            for (var k in this._headers) if (k.toLowerCase() === 'content-type') hasType = true;
            if (!hasType && body.type) this._headers['Content-type'] = body.type;
            return body.data;
        }
        if (body instanceof ArrayBuffer || ArrayBuffer.isView(body)) return body;
        return String(body);
    };
    XMLHttpRequest.prototype.send = function (body) {
        if (this.readyState !== 1 || this._sent) {
            log(3, 'XMLHttpRequest.send: the request is not opened');
            return;
        }
        this._sent = true;
        var self = this;
        var generation = this._generation;
        var data = this._body(body);
        var headers = JSON.stringify(this._headers);
        var binary = this._binary();
        var timeout = Number(this.timeout) > 0 ? Math.floor(Number(this.timeout)) : 0;
        var listener = this._listener([self]);
        var url = requestUrl(this._url);
        if (!url) {
            // An address the URL class refuses reaches no server: the
            // request fails as one that found none.
            var refused = JSON.stringify({ url: this._url, path: '', code: 0 });
            log(3, 'XMLHttpRequest: [' + this._url + '] is no valid address');
            if (!this._async) {
                listener.sync = true;
                listener.onError(refused);
            } else {
                window.setTimeout(function () { listener.onError(refused); }, 0);
            }
            return;
        }
        if (/^\s*data:/i.test(url)) {
            if (this._async) window.setTimeout(function () { self._answerDataUrl(url, generation, listener); }, 0);
            else self._answerDataUrl(url, generation, listener);
            return;
        }
        if (!this._async) {
            listener.sync = true;
            native.loadResourceSync(url, this._method, headers, data, binary, listener, timeout);
            return;
        }
        var m = this._method;
        if (m === 'get' || m === 'head') {
            var key = m + ' ' + url + ' ' + headers;
            var shared = sharedRequests[key];
            if (shared) {
                shared.waiters.push(self);
                self._shared = shared;
                return;
            }
            shared = sharedRequests[key] = { key: key, waiters: [self], id: -1 };
            listener.shared = shared;
            listener.waiters = shared.waiters;
            self._shared = shared;
            shared.id = native.loadResource(url, m, headers, data, binary, listener, timeout);
            return;
        }
        var id = native.loadResource(url, m, headers, data, binary, listener, timeout);
        if (self._generation === generation) self._taskId = id;
    };
    // A data: URL is answered without a transfer: its bytes, with its media
    // type as the one header; one that does not read fails as a request that
    // reached no server.
    XMLHttpRequest.prototype._answerDataUrl = function (url, generation, listener) {
        if (this._generation !== generation || !this._sent) return;
        var data = readDataUrl(url);
        if (!data) {
            listener.onError(JSON.stringify({ url: url, path: '', code: 0 }));
            return;
        }
        this.status = 200;
        this.statusText = 'OK';
        this.responseURL = data.url;
        this._responseHeaders = { 'content-type': data.type };
        this._setState(2);
        if (this._generation !== generation) return;
        var type = this.responseType;
        if (type === 'arraybuffer') this._finish(data.bytes);
        else if (type === 'blob') this._finish(new window.Blob([data.bytes], { type: data.type }));
        else this._finish(new window.TextDecoder().decode(data.bytes));
    };
    // Leaves a shared transfer; the last one to leave cancels it.
    XMLHttpRequest.prototype._leaveShared = function () {
        var shared = this._shared;
        if (!shared) return false;
        this._shared = null;
        var i = shared.waiters.indexOf(this);
        if (i >= 0) shared.waiters.splice(i, 1);
        if (!shared.waiters.length) {
            if (sharedRequests[shared.key] === shared) delete sharedRequests[shared.key];
            return shared.id;
        }
        return -1;
    };
    XMLHttpRequest.prototype.abort = function () {
        var active = this._sent && this.readyState !== 4;
        var id = this._shared ? this._leaveShared() : this._taskId;
        this._generation++;
        this._sent = false;
        this._taskId = -1;
        if (typeof id === 'number' && id >= 0) native.abortNetworkTask(id);
        if (active) {
            this.status = 0;
            this.response = null;
            this.responseText = '';
            this._setState(4);
            dispatch(this, new Event('abort'), true);
            dispatch(this, new Event('loadend'), true);
        }
        this.readyState = 0;
    };
    // The native listener of one transfer; `waiters` are the requests that
    // hear it, each only while it has not been opened again or aborted.
    XMLHttpRequest.prototype._listener = function (waiters) {
        var generations = waiters.map(function (x) { return x._generation; });
        var listener = {
            waiters: waiters,
            live: function () {
                var out = [];
                var list = this.waiters;
                for (var i = 0; i < list.length; i++) {
                    var x = list[i];
                    var g = this.shared ? x._generation : generations[i];
                    if (g === x._generation && x._sent) out.push(x);
                }
                return out;
            },
            end: function () {
                var list = this.live();
                if (this.shared) {
                    if (sharedRequests[this.shared.key] === this.shared) delete sharedRequests[this.shared.key];
                    for (var i = 0; i < list.length; i++) list[i]._shared = null;
                }
                return list;
            },
            onHeader: function (headersText, status) {
                this.status = status;
                var parsed = {};
                try { parsed = JSON.parse(headersText) || {}; } catch (e) { parsed = {}; }
                this.live().forEach(function (x) {
                    x.status = status;
                    if (status >= 400) downloadFailed(x._url, status);
                    x._responseHeaders = typeof parsed === 'object' ? parsed : {};
                    x._setState(2);
                });
            },
            onSuccess: function (url, data) {
                var list = this.end();
                var status = this.status === undefined ? 200 : this.status;
                var sync = !!this.sync;
                list.forEach(function (x) {
                    x.responseURL = url;
                    if (x.status === 0) x.status = status;
                    // Any HTTP answer is a load, as in a browser. A GET goes
                    // through the download cache and arrives as a saved file,
                    // except a refused one, which never becomes the cached
                    // copy and arrives as its body.
                    if (x._method !== 'get' || status >= 300) {
                        x._finish(data);
                    } else {
                        var binary = x._binary();
                        native.readResource(data, {
                            onSuccess: function (content) { x._finish(content, url); },
                            onError: function () { x._finish(binary ? new ArrayBuffer(0) : '', url); }
                        }, binary ? 1 : 0, !sync);
                    }
                });
            },
            onError: function (text) {
                var code = errorCode(text);
                this.end().forEach(function (x) {
                    x._sent = false;
                    x.status = code;
                    x._setState(4);
                    dispatch(x, new Event('error', { colno: 0, error: code, filename: x._url, lineno: 0, message: null }), true);
                    dispatch(x, new Event('loadend'), true);
                });
            },
            onTimeout: function () {
                this.end().forEach(function (x) {
                    x._sent = false;
                    x._setState(4);
                    dispatch(x, new Event('timeout'), true);
                    dispatch(x, new Event('loadend'), true);
                });
            },
            onAbort: function () {
                this.end().forEach(function (x) {
                    x._sent = false;
                    x.status = 0;
                    x._setState(4);
                    dispatch(x, new Event('abort'), true);
                    dispatch(x, new Event('loadend'), true);
                });
            }
        };
        return listener;
    };
    // The bytes of an answer come as an ArrayBuffer for the response types
    // made of bytes, as text for the others.
    XMLHttpRequest.prototype._binary = function () {
        return this.responseType === 'arraybuffer' || this.responseType === 'blob';
    };
    // `address` is where a GET's bytes were saved from: a Blob of them keeps
    // it, so that its object URL loads the same file again.
    XMLHttpRequest.prototype._finish = function (data, address) {
        if (!this._sent) return;
        this._sent = false;
        var type = this.responseType;
        var text = data === null || data === undefined ? '' : data;
        if (type === 'arraybuffer') {
            this.response = text instanceof ArrayBuffer ? text : new ArrayBuffer(0);
        } else if (type === 'blob') {
            if (!(text instanceof window.Blob)) {
                var mime = this.getResponseHeader('Content-Type');
                text = new window.Blob(text instanceof ArrayBuffer ? [text] : [], { type: mime ? mime.toLowerCase() : '' });
                if (address) Object.defineProperty(text, '_address', { value: address });
            }
            this.response = text;
        } else if (type === 'json') {
            try {
                this.response = JSON.parse(String(text));
            } catch (e) {
                this.response = null;
            }
        } else {
            this.response = text;
            this.responseText = typeof text === 'string' ? text : '';
        }
        this._setState(3);
        dispatch(this, new Event('progress', { lengthComputable: true, total: 1, loaded: 1 }), true);
        this._setState(4);
        dispatch(this, new Event('load'), true);
        dispatch(this, new Event('loadend'), true);
    };
    window.XMLHttpRequest = XMLHttpRequest;

