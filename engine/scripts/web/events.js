    // takes: global, log, reportLater, window
    // gives: Event, CustomEvent, makeEventTarget, dispatch
    // Events ----------------------------------------------------------
    function Event(type, init) {
        this.bubbles = false;
        this.cancelBubble = false;
        this.cancelable = false;
        this.target = null;
        this.timeStamp = null;
        this.type = type;
        if (init) for (var k in init) this[k] = init[k];
    }
    Event.prototype.initEvent = function (type, bubbles, cancelable) {
        this.type = type;
        this.bubbles = !!bubbles;
        this.cancelable = !!cancelable;
    };
    Event.prototype.preventDefault = function () {};
    Event.prototype.stopPropagation = function () {};
    Event.prototype.stopImmediatePropagation = function () {};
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
    var eventTarget = {
        addEventListener: function (type, listener) {
            if (typeof listener !== 'function' && (listener === null || typeof listener !== 'object')) {
                throw new TypeError('Type error');
            }
            var target = targetOf(this);
            var table = listenersOf(target, true);
            if (!table) return;
            type = String(type);
            var list = table[type] || (table[type] = []);
            if (list.indexOf(listener) < 0) list.push(listener);
            if (typeof target.__onListenerAdded === 'function') target.__onListenerAdded(type, listener);
        },
        removeEventListener: function (type, listener) {
            var target = targetOf(this);
            var table = listenersOf(target, false);
            var list = table && table[String(type)];
            if (!list) return;
            var i = list.indexOf(listener);
            if (i >= 0) list.splice(i, 1);
            if (typeof target.__onListenerRemoved === 'function') target.__onListenerRemoved(String(type), listener);
        },
        dispatchEvent: function (event) {
            var target = targetOf(this);
            dispatch(target, event, true);
            return !(event && event.defaultPrevented);
        }
    };
    function makeEventTarget(object) {
        for (var k in eventTarget) {
            Object.defineProperty(object, k, { value: eventTarget[k], writable: true, configurable: true });
        }
        return object;
    }
    // Calls the "on" + type property (or, on an element without one, its
    // attribute compiled as a handler), then every listener. Returns the
    // number of listeners called.
    function dispatch(target, event, withProperty) {
        var type = event.type;
        try { event.target = target; } catch (e) { /* frozen event */ }
        var called = 0;
        if (withProperty) {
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
            if (typeof handler === 'function') {
                handler.call(target, event);
                called++;
            }
        }
        var table = listenersOf(target, false);
        var list = table && table[type];
        if (list && list.length) {
            list = list.slice();
            for (var i = 0; i < list.length; i++) {
                var l = list[i];
                if (typeof l === 'function') l.call(target, event);
                else if (l && typeof l.handleEvent === 'function') l.handleEvent(event);
                called++;
            }
        } else if (type === 'error' && !called) {
            log(2, 'unhandled error event');
        }
        return called;
    }
    makeEventTarget(window);

