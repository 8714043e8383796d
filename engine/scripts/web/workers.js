    // takes: Event, cloneFailure, dispatch, global, makeEventTarget, native, reportLater, serialiseWithTransfer, transferListOf
    // Dedicated workers -----------------------------------------------------------
    // A worker's script runs on the page's thread, in a scope of its own:
    // `self` (also `globalThis` and the script's `this`) is the worker's
    // global scope with postMessage, close, importScripts and its message
    // events; the page's document and window are not in it. What libraries
    // hand to workers is mostly itself asynchronous (PixiJS fetches its
    // textures and decodes them with createImageBitmap in one, and decoding
    // happens away from the main thread anyway), so running the script here
    // keeps such pages as they are in browsers. Messages are structured
    // clones, delivered in later tasks in the order they were posted.
    (function installWorkers() {
        function illegal() { throw new TypeError('Illegal constructor'); }
        function WorkerGlobalScope() { illegal(); }
        function DedicatedWorkerGlobalScope() { illegal(); }
        DedicatedWorkerGlobalScope.prototype = Object.create(WorkerGlobalScope.prototype);
        DedicatedWorkerGlobalScope.prototype.constructor = DedicatedWorkerGlobalScope;
        // The page's services a worker has too, bound to the window so that
        // they may be called bare from the scope.
        var services = ['fetch', 'createImageBitmap', 'setTimeout', 'clearTimeout', 'setInterval', 'clearInterval',
            'queueMicrotask', 'atob', 'btoa', 'structuredClone', 'reportError', 'requestAnimationFrame',
            'cancelAnimationFrame'];
        // Names a worker does not see, though they are the page's globals.
        var hidden = ['window', 'document', 'parent', 'top', 'frames', 'opener', 'frameElement', 'localStorage',
            'sessionStorage', 'alert', 'confirm', 'prompt', 'Image', 'Audio', 'HTMLElement', 'HTMLCanvasElement',
            'HTMLImageElement', 'Node', 'Element', 'Document', 'Window', 'ResizeObserver'];
        var hiddenSet = new Set(hidden);

        // One queue of deliveries for all workers, both ways, oldest first.
        var queue = [];
        var due = false;
        function deliver() {
            due = false;
            var batch = queue;
            queue = [];
            for (var i = 0; i < batch.length; i++) {
                try { batch[i](); } catch (e) { reportLater(e); }
            }
        }
        function later(task) {
            queue.push(task);
            if (!due) {
                due = true;
                native.addTimer(deliver, 0, false);
            }
        }
        function messageEvent(data, source) {
            return new global.MessageEvent('message', { data: data, source: source });
        }
        function argumentsRequired(what, given) {
            return new TypeError("Failed to execute 'postMessage' on '" + what + "': 1 argument required, but only " + given +
                ' present.');
        }
        function transferOf(options, where) {
            if (Array.isArray(options)) return transferListOf(options, where);
            return options === undefined || options === null ? [] : transferListOf(options.transfer, where);
        }

        // The worker's global scope: its own names first, the hidden ones
        // answered as absent, the rest looked up on the page's global.
        function makeScope(worker, state) {
            var own = makeEventTarget(Object.create(DedicatedWorkerGlobalScope.prototype));
            var scope = new Proxy(own, {
                has: function (target, name) { return name in target || hiddenSet.has(name); },
                get: function (target, name, receiver) {
                    if (name in target) return Reflect.get(target, name, receiver);
                    return hiddenSet.has(name) ? undefined : global[name];
                }
            });
            services.forEach(function (name) {
                if (typeof global[name] === 'function') own[name] = global[name].bind(global);
            });
            // Timers of a closed worker do not fire.
            ['setTimeout', 'setInterval'].forEach(function (name) {
                var start = own[name];
                if (!start) return;
                own[name] = function (callback) {
                    var args = Array.prototype.slice.call(arguments);
                    if (typeof callback === 'function') {
                        args[0] = function () { if (!state.closed) return callback.apply(scope, arguments); };
                    }
                    return start.apply(null, args);
                };
            });
            own.self = scope;
            own.globalThis = scope;
            own.name = state.name;
            own.onmessage = null;
            own.onmessageerror = null;
            own.onerror = null;
            own.location = { href: state.url };
            own.WorkerGlobalScope = WorkerGlobalScope;
            own.DedicatedWorkerGlobalScope = DedicatedWorkerGlobalScope;
            own.postMessage = function (message, options) {
                if (arguments.length < 1) throw argumentsRequired('DedicatedWorkerGlobalScope', 0);
                var where = "postMessage' on 'DedicatedWorkerGlobalScope";
                var copy = serialiseWithTransfer(message, transferOf(options, where), cloneFailure(where));
                if (state.closed) return;
                later(function () { if (!state.terminated) dispatch(worker, messageEvent(copy(), null), true); });
            };
            own.close = function () { state.closed = true; };
            // Scripts a worker imports are read as it goes on, in order.
            own.importScripts = function () {
                for (var i = 0; i < arguments.length; i++) {
                    var request = new global.XMLHttpRequest();
                    request.open('GET', String(arguments[i]), false);
                    request.send();
                    if (request.status && (request.status < 200 || request.status > 299))
                        throw new global.DOMException("Failed to execute 'importScripts' on 'WorkerGlobalScope': The script at '" +
                            arguments[i] + "' failed to load.", 'NetworkError');
                    run(scope, String(request.responseText));
                }
            };
            return scope;
        }
        function run(scope, source) {
            new Function('with (this) {\n' + source + '\n}').call(scope);
        }
        // The script's text: an object URL is the Blob itself here.
        function scriptText(url) {
            if (global.Blob && url instanceof global.Blob) return url.text();
            return global.fetch(String(url)).then(function (response) {
                if (!response.ok) throw new Error('The script could not be loaded.');
                return response.text();
            });
        }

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
            var state = { closed: false, terminated: false, started: false, waiting: [],
                          url: typeof url === 'string' ? url : 'blob:', name: options && options.name ? String(options.name) : '' };
            var scope = makeScope(worker, state);
            Object.defineProperty(this, '__worker', { value: { state: state, scope: scope } });
            // The page hears of a script that could not be had or that
            // threw; what it does not take care of is reported.
            function failed(error) {
                if (state.terminated) return;
                var event = new Event('error', { cancelable: true });
                if (error) {
                    event.message = String(error && error.message !== undefined ? error.message : error);
                    event.error = null;
                }
                dispatch(worker, event, true);
                if (error && !event.defaultPrevented) reportLater(error);
            }
            scriptText(url).then(function (source) {
                if (state.terminated) return;
                try { run(scope, source); } catch (e) { return failed(e); }
                state.started = true;
                var waiting = state.waiting;
                state.waiting = [];
                waiting.forEach(later);
            }, function () { failed(null); });
        }
        Worker.prototype.postMessage = function (message, options) {
            if (arguments.length < 1) throw argumentsRequired('Worker', 0);
            var where = "postMessage' on 'Worker";
            var copy = serialiseWithTransfer(message, transferOf(options, where), cloneFailure(where));
            var inner = this.__worker, state = inner.state;
            if (state.terminated) return;
            var task = function () {
                if (!state.closed && !state.terminated) dispatch(inner.scope, messageEvent(copy(), null), true);
            };
            if (state.started) later(task);
            else state.waiting.push(task);
        };
        Worker.prototype.terminate = function () {
            var state = this.__worker.state;
            state.terminated = state.closed = true;
            state.waiting = [];
        };
        global.Worker = Worker;
        // With workers, the page decodes pictures as browsers let it.
        if (global.nimbo && typeof global.nimbo.createImageBitmap === 'function')
            global.createImageBitmap = global.nimbo.createImageBitmap;
    })();
