    // takes: Event, dispatch, downloadFailed, downloadShared, keepAttributes, makeEventTarget, native, window
    // gives: HTMLAudioElement
    // Audio -----------------------------------------------------------------------
    var audioEvents = {
        onCanplay: 'canplaythrough', onPlay: 'play', onPause: 'pause', onStop: 'stop', onEnd: 'ended',
        onTimeUpdate: 'timeupdate', onError: 'error', onWaiting: 'waiting', onSeeking: 'seeking', onSeeked: 'seeked'
    };
    function HTMLAudioElement(src) {
        var self = this;
        var player = native.NativeAudio ? new native.NativeAudio() : null;
        Object.defineProperty(this, '_player', { value: player, writable: true, configurable: true });
        this._src = '';
        this._load = 0;
        this._path = null;
        this._volume = 1;
        this._paused = true;
        // The sound can play now (its player said so), and a play() asked for
        // before that, which it starts once it can unless pause() came first.
        this._ready = false;
        this._playWanted = false;
        this.preload = 'auto';
        if (player && typeof player.setCallbackObject === 'function') {
            var callbacks = {};
            Object.keys(audioEvents).forEach(function (name) {
                callbacks[name] = function () {
                    var type = audioEvents[name];
                    if (name === 'onCanplay') self._ready = true;
                    if (name === 'onError') self._playWanted = false;
                    window.setTimeout(function () {
                        dispatch(self, new Event(type), true);
                        if (name === 'onCanplay' && self._playWanted) {
                            self._playWanted = false;
                            self._player.play();
                        }
                    }, 0);
                };
            });
            player.setCallbackObject(callbacks);
        }
        if (src !== undefined) this.src = src;
    }
    makeEventTarget(HTMLAudioElement.prototype);
    HTMLAudioElement.prototype._loadPath = function (path) {
        this._path = path;
        this._ready = false;
        if (this._player) {
            this._player.load(path);
        } else {
            // Without an audio engine the sound is silent but ready.
            var self = this;
            window.setTimeout(function () { dispatch(self, new Event('canplaythrough'), true); }, 0);
        }
    };
    HTMLAudioElement.prototype.onLoadError = function () {
        if (this._player && typeof this._player.onLoadError === 'function') this._player.onLoadError();
        else {
            var self = this;
            window.setTimeout(function () { dispatch(self, new Event('error'), true); }, 0);
        }
    };
    Object.defineProperty(HTMLAudioElement.prototype, 'src', {
        get: function () { return this._src; },
        set: function (value) {
            var src = value === undefined || value === null ? '' : String(value);
            if (!src || src === this._src) return;
            var self = this;
            this._src = src;
            // A new source starts paused, as in browsers.
            this._playWanted = false;
            this._ready = false;
            var load = ++this._load;
            downloadShared(src, function (path, code) {
                if (self._load !== load) return;
                if (path) {
                    self._loadPath(path);
                } else {
                    downloadFailed(src, code);
                    self.onLoadError();
                }
            });
        },
        configurable: true
    });
    ['autoplay', 'loop'].forEach(function (name) {
        Object.defineProperty(HTMLAudioElement.prototype, name, {
            get: function () { return this._player ? !!this._player[name] : !!this['_' + name]; },
            set: function (v) { if (this._player) this._player[name] = !!v; else this['_' + name] = !!v; },
            configurable: true
        });
    });
    Object.defineProperty(HTMLAudioElement.prototype, 'duration', {
        get: function () { return this._player ? this._player.duration : 0; }, configurable: true
    });
    Object.defineProperty(HTMLAudioElement.prototype, 'currentTime', {
        get: function () { return this._player ? this._player.currentTime : 0; },
        set: function (v) { if (this._player) this._player.currentTime = Number(v) || 0; },
        configurable: true
    });
    Object.defineProperty(HTMLAudioElement.prototype, 'volume', {
        get: function () { return this._player ? this._player.volume : this._volume; },
        set: function (v) { if (this._player) this._player.volume = Number(v) || 0; else this._volume = Number(v) || 0; },
        configurable: true
    });
    Object.defineProperty(HTMLAudioElement.prototype, 'paused', {
        get: function () {
            if (!this._player) return this._paused;
            return !!this._player.paused && !this._playWanted;
        },
        configurable: true
    });
    // Before the sound can play, play() is remembered (its player would drop
    // it when the download hands over the file) and asked again once the
    // sound is ready; "play" is heard when it really starts.
    HTMLAudioElement.prototype.play = function () {
        if (!this._player) this._paused = false;
        else if (this._ready) this._player.play();
        else this._playWanted = true;
        return typeof Promise === 'function' ? Promise.resolve() : undefined;
    };
    HTMLAudioElement.prototype.pause = function () {
        this._playWanted = false;
        if (this._player) this._player.pause();
        else this._paused = true;
    };
    HTMLAudioElement.prototype.load = function () {};
    HTMLAudioElement.prototype.canPlayType = function (type) {
        return /audio\/(mpeg|mp3|mp4|aac|x-m4a|wav|x-wav|ogg)/.test(String(type)) ? 'probably' : '';
    };
    // An attribute other than data-* is the sound's property of that name.
    keepAttributes(HTMLAudioElement.prototype, function (name, given) {
        if (name.slice(0, 5) === 'data-') return null;
        return {
            get: function () { return this[given] === undefined ? null : this[given]; },
            set: function (value) { this[given] = value; }
        };
    });
    HTMLAudioElement.prototype.cloneNode = function () {
        var copy = new HTMLAudioElement();
        copy._src = this._src;
        if (this._path) copy._loadPath(this._path);
        else if (this._src) { copy._src = ''; copy.src = this._src; }
        return copy;
    };
    window.HTMLAudioElement = HTMLAudioElement;
    window.Audio = HTMLAudioElement;

