    // takes: Event, base64OfBytes, dispatch, domError, downloadFailed, downloadShared, global, keepAttributes, makeEventTarget, native, readDataUrl, requestUrl, window
    // gives: HTMLImageElement, whenImagesLoaded
    // Image -----------------------------------------------------------------------
    // An image being loaded is kept here so that its events still arrive when
    // the page holds it nowhere else. Each one holds up the window's load, in
    // the document or not, as in browsers: an image whose load handler starts
    // another one hands the wait on to it.
    var loadingImages = [];
    var imageWaiters = [];
    function keepLoading(image, on) {
        var i = loadingImages.indexOf(image);
        if (on && i < 0) loadingImages.push(image);
        else if (!on && i >= 0) loadingImages.splice(i, 1);
        if (!on && !loadingImages.length && imageWaiters.length) {
            var waiters = imageWaiters;
            imageWaiters = [];
            waiters.forEach(function (f) { f(); });
        }
    }
    function whenImagesLoaded(f) {
        if (loadingImages.length) imageWaiters.push(f);
        else f();
    }
    // The event first, then the image stops holding up the window's load.
    function settleLoad(image, type) {
        image._settled = type;
        try {
            dispatch(image, new Event(type), true);
        } finally {
            keepLoading(image, false);
        }
    }
    // The page's origin when `url` is another one's, else null. Only a page
    // of an http(s) origin has others to keep apart from (a game installed
    // on the device reads what it loads, as before); data: and blob:
    // addresses are the page's own.
    function foreignTo(url) {
        var page = global.location ? String(global.location.origin) : '';
        if (!/^https?:\/\//i.test(page) || /^\s*(data|blob):/i.test(url)) return null;
        var parsed = window.URL && window.URL.parse ? window.URL.parse(url) : null;
        return parsed && parsed.origin === page ? null : page;
    }
    function HTMLImageElement(width, height) {
        var self = this;
        var image = native.Image ? new native.Image() : null;
        Object.defineProperty(this, 'nativeImage', { value: image, writable: true, configurable: true });
        this.complete = false;
        this.crossOrigin = null;
        this._src = '';
        this._load = 0;
        if (width !== undefined) this._width = Number(width);
        if (height !== undefined) this._height = Number(height);
        if (image) {
            image.onload = function () {
                self.complete = true;
                settleLoad(self, 'load');
            };
            image.onerror = function () { settleLoad(self, 'error'); };
        }
    }
    makeEventTarget(HTMLImageElement.prototype);
    Object.defineProperty(HTMLImageElement.prototype, 'nativeId', {
        get: function () { return this.nativeImage ? this.nativeImage.imageId : 0; }, configurable: true
    });
    Object.defineProperty(HTMLImageElement.prototype, '$nrImageId', {
        get: function () { return this.nativeImage ? this.nativeImage.imageId : 0; }, configurable: true
    });
    ['width', 'height'].forEach(function (name) {
        Object.defineProperty(HTMLImageElement.prototype, name, {
            get: function () {
                if (this['_' + name] !== undefined) return this['_' + name];
                return this.nativeImage ? this.nativeImage[name] : 0;
            },
            set: function (v) { this['_' + name] = Number(v); },
            configurable: true
        });
    });
    Object.defineProperty(HTMLImageElement.prototype, 'naturalWidth', {
        get: function () { return this.nativeImage ? this.nativeImage.width : 0; }, configurable: true
    });
    Object.defineProperty(HTMLImageElement.prototype, 'naturalHeight', {
        get: function () { return this.nativeImage ? this.nativeImage.height : 0; }, configurable: true
    });
    Object.defineProperty(HTMLImageElement.prototype, 'src', {
        get: function () { return this._src; },
        set: function (value) {
            var self = this;
            var image = this.nativeImage;
            if (window.Blob && value instanceof window.Blob) {
                var encoded = global.nimbo && global.nimbo.Base64Util && typeof global.nimbo.Base64Util.encode === 'function'
                    ? global.nimbo.Base64Util.encode(value.data) : base64OfBytes(value.data);
                value = 'data:' + (value.type || 'image/png') + ';base64,' + encoded;
            }
            var src = value === undefined || value === null ? '' : String(value);
            this._src = src;
            // Another origin's picture is read only with its consent (CORS,
            // asked for by the crossOrigin attribute); without the attribute
            // it loads but taints what it is drawn into.
            var page = src && src.indexOf('base64,') < 0 ? foreignTo(requestUrl(src)) : null;
            var cors = page !== null && this.crossOrigin !== null && this.crossOrigin !== undefined;
            Object.defineProperty(this, '__originTainted', {
                value: page !== null && !cors, writable: true, configurable: true
            });
            this._settled = '';
            this.complete = false;
            var load = ++this._load;
            if (!src || !image) {
                keepLoading(self, false);
                return;
            }
            keepLoading(self, true);
            // A text data: URL (an SVG picture written out) is read here, its
            // body percent-decoded: the loader reads only base64 ones.
            var text = /^\s*data:/i.test(src) && !/^\s*data:[^,]*;\s*base64,/i.test(src) ? readDataUrl(src) : null;
            if (text) {
                image.loadByBase64('data:' + text.type + ';base64,' + base64OfBytes(text.bytes));
                return;
            }
            if (src.indexOf('base64,') >= 0) {
                image.loadByBase64(src);
                return;
            }
            downloadShared(src, function (path, code) {
                if (self._load !== load) return;
                if (path) {
                    image.loadByPath(path);
                    return;
                }
                downloadFailed(src, code);
                settleLoad(self, 'error');
            }, cors ? page : undefined);
        },
        configurable: true
    });
    // Resolves once the picture has loaded, rejects when it cannot be (or
    // when another source replaces it first), as browsers answer.
    HTMLImageElement.prototype.decode = function () {
        var self = this, load = this._load;
        return new Promise(function (resolve, reject) {
            function settle() {
                if (self._load === load && self._settled === 'load') resolve();
                else reject(domError('EncodingError', 'The source image cannot be decoded.'));
            }
            if (!self._src || self._settled) {
                settle();
                return;
            }
            function done() {
                self.removeEventListener('load', done);
                self.removeEventListener('error', done);
                settle();
            }
            self.addEventListener('load', done);
            self.addEventListener('error', done);
        });
    };
    // src is the image's own; a width or height attribute sizes it.
    var imageProperties = {
        src: { get: function () { return this._src; }, set: function (value) { this.src = value; } },
        width: { set: function (value) { this.width = value; } },
        height: { set: function (value) { this.height = value; } },
        crossorigin: {
            get: function () { return this.crossOrigin; },
            set: function (value) { this.crossOrigin = String(value); }
        }
    };
    keepAttributes(HTMLImageElement.prototype, function (name) {
        return Object.prototype.hasOwnProperty.call(imageProperties, name) ? imageProperties[name] : null;
    });
    HTMLImageElement.prototype.cloneNode = function () {
        var copy = new HTMLImageElement(this._width, this._height);
        copy.crossOrigin = this.crossOrigin;
        copy.src = this._src;
        return copy;
    };
    window.HTMLImageElement = HTMLImageElement;
    window.Image = HTMLImageElement;

