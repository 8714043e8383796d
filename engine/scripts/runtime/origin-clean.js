    // takes: domError
    // gives: originTainted, taintCanvasWith, requireOriginClean
    // A picture of another origin that did not consent to being read (by
    // CORS) may be shown but not read: a canvas it is drawn into is marked
    // for good, and reading either (getImageData, toDataURL, an upload to
    // WebGL) throws a SecurityError, as in browsers. Otherwise a page could
    // read what the user's cookies or network reach on other sites. An image
    // element marks itself when it starts loading such a picture.
    function originTainted(source) {
        return !!(source && typeof source === 'object' && source.__originTainted === true);
    }
    function taintCanvasWith(canvas, source) {
        if (canvas && typeof canvas === 'object' && !originTainted(canvas) && originTainted(source))
            Object.defineProperty(canvas, '__originTainted', { value: true });
    }
    function requireOriginClean(source, call) {
        if (originTainted(source)) {
            throw domError('SecurityError', "Failed to execute '" + call + "': the source holds data of another " +
                'origin, which may not be read.');
        }
    }
