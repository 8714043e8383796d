    // takes: fail, isObject, native, parseJson, succeed, wx
    // ------------------------------------------------------------------
    // Storage: values kept as JSON texts in local storage
    // ------------------------------------------------------------------
    wx.setStorageSync = function (key, data) {
        var text = JSON.stringify(data === undefined ? '' : data);
        native.localStorageSetItem(String(key), text === undefined ? '""' : text);
    };
    wx.getStorageSync = function (key) {
        var text = native.localStorageGetItem(String(key));
        if (text === undefined || text === null) return '';
        try {
            return JSON.parse(text);
        } catch (e) {
            return undefined;
        }
    };
    wx.removeStorageSync = function (key) { native.localStorageRemoveItem(String(key)); };
    wx.clearStorageSync = function () { native.localStorageClear(); };
    wx.getStorageInfoSync = function () {
        var info = parseJson(native.localStorageGetItemKeyList(), null);
        if (!isObject(info)) info = {};
        return {
            keys: Array.isArray(info.keys) ? info.keys : [],
            currentSize: Number(info.currentSize) || 0,
            limitSize: Number(info.limitSize) || 0
        };
    };
    wx.setStorage = function (options) {
        var o = isObject(options) ? options : {};
        wx.setStorageSync(o.key, o.data);
        succeed('setStorage', o);
    };
    wx.getStorage = function (options) {
        var o = isObject(options) ? options : {};
        var text = native.localStorageGetItem(String(o.key));
        if (text === undefined || text === null) {
            fail('getStorage', o, 'getStorage:fail data not found');
            return;
        }
        succeed('getStorage', o, { data: parseJson(text, undefined) });
    };
    wx.removeStorage = function (options) {
        var o = isObject(options) ? options : {};
        wx.removeStorageSync(o.key);
        succeed('removeStorage', o);
    };
    wx.clearStorage = function (options) {
        wx.clearStorageSync();
        succeed('clearStorage', options);
    };
    wx.getStorageInfo = function (options) { succeed('getStorageInfo', options, wx.getStorageInfoSync()); };

