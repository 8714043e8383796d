    // takes: global, reportLater
    // queueMicrotask -----------------------------------------------------------------
    // The callback runs as a promise reaction does: after the running script
    // and its earlier reactions, before the next task or timer. What it
    // throws is an uncaught error, as browsers report it, not a rejection.
    global.queueMicrotask = function queueMicrotask(callback) {
        if (typeof callback !== 'function')
            throw new TypeError("Failed to execute 'queueMicrotask' on 'Window': parameter 1 is not of type 'Function'.");
        Promise.resolve().then(function () {
            try {
                callback();
            } catch (e) {
                reportLater(e);
            }
        });
    };
