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
    global.cancelAnimationFrame = function (id) {
        for (var i = 0; i < frameQueue.length; i++) {
            if (frameQueue[i].id === id) {
                frameQueue.splice(i, 1);
                return;
            }
        }
    };
    // Steps of the frame after its callbacks and before it is painted (the
    // resize observations): each answers whether it ran script.
    var afterAnimationFrames = [];
    native.onTick = function (t) {
        var ran = false;
        if (frameQueue.length) {
            // Callbacks queued meanwhile wait for the next tick.
            var queue = frameQueue;
            frameQueue = [];
            for (var i = 0; i < queue.length; i++) {
                try {
                    queue[i].callback(t);
                } catch (e) {
                    reportLater(e);
                }
            }
            ran = true;
        }
        for (var k = 0; k < afterAnimationFrames.length; k++) {
            try {
                if (afterAnimationFrames[k]()) ran = true;
            } catch (e) {
                reportLater(e);
            }
        }
        return ran;
    };

