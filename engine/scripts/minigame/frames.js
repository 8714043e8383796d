    // takes: global, isObject, native, onOff, slice, succeed, wx
    // Frames, memory, logging -------------------------------------------------
    wx.triggerGC = function () { if (typeof native.gc === 'function') native.gc(); };
    wx.getPerformance = function () {
        return { now: function () { return native.performanceNow() * 1000; } };
    };
    wx.setPreferredFramesPerSecond = function (fps) { native.setFrameRate(Number(fps) || 60); };
    // The engine reports low memory as the global event "MemoryWarning"
    // ({level}); the game hears it here.
    onOff(wx, 'MemoryWarning', 'global:MemoryWarning');
    function logLine(level, args) {
        var d = new Date();
        var pad = function (v, n) { v = String(v); while (v.length < (n || 2)) v = '0' + v; return v; };
        var stamp = d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()) + ' ' + pad(d.getHours()) + ':' +
            pad(d.getMinutes()) + ':' + pad(d.getSeconds()) + '.' + pad(d.getMilliseconds(), 3);
        var parts = [stamp, '[' + level + ']'];
        for (var i = 0; i < args.length; i++) {
            var a = args[i];
            if (isObject(a)) {
                try { a = JSON.stringify(a); } catch (e) { a = String(a); }
            }
            parts.push(String(a));
        }
        global.console.log(parts.join(' '));
    }
    wx.getLogManager = function () {
        var manager = {};
        ['info', 'debug', 'log', 'warn'].forEach(function (level) {
            manager[level] = function () { logLine(level, slice.call(arguments)); };
        });
        return manager;
    };
    wx.setEnableDebug = function (options) {
        var on = !!(isObject(options) && options.enableDebug);
        if (typeof native.enableConsole === 'function') native.enableConsole(on);
        succeed('setEnableDebug', options);
    };

