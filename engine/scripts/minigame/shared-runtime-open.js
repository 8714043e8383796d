    // The runtime mode, and in mode 1 the script runtime shared with the
    // web-game script: its sections (runtime/) are joined in after this file.
    function option(name) {
        var v = typeof native.getOption === 'function' ? native.getOption(name) : undefined;
        return v === undefined || v === null ? undefined : String(v);
    }
    var runtimeMode = Number(option('runtime.mode')) || 0;

    if (runtimeMode === 1) {
        // The shared part also gives web games their framework object
        // `nimbo`; a mini-game gets no such global.
        var hadFramework = Object.prototype.hasOwnProperty.call(global, 'nimbo');
        (function installSharedRuntime() {
