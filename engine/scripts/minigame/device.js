    // takes: emit, fail, isObject, native, on, onOff, parseJson, succeed, wx
    // Device ------------------------------------------------------------------
    wx.getBatteryInfo = function (options) {
        if (typeof native.getBatteryInfo !== 'function') {
            fail('getBatteryInfo', options);
            return;
        }
        native.getBatteryInfo({
            onSuccess: function (info) {
                var v = isObject(info) ? info : parseJson(info, {}) || {};
                succeed('getBatteryInfo', options, { isCharging: !!v.isCharging, level: v.level });
            },
            onError: function () { fail('getBatteryInfo', options); }
        });
    };
    wx.getBatteryInfoSync = function () {
        var result = { isCharging: false, level: 100 };
        if (typeof native.getBatteryInfo === 'function') {
            native.getBatteryInfo({
                onSuccess: function (info) {
                    var v = isObject(info) ? info : parseJson(info, {}) || {};
                    result = { isCharging: !!v.isCharging, level: v.level };
                }
            });
        }
        return result;
    };
    wx.setClipboardData = function (options) {
        var o = isObject(options) ? options : {};
        if (native.setClipboardData(o.data === undefined ? '' : String(o.data))) {
            succeed('setClipboardData', o);
            wx.showToast({ title: '内容已复制' });
        } else {
            fail('setClipboardData', o);
        }
    };
    wx.getClipboardData = function (options) { succeed('getClipboardData', options, { data: native.getClipboardData() }); };
    onOff(wx, 'NetworkStatusChange', 'networkChange');
    on('global:NetworkStatusChange', function (data) { emit('networkChange', data); });
    wx.getNetworkType = function (options) {
        succeed('getNetworkType', options, { networkType: String(native.getNetworkType()) });
    };
    wx.setKeepScreenOn = function (options) {
        native.setKeepScreenOn(!!(isObject(options) && options.keepScreenOn));
        succeed('setKeepScreenOn', options);
    };
    wx.setScreenBrightness = function (options) {
        native.setScreenBrightness(isObject(options) ? Number(options.value) || 0 : 0);
        succeed('setScreenBrightness', options);
    };
    wx.getScreenBrightness = function (options) {
        succeed('getScreenBrightness', options, { value: Number(native.getScreenBrightness()) || 0 });
    };
    wx.vibrateShort = function (options) { native.vibrate(15); succeed('vibrateShort', options); };
    wx.vibrateLong = function (options) { native.vibrate(400); succeed('vibrateLong', options); };

