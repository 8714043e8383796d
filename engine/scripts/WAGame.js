// Built-in mini-game adapter (runtime modes 1 and 2).
//
// Gives a mini-game package the global `wx` on top of the engine: the
// package's code is loaded through a module loader from "game.js", the
// engine's media, network, storage and file functions are offered as `wx`
// services, and everything that needs the hosting application (login,
// payment, sharing, advertising, dialogs) goes to the host as plug-in objects
// over the external interface. In mode 1 it also installs the script runtime
// it shares with the web-game script (timers, animation frames, promises,
// console, canvas, WebGL and 2D wrappers); in mode 2 that script has already
// done so.
(function (global) {
    'use strict';

    var native = global.nimbo_native;
    if (!native) return;
    var slice = Array.prototype.slice;

    function log(level, text) {
        if (typeof native.log === 'function') native.log(level, String(text));
    }

    // Reports an error thrown by a callback without stopping the caller's
    // loop: rethrown from a zero-delay timer, where the engine reports it as
    // an uncaught error.
    function reportLater(error) {
        native.addTimer(function () { throw error; }, 0, false);
    }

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
            /* @shared-runtime */
        })();
        if (!hadFramework) delete global.nimbo;
    }

    var fs = native.fs;
    var requireSource = native.requireSource;
    var startTime = Date.now();

    function later(fn) {
        native.addTimer(fn, 0, false);
    }
    function isObject(v) {
        return v !== null && typeof v === 'object';
    }
    function callSafely(fn, self, args) {
        if (typeof fn !== 'function') return undefined;
        try {
            return fn.apply(self, args || []);
        } catch (e) {
            reportLater(e);
            return undefined;
        }
    }
    function parseJson(text, fallback) {
        try {
            var v = JSON.parse(text);
            return v === undefined ? fallback : v;
        } catch (e) {
            return fallback;
        }
    }

    // ------------------------------------------------------------------
    // Events of the adapter: listeners by name
    // ------------------------------------------------------------------
    var listeners = {};
    function checkListener(name, fn) {
        if (typeof fn !== 'function') throw new TypeError(name + ' should accepts a function instead of ' + typeof fn);
    }
    function on(event, fn) {
        (listeners[event] = listeners[event] || []).push(fn);
    }
    function off(event, fn) {
        var list = listeners[event];
        if (!list) return;
        if (fn === undefined) {
            delete listeners[event];
            return;
        }
        var i = list.indexOf(fn);
        if (i >= 0) list.splice(i, 1);
    }
    // Calls each listener; answers their return values (undefined for one
    // that throws).
    function emit(event, data) {
        var list = (listeners[event] || []).slice();
        var results = [];
        for (var i = 0; i < list.length; i++) results.push(callSafely(list[i], null, [data]));
        return results;
    }
    function onOff(wx, name, event) {
        wx['on' + name] = function (fn) {
            checkListener('on' + name, fn);
            on(event, fn);
        };
        wx['off' + name] = function (fn) { off(event, fn); };
    }

    // Result convention: success data carries name + ":ok", failures
    // name + ":fail"; success or fail, then complete, after a zero-delay
    // timer unless `now`.
    function finish(options, which, data, now) {
        var o = isObject(options) ? options : {};
        var run = function () {
            callSafely(o[which], null, [data]);
            callSafely(o.complete, null, [data]);
        };
        if (now) run();
        else later(run);
    }
    function succeed(name, options, data, now) {
        data = isObject(data) ? data : {};
        if (data.errMsg === undefined) data.errMsg = name + ':ok';
        finish(options, 'success', data, now);
    }
    function fail(name, options, text, data, now) {
        data = isObject(data) ? data : {};
        data.errMsg = text !== undefined ? text : name + ':fail';
        finish(options, 'fail', data, now);
    }

    // ------------------------------------------------------------------
    // Plug-in objects: the host's side of login, payment, dialogs, ads...
    // ------------------------------------------------------------------
    var nextObjectId = 1;
    var pluginObjects = {};
    function sendToPlugin(functionName, value) {
        if (typeof native.sendInfoToPlugin !== 'function') return;
        native.sendInfoToPlugin(JSON.stringify({ functionName: functionName, value: JSON.stringify(value) }));
    }
    function PluginObject(type, data, onMessage) {
        this.id = nextObjectId++;
        this.type = type;
        this._onMessage = onMessage;
        pluginObjects[this.id] = this;
        sendToPlugin('RTObjCreate', { type: type, obj: this.id, data: isObject(data) ? data : {} });
    }
    PluginObject.prototype.send = function (cmd, data) {
        if (!pluginObjects[this.id]) return;
        sendToPlugin('RTObjMsg', { obj: this.id, cmd: String(cmd), data: isObject(data) ? data : {} });
    };
    PluginObject.prototype.destroy = function () {
        if (!pluginObjects[this.id]) return;
        delete pluginObjects[this.id];
        sendToPlugin('RTObjDestroy', { obj: this.id });
    };
    // An asynchronous call of the host: type + "@", answered with "success"
    // or "fail", then gone.
    function callHost(type, options, name) {
        var o = isObject(options) ? options : {};
        var data = {};
        for (var k in o) {
            if (typeof o[k] !== 'function') data[k] = o[k];
        }
        var object = new PluginObject(type + '@', data, function (cmd, result) {
            if (cmd !== 'success' && cmd !== 'fail') return;
            object.destroy();
            result = isObject(result) ? result : {};
            if (result.errMsg === undefined && name) result.errMsg = name + (cmd === 'success' ? ':ok' : ':fail');
            finish(o, cmd, result, true);
        });
        return object;
    }
    function hostCall(name, type) {
        return function (options) { callHost(type, options, name); };
    }

    function onGlobalEvent(message) {
        if (!isObject(message)) return;
        var cmd = String(message.cmd);
        var results = emit('global:' + cmd, message.data);
        if (message.id !== undefined) {
            sendToPlugin('RTGlobalCallback', { cmd: cmd, id: message.id, ret: results });
        }
    }
    var invokeBefore = native.invokeCallback;
    native.invokeCallback = function (json) {
        var message = typeof json === 'string' ? parseJson(json, null) : json;
        if (!isObject(message)) return callSafely(invokeBefore, native, arguments);
        var value = typeof message.value === 'string' ? parseJson(message.value, message.value) : message.value;
        switch (message.functionName) {
        case 'RTObjMsg':
            if (isObject(value) && pluginObjects[value.obj]) {
                var object = pluginObjects[value.obj];
                callSafely(object._onMessage, object, [String(value.cmd), value.data]);
            }
            return undefined;
        case 'RTGlobalEvent':
            onGlobalEvent(value);
            return undefined;
        default:
            return callSafely(invokeBefore, native, arguments);
        }
    };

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

    // Errors and audio interruptions ---------------------------------------
    onOff(wx, 'Error', 'error');
    onOff(wx, 'UnhandledRejection', 'unhandledRejection');
    onOff(wx, 'AudioInterruptionBegin', 'global:AudioInterruptionBegin');
    onOff(wx, 'AudioInterruptionEnd', 'global:AudioInterruptionEnd');
    var errorBefore = native.onError;
    native.onError = function (error) {
        callSafely(errorBefore, native, arguments);
        var e = isObject(error) ? error : { message: String(error) };
        emit('error', { message: String(e.message), stack: e.stack === undefined ? '' : String(e.stack) });
    };
    native.onUncaughtReject = function (promise, reason) {
        emit('unhandledRejection', { promise: promise, reason: reason });
    };

    // Touches --------------------------------------------------------------
    var touchNames = ['touchStart', 'touchEnd', 'touchMove', 'touchCancel'];
    onOff(wx, 'TouchStart', 'touchStart');
    onOff(wx, 'TouchMove', 'touchMove');
    onOff(wx, 'TouchEnd', 'touchEnd');
    onOff(wx, 'TouchCancel', 'touchCancel');
    var touchesInProgress = {};
    var touchBefore = native.onTouch;
    native.onTouch = function (type, ids, xs, ys) {
        if (typeof touchBefore === 'function' && callSafely(touchBefore, native, arguments) === true) return;
        if (type === 4 || !(type >= 0 && type <= 3)) return;
        var changed = [];
        var n = ids ? ids.length : 0;
        for (var i = 0; i < n; i++) {
            var t = { identifier: ids[i], clientX: xs[i], clientY: ys[i], pageX: xs[i], pageY: ys[i] };
            changed.push(t);
            if (type === 0 || type === 2) touchesInProgress[t.identifier] = t;
            else delete touchesInProgress[t.identifier];
        }
        var all = [];
        for (var id in touchesInProgress) all.push(touchesInProgress[id]);
        emit(touchNames[type], { type: touchNames[type], touches: all, changedTouches: changed, timeStamp: Date.now() - startTime });
    };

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
        console.log(parts.join(' '));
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

    // Dialogs, sharing, payment, account, location ------------------------------
    var hostCalls = {
        showToast: 'ShowToast', hideToast: 'HideToast', showModal: 'ShowModal', showLoading: 'ShowLoading',
        hideLoading: 'HideLoading', showActionSheet: 'ShowActionSheet', setMenuStyle: 'SetMenuStyle',
        getShareInfo: 'GetShareInfo', showShareMenu: 'ShowShareMenu', hideShareMenu: 'HideShareMenu',
        updateShareMenu: 'UpdateShareMenu', shareAppMessage: 'ShareAppMessage', requestMidasPayment: 'RequestPayment',
        getLocation: 'GetLocation', navigateToMiniProgram: 'NavigateToMiniProgram', getUserInfo: 'GetUserInfo',
        login: 'Login', checkSession: 'CheckSession', authorize: 'Authorize',
        checkIsUserAdvisedToRest: 'CheckIsUserAdvisedToRest', openSetting: 'OpenSetting', getSetting: 'GetSetting',
        openCustomerServiceConversation: 'OpenCustomerServiceConversation', getWeRunData: 'GetRunData',
        openCard: 'OpenCard', addCard: 'AddCard'
    };
    Object.keys(hostCalls).forEach(function (name) { wx[name] = hostCall(name, hostCalls[name]); });
    var shareProvider = null;
    wx.onShareAppMessage = function (fn) {
        checkListener('onShareAppMessage', fn);
        shareProvider = fn;
    };
    wx.offShareAppMessage = function () { shareProvider = null; };
    on('global:shareAppMessage', function () {
        var content = shareProvider ? shareProvider() : {};
        wx.shareAppMessage(isObject(content) ? content : {});
        return content;
    });
    wx.setUserCloudStorage = function (options) { succeed('setUserCloudStorage', options); };
    wx.removeUserCloudStorage = function (options) { succeed('removeUserCloudStorage', options); };
    wx.onMessage = function () {};
    wx.postMessage = function () {};
    function button(tapType) {
        return function (options) {
            var b = {};
            var object = new PluginObject('Button', isObject(options) ? options : {}, function (cmd, data) {
                if (cmd === 'tap') {
                    callHost(tapType, data, null);
                    emit('button:' + object.id, data);
                }
            });
            b.show = function () { object.send('show', {}); };
            b.hide = function () { object.send('hide', {}); };
            b.destroy = function () { object.destroy(); };
            b.onTap = function (fn) { checkListener('onTap', fn); on('button:' + object.id, fn); };
            b.offTap = function (fn) { off('button:' + object.id, fn); };
            return b;
        };
    }
    wx.createUserInfoButton = button('UserInfoButtonTap');
    wx.createFeedbackButton = button('FeedbackButtonTap');
    wx.createOpenSettingButton = button('OpenSettingButtonTap');
    wx.createGameClubButton = button('GameClubButtonTap');

    // Advertising --------------------------------------------------------------
    var rewardedVideoAd = null;
    function advert(type) {
        return function (options) {
            var ad = {};
            var key = 'ad:' + nextObjectId + ':';
            var object = new PluginObject(type, isObject(options) ? options : {}, function (cmd, data) {
                emit(key + cmd, data);
            });
            ['Load', 'Error', 'Close', 'Resize'].forEach(function (name) {
                ad['on' + name] = function (fn) { checkListener('on' + name, fn); on(key + name.toLowerCase(), fn); };
                ad['off' + name] = function (fn) { off(key + name.toLowerCase(), fn); };
            });
            ad.show = function () { object.send('show', {}); return Promise.resolve(); };
            ad.hide = function () { object.send('hide', {}); };
            ad.load = function () { object.send('load', {}); return Promise.resolve(); };
            ad.destroy = function () { object.destroy(); };
            return ad;
        };
    }
    wx.createBannerAd = advert('BannerAd');
    wx.createInterstitialAd = advert('InterstitialAd');
    wx.createRewardedVideoAd = function (options) {
        if (!rewardedVideoAd) rewardedVideoAd = advert('RewardedVideoAd')(options);
        return rewardedVideoAd;
    };

    // Keyboard ----------------------------------------------------------------
    var keyboardHeight = 0;
    var keyboardWaiting = [];
    onOff(wx, 'KeyboardInput', 'keyboardInput');
    onOff(wx, 'KeyboardConfirm', 'keyboardConfirm');
    onOff(wx, 'KeyboardComplete', 'keyboardComplete');
    wx.showKeyboard = function (options) {
        var o = isObject(options) ? options : {};
        if (keyboardHeight > 0 && !keyboardWaiting.length) {
            succeed('showKeyboard', o, { height: keyboardHeight });
            return;
        }
        if (!native.textInput) {
            fail('showKeyboard', o);
            return;
        }
        keyboardWaiting.push(o);
        if (keyboardWaiting.length > 1) return;
        var box = {};
        for (var k in o) {
            if (typeof o[k] !== 'function') box[k] = o[k];
        }
        // A missing or unusable length means no limit.
        if (!(typeof box.maxLength === 'number' && box.maxLength >= 0)) delete box.maxLength;
        native.textInput.show(3, -1, JSON.stringify(box));
    };
    wx.hideKeyboard = function (options) {
        if (native.textInput) native.textInput.hide();
        succeed('hideKeyboard', options);
    };
    wx.updateKeyboard = function (options) {
        var o = isObject(options) ? options : {};
        if (native.textInput) native.textInput.setText(o.value === undefined ? '' : String(o.value));
        succeed('updateKeyboard', o);
    };
    if (native.textInput) {
        native.textInput.wxnotify = function (type, value) {
            switch (type) {
            case 1:
                keyboardHeight = Number(value) || 0;
                var waiting = keyboardWaiting;
                keyboardWaiting = [];
                for (var i = 0; i < waiting.length; i++) {
                    if (keyboardHeight > 0) succeed('showKeyboard', waiting[i], { height: keyboardHeight }, true);
                    else fail('showKeyboard', waiting[i], undefined, undefined, true);
                }
                break;
            case 2: emit('keyboardInput', { value: value }); break;
            case 3: emit('keyboardConfirm', { value: value, inputId: 0 }); break;
            case 4:
                keyboardHeight = 0;
                emit('keyboardComplete', { value: value });
                break;
            default: break;
            }
        };
    }

    // Window and menu --------------------------------------------------------
    onOff(wx, 'WindowResize', 'windowResize');
    wx.getMenuButtonBoundingClientRect = function () {
        var sw = windowWidth();
        var sh = windowHeight();
        var width = sw / 5;
        var height = width / 2.5;
        var margin = height / 2;
        return { width: width, height: height, top: margin, right: margin, bottom: sh - margin - height, left: sw - margin - width };
    };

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

    // Sensors -------------------------------------------------------------------
    function intervalKind(interval) {
        return interval === 'game' ? 1 : interval === 'ui' ? 2 : 3;
    }
    var sensorStarted = { 1: false, 2: false };
    function replaceListener(event, name, fn) {
        checkListener(name, fn);
        delete listeners['global:' + event];
        on('global:' + event, fn);
    }
    function startSensor(type, kind) {
        native.startSensor(type, kind);
    }
    wx.onAccelerometerChange = function (fn) {
        if (!sensorStarted[1]) {
            sensorStarted[1] = true;
            startSensor(1, 3);
        }
        replaceListener('AccelerometerChange', 'onAccelerometerChange', fn);
    };
    wx.offAccelerometerChange = function (fn) { off('global:AccelerometerChange', fn); };
    wx.startAccelerometer = function (options) {
        if (!sensorStarted[1]) {
            sensorStarted[1] = true;
            startSensor(1, intervalKind(isObject(options) ? options.interval : undefined));
        }
        succeed('startAccelerometer', options);
    };
    wx.stopAccelerometer = function (options) {
        if (sensorStarted[1]) {
            sensorStarted[1] = false;
            native.stopSensor(1);
        }
        succeed('stopAccelerometer', options);
    };
    wx.onCompassChange = function (fn) {
        if (!sensorStarted[2]) {
            sensorStarted[2] = true;
            startSensor(2, 3);
        }
        replaceListener('CompassChange', 'onCompassChange', fn);
    };
    wx.offCompassChange = function (fn) { off('global:CompassChange', fn); };
    wx.startCompass = function (options) {
        if (!sensorStarted[2]) {
            sensorStarted[2] = true;
            startSensor(2, 3);
        }
        succeed('startCompass', options);
    };
    wx.stopCompass = function (options) {
        if (sensorStarted[2]) {
            sensorStarted[2] = false;
            native.stopSensor(2);
        }
        succeed('stopCompass', options);
    };
    wx.onDeviceMotionChange = function (fn) { replaceListener('DeviceMotionChange', 'onDeviceMotionChange', fn); };
    wx.offDeviceMotionChange = function (fn) { off('global:DeviceMotionChange', fn); };
    wx.startDeviceMotionListening = function (options) {
        startSensor(3, intervalKind(isObject(options) ? options.interval : undefined));
        succeed('startDeviceMotionListening', options);
    };
    wx.stopDeviceMotionListening = function (options) { native.stopSensor(3); succeed('stopDeviceMotionListening', options); };
    wx.onGyroscopeChange = function (fn) { replaceListener('GyroscopeChange', 'onGyroscopeChange', fn); };
    wx.offGyroscopeChange = function (fn) { off('global:GyroscopeChange', fn); };
    wx.startGyroscope = function (options) {
        startSensor(4, intervalKind(isObject(options) ? options.interval : undefined));
        succeed('startGyroscope', options);
    };
    wx.stopGyroscope = function (options) { native.stopSensor(4); succeed('stopGyroscope', options); };

    // ------------------------------------------------------------------
    // Drawing: canvases, images, fonts
    // ------------------------------------------------------------------
    var mainCanvasMade = false;
    function decorateCanvas(canvas) {
        if (!canvas || canvas.toTempFilePath) return canvas;
        try {
            canvas.toTempFilePath = function (options) {
                var path = this.toTempFilePathSync(options);
                if (path) succeed('canvasToTempFilePath', options, { tempFilePath: path });
                else fail('canvasToTempFilePath', options);
            };
        } catch (e) { /* a sealed canvas keeps the synchronous form only */ }
        return canvas;
    }
    wx.createCanvas = function () {
        var canvas = native.createCanvas(!mainCanvasMade);
        if (!canvas) return canvas;
        if (!mainCanvasMade) {
            mainCanvasMade = true;
            var w = windowWidth();
            var h = windowHeight();
            canvas.width = w;
            canvas.height = h;
            if (typeof native.setCanvasStyleWidth === 'function') {
                native.setCanvasStyleWidth(canvas, w);
                native.setCanvasStyleHeight(canvas, h);
            }
            if (typeof native.markMainCanvas === 'function') native.markMainCanvas(canvas);
        }
        return decorateCanvas(canvas);
    };

    // Loads of one src in flight share one fetch.
    var sharedLoads = {};
    function loadShared(src, done) {
        var waiting = sharedLoads[src];
        if (waiting) {
            waiting.push(done);
            return;
        }
        waiting = sharedLoads[src] = [done];
        var finishAll = function (path, error) {
            if (sharedLoads[src] === waiting) delete sharedLoads[src];
            for (var i = 0; i < waiting.length; i++) callSafely(waiting[i], null, [path, error]);
        };
        fs.loadFileWithSrc(src, {
            onSuccess: function (path) { finishAll(String(path), null); },
            onError: function (error) { finishAll(null, error === undefined ? 'error' : error); }
        }, false);
    }
    function WxImage() {
        var self = this;
        var image = native.Image ? new native.Image() : null;
        Object.defineProperty(this, 'nativeImage', { value: image, writable: true, configurable: true });
        this.complete = false;
        this.onload = null;
        this.onerror = null;
        this._src = '';
        this._load = 0;
        this._listeners = { load: [], error: [] };
        if (image) {
            image.onload = function () {
                self.complete = true;
                self._fire('load');
            };
            image.onerror = function () { self._fire('error'); };
        }
    }
    WxImage.prototype._fire = function (type) {
        var event = { type: type, target: this };
        callSafely(this['on' + type], this, [event]);
        var list = this._listeners[type].slice();
        for (var i = 0; i < list.length; i++) callSafely(list[i], this, [event]);
    };
    WxImage.prototype.addEventListener = function (type, fn) {
        if (this._listeners[type] && typeof fn === 'function') this._listeners[type].push(fn);
    };
    WxImage.prototype.removeEventListener = function (type, fn) {
        var list = this._listeners[type];
        if (list && list.indexOf(fn) >= 0) list.splice(list.indexOf(fn), 1);
    };
    ['width', 'height'].forEach(function (name) {
        Object.defineProperty(WxImage.prototype, name, {
            get: function () { return this['_' + name] !== undefined ? this['_' + name] : (this.nativeImage ? this.nativeImage[name] : 0); },
            set: function (v) { this['_' + name] = Number(v); },
            configurable: true
        });
    });
    Object.defineProperty(WxImage.prototype, 'src', {
        get: function () { return this._src; },
        set: function (value) {
            var self = this;
            var src = value === undefined || value === null ? '' : String(value);
            this._src = src;
            this.complete = false;
            var load = ++this._load;
            var image = this.nativeImage;
            if (!src || !image) return;
            if (src.indexOf('base64,') >= 0) {
                image.loadByBase64(src);
                return;
            }
            loadShared(src, function (path, error) {
                if (self._load !== load) return;
                if (path) {
                    image.loadByPath(path);
                    return;
                }
                log(3, 'Downloading ' + src + ' FAILED. error: ' + error);
                self._fire('error');
            });
        },
        configurable: true
    });
    wx.createImage = function () { return new WxImage(); };

    native.fontMapping = native.fontMapping || {};
    wx.loadFont = function (path) {
        var info = parseJson(native.gameLoadFont(String(path)), {}) || {};
        if (!info.name) return null;
        native.fontMapping[info.name] = info.path;
        return info.name;
    };
    wx.getTextLineHeight = function (options) {
        var o = isObject(options) ? options : {};
        var text = o.text === undefined ? '' : String(o.text);
        if (!text) return 0;
        var family = o.fontFamily || 'Arial';
        var mapped = native.fontMapping[family] || family;
        return native.getTextHeight(mapped, text, o.fontSize || 19, o.fontWeight === 'bold', o.fontStyle === 'italic');
    };

    // ------------------------------------------------------------------
    // Inner audio
    // ------------------------------------------------------------------
    var audioCallbacks = {
        onCanplay: 'Canplay', onPlay: 'Play', onPause: 'Pause', onStop: 'Stop', onEnd: 'Ended',
        onTimeUpdate: 'TimeUpdate', onError: 'Error', onWaiting: 'Waiting', onSeeking: 'Seeking', onSeeked: 'Seeked'
    };
    // Error codes of the inner audio context.
    var AUDIO_SYSTEM_ERROR = 10001;
    var AUDIO_NETWORK_ERROR = 10002;
    var AUDIO_FILE_ERROR = 10003;
    function InnerAudioContext() {
        var self = this;
        var player = native.NativeAudio ? new native.NativeAudio() : null;
        Object.defineProperty(this, '_player', { value: player, writable: true, configurable: true });
        this._listeners = {};
        this._src = '';
        this._load = 0;
        // What went wrong with each load, for the error events to come.
        this._loadErrors = [];
        this.startTime = 0;
        if (player) {
            var callbacks = {};
            Object.keys(audioCallbacks).forEach(function (method) {
                var name = audioCallbacks[method];
                callbacks[method] = function (code, message) {
                    later(function () {
                        var data;
                        if (name === 'Error') {
                            // The engine's own code and text when it gives them;
                            // otherwise what went wrong as far as known here.
                            data = self._loadErrors.shift() || {
                                errMsg: message ? String(message) : 'audio cannot play: ' + self._src,
                                errCode: typeof code === 'number' ? code : AUDIO_SYSTEM_ERROR
                            };
                        }
                        self._emit(name, data);
                    });
                };
            });
            player.setCallbackObject(callbacks);
        }
    }
    InnerAudioContext.prototype._emit = function (name, data) {
        var list = (this._listeners[name] || []).slice();
        for (var i = 0; i < list.length; i++) callSafely(list[i], this, data === undefined ? [] : [data]);
    };
    Object.keys(audioCallbacks).forEach(function (method) {
        var name = audioCallbacks[method];
        InnerAudioContext.prototype['on' + name] = function (fn) {
            checkListener('on' + name, fn);
            (this._listeners[name] = this._listeners[name] || []).push(fn);
            if (name === 'TimeUpdate' && this._player) this._player.onSetTimeCallback(true);
        };
        InnerAudioContext.prototype['off' + name] = function (fn) {
            var list = this._listeners[name];
            if (list) {
                if (fn === undefined) list.length = 0;
                else if (list.indexOf(fn) >= 0) list.splice(list.indexOf(fn), 1);
            }
            if (name === 'TimeUpdate' && this._player && (!list || !list.length)) this._player.onSetTimeCallback(false);
        };
    });
    Object.defineProperty(InnerAudioContext.prototype, 'src', {
        get: function () { return this._src; },
        set: function (value) {
            var src = value === undefined || value === null ? '' : String(value);
            var self = this;
            this._src = src;
            var load = ++this._load;
            if (!src || !this._player) return;
            fs.loadFileWithSrc(src, {
                onSuccess: function (path) {
                    if (self._load !== load || !self._player) return;
                    self._player.load(String(path));
                },
                onError: function (error) {
                    if (self._load !== load || !self._player) return;
                    var remote = /^https?:/i.test(src);
                    self._loadErrors.push({
                        errMsg: 'audio load failed: ' + src + (error ? ' (' + (isObject(error) ? JSON.stringify(error) : error) + ')' : ''),
                        errCode: remote ? AUDIO_NETWORK_ERROR : AUDIO_FILE_ERROR
                    });
                    self._player.onLoadError();
                }
            }, true);
        },
        configurable: true
    });
    ['autoplay', 'loop', 'volume', 'duration', 'currentTime', 'paused', 'buffered'].forEach(function (name) {
        Object.defineProperty(InnerAudioContext.prototype, name, {
            get: function () { return this._player ? this._player[name] : undefined; },
            set: function (v) { if (this._player) this._player[name] = v; },
            configurable: true
        });
    });
    Object.defineProperty(InnerAudioContext.prototype, 'obeyMuteSwitch', {
        get: function () { return false; }, set: function () {}, configurable: true
    });
    InnerAudioContext.prototype.play = function () { if (this._player) this._player.play(); };
    InnerAudioContext.prototype.pause = function () { if (this._player) this._player.pause(); };
    InnerAudioContext.prototype.stop = function () { if (this._player) this._player.stop(); };
    InnerAudioContext.prototype.seek = function (t) { if (this._player) this._player.currentTime = Number(t) || 0; };
    InnerAudioContext.prototype.destroy = function () {
        if (this._player) this._player.destroy();
        this._player = null;
        this._listeners = {};
    };
    wx.createInnerAudioContext = function () { return new InnerAudioContext(); };

    // ------------------------------------------------------------------
    // Network
    // ------------------------------------------------------------------
    // The header object as JSON text: each value as text, a missing value
    // left out (no "[object undefined]" sent), any letter case of
    // content-type also under "content-type".
    function headerJson(header) {
        var out = {};
        if (!isObject(header)) return '{}';
        try {
            for (var key in header) {
                var v = header[key];
                if (v === undefined || v === null) continue;
                out[key] = String(v);
                if (key.toLowerCase() === 'content-type') out['content-type'] = String(v);
            }
            return JSON.stringify(out);
        } catch (e) {
            log(3, 'parse header failed');
            return '{}';
        }
    }
    function contentTypeOf(header) {
        if (!isObject(header)) return '';
        for (var key in header) {
            if (key.toLowerCase() === 'content-type' && header[key] !== undefined && header[key] !== null) return String(header[key]);
        }
        return '';
    }
    function queryOf(data) {
        var pairs = [];
        for (var key in data) {
            var v = data[key];
            pairs.push(encodeURIComponent(key) + '=' + encodeURIComponent(isObject(v) ? JSON.stringify(v) : v));
        }
        return pairs.join('&');
    }
    function progressOf(loaded, total) {
        return { loaded: loaded, total: total, progress: total > 0 ? Math.floor(loaded * 100 / total) : 0 };
    }
    function progressTask(task) {
        task._progress = [];
        task.onProgressUpdate = function (fn) { checkListener('onProgressUpdate', fn); this._progress.push(fn); };
        task.offProgressUpdate = function (fn) {
            var i = this._progress.indexOf(fn);
            if (i >= 0) this._progress.splice(i, 1);
        };
        task._reportProgress = function (data) {
            var list = this._progress.slice();
            for (var i = 0; i < list.length; i++) callSafely(list[i], null, [data]);
        };
        return task;
    }

    wx.request = function (options) {
        var o = isObject(options) ? options : {};
        var url = o.url === undefined ? '' : String(o.url);
        var method = (o.method === undefined ? 'GET' : String(o.method)).toUpperCase();
        var dataType = o.dataType === undefined ? 'json' : o.dataType;
        var binary = o.responseType === 'arraybuffer';
        var data = o.data;
        var body = '';
        if (typeof data === 'string') {
            body = data;
        } else if (data instanceof ArrayBuffer) {
            body = data;
        } else if (data instanceof DataView) {
            body = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
        } else if (ArrayBuffer.isView(data)) {
            body = data;
        } else if (isObject(data)) {
            if (method === 'POST' && contentTypeOf(o.header).indexOf('application/x-www-form-urlencoded') < 0) {
                body = JSON.stringify(data);
            } else {
                body = queryOf(data);
            }
        }
        if (method === 'GET') {
            if (body !== '' && typeof body === 'string') url += (url.indexOf('?') >= 0 ? '&' : '?') + body;
            body = '';
        }
        var task = { _headers: [], _done: false };
        var status = 0;
        var responseHeader = {};
        var done = function () {
            if (task._done) return false;
            task._done = true;
            return true;
        };
        var listener = {
            onHeader: function (text, code) {
                status = code;
                responseHeader = parseJson(text, {}) || {};
                var list = task._headers.slice();
                for (var i = 0; i < list.length; i++) callSafely(list[i], null, [{ header: responseHeader }]);
            },
            onSuccess: function (u, result) {
                if (!done()) return;
                var value = result;
                var type = contentTypeOf(responseHeader).toLowerCase();
                if (dataType === 'json' && !binary && (!type || type.indexOf('json') >= 0) && typeof value === 'string') {
                    value = parseJson(value, value);
                }
                succeed('request', o, { data: value, statusCode: status || 200, header: responseHeader }, true);
            },
            onError: function (text) {
                if (!done()) return;
                var e = parseJson(text, null);
                fail('request', o, 'request:fail ' + (isObject(e) && e.code !== undefined ? e.code : text), {}, true);
            },
            onTimeout: function () {
                if (!done()) return;
                finish(o, 'fail', {}, true);
            },
            onAbort: function () {
                if (!done()) return;
                fail('request', o, 'request:fail abort', {}, true);
            }
        };
        task._id = native.httpRequest(url, method, headerJson(o.header), body, binary, listener, 1000000);
        task.abort = function () {
            if (this._id >= 0) native.abortNetworkTask(this._id);
            listener.onAbort();
        };
        task.onHeadersReceived = function (fn) { checkListener('onHeadersReceived', fn); this._headers.push(fn); };
        task.offHeadersReceived = function (fn) {
            var i = this._headers.indexOf(fn);
            if (i >= 0) this._headers.splice(i, 1);
        };
        return task;
    };

    wx.downloadFile = function (options) {
        var o = isObject(options) ? options : {};
        var url = o.url === undefined ? '' : String(o.url);
        var task = progressTask({ _done: false, _id: -1 });
        task.abort = function () {
            if (this._done) return;
            this._done = true;
            if (this._id >= 0) native.abortNetworkTask(this._id);
            fail('downloadFile', o, 'downloadFile:fail abort');
        };
        if (!/^https?:\/\//i.test(url)) {
            task._done = true;
            fail('downloadFile', o, 'downloadFile: fail protocol must be http or https');
            return task;
        }
        var header = {};
        var status = 0;
        var filePath = o.filePath === undefined || o.filePath === null ? '' : String(o.filePath);
        task._id = fs.downloadFile(url, filePath, headerJson(o.header), {
            onHeader: function (text, code) {
                header = parseJson(text, {}) || {};
                status = code;
            },
            onProgress: function (loaded, total) {
                var p = progressOf(loaded, total);
                task._reportProgress({ totalBytesWritten: loaded, totalBytesExpectedToWrite: total, progress: p.progress });
            },
            onSuccess: function (diskPath, givenPath) {
                if (task._done) return;
                task._done = true;
                var result = { header: header, statusCode: status || 200, cookies: [] };
                // The game gets paths it can hand to every other wx call
                // ("user://tmp/..."), never the file's place on the device.
                if (filePath) result.filePath = givenPath ? String(givenPath) : filePath;
                else result.tempFilePath = givenPath ? String(givenPath) : String(diskPath);
                succeed('downloadFile', o, result, true);
            },
            onError: function (text) {
                if (task._done) return;
                task._done = true;
                var e = parseJson(text, null);
                var code = isObject(e) && e.code !== undefined ? e.code : text;
                fail('downloadFile', o, 'downloadFile:fail ' + code, isObject(e) && e.code >= 100 ? { statusCode: e.code } : {}, true);
            },
            onAbort: function () {
                if (task._done) return;
                task._done = true;
                fail('downloadFile', o, 'downloadFile:fail abort', {}, true);
            }
        });
        return task;
    };

    wx.uploadFile = function (options) {
        var o = isObject(options) ? options : {};
        if (!o.url || !o.filePath || !o.name) throw new Error('uploadFile param incomplete');
        var task = progressTask({ _done: false, _id: -1 });
        var header = {};
        task._id = fs.uploadFile(String(o.url), String(o.filePath), String(o.name), headerJson(o.header),
            JSON.stringify(isObject(o.formData) ? o.formData : {}), {
                onHeader: function (text) { header = parseJson(text, {}) || {}; },
                onProgress: function (sent, total) {
                    var p = progressOf(sent, total);
                    task._reportProgress({ totalBytesSent: sent, totalBytesExpectedToSend: total, progress: p.progress });
                },
                onSuccess: function (data) {
                    if (task._done) return;
                    task._done = true;
                    succeed('uploadFile', o, { data: data, header: header, cookies: [], statusCode: 200, errMsg: 'uploadFile:ok' }, true);
                },
                onError: function () {
                    if (task._done) return;
                    task._done = true;
                    fail('uploadFile', o, 'upload failed', {}, true);
                },
                onAbort: function () {
                    if (task._done) return;
                    task._done = true;
                    fail('uploadFile', o, 'uploadFile:fail abort', {}, true);
                }
            });
        task.abort = function () {
            if (this._done) return;
            if (this._id >= 0) native.abortNetworkTask(this._id);
            this._done = true;
            fail('uploadFile', o, 'uploadFile:fail abort');
        };
        return task;
    };

    // Sockets ------------------------------------------------------------------
    var nextSocketTaskId = 1;
    var lastSocket = null;
    function SocketTask(url, protocols) {
        var self = this;
        this.socketTaskId = nextSocketTaskId++;
        this.readyState = 0;
        this._listeners = {};
        var socket = native.WebSocket ? new native.WebSocket() : null;
        Object.defineProperty(this, '_socket', { value: socket, writable: true, configurable: true });
        if (!socket) {
            this.readyState = 3;
            later(function () { self._emit('Error', { errMsg: '' }); });
            return;
        }
        socket.open(url, protocols, {
            onOpen: function (protocol) {
                self.readyState = 1;
                self._emit('Open', { header: {}, protocol: protocol ? String(protocol) : '' });
            },
            onMsg: function (data) { self._emit('Message', { data: data }); },
            onError: function () {
                self.readyState = 3;
                self._emit('Error', { errMsg: '' });
            },
            onClose: function (code, reason) {
                self.readyState = 3;
                var c = typeof code === 'number' && code > 0 ? code : (self._closeCode !== undefined ? self._closeCode : 1005);
                self._emit('Close', { code: c, reason: reason ? String(reason) : (self._closeReason || '') });
            }
        });
    }
    SocketTask.prototype._emit = function (name, data) {
        var list = (this._listeners[name] || []).slice();
        for (var i = 0; i < list.length; i++) callSafely(list[i], null, [data]);
        if (this === lastSocket) emit('socket' + name, data);
    };
    ['Open', 'Close', 'Error', 'Message'].forEach(function (name) {
        SocketTask.prototype['on' + name] = function (fn) {
            checkListener('on' + name, fn);
            (this._listeners[name] = this._listeners[name] || []).push(fn);
        };
    });
    SocketTask.prototype.send = function (options) {
        var o = isObject(options) ? options : {};
        if (this.readyState !== 1) {
            fail('SocketTask.send', o, 'SocketTask.send:fail SocketTask.readState is not OPEN');
            return;
        }
        var data = o.data;
        if (data instanceof DataView) data = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
        else if (!(data instanceof ArrayBuffer) && !ArrayBuffer.isView(data)) data = String(data);
        this._socket.send(data);
        succeed('SocketTask.send', o);
    };
    SocketTask.prototype.close = function (options) {
        var o = isObject(options) ? options : {};
        if (this.readyState < 2 && this._socket) {
            this.readyState = 2;
            this._closeCode = o.code === undefined ? 1005 : Number(o.code);
            this._closeReason = o.reason === undefined ? '' : String(o.reason);
            this._socket.close(o.code === undefined ? 1000 : Number(o.code), this._closeReason);
        }
        succeed('SocketTask.close', o);
    };
    wx.connectSocket = function (options) {
        var o = isObject(options) ? options : {};
        var protocols = Array.isArray(o.protocols) ? o.protocols.join(',') : '';
        var task = new SocketTask(o.url === undefined ? '' : String(o.url), protocols);
        lastSocket = task;
        succeed('connectSocket', o, { socketTaskId: task.socketTaskId });
        return task;
    };
    wx.closeSocket = function (options) {
        if (lastSocket) lastSocket.close(options);
        else fail('closeSocket', options);
    };
    wx.sendSocketMessage = function (options) {
        if (lastSocket) lastSocket.send(options);
        else fail('sendSocketMessage', options, 'sendSocketMessage:fail SocketTask.readState is not OPEN');
    };
    ['Open', 'Error', 'Message', 'Close'].forEach(function (name) {
        wx['onSocket' + name] = function (fn) {
            checkListener('onSocket' + name, fn);
            on('socket' + name, fn);
        };
    });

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

    // ------------------------------------------------------------------
    // Files: the file-system manager over `fs`
    // ------------------------------------------------------------------
    var fsErrorTexts = [
        'ok', 'fail no such file or directory ', 'fail file not exist ', 'fail not a directory ',
        'fail directory not empty ', 'fail illegal operation on a directory ', 'fail permission denied ',
        'fail file already exists ', 'fail operation not permitted ',
        'fail the maximum size of the file storage limit is exceeded '
    ];
    function fsErrorText(name, code, path) {
        var text = fsErrorTexts[code];
        if (text === undefined) text = 'fail ' + (code === undefined ? '' : String(code) + ' ');
        return name + ':' + text + (path === undefined ? '' : String(path));
    }
    function Stats(s) {
        this.mode = s.mode;
        this.size = s.size;
        this.lastAccessedTime = s.lastAccessedTime;
        this.lastModifiedTime = s.lastModifiedTime;
    }
    Stats.prototype.isDirectory = function () { return (this.mode & 61440) === 16384; };
    Stats.prototype.isFile = function () { return (this.mode & 61440) === 32768; };
    function statResult(json, isList, base) {
        var v = parseJson(json, null);
        if (!isList) return isObject(v) ? new Stats(v) : null;
        var out = [];
        if (Array.isArray(v)) {
            for (var i = 0; i + 1 < v.length; i += 2) out.push({ path: String(v[i]), stats: new Stats(v[i + 1]) });
        }
        return out;
    }
    function isBinary(data) {
        return data instanceof ArrayBuffer || ArrayBuffer.isView(data);
    }
    function need(o, names) {
        for (var i = 0; i < names.length; i++) {
            var v = o[names[i]];
            if (typeof v !== 'string' || !v) return names[i] + ' should be a non-empty string';
        }
        return null;
    }
    // Each operation: the parameters it needs, the path its errors name, how
    // it calls `fs` and how the success arguments become the result.
    var fsOperations = {
        access: { need: ['path'], path: 'path', call: function (o, cb, async) { fs.access(o.path, cb, async); } },
        appendFile: {
            need: ['filePath'], path: 'filePath',
            call: function (o, cb, async) {
                if (isBinary(o.data)) fs.appendFileBin(o.filePath, o.data, cb, async);
                else fs.appendFileString(o.filePath, o.data === undefined ? '' : String(o.data), cb, async);
            }
        },
        copyFile: { need: ['srcPath', 'destPath'], path: 'srcPath', call: function (o, cb, async) { fs.copyFile(o.srcPath, o.destPath, cb, async); } },
        getFileInfo: {
            need: ['filePath'], path: 'filePath',
            call: function (o, cb, async) { fs.statFile(o.filePath, false, cb, async); },
            result: function (args) {
                var s = statResult(args[0], false);
                return { size: s ? s.size : 0 };
            }
        },
        getSavedFileList: {
            need: [], call: function (o, cb) { fs.getSavedFileList(cb); },
            result: function (args) { return { fileList: parseJson(args[0], []) }; }
        },
        mkdir: { need: ['dirPath'], path: 'dirPath', call: function (o, cb, async) { fs.mkdir(o.dirPath, !!o.recursive, cb, async); } },
        readdir: {
            need: ['dirPath'], path: 'dirPath',
            call: function (o, cb, async) { fs.readDir(o.dirPath, cb, async); },
            result: function (args) { return { files: parseJson(args[0], []) }; }
        },
        readFile: {
            need: ['filePath'], path: 'filePath',
            call: function (o, cb, async) { fs.readFile(o.filePath, cb, o.encoding ? 0 : 1, async); },
            result: function (args) { return { data: args[0] === null || args[0] === undefined ? '' : args[0] }; }
        },
        removeSavedFile: { need: ['filePath'], path: 'filePath', call: function (o, cb) { fs.removeSavedFile(o.filePath, cb); } },
        rename: { need: ['oldPath', 'newPath'], path: 'oldPath', call: function (o, cb, async) { fs.renameFile(o.oldPath, o.newPath, cb, async); } },
        rmdir: { need: ['dirPath'], path: 'dirPath', call: function (o, cb, async) { fs.rmdir(o.dirPath, !!o.recursive, cb, async); } },
        saveFile: {
            need: ['tempFilePath'], path: 'tempFilePath',
            call: function (o, cb, async) { fs.saveFile(o.tempFilePath, o.filePath === undefined ? '' : String(o.filePath), cb, async); },
            result: function (args) { return { savedFilePath: String(args[0]) }; }
        },
        stat: {
            need: ['path'], path: 'path',
            call: function (o, cb, async) { fs.statFile(o.path, !!o.recursive, cb, async); },
            result: function (args) { return { stats: statResult(args[0], !!args[1]) }; }
        },
        unlink: { need: ['filePath'], path: 'filePath', call: function (o, cb, async) { fs.unlink(o.filePath, cb, async); } },
        unzip: { need: ['zipFilePath', 'targetPath'], path: 'zipFilePath', call: function (o, cb) { fs.unzipFile(o.zipFilePath, o.targetPath, cb); } },
        writeFile: {
            need: ['filePath'], path: 'filePath',
            call: function (o, cb, async) {
                if (isBinary(o.data)) fs.writeFileBin(o.filePath, o.data, cb, async);
                else fs.writeFileString(o.filePath, o.data === undefined ? '' : String(o.data), cb, async);
            }
        }
    };
    function runFsOperation(name, o, async, onDone, callName) {
        var op = fsOperations[name];
        var label = callName || name;
        var problem = need(o, op.need);
        if (problem) {
            onDone(false, label + ':fail parameter error: ' + problem + ';');
            return;
        }
        var answered = false;
        op.call(o, {
            onSuccess: function () {
                if (answered) return;
                answered = true;
                onDone(true, op.result ? op.result(arguments) : {});
            },
            onError: function (code) {
                if (answered) return;
                answered = true;
                onDone(false, fsErrorText(label, code, op.path ? o[op.path] : undefined));
            }
        }, async);
    }
    function FileSystemManager() {}
    Object.keys(fsOperations).forEach(function (name) {
        FileSystemManager.prototype[name] = function (options) {
            var o = isObject(options) ? options : {};
            runFsOperation(name, o, true, function (ok, value) {
                if (ok) succeed(name, o, value, true);
                else fail(name, o, value, {}, true);
            });
        };
        if (name === 'unzip' || name === 'getSavedFileList' || name === 'removeSavedFile') return;
        FileSystemManager.prototype[name + 'Sync'] = function () {
            var o = syncParameters(name, arguments);
            var outcome = null;
            runFsOperation(name, o, false, function (ok, value) { outcome = { ok: ok, value: value }; }, name + 'Sync');
            if (!outcome) throw new Error(name + 'Sync:fail');
            if (!outcome.ok) throw new Error(outcome.value);
            return syncResult(name, outcome.value);
        };
    });
    var syncEncodings = { 'utf-8': true, 'utf8': true, 'binary': true };
    function syncParameters(name, args) {
        var a = slice.call(args);
        switch (name) {
        case 'access': return { path: a[0] };
        case 'appendFile': case 'writeFile': return { filePath: a[0], data: a[1], encoding: a[2] };
        case 'copyFile': return { srcPath: a[0], destPath: a[1] };
        case 'getFileInfo': case 'unlink': return { filePath: a[0] };
        case 'mkdir': case 'rmdir': return { dirPath: a[0], recursive: a[1] };
        case 'readdir': return { dirPath: a[0] };
        case 'readFile':
            if (a[1] !== undefined && !syncEncodings[a[1]]) throw new Error('readFileSync with encoding(' + a[1] + ') not support');
            return { filePath: a[0], encoding: a[1] === 'binary' ? undefined : a[1] };
        case 'rename': return { oldPath: a[0], newPath: a[1] };
        case 'saveFile': return { tempFilePath: a[0], filePath: a[1] };
        case 'stat': return { path: a[0], recursive: a[1] };
        default: return {};
        }
    }
    function syncResult(name, value) {
        switch (name) {
        case 'readFile': return value.data;
        case 'readdir': return value.files;
        case 'stat': return value.stats;
        case 'saveFile': return value.savedFilePath;
        case 'getFileInfo': return value;
        default: return undefined;
        }
    }
    var fileSystemManager = new FileSystemManager();
    wx.getFileSystemManager = function () { return fileSystemManager; };
    ['access', 'getFileInfo', 'getSavedFileList', 'mkdir', 'readdir', 'readFile', 'removeSavedFile', 'rmdir',
        'saveFile', 'stat', 'unlink', 'writeFile'].forEach(function (name) {
        wx[name] = function (options) { fileSystemManager[name](options); };
    });
    wx.getSavedFileInfo = function () { log(1, 'getSavedFileInfo'); };

    // ------------------------------------------------------------------
    // Module loader
    // ------------------------------------------------------------------
    var modules = {};
    function normalise(id, from) {
        var path = String(id).replace(/\.js$/, '');
        var parts;
        if (path.charAt(0) === '/') {
            parts = [];
        } else {
            parts = from.split('/');
            parts.pop();
        }
        var segments = path.split('/');
        for (var i = 0; i < segments.length; i++) {
            var s = segments[i];
            if (s === '' || s === '.') continue;
            if (s === '..') {
                if (parts.length) parts.pop();
                continue;
            }
            parts.push(s);
        }
        return parts.join('/');
    }
    function readText(path) {
        var text = null;
        fs.readFile(path, {
            onSuccess: function (data) { text = data === null || data === undefined ? '' : String(data); },
            onError: function () { text = null; }
        }, 0, false);
        return text;
    }
    function makeRequire(from) {
        return function require(id) {
            var file = normalise(id, from);
            var cached = modules[file];
            if (cached) return cached.exports;
            var text = readText(file + '.js');
            if (text === null) throw new Error('module "' + file + '.js" is not defined');
            var module = { id: file, exports: {} };
            modules[file] = module;
            var factory;
            try {
                factory = requireSource('(function (require, module, exports) { ' + text + '\n});', 'game:///' + file + '.js');
                if (typeof factory !== 'function') throw new Error('module "' + file + '.js" did not load');
                factory.call(module.exports, makeRequire(file), module, module.exports);
            } catch (e) {
                delete modules[file];
                throw e;
            }
            return module.exports;
        };
    }

    // ------------------------------------------------------------------
    // Sub-packages
    // ------------------------------------------------------------------
    // SHA-256 of bytes, as lower-case hex.
    var sha256K = [
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2
    ];
    function sha256Hex(buffer) {
        var bytes = new Uint8Array(buffer);
        var n = bytes.length;
        var padded = new Uint8Array(((n + 9 + 63) >> 6) << 6);
        padded.set(bytes);
        padded[n] = 0x80;
        var bits = n * 8;
        var view = new DataView(padded.buffer);
        view.setUint32(padded.length - 8, Math.floor(bits / 4294967296));
        view.setUint32(padded.length - 4, bits >>> 0);
        var h = [0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19];
        var w = new Array(64);
        for (var off = 0; off < padded.length; off += 64) {
            for (var t = 0; t < 16; t++) w[t] = view.getUint32(off + t * 4);
            for (t = 16; t < 64; t++) {
                var x = w[t - 15];
                var y = w[t - 2];
                var s0 = ((x >>> 7) | (x << 25)) ^ ((x >>> 18) | (x << 14)) ^ (x >>> 3);
                var s1 = ((y >>> 17) | (y << 15)) ^ ((y >>> 19) | (y << 13)) ^ (y >>> 10);
                w[t] = (w[t - 16] + s0 + w[t - 7] + s1) | 0;
            }
            var a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
            for (t = 0; t < 64; t++) {
                var S1 = ((e >>> 6) | (e << 26)) ^ ((e >>> 11) | (e << 21)) ^ ((e >>> 25) | (e << 7));
                var ch = (e & f) ^ (~e & g);
                var t1 = (k + S1 + ch + sha256K[t] + w[t]) | 0;
                var S0 = ((a >>> 2) | (a << 30)) ^ ((a >>> 13) | (a << 19)) ^ ((a >>> 22) | (a << 10));
                var maj = (a & b) ^ (a & c) ^ (b & c);
                var t2 = (S0 + maj) | 0;
                k = g; g = f; f = e; e = (d + t1) | 0; d = c; c = b; b = a; a = (t1 + t2) | 0;
            }
            h[0] = (h[0] + a) | 0; h[1] = (h[1] + b) | 0; h[2] = (h[2] + c) | 0; h[3] = (h[3] + d) | 0;
            h[4] = (h[4] + e) | 0; h[5] = (h[5] + f) | 0; h[6] = (h[6] + g) | 0; h[7] = (h[7] + k) | 0;
        }
        var hex = '';
        for (var i = 0; i < 8; i++) hex += ('00000000' + (h[i] >>> 0).toString(16)).slice(-8);
        return hex;
    }
    // Bytes of a downloaded archive (a file in the engine's directories).
    function readArchiveBytes(path) {
        var bytes = null;
        native.readResource(path, {
            onSuccess: function (data) { bytes = data instanceof ArrayBuffer ? data : null; },
            onError: function () { bytes = null; }
        }, 1, false);
        return bytes;
    }
    wx.loadSubpackage = function (options) {
        var o = isObject(options) ? options : {};
        if (!o.name) throw new Error('param.name is un defined');
        var name = String(o.name);
        var task = progressTask({});
        var failWith = function (text) {
            log(3, 'loadSubpackage: ' + text);
            finish(o, 'fail', { errMsg: text });
        };
        var gameJson = parseJson(readText('game.json'), null);
        if (!isObject(gameJson)) {
            failWith('game.json not found');
            return task;
        }
        var list = gameJson.subpackages || gameJson.subPackages || [];
        var entry = null;
        for (var i = 0; Array.isArray(list) && i < list.length; i++) {
            if (isObject(list[i]) && list[i].name === name) entry = list[i];
        }
        if (!entry) {
            failWith('subpackage(' + name + ') not found');
            return task;
        }
        var root = entry.root === undefined ? name : String(entry.root);
        var ext = option('wx.packExt');
        var url = (option('wx.packHost') || '') + name + (ext === undefined ? '.zip' : ext);
        var expected = typeof entry.sha256 === 'string' ? entry.sha256.toLowerCase() : '';
        fs.downloadSubpack(url, {
            onProgress: function (loaded, total) {
                var p = progressOf(loaded, total);
                task._reportProgress({ totalBytesWritten: loaded, totalBytesExpectedToWrite: total, progress: p.progress });
            },
            onSuccess: function (path) {
                path = String(path);
                // An archive fetched from elsewhere runs only when it is the
                // one game.json names by its digest, or, without a digest,
                // when it came over https. One carried in the package itself
                // is part of the game.
                if (path.charAt(0) === '/') {
                    if (expected) {
                        var bytes = readArchiveBytes(path);
                        var actual = bytes ? sha256Hex(bytes) : '';
                        if (actual !== expected) {
                            failWith('subpackage(' + name + ') integrity check failed: sha256 ' +
                                (actual || 'unreadable') + ' is not ' + expected);
                            return;
                        }
                    } else if (!/^https:\/\//i.test(url)) {
                        failWith('subpackage(' + name + ') refused: no sha256 in game.json and not fetched over https');
                        return;
                    }
                }
                if (!native.loadArchive(path)) {
                    failWith('subpackage(' + name + ') cannot be opened');
                    return;
                }
                var entryId = /\.js$/.test(root) ? root : root + (root.charAt(root.length - 1) === '/' ? '' : '/') + 'game.js';
                try {
                    makeRequire('s_' + name)('/' + entryId.replace(/^\/+/, ''));
                } catch (e) {
                    reportLater(e);
                    failWith('subpackage(' + name + ') failed to run: ' + (e && e.message));
                    return;
                }
                finish(o, 'success', { errMsg: 'loadSubpackage:ok' });
            },
            onError: function (text) {
                log(3, 'loadSubpackage: ' + url + ': ' + text);
                failWith('download subpackage failed');
            }
        });
        return task;
    };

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

    // ------------------------------------------------------------------
    // Start
    // ------------------------------------------------------------------
    global.eval = null;
    var FunctionBefore = Function;
    var NoFunction = function Function() {
        if (arguments.length && arguments[arguments.length - 1] === 'return this') {
            return function () { return {}; };
        }
        return undefined;
    };
    NoFunction.prototype = FunctionBefore.prototype;
    global.Function = NoFunction;
    global.GameGlobal = global;
    global.wx = wx;
    // The loader keeps these for itself.
    [ 'require', 'requireSource' ].forEach(function (name) {
        try { delete native[name]; } catch (e) { /* a fixed property */ }
        if (native[name]) {
            try { native[name] = undefined; } catch (e) { /* read-only */ }
        }
    });

    function lockWx() {
        delete wx.customPromise;
        delete wx.onCustomEvent;
        delete wx.offCustomEvent;
        Object.keys(wx).forEach(function (name) {
            var value = wx[name];
            if (typeof value !== 'function') return;
            Object.defineProperty(wx, name, {
                get: function () { return value; },
                set: function () { log(2, 'try to set readonly ' + name); },
                enumerable: true,
                configurable: false
            });
        });
    }

    var launchBefore = native.launch;
    native.launch = function () {
        var result = callSafely(launchBefore, native, arguments);
        if (runtimeMode === 1) {
            try { delete global.nimbo_native; } catch (e) { global.nimbo_native = undefined; }
        }
        lockWx();
        global.sharedCanvas = wx.getOpenDataContext().canvas;
        if (runtimeMode === 1) {
            try {
                makeRequire('launcher')('game.js');
            } catch (e) {
                reportLater(e);
            }
        }
        native.onResume();
        return result;
    };
})(this);
