    // takes: global, native
    // gives: framework
    // ------------------------------------------------------------------
    // Fonts
    // ------------------------------------------------------------------
    native.fontMapping = native.fontMapping || {};
    var framework = global.nimbo = global.nimbo || {};
    framework.registerFontMapping = function (family, path) {
        native.fontMapping[family] = path;
        if (native.nativeRender && typeof native.nrSetCustomFont === 'function') native.nrSetCustomFont(family, path);
    };

