    // takes: callSafely, fail, fs, isObject, log, native, parseJson, succeed, windowHeight, windowWidth, wx
    // gives: decorateCanvas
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

