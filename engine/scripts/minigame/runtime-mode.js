    // takes: global, native
    // gives: option, runtimeMode, installsRuntime, hadFramework
    // The runtime mode. In mode 1 the mini-game script installs the script
    // runtime shared with the web-game script itself (the runtime/ sections
    // joined in after this one); in mode 2 the web-game script has.
    function option(name) {
        var v = typeof native.getOption === 'function' ? native.getOption(name) : undefined;
        return v === undefined || v === null ? undefined : String(v);
    }
    var runtimeMode = Number(option('runtime.mode')) || 0;
    var installsRuntime = runtimeMode === 1;
    // The shared part also gives web games their framework object `nimbo`;
    // a mini-game gets no such global.
    var hadFramework = Object.prototype.hasOwnProperty.call(global, 'nimbo');
