    // takes: Event, fireEvent, native, screenCanvas, touchRoutes, window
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
    native.onTouch = function (type, ids, xs, ys) {
        var name;
        var event;
        if (type === 4) {
            name = 'click';
            event = new Event(name, { bubbles: true, cancelable: true });
            event.x = event.clientX = event.pageX = xs[0];
            event.y = event.clientY = event.pageY = ys[0];
        } else {
            name = touchTypes[type];
            if (!name) return 0;
            var changed = [];
            for (var i = 0; i < ids.length; i++) {
                var touch = {
                    identifier: ids[i], screenX: xs[i], screenY: ys[i], clientX: xs[i], clientY: ys[i],
                    pageX: xs[i], pageY: ys[i], radiusX: 2, radiusY: 2, rotationAngle: 0, force: 1
                };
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
            event = new Event(name, { bubbles: true, cancelable: type !== 3 });
            event.touches = touchesInProgress.slice();
            event.targetTouches = event.touches;
            event.changedTouches = changed;
            if (changed.length) {
                event.pageX = changed[0].pageX;
                event.pageY = changed[0].pageY;
            }
        }
        var target = touchTarget();
        var routes = touchRoutes[name].filter(function (r) { return r.target !== target && inPage(r.target); });
        var heard = fireEvent(target, event, true).called;
        for (var k = 0; k < routes.length; k++) {
            event.target = event.currentTarget = routes[k].target;
            var l = routes[k].listener;
            if (typeof l === 'function') l.call(routes[k].target, event);
            else if (l && typeof l.handleEvent === 'function') l.handleEvent(event);
        }
        return heard + routes.length;
    };
