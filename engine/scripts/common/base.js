// What every section of both built-in scripts uses: the native object,
// logging and the report of an error thrown by a callback.
// takes: global
// gives: native, slice, log, reportLater
var native = global.nimbo_native;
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
