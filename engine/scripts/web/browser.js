    // takes: global, native
    // gives: window, runtimeMode

    // ==================================================================
    // The browser: window, events, document, location
    // ==================================================================
    var window = global;
    global.window = global;
    var runtimeMode = Number(native.getOption ? native.getOption('runtime.mode') : 0) || 0;

