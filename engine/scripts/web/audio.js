    // takes: Event, dispatch, domError, downloadFailed, downloadShared, keepAttributes, makeEventTarget, native, window
    // gives: HTMLAudioElement, TimeRanges
    // Audio -----------------------------------------------------------------------
    var audioEvents = {
        onCanplay: 'canplaythrough', onPlay: 'play', onPause: 'pause', onStop: 'stop', onEnd: 'ended',
        onTimeUpdate: 'timeupdate', onError: 'error', onWaiting: 'waiting', onSeeking: 'seeking', onSeeked: 'seeked'
    };
    // The element's network and ready states, as Chromium moves them.
    var NETWORK_EMPTY = 0, NETWORK_IDLE = 1, NETWORK_LOADING = 2, NETWORK_NO_SOURCE = 3;
    var HAVE_NOTHING = 0, HAVE_METADATA = 1, HAVE_ENOUGH_DATA = 4;
    function MediaError(code) {
        this.code = code;
        this.message = code === 4 ? 'MEDIA_ELEMENT_ERROR: Format error' : '';
    }
    [['MEDIA_ERR_ABORTED', 1], ['MEDIA_ERR_NETWORK', 2], ['MEDIA_ERR_DECODE', 3], ['MEDIA_ERR_SRC_NOT_SUPPORTED', 4]]
        .forEach(function (pair) { MediaError[pair[0]] = MediaError.prototype[pair[0]] = pair[1]; });
    // The load's transitions, each fired as the event of its own: state first,
    // then the event, in one task as a browser's media task queue runs them.
    function transitions(element, load, steps) {
        window.setTimeout(function () {
            steps.forEach(function (step) {
                if (element._load !== load) return;
                if (step[1] !== undefined) element._readyState = step[1];
                if (step[2] !== undefined) element._networkState = step[2];
                dispatch(element, new Event(step[0]), true);
            });
        }, 0);
    }
    // The sound decoded: what a browser reports once the file is in.
    function becameReady(element) {
        transitions(element, element._load, [
            ['durationchange', HAVE_METADATA], ['loadedmetadata'], ['loadeddata', HAVE_ENOUGH_DATA], ['canplay'],
            ['canplaythrough']
        ]);
    }
    function failed(element) {
        element.error = new MediaError(4);
        transitions(element, element._load, [['error', HAVE_NOTHING, NETWORK_NO_SOURCE]]);
    }
    // The spans of the sound a page reads (buffered, seekable, played).
    function TimeRanges() { throw new TypeError('Illegal constructor'); }
    function timeRanges(spans) {
        var t = Object.create(TimeRanges.prototype);
        Object.defineProperty(t, '_spans', { value: spans });
        return t;
    }
    Object.defineProperty(TimeRanges.prototype, 'length', {
        get: function () { return this._spans.length; }, configurable: true
    });
    ['start', 'end'].forEach(function (name, side) {
        TimeRanges.prototype[name] = function (index) {
            var i = Number(index);
            if (!(i >= 0 && i < this._spans.length)) {
                var e = new Error("Failed to execute '" + name + "' on 'TimeRanges': The index provided (" + index +
                    ') is greater than or equal to the maximum bound (' + this._spans.length + ').');
                e.name = 'IndexSizeError';
                throw e;
            }
            return this._spans[i >>> 0][side];
        };
    });
    // A change fired as a media task does, after the script that made it.
    function fireLater(element, type) {
        window.setTimeout(function () { dispatch(element, new Event(type), true); }, 0);
    }
    // Notes the span played since the last play, up to `until`.
    function closePlayed(element, until) {
        if (element._playedFrom === null) return;
        var from = element._playedFrom, to = Math.max(from, until);
        element._playedFrom = null;
        var spans = element._played.concat([[from, to]]).sort(function (a, b) { return a[0] - b[0]; });
        var merged = [];
        spans.forEach(function (span) {
            var last = merged[merged.length - 1];
            if (last && span[0] <= last[1]) last[1] = Math.max(last[1], span[1]);
            else merged.push([span[0], span[1]]);
        });
        element._played = merged;
    }
    // The Web Audio node that plays the element's sound instead of the
    // device, told of every change that shapes what is heard.
    function tellSink(element, what, value) {
        if (element._sink) element._sink._hear(what, value);
    }
    // The player can play the sound.
    function canPlay(self) {
        // The first time for a load; later ones (after a stop or a seek)
        // say only that it can play through.
        var first = !self._ready && self._readyState !== HAVE_ENOUGH_DATA;
        self._ready = true;
        if (first) becameReady(self);
        else transitions(self, self._load, [['canplaythrough']]);
        window.setTimeout(function () {
            if (!self._playWanted) return;
            self._playWanted = false;
            self._player.play();
        }, 0);
    }
    function HTMLAudioElement(src) {
        var self = this;
        var player = native.NativeAudio ? new native.NativeAudio() : null;
        Object.defineProperty(this, '_player', { value: player, writable: true, configurable: true });
        this._src = '';
        this._load = 0;
        this._path = null;
        this._volume = 1;
        this._muted = false;
        this._rate = 1;
        this._defaultRate = 1;
        this._preservesPitch = true;
        this._sink = null;
        this._sinkLoading = false;
        this._canPlayHeld = false;
        this._played = [];
        this._playedFrom = null;
        this._paused = true;
        // The sound can play now (its player said so), and a play() asked for
        // before that, which it starts once it can unless pause() came first.
        this._ready = false;
        this._playWanted = false;
        this._readyState = HAVE_NOTHING;
        this._networkState = NETWORK_EMPTY;
        this.error = null;
        this.preload = 'auto';
        if (player && typeof player.setCallbackObject === 'function') {
            var callbacks = {};
            Object.keys(audioEvents).forEach(function (name) {
                callbacks[name] = function () {
                    var type = audioEvents[name];
                    if (name === 'onCanplay') {
                        // A graph that plays the sound holds it back until
                        // it has the sound too, so that both start together.
                        if (self._sinkLoading) self._canPlayHeld = true;
                        else canPlay(self);
                        return;
                    }
                    if (name === 'onError') {
                        self._playWanted = false;
                        failed(self);
                        return;
                    }
                    if (name === 'onPlay') self._playedFrom = self.currentTime;
                    else if (name === 'onEnd') closePlayed(self, self.duration);
                    else if (name === 'onPause' || name === 'onStop' || name === 'onSeeking')
                        closePlayed(self, self.currentTime);
                    // A graph that plays the sound follows the element's
                    // clock (a sound that ends stops there on its own).
                    if (name === 'onPlay') tellSink(self, 'play', self.currentTime);
                    else if (name === 'onPause' || name === 'onStop') tellSink(self, 'pause', self.currentTime);
                    else if (name === 'onSeeked') tellSink(self, 'seek', self.currentTime);
                    // As in browsers: "playing" follows "play" once the sound
                    // runs, and a sound that ends pauses first.
                    var types = name === 'onPlay' ? ['play', 'playing']
                        : name === 'onEnd' && !self.loop ? ['pause', 'ended'] : [type];
                    window.setTimeout(function () {
                        types.forEach(function (t) { dispatch(self, new Event(t), true); });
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
        tellSink(this, 'pause', 0);
        this._sinkLoading = !!this._sink;
        this._canPlayHeld = false;
        tellSink(this, 'file', path);
        if (this._player) {
            this._player.load(path);
        } else {
            // Without an audio engine the sound is silent but ready.
            becameReady(this);
        }
    };
    HTMLAudioElement.prototype.onLoadError = function () {
        if (this._player && typeof this._player.onLoadError === 'function') this._player.onLoadError();
        else failed(this);
    };
    // Loads the source from the start: the fetch, then the decoding.
    HTMLAudioElement.prototype._startLoad = function () {
        var self = this, src = this._src;
        // A new source starts paused, as in browsers.
        this._playWanted = false;
        this._ready = false;
        this.error = null;
        this._readyState = HAVE_NOTHING;
        this._networkState = NETWORK_NO_SOURCE;
        var load = ++this._load;
        transitions(this, load, [['loadstart', undefined, NETWORK_LOADING]]);
        downloadShared(src, function (path, code) {
            if (self._load !== load) return;
            if (path) {
                // The whole file is in: the fetch idles.
                transitions(self, load, [['progress', undefined, NETWORK_IDLE], ['suspend']]);
                self._loadPath(path);
            } else {
                downloadFailed(src, code);
                self.onLoadError();
            }
        });
    };
    Object.defineProperty(HTMLAudioElement.prototype, 'src', {
        get: function () { return this._src; },
        set: function (value) {
            var src = value === undefined || value === null ? '' : String(value);
            if (!src || src === this._src) return;
            this._src = src;
            this._startLoad();
        },
        configurable: true
    });
    ['autoplay', 'loop'].forEach(function (name) {
        Object.defineProperty(HTMLAudioElement.prototype, name, {
            get: function () { return this._player ? !!this._player[name] : !!this['_' + name]; },
            set: function (v) {
                if (this._player) this._player[name] = !!v; else this['_' + name] = !!v;
                if (name === 'loop') tellSink(this, 'loop', !!v);
            },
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
    // The volume the page set, heard as silence while muted.
    function applyVolume(element) {
        var heard = element._muted ? 0 : element._volume;
        if (element._player) element._player.volume = heard;
        tellSink(element, 'volume', heard);
    }
    // From here on the sound goes to `sink` (a MediaElementAudioSourceNode),
    // which starts from what the element is doing now.
    HTMLAudioElement.prototype._routeTo = function (sink) {
        this._sink = sink;
        if (this._player) this._player.routed = true;
        applyVolume(this);
        tellSink(this, 'loop', this.loop);
        tellSink(this, 'rate', this._rate);
        tellSink(this, 'keepPitch', this._preservesPitch);
        if (this._path) tellSink(this, 'file', this._path);
        if (!this.paused) tellSink(this, 'play', this.currentTime);
    };
    // The graph has the sound of `path`: a readiness held for it goes on.
    HTMLAudioElement.prototype._sinkLoaded = function (path) {
        if (path !== this._path || !this._sinkLoading) return;
        this._sinkLoading = false;
        if (!this._canPlayHeld) return;
        this._canPlayHeld = false;
        canPlay(this);
    };
    Object.defineProperty(HTMLAudioElement.prototype, 'volume', {
        get: function () { return this._volume; },
        set: function (v) {
            var n = Number(v);
            if (!isFinite(n)) throw new TypeError("Failed to set the 'volume' property on 'HTMLMediaElement': The provided double value is non-finite.");
            if (n < 0 || n > 1) {
                var e = new Error("Failed to set the 'volume' property on 'HTMLMediaElement': The volume provided (" + n + ') is outside the range [0, 1].');
                e.name = 'IndexSizeError';
                throw e;
            }
            if (n === this._volume) return;
            this._volume = n;
            applyVolume(this);
            fireLater(this, 'volumechange');
        },
        configurable: true
    });
    Object.defineProperty(HTMLAudioElement.prototype, 'muted', {
        get: function () { return this._muted; },
        set: function (v) {
            if (!!v === this._muted) return;
            this._muted = !!v;
            applyVolume(this);
            fireLater(this, 'volumechange');
        },
        configurable: true
    });
    // The speed the sound plays at, its pitch kept unless preservesPitch is
    // false (then it follows the speed, as a tape would).
    function applyRate(element) {
        if (element._player) {
            element._player.preservesPitch = element._preservesPitch;
            element._player.playbackRate = element._rate;
        }
        tellSink(element, 'keepPitch', element._preservesPitch);
        tellSink(element, 'rate', element._rate);
    }
    [['playbackRate', '_rate'], ['defaultPlaybackRate', '_defaultRate']].forEach(function (pair) {
        Object.defineProperty(HTMLAudioElement.prototype, pair[0], {
            get: function () { return this[pair[1]]; },
            set: function (v) {
                var n = Number(v);
                if (!isFinite(n)) throw new TypeError("Failed to set the '" + pair[0] + "' property on 'HTMLMediaElement': The provided double value is non-finite.");
                if (pair[0] === 'playbackRate' && n !== 0 && (n < 0.0625 || n > 16))
                    throw domError('NotSupportedError', "Failed to set the 'playbackRate' property on 'HTMLMediaElement': The provided playback rate (" + n + ') is not in the supported playback range.');
                if (n === this[pair[1]]) return;
                this[pair[1]] = n;
                if (pair[0] === 'playbackRate') applyRate(this);
                fireLater(this, 'ratechange');
            },
            configurable: true
        });
    });
    Object.defineProperty(HTMLAudioElement.prototype, 'preservesPitch', {
        get: function () { return this._preservesPitch; },
        set: function (v) {
            this._preservesPitch = !!v;
            applyRate(this);
        },
        configurable: true
    });
    // The whole file is in once the sound is known, and any of it can be
    // played from.
    function wholeSound(element) {
        var d = element.duration;
        return element._readyState >= HAVE_METADATA && d > 0 ? [[0, d]] : [];
    }
    Object.defineProperty(HTMLAudioElement.prototype, 'buffered', {
        get: function () { return timeRanges(wholeSound(this)); }, configurable: true
    });
    Object.defineProperty(HTMLAudioElement.prototype, 'seekable', {
        get: function () { return timeRanges(wholeSound(this)); }, configurable: true
    });
    Object.defineProperty(HTMLAudioElement.prototype, 'played', {
        get: function () {
            var spans = this._played.map(function (span) { return span.slice(); });
            if (this._playedFrom !== null) {
                var copy = Object.create(this);
                copy._played = spans;
                copy._playedFrom = this._playedFrom;
                closePlayed(copy, this.currentTime);
                spans = copy._played;
            }
            return timeRanges(spans);
        },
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
    HTMLAudioElement.prototype.load = function () {
        if (this._src) this._startLoad();
    };
    Object.defineProperty(HTMLAudioElement.prototype, 'readyState', {
        get: function () { return this._readyState; }, configurable: true
    });
    Object.defineProperty(HTMLAudioElement.prototype, 'networkState', {
        get: function () { return this._networkState; }, configurable: true
    });
    [['NETWORK_EMPTY', NETWORK_EMPTY], ['NETWORK_IDLE', NETWORK_IDLE], ['NETWORK_LOADING', NETWORK_LOADING],
        ['NETWORK_NO_SOURCE', NETWORK_NO_SOURCE], ['HAVE_NOTHING', HAVE_NOTHING], ['HAVE_METADATA', HAVE_METADATA],
        ['HAVE_CURRENT_DATA', 2], ['HAVE_FUTURE_DATA', 3], ['HAVE_ENOUGH_DATA', HAVE_ENOUGH_DATA]]
        .forEach(function (pair) { HTMLAudioElement[pair[0]] = HTMLAudioElement.prototype[pair[0]] = pair[1]; });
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
    window.MediaError = MediaError;
    window.TimeRanges = TimeRanges;
    window.Audio = HTMLAudioElement;

