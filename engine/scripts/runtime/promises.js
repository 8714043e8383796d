    // takes: native
    // ------------------------------------------------------------------
    // Promises
    // ------------------------------------------------------------------
    // The engine's own Promise stays: its reactions are microtasks, run before
    // any timer, and async functions share the same queue. Rejections nobody
    // handled reach the engine through JavaScriptCore's rejection callback,
    // which reports them at the next tick as uncaughtPromise and
    // onUncaughtReject; the tick's own call finds nothing left here.
    native.tickPendingReject = function () {};

