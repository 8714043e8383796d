    // takes: ElementProto, Event, dispatch, document, hasActivation, inPage, native, window
    // gives: holdResize
    // Fullscreen --------------------------------------------------------------
    // requestFullscreen asks the window manager for the whole screen; the
    // element is the page's fullscreen element once the manager has done it,
    // and is no longer when the page, Escape or the manager ends it. The
    // page is laid out in the window's new size as in any window of another
    // size when, as in Chromium, the promise is resolved; its resize event
    // comes after the promise's callbacks, in a task of its own, and
    // fullscreenchange after it. As in Chromium a request needs the user's
    // activation.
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
    // The resize steps of a new size that came while the page's request or
    // exit waits for the manager: they run after the promise's callbacks
    // (or, should the manager never say, a second later).
    var heldResize = null, heldTimer = 0;
    function holdResize(steps) {
        if (!entering.length && !leaving.length) return false;
        heldResize = steps;
        if (!heldTimer) heldTimer = window.setTimeout(releaseResize, 1000);
        return true;
    }
    function releaseResize() {
        var steps = heldResize;
        heldResize = null;
        if (heldTimer) window.clearTimeout(heldTimer);
        heldTimer = 0;
        if (steps) steps();
    }
    // The page's change after its promise's callbacks: a held resize first,
    // as Chromium's rendering step fires them.
    function settled(element) {
        if (!heldResize) {
            afterResolve(function () { changed(element); });
            return;
        }
        later(function () {
            releaseResize();
            changed(element);
        });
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
            if (!asked.length) return releaseResize();
            var full = fullElement = asked[asked.length - 1].element;
            asked.forEach(function (a) { a.resolve(); });
            settled(full);
        } else if (what === 'fullscreen off') {
            var was = fullElement;
            fullElement = null;
            leaving.splice(0).forEach(function (resolve) { resolve(); });
            if (was) settled(was);
            else releaseResize();
        } else if (typeof onWindowState === 'function') {
            onWindowState.apply(this, arguments);
        }
    };
