    // takes: global, native, reportLater
    // gives: afterAnimationFrames
    // ------------------------------------------------------------------
    // Animation frames
    // ------------------------------------------------------------------
    var frameQueue = [];
    var nextFrameId = 1;
    global.requestAnimationFrame = function (callback) {
        var id = nextFrameId++;
        frameQueue.push({ id: id, callback: callback });
        return id;
    };
    // The callbacks of the frame that runs, taken at its first callback;
    // null between frames.
    var running = null, runningNext = 0;
    global.cancelAnimationFrame = function (id) {
        for (var i = 0; i < frameQueue.length; i++) {
            if (frameQueue[i].id === id) {
                frameQueue.splice(i, 1);
                return;
            }
        }
        // A callback of the running frame that has yet to run does not.
        for (var k = running ? runningNext : 0; running && k < running.length; k++) {
            if (running[k].id === id) {
                running[k].cancelled = true;
                return;
            }
        }
    };
    // Runs the frame's next callback; false when none is left. The engine
    // calls each as a callback of its own, as browsers do: the microtasks
    // it queued run before the next one, and a transaction it made takes
    // no request from the next one.
    function frameCallback(t) {
        if (!running) {
            // Callbacks queued meanwhile wait for the next frame.
            running = frameQueue;
            runningNext = 0;
            frameQueue = [];
        }
        while (runningNext < running.length) {
            var entry = running[runningNext++];
            if (entry.cancelled) continue;
            try {
                entry.callback(t);
            } catch (e) {
                reportLater(e);
            }
            return true;
        }
        return false;
    }
    native.onFrameCallback = frameCallback;
    // Steps of the frame after its callbacks and before it is painted (the
    // resize observations): each answers whether it ran script.
    var afterAnimationFrames = [];
    native.onTick = function (t) {
        // The callbacks the engine has not run one by one.
        while (frameCallback(t)) {}
        var ran = running.length > 0;
        running = null;
        for (var k = 0; k < afterAnimationFrames.length; k++) {
            try {
                if (afterAnimationFrames[k]()) ran = true;
            } catch (e) {
                reportLater(e);
            }
        }
        return ran;
    };
