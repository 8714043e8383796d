    // takes: Style, computedValue, cssNumber, dataUrlBlob, requireOriginClean, defineScreenSide, ensureStyles, marginSides, framework, native, onStylesChanged, parseColourText, sheetDeclarations, usedStyle, window, withStyle
    // gives: canvasAt, touchRoutes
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
    // A canvas holding another origin's picture is not read out.
    var nativeToDataURL = CanvasProto.toDataURL;
    if (typeof nativeToDataURL === 'function') {
        CanvasProto.toDataURL = function () {
            requireOriginClean(this, 'toDataURL');
            return nativeToDataURL.apply(this, arguments);
        };
    }
    // The picture as a Blob of the type asked for (PNG, JPEG or WebP; PNG
    // for any other), handed over in a task of its own; null for a canvas
    // without pixels.
    CanvasProto.toBlob = function (callback, type, quality) {
        if (typeof callback !== 'function')
            throw new TypeError("Failed to execute 'toBlob' on 'HTMLCanvasElement': The callback provided as parameter 1 is not a function.");
        var blob = null;
        if (Number(this.width) > 0 && Number(this.height) > 0)
            blob = dataUrlBlob(this.toDataURL(type === undefined ? undefined : String(type), quality));
        window.setTimeout(function () { callback(blob); }, 0);
    };
    function box(left, top, width, height) {
        return {
            x: left, y: top, left: left, top: top, width: width, height: height,
            right: left + width, bottom: top + height
        };
    }
    // The screen canvas's box as a browser measures a box it has moved: its
    // far corner in single precision, so a box translated far away is as
    // wide as the floats there tell apart (none, past 2^24 points a pixel).
    function movedBox(left, top, width, height) {
        return box(left, top, Math.fround(Math.fround(left + width) - left),
            Math.fround(Math.fround(top + height) - top));
    }
    // A canvas's size as laid out: the style's sides the page wrote, a side
    // written alone keeping the canvas's own shape on the other (a canvas is
    // a replaced element, whether or not it has a context yet), else the
    // canvas's own size. In the page's flow a percentage height is of the
    // body's, which has none.
    function cssSize(canvas) {
        var style = usedStyle(canvas);
        var values = style.__values || {};
        var inFlow = style.position !== 'absolute' && style.position !== 'fixed';
        var percentHeight = /%$/.test(style.__texts && style.__texts.height || '');
        var w = values.width > 0 ? values.width : undefined;
        var h = values.height > 0 && !(inFlow && percentHeight) ? values.height : undefined;
        if (inFlow && percentHeight) {
            var resolved = flowHeight(canvas, parseFloat(style.__texts.height));
            if (resolved !== undefined) {
                var probe = new Style(null);
                probe.height = resolved;
                h = probe.__values.height > 0 ? probe.__values.height : undefined;
            }
        }
        var ownW = canvas.width, ownH = canvas.height;
        if (w !== undefined && h === undefined) h = ownW > 0 ? Math.round(w * ownH / ownW) : ownH;
        else if (h !== undefined && w === undefined) w = ownH > 0 ? Math.round(h * ownW / ownH) : ownW;
        return { width: w !== undefined ? w : ownW, height: h !== undefined ? h : ownH };
    }
    function isScreenCanvas(canvas) { return Object.prototype.hasOwnProperty.call(canvas, '__screen'); }
    // The page's boxes as the engine lays them out. Only canvases have
    // content of their own (text is not laid out), so the page is laid out
    // as a browser lays out canvases in blocks in a body without margin:
    // canvases in lines across their block, each standing on its line's
    // baseline, a block canvas on a line of its own, and in standards mode
    // each line of inline canvases ending 4 px below its baseline (the
    // descent of the default font that such a line keeps); a block below
    // what comes before it in its parent, as wide as its parent less its
    // margins (centred by auto margins) or as its style says, as tall as
    // its style says or as what is in it; an inline element's content in
    // its parent's lines. A box placed absolutely sits at its style's place
    // in the box of its nearest positioned ancestor (a fixed one in the
    // window), as wide as its style says or as what is in it. Then every
    // box is moved by its own and its ancestors' translations and relative
    // offsets. The screen canvas is as large as the engine shows it, and
    // the engine places it from where its container starts (see
    // placeScreenContainer). Margins do not collapse, and floats are not
    // laid out. Gives the canvases' boxes and those of other elements that
    // have a background colour, each in the page's order, and where the
    // screen canvas's container starts.
    // Images are not laid out either, and a markup image's element is left
    // untouched: the page is handed an image object in its place.
    var NO_BOX = /^(HEAD|SCRIPT|STYLE|TITLE|META|LINK|TEMPLATE|NOSCRIPT|BASE|IMG)$/;
    var BLOCK_DISPLAY = /^(block|flex|grid|list-item|table|flow-root)$/;
    function lengthIn(texts, key, name) {
        var text = texts[key];
        if (typeof text !== 'string' || text === '') return undefined;
        var probe = new Style(null);
        probe[name || key] = text;
        return probe.__values[name || key];
    }
    function marginOfStyle(style, index) {
        var key = ['marginTop', 'marginRight', 'marginBottom', 'marginLeft'][index];
        var own = style[key];
        if (typeof own === 'string' && own !== '') return own;
        var all = style.margin;
        return typeof all === 'string' && all !== '' ? marginSides(all)[index] || '' : '';
    }
    // An element's declared height in pixels: a percentage in the flow is
    // of its parent's, which is one only where its parents give theirs.
    function declaredHeight(element, style, inFlow) {
        var text = (style.__texts || {}).height;
        if (inFlow && /%\s*$/.test(text || '')) {
            var resolved = flowHeight(element, parseFloat(text));
            return resolved === undefined ? undefined : lengthIn({ height: resolved }, 'height');
        }
        var h = lengthIn(style.__texts || {}, 'height');
        return h >= 0 ? h : undefined;
    }
    function layOutBoxes() {
        var doc = window.document;
        // Each element's computed values, read once for the layout.
        var computedOf = new Map();
        function computed(element, key) {
            var known = computedOf.get(element);
            if (!known) computedOf.set(element, known = {});
            if (!(key in known)) known[key] = computedValue(element, key);
            return known[key];
        }
        var descent = doc.compatMode === 'BackCompat' ? 0 : 4;
        var canvases = [], backgrounds = [], boxOf = new Map();
        var screen = null;
        var view = { left: 0, top: 0, width: window.innerWidth, height: window.innerHeight };
        function flowOf(left, top, width, container) {
            return { left: left, top: top, width: width, y: top, line: [], lineLeft: 0, baseline: 0, right: left,
                container: container };
        }
        function endLine(flow) {
            flow.line.forEach(function (b) { b.top = flow.y + flow.baseline - b.height; });
            if (flow.line.length) flow.y += flow.baseline + descent;
            flow.line = [];
            flow.lineLeft = flow.baseline = 0;
        }
        function record(element, b, background) {
            boxOf.set(element, b);
            if (background) backgrounds.push(b);
        }
        function backgroundOf(element) {
            if (element === doc.documentElement || element === doc.body) return 0;
            return colourOf(computed(element, 'backgroundColor'));
        }
        // A canvas's size as laid out.
        function canvasSize(canvas) {
            if (isScreenCanvas(canvas)) return { width: native.getCanvasStyleWidth(), height: native.getCanvasStyleHeight() };
            return cssSize(canvas);
        }
        function placeCanvas(canvas, style, flow, absolute) {
            var size = canvasSize(canvas);
            var b = { element: canvas, canvas: canvas, left: 0, top: 0, width: size.width, height: size.height };
            canvases.push(b);
            boxOf.set(canvas, b);
            if (isScreenCanvas(canvas)) screen = { box: b, flow: flow, absolute: absolute };
            if (absolute) return b;
            if (style.display === 'block' || computed(canvas, 'display') === 'block') {
                if (flow.line.length) endLine(flow);
                b.left = flow.left;
                b.top = flow.y;
                flow.y += b.height;
            } else {
                if (flow.line.length && flow.lineLeft + b.width > flow.width) endLine(flow);
                b.left = flow.left + flow.lineLeft;
                flow.lineLeft += b.width;
                flow.baseline = Math.max(flow.baseline, b.height);
                flow.line.push(b);
            }
            flow.right = Math.max(flow.right, b.left + b.width);
            return b;
        }
        // An element placed absolutely (or fixed) in `container`.
        function placeAbsolute(element, style, container) {
            var values = style.__values || {};
            var isCanvas = element.tagName === 'CANVAS';
            var width = isCanvas ? canvasSize(element).width : lengthIn(style.__texts || {}, 'width');
            var height = isCanvas ? canvasSize(element).height : declaredHeight(element, style, false);
            var left = values.left, top = values.top;
            if (width === undefined && left !== undefined && values.right !== undefined)
                width = Math.max(0, container.width - left - values.right);
            var x = left !== undefined ? left
                : values.right !== undefined && width !== undefined ? container.width - values.right - width : 0;
            var y = top !== undefined ? top
                : values.bottom !== undefined && height !== undefined ? container.height - values.bottom - height : 0;
            if (isCanvas) {
                var c = placeCanvas(element, style, null, true);
                c.left = container.left + x;
                c.top = container.top + y;
                return;
            }
            var b = { element: element, left: container.left + x, top: container.top + y, width: width || 0,
                height: height || 0, background: backgroundOf(element) };
            record(element, b, b.background);
            var inner = flowOf(b.left, b.top, width !== undefined ? width : container.width - x, b);
            layOutChildren(element, inner);
            endLine(inner);
            if (width === undefined) b.width = inner.right - b.left;
            if (height === undefined) b.height = inner.y - b.top;
        }
        function placeBlock(element, style, flow, positioned) {
            if (flow.line.length) endLine(flow);
            var edge = element === doc.documentElement || element === doc.body;
            var margins = [0, 1, 2, 3].map(function (i) { return edge ? '0' : marginOfStyle(style, i); });
            var px = margins.map(function (t) { return /^\s*auto\s*$/i.test(t) ? undefined : lengthIn({ left: t }, 'left') || 0; });
            var width = lengthIn(style.__texts || {}, 'width');
            var room = flow.width - (px[1] || 0) - (px[3] || 0);
            var ml = px[3] || 0;
            if (width !== undefined && px[1] === undefined && px[3] === undefined) ml = (flow.width - width) / 2;
            else if (width !== undefined && px[3] === undefined) ml = flow.width - width - (px[1] || 0);
            var b = { element: element, left: flow.left + ml, top: flow.y + px[0], width: width !== undefined ? width : room,
                height: 0, background: backgroundOf(element) };
            record(element, b, b.background);
            var inner = flowOf(b.left, b.top, b.width, positioned ? b : flow.container);
            var height = declaredHeight(element, style, true);
            if (positioned) b.height = height || 0;
            layOutChildren(element, inner);
            endLine(inner);
            b.height = height !== undefined ? height : inner.y - b.top;
            flow.y = b.top + b.height + (px[2] || 0);
            flow.right = Math.max(flow.right, b.left + b.width);
        }
        function layOutChildren(parent, flow) {
            for (var n = parent.firstChild; n; n = n.nextSibling) {
                if (n.nodeType !== 1 || NO_BOX.test(n.tagName)) continue;
                var style = usedStyle(n);
                var display = computed(n, 'display');
                if (display === 'none') continue;
                var position = computed(n, 'position');
                if (position === 'absolute' || position === 'fixed') {
                    placeAbsolute(n, style, position === 'fixed' ? view : flow.container);
                } else if (n.tagName === 'CANVAS') {
                    placeCanvas(n, style, flow, false);
                } else if (BLOCK_DISPLAY.test(display)) {
                    placeBlock(n, style, flow, position !== 'static');
                } else {
                    layOutChildren(n, flow);
                }
            }
        }
        var root = doc && doc.documentElement;
        if (root) {
            var top = flowOf(0, 0, view.width, view);
            layOutChildren(root, top);
        }
        // Every box moved by its own and its ancestors' translations and
        // relative offsets, up to a fixed one; the screen canvas's own the
        // engine applies.
        var moves = new Map();
        function ownMove(element) {
            var m = moves.get(element);
            if (m) return m;
            var s = usedStyle(element);
            var values = s.__values || {};
            var b = boxOf.get(element);
            m = translation(s.transform, b ? b.width : values.width || 0, b ? b.height : values.height || 0);
            if (computed(element, 'position') === 'relative') {
                m.x += values.left !== undefined ? values.left : values.right !== undefined ? -values.right : 0;
                m.y += values.top !== undefined ? values.top : values.bottom !== undefined ? -values.bottom : 0;
            }
            moves.set(element, m);
            return m;
        }
        function movement(element, own) {
            var out = { x: 0, y: 0 };
            for (var n = element; n && n.nodeType === 1; n = n.parentNode) {
                if (n !== element || own) {
                    var m = ownMove(n);
                    out.x += m.x;
                    out.y += m.y;
                }
                if (n !== element && computed(n, 'position') === 'fixed') break;
            }
            return out;
        }
        // The screen canvas's container starts where the flow puts it, or
        // placed absolutely, at its nearest positioned ancestor's box (the
        // window's start for a fixed one), each before they are moved.
        var container = null;
        if (screen) {
            var canvas = screen.box.element;
            var at = screen.absolute ? { x: 0, y: 0 } : { x: screen.box.left, y: screen.box.top };
            for (var n = canvas.parentNode; screen.absolute && n && n.nodeType === 1; n = n.parentNode) {
                if (computed(canvas, 'position') === 'fixed') break;
                var b = boxOf.get(n);
                if (b && computed(n, 'position') !== 'static') {
                    at = { x: b.left, y: b.top };
                    break;
                }
            }
            var m = movement(canvas, false);
            container = { x: at.x + m.x, y: at.y + m.y };
        }
        canvases.concat(backgrounds).forEach(function (b) {
            if (isScreenCanvas(b.element)) return;
            var m = movement(b.element, true);
            b.left += m.x;
            b.top += m.y;
        });
        return { canvases: canvases, backgrounds: backgrounds, screenContainer: container };
    }
    function canvasBoxes() { return layOutBoxes().canvases; }
    // The translation of a transform ("translate(-50%, -50%)", a matrix's
    // last two numbers), percentages of the box's own size.
    function translation(text, width, height) {
        var out = { x: 0, y: 0 };
        var matrix = /^\s*matrix\(([^)]*)\)/i.exec(text || '');
        if (matrix) {
            var n = matrix[1].split(',').map(Number);
            if (n.length === 6 && isFinite(n[4]) && isFinite(n[5])) { out.x = n[4]; out.y = n[5]; }
            return out;
        }
        var re = /(translate[xy]?)\(([^)]*)\)/gi, part;
        function length(v, size) { return /%$/.test(v) ? parseFloat(v) * size / 100 : parseFloat(v) || 0; }
        while ((part = re.exec(text || ''))) {
            var args = part[2].split(',').map(function (a) { return a.trim(); });
            var fn = part[1].toLowerCase();
            if (fn === 'translate') {
                out.x += length(args[0], width);
                if (args.length > 1) out.y += length(args[1], height);
            } else if (fn === 'translatex') out.x += length(args[0], width);
            else out.y += length(args[0], height);
        }
        return out;
    }
    // The box of a canvas in the page, or null for one outside it.
    function pageBox(canvas) {
        var boxes = canvasBoxes();
        for (var i = 0; i < boxes.length; i++) {
            if (boxes[i].canvas === canvas) return boxes[i];
        }
        return null;
    }
    CanvasProto.getBoundingClientRect = function () {
        if (isScreenCanvas(this)) {
            ensureStyles();
            return movedBox(native.getCanvasBoxLeft(), native.getCanvasBoxTop(),
                native.getCanvasStyleWidth(), native.getCanvasStyleHeight());
        }
        // A canvas outside the page's tree has no box.
        var b = pageBox(this);
        return b ? box(b.left, b.top, b.width, b.height) : box(0, 0, 0, 0);
    };
    // The screen canvas's inner size is its box's as the engine lays it out,
    // before a matrix scales it (which the box's size includes); another
    // canvas in the page has its box's size, one outside it its own.
    ['Width', 'Height'].forEach(function (side) {
        var own = Object.getOwnPropertyDescriptor(CanvasProto, 'client' + side);
        if (!own || !own.get) return;
        Object.defineProperty(CanvasProto, 'client' + side, {
            configurable: true,
            get: function () {
                if (!isScreenCanvas(this)) {
                    var b = pageBox(this);
                    return b ? (side === 'Width' ? b.width : b.height) : own.get.call(this);
                }
                ensureStyles();
                if (/^matrix/.test(this.style.transform)) return own.get.call(this);
                return side === 'Width' ? native.getCanvasStyleWidth() : native.getCanvasStyleHeight();
            }
        });
    });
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
    // The declarations that place the screen canvas, laid out by the engine.
    var screenSides = ['position', 'width', 'height', 'left', 'top', 'right', 'bottom',
        'marginLeft', 'marginTop', 'marginRight', 'marginBottom'];
    // A size the engine lays out from the inline style reads as laid out;
    // one a sheet overrides reads as written.
    function screenRead(canvas, name, read) {
        return function () {
            return pushed[name] === canvas.style.__texts[name] ? read() : undefined;
        };
    }
    // Plain properties of other elements' styles, which the screen canvas's
    // style turns into declarations and gives back when it leaves.
    var plainSides = ['position', 'marginLeft', 'marginTop', 'marginRight', 'marginBottom', 'margin'];
    function isTranslation(text) {
        return /^\s*(none)?\s*$/i.test(text) ||
            /^\s*(translate[xy]?\([^()]*\)\s*)+$/i.test(text);
    }
    // What places the screen canvas: a declaration of its inline style,
    // else the sheets' (an important one of theirs over the inline one).
    function dashed(name) { return name.replace(/[A-Z]/g, function (c) { return '-' + c.toLowerCase(); }); }
    function sheetValue(declared, name) {
        var own = declared[dashed(name)];
        if (own) return own;
        var shorthand = /^margin[A-Z]/.test(name) ? declared.margin : null;
        if (!shorthand) return null;
        var side = ['marginTop', 'marginRight', 'marginBottom', 'marginLeft'].indexOf(name);
        return { value: marginSides(shorthand.value)[side], important: shorthand.important };
    }
    function usedText(canvas, declared, name, inline) {
        var sheet = sheetValue(declared, name);
        var text = sheet && sheet.important ? sheet.value
            : inline !== undefined && inline !== '' ? inline : sheet ? sheet.value : '';
        if (name === 'height' && /%\s*$/.test(text)) {
            var position = usedText(canvas, declared, 'position', canvas.style.__texts.position);
            if (!/^(absolute|fixed)$/.test(position)) {
                var resolved = flowHeight(canvas, parseFloat(text));
                if (resolved !== undefined) return resolved;
            }
        }
        return text;
    }
    // A percentage height in the page's flow is of the parent's height,
    // which is one only where the parents up to the root give theirs: in
    // pixels, or in percent of the window's at the root. Undefined where
    // there is none (the canvas keeps its own shape, as in browsers).
    function flowHeight(element, percent) {
        var factor = percent / 100;
        for (var parent = element.parentNode; parent && parent.nodeType === 1; parent = parent.parentNode) {
            var height = usedStyle(parent).height;
            var m = /^\s*([+-]?[\d.]+(?:e[+-]?\d+)?)(px|%|vh)\s*$/i.exec(height || '');
            if (!m) return undefined;
            var n = parseFloat(m[1]);
            if (m[2] === 'px') return cssNumber(n * factor) + 'px';
            if (m[2].toLowerCase() === 'vh') return cssNumber(n * factor) + 'vh';
            factor *= n / 100;
            if (parent.tagName === 'HTML') return cssNumber(factor * 100) + 'vh';
        }
        return undefined;
    }
    var pushed = {};
    // The script's own writes reach the engine each time; a change of the
    // sheets only what it changed.
    function pushScreenSide(name, text, onlyChanges) {
        if (onlyChanges && pushed[name] === text) return;
        pushed[name] = text;
        if (name === 'transform') applyScreenTransform(text);
        else native.setCanvasStyleText(name, text);
    }
    function placeScreenCanvas(canvas) {
        var declared = sheetDeclarations(canvas);
        var style = canvas.style;
        screenSides.forEach(function (name) {
            pushScreenSide(name, usedText(canvas, declared, name, style.__texts[name]), true);
        });
        pushScreenSide('transform', usedText(canvas, declared, 'transform', style.__values.transform || ''), true);
    }
    // Where the box the screen canvas is laid out in starts (see
    // layOutBoxes): the engine places it from there.
    function placeScreenContainer(at) {
        pushScreenSide('containerLeft', cssNumber(at.x) + 'px', true);
        pushScreenSide('containerTop', cssNumber(at.y) + 'px', true);
    }
    var screenCanvas = null;
    onStylesChanged(function () { if (screenCanvas) placeScreenCanvas(screenCanvas); });
    function applyScreenTransform(text) {
        var rotate = /^rotate\((-?\d+(?:\.\d+)?)deg\)/.exec(text);
        if (isTranslation(text)) {
            native.setCanvasStyleText('transform', text);
        } else if (rotate) {
            var angle = Number(rotate[1]);
            if (angle < 0) angle += 360;
            if (angle % 180 !== 0) native.setCanvasStyleTransform(0, 1, -1, 0, 0, 0);
        } else if (text.indexOf('matrix') === 0) {
            var n = (text.match(/-?\d*\.?\d+(?:e[+-]?\d+)?/gi) || []).map(Number);
            if (n.length >= 6) native.setCanvasStyleTransform(n[0], n[1], n[2], n[3], n[4], n[5]);
        }
    }
    function makeScreenStyle(canvas) {
        Object.defineProperty(canvas, '__screen', { value: true, configurable: true });
        screenCanvas = canvas;
        pushed = {};
        layersStale = true;
        var style = withStyle(canvas).style;
        // What the page wrote before the canvas became the screen canvas.
        var written = {};
        screenSides.concat(['margin', 'transform']).forEach(function (name) {
            var value = style[name];
            if (typeof value === 'string' && value !== '') written[name] = value;
            if (plainSides.indexOf(name) >= 0) delete style[name];
        });
        screenSides.forEach(function (name) {
            var read = name === 'width' ? screenRead(canvas, name, native.getCanvasStyleWidth)
                : name === 'height' ? screenRead(canvas, name, native.getCanvasStyleHeight) : null;
            defineScreenSide(style, name, read, function (text) {
                pushScreenSide(name, usedText(canvas, sheetDeclarations(canvas), name, text));
            });
        });
        Object.defineProperty(style, 'margin', {
            configurable: true, enumerable: false,
            get: function () {
                var sides = ['marginTop', 'marginRight', 'marginBottom', 'marginLeft'].map(function (n) { return style[n]; });
                return sides.indexOf('') >= 0 ? '' : sides.join(' ');
            },
            set: function (v) {
                var sides = marginSides(v === null || v === undefined ? '' : v);
                ['marginTop', 'marginRight', 'marginBottom', 'marginLeft'].forEach(function (n, i) {
                    style[n] = sides[i] === undefined ? '' : sides[i];
                });
            }
        });
        Object.defineProperty(style, 'transform', {
            configurable: true, enumerable: true,
            get: function () { return style.__values.transform || ''; },
            set: function (v) {
                var text = v === null || v === undefined ? '' : String(v);
                style.__values.transform = text;
                pushScreenSide('transform', usedText(canvas, sheetDeclarations(canvas), 'transform', text));
            }
        });
        if (written.margin !== undefined) style.margin = written.margin;
        screenSides.forEach(function (name) {
            if (written[name] !== undefined) style[name] = written[name];
        });
        if (written.transform) style.transform = written.transform;
        screenSides.concat(['transform']).forEach(function (name) {
            if (!(name in pushed)) pushed[name] = '';
        });
        placeScreenCanvas(canvas);
    }
    // The screen shows another canvas since this one left the page: its style
    // is its own again, with what the page wrote.
    CanvasProto.onLeaveScreen = function () {
        native.releaseMainCanvas(this);
        if (!isScreenCanvas(this)) return;
        delete this.__screen;
        if (screenCanvas === this) screenCanvas = null;
        var style = this.style;
        var kept = {};
        plainSides.forEach(function (name) { kept[name] = style[name]; });
        screenSides.concat(['margin', 'transform']).forEach(function (name) { delete style[name]; });
        plainSides.forEach(function (name) { if (kept[name] !== '' && name !== 'margin') style[name] = kept[name]; });
    };
    // A canvas of the markup becomes the screen canvas when it first asks for
    // a context (the engine attaches it then): from then on its style places
    // it on the screen, as for a canvas script adds to the page. It is placed
    // before the context is made, which keeps a drawing buffer of its own
    // when its box is not of its size.
    var sharedGetContext = CanvasProto.getContext;
    var contextTypes = ['webgl', 'experimental-webgl', '2d'];
    if (native.WebGL2RenderingContext) contextTypes.push('webgl2');
    if (typeof sharedGetContext === 'function') {
        CanvasProto.getContext = function (type, attributes) {
            if (!this.__context && this.parentNode && contextTypes.indexOf(type) >= 0 &&
                native.markMainCanvas(this)) makeScreenStyle(this);
            var context = sharedGetContext.apply(this, arguments);
            if (context && this.parentNode && native.markMainCanvas(this)) makeScreenStyle(this);
            return context;
        };
    }
    CanvasProto.onAddToDocument = function () {
        if (!native.markMainCanvas(this)) return;
        makeScreenStyle(this);
        var context = this.__context;
        if (context && this.__contextKind !== 0 && typeof context.drawToDrawingBuffer === 'function') {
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


    // The page's picture ------------------------------------------------------
    // Every canvas CSS shows (in the page, neither it nor an ancestor
    // display: none, not visibility: hidden, inside the window), in CSS's
    // painting order (stacking contexts nested, z-index on positioned boxes,
    // then the page's order), at its box with its own background colour,
    // over the page's background (the root element's, else the body's, as
    // CSS propagates it), the canvases under an element faded by opacity
    // faded as one picture: the engine composites them. Worked out again
    // after a frame only when something that places or shows them may have
    // changed: the tree, the sheets, the window, or what an inline style or
    // a canvas's size says.
    var layersStale = true, pageLayers = [], watched = [], watchedKey = '';
    var WATCHED = ['display', 'visibility', 'zIndex', 'position', 'left', 'top', 'right', 'bottom', 'width',
        'height', 'transform', 'margin', 'marginLeft', 'marginTop', 'background', 'backgroundColor', 'pointerEvents',
        'opacity'];
    onStylesChanged(function () { layersStale = true; });
    function colourOf(text) {
        var rgba = parseColourText(text);
        return rgba === undefined ? 0 : rgba >>> 0;
    }
    function isShown(canvas) {
        for (var n = canvas; n && n.nodeType === 1; n = n.parentNode) {
            if (computedValue(n, 'display') === 'none') return false;
        }
        return !/^(hidden|collapse)$/.test(computedValue(canvas, 'visibility'));
    }
    function watchedState() {
        var parts = [window.innerWidth, window.innerHeight];
        for (var i = 0; i < watched.length; i++) {
            var element = watched[i];
            if (element.tagName === 'CANVAS') parts.push(element.width, element.height);
            var style = Object.prototype.hasOwnProperty.call(element, 'style') ? element.style : null;
            if (!style) continue;
            for (var k = 0; k < WATCHED.length; k++) parts.push(style[WATCHED[k]]);
        }
        return parts.join('|');
    }
    // How an element takes part in painting: its opacity, whether it is
    // positioned, its z-index (on a positioned box only) and whether it
    // makes a stacking context of its own (a positioned box with a
    // z-index, a fixed or sticky one, one faded or transformed).
    function paintingOf(element) {
        var position = computedValue(element, 'position');
        var positioned = position !== 'static';
        var z = computedValue(element, 'zIndex');
        var zIndex = positioned && /^[+-]?\d+$/.test(z) ? parseInt(z, 10) : null;
        var opacity = parseFloat(computedValue(element, 'opacity'));
        if (!(opacity >= 0)) opacity = 1;
        var transform = usedStyle(element).getPropertyValue('transform');
        return {
            positioned: positioned, z: zIndex || 0, opacity: opacity,
            context: zIndex !== null || position === 'fixed' || position === 'sticky' || opacity < 1 ||
                (transform !== '' && !/^\s*none\s*$/i.test(transform))
        };
    }
    // Where a canvas paints, as a list to compare: at each stacking context
    // from the root down, the layer of the item it paints in (negative
    // z-index, blocks in the flow, inline boxes in the flow, positioned at
    // z-index 0 or auto, positive z-index), the z-index and the item's place
    // in the page. The item is the outermost stacking context under that
    // context, else the innermost positioned box (whose content in the flow
    // it paints), else the canvas in the flow.
    function paintingKey(canvas, orderOf, painting) {
        var chain = [];
        for (var n = canvas; n && n.nodeType === 1 && n.parentNode && n.parentNode.nodeType === 1; n = n.parentNode) {
            chain.unshift(n);
        }
        var key = [];
        var start = 0;
        while (start < chain.length) {
            var item = -1;
            for (var i = start; i < chain.length; i++) {
                if (painting(chain[i]).context) { item = i; break; }
            }
            var context = item >= 0;
            if (!context) {
                for (var k = chain.length - 1; k >= start; k--) {
                    if (painting(chain[k]).positioned) { item = k; break; }
                }
            }
            if (item < 0) {
                var block = computedValue(canvas, 'display') === 'block';
                key.push(block ? 1 : 2, 0, orderOf(canvas));
                break;
            }
            var p = painting(chain[item]);
            key.push(p.z < 0 ? 0 : p.z > 0 ? 4 : 3, p.z, orderOf(chain[item]));
            if (!context) break;
            start = item + 1;
        }
        return key;
    }
    function compareKeys(a, b) {
        for (var i = 0; i < a.length && i < b.length; i++) {
            if (a[i] !== b[i]) return a[i] - b[i];
        }
        return a.length - b.length;
    }
    function layOutPage() {
        var doc = window.document;
        var seen = [];
        function watch(element) { if (element && seen.indexOf(element) < 0) seen.push(element); }
        var entries = [];
        var width = window.innerWidth, height = window.innerHeight;
        var paintings = new Map();
        function painting(element) {
            var p = paintings.get(element);
            if (!p) paintings.set(element, p = paintingOf(element));
            return p;
        }
        var order = null;
        function orderOf(element) {
            if (!order) {
                order = new Map();
                var all = doc.getElementsByTagName('*');
                for (var i = 0; i < all.length; i++) order.set(all[i], i);
            }
            return order.get(element) || 0;
        }
        // The elements faded by opacity, each with the one it is in.
        var groups = [], groupIndex = new Map();
        function groupOf(canvas) {
            var faded = [];
            for (var n = canvas; n && n.nodeType === 1; n = n.parentNode) {
                if (painting(n).opacity < 1) faded.unshift(n);
            }
            var parent = -1;
            faded.forEach(function (element) {
                var index = groupIndex.get(element);
                if (index === undefined) {
                    index = groups.length / 2;
                    groupIndex.set(element, index);
                    groups.push(parent, painting(element).opacity);
                }
                parent = index;
            });
            return parent;
        }
        var laidOut = layOutBoxes();
        if (laidOut.screenContainer) placeScreenContainer(laidOut.screenContainer);
        function inWindow(box) {
            return box.width > 0 && box.height > 0 && box.left < width && box.top < height &&
                box.left + box.width > 0 && box.top + box.height > 0;
        }
        laidOut.canvases.forEach(function (b) {
            var canvas = b.canvas;
            for (var n = canvas; n && n.nodeType === 1; n = n.parentNode) watch(n);
            var box = isScreenCanvas(canvas) ? canvas.getBoundingClientRect() : b;
            if (!inWindow(box) || !isShown(canvas)) return;
            entries.push({
                canvas: canvas, element: canvas, box: box, key: paintingKey(canvas, orderOf, painting),
                background: colourOf(computedValue(canvas, 'backgroundColor')),
                events: computedValue(canvas, 'pointerEvents') !== 'none'
            });
        });
        // Other elements' backgrounds, painted as a canvas of theirs in the
        // flow would be, under what they hold; they take no events here.
        laidOut.backgrounds.forEach(function (b) {
            for (var n = b.element; n && n.nodeType === 1; n = n.parentNode) watch(n);
            if (!inWindow(b) || /^(hidden|collapse)$/.test(computedValue(b.element, 'visibility'))) return;
            entries.push({ canvas: null, element: b.element, box: b, key: paintingKey(b.element, orderOf, painting),
                background: b.background, events: false });
        });
        var root = doc && doc.documentElement, body = doc && doc.body;
        watch(root);
        watch(body);
        var background = root ? colourOf(computedValue(root, 'backgroundColor')) : 0;
        if (!(background & 255) && body) background = colourOf(computedValue(body, 'backgroundColor'));
        // A faded root fades the page's background with the rest, over the
        // white a browser's view shows under the page.
        if (root && painting(root).opacity < 1 && (background & 255)) {
            entries.push({ canvas: null, element: root, box: { left: 0, top: 0, width: width, height: height },
                key: [], background: background, events: false });
            background = 0xFFFFFFFF;
        }
        // Ties (an element and what it holds) go by the page's order.
        entries.forEach(function (e) { e.key.push(orderOf(e.element)); });
        entries.sort(function (a, b) { return compareKeys(a.key, b.key); });
        watched = seen;
        watchedKey = watchedState();
        pageLayers = entries;
        var flat = [];
        entries.forEach(function (e) {
            flat.push(e.canvas, e.box.left, e.box.top, e.box.width, e.box.height, e.background, groupOf(e.element));
        });
        if (typeof native.setPageLayers === 'function') native.setPageLayers(background, flat, groups);
    }
    function updatePageLayers() {
        if (!layersStale && watchedState() === watchedKey) return;
        layersStale = false;
        layOutPage();
    }
    var tickedBeforeLayers = native.onTick;
    native.onTick = function () {
        var result = tickedBeforeLayers.apply(this, arguments);
        updatePageLayers();
        return result;
    };
    // The topmost canvas shown at (x, y) that takes pointer events (not
    // pointer-events: none), or null.
    function canvasAt(x, y) {
        updatePageLayers();
        for (var i = pageLayers.length - 1; i >= 0; i--) {
            var e = pageLayers[i];
            if (!e.events) continue;
            var r = e.canvas.getBoundingClientRect();
            if (x >= r.left && x < r.left + r.width && y >= r.top && y < r.top + r.height) return e.canvas;
        }
        return null;
    }
