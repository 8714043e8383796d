    // takes: domError, global, native, readDataUrl, requestUrl, utf8Encode, window
    // fetch, Headers, Request, Response -----------------------------------------
    // Requests take XMLHttpRequest's road: addresses resolved as the URL class
    // reads them against the page's, GETs through the download cache, every
    // other method to the server with its body. A request that reaches no
    // server rejects with a TypeError, as browsers say it.
    function failedToFetch() { return new TypeError('Failed to fetch'); }

    var headerName = /^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/;
    function checkedName(name) {
        name = String(name);
        if (!headerName.test(name)) throw new TypeError("Invalid name: '" + name + "'");
        return name.toLowerCase();
    }
    function checkedValue(value) {
        value = String(value).replace(/^[\t\n\r ]+|[\t\n\r ]+$/g, '');
        if (/[\0\r\n]/.test(value)) throw new TypeError("Invalid value: '" + value + "'");
        return value;
    }
    // Names in lower case, each with its values in the order they came.
    function Headers(init) {
        this._map = {};
        this._names = [];
        if (init === undefined || init === null) return;
        var self = this;
        if (init instanceof Headers) {
            init.forEach(function (value, name) { self.append(name, value); });
        } else if (typeof init[Symbol.iterator] === 'function') {
            Array.from(init).forEach(function (pair) {
                pair = Array.from(pair);
                if (pair.length !== 2) throw new TypeError('Invalid value');
                self.append(pair[0], pair[1]);
            });
        } else if (typeof init === 'object') {
            Object.keys(init).forEach(function (name) { self.append(name, init[name]); });
        } else {
            throw new TypeError("Failed to construct 'Headers': The provided value is not of type 'HeadersInit'.");
        }
    }
    Headers.prototype.append = function (name, value) {
        var key = checkedName(name);
        value = checkedValue(value);
        if (!Object.prototype.hasOwnProperty.call(this._map, key)) {
            this._map[key] = [];
            this._names.push(key);
        }
        this._map[key].push(value);
    };
    Headers.prototype.set = function (name, value) {
        var key = checkedName(name);
        value = checkedValue(value);
        if (!Object.prototype.hasOwnProperty.call(this._map, key)) this._names.push(key);
        this._map[key] = [value];
    };
    Headers.prototype.get = function (name) {
        var key = checkedName(name);
        return Object.prototype.hasOwnProperty.call(this._map, key) ? this._map[key].join(', ') : null;
    };
    Headers.prototype.has = function (name) {
        return Object.prototype.hasOwnProperty.call(this._map, checkedName(name));
    };
    Headers.prototype['delete'] = function (name) {
        var key = checkedName(name);
        if (!Object.prototype.hasOwnProperty.call(this._map, key)) return;
        delete this._map[key];
        this._names.splice(this._names.indexOf(key), 1);
    };
    // Sorted by name, as browsers list them.
    Headers.prototype.entries = function () {
        var self = this;
        return this._names.slice().sort().map(function (key) { return [key, self._map[key].join(', ')]; })[Symbol.iterator]();
    };
    Headers.prototype.keys = function () {
        return Array.from(this.entries(), function (pair) { return pair[0]; })[Symbol.iterator]();
    };
    Headers.prototype.values = function () {
        return Array.from(this.entries(), function (pair) { return pair[1]; })[Symbol.iterator]();
    };
    Headers.prototype.forEach = function (callback, thisArg) {
        var self = this;
        Array.from(this.entries()).forEach(function (pair) { callback.call(thisArg, pair[1], pair[0], self); });
    };
    Headers.prototype[Symbol.iterator] = Headers.prototype.entries;
    function headersObject(headers) {
        var out = {};
        headers.forEach(function (value, name) { out[name] = value; });
        return out;
    }

    // A body as bytes (an ArrayBuffer) and the type it implies, or null.
    function bodyOf(body) {
        if (body === undefined || body === null) return null;
        if (body instanceof ArrayBuffer) return { bytes: body.slice(0), type: null };
        if (ArrayBuffer.isView(body))
            return { bytes: body.buffer.slice(body.byteOffset, body.byteOffset + body.byteLength), type: null };
        if (window.Blob && body instanceof window.Blob) return { bytes: body.data.slice(0), type: body.type || null };
        if (global.URLSearchParams && body instanceof global.URLSearchParams)
            return { bytes: new Uint8Array(utf8Encode(String(body))).buffer, type: 'application/x-www-form-urlencoded;charset=UTF-8' };
        return { bytes: new Uint8Array(utf8Encode(String(body))).buffer, type: 'text/plain;charset=UTF-8' };
    }
    // UTF-8 without its byte order mark, as bodies are read.
    function textOf(bytes) {
        return new window.TextDecoder().decode(bytes);
    }
    // What Request and Response share: a body read once.
    function makeBody(proto) {
        Object.defineProperty(proto, 'bodyUsed', { get: function () { return !!this._used; }, configurable: true });
        proto._consume = function (method) {
            if (this._used)
                return Promise.reject(new TypeError("Failed to execute '" + method + "' on '" + (this instanceof Request ? 'Request' : 'Response') + "': body stream already read"));
            this._used = !!this._body;
            return Promise.resolve(this._body ? this._body.slice(0) : new ArrayBuffer(0));
        };
        proto.arrayBuffer = function () { return this._consume('arrayBuffer'); };
        proto.bytes = function () {
            return this._consume('bytes').then(function (bytes) { return new Uint8Array(bytes); });
        };
        proto.text = function () {
            return this._consume('text').then(textOf);
        };
        proto.json = function () {
            return this._consume('json').then(function (bytes) { return JSON.parse(textOf(bytes)); });
        };
        if (window.Blob) {
            proto.blob = function () {
                var type = this.headers.get('content-type') || '';
                return this._consume('blob').then(function (bytes) { return new window.Blob([bytes], { type: type }); });
            };
        }
    }

    var methodNames = ['DELETE', 'GET', 'HEAD', 'OPTIONS', 'POST', 'PUT'];
    function Request(input, init) {
        init = init || {};
        var from = input instanceof Request ? input : null;
        var url = from ? from.url : requestUrl(input);
        if (!url) throw new TypeError("Failed to construct 'Request': Invalid URL '" + String(input) + "'");
        var method = init.method !== undefined ? String(init.method) : from ? from.method : 'GET';
        if (!headerName.test(method)) throw new TypeError("Failed to construct 'Request': '" + method + "' is not a valid HTTP method.");
        if (methodNames.indexOf(method.toUpperCase()) >= 0) method = method.toUpperCase();
        this.url = url;
        this.method = method;
        this.headers = new Headers(init.headers !== undefined ? init.headers : from ? from.headers : undefined);
        this.credentials = init.credentials || (from ? from.credentials : 'same-origin');
        this.mode = init.mode || (from ? from.mode : 'cors');
        this.cache = init.cache || (from ? from.cache : 'default');
        this.redirect = init.redirect || (from ? from.redirect : 'follow');
        this.signal = init.signal || (from ? from.signal : null);
        var body = init.body !== undefined ? bodyOf(init.body) : null;
        if (body && (method === 'GET' || method === 'HEAD'))
            throw new TypeError("Failed to construct 'Request': Request with GET/HEAD method cannot have body.");
        if (body) {
            this._body = body.bytes;
            if (body.type && !this.headers.has('content-type')) this.headers.set('content-type', body.type);
        } else if (from && init.body === undefined) {
            if (from._used) throw new TypeError("Failed to construct 'Request': Cannot construct a Request with a Request object that has already been used.");
            this._body = from._body;
        } else {
            this._body = null;
        }
    }
    makeBody(Request.prototype);
    Request.prototype.clone = function () {
        if (this._used) throw new TypeError("Failed to execute 'clone' on 'Request': Request body is already used");
        return new Request(this);
    };

    function Response(body, init) {
        init = init || {};
        var status = init.status === undefined ? 200 : Number(init.status);
        if (!(status >= 200 && status <= 599) || Math.floor(status) !== status)
            throw new RangeError("Failed to construct 'Response': The status provided (" + status + ') is outside the range [200, 599].');
        this.status = status;
        this.statusText = init.statusText === undefined ? '' : String(init.statusText);
        this.headers = new Headers(init.headers);
        this.type = 'default';
        this.url = '';
        this.redirected = false;
        var content = bodyOf(body);
        this._body = content ? content.bytes : null;
        if (content && content.type && !this.headers.has('content-type')) this.headers.set('content-type', content.type);
    }
    makeBody(Response.prototype);
    Object.defineProperty(Response.prototype, 'ok', {
        get: function () { return this.status >= 200 && this.status <= 299; }, configurable: true
    });
    Response.prototype.clone = function () {
        if (this._used) throw new TypeError("Failed to execute 'clone' on 'Response': Response body is already used");
        var copy = Object.create(Response.prototype);
        copy.status = this.status;
        copy.statusText = this.statusText;
        copy.headers = new Headers(this.headers);
        copy.type = this.type;
        copy.url = this.url;
        copy.redirected = this.redirected;
        copy._body = this._body;
        return copy;
    };
    Response.error = function () {
        var r = new Response(null);
        r.status = 0;
        r.type = 'error';
        return r;
    };
    Response.json = function (data, init) {
        var r = new Response(JSON.stringify(data), init);
        r.headers.set('content-type', 'application/json');
        return r;
    };

    // Reason phrases of the answers: the engine's requests hand over the
    // code alone, and pages show or test the text.
    var reasons = {
        200: 'OK', 201: 'Created', 202: 'Accepted', 204: 'No Content', 206: 'Partial Content',
        301: 'Moved Permanently', 302: 'Found', 303: 'See Other', 304: 'Not Modified', 307: 'Temporary Redirect',
        308: 'Permanent Redirect', 400: 'Bad Request', 401: 'Unauthorized', 403: 'Forbidden', 404: 'Not Found',
        405: 'Method Not Allowed', 408: 'Request Timeout', 409: 'Conflict', 410: 'Gone', 413: 'Payload Too Large',
        416: 'Range Not Satisfiable', 429: 'Too Many Requests', 500: 'Internal Server Error', 501: 'Not Implemented',
        502: 'Bad Gateway', 503: 'Service Unavailable', 504: 'Gateway Timeout'
    };

    function fetch(input, init) {
        var request;
        try {
            request = new Request(input, init);
        } catch (e) {
            return Promise.reject(e);
        }
        var signal = request.signal;
        // An aborted signal rejects with its reason, as browsers do.
        function aborted() {
            return signal.reason !== undefined ? signal.reason : domError('AbortError', 'signal is aborted without reason');
        }
        if (signal && signal.aborted) return Promise.reject(aborted());
        return new Promise(function (resolve, reject) {
            var method = request.method.toLowerCase();
            var status, headers = new Headers(), settled = false, id = -1;
            function fail(error) {
                if (settled) return;
                settled = true;
                reject(error);
            }
            function answer(url, bytes) {
                if (settled) return;
                settled = true;
                var response = new Response(null, { status: 200 });
                response.status = status === undefined ? 200 : status;
                response.statusText = reasons[response.status] || '';
                response.headers = headers;
                response.type = 'basic';
                response.url = url;
                response._body = method === 'head' ? null : bytes;
                resolve(response);
            }
            if (signal && typeof signal.addEventListener === 'function') {
                signal.addEventListener('abort', function () {
                    if (id >= 0 && !settled) native.abortNetworkTask(id);
                    fail(aborted());
                });
            }
            // A data: URL answers at once with its own bytes, whatever the
            // method; one that does not read fails as a request that
            // reached no server.
            if (/^\s*data:/i.test(request.url)) {
                var data = readDataUrl(request.url);
                if (!data) {
                    fail(failedToFetch());
                    return;
                }
                status = 200;
                headers.append('content-type', data.type);
                answer(data.url, data.bytes);
                return;
            }
            var body = request._body ? request._body : '';
            id = native.loadResource(request.url, method, JSON.stringify(headersObject(request.headers)), body, true, {
                onHeader: function (text, code) {
                    status = code;
                    var parsed = {};
                    try { parsed = JSON.parse(text) || {}; } catch (e) { parsed = {}; }
                    for (var name in parsed) {
                        try { headers.append(name, parsed[name]); } catch (e) { /* a header a page could not send */ }
                    }
                },
                onSuccess: function (url, data) {
                    // A GET the server took arrives as the download cache's
                    // copy; anything else as its bytes.
                    if (method !== 'get' || (status !== undefined && status >= 300)) {
                        answer(url, data instanceof ArrayBuffer ? data : new ArrayBuffer(0));
                        return;
                    }
                    native.readResource(data, {
                        onSuccess: function (content) { answer(url, content instanceof ArrayBuffer ? content : new ArrayBuffer(0)); },
                        onError: function () { fail(failedToFetch()); }
                    }, 1, true);
                },
                onError: function () { fail(failedToFetch()); },
                onTimeout: function () { fail(failedToFetch()); },
                onAbort: function () { fail(domError('AbortError', 'The user aborted a request.')); }
            }, 0);
        });
    }

    // WebAssembly's streaming compiles take a response of type application/wasm.
    function wasmBytes(source) {
        return Promise.resolve(source).then(function (response) {
            if (!(response instanceof Response))
                throw new TypeError('An argument must be provided, which must be a Response or Promise<Response> object');
            var type = (response.headers.get('content-type') || '').split(';')[0].trim().toLowerCase();
            if (type !== 'application/wasm')
                throw new TypeError("Incorrect response MIME type. Expected 'application/wasm'.");
            if (!response.ok) throw new TypeError('HTTP status code is not ok');
            return response.arrayBuffer();
        });
    }
    if (global.WebAssembly) {
        var wasm = global.WebAssembly;
        if (typeof wasm.compileStreaming !== 'function') {
            wasm.compileStreaming = function compileStreaming(source) {
                return wasmBytes(source).then(function (bytes) { return wasm.compile(bytes); });
            };
        }
        if (typeof wasm.instantiateStreaming !== 'function') {
            wasm.instantiateStreaming = function instantiateStreaming(source, imports) {
                return wasmBytes(source).then(function (bytes) { return wasm.instantiate(bytes, imports); });
            };
        }
    }

    window.fetch = fetch;
    window.Headers = Headers;
    window.Request = Request;
    window.Response = Response;
