    // takes: Event, URL, cloneCodec, cloneFailure, dispatch, global, makeBitmap, makeEventTarget, native
    // takes: pageClones, reportLater, transferListOf, window
    // Dedicated workers -----------------------------------------------------------
    // Each worker's script runs on a thread of its own, in a script context
    // of its own (the engine's DedicatedWorker). Its scope is made there by
    // workerScope below, whose text goes to the thread with the clone
    // codec's: `self` with postMessage, close, importScripts, timers, and
    // fetch and createImageBitmap, which it asks of this page, the one
    // place where the engine's services are. Messages cross as structured
    // clone records; a bitmap crosses as a number standing for its picture,
    // which stays here, and a Blob as its bytes.
    (function installWorkers() {
        if (!native.DedicatedWorker) return;
        var MessageEvent = global.MessageEvent;

        // The worker's scope, made on its thread: given its global object
        // and the thread's functions, it gives back the hooks the thread
        // calls (message, reply, timer, uncaught). It sees nothing of the
        // page: everything it uses is its own or its arguments'.
        function workerScope(global, thread, cloneCodec, name, href, page) {
            function illegal() { throw new TypeError('Illegal constructor'); }
            function DOMException(message, name) {
                this.message = message === undefined ? '' : String(message);
                this.name = name === undefined ? 'Error' : String(name);
            }
            DOMException.prototype = Object.create(Error.prototype);
            DOMException.prototype.constructor = DOMException;
            function domError(name, message) { return new DOMException(message, name); }
            function errorOf(e) {
                if (!e) return new Error('');
                var classes = { TypeError: TypeError, RangeError: RangeError, SyntaxError: SyntaxError, Error: Error };
                return classes[e.name] ? new classes[e.name](e.message) : domError(e.name, e.message);
            }

            // Events and targets.
            function Event(type, init) {
                this.type = String(type);
                this.cancelable = !!(init && init.cancelable);
                this.defaultPrevented = false;
                this.target = this.currentTarget = null;
                this.timeStamp = Date.now();
                this.__stopped = false;
            }
            Event.prototype.preventDefault = function () { if (this.cancelable) this.defaultPrevented = true; };
            Event.prototype.stopPropagation = function () {};
            Event.prototype.stopImmediatePropagation = function () { this.__stopped = true; };
            function MessageEvent(type, init) {
                Event.call(this, type, init);
                init = init || {};
                this.data = init.data === undefined ? null : init.data;
                this.origin = '';
                this.lastEventId = '';
                this.source = null;
                this.ports = [];
            }
            MessageEvent.prototype = Object.create(Event.prototype);
            MessageEvent.prototype.constructor = MessageEvent;
            function ErrorEvent(type, init) {
                Event.call(this, type, init);
                init = init || {};
                this.message = init.message === undefined ? '' : String(init.message);
                this.filename = init.filename === undefined ? '' : String(init.filename);
                this.lineno = init.lineno || 0;
                this.colno = init.colno || 0;
                this.error = init.error === undefined ? null : init.error;
            }
            ErrorEvent.prototype = Object.create(Event.prototype);
            ErrorEvent.prototype.constructor = ErrorEvent;
            function EventTarget() {}
            EventTarget.prototype.addEventListener = function (type, listener) {
                if (!listener) return;
                var all = this.__listeners || (Object.defineProperty(this, '__listeners', { value: {} }), this.__listeners);
                var list = all[type] || (all[type] = []);
                if (list.indexOf(listener) < 0) list.push(listener);
            };
            EventTarget.prototype.removeEventListener = function (type, listener) {
                var list = this.__listeners && this.__listeners[type];
                var at = list ? list.indexOf(listener) : -1;
                if (at >= 0) list.splice(at, 1);
            };
            EventTarget.prototype.dispatchEvent = function (event) {
                event.target = event.currentTarget = this;
                var handler = this['on' + event.type];
                if (typeof handler === 'function') {
                    var answer = event.type === 'error' && event instanceof ErrorEvent
                        ? handler.call(this, event.message, event.filename, event.lineno, event.colno, event.error)
                        : handler.call(this, event);
                    if (event.type === 'error' ? answer === true : answer === false) event.preventDefault();
                }
                var list = this.__listeners && this.__listeners[event.type];
                list = list ? list.slice() : [];
                for (var i = 0; i < list.length && !event.__stopped; i++) {
                    var l = list[i];
                    if (typeof l === 'function') l.call(this, event);
                    else if (l && typeof l.handleEvent === 'function') l.handleEvent(event);
                }
                return !event.defaultPrevented;
            };

            function WorkerGlobalScope() { illegal(); }
            WorkerGlobalScope.prototype = Object.create(EventTarget.prototype);
            function DedicatedWorkerGlobalScope() { illegal(); }
            DedicatedWorkerGlobalScope.prototype = Object.create(WorkerGlobalScope.prototype);
            DedicatedWorkerGlobalScope.prototype.constructor = DedicatedWorkerGlobalScope;
            try { Object.setPrototypeOf(global, DedicatedWorkerGlobalScope.prototype); } catch (e) { /* kept */ }
            [WorkerGlobalScope, DedicatedWorkerGlobalScope, EventTarget].forEach(function (C) {
                var proto = C.prototype;
                Object.defineProperty(C, Symbol.hasInstance, {
                    value: function (v) { return v === global || (v !== null && typeof v === 'object' && proto.isPrototypeOf(v)); }
                });
            });

            // Blobs, bitmaps and the codec.
            function Blob(parts, options) {
                var chunks = [], size = 0;
                (parts || []).forEach(function (part) {
                    var bytes;
                    if (part instanceof ArrayBuffer) bytes = new Uint8Array(part);
                    else if (ArrayBuffer.isView(part)) bytes = new Uint8Array(part.buffer, part.byteOffset, part.byteLength);
                    else if (part instanceof Blob) bytes = new Uint8Array(part.data);
                    else bytes = utf8(String(part));
                    chunks.push(bytes);
                    size += bytes.length;
                });
                var data = new Uint8Array(size), at = 0;
                chunks.forEach(function (c) { data.set(c, at); at += c.length; });
                Object.defineProperty(this, 'data', { value: data.buffer });
                this.size = size;
                this.type = (options && options.type) || '';
            }
            Blob.prototype.arrayBuffer = function () { return Promise.resolve(this.data.slice(0)); };
            Blob.prototype.text = function () { return Promise.resolve(fromUtf8(new Uint8Array(this.data))); };
            Blob.prototype.slice = function (start, end, type) {
                return new Blob([this.data.slice(start === undefined ? 0 : start, end === undefined ? this.size : end)],
                    { type: type === undefined ? '' : type });
            };
            function utf8(text) {
                var s = unescape(encodeURIComponent(text)), out = new Uint8Array(s.length);
                for (var i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
                return out;
            }
            function fromUtf8(bytes) {
                var s = '';
                for (var i = 0; i < bytes.length; i += 8192) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
                try { return decodeURIComponent(escape(s)); } catch (e) { return s; }
            }
            function ImageBitmap() { illegal(); }
            function makeBitmap(handle, width, height) {
                var bitmap = Object.create(ImageBitmap.prototype);
                Object.defineProperty(bitmap, '__held', { value: { handle: handle, width: width, height: height }, writable: true });
                return bitmap;
            }
            ['width', 'height'].forEach(function (side) {
                Object.defineProperty(ImageBitmap.prototype, side, {
                    configurable: true, enumerable: true, get: function () { return this.__held ? this.__held[side] : 0; }
                });
            });
            ImageBitmap.prototype.close = function () { this.__held = null; };
            function bitmapRecord(v) {
                return v.__held ? { type: 'ImageBitmap', handle: v.__held.handle, width: v.__held.width, height: v.__held.height } : null;
            }
            var codec = cloneCodec(global, {
                isHostObject: function () { return false; },
                isBitmap: function (v) { return Object.getPrototypeOf(v) === ImageBitmap.prototype; },
                bitmapRecord: bitmapRecord,
                bitmapMoved: function (v) {
                    var moved = makeBitmap(v.__held.handle, v.__held.width, v.__held.height);
                    v.close();
                    return moved;
                },
                bitmapOf: function (r) { return makeBitmap(r.handle, r.width, r.height); },
                isBlob: function (v) { return v instanceof Blob; },
                blobRecord: function (v) { return { type: 'Blob', bytes: v.data, mime: v.type }; },
                blobOf: function (r) { return new Blob([r.bytes], { type: r.mime }); }
            });
            function fail(where) {
                return function (what) { return domError('DataCloneError', "Failed to execute '" + where + "': " + what); };
            }
            // A bitmap transferred to the page gives up its picture here.
            function outward(record) {
                return codec.crossing(record, function (r) {
                    if (r.type === 'Transferred' && r.moved instanceof ImageBitmap) {
                        var moved = bitmapRecord(r.moved);
                        moved.transferred = true;
                        return moved;
                    }
                    return undefined;
                });
            }
            function transferOf(options, where) {
                if (Array.isArray(options)) return codec.transferListOf(options, where);
                return options === undefined || options === null ? [] : codec.transferListOf(options.transfer, where);
            }

            // The scope.
            var closed = false;
            global.self = global;
            global.name = name;
            global.location = { href: href, toString: function () { return href; } };
            global.onmessage = global.onmessageerror = global.onerror = null;
            global.WorkerGlobalScope = WorkerGlobalScope;
            global.DedicatedWorkerGlobalScope = DedicatedWorkerGlobalScope;
            global.EventTarget = EventTarget;
            global.Event = Event;
            global.MessageEvent = MessageEvent;
            global.ErrorEvent = ErrorEvent;
            global.DOMException = DOMException;
            global.Blob = Blob;
            global.ImageBitmap = ImageBitmap;
            Object.keys(EventTarget.prototype).forEach(function (k) { global[k] = EventTarget.prototype[k]; });
            global.postMessage = function (message, options) {
                var where = "postMessage' on 'DedicatedWorkerGlobalScope";
                if (arguments.length < 1)
                    throw new TypeError("Failed to execute '" + where + "': 1 argument required, but only 0 present.");
                var record = codec.recordOf(message, transferOf(options, where), fail(where));
                if (!closed) thread.post(outward(record));
            };
            global.structuredClone = function (value, options) {
                var where = "structuredClone' on 'DedicatedWorkerGlobalScope";
                var transfer = options === undefined || options === null ? [] : codec.transferListOf(options.transfer, where);
                return codec.serialiseWithTransfer(value, transfer, fail(where))();
            };
            global.close = function () {
                closed = true;
                thread.close();
            };
            global.queueMicrotask = function (callback) { Promise.resolve().then(function () { callback(); }); };
            // The page's clock and what it says of the browser.
            global.performance = {
                timeOrigin: page.timeOrigin + page.now,
                now: function () { return thread.now(); }
            };
            global.navigator = page.navigator;
            global.TextEncoder = function TextEncoder() { this.encoding = 'utf-8'; };
            global.TextEncoder.prototype.encode = function (text) { return utf8(text === undefined ? '' : String(text)); };
            global.TextDecoder = function TextDecoder() { this.encoding = 'utf-8'; };
            global.TextDecoder.prototype.decode = function (bytes) {
                if (bytes === undefined) return '';
                return fromUtf8(bytes instanceof ArrayBuffer ? new Uint8Array(bytes)
                    : new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength));
            };

            // Timers run on the worker's thread.
            var timers = {}, lastTimer = 0;
            function startTimer(callback, delay, args, repeat) {
                var id = ++lastTimer;
                delay = Math.max(0, Number(delay) || 0);
                timers[id] = { callback: callback, args: args, repeat: repeat, delay: delay };
                thread.timer(id, delay);
                return id;
            }
            global.setTimeout = function (callback, delay) {
                return startTimer(callback, delay, Array.prototype.slice.call(arguments, 2), false);
            };
            global.setInterval = function (callback, delay) {
                return startTimer(callback, delay, Array.prototype.slice.call(arguments, 2), true);
            };
            global.clearTimeout = global.clearInterval = function (id) { delete timers[id]; };

            // What the page does for the worker.
            var asked = {};
            function ask(kind, value) {
                return new Promise(function (resolve, reject) {
                    asked[thread.request(kind, value)] = { resolve: resolve, reject: reject };
                });
            }
            function Headers(pairs) { Object.defineProperty(this, '__pairs', { value: pairs || [] }); }
            Headers.prototype.get = function (key) {
                key = String(key).toLowerCase();
                var found = this.__pairs.filter(function (p) { return p[0] === key; }).map(function (p) { return p[1]; });
                return found.length ? found.join(', ') : null;
            };
            Headers.prototype.has = function (key) { return this.get(key) !== null; };
            Headers.prototype.forEach = function (callback, thisArg) {
                var self = this;
                this.__pairs.forEach(function (p) { callback.call(thisArg, p[1], p[0], self); });
            };
            function Response(answer) {
                this.status = answer.status;
                this.statusText = answer.statusText;
                this.ok = answer.status >= 200 && answer.status < 300;
                this.url = answer.url;
                this.type = 'basic';
                this.redirected = false;
                this.headers = new Headers(answer.headers);
                this.bodyUsed = false;
                Object.defineProperty(this, '__body', { value: answer.body });
            }
            function consumed(response) {
                if (response.bodyUsed) return Promise.reject(new TypeError("Failed to execute on 'Response': body stream already read"));
                response.bodyUsed = true;
                return Promise.resolve(response.__body);
            }
            Response.prototype.arrayBuffer = function () { return consumed(this); };
            Response.prototype.text = function () { return consumed(this).then(function (b) { return fromUtf8(new Uint8Array(b)); }); };
            Response.prototype.json = function () { return this.text().then(JSON.parse); };
            var self = global;
            Response.prototype.blob = function () {
                var type = this.headers.get('content-type') || '';
                return consumed(this).then(function (b) { return new Blob([b], { type: type }); });
            };
            global.Headers = Headers;
            global.Response = Response;
            global.fetch = function (input, init) {
                init = init || {};
                var request = { url: String(input && input.url !== undefined ? input.url : input) };
                if (init.method !== undefined) request.method = String(init.method);
                if (init.headers) {
                    var pairs = [];
                    if (typeof init.headers.forEach === 'function' && !Array.isArray(init.headers))
                        init.headers.forEach(function (v, k) { pairs.push([String(k), String(v)]); });
                    else if (Array.isArray(init.headers)) init.headers.forEach(function (p) { pairs.push([String(p[0]), String(p[1])]); });
                    else Object.keys(init.headers).forEach(function (k) { pairs.push([k, String(init.headers[k])]); });
                    request.headers = pairs;
                }
                if (init.body !== undefined && init.body !== null) {
                    var body = init.body;
                    request.body = body instanceof Blob ? body.data : body instanceof ArrayBuffer ? body
                        : ArrayBuffer.isView(body) ? body.buffer.slice(body.byteOffset, body.byteOffset + body.byteLength) : String(body);
                }
                return ask('fetch', request).then(function (answer) { return new Response(answer); });
            };
            // Animation frames are the page's: one request serves every
            // callback of a frame, given the frame's time on this clock.
            var frameCallbacks = {}, lastFrame = 0, frameAsked = false;
            global.requestAnimationFrame = function (callback) {
                if (typeof callback !== 'function')
                    throw new TypeError("Failed to execute 'requestAnimationFrame' on 'DedicatedWorkerGlobalScope': The callback provided as parameter 1 is not a function.");
                var id = ++lastFrame;
                frameCallbacks[id] = callback;
                if (!frameAsked) {
                    frameAsked = true;
                    ask('frame', null).then(function (time) {
                        frameAsked = false;
                        var due = frameCallbacks;
                        frameCallbacks = {};
                        Object.keys(due).forEach(function (key) {
                            if (!closed) due[key].call(global, time - page.now);
                        });
                    });
                }
                return id;
            };
            global.cancelAnimationFrame = function (id) { delete frameCallbacks[id]; };
            global.createImageBitmap = function (source) {
                var where = "createImageBitmap' on 'DedicatedWorkerGlobalScope";
                var rest = Array.prototype.slice.call(arguments, 1);
                var record;
                try {
                    if (arguments.length < 1) throw new TypeError("Failed to execute '" + where + "': 1 argument required, but only 0 present.");
                    if (source instanceof ImageBitmap && !source.__held)
                        throw domError('InvalidStateError', "Failed to execute '" + where + "': The image source is detached.");
                    if (!(source instanceof ImageBitmap) && !(source instanceof Blob) &&
                        !(typeof global.ImageData === 'function' && source instanceof global.ImageData))
                        throw new TypeError("Failed to execute '" + where + "': The provided value is not of type '(Blob or ImageBitmap or ImageData)'.");
                    record = codec.recordOf({ source: source, rest: rest }, [], fail(where));
                } catch (e) {
                    return Promise.reject(e);
                }
                return ask('bitmap', record).then(function (r) { return makeBitmap(r.handle, r.width, r.height); });
            };
            // Scripts a worker imports run in its global scope, in order,
            // before importScripts returns.
            global.importScripts = function () {
                for (var i = 0; i < arguments.length; i++) {
                    var url = String(arguments[i]);
                    var answer = thread.requestSync('import', { url: url });
                    if (!answer) throw domError('AbortError', 'The worker was terminated.');
                    if (!answer[0])
                        throw domError('NetworkError', "Failed to execute 'importScripts' on 'WorkerGlobalScope': The script at '" +
                            url + "' failed to load.");
                    (0, eval)(answer[1].text + '\n//# sourceURL=' + answer[1].url);
                }
            };
            var console = {};
            ['log', 'info', 'warn', 'error', 'debug'].forEach(function (level) {
                console[level] = function () {
                    var text = Array.prototype.map.call(arguments, function (a) {
                        if (typeof a === 'string') return a;
                        try { return JSON.stringify(a); } catch (e) { return String(a); }
                    }).join(' ');
                    thread.request('console', { level: level, text: text });
                };
            });
            global.console = console;
            var digits = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
            global.btoa = function (text) {
                text = String(text);
                var out = '';
                for (var i = 0; i < text.length; i += 3) {
                    var a = text.charCodeAt(i), b = text.charCodeAt(i + 1), c = text.charCodeAt(i + 2);
                    if (a > 255 || b > 255 || c > 255) throw domError('InvalidCharacterError', "Failed to execute 'btoa': The string to be encoded contains characters outside of the Latin1 range.");
                    var n = (a << 16) | ((b || 0) << 8) | (c || 0);
                    out += digits[n >> 18] + digits[(n >> 12) & 63] + (i + 1 < text.length ? digits[(n >> 6) & 63] : '=') +
                        (i + 2 < text.length ? digits[n & 63] : '=');
                }
                return out;
            };
            global.atob = function (text) {
                text = String(text).replace(/[\t\n\f\r ]/g, '').replace(/==?$/, '');
                var out = '', bits = 0, n = 0;
                for (var i = 0; i < text.length; i++) {
                    var v = digits.indexOf(text[i]);
                    if (v < 0) throw domError('InvalidCharacterError', "Failed to execute 'atob': The string to be decoded is not correctly encoded.");
                    n = (n << 6) | v;
                    bits += 6;
                    if (bits >= 8) { bits -= 8; out += String.fromCharCode((n >> bits) & 255); }
                }
                return out;
            };

            return {
                message: function (value) {
                    if (closed) return;
                    var data;
                    try {
                        data = codec.copyOf(value);
                    } catch (e) {
                        self.dispatchEvent(new MessageEvent('messageerror'));
                        return;
                    }
                    self.dispatchEvent(new MessageEvent('message', { data: data }));
                },
                reply: function (id, ok, value) {
                    var waiting = asked[id];
                    delete asked[id];
                    if (!waiting) return;
                    if (ok) waiting.resolve(value);
                    else waiting.reject(errorOf(value));
                },
                timer: function (id) {
                    var timer = timers[id];
                    if (!timer || closed) return;
                    if (timer.repeat) thread.timer(id, timer.delay);
                    else delete timers[id];
                    if (typeof timer.callback === 'function') timer.callback.apply(global, timer.args);
                    else (0, eval)(String(timer.callback));
                },
                // True when the scope's error event took care of it.
                uncaught: function (error) {
                    var event = new ErrorEvent('error', {
                        cancelable: true, error: error, message: 'Uncaught ' + String(error),
                        filename: error && error.sourceURL ? error.sourceURL : href, lineno: error && error.line, colno: error && error.column
                    });
                    self.dispatchEvent(event);
                    return event.defaultPrevented;
                }
            };
        }
        var scopeMaker = '(function (global, thread, name, href, page) { return (' + workerScope.toString() +
            ')(global, thread, ' + cloneCodec.toString() + ', name, href, page); })';
        // What the worker's scope copies of the page's.
        function pageFacts() {
            var nav = global.navigator || {};
            var performance = global.performance || {};
            return JSON.stringify({
                now: typeof performance.now === 'function' ? performance.now() : 0,
                timeOrigin: Number(performance.timeOrigin) || Date.now(),
                navigator: { userAgent: String(nav.userAgent || ''), language: String(nav.language || 'en-US'),
                             languages: Array.prototype.slice.call(nav.languages || [nav.language || 'en-US']).map(String),
                             hardwareConcurrency: Number(nav.hardwareConcurrency) || 1, platform: String(nav.platform || ''),
                             onLine: nav.onLine !== false }
            });
        }

        function argumentsRequired(what, given) {
            return new TypeError("Failed to execute 'postMessage' on '" + what + "': 1 argument required, but only " + given +
                ' present.');
        }
        function transferOf(options, where) {
            if (Array.isArray(options)) return transferListOf(options, where);
            return options === undefined || options === null ? [] : transferListOf(options.transfer, where);
        }
        // The script's text: an object URL is the Blob itself here.
        function scriptText(url) {
            if (global.Blob && url instanceof global.Blob) return url.text();
            return global.fetch(String(url)).then(function (response) {
                if (!response.ok) throw new Error('The script could not be loaded.');
                return response.text();
            });
        }
        function absolute(url, base) {
            try { return new URL(String(url), base).href; } catch (e) { return String(url); }
        }
        function plainError(e) {
            return { name: e && e.name ? String(e.name) : 'Error', message: e && e.message !== undefined ? String(e.message) : String(e) };
        }

        // Pictures the worker holds, by number: a bitmap there is its
        // number here.
        function keep(state, picture, premultiplied) {
            var handle = ++state.lastHandle;
            state.pictures[handle] = { picture: picture, premultiplied: premultiplied };
            return { type: 'ImageBitmap', handle: handle, width: Number(picture.width), height: Number(picture.height) };
        }
        function outward(state, record) {
            return pageClones.crossing(record, function (r) {
                if (r.type === 'ImageBitmap') return keep(state, r.picture, r.premultiplied);
                if (r.type === 'Transferred' && r.moved instanceof global.ImageBitmap)
                    return keep(state, r.moved.__picture, r.moved.__premultiplied);
                if (r.type === 'Blob') return { type: 'Blob', bytes: r.blob.data, mime: r.blob.type };
                return undefined;
            });
        }
        function inward(state, record) {
            return pageClones.crossing(record, function (r) {
                if (r.type === 'ImageBitmap') {
                    var held = state.pictures[r.handle];
                    if (r.transferred) delete state.pictures[r.handle];
                    return held ? { type: 'Transferred', moved: makeBitmap(held.picture, !held.premultiplied) } : null;
                }
                if (r.type === 'Blob') return { type: 'Transferred', moved: new global.Blob([r.bytes], { type: r.mime }) };
                return undefined;
            });
        }
        // What a worker asks of the page.
        var services = {
            fetch: function (state, request) {
                var init = { method: request.method, headers: request.headers, body: request.body };
                return global.fetch(absolute(request.url, state.base), init).then(function (response) {
                    var headers = [];
                    if (response.headers && typeof response.headers.forEach === 'function')
                        response.headers.forEach(function (v, k) { headers.push([String(k).toLowerCase(), String(v)]); });
                    return response.arrayBuffer().then(function (body) {
                        return { status: response.status, statusText: response.statusText, url: response.url, headers: headers, body: body };
                    });
                });
            },
            bitmap: function (state, record) {
                var asked = pageClones.copyOf(inward(state, record));
                return createImageBitmap.apply(null, [asked.source].concat(asked.rest)).then(function (bitmap) {
                    return keep(state, bitmap.__picture, bitmap.__premultiplied);
                });
            },
            'import': function (state, request) {
                var url = absolute(request.url, state.base);
                return global.fetch(url).then(function (response) {
                    if (!response.ok) throw new Error('status ' + response.status);
                    return response.text().then(function (text) { return { text: text, url: url }; });
                });
            },
            frame: function () {
                return new Promise(function (resolve) { global.requestAnimationFrame(resolve); });
            },
            console: function (state, line) {
                var write = global.console && global.console[line.level];
                if (typeof write === 'function') write.call(global.console, line.text);
                return null;
            }
        };
        function serve(state, id, kind, value) {
            var service = services[kind];
            var answer;
            try {
                answer = service ? service(state, value) : Promise.reject(new TypeError('Unknown request ' + kind));
            } catch (e) {
                answer = Promise.reject(e);
            }
            if (!answer) return;
            answer.then(function (result) {
                if (!state.terminated) state.thread.reply(id, true, result);
            }, function (e) {
                if (!state.terminated) state.thread.reply(id, false, plainError(e));
            });
        }

        // Workers with a script still running are kept, whether or not the
        // page holds them.
        var live = new Set();
        var createImageBitmap = global.nimbo && global.nimbo.createImageBitmap;
        function Worker(url, options) {
            if (!(this instanceof Worker))
                throw new TypeError("Failed to construct 'Worker': Please use the 'new' operator, this DOM object constructor cannot be called as a function.");
            if (arguments.length < 1)
                throw new TypeError("Failed to construct 'Worker': 1 argument required, but only 0 present.");
            makeEventTarget(this);
            this.onmessage = null;
            this.onmessageerror = null;
            this.onerror = null;
            var worker = this;
            var isBlob = global.Blob && url instanceof global.Blob;
            var href = isBlob ? 'blob:' + String(window.location.href) : absolute(url, window.location.href);
            var state = { terminated: false, thread: null, waiting: [], pictures: {}, lastHandle: 0,
                          base: isBlob ? String(window.location.href) : href,
                          name: options && options.name !== undefined ? String(options.name) : '' };
            Object.defineProperty(this, '__worker', { value: state });
            live.add(this);
            function failed() {
                if (state.terminated) return;
                live.delete(worker);
                dispatch(worker, new Event('error', { cancelable: true }), true);
            }
            scriptText(url).then(function (source) {
                if (state.terminated) return;
                var thread = new native.DedicatedWorker('(function (global, thread) { return ' + scopeMaker + '(global, thread, ' +
                    JSON.stringify(state.name) + ', ' + JSON.stringify(href) + ', ' + pageFacts() + '); })', source, href);
                thread.onevent = function (kind, a, b, c, d) {
                    if (state.terminated) return;
                    if (kind === 'message') {
                        var data;
                        try {
                            data = pageClones.copyOf(inward(state, a));
                        } catch (e) {
                            dispatch(worker, new MessageEvent('messageerror', { data: null }), true);
                            return;
                        }
                        dispatch(worker, new MessageEvent('message', { data: data, source: null }), true);
                    } else if (kind === 'request') {
                        serve(state, a, b, c);
                    } else if (kind === 'error') {
                        var event = new Event('error', { cancelable: true });
                        event.message = a;
                        event.filename = b;
                        event.lineno = c;
                        event.colno = d;
                        event.error = null;
                        dispatch(worker, event, true);
                        if (!event.defaultPrevented) reportLater(new Error(String(a).replace(/^Uncaught /, '')));
                    }
                };
                state.thread = thread;
                var waiting = state.waiting;
                state.waiting = [];
                waiting.forEach(function (record) { thread.post(record); });
            }, failed);
        }
        Worker.prototype.postMessage = function (message, options) {
            if (arguments.length < 1) throw argumentsRequired('Worker', 0);
            var where = "postMessage' on 'Worker";
            var state = this.__worker;
            var record = pageClones.recordOf(message, transferOf(options, where), cloneFailure(where));
            if (state.terminated) return;
            record = outward(state, record);
            if (state.thread) state.thread.post(record);
            else state.waiting.push(record);
        };
        Worker.prototype.terminate = function () {
            var state = this.__worker;
            if (state.terminated) return;
            state.terminated = true;
            state.waiting = [];
            state.pictures = {};
            if (state.thread) state.thread.terminate();
            live.delete(this);
        };
        global.Worker = Worker;
        // With workers, the page decodes pictures as browsers let it.
        if (typeof createImageBitmap === 'function') global.createImageBitmap = createImageBitmap;
    })();
