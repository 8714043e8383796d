    // takes: callSafely, global, log, makeRequire, native, reportLater, runtimeMode, wx
    // ------------------------------------------------------------------
    // Start
    // ------------------------------------------------------------------
    global.eval = null;
    var FunctionBefore = Function;
    var NoFunction = function Function() {
        if (arguments.length && arguments[arguments.length - 1] === 'return this') {
            return function () { return {}; };
        }
        return undefined;
    };
    NoFunction.prototype = FunctionBefore.prototype;
    global.Function = NoFunction;
    global.GameGlobal = global;
    global.wx = wx;
    // The loader keeps these for itself.
    [ 'require', 'requireSource' ].forEach(function (name) {
        try { delete native[name]; } catch (e) { /* a fixed property */ }
        if (native[name]) {
            try { native[name] = undefined; } catch (e) { /* read-only */ }
        }
    });

    function lockWx() {
        delete wx.customPromise;
        delete wx.onCustomEvent;
        delete wx.offCustomEvent;
        Object.keys(wx).forEach(function (name) {
            var value = wx[name];
            if (typeof value !== 'function') return;
            Object.defineProperty(wx, name, {
                get: function () { return value; },
                set: function () { log(2, 'try to set readonly ' + name); },
                enumerable: true,
                configurable: false
            });
        });
    }

    var launchBefore = native.launch;
    native.launch = function () {
        var result = callSafely(launchBefore, native, arguments);
        if (runtimeMode === 1) {
            try { delete global.nimbo_native; } catch (e) { global.nimbo_native = undefined; }
        }
        lockWx();
        global.sharedCanvas = wx.getOpenDataContext().canvas;
        if (runtimeMode === 1) {
            try {
                makeRequire('launcher')('game.js');
            } catch (e) {
                reportLater(e);
            }
        }
        native.onResume();
        return result;
    };
