    // takes: callSafely, emit, native, onOff, startTime, wx
    // Touches --------------------------------------------------------------
    var touchNames = ['touchStart', 'touchEnd', 'touchMove', 'touchCancel'];
    onOff(wx, 'TouchStart', 'touchStart');
    onOff(wx, 'TouchMove', 'touchMove');
    onOff(wx, 'TouchEnd', 'touchEnd');
    onOff(wx, 'TouchCancel', 'touchCancel');
    var touchesInProgress = {};
    var touchBefore = native.onTouch;
    native.onTouch = function (type, ids, xs, ys) {
        if (typeof touchBefore === 'function' && callSafely(touchBefore, native, arguments) === true) return;
        if (type === 4 || !(type >= 0 && type <= 3)) return;
        var changed = [];
        var n = ids ? ids.length : 0;
        for (var i = 0; i < n; i++) {
            var t = { identifier: ids[i], clientX: xs[i], clientY: ys[i], pageX: xs[i], pageY: ys[i] };
            changed.push(t);
            if (type === 0 || type === 2) touchesInProgress[t.identifier] = t;
            else delete touchesInProgress[t.identifier];
        }
        var all = [];
        for (var id in touchesInProgress) all.push(touchesInProgress[id]);
        emit(touchNames[type], { type: touchNames[type], touches: all, changedTouches: changed, timeStamp: Date.now() - startTime });
    };

