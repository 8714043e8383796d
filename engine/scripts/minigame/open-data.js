    // takes: callHost, checkListener, decorateCanvas, native, off, on, wx
    // ------------------------------------------------------------------
    // Open data, custom calls, env and cloud
    // ------------------------------------------------------------------
    var openDataContext = null;
    wx.getOpenDataContext = function () {
        if (!openDataContext) {
            openDataContext = { canvas: native.createCanvas ? decorateCanvas(native.createCanvas()) : null, postMessage: function () {} };
        }
        return openDataContext;
    };
    wx.customPromise = function (name, options) { callHost('custom.' + name, options, name); };
    wx.onCustomEvent = function (name, fn) {
        checkListener('onCustomEvent', fn);
        on('global:custom.' + name, fn);
    };
    wx.offCustomEvent = function (name, fn) { off('global:custom.' + name, fn); };
    Object.defineProperty(wx, 'env', { value: Object.freeze({ USER_DATA_PATH: 'user://user' }), enumerable: true });
    var cloud = {};
    ['init', 'callFunction', 'uploadFile', 'downloadFile', 'getTempFileURL', 'deleteFile', 'database'].forEach(function (name) {
        cloud[name] = function () {};
    });
    wx.cloud = cloud;

