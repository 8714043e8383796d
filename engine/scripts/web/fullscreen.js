    // takes: ElementProto, Event, dispatch, document, hasActivation, inPage, native, window
    // Fullscreen --------------------------------------------------------------
    // requestFullscreen asks the window manager for the whole screen; the
    // element is the page's fullscreen element once the manager has done it,
    // and is no longer when the page, Escape or the manager ends it. The
    // page is laid out in the window's new size as in any window of another
    // size (its resize event has come) when, as in Chromium, the promise
    // is resolved, and fullscreenchange fires after it. As in Chromium a
    // request needs the user's activation.
    var control = native.windowControl;
    var fullElement = null;
    // The requests waiting for the manager, and the page's exits.
    var entering = [], leaving = [];
    function later(f) { window.setTimeout(f, 0); }
    // After the callbacks of a promise just resolved, before the next frame.
    function afterResolve(f) { Promise.resolve().then(f); }
    function changed(element) {
        dispatch(element && inPage(element) ? element : document,
            new Event('fullscreenchange', { bubbles: true, composed: true }), true);
    }
    ElementProto.requestFullscreen = function () {
        var element = this;
        return new Promise(function (resolve, reject) {
            function refuse(message) {
                reject(new TypeError(message));
                later(function () {
                    dispatch(inPage(element) ? element : document,
                        new Event('fullscreenerror', { bubbles: true, composed: true }), true);
                });
            }
            if (!inPage(element)) return refuse('Element is not connected');
            if (!hasActivation()) return refuse('Permissions check failed');
            if (fullElement) {
                later(function () {
                    fullElement = element;
                    resolve();
                    afterResolve(function () { changed(element); });
                });
                return;
            }
            if (!control || !control.setFullscreen(true)) return refuse('Fullscreen is not supported');
            entering.push({ element: element, resolve: resolve });
        });
    };
    ElementProto.webkitRequestFullscreen = ElementProto.webkitRequestFullScreen = function () {
        this.requestFullscreen().then(null, function () {});
    };
    document.exitFullscreen = function () {
        return new Promise(function (resolve, reject) {
            if (!fullElement) {
                reject(new TypeError("Failed to execute 'exitFullscreen' on 'Document': Document not active"));
                return;
            }
            leaving.push(resolve);
            if (control) control.setFullscreen(false);
        });
    };
    document.webkitExitFullscreen = document.webkitCancelFullScreen = function () {
        document.exitFullscreen().then(null, function () {});
    };
    function element() { return fullElement && inPage(fullElement) ? fullElement : null; }
    [['fullscreenElement', element], ['webkitFullscreenElement', element],
     ['webkitCurrentFullScreenElement', element],
     ['fullscreen', function () { return !!element(); }], ['webkitIsFullScreen', function () { return !!element(); }],
     ['fullscreenEnabled', function () { return !!control; }],
     ['webkitFullscreenEnabled', function () { return !!control; }]].forEach(function (entry) {
        Object.defineProperty(document, entry[0], { get: entry[1], enumerable: true, configurable: true });
    });
    document.onfullscreenchange = document.onfullscreenerror = null;
    var onWindowState = native.onWindowState;
    native.onWindowState = function (what) {
        if (what === 'fullscreen on') {
            var asked = entering.splice(0);
            if (!asked.length) return;
            var full = fullElement = asked[asked.length - 1].element;
            asked.forEach(function (a) { a.resolve(); });
            afterResolve(function () { changed(full); });
        } else if (what === 'fullscreen off') {
            var was = fullElement;
            fullElement = null;
            leaving.splice(0).forEach(function (resolve) { resolve(); });
            if (was) afterResolve(function () { changed(was); });
        } else if (typeof onWindowState === 'function') {
            onWindowState.apply(this, arguments);
        }
    };
