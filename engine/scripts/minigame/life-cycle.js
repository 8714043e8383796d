    // takes: PluginObject, callSafely, checkListener, emit, isObject, native, on, onOff, option, parseJson, succeed, windowHeight, windowWidth, wx
    // Life cycle ---------------------------------------------------------
    var launchOptions = parseJson(option('wx.launchOptions') || '{}', {});
    if (!isObject(launchOptions)) launchOptions = {};
    onOff(wx, 'Show', 'show');
    onOff(wx, 'Hide', 'hide');
    wx.getLaunchOptionsSync = function () { return launchOptions; };
    wx.exitMiniProgram = function (options) {
        succeed('exitMiniProgram', options, {}, true);
        if (typeof native.sendInfoToPlugin === 'function') {
            native.sendInfoToPlugin(JSON.stringify({ functionName: 'exitRuntime', value: '' }));
        }
    };
    wx.getUpdateManager = function () {
        var manager = {};
        var object = new PluginObject('UpdateManager', {}, function (cmd, data) {
            emit('update:' + cmd, data);
        });
        manager.applyUpdate = function () { object.send('apply', {}); };
        manager.onCheckForUpdate = function (fn) { checkListener('onCheckForUpdate', fn); on('update:check', fn); };
        manager.onUpdateReady = function (fn) { checkListener('onUpdateReady', fn); on('update:ready', fn); };
        manager.onUpdateFailed = function (fn) { checkListener('onUpdateFailed', fn); on('update:failed', fn); };
        return manager;
    };
    var pauseBefore = native.onPause;
    var resumeBefore = native.onResume;
    native.onPause = function () {
        callSafely(pauseBefore, native, arguments);
        emit('hide', {});
    };
    native.onResume = function () {
        callSafely(resumeBefore, native, arguments);
        emit('show', launchOptions);
    };
    var resizeBefore = native.onResize;
    native.onResize = function (width, height) {
        callSafely(resizeBefore, native, arguments);
        emit('windowResize', { windowWidth: Number(width) || windowWidth(), windowHeight: Number(height) || windowHeight() });
    };

