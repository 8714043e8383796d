    // takes: Event, Location, dispatch, document, ensureStyles, exposeElementIds, holdResize, log, native
    // takes: reportLater, screenChanged, whenFontsLoaded, whenImagesLoaded, whenScriptsSettled, window
    // gives: afterResize
    // Engine callbacks -------------------------------------------------------------
    // What follows the resize event at a new size (the media queries'
    // change events).
    var afterResize = [];
    function resizeSteps() {
        dispatch(window, new Event('resize'), true);
        afterResize.forEach(function (step) { step(); });
    }
    // The page has its new size and styles at once; its resize event comes
    // now, or where a fullscreen change being made places it.
    native.onResize = function (width, height) {
        window.innerWidth = width;
        window.innerHeight = height;
        screenChanged();
        ensureStyles();
        if (!holdResize(resizeSteps)) resizeSteps();
    };
    native.onError = function (error) {
        var e = error || {};
        var message = e.message !== undefined ? e.message : String(error);
        if (typeof window.onerror === 'function') {
            window.onerror(message, e.sourceURL, e.line, e.column, error);
        }
        var event = new Event('error', { message: message, filename: e.sourceURL, lineno: e.line, colno: e.column, error: error });
        dispatch(window, event, false);
    };
    native.onUncaughtReject = function (promise, reason) {
        dispatch(window, new Event('unhandledrejection', { promise: promise, reason: reason }), true);
    };
    // Parsed: the page's deferred scripts run next, with the document
    // interactive.
    native.onHtmlParsed = function () {
        if (document.readyState !== 'loading') return;
        document.readyState = 'interactive';
        dispatch(document, new Event('readystatechange'), true);
    };
    native.onHtmlLoaded = function () {
        log(1, 'onHtmlLoaded');
        exposeElementIds();
        native.onHtmlParsed();
        // It bubbles on to the window's listeners.
        dispatch(document, new Event('DOMContentLoaded', { bubbles: true }), true);
        // As in a browser, the window's load waits for the images being
        // loaded and for the scripts still to run. The markup's images are
        // made (and start loading) as they are first read from a list: read
        // here.
        var images = document.getElementsByTagName('img');
        for (var i = 0; i < images.length; i++) images.item(i);
        var loaded = function () {
            document.readyState = 'complete';
            // The body's onload attribute is the window's load handler.
            var body = document.body;
            var code = body && typeof body.getAttribute === 'function' ? body.getAttribute('onload') : null;
            if (code && (window.onload === undefined || window.onload === null)) {
                try {
                    window.onload = new Function('event', code);
                } catch (e) {
                    reportLater(e);
                }
            }
            dispatch(window, new Event('load'), true);
        };
        // Images started by the scripts still to run, and scripts added by
        // images' handlers, are waited for in turn, then the page's web fonts.
        whenImagesLoaded(function () {
            whenScriptsSettled(function () {
                whenImagesLoaded(function () { whenFontsLoaded(loaded); });
            });
        });
    };
    native.launch = function (url) {
        window.location = new Location(url === undefined ? '' : String(url));
    };

