    // takes: global, native, slice
    // ------------------------------------------------------------------
    // Timers
    // ------------------------------------------------------------------
    function timerCallback(callback, args) {
        if (typeof callback === 'function') {
            return args.length ? function () { callback.apply(global, args); } : callback;
        }
        var code = String(callback);
        return function () { (0, eval)(code); };
    }
    global.setTimeout = function (callback, delay) {
        return native.addTimer(timerCallback(callback, slice.call(arguments, 2)), Number(delay) || 0, false);
    };
    global.setInterval = function (callback, delay) {
        return native.addTimer(timerCallback(callback, slice.call(arguments, 2)), Number(delay) || 0, true);
    };
    global.clearTimeout = global.clearInterval = function (id) {
        if (id !== undefined && id !== null) native.removeTimer(id);
    };

