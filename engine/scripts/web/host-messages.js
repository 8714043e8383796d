    // takes: framework, global, log, native, requestUrl, runtimeMode, window
    // Messages from the host ---------------------------------------------------------
    native.invokeCallback = function (json) {
        if (global.nimbo) {
            if (typeof native.receivedPluginInfo === 'function') native.receivedPluginInfo(json);
            return;
        }
        var message;
        try {
            message = JSON.parse(json);
        } catch (e) {
            log(3, 'invokeCallback: ' + (e && e.message));
            return;
        }
        var fn = message && window[message.functionName];
        if (typeof fn === 'function') fn(message.value);
        else log(3, 'window["' + (message && message.functionName) + '"] is undefined!');
    };

    if (runtimeMode === 0) {
        var getSystemInfoText = native.getSystemInfo;
        if (typeof getSystemInfoText === 'function') {
            window.getSystemInfo = native.getSystemInfo = function () {
                var text = getSystemInfoText.apply(native, arguments);
                try {
                    return typeof text === 'string' ? JSON.parse(text) : text;
                } catch (e) {
                    return {};
                }
            };
        }
        window.nativeLoadArchive = function (url, callbacks) {
            var c = callbacks || {};
            var target = requestUrl(url);
            if (!target) {
                log(3, 'Downloading ' + url + ' FAILED. errorCode: 0');
                if (typeof c.error === 'function') window.setTimeout(function () { c.error(); }, 0);
                return;
            }
            native.loadResource(target, 'GET', '{}', '', false, {
                onHeader: function (headers, status) { this.status = status; },
                onSuccess: function (u, path) {
                    if (this.status !== undefined && this.status !== 200) {
                        this.onError(JSON.stringify({ url: u, code: this.status }));
                        return;
                    }
                    if (native.loadArchive(path)) {
                        if (typeof c.success === 'function') c.success();
                    } else if (typeof c.error === 'function') {
                        c.error();
                    }
                },
                onError: function (text) {
                    var code = 0;
                    try { code = JSON.parse(text).code; } catch (e) { /* not JSON */ }
                    log(3, 'Downloading ' + url + ' FAILED. errorCode: ' + code);
                    if (typeof c.error === 'function') c.error();
                },
                onTimeout: function (text) { this.onError(text); }
            }, 0);
        };
        window.closeLoadingView = function () {
            if (framework.ExternalInterface && typeof framework.ExternalInterface.call === 'function') {
                framework.ExternalInterface.call('@nimboCustomGameStarted', '1');
            }
        };
        window.ExternalInterface = {
            call: function (name, value) {
                native.sendInfoToPlugin(JSON.stringify({ functionName: name, value: value }));
            },
            addCallback: function (name, fn) {
                if (framework.ExternalInterface && typeof framework.ExternalInterface.addCallback === 'function') {
                    framework.ExternalInterface.addCallback(name, fn);
                }
            }
        };
    }

