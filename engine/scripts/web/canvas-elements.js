    // takes: framework, native, toInt, withStyle
    // gives: touchRoutes
    // Canvas elements ----------------------------------------------------------
    var CanvasProto = native.HTMLCanvasElement ? native.HTMLCanvasElement.prototype : {};
    var fpsDisplayReplaced = false;
    var touchRoutes = { touchstart: [], touchend: [], touchmove: [], touchcancel: [], click: [] };
    CanvasProto.nativeDomInit = function () {
        withStyle(this);
        if (fpsDisplayReplaced || !framework.FPSDisplay) return;
        fpsDisplayReplaced = true;
        var FPSDisplay = function () {};
        FPSDisplay.prototype.updateInfo = function (text) { native.sendFpsLog(String(text), 0); };
        FPSDisplay.prototype.updateWarn = function (text) { native.sendFpsLog(String(text), 1); };
        FPSDisplay.prototype.updateError = function (text) { native.sendFpsLog(String(text), 2); };
        FPSDisplay.prototype.update = FPSDisplay.prototype.show = FPSDisplay.prototype.hide = function () {};
        framework.FPSDisplay = FPSDisplay;
    };
    CanvasProto.getBoundingClientRect = function () {
        var left = native.getCanvasStyleLeft();
        var top = native.getCanvasStyleTop();
        return {
            x: left, y: top, left: left, top: top,
            width: native.getCanvasStyleWidth(), height: native.getCanvasStyleHeight(), bottom: 0, right: 0
        };
    };
    CanvasProto.__onListenerAdded = function (type, listener) {
        var routes = touchRoutes[type];
        if (routes && !routes.some(function (r) { return r.target === this && r.listener === listener; }, this)) {
            routes.push({ target: this, listener: listener });
        }
    };
    CanvasProto.__onListenerRemoved = function (type, listener) {
        var routes = touchRoutes[type];
        if (!routes) return;
        for (var i = 0; i < routes.length; i++) {
            if (routes[i].target === this && routes[i].listener === listener) {
                routes.splice(i, 1);
                return;
            }
        }
    };
    function makeScreenStyle(canvas) {
        var style = withStyle(canvas).style;
        // What the page wrote before the canvas became the screen canvas.
        var written = {};
        ['width', 'height', 'left', 'top', 'transform'].forEach(function (name) {
            if (style.__values && style.__values[name] !== undefined) written[name] = style.__values[name];
        });
        Object.defineProperty(style, 'width', {
            configurable: true, enumerable: true,
            get: function () { return native.getCanvasStyleWidth() + 'px'; },
            set: function (v) { native.setCanvasStyleWidth(toInt(v)); }
        });
        Object.defineProperty(style, 'height', {
            configurable: true, enumerable: true,
            get: function () { return native.getCanvasStyleHeight() + 'px'; },
            set: function (v) { native.setCanvasStyleHeight(toInt(v)); }
        });
        Object.defineProperty(style, 'left', {
            configurable: true, enumerable: true,
            get: function () { return native.getCanvasStyleLeft() + 'px'; },
            set: function (v) { native.setCanvasStyleLeft(toInt(v)); }
        });
        Object.defineProperty(style, 'top', {
            configurable: true, enumerable: true,
            get: function () { return native.getCanvasStyleTop() + 'px'; },
            set: function (v) { native.setCanvasStyleTop(toInt(v)); }
        });
        Object.defineProperty(style, 'transform', {
            configurable: true, enumerable: true,
            get: function () { return style.__values.transform || ''; },
            set: function (v) {
                var text = String(v);
                style.__values.transform = text;
                var rotate = /^rotate\((-?\d+(?:\.\d+)?)deg\)/.exec(text);
                if (rotate) {
                    var angle = Number(rotate[1]);
                    if (angle < 0) angle += 360;
                    if (angle % 180 !== 0) native.setCanvasStyleTransform(0, 1, -1, 0, 0, 0);
                } else if (text.indexOf('matrix') === 0) {
                    var n = (text.match(/-?\d*\.?\d+(?:e-?\d+)?/g) || []).map(Number);
                    if (n.length >= 6) native.setCanvasStyleTransform(n[0], n[1], n[2], n[3], n[4], n[5]);
                }
            }
        });
        ['width', 'height', 'left', 'top'].forEach(function (name) {
            if (written[name] !== undefined && written[name] !== 0) style[name] = written[name];
        });
        if (written.transform) style.transform = written.transform;
    }
    // A canvas of the markup becomes the screen canvas when it first asks for
    // a context (the engine attaches it then): from then on its style places
    // it on the screen, as for a canvas script adds to the page.
    var sharedGetContext = CanvasProto.getContext;
    if (typeof sharedGetContext === 'function') {
        CanvasProto.getContext = function (type, attributes) {
            var context = sharedGetContext.apply(this, arguments);
            if (context && this.parentNode && native.markMainCanvas(this)) makeScreenStyle(this);
            return context;
        };
    }
    CanvasProto.onAddToDocument = function () {
        if (!native.markMainCanvas(this)) return;
        makeScreenStyle(this);
        var context = this.__context;
        if (context && this.__contextKind === 1 && typeof context.drawToDrawingBuffer === 'function') {
            context.drawToDrawingBuffer();
        }
        var parent = this.parentNode;
        if (parent && typeof parent.getBoundingClientRect === 'function') {
            try {
                Object.defineProperty(parent, 'clientWidth', { configurable: true, get: function () { return parent.getBoundingClientRect().width; } });
                Object.defineProperty(parent, 'clientHeight', { configurable: true, get: function () { return parent.getBoundingClientRect().height; } });
            } catch (e) { /* not extensible */ }
        }
    };

