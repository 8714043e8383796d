    // takes: native, option, parseJson, succeed
    // gives: wx, windowWidth, windowHeight
    // ------------------------------------------------------------------
    // wx
    // ------------------------------------------------------------------
    var wx = {};

    // System -------------------------------------------------------------
    function windowWidth() {
        return typeof native.getWindowInnerWidth === 'function' ? native.getWindowInnerWidth() : 0;
    }
    function windowHeight() {
        return typeof native.getWindowInnerHeight === 'function' ? native.getWindowInnerHeight() : 0;
    }
    wx.getSystemInfoSync = function () {
        var info = parseJson(typeof native.getSystemInfo === 'function' ? native.getSystemInfo() : '{}', {}) || {};
        var ratio = typeof native.getDevicePixelRatio === 'function' ? native.getDevicePixelRatio() : 1;
        var w = windowWidth();
        var h = windowHeight();
        return {
            statusBarHeight: 0, version: option('app.verName') || '', fontSizeSetting: '', SDKVersion: '2.6.2',
            benchmarkLevel: 100, battery: 100, wifiSignal: 0, vendor: 'nimbo',
            brand: info.brand, model: info.model, system: info.system, platform: info.platform, language: info.language,
            pixelRatio: ratio, devicePixelRatio: ratio, screenWidth: w, screenHeight: h, windowWidth: w, windowHeight: h
        };
    };
    wx.getSystemInfo = function (options) {
        succeed('getSystemInfo', options, wx.getSystemInfoSync());
    };

