    // takes: global, native, reportLater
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
    native.onTick = function (t) {
        if (!frameQueue.length) return false;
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
        return true;
    };

