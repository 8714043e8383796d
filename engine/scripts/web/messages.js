    // takes: Event, URL, dispatch, domError, global, native, window

    // Messages to the window --------------------------------------------------
    function MessageEvent(type, init) {
        Event.call(this, type);
        init = init || {};
        this.data = init.data === undefined ? null : init.data;
        this.origin = init.origin === undefined ? '' : String(init.origin);
        this.lastEventId = init.lastEventId === undefined ? '' : String(init.lastEventId);
        this.source = init.source === undefined ? null : init.source;
        this.ports = init.ports ? Array.from(init.ports) : [];
    }
    MessageEvent.prototype = Object.create(Event.prototype);
    MessageEvent.prototype.constructor = MessageEvent;
    global.MessageEvent = MessageEvent;

    // The structured clone of a value: a new copy of plain data (objects,
    // arrays, dates, regular expressions, maps, sets, binary data, errors and
    // boxed primitives), keeping shared and cyclic references; functions,
    // symbols and host objects cannot be cloned.
    function cloneError(what) {
        return domError('DataCloneError', "Failed to execute 'postMessage' on 'Window': " + what + ' could not be cloned.');
    }
    var errorClasses = { Error: Error, EvalError: EvalError, RangeError: RangeError, ReferenceError: ReferenceError,
        SyntaxError: SyntaxError, TypeError: TypeError, URIError: URIError };
    function structuredCloneOf(value) {
        if (value === null || (typeof value !== 'object' && typeof value !== 'function' && typeof value !== 'symbol')) return value;
        var seen = new Map();
        function clone(v) {
            if (v === null || (typeof v !== 'object' && typeof v !== 'function' && typeof v !== 'symbol')) return v;
            if (typeof v === 'function') throw cloneError(String(v).slice(0, 40));
            if (typeof v === 'symbol') throw cloneError(String(v));
            if (seen.has(v)) return seen.get(v);
            var tag = Object.prototype.toString.call(v).slice(8, -1);
            var out;
            if (tag === 'Boolean' || tag === 'Number' || tag === 'String') {
                out = Object(v.valueOf());
            } else if (tag === 'BigInt') {
                out = Object(v.valueOf());
            } else if (tag === 'Date') {
                out = new Date(v.getTime());
            } else if (tag === 'RegExp') {
                out = new RegExp(v.source, v.flags);
            } else if (tag === 'ArrayBuffer') {
                out = v.slice(0);
            } else if (ArrayBuffer.isView(v)) {
                var buffer = clone(v.buffer);
                var Ctor = tag === 'DataView' ? DataView : global[tag];
                out = tag === 'DataView' ? new DataView(buffer, v.byteOffset, v.byteLength)
                    : new Ctor(buffer, v.byteOffset, v.length);
            } else if (tag === 'Map') {
                out = new Map();
                seen.set(v, out);
                v.forEach(function (val, key) { out.set(clone(key), clone(val)); });
                return out;
            } else if (tag === 'Set') {
                out = new Set();
                seen.set(v, out);
                v.forEach(function (val) { out.add(clone(val)); });
                return out;
            } else if (tag === 'Error') {
                var name = errorClasses[v.name] ? v.name : 'Error';
                out = new errorClasses[name](v.message === undefined ? undefined : String(v.message));
                if (v.stack !== undefined) out.stack = String(v.stack);
            } else if (tag === 'Array') {
                out = new Array(v.length);
            } else if (tag === 'Object' && (Object.getPrototypeOf(v) === Object.prototype || Object.getPrototypeOf(v) === null ||
                                           typeof v.constructor !== 'function' || !isHostObject(v))) {
                out = {};
            } else {
                throw cloneError(tag === 'Object' ? 'An object' : tag);
            }
            seen.set(v, out);
            if (tag === 'Array' || tag === 'Object') {
                Object.keys(v).forEach(function (k) { out[k] = clone(v[k]); });
            }
            return out;
        }
        return clone(value);
    }
    // Engine objects (elements, images, contexts) stand for native state that
    // a copy cannot carry.
    function isHostObject(v) {
        var classes = ['Node', 'Image', 'CanvasRenderingContext2D', 'WebGLRenderingContext', 'WebSocket', 'NativeAudio'];
        for (var i = 0; i < classes.length; i++) {
            var C = native[classes[i]];
            if (typeof C === 'function' && C.prototype && v instanceof C) return true;
        }
        return v === global || v === window.document;
    }
    if (typeof global.structuredClone !== 'function') {
        global.structuredClone = function (value) {
            if (arguments.length < 1) throw new TypeError("Failed to execute 'structuredClone': 1 argument required, but only 0 present.");
            return structuredCloneOf(value);
        };
    }

    // The origin of the window's address, parsed once per address.
    var originOf = { href: undefined, origin: 'null' };
    function ownOrigin() {
        var own = window.location && window.location.origin !== undefined ? String(window.location.origin) : 'null';
        var ownUrl = window.location ? String(window.location.href) : '';
        if (ownUrl !== originOf.href) {
            var parsed = null;
            try { parsed = new URL(ownUrl).origin; } catch (e) { /* no page address yet */ }
            originOf = { href: ownUrl, origin: parsed };
        }
        return originOf.origin !== null ? originOf.origin : own;
    }

    // Posted messages wait in one queue, oldest first, and a zero-delay
    // timer delivers them until the frame's task budget (16 ms, as the
    // engine's own task queue has) is spent, then again in the next frame:
    // a page that posts a flood of messages still draws and can be ended.
    var budgetMs = 16;
    var posted = [];
    var nextPosted = 0;
    var deliveryDue = false;
    function deliverPosted() {
        deliveryDue = false;
        var end = native.performanceNow() + budgetMs;
        try {
            while (nextPosted < posted.length) {
                var m = posted[nextPosted];
                posted[nextPosted++] = undefined;
                dispatch(window, new MessageEvent('message', { data: m.data, origin: m.origin, source: window }), true);
                if (native.performanceNow() >= end) break;
            }
        } finally {
            // A listener that throws is reported by the timer; the rest
            // still come.
            if (nextPosted >= posted.length) {
                posted = [];
                nextPosted = 0;
            } else {
                if (nextPosted > 1024 && nextPosted * 2 > posted.length) {
                    posted = posted.slice(nextPosted);
                    nextPosted = 0;
                }
                scheduleDelivery();
            }
        }
    }
    function scheduleDelivery() {
        if (deliveryDue) return;
        deliveryDue = true;
        native.addTimer(deliverPosted, 0, false);
    }

    // postMessage(message, targetOrigin or {targetOrigin}): the message, as
    // a clone made at the call, arrives as a "message" event in a later task,
    // when the window's origin matches the target ("*" matches any, "/" this
    // window's own).
    window.postMessage = function (message, targetOrigin) {
        if (arguments.length < 1) throw new TypeError("Failed to execute 'postMessage' on 'Window': 1 argument required, but only 0 present.");
        var target = targetOrigin !== null && typeof targetOrigin === 'object' ? targetOrigin.targetOrigin : targetOrigin;
        target = target === undefined ? '/' : String(target);
        var own = ownOrigin();
        if (target !== '*' && target !== '/') {
            var wanted;
            try { wanted = new URL(target).origin; } catch (e) {
                throw domError('SyntaxError', "Failed to execute 'postMessage' on 'Window': Invalid target origin '" + target + "' in a call to 'postMessage'.");
            }
            if (wanted !== own) return;
        }
        posted.push({ data: structuredCloneOf(message), origin: own });
        scheduleDelivery();
    };
