// Both built-in scripts run in one function of the global object; this opens
// it with what every section uses: the native object, logging and the report
// of an error thrown by a callback.
(function (global) {
    'use strict';

    var native = global.nimbo_native;
    if (!native) return;
    var slice = Array.prototype.slice;

    function log(level, text) {
        if (typeof native.log === 'function') native.log(level, String(text));
    }

    // Reports an error thrown by a callback without stopping the caller's
    // loop: rethrown from a zero-delay timer, where the engine reports it as
    // an uncaught error.
    function reportLater(error) {
        native.addTimer(function () { throw error; }, 0, false);
    }

