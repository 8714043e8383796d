    // takes: callSafely, emit, isObject, native, onOff, wx
    // Errors and audio interruptions ---------------------------------------
    onOff(wx, 'Error', 'error');
    onOff(wx, 'UnhandledRejection', 'unhandledRejection');
    onOff(wx, 'AudioInterruptionBegin', 'global:AudioInterruptionBegin');
    onOff(wx, 'AudioInterruptionEnd', 'global:AudioInterruptionEnd');
    var errorBefore = native.onError;
    native.onError = function (error) {
        callSafely(errorBefore, native, arguments);
        var e = isObject(error) ? error : { message: String(error) };
        emit('error', { message: String(e.message), stack: e.stack === undefined ? '' : String(e.stack) });
    };
    native.onUncaughtReject = function (promise, reason) {
        emit('unhandledRejection', { promise: promise, reason: reason });
    };

