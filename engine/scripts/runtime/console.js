    // takes: global, native, slice
    // ------------------------------------------------------------------
    // Console
    // ------------------------------------------------------------------
    if (!native.nativeConsole && !native.jsinspector && global.console) {
        var wrapConsole = function (name, level) {
            var before = global.console[name];
            global.console[name] = function () {
                native.log(level, slice.call(arguments).join(' '));
                if (typeof before === 'function') before.apply(global.console, arguments);
            };
        };
        wrapConsole('debug', 0);
        wrapConsole('info', 1);
        wrapConsole('log', 1);
        wrapConsole('warn', 2);
        wrapConsole('error', 3);
        var assertBefore = global.console.assert;
        global.console.assert = function (condition) {
            if (!condition) {
                var text = 'Assertion failed:';
                for (var i = 1; i < arguments.length; i++) text += ' ' + arguments[i];
                native.log(3, text);
            }
            if (typeof assertBefore === 'function') assertBefore.apply(global.console, arguments);
        };
    }

