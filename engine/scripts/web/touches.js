    // takes: PointerEvent, Touch, TouchEvent, canvasAt, fireEvent, native, screenCanvas, touchRoutes, window
    // gives: fireRouted, fireTouch, inPage
    // Touches -------------------------------------------------------------------
    // A touch (and the click a tap makes) is dispatched at the canvas the
    // screen shows, where the window's input lands, along its path to the
    // document and the window: capture on the way in, bubbling back out, as
    // a browser does for the element under the finger. Before any canvas is
    // shown the page's body is under it. Another canvas of the page that
    // listens hears the touch too, as its own target only: nothing else is
    // laid out here to say which element lies under the finger.
    var touchesInProgress = [];
    var touchTypes = ['touchstart', 'touchend', 'touchmove', 'touchcancel'];
    function touchTarget() {
        var canvas = screenCanvas();
        if (canvas) return canvas;
        var doc = window.document;
        return doc ? doc.body || doc.documentElement || doc : window;
    }
    function inPage(node) {
        var root = window.document && window.document.documentElement;
        for (var n = node; n; n = n.parentNode) {
            if (n === root) return true;
        }
        return false;
    }
    // Fires a touch event (begin 0, end 1, move 2, cancel 3) of the touches
    // with these ids at these points, with the modifier keys `modifiers`
    // holds (1 Shift, 2 Control, 4 Alt, 8 Meta); answers the event, whose
    // `heard` counts the handlers and listeners called.
    function fireTouch(type, ids, xs, ys, modifiers) {
        var name = touchTypes[type];
        // A touch's target is the topmost canvas that takes events where it
        // started (the one the screen shows where none does), kept while
        // the touch lasts.
        var target = null;
        for (var t = 0; t < touchesInProgress.length && type !== 0; t++) {
            if (touchesInProgress[t].identifier === ids[0] && inPage(touchesInProgress[t].target)) target = touchesInProgress[t].target;
        }
        if (!target) target = (ids.length ? canvasAt(xs[0], ys[0]) : null) || touchTarget();
        var changed = [];
        for (var i = 0; i < ids.length; i++) {
            var touch = new Touch({
                identifier: ids[i], target: target, screenX: xs[i], screenY: ys[i], clientX: xs[i], clientY: ys[i],
                pageX: xs[i], pageY: ys[i], radiusX: 2, radiusY: 2, rotationAngle: 0, force: 1
            });
            changed.push(touch);
            var at = -1;
            for (var j = 0; j < touchesInProgress.length; j++) {
                if (touchesInProgress[j].identifier === touch.identifier) at = j;
            }
            if (type === 0 || type === 2) {
                if (at >= 0) touchesInProgress[at] = touch;
                else touchesInProgress.push(touch);
            } else if (at >= 0) {
                touchesInProgress.splice(at, 1);
            }
        }
        var event = new TouchEvent(name, {
            bubbles: true, cancelable: type !== 3, composed: true, view: window,
            touches: touchesInProgress.slice(), changedTouches: changed,
            shiftKey: !!(modifiers & 1), ctrlKey: !!(modifiers & 2), altKey: !!(modifiers & 4), metaKey: !!(modifiers & 8)
        });
        event.targetTouches = event.touches;
        if (changed.length) {
            event.pageX = changed[0].pageX;
            event.pageY = changed[0].pageY;
        }
        event.heard = fireRouted(target, event);
        return event;
    }
    // Fires the event at the target along its path, then at the other
    // canvases of the page that listen for it; answers the number of
    // handlers and listeners called.
    function fireRouted(target, event) {
        var name = event.type;
        var routes = (touchRoutes[name] || []).filter(function (r) { return r.target !== target && inPage(r.target); });
        var heard = fireEvent(target, event, true).called;
        for (var k = 0; k < routes.length; k++) {
            event.target = event.currentTarget = routes[k].target;
            var l = routes[k].listener;
            if (typeof l === 'function') l.call(routes[k].target, event);
            else if (l && typeof l.handleEvent === 'function') l.handleEvent(event);
        }
        return heard + routes.length;
    }
    native.onTouch = function (type, ids, xs, ys) {
        if (type !== 4) return touchTypes[type] ? fireTouch(type, ids, xs, ys, 0).heard : 0;
        var event = new PointerEvent('click', {
            bubbles: true, cancelable: true, composed: true, view: window, detail: 1,
            clientX: xs[0], clientY: ys[0], screenX: xs[0], screenY: ys[0], pointerType: 'touch'
        });
        return fireRouted(touchTarget(), event);
    };
