    // takes: Event, document, fireEvent, global, native, window
    // Keys ----------------------------------------------------------------------
    function KeyboardEvent(type, init) {
        Event.call(this, type, init);
        var defaults = {
            key: '', code: '', location: 0, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false,
            repeat: false, isComposing: false, charCode: 0, keyCode: 0, which: 0
        };
        for (var k in defaults) if (!init || init[k] === undefined) this[k] = defaults[k];
    }
    KeyboardEvent.prototype = Object.create(Event.prototype);
    KeyboardEvent.prototype.constructor = KeyboardEvent;
    KeyboardEvent.DOM_KEY_LOCATION_STANDARD = 0;
    KeyboardEvent.DOM_KEY_LOCATION_LEFT = 1;
    KeyboardEvent.DOM_KEY_LOCATION_RIGHT = 2;
    KeyboardEvent.DOM_KEY_LOCATION_NUMPAD = 3;
    KeyboardEvent.prototype.getModifierState = function (name) {
        var flag = { Shift: 'shiftKey', Control: 'ctrlKey', Alt: 'altKey', Meta: 'metaKey' }[name];
        return flag ? !!this[flag] : false;
    };
    global.KeyboardEvent = KeyboardEvent;

    // A key typed in the window while no text field of the engine edits: its
    // keydown, then its keypress when it types a character (unless a
    // listener cancelled the keydown), or its keyup; sent, as a browser
    // sends it with nothing focused, at the body (the document before there
    // is one), along its path to the document and the window.
    native.onKey = function (up, key, code, keyCode, charCode, location, modifiers, repeat) {
        var init = {
            key: key, code: code, location: location, repeat: !!repeat,
            shiftKey: !!(modifiers & 1), ctrlKey: !!(modifiers & 2), altKey: !!(modifiers & 4), metaKey: !!(modifiers & 8),
            bubbles: true, cancelable: true, composed: true, view: window
        };
        function send(type, legacy, character) {
            var event = new KeyboardEvent(type, init);
            event.keyCode = event.which = legacy;
            event.charCode = character;
            event.timeStamp = native.performanceNow();
            fireEvent(document.body || document, event, true);
            return event;
        }
        if (up) {
            send('keyup', keyCode, 0);
            return;
        }
        var down = send('keydown', keyCode, 0);
        if (charCode && !down.defaultPrevented) send('keypress', charCode, charCode);
    };
