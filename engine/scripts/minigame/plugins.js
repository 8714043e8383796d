    // takes: callSafely, emit, finish, isObject, native, parseJson
    // gives: upcomingObjectId, PluginObject, callHost, hostCall
    // ------------------------------------------------------------------
    // Plug-in objects: the host's side of login, payment, dialogs, ads...
    // ------------------------------------------------------------------
    var nextObjectId = 1;
    // The id the next plug-in object will get (read before making it).
    function upcomingObjectId() { return nextObjectId; }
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

