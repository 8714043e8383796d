    // takes: log, native, utf8Encode, window
    // gives: onDesktop, screenChanged
    // Window values -----------------------------------------------------
    function innerSize() {
        window.innerWidth = native.getWindowInnerWidth();
        window.innerHeight = native.getWindowInnerHeight();
    }
    // The screen: on a desktop the one the window is on, with the part its
    // panels leave and the window's place on it ([width, height,
    // availWidth, availHeight, windowX, windowY], asked of the window again
    // after each change of size); on a phone the window, at its top-left.
    var screenSides = null;
    function askScreen() {
        var control = native.windowControl;
        return control && typeof control.screenArea === 'function' ? control.screenArea() : null;
    }
    function screenSide(i) {
        if (!screenSides) screenSides = askScreen();
        if (screenSides) return screenSides[i];
        return i % 2 ? window.innerHeight : window.innerWidth;
    }
    function screenChanged() { screenSides = null; }
    // A window on a desktop, played with a mouse (not a phone's touches).
    function onDesktop() {
        screenSide(0);
        return !!screenSides;
    }
    // The window moves without a new size: its place is asked each time.
    function windowPlace(i) {
        var sides = askScreen();
        return sides ? sides[4 + i] : 0;
    }
    var userAgent = typeof native.getUserAgent === 'function' ? String(native.getUserAgent()) : '';
    window.navigator = {
        vendor: 'Nimbo Technology Inc.',
        language: 'zh-CN',
        userAgent: userAgent,
        platform: typeof native.getPlatform === 'function' ? native.getPlatform() : '',
        appVersion: userAgent.indexOf('/') >= 0 ? userAgent.substring(userAgent.indexOf('/') + 1) : userAgent
    };
    window.screen = { colorDepth: 24, pixelDepth: 24 };
    ['width', 'height', 'availWidth', 'availHeight'].forEach(function (name, i) {
        Object.defineProperty(window.screen, name, {
            get: function () { return screenSide(i); }, set: function () {},
            enumerable: true, configurable: true
        });
    });
    [['screenX', 0], ['screenLeft', 0], ['screenY', 1], ['screenTop', 1]].forEach(function (entry) {
        Object.defineProperty(window, entry[0], {
            get: function () { return windowPlace(entry[1]); }, set: function () {},
            enumerable: true, configurable: true
        });
    });
    // A desktop has no touch screen; a phone's number is left unsaid.
    Object.defineProperty(window.navigator, 'maxTouchPoints', {
        get: function () { return onDesktop() ? 0 : undefined; }, enumerable: true, configurable: true
    });
    innerSize();
    // The window's name: "" as nothing named it, and what a page writes
    // there is kept as text, as browsers keep it.
    var windowName = '';
    if (!('name' in window)) {
        Object.defineProperty(window, 'name', {
            configurable: true, enumerable: true,
            get: function () { return windowName; },
            set: function (value) { windowName = String(value); }
        });
    }
    // The window's class: libraries tell a browser from a server by the
    // window's class tag, and the window is an instance of it. Script makes
    // no other window.
    // JavaScriptCore's global object keeps its prototype: the window carries
    // the tag itself, and is the one instance of the class besides objects
    // made from its prototype.
    function Window() { throw new TypeError('Illegal constructor'); }
    Object.defineProperty(Window.prototype, Symbol.toStringTag, { value: 'Window', configurable: true });
    Object.defineProperty(window, Symbol.toStringTag, { value: 'Window', configurable: true });
    Object.defineProperty(Window, Symbol.hasInstance, {
        configurable: true,
        value: function (value) { return value === window || Function.prototype[Symbol.hasInstance].call(Window, value); }
    });
    Object.defineProperty(window, 'Window', { value: Window, writable: true, configurable: true });
    // The window shows the page alone, without a browser's bars and
    // borders: its outer size is its inner size. A page may write its own
    // value over it, as browsers let it.
    ['Width', 'Height'].forEach(function (side) {
        Object.defineProperty(window, 'outer' + side, {
            configurable: true, enumerable: true,
            get: function () { return window['inner' + side]; },
            set: function (v) {
                Object.defineProperty(window, 'outer' + side, { value: v, writable: true, configurable: true, enumerable: true });
            }
        });
    });
    window.pageXOffset = window.pageYOffset = window.clientLeft = window.clientTop = 0;
    window.devicePixelRatio = typeof native.getDevicePixelRatio === 'function' ? native.getDevicePixelRatio() : 1;
    window.URL = window.URL || {};
    // A Blob stands for itself where an address is taken; one a request
    // fetched from an address gives that address, so a picture or a sound
    // loads the same file through the download cache.
    window.URL.createObjectURL = function (object) { return (object && object._address) || object; };
    window.URL.revokeObjectURL = function () {};
    window.performance = window.performance || {};
    window.performance.now = function () { return native.performanceNow(); };
    window.history = {};
    window.alert = function (text) {
        log(1, 'alert ' + text);
        if (typeof native.alert === 'function') native.alert(String(text));
    };
    window.scrollTo = function () {};
    window.focus = function () {};
    window.ontouchstart = null;
    window.btoa = function (text) { return native.btoa_atob(String(text), true); };
    window.atob = function (text) { return native.btoa_atob(String(text), false); };
    window.Blob = function Blob(parts, options) {
        var chunks = [];
        var size = 0;
        (parts || []).forEach(function (part) {
            var bytes;
            if (part instanceof ArrayBuffer) bytes = new Uint8Array(part);
            else if (ArrayBuffer.isView(part)) bytes = new Uint8Array(part.buffer, part.byteOffset, part.byteLength);
            else if (part instanceof window.Blob) bytes = new Uint8Array(part.data);
            else bytes = new Uint8Array(utf8Encode(String(part)));
            chunks.push(bytes);
            size += bytes.length;
        });
        var data = new Uint8Array(size);
        var at = 0;
        chunks.forEach(function (c) { data.set(c, at); at += c.length; });
        this.data = data.buffer;
        this.size = size;
        this.type = (options && options.type) || '';
    };
    // Its bytes as a page reads them back (a save exported, an asset cached
    // in indexedDB).
    window.Blob.prototype.arrayBuffer = function () { return Promise.resolve(this.data.slice(0)); };
    window.Blob.prototype.text = function () { return Promise.resolve(new window.TextDecoder().decode(this.data)); };
    // A Blob with a name and a time of change (milliseconds, now unless
    // given).
    window.File = function File(parts, name, options) {
        if (arguments.length < 2) throw new TypeError("Failed to construct 'File': 2 arguments required, but only " + arguments.length + ' present.');
        window.Blob.call(this, parts, options);
        this.name = String(name);
        var time = options && options.lastModified !== undefined ? Math.trunc(Number(options.lastModified)) : Date.now();
        this.lastModified = time === time ? time : 0;
    };
    window.File.prototype = Object.create(window.Blob.prototype);
    window.File.prototype.constructor = window.File;

