    // takes: global, native
    // gives: window, runtimeMode

    // ==================================================================
    // The browser: window, events, document, location
    // ==================================================================
    var window = global;
    global.window = global;
    // The window's names for itself, as a browser's top-level window has
    // them: scripts written for windows and workers alike start from self,
    // and scripts that look for the frames around them (testharness.js
    // among them) walk parent up to top, which is the window itself.
    global.self = global;
    global.parent = global;
    global.top = global;
    var runtimeMode = Number(native.getOption ? native.getOption('runtime.mode') : 0) || 0;

