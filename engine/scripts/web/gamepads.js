    // takes: Event, dispatch, domError, global, native, window
    // Game pads ---------------------------------------------------------------
    // The engine reads the pads once a frame from the moment the page asks
    // for them (getGamepads, or a listener for their events) and tells
    // nimbo_native.onGamepads when one came, went or changed. As in
    // Chromium, the page sees none until a pad's button is pressed or a
    // stick pushed past half-way while it listens; from then on every pad
    // is there, gamepadconnected fires for each, and a pad taken out fires
    // gamepaddisconnected. The list has Chromium's eight slots; the objects
    // stay the same and are brought up to date at the start of each frame.
    var SLOTS = 8;
    var reader = native.gamepads;
    var reading = false, exposed = false;
    var pads = [];
    // Chromium's threshold for a stick pushed on purpose.
    var AXIS_GESTURE = 0.5;
    // The longest effect a pad plays, with its delay (ms).
    var MAX_EFFECT_MS = 5000;
    function illegal(name) {
        return function () { throw new TypeError("Failed to construct '" + name + "': Illegal constructor"); };
    }
    function readOnly(proto, names, field) {
        names.forEach(function (name) {
            Object.defineProperty(proto, name, {
                get: function () { return this[field][name]; }, enumerable: true, configurable: true
            });
        });
    }
    function hide(object, name, value) {
        Object.defineProperty(object, name, { value: value, writable: true, configurable: true });
    }
    var GamepadButton = illegal('GamepadButton');
    readOnly(GamepadButton.prototype, ['pressed', 'touched', 'value'], '__button');
    var Gamepad = illegal('Gamepad');
    readOnly(Gamepad.prototype, ['id', 'index', 'connected', 'timestamp', 'mapping', 'axes', 'buttons',
        'vibrationActuator'], '__pad');
    var GamepadHapticActuator = illegal('GamepadHapticActuator');
    Object.defineProperty(GamepadHapticActuator.prototype, 'type', {
        get: function () { return 'dual-rumble'; }, enumerable: true, configurable: true
    });
    Object.defineProperty(GamepadHapticActuator.prototype, 'effects', {
        get: function () { return ['dual-rumble']; }, enumerable: true, configurable: true
    });
    function GamepadEvent(type, init) {
        if (arguments.length < 1) throw new TypeError("Failed to construct 'GamepadEvent': 1 argument required, but only 0 present.");
        Event.call(this, String(type), init);
        var pad = init && init.gamepad !== undefined ? init.gamepad : null;
        if (pad !== null && !(pad instanceof Gamepad)) {
            throw new TypeError("Failed to construct 'GamepadEvent': Failed to read the 'gamepad' property from 'GamepadEventInit': Failed to convert value to 'Gamepad'.");
        }
        this.gamepad = pad;
    }
    GamepadEvent.prototype = Object.create(Event.prototype);
    GamepadEvent.prototype.constructor = GamepadEvent;

    // The effect playing on a pad's motors: it ends "complete" after its
    // time, or "preempted" by the next effect or a reset.
    function finish(act, result) {
        var playing = act.playing;
        if (!playing) return;
        act.playing = null;
        window.clearTimeout(playing.start);
        window.clearTimeout(playing.end);
        if (result === 'preempted' && playing.running) reader.rumble(act.slot, 0, 0, 0);
        playing.resolve(result);
    }
    function actuatorState(self) {
        var act = self && self.__actuator;
        if (!act) throw new TypeError('Illegal invocation');
        return act;
    }
    GamepadHapticActuator.prototype.playEffect = function (type, params) {
        var act = actuatorState(this);
        return new Promise(function (resolve, reject) {
            type = String(type);
            if (type !== 'dual-rumble' && type !== 'trigger-rumble') {
                reject(new TypeError("Failed to execute 'playEffect' on 'GamepadHapticActuator': The provided value '" +
                    type + "' is not a valid enum value of type GamepadHapticEffectType."));
                return;
            }
            params = params || {};
            function member(name) { var v = params[name]; return v === undefined ? 0 : +v; }
            var duration = member('duration'), delay = member('startDelay');
            var strong = member('strongMagnitude'), weak = member('weakMagnitude');
            if (!(duration >= 0) || !(delay >= 0) || !(strong >= 0 && strong <= 1) || !(weak >= 0 && weak <= 1)) {
                reject(new TypeError('Invalid gamepad haptic actuator parameters.'));
                return;
            }
            if (type !== 'dual-rumble') {
                reject(domError('NotSupportedError', 'The gamepad does not support this effect type.'));
                return;
            }
            if (!act.pad.connected) {
                reject(domError('InvalidStateError', 'The gamepad is not connected.'));
                return;
            }
            if (duration + delay > MAX_EFFECT_MS) duration = Math.max(0, MAX_EFFECT_MS - delay);
            finish(act, 'preempted');
            var playing = { resolve: resolve, running: false };
            act.playing = playing;
            playing.start = window.setTimeout(function () {
                playing.running = reader.rumble(act.slot, strong, weak, duration);
                playing.end = window.setTimeout(function () {
                    // Stopped here, so the effect is over when the page hears it is.
                    if (playing.running) reader.rumble(act.slot, 0, 0, 0);
                    playing.running = false;
                    finish(act, 'complete');
                }, duration);
            }, delay);
        });
    };
    GamepadHapticActuator.prototype.reset = function () {
        var act = actuatorState(this);
        return new Promise(function (resolve) {
            finish(act, 'preempted');
            if (act.pad.connected) reader.rumble(act.slot, 0, 0, 0);
            resolve('complete');
        });
    };

    function makeButton() {
        var button = Object.create(GamepadButton.prototype);
        hide(button, '__button', { pressed: false, touched: false, value: 0 });
        return button;
    }
    function makePad(slot, data) {
        var pad = Object.create(Gamepad.prototype);
        var state = {
            id: data.id, index: slot, connected: true, timestamp: 0, mapping: data.standard ? 'standard' : '',
            axes: [], buttons: [], vibrationActuator: null
        };
        hide(pad, '__pad', state);
        hide(pad, '__serial', data.serial);
        if (data.rumble) {
            var actuator = Object.create(GamepadHapticActuator.prototype);
            hide(actuator, '__actuator', { slot: slot, pad: state, playing: null });
            state.vibrationActuator = actuator;
        }
        update(pad, data);
        return pad;
    }
    function update(pad, data) {
        var state = pad.__pad, b = data.buttons;
        state.timestamp = data.timestamp;
        state.axes.length = data.axes.length;
        for (var i = 0; i < data.axes.length; i++) state.axes[i] = data.axes[i];
        var count = b.length / 3;
        while (state.buttons.length < count) state.buttons.push(makeButton());
        state.buttons.length = count;
        for (var j = 0; j < count; j++) {
            var button = state.buttons[j].__button;
            button.value = b[3 * j];
            button.pressed = b[3 * j + 1];
            button.touched = b[3 * j + 2];
        }
    }
    function gesture(list) {
        return list.some(function (data) {
            if (!data) return false;
            for (var i = 1; i < data.buttons.length; i += 3) if (data.buttons[i]) return true;
            return data.axes.some(function (a) { return Math.abs(a) > AXIS_GESTURE; });
        });
    }
    function fire(type, pad) {
        dispatch(window, new GamepadEvent(type, { gamepad: pad }), true);
    }
    native.onGamepads = function () {
        var list;
        try {
            list = JSON.parse(reader.read());
        } catch (e) {
            return;
        }
        if (!exposed && !gesture(list)) return;
        exposed = true;
        var events = [];
        for (var slot = 0; slot < SLOTS; slot++) {
            var data = list[slot] || null, pad = pads[slot] || null;
            if (pad && (!data || data.serial !== pad.__serial)) {
                pad.__pad.connected = false;
                if (pad.__pad.vibrationActuator) finish(pad.__pad.vibrationActuator.__actuator, 'preempted');
                events.push(['gamepaddisconnected', pad]);
                pads[slot] = pad = null;
            }
            if (data && !pad) {
                pads[slot] = makePad(slot, data);
                events.push(['gamepadconnected', pads[slot]]);
            } else if (data) {
                update(pad, data);
            }
        }
        events.forEach(function (e) { fire(e[0], e[1]); });
    };
    function startReading() {
        if (reading || !reader || typeof reader.start !== 'function') return;
        reading = reader.start();
    }
    window.navigator.getGamepads = function () {
        startReading();
        var out = [];
        for (var i = 0; i < SLOTS; i++) out.push(exposed && pads[i] ? pads[i] : null);
        return out;
    };
    // A listener for the pads' events starts the reading, as in Chromium.
    var listenerAdded = window.__onListenerAdded;
    hide(window, '__onListenerAdded', function (type, listener) {
        if (type === 'gamepadconnected' || type === 'gamepaddisconnected') startReading();
        if (typeof listenerAdded === 'function') listenerAdded.call(this, type, listener);
    });
    ['gamepadconnected', 'gamepaddisconnected'].forEach(function (type) {
        var handler = null;
        Object.defineProperty(window, 'on' + type, {
            get: function () { return handler; },
            set: function (v) {
                handler = typeof v === 'function' ? v : null;
                if (handler) startReading();
            },
            enumerable: true, configurable: true
        });
    });
    [Gamepad, GamepadButton, GamepadHapticActuator, GamepadEvent].forEach(function (C, i) {
        var name = ['Gamepad', 'GamepadButton', 'GamepadHapticActuator', 'GamepadEvent'][i];
        Object.defineProperty(global, name, { value: C, writable: true, configurable: true });
    });
