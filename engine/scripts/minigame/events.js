    // takes: callSafely, isObject, later
    // gives: listeners, checkListener, on, off, emit, onOff, finish, succeed, fail
    // ------------------------------------------------------------------
    // Events of the adapter: listeners by name
    // ------------------------------------------------------------------
    var listeners = {};
    function checkListener(name, fn) {
        if (typeof fn !== 'function') throw new TypeError(name + ' should accepts a function instead of ' + typeof fn);
    }
    function on(event, fn) {
        (listeners[event] = listeners[event] || []).push(fn);
    }
    function off(event, fn) {
        var list = listeners[event];
        if (!list) return;
        if (fn === undefined) {
            delete listeners[event];
            return;
        }
        var i = list.indexOf(fn);
        if (i >= 0) list.splice(i, 1);
    }
    // Calls each listener; answers their return values (undefined for one
    // that throws).
    function emit(event, data) {
        var list = (listeners[event] || []).slice();
        var results = [];
        for (var i = 0; i < list.length; i++) results.push(callSafely(list[i], null, [data]));
        return results;
    }
    function onOff(wx, name, event) {
        wx['on' + name] = function (fn) {
            checkListener('on' + name, fn);
            on(event, fn);
        };
        wx['off' + name] = function (fn) { off(event, fn); };
    }

    // Result convention: success data carries name + ":ok", failures
    // name + ":fail"; success or fail, then complete, after a zero-delay
    // timer unless `now`.
    function finish(options, which, data, now) {
        var o = isObject(options) ? options : {};
        var run = function () {
            callSafely(o[which], null, [data]);
            callSafely(o.complete, null, [data]);
        };
        if (now) run();
        else later(run);
    }
    function succeed(name, options, data, now) {
        data = isObject(data) ? data : {};
        if (data.errMsg === undefined) data.errMsg = name + ':ok';
        finish(options, 'success', data, now);
    }
    function fail(name, options, text, data, now) {
        data = isObject(data) ? data : {};
        data.errMsg = text !== undefined ? text : name + ':fail';
        finish(options, 'fail', data, now);
    }

