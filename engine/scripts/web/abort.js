    // takes: Event, dispatch, domError, global, makeEventTarget, window
    // AbortController and AbortSignal ------------------------------------------------
    // A signal is made by its controller (or by AbortSignal.abort, timeout
    // and any) and aborts once: its reason is the one given, or an
    // AbortError, and its "abort" event reaches onabort and the listeners.
    // fetch rejects with the reason of the signal it was given.
    function illegal(name) {
        return new TypeError("Failed to construct '" + name + "': Illegal constructor");
    }
    function AbortSignal() { throw illegal('AbortSignal'); }
    makeEventTarget(AbortSignal.prototype);
    function newSignal() {
        var signal = Object.create(AbortSignal.prototype);
        Object.defineProperty(signal, '_abort', { value: { aborted: false, reason: undefined, followers: [] } });
        signal.onabort = null;
        return signal;
    }
    Object.defineProperty(AbortSignal.prototype, 'aborted', {
        get: function () { return this._abort.aborted; }, enumerable: true, configurable: true
    });
    Object.defineProperty(AbortSignal.prototype, 'reason', {
        get: function () { return this._abort.reason; }, enumerable: true, configurable: true
    });
    AbortSignal.prototype.throwIfAborted = function () {
        if (this._abort.aborted) throw this._abort.reason;
    };
    Object.defineProperty(AbortSignal.prototype, Symbol.toStringTag, { value: 'AbortSignal', configurable: true });
    function signalAbort(signal, reason) {
        var state = signal._abort;
        if (state.aborted) return;
        state.aborted = true;
        state.reason = reason === undefined ? domError('AbortError', 'signal is aborted without reason') : reason;
        var followers = state.followers;
        state.followers = [];
        dispatch(signal, new Event('abort'), true);
        followers.forEach(function (f) { signalAbort(f, state.reason); });
    }
    AbortSignal.abort = function (reason) {
        var signal = newSignal();
        signalAbort(signal, reason);
        return signal;
    };
    AbortSignal.timeout = function (ms) {
        var signal = newSignal();
        window.setTimeout(function () { signalAbort(signal, domError('TimeoutError', 'signal timed out')); }, Number(ms) || 0);
        return signal;
    };
    // Aborted as soon as any of the signals is, with its reason.
    AbortSignal.any = function (signals) {
        var signal = newSignal();
        Array.from(signals).some(function (s) {
            if (!(s instanceof AbortSignal))
                throw new TypeError("Failed to execute 'any' on 'AbortSignal': Failed to convert value to 'AbortSignal'.");
            if (s.aborted) {
                signalAbort(signal, s.reason);
                return true;
            }
            s._abort.followers.push(signal);
            return false;
        });
        return signal;
    };

    function AbortController() {
        if (!(this instanceof AbortController))
            throw new TypeError("Failed to construct 'AbortController': Please use the 'new' operator, this DOM object constructor cannot be called as a function.");
        Object.defineProperty(this, '_signal', { value: newSignal() });
    }
    Object.defineProperty(AbortController.prototype, 'signal', {
        get: function () { return this._signal; }, enumerable: true, configurable: true
    });
    AbortController.prototype.abort = function (reason) { signalAbort(this._signal, reason); };
    Object.defineProperty(AbortController.prototype, Symbol.toStringTag, { value: 'AbortController', configurable: true });

    global.AbortSignal = AbortSignal;
    global.AbortController = AbortController;
