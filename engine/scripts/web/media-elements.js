    // takes: Event, HTMLAudioElement, HTMLImageElement, callSafely, dispatch, document, downloadFailed, downloadShared, framework, global, native, window, withStyle
    // Video, anchor, input and text area elements -------------------------------------
    var VideoProto = native.HTMLVideoElement ? native.HTMLVideoElement.prototype : null;
    if (VideoProto) {
        VideoProto.nativeDomInit = function () {
            if (this._video !== undefined) return;
            withStyle(this);
            this.style.position = 'absolute';
            this.style.top = '0px';
            this.style.left = '0px';
            this.style.zIndex = '-88888';
            Object.defineProperty(this, '_video', { value: native.NativeVideo ? new native.NativeVideo() : null, writable: true, configurable: true });
            // The player's events reach the element's own listeners; an
            // error carries the player's description as its message.
            var self = this;
            if (this._video && typeof this._video.addEventListener === 'function') {
                ['canplay', 'ended', 'error', 'waiting'].forEach(function (type) {
                    self._video.addEventListener(type, function (message) {
                        dispatch(self, new Event(type, message === undefined ? undefined : { message: String(message) }), true);
                    });
                });
            }
        };
        VideoProto.load = function () {
            var self = this;
            var src = this._videoSrc;
            if (!src) return;
            // An element the document's markup made has no player until now.
            if (this._video === undefined) this.nativeDomInit();
            this._loadedSrc = src;
            downloadShared(src, function (path, code) {
                if (!path) {
                    downloadFailed(src, code);
                    dispatch(self, new Event('error'), true);
                    return;
                }
                if (self._video) {
                    self._video.src = path;
                    if (typeof self._video.load === 'function') self._video.load();
                }
            });
        };
        Object.defineProperty(VideoProto, 'src', {
            get: function () { return this._videoSrc || ''; },
            set: function (v) { this._videoSrc = String(v); },
            configurable: true
        });
        // The address to play: src, else the first <source> child's.
        function videoSource(video) {
            if (video._videoSrc) return video._videoSrc;
            var source = typeof video.querySelector === 'function' ? video.querySelector('source') : null;
            var src = source && typeof source.getAttribute === 'function' ? source.getAttribute('src') : null;
            return src ? String(src) : '';
        }
        // Plays, loading the video first when nothing was loaded for its
        // address yet; the promise settles when the picture is there to be
        // shown (or the video fails), as in browsers.
        VideoProto.play = function () {
            var self = this;
            var src = videoSource(this);
            if (src && this._loadedSrc !== src) {
                this._videoSrc = src;
                this.load();
            }
            if (this._video && typeof this._video.play === 'function') this._video.play();
            return new Promise(function (resolve, reject) {
                if (self.videoWidth > 0) {
                    resolve();
                    return;
                }
                function settle(event) {
                    self.removeEventListener('canplay', settle);
                    self.removeEventListener('error', settle);
                    if (event.type === 'canplay') resolve();
                    else reject(new Error('the video cannot be played'));
                }
                self.addEventListener('canplay', settle);
                self.addEventListener('error', settle);
            });
        };
        VideoProto.pause = function () {
            if (this._video && typeof this._video.pause === 'function') this._video.pause();
        };
        // videoWidth and videoHeight are the picture's own size, known once
        // the video is ready to play (0 before, as in browsers).
        ['currentTime', 'duration', 'volume', 'videoWidth', 'videoHeight'].forEach(function (name) {
            Object.defineProperty(VideoProto, name, {
                get: function () { return this._video ? this._video[name] : 0; },
                set: function (v) { if (this._video) this._video[name] = v; },
                configurable: true
            });
        });
        // No type is known to play: the empty answer, a string as pages expect.
        VideoProto.canPlayType = function () { return ''; };
    }
    var AnchorProto = native.HTMLAnchorElement ? native.HTMLAnchorElement.prototype : null;
    if (AnchorProto) {
        var anchorDispatch = AnchorProto.dispatchEvent;
        AnchorProto.dispatchEvent = function (event) {
            if (event && event.type === 'MouseEvents') {
                native.saveToFile(String(this.download), String(this.href));
                return true;
            }
            return anchorDispatch ? anchorDispatch.call(this, event) : true;
        };
        Object.defineProperty(AnchorProto, 'pathname', { get: function () { return ''; }, configurable: true });
    }

    // Input and text area elements: the engine's text input box edits the
    // focused one.
    var InputProto = native.HTMLInputElement ? native.HTMLInputElement.prototype : null;
    var TextAreaProto = native.HTMLTextAreaElement ? native.HTMLTextAreaElement.prototype : null;
    var focusedField = null;
    var focusedFieldId = 0;
    var nextFieldId = 1;
    function fieldState(el) {
        if (!el.__field) {
            var initial = typeof el.getAttribute === 'function' ? el.getAttribute('value') : null;
            var type = typeof el.getAttribute === 'function' ? el.getAttribute('type') : null;
            Object.defineProperty(el, '__field', {
                value: { value: initial === null ? '' : String(initial), type: type === null ? 'text' : String(type) },
                configurable: true
            });
        }
        return el.__field;
    }
    function fieldBox(el, multiLine) {
        withStyle(el);
        var style = el.style;
        var rect = typeof style.getWindowRect === 'function' ? style.getWindowRect()
            : { x: 0, y: 0, scaleX: 1, scaleY: 1, width: 0, height: 0 };
        var values = style.__values || {};
        var paddingText = String(style.padding || values.padding || '0');
        var paddings = paddingText.split(/\s+/);
        var padding = parseFloat(paddings.length >= 3 ? paddings[2] : paddings[0]) || 0;
        var fontSize = parseFloat(style.fontSize || values.fontSize || 16) || 16;
        var colour = values.colorValue !== undefined ? (values.colorValue >>> 8) : 0;
        var vertical = multiLine ? 'top' : 'middle';
        if (values.verticalAlign) vertical = values.verticalAlign;
        return {
            inputType: fieldState(el).type,
            text: fieldState(el).value,
            maxLength: el.maxLength,
            x: rect.x,
            y: rect.y,
            w: rect.width * rect.scaleX,
            h: (rect.height + padding) * rect.scaleY,
            font_size: fontSize * rect.scaleY,
            font_color: colour,
            textAlign: style.textAlign || values.textAlign || 'left',
            verticalAlign: vertical
        };
    }
    [[InputProto, 1], [TextAreaProto, 2]].forEach(function (entry) {
        var proto = entry[0];
        var kind = entry[1];
        if (!proto) return;
        Object.defineProperty(proto, 'value', {
            get: function () { return fieldState(this).value; },
            set: function (v) {
                fieldState(this).value = v === undefined || v === null ? '' : String(v);
                if (focusedField === this && native.textInput) {
                    var box = fieldBox(this, kind === 2);
                    native.textInput.setText(fieldState(this).value, box.font_color);
                }
            },
            configurable: true
        });
        Object.defineProperty(proto, 'type', {
            get: function () { return fieldState(this).type; },
            set: function (v) {
                fieldState(this).type = String(v);
                if (focusedField === this && native.textInput) native.textInput.show(kind, focusedFieldId, JSON.stringify(fieldBox(this, kind === 2)));
            },
            configurable: true
        });
        Object.defineProperty(proto, 'maxLength', {
            get: function () {
                var text = typeof this.getAttribute === 'function' ? this.getAttribute('maxlength') : null;
                var n = text === null ? -1 : parseInt(text, 10);
                return isNaN(n) ? -1 : n;
            },
            set: function (v) { this.setAttribute('maxlength', String(v)); },
            configurable: true
        });
        proto.focus = function () {
            if (focusedField === this) return;
            if (focusedField) focusedField.blur();
            focusedField = this;
            focusedFieldId = nextFieldId++;
            if (native.textInput) native.textInput.show(kind, focusedFieldId, JSON.stringify(fieldBox(this, kind === 2)));
            dispatch(this, new Event('focus'), true);
        };
        proto.blur = function () {
            if (focusedField !== this) return;
            focusedField = null;
            if (native.textInput) native.textInput.hide();
            dispatch(this, new Event('blur'), true);
        };
        proto.onHeightChanged = function () {
            if (kind !== 2 || focusedField !== this || !native.textInput) return;
            var box = fieldBox(this, true);
            native.textInput.setBound(JSON.stringify({ y: box.y, height: box.h }));
        };
    });
    if (native.textInput) {
        native.textInput.notify = function (type, value) {
            var field = focusedField;
            if (!field) return;
            if (type === 1) {
                fieldState(field).value = String(value);
                dispatch(field, new Event('input'), true);
            } else if (type === 2 && Number(value) === focusedFieldId) {
                field.blur();
            }
        };
    }

    // The native display list's glue, when the page runs on it.
    if (global.nativeRender) {
        var nrBuffer = new Int32Array(800000);
        nrBuffer[0] = 0;
        nrBuffer[1] = 2;
        var nrModuleCallbacks = [];
        var nrStarted = false;
        native.nrCommandBuffer = nrBuffer;
        native.forHitTest = false;
        native.nrABIVersion = 5;
        native.nrMinNimboVersion = '5.2.14';
        native.nrParticleABIVersion = 1;
        native.addModuleCallback = function (callback) {
            if (typeof callback === 'function') nrModuleCallbacks.push(callback);
        };
        native.initNativeRender = function () {
            if (nrStarted) return;
            nrStarted = true;
            native.nrInit();
            nrModuleCallbacks.forEach(function (callback) { callSafely(callback, null, []); });
            if (typeof framework.startTick === 'function') {
                var last = native.performanceNow();
                framework.startTick(function () {
                    var now = native.performanceNow();
                    native.nrUpdateCallbackList(now - last);
                    last = now;
                    return false;
                }, null);
            }
        };
        native.updateNativeRender = function () {
            if (nrBuffer[0] <= 0) return;
            native.nrUpdate(nrBuffer);
            nrBuffer[0] = 0;
            nrBuffer[1] = 2;
        };
        native.activateBuffer = function (buffer) {
            if (buffer) native.nrActiveBuffer(buffer.$nrId || buffer.id || 0, buffer.width || 0, buffer.height || 0);
            else native.nrActiveBuffer(0, window.innerWidth, window.innerHeight);
        };
    }

    // document.createElement makes the media classes above for their tags.
    var createDomElement = document.createElement;
    document.createElement = function (tagName) {
        var tag = String(tagName).toLowerCase();
        if (tag === 'img' || tag === 'image') return new HTMLImageElement();
        if (tag === 'audio') return new HTMLAudioElement();
        return createDomElement.apply(document, arguments);
    };
