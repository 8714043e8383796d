// Built-in mini-game script slot (runtime modes 1 and 2).
//
// The mini-game adapter that defines `wx` and starts the game from its
// package is not part of the engine yet. This slot keeps the start-up road:
// it wraps `launch` of nimbo_native the way the adapter does, so that the
// engine's call of `launch` (without arguments, after the plug-in) reaches
// whatever a plug-in or a later adapter installed before it.
(function (global) {
    'use strict';
    var native = global.nimbo_native;
    if (!native) return;
    var previousLaunch = native.launch;
    native.launch = function () {
        if (typeof previousLaunch === 'function') {
            return previousLaunch.apply(native, arguments);
        }
        native.log(2, 'mini-game adapter is not available: nothing to start');
        return undefined;
    };
})(this);
