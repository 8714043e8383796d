    // takes: native, reportLater
    // gives: fs, requireSource, startTime, later, isObject, callSafely, parseJson
    // The adapter's own helpers and the engine functions it uses most.
    var fs = native.fs;
    var requireSource = native.requireSource;
    var startTime = Date.now();

    function later(fn) {
        native.addTimer(fn, 0, false);
    }
    function isObject(v) {
        return v !== null && typeof v === 'object';
    }
    function callSafely(fn, self, args) {
        if (typeof fn !== 'function') return undefined;
        try {
            return fn.apply(self, args || []);
        } catch (e) {
            reportLater(e);
            return undefined;
        }
    }
    function parseJson(text, fallback) {
        try {
            var v = JSON.parse(text);
            return v === undefined ? fallback : v;
        } catch (e) {
            return fallback;
        }
    }

