    // takes: MouseEvent, PointerEvent, WheelEvent, domError, ElementProto, fireEvent, fireRouted, fireTouch
    // takes: canvasAt, inPage, native, trusted, window
    // The desktop's mouse ---------------------------------------------------------
    // The engine decides which events a press, a release, a move or a wheel
    // turn gives and in what order (nimbo_native.onPointer, once per event);
    // here each is made and fired at the element under the pointer: a
    // canvas where it lies, else the body. Moving onto another element
    // (or onto the page, or off it) gives the over, out, enter and leave
    // events of the pointer, then of the mouse, as Chromium sends them.
    var MOUSE_ID = 1;
    var pointerOver = null, mouseOver = null;
    // Pointer capture: the element asked for (pending) and the one that has it.
    var pendingCapture = null, capture = null;
    var pressTarget = null;
    var buttonsHeld = 0;
    function elementAt(x, y) {
        var doc = window.document;
        // The topmost canvas the page shows there that takes events.
        var hit = canvasAt(x, y);
        if (hit) return hit;
        // A page whose script took its body away has its root element
        // there; one without a root element has no element under the
        // pointer at all.
        return doc ? doc.body || doc.documentElement : null;
    }
    // The element and its ancestors up to the root element, innermost first.
    function chain(node) {
        var out = [];
        for (var n = node; n && n.nodeType === 1; n = n.parentNode) out.push(n);
        return out;
    }
    function commonAncestor(a, b) {
        var up = chain(a);
        for (var n = b; n; n = n.parentNode) if (up.indexOf(n) >= 0) return n;
        return b;
    }
    // What the engine gives for one event: a = [x, y, screenX, screenY,
    // movementX, movementY, button, buttons, modifiers, detail].
    function mouseInit(a, bubbles, related) {
        return {
            bubbles: bubbles, cancelable: bubbles, composed: bubbles, view: window, detail: a[9],
            screenX: a[2], screenY: a[3], clientX: a[0], clientY: a[1], movementX: a[4], movementY: a[5],
            button: a[6] < 0 ? 0 : a[6], buttons: a[7], relatedTarget: related || null,
            shiftKey: !!(a[8] & 1), ctrlKey: !!(a[8] & 2), altKey: !!(a[8] & 4), metaKey: !!(a[8] & 8)
        };
    }
    function pointerInit(a, bubbles, related, primary) {
        var init = mouseInit(a, bubbles, related);
        init.button = a[6];
        init.detail = 0;
        init.pointerId = MOUSE_ID;
        init.pointerType = 'mouse';
        init.isPrimary = primary !== false;
        init.pressure = a[7] ? 0.5 : 0;
        return init;
    }
    // Places the event in its target's box, and gives `which` the button
    // it names (none, -1, is 0).
    function placed(event, target, a) {
        var left = 0, top = 0;
        if (target && typeof target.getBoundingClientRect === 'function') {
            var r = target.getBoundingClientRect();
            left = r.left;
            top = r.top;
        }
        event.offsetX = event.layerX = a[0] - left;
        event.offsetY = event.layerY = a[1] - top;
        event.which = a[6] + 1;
        return event;
    }
    function fire(target, event, a) {
        if (!target) return false;
        fireEvent(target, placed(event, target, a), true);
        return event.defaultPrevented;
    }
    // The over and out, enter and leave events of moving from `from` to `to`
    // (either null: off the page): the pointer's (make = pointer events) or
    // the mouse's.
    function cross(from, to, a, prefix, make) {
        // An element the page took away from under the pointer is left
        // without out and leave events; as in Chromium, its nearest ancestor
        // still in the page stands for it, and the pointer comes over the
        // element under it again.
        var removed = from && !inPage(from);
        if (removed) from = keptAncestor();
        if (from === to && !removed) return;
        var a0 = a.slice();
        a0[4] = a0[5] = 0;
        // Chromium's events after a removal come from a move of its own,
        // whose pointer events name the left button.
        a0[6] = removed ? 0 : -1;
        var left = chain(from), entered = chain(to);
        if (from && !removed) {
            fire(from, make(prefix + 'out', a0, true, to), a0);
            for (var i = 0; i < left.length; i++) {
                if (entered.indexOf(left[i]) < 0) fire(left[i], make(prefix + 'leave', a0, false, to), a0);
            }
        }
        if (to) {
            fire(to, make(prefix + 'over', a0, true, from), a0);
            for (var j = entered.length - 1; j >= 0; j--) {
                if (left.indexOf(entered[j]) < 0) fire(entered[j], make(prefix + 'enter', a0, false, from), a0);
            }
        }
    }
    function makePointer(type, a, bubbles, related) { return new PointerEvent(type, pointerInit(a, bubbles, related)); }
    function makeMouse(type, a, bubbles, related) { return new MouseEvent(type, mouseInit(a, bubbles, related)); }
    // A capture asked for or let go takes effect before the next pointer
    // event, with gotpointercapture and lostpointercapture, which carry that
    // event's fields; the one a release lets go is lost after its mouseup
    // (fields of the release, `released`).
    var released = null;
    function settleCapture(a) {
        if (pendingCapture && !inPage(pendingCapture)) pendingCapture = null;
        if (pendingCapture === capture) return;
        var lost = capture;
        capture = pendingCapture;
        var a0 = a.slice();
        a0[4] = a0[5] = 0;
        function make(type) {
            var init = pointerInit(a0, true);
            init.cancelable = false;
            return new PointerEvent(type, init);
        }
        if (lost && inPage(lost)) fire(lost, make('lostpointercapture'), a0);
        if (capture) fire(capture, make('gotpointercapture'), a0);
    }
    function settleRelease() {
        if (!released) return;
        var a = released;
        released = null;
        settleCapture(a);
    }
    // The elements the pointer was over, innermost first, as they were
    // when it came over them (a removed element no longer knows its parent).
    var overChain = [];
    function keptAncestor() {
        for (var i = 1; i < overChain.length; i++) if (inPage(overChain[i])) return overChain[i];
        return null;
    }
    function moveTo(a) {
        var target = capture || elementAt(a[0], a[1]);
        var fromPointer = pointerOver, fromMouse = mouseOver;
        pointerOver = mouseOver = target;
        cross(fromPointer, target, a, 'pointer', makePointer);
        cross(fromMouse, target, a, 'mouse', makeMouse);
        overChain = chain(target);
    }
    function coalescedOf(list, target) {
        return function () {
            var out = [];
            for (var i = 0; i + 5 < list.length; i += 6) {
                var a = [list[i], list[i + 1], list[i + 2], list[i + 3], list[i + 4], list[i + 5], -1, buttonsHeld, 0, 0];
                var e = trusted(placed(new PointerEvent('pointermove', pointerInit(a, false)), target, a));
                try { e.target = target; } catch (err) { /* frozen */ }
                out.push(e);
            }
            return out;
        };
    }
    native.onPointer = function (type, x, y, screenX, screenY, movementX, movementY, button, buttons, modifiers,
        detail, extra) {
        var prevented = deliver(type, [x, y, screenX, screenY, movementX, movementY, button, buttons, modifiers, detail],
            extra);
        // A handler that took away the element under the pointer (and its
        // parent is still there) has the pointer over what lies there now
        // at once, as Chromium's move after the page changed gives it.
        var locked = window.document ? window.document.pointerLockElement : null;
        if (type !== 'leave' && !locked && pointerOver && !inPage(pointerOver)) {
            moveTo([x, y, screenX, screenY, 0, 0, 0, buttons, modifiers, 0]);
        }
        return prevented;
    };
    function deliver(type, a, extra) {
        var x = a[0], y = a[1], modifiers = a[8], detail = a[9], buttons = a[7];
        buttonsHeld = buttons;
        if (type !== 'touchend' && type !== 'mouseup') settleRelease();
        // A locked pointer stays on its element: no boundary is crossed.
        var locked = window.document ? window.document.pointerLockElement : null;
        if (type === 'boundary') {
            if (locked) return false;
            settleCapture(a);
            moveTo(a);
            return false;
        }
        if (type === 'leave') {
            var fromPointer = pointerOver, fromMouse = mouseOver;
            pointerOver = mouseOver = null;
            cross(fromPointer, null, a, 'pointer', makePointer);
            cross(fromMouse, null, a, 'mouse', makeMouse);
            overChain = [];
            return false;
        }
        if (/^touch/.test(type)) {
            var kind = { touchstart: 0, touchend: 1, touchmove: 2 }[type];
            return fireTouch(kind, [0], [x], [y], modifiers).defaultPrevented;
        }
        var target = locked || pointerOver || elementAt(x, y);
        var event;
        if (/^pointer/.test(type)) {
            settleCapture(a);
            target = locked || capture || target;
            event = makePointer(type, a, true);
            if (type === 'pointermove' && extra && extra.length) {
                Object.defineProperty(event, '__coalesced', { value: coalescedOf(extra, target), writable: true, configurable: true });
            }
            if (type === 'pointerdown') pressTarget = target;
            var prevented = fire(target, event, a);
            // The capture goes with the last button's release.
            if (type === 'pointerup') {
                pendingCapture = null;
                released = a;
            }
            return prevented;
        }
        if (type === 'click' || type === 'auxclick' || type === 'contextmenu') {
            // No element under the pointer: nothing is clicked, as in Chromium.
            if (!target) return false;
            if (type !== 'contextmenu' && pressTarget) target = commonAncestor(pressTarget, target);
            // Chromium's clicks and menu events are the mouse's without its
            // pressure, and not its primary pointer's.
            var clickInit = pointerInit(a, true, null, false);
            clickInit.pressure = 0;
            clickInit.detail = type === 'contextmenu' ? 0 : detail;
            event = new PointerEvent(type, clickInit);
            if (type === 'click') {
                fireRouted(target, placed(event, target, a));
                return event.defaultPrevented;
            }
            return fire(target, event, a);
        }
        if (type === 'wheel') {
            // Over no element the document has the wheel, as in Chromium.
            if (!target) target = window.document;
            if (!target) return false;
            var init = mouseInit(a, true);
            init.deltaX = extra[0];
            init.deltaY = extra[1];
            init.deltaMode = extra[2];
            return fire(target, new WheelEvent(type, init), a);
        }
        // mousedown, mousemove, mouseup, dblclick
        var mousePrevented = fire(target, makeMouse(type, a, true), a);
        if (type === 'mouseup') settleRelease();
        return mousePrevented;
    };
    function checkPointer(id) {
        if (id !== MOUSE_ID) throw domError('NotFoundError', 'No active pointer with the given id is found.');
    }
    ElementProto.setPointerCapture = function (pointerId) {
        checkPointer(pointerId);
        if (!inPage(this)) throw domError('InvalidStateError', 'The element is not connected.');
        // The mouse is captured while a button is held.
        if (buttonsHeld) pendingCapture = this;
    };
    ElementProto.releasePointerCapture = function (pointerId) {
        checkPointer(pointerId);
        if (pendingCapture === this) pendingCapture = null;
    };
    ElementProto.hasPointerCapture = function (pointerId) {
        return pointerId === MOUSE_ID && pendingCapture === this;
    };
