    // takes: callSafely, checkListener, fs, isObject, later, native, wx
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
            this._loaded = false;
            this._playWanted = false;
            var load = ++this._load;
            if (!src || !this._player) return;
            fs.loadFileWithSrc(src, {
                onSuccess: function (path) {
                    if (self._load !== load || !self._player) return;
                    self._player.load(String(path));
                    self._loaded = true;
                    // A play asked for while the file was fetched: the load
                    // would have dropped it, so it is asked again now.
                    if (self._playWanted) {
                        self._playWanted = false;
                        self._player.play();
                    }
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
    InnerAudioContext.prototype.play = function () {
        if (!this._player) return;
        if (this._src && !this._loaded) this._playWanted = true;
        else this._player.play();
    };
    InnerAudioContext.prototype.pause = function () {
        this._playWanted = false;
        if (this._player) this._player.pause();
    };
    InnerAudioContext.prototype.stop = function () {
        this._playWanted = false;
        if (this._player) this._player.stop();
    };
    InnerAudioContext.prototype.seek = function (t) { if (this._player) this._player.currentTime = Number(t) || 0; };
    InnerAudioContext.prototype.destroy = function () {
        if (this._player) this._player.destroy();
        this._player = null;
        this._listeners = {};
    };
    wx.createInnerAudioContext = function () { return new InnerAudioContext(); };

