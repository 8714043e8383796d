    // takes: afterAnimationFrames, reportLater, window
    // ResizeObserver -------------------------------------------------------------
    // Observed boxes are measured after the frame's animation callbacks and
    // before it is painted; a box whose size differs from the size last
    // reported is delivered to its observer, shallowest elements first, and
    // elements deeper than the shallowest delivered are looked at again, as
    // browsers do. The engine lays out no padding or borders: the content,
    // border and device-pixel boxes are the element's box.
    var observers = [];
    var boxNames = ['content-box', 'border-box', 'device-pixel-content-box'];
    function illegal() { throw new TypeError('Illegal constructor'); }
    function ResizeObserverSize() { illegal(); }
    function ResizeObserverEntry() { illegal(); }
    function makeSize(inline, block) {
        var size = Object.create(ResizeObserverSize.prototype);
        Object.defineProperty(size, 'inlineSize', { value: inline, enumerable: true });
        Object.defineProperty(size, 'blockSize', { value: block, enumerable: true });
        return size;
    }
    function contentRect(width, height) {
        var Rect = window.DOMRectReadOnly;
        if (typeof Rect === 'function') return new Rect(0, 0, width, height);
        return { x: 0, y: 0, width: width, height: height, top: 0, left: 0, right: width, bottom: height };
    }
    function measure(target) {
        var r = typeof target.getBoundingClientRect === 'function' ? target.getBoundingClientRect() : null;
        var width = r ? Number(r.width) || 0 : 0, height = r ? Number(r.height) || 0 : 0;
        var ratio = Number(window.devicePixelRatio) || 1;
        return { width: width, height: height, device: [Math.round(width * ratio), Math.round(height * ratio)] };
    }
    function observedSize(observation, m) {
        return observation.box === 'device-pixel-content-box' ? m.device : [m.width, m.height];
    }
    function depthOf(node) {
        var depth = 0;
        for (var n = node.parentNode; n; n = n.parentNode) depth++;
        return depth;
    }
    function ResizeObserver(callback) {
        if (!(this instanceof ResizeObserver))
            throw new TypeError("Failed to construct 'ResizeObserver': Please use the 'new' operator, this DOM object constructor cannot be called as a function.");
        if (typeof callback !== 'function')
            throw new TypeError("Failed to construct 'ResizeObserver': parameter 1 is not of type 'Function'.");
        Object.defineProperty(this, '__callback', { value: callback });
        Object.defineProperty(this, '__observations', { value: [], writable: true });
    }
    function targetCheck(target, method) {
        if (!target || typeof target !== 'object' || typeof target.nodeType !== 'number' || target.nodeType !== 1)
            throw new TypeError("Failed to execute '" + method + "' on 'ResizeObserver': parameter 1 is not of type 'Element'.");
    }
    ResizeObserver.prototype.observe = function (target, options) {
        targetCheck(target, 'observe');
        var box = options && options.box !== undefined ? String(options.box) : 'content-box';
        if (boxNames.indexOf(box) < 0)
            throw new TypeError("Failed to execute 'observe' on 'ResizeObserver': The provided value '" + box +
                "' is not a valid enum value of type ResizeObserverBoxOptions.");
        this.unobserve(target);
        // Nothing reported yet: an element of any size but none is
        // delivered at the next frame.
        this.__observations.push({ target: target, box: box, last: [0, 0] });
        if (observers.indexOf(this) < 0) observers.push(this);
    };
    ResizeObserver.prototype.unobserve = function (target) {
        targetCheck(target, 'unobserve');
        this.__observations = this.__observations.filter(function (o) { return o.target !== target; });
        var at = observers.indexOf(this);
        if (!this.__observations.length && at >= 0) observers.splice(at, 1);
    };
    ResizeObserver.prototype.disconnect = function () {
        this.__observations = [];
        var at = observers.indexOf(this);
        if (at >= 0) observers.splice(at, 1);
    };
    // One round: the observations deeper than `shallower` whose size
    // changed, delivered; the depth of the shallowest delivered, or
    // Infinity when none was.
    function deliver(shallower) {
        var shallowest = Infinity, rounds = [];
        observers.slice().forEach(function (observer) {
            var entries = [];
            observer.__observations.forEach(function (o) {
                var depth = depthOf(o.target);
                if (depth <= shallower) return;
                var m = measure(o.target), size = observedSize(o, m);
                if (size[0] === o.last[0] && size[1] === o.last[1]) return;
                o.last = size;
                shallowest = Math.min(shallowest, depth);
                var entry = Object.create(ResizeObserverEntry.prototype);
                var content = [makeSize(m.width, m.height)];
                Object.defineProperty(entry, 'target', { value: o.target, enumerable: true });
                Object.defineProperty(entry, 'contentRect', { value: contentRect(m.width, m.height), enumerable: true });
                Object.defineProperty(entry, 'borderBoxSize', { value: Object.freeze([makeSize(m.width, m.height)]), enumerable: true });
                Object.defineProperty(entry, 'contentBoxSize', { value: Object.freeze(content), enumerable: true });
                Object.defineProperty(entry, 'devicePixelContentBoxSize', {
                    value: Object.freeze([makeSize(m.device[0], m.device[1])]), enumerable: true
                });
                entries.push(entry);
            });
            if (entries.length) rounds.push({ observer: observer, entries: entries });
        });
        rounds.forEach(function (r) {
            try {
                r.observer.__callback.call(r.observer, r.entries, r.observer);
            } catch (e) {
                reportLater(e);
            }
        });
        return shallowest;
    }
    afterAnimationFrames.push(function () {
        if (!observers.length) return false;
        var ran = false;
        for (var depth = -1; depth < Infinity;) {
            depth = deliver(depth);
            if (depth < Infinity) ran = true;
        }
        return ran;
    });
    window.ResizeObserver = ResizeObserver;
    window.ResizeObserverEntry = ResizeObserverEntry;
    window.ResizeObserverSize = ResizeObserverSize;
