    // takes: Event, global
    // gives: MouseEvent, PointerEvent, WheelEvent, TouchEvent, Touch
    // Input event classes ------------------------------------------------------
    // UIEvent and its families as browsers make them from their init
    // dictionaries: members the dictionary leaves out take their defaults,
    // members it does not know are not taken.
    function take(event, init, defaults) {
        for (var k in defaults) event[k] = init && init[k] !== undefined ? init[k] : defaults[k];
    }
    function family(Base, Ctor) {
        Ctor.prototype = Object.create(Base.prototype);
        Ctor.prototype.constructor = Ctor;
        return Ctor;
    }
    var eventDefaults = { bubbles: false, cancelable: false, composed: false };
    function UIEvent(type, init) {
        if (arguments.length < 1) throw new TypeError("Failed to construct 'UIEvent': 1 argument required.");
        Event.call(this, String(type));
        take(this, init, eventDefaults);
        take(this, init, { view: null, detail: 0, sourceCapabilities: null });
        this.which = 0;
    }
    family(Event, UIEvent);
    UIEvent.prototype.initUIEvent = function (type, bubbles, cancelable, view, detail) {
        this.initEvent(type, bubbles, cancelable);
        this.view = view === undefined ? null : view;
        this.detail = detail | 0;
    };
    var modifierDefaults = { ctrlKey: false, shiftKey: false, altKey: false, metaKey: false };
    var modifierNames = { Shift: 'shiftKey', Control: 'ctrlKey', Alt: 'altKey', Meta: 'metaKey' };
    function getModifierState(name) {
        var flag = modifierNames[name];
        return flag ? !!this[flag] : false;
    }
    var mouseDefaults = {
        screenX: 0, screenY: 0, clientX: 0, clientY: 0, button: 0, buttons: 0, relatedTarget: null,
        movementX: 0, movementY: 0
    };
    // Where the event lies in its target's box is set when the engine fires
    // it; a page's own event lies at its client position.
    function MouseEvent(type, init) {
        UIEvent.call(this, type, init);
        take(this, init, modifierDefaults);
        take(this, init, mouseDefaults);
        this.screenX = +this.screenX || 0;
        this.screenY = +this.screenY || 0;
        this.clientX = +this.clientX || 0;
        this.clientY = +this.clientY || 0;
        this.button = this.button | 0;
        this.buttons = this.buttons | 0;
        this.which = this.button + 1;
        this.pageX = this.x = this.offsetX = this.layerX = this.clientX;
        this.pageY = this.y = this.offsetY = this.layerY = this.clientY;
        this.fromElement = this.toElement = null;
    }
    family(UIEvent, MouseEvent);
    MouseEvent.prototype.getModifierState = getModifierState;
    MouseEvent.prototype.initMouseEvent = function (type, bubbles, cancelable, view, detail, screenX, screenY,
        clientX, clientY, ctrlKey, altKey, shiftKey, metaKey, button, relatedTarget) {
        this.initUIEvent(type, bubbles, cancelable, view, detail);
        MouseEvent.call(this, type, {
            bubbles: !!bubbles, cancelable: !!cancelable, view: view, detail: detail, screenX: screenX,
            screenY: screenY, clientX: clientX, clientY: clientY, ctrlKey: !!ctrlKey, altKey: !!altKey,
            shiftKey: !!shiftKey, metaKey: !!metaKey, button: button, relatedTarget: relatedTarget
        });
    };
    var pointerDefaults = {
        pointerId: 0, width: 1, height: 1, pressure: 0, tangentialPressure: 0, tiltX: 0, tiltY: 0, twist: 0,
        altitudeAngle: Math.PI / 2, azimuthAngle: 0, pointerType: '', isPrimary: false
    };
    function PointerEvent(type, init) {
        MouseEvent.call(this, type, init);
        take(this, init, pointerDefaults);
        this.pointerType = String(this.pointerType);
        var coalesced = init && init.coalescedEvents, predicted = init && init.predictedEvents;
        Object.defineProperty(this, '__coalesced', {
            value: coalesced ? Array.prototype.slice.call(coalesced) : [], writable: true, configurable: true
        });
        Object.defineProperty(this, '__predicted', {
            value: predicted ? Array.prototype.slice.call(predicted) : [], writable: true, configurable: true
        });
    }
    family(MouseEvent, PointerEvent);
    PointerEvent.prototype.getCoalescedEvents = function () {
        var list = this.__coalesced;
        return typeof list === 'function' ? (this.__coalesced = list()) : list.slice();
    };
    PointerEvent.prototype.getPredictedEvents = function () { return this.__predicted.slice(); };
    function WheelEvent(type, init) {
        MouseEvent.call(this, type, init);
        take(this, init, { deltaX: 0, deltaY: 0, deltaZ: 0, deltaMode: 0 });
        // The older spelling: a wheel's notch up is 120.
        this.wheelDeltaX = -this.deltaX;
        this.wheelDeltaY = -this.deltaY;
        this.wheelDelta = this.wheelDeltaY || this.wheelDeltaX;
    }
    family(MouseEvent, WheelEvent);
    WheelEvent.DOM_DELTA_PIXEL = 0;
    WheelEvent.DOM_DELTA_LINE = 1;
    WheelEvent.DOM_DELTA_PAGE = 2;
    function FocusEvent(type, init) {
        UIEvent.call(this, type, init);
        take(this, init, { relatedTarget: null });
    }
    family(UIEvent, FocusEvent);
    function InputEvent(type, init) {
        UIEvent.call(this, type, init);
        take(this, init, { data: null, isComposing: false, inputType: '', dataTransfer: null });
    }
    family(UIEvent, InputEvent);
    InputEvent.prototype.getTargetRanges = function () { return []; };
    function Touch(init) {
        if (!init || init.identifier === undefined || init.target === undefined) {
            throw new TypeError("Failed to construct 'Touch': required member identifier or target is undefined.");
        }
        take(this, init, {
            identifier: 0, target: null, clientX: 0, clientY: 0, screenX: 0, screenY: 0, pageX: 0, pageY: 0,
            radiusX: 0, radiusY: 0, rotationAngle: 0, force: 0, altitudeAngle: 0, azimuthAngle: 0, touchType: 'direct'
        });
    }
    function TouchEvent(type, init) {
        UIEvent.call(this, type, init);
        take(this, init, modifierDefaults);
        take(this, init, { touches: [], targetTouches: [], changedTouches: [] });
    }
    family(UIEvent, TouchEvent);
    TouchEvent.prototype.getModifierState = getModifierState;
    [UIEvent, MouseEvent, PointerEvent, WheelEvent, FocusEvent, InputEvent, TouchEvent, Touch].forEach(function (C) {
        global[C.name] = C;
    });
