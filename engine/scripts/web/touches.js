    // takes: Event, native, touchRoutes
    // Touches -------------------------------------------------------------------
    var touchesInProgress = [];
    var touchTypes = ['touchstart', 'touchend', 'touchmove', 'touchcancel'];
    native.onTouch = function (type, ids, xs, ys) {
        var routes;
        var event;
        if (type === 4) {
            routes = touchRoutes.click.slice();
            event = new Event('click');
            event.x = event.clientX = event.pageX = xs[0];
            event.y = event.clientY = event.pageY = ys[0];
        } else {
            var name = touchTypes[type];
            if (!name) return 0;
            routes = touchRoutes[name].slice();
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
            event = new Event(name);
            event.touches = touchesInProgress.slice();
            event.targetTouches = event.touches;
            event.changedTouches = changed;
            if (changed.length) {
                event.pageX = changed[0].pageX;
                event.pageY = changed[0].pageY;
            }
        }
        for (var k = 0; k < routes.length; k++) {
            event.target = routes[k].target;
            var l = routes[k].listener;
            if (typeof l === 'function') l.call(routes[k].target, event);
            else if (l && typeof l.handleEvent === 'function') l.handleEvent(event);
        }
        return routes.length;
    };

