    // takes: emit, fail, isObject, native, onOff, succeed, wx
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

