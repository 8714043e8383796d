    // takes: Event, document, fireEvent, global, native, window
    // gives: releaseHeldKeys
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
    // The keys the page heard go down and not yet up, in the order pressed,
    // by code: {code: the keydown's values}. A key still held when the page
    // loses the focus is let go then, as browsers do (its real release comes
    // to another window, or not at all); when the release does come to this
    // window afterwards, the page has already heard it.
    var held = [];
    var letGo = {};
    function keyName(init) { return init.code || init.key; }
    function heldAt(name) {
        for (var i = 0; i < held.length; i++) if (keyName(held[i].init) === name) return i;
        return -1;
    }
    function sendKey(type, init, legacy, character) {
        var event = new KeyboardEvent(type, init);
        event.keyCode = event.which = legacy;
        event.charCode = character;
        fireEvent(document.body || document, event, true);
        return event;
    }
    var modifierFlags = { Shift: 'shiftKey', Control: 'ctrlKey', Alt: 'altKey', Meta: 'metaKey' };
    function releaseHeldKeys() {
        while (held.length) {
            var entry = held.shift();
            var init = {};
            for (var k in entry.init) init[k] = entry.init[k];
            init.repeat = false;
            // The modifiers still held after this one is let go.
            for (var m in modifierFlags) init[modifierFlags[m]] = false;
            for (var i = 0; i < held.length; i++) {
                var flag = modifierFlags[held[i].init.key];
                if (flag) init[flag] = true;
            }
            letGo[keyName(init)] = true;
            sendKey('keyup', init, entry.keyCode, 0);
        }
    }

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
        var name = keyName(init), at = heldAt(name);
        if (up) {
            if (letGo[name]) {
                delete letGo[name];
                return;
            }
            if (at >= 0) held.splice(at, 1);
            sendKey('keyup', init, keyCode, 0);
            return;
        }
        delete letGo[name];
        if (at < 0) held.push({ init: init, keyCode: keyCode });
        var down = sendKey('keydown', init, keyCode, 0);
        if (charCode && !down.defaultPrevented) sendKey('keypress', init, charCode, charCode);
    };
