    // takes: fireCanvasEventsWith, global, log, native, reportLater, window
    // gives: Event, CustomEvent, makeEventTarget, dispatch, fireEvent, trusted
    // Events ----------------------------------------------------------
    // Whether each event came from the engine (true) or was made and
    // dispatched by the page (false), kept where the page cannot reach it:
    // a game's anti-cheat or a library that ignores synthetic clicks must
    // not be fooled by a page that sets, redefines or deletes isTrusted.
    var trust = new WeakMap();
    // isTrusted is an own, enumerable, non-configurable accessor of each
    // event, as browsers make it, whose getter is one function for all
    // events of a class; it refuses any other object.
    var trustGetters = new Map();
    function trustGetter(proto) {
        var get = trustGetters.get(proto);
        if (!get) {
            get = Object.getOwnPropertyDescriptor({
                get isTrusted() {
                    var trusted = trust.get(this);
                    if (trusted === undefined) throw new TypeError('Illegal invocation');
                    return trusted;
                }
            }, 'isTrusted').get;
            trustGetters.set(proto, get);
        }
        return get;
    }
    function setTrust(event, trusted) {
        if (event === null || (typeof event !== 'object' && typeof event !== 'function')) return;
        if (!trust.has(event)) {
            // An event the engine made as a plain object: it gets the same
            // accessor (none for a frozen one).
            try {
                Object.defineProperty(event, 'isTrusted',
                    { get: trustGetter(Object.getPrototypeOf(event)), enumerable: true, configurable: false });
            } catch (e) {
                return;
            }
        }
        trust.set(event, trusted);
    }
    // Marks an event the engine made but hands over without dispatching it
    // (a pointer move's coalesced moves).
    function trusted(event) {
        setTrust(event, true);
        return event;
    }
    function Event(type, init) {
        if (this === undefined || this === null || this === global) {
            throw new TypeError("Failed to construct 'Event': Please use the 'new' operator, this DOM object constructor cannot be called as a function.");
        }
        if (!trust.has(this)) setTrust(this, false);
        this.bubbles = false;
        this.cancelable = false;
        this.defaultPrevented = false;
        this.target = null;
        this.currentTarget = null;
        this.eventPhase = 0;
        // When it was made, on the clock of performance.now(), as browsers
        // stamp every event (input events as their input arrives, which is
        // when the engine makes them): code that times a gesture or a
        // double tap subtracts these.
        this.timeStamp = native.performanceNow();
        this.type = type;
        if (init) for (var k in init) if (k !== 'isTrusted') this[k] = init[k];
    }
    Event.NONE = 0;
    Event.CAPTURING_PHASE = 1;
    Event.AT_TARGET = 2;
    Event.BUBBLING_PHASE = 3;
    Event.prototype.initEvent = function (type, bubbles, cancelable) {
        this.type = type;
        this.bubbles = !!bubbles;
        this.cancelable = !!cancelable;
    };
    // What a dispatch keeps of the event while it runs: whether it is to stop
    // after this object or at once.
    function flags(event) {
        if (!Object.prototype.hasOwnProperty.call(event, '__flags')) {
            Object.defineProperty(event, '__flags', { value: { stop: false, stopNow: false }, configurable: true });
        }
        return event.__flags;
    }
    Event.prototype.preventDefault = function () { if (this.cancelable) this.defaultPrevented = true; };
    Event.prototype.stopPropagation = function () { flags(this).stop = true; };
    Event.prototype.stopImmediatePropagation = function () { flags(this).stop = flags(this).stopNow = true; };
    // The older spellings of the same: returnValue false cancels the event,
    // cancelBubble true stops its propagation.
    Object.defineProperty(Event.prototype, 'returnValue', {
        get: function () { return !this.defaultPrevented; },
        set: function (v) { if (!v) this.preventDefault(); },
        configurable: true
    });
    Object.defineProperty(Event.prototype, 'cancelBubble', {
        get: function () { return flags(this).stop; },
        set: function (v) { if (v) this.stopPropagation(); },
        configurable: true
    });
    Event.prototype.initMouseEvent = function () {};
    function CustomEvent(type, init) { Event.call(this, type, init); }
    CustomEvent.prototype = Object.create(Event.prototype);
    CustomEvent.prototype.constructor = CustomEvent;
    CustomEvent.prototype.initCustomEvent = function (type, bubbles, cancelable, detail) {
        this.initEvent(type, bubbles, cancelable);
        this.detail = detail;
    };
    global.Event = Event;
    global.CustomEvent = CustomEvent;

    // Called through a saved reference (`var on = addEventListener; on(...)`)
    // these run without a receiver: like the browser's global functions they
    // then act on the window.
    function targetOf(self) { return self === undefined || self === null ? window : self; }
    // The listener table, made on first use. An object that cannot take one
    // (frozen, or a host object refusing new properties) has none and
    // dispatches to its "on" property only.
    function listenersOf(target, create) {
        var table = Object.prototype.hasOwnProperty.call(target, '__listeners') ? target.__listeners : undefined;
        if (!table && create) {
            try {
                Object.defineProperty(target, '__listeners', { value: {}, configurable: true });
                table = target.__listeners;
            } catch (e) { table = undefined; }
        }
        return table;
    }
    // As browsers read the third argument: an object (a function too) by its
    // capture member, anything else as a boolean, so Emscripten's 1 asks for
    // the capture phase.
    function captureOf(options) {
        var isObject = options !== null && (typeof options === 'object' || typeof options === 'function');
        return isObject ? !!options.capture : !!options;
    }
    // Each listener is an entry {listener, capture, once}; one listener is
    // listed once for each phase.
    var eventTarget = {
        addEventListener: function (type, listener, options) {
            if (listener === null || listener === undefined) return;
            if (typeof listener !== 'function' && typeof listener !== 'object') throw new TypeError('Type error');
            var target = targetOf(this);
            var table = listenersOf(target, true);
            if (!table) return;
            type = String(type);
            var list = table[type] || (table[type] = []), capture = captureOf(options);
            for (var i = 0; i < list.length; i++) {
                if (list[i].listener === listener && list[i].capture === capture) return;
            }
            list.push({ listener: listener, capture: capture, once: !!(options && typeof options === 'object' && options.once) });
            if (typeof target.__onListenerAdded === 'function') target.__onListenerAdded(type, listener);
        },
        removeEventListener: function (type, listener, options) {
            var target = targetOf(this);
            var table = listenersOf(target, false);
            var list = table && table[String(type)], capture = captureOf(options);
            if (!list) return;
            for (var i = 0; i < list.length; i++) {
                if (list[i].listener === listener && list[i].capture === capture) {
                    list[i].removed = true;
                    list.splice(i, 1);
                    break;
                }
            }
            if (typeof target.__onListenerRemoved === 'function') target.__onListenerRemoved(String(type), listener);
        },
        dispatchEvent: function (event) {
            var target = targetOf(this);
            // The page's dispatch: untrusted even for an event the engine
            // fired before.
            setTrust(event, false);
            dispatch(target, event, true, true);
            return !(event && event.defaultPrevented);
        }
    };
    function makeEventTarget(object) {
        for (var k in eventTarget) {
            Object.defineProperty(object, k, { value: eventTarget[k], writable: true, configurable: true });
        }
        return object;
    }
    // The "on" + type property of the target (or, on an element without one,
    // its attribute compiled as a handler).
    function handlerOf(target, type) {
        var handler = target['on' + type];
        if (typeof handler !== 'function' && handler === undefined && typeof target.getAttribute === 'function') {
            var code = target.getAttribute('on' + type);
            if (code) {
                try {
                    handler = new Function('event', code);
                } catch (e) {
                    reportLater(e);
                }
            }
        }
        return typeof handler === 'function' ? handler : null;
    }
    function hasListeners(path, type) {
        for (var i = 0; i < path.length; i++) {
            var table = listenersOf(path[i], false), list = table && table[type];
            if (list && list.length) return true;
        }
        return false;
    }
    // Dispatches the event along its path: the target, then each object's
    // parent as its __eventParent(event) names it (a node's parent, the
    // document's window, an indexedDB request's transaction, a transaction's
    // connection). Capture listeners hear it on
    // the way down, the handler property and the other listeners at the
    // target and, when it bubbles, on the way up. A handler property that
    // returns false cancels it; a listener that throws is reported while the
    // others still hear it. Returns {called, threw}.
    function fireEvent(target, event, withProperty, byPage) {
        var type = event.type, result = { called: 0, threw: false };
        // Every event the engine fires comes this way.
        if (!byPage) setTrust(event, true);
        try { event.target = target; } catch (e) { /* frozen event */ }
        var path = [target];
        for (var node = target; node && typeof node.__eventParent === 'function';) {
            node = node.__eventParent(event);
            if (node) path.push(node);
        }
        // Where no object on the way has a listener for it and it does not
        // bubble up to another handler, only the target's handler hears it:
        // an indexedDB request's success at each cursor step, which would
        // otherwise pay for the listener walk below.
        if (!hasListeners(path, type) && (!event.bubbles || path.length === 1)) {
            var only = withProperty ? handlerOf(target, type) : null;
            if (!only) return result;
            try {
                event.currentTarget = target;
                event.eventPhase = 2;
            } catch (e) { /* frozen event */ }
            result.called = 1;
            try {
                if (only.call(target, event) === false && typeof event.preventDefault === 'function') event.preventDefault();
            } catch (e) {
                result.threw = true;
                reportLater(e);
            }
            try {
                event.currentTarget = null;
                event.eventPhase = 0;
            } catch (e) { /* frozen event */ }
            return result;
        }
        var state;
        try {
            state = flags(event);
        } catch (e) {
            state = { stop: false, stopNow: false }; // a frozen event
        }
        state.stop = state.stopNow = false;
        // A listener object's handleEvent, looked up as the event reaches
        // it: a lookup that throws, or one that finds nothing to call, is a
        // listener that threw.
        function handleEventOf(l) {
            return function (e) {
                var h = l.handleEvent;
                if (typeof h !== 'function') throw new TypeError('The listener has no handleEvent function.');
                return h.call(l, e);
            };
        }
        function call(fn, self, isHandler) {
            result.called++;
            try {
                var returned = fn.call(self, event);
                if (isHandler && returned === false && typeof event.preventDefault === 'function') event.preventDefault();
            } catch (e) {
                result.threw = true;
                reportLater(e);
            }
        }
        function invoke(node, phase, capture) {
            try {
                event.currentTarget = node;
                event.eventPhase = phase;
            } catch (e) { /* frozen event */ }
            // The listeners as they are now: one added while this object
            // hears the event (by its handler too) hears only later events.
            var table = listenersOf(node, false);
            var list = table && table[type];
            list = list && list.length ? list.slice() : null;
            if (!capture && (withProperty || node !== target)) {
                var handler = handlerOf(node, type);
                if (handler) call(handler, node, true);
                if (state.stopNow) return;
            }
            if (!list) return;
            for (var i = 0; i < list.length && !state.stopNow; i++) {
                var entry = list[i];
                if (entry.capture !== capture || entry.removed) continue;
                if (entry.once) eventTarget.removeEventListener.call(node, type, entry.listener, entry.capture);
                var l = entry.listener;
                if (typeof l === 'function') call(l, node, false);
                else call(handleEventOf(l), l, false);
            }
        }
        for (var i = path.length - 1; i > 0 && !state.stop; i--) invoke(path[i], 1, true);
        if (!state.stop) invoke(target, 2, true);
        if (!state.stop) invoke(target, 2, false);
        if (event.bubbles) {
            for (var j = 1; j < path.length && !state.stop; j++) invoke(path[j], 3, false);
        }
        try {
            event.currentTarget = null;
            event.eventPhase = 0;
        } catch (e) { /* frozen event */ }
        return result;
    }
    // The same, answering the number of handlers and listeners called.
    function dispatch(target, event, withProperty, byPage) {
        var called = fireEvent(target, event, withProperty, byPage).called;
        if (event.type === 'error' && !called) log(2, 'unhandled error event');
        return called;
    }
    makeEventTarget(window);
    fireCanvasEventsWith(function (canvas, event) { dispatch(canvas, event, true); });
