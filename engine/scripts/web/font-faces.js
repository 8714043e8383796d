    // takes: domError, document, fontStretchPercents, native, window
    // gives: whenFontsLoaded
    // Web fonts ------------------------------------------------------------------
    // FontFace and document.fonts. A face's file (from its URL, fetched as
    // the page's other files are, or from the bytes given) is handed to the
    // engine's font registry; once the face is loaded and in document.fonts
    // its family names that file for the 2D context's text, which takes it
    // at its next draw or measure.
    native.fontMapping = native.fontMapping || {};
    native.fontMappingVersion = native.fontMappingVersion || 0;
    // The loaded faces of each family in the set, with their weights and
    // styles, from which the 2D context picks one as CSS font matching does.
    native.fontFaces = native.fontFaces || {};
    var faceSet = [];
    function FontFace(family, source, descriptors) {
        if (!(this instanceof FontFace))
            throw new TypeError("Failed to construct 'FontFace': Please use the 'new' operator, this DOM object constructor cannot be called as a function.");
        if (arguments.length < 2)
            throw new TypeError("Failed to construct 'FontFace': 2 arguments required, but only " + arguments.length + ' present.');
        var d = descriptors || {};
        var self = this;
        this.family = String(family);
        this.style = d.style !== undefined ? String(d.style) : 'normal';
        this.weight = d.weight !== undefined ? String(d.weight) : 'normal';
        this.stretch = d.stretch !== undefined ? String(d.stretch) : 'normal';
        this.unicodeRange = d.unicodeRange !== undefined ? String(d.unicodeRange) : 'U+0-10FFFF';
        this.featureSettings = d.featureSettings !== undefined ? String(d.featureSettings) : 'normal';
        this.display = d.display !== undefined ? String(d.display) : 'auto';
        var state = { status: 'unloaded', path: '', url: null, bytes: null };
        Object.defineProperty(this, '__face', { value: state });
        Object.defineProperty(this, 'status', { enumerable: true, configurable: true, get: function () { return state.status; } });
        var settle;
        var loaded = new Promise(function (resolve, reject) { settle = { resolve: resolve, reject: reject }; });
        // A rejection nobody waits for is not reported as unhandled.
        loaded.catch(function () {});
        Object.defineProperty(this, 'loaded', { enumerable: true, configurable: true, get: function () { return loaded; } });
        state.settle = function (ok, error) {
            state.status = ok ? 'loaded' : 'error';
            if (ok) settle.resolve(self); else settle.reject(error);
            if (ok) faceReady(self);
            // The set's events name the faces of the set that finished while
            // it was loading, not every face it holds: a face added already
            // loaded is not among them however the loads interleave.
            if (loadingFaces && faceSet.indexOf(self) >= 0) loadingFaces.push(self);
            setLoadingDone();
        };
        if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) {
            // Bytes are read at once, as browsers do.
            state.status = 'loading';
            readBytes(this, source instanceof ArrayBuffer ? source : source.buffer.slice(source.byteOffset, source.byteOffset + source.byteLength));
        } else {
            var m = /url\(\s*(?:"([^"]*)"|'([^']*)'|([^)\s]*))\s*\)/.exec(String(source));
            if (m) state.url = m[1] !== undefined ? m[1] : m[2] !== undefined ? m[2] : m[3];
            else {
                state.status = 'error';
                settle.reject(domError('SyntaxError', "Failed to construct 'FontFace': The source provided ('" + source + "') could not be parsed as a value list."));
            }
        }
    }
    function readBytes(face, buffer) {
        var state = face.__face;
        var info = {};
        try { info = JSON.parse(native.gameLoadFontData(buffer)) || {}; } catch (e) { info = {}; }
        if (!info.path || !info.name) {
            state.settle(false, domError('SyntaxError', 'Failed to load font: the font data could not be decoded.'));
            return;
        }
        state.path = info.path;
        state.settle(true);
    }
    FontFace.prototype.load = function () {
        var face = this, state = this.__face;
        if (state.status !== 'unloaded') return this.loaded;
        state.status = 'loading';
        setLoading();
        window.fetch(state.url).then(function (response) {
            if (!response.ok) throw new Error('status ' + response.status);
            return response.arrayBuffer();
        }).then(function (buffer) {
            readBytes(face, buffer);
        }, function () {
            state.settle(false, domError('NetworkError', 'A network error occurred.'));
        });
        return this.loaded;
    };
    // A weight descriptor ("bold", "300", "100 900") as its range.
    function weightRange(text) {
        var words = String(text).trim().toLowerCase().split(/\s+/).map(function (w) {
            return w === 'normal' ? 400 : w === 'bold' ? 700 : Number(w);
        });
        var lo = words[0], hi = words.length > 1 ? words[1] : words[0];
        if (!(lo >= 1 && lo <= 1000)) lo = hi = 400;
        if (!(hi >= 1 && hi <= 1000)) hi = lo;
        return [Math.min(lo, hi), Math.max(lo, hi)];
    }
    // A stretch descriptor ("condensed", "75%", "75% 125%") as its range of
    // percentages.
    function stretchRange(text) {
        var words = String(text).trim().toLowerCase().split(/\s+/).map(function (w) {
            return fontStretchPercents[w] !== undefined ? fontStretchPercents[w] : /%$/.test(w) ? parseFloat(w) : NaN;
        });
        var lo = words[0], hi = words.length > 1 ? words[1] : words[0];
        if (!(lo > 0)) lo = hi = 100;
        if (!(hi > 0)) hi = lo;
        return [Math.min(lo, hi), Math.max(lo, hi)];
    }
    function styleOf(text) {
        var s = String(text).trim().toLowerCase().split(/\s+/)[0];
        return s === 'italic' || s === 'oblique' ? s : 'normal';
    }
    // A loaded face in the set gives its family its file.
    function faceReady(face) {
        if (faceSet.indexOf(face) < 0 || face.__face.status !== 'loaded') return;
        var family = face.family;
        var list = (native.fontFaces[family] || []).filter(function (f) { return f.face !== face; });
        list.push({ face: face, path: face.__face.path, weight: weightRange(face.weight), style: styleOf(face.style),
            stretch: stretchRange(face.stretch) });
        native.fontFaces[family] = list;
        native.fontMapping[family] = face.__face.path;
        native.fontMappingVersion++;
    }
    function faceGone(face) {
        var list = (native.fontFaces[face.family] || []).filter(function (f) { return f.face !== face; });
        if (list.length) native.fontFaces[face.family] = list;
        else delete native.fontFaces[face.family];
        if (native.fontMapping[face.family] === face.__face.path) {
            delete native.fontMapping[face.family];
            faceSet.forEach(faceReady);
        }
        native.fontMappingVersion++;
    }
    window.FontFace = FontFace;

    // The families of a CSS font shorthand.
    function familiesOf(font, method) {
        var m = /(?:^|\s)[+]?(?:\d+\.?\d*|\.\d+)(?:px|pt|pc|in|cm|mm|q|em|rem|ex|ch|%)(?:\s*\/\s*\S+)?\s+(.+)$/i.exec(String(font).trim());
        if (!m) throw domError('SyntaxError', "Failed to execute '" + method + "' on 'FontFaceSet': Could not resolve '" + font + "' as a font.");
        return m[1].split(',').map(function (f) { return f.trim().replace(/^["']|["']$/g, ''); });
    }
    function matching(font, method) {
        cssUpToDate();
        var families = familiesOf(font, method);
        return faceSet.filter(function (f) { return families.indexOf(f.family) >= 0; });
    }
    var listeners = {};
    var fonts = {
        onloading: null, onloadingdone: null, onloadingerror: null,
        get size() { cssUpToDate(); return faceSet.length; },
        get status() { cssUpToDate(); return faceSet.some(function (f) { return f.status === 'loading'; }) ? 'loading' : 'loaded'; },
        add: function (face) {
            if (!(face instanceof FontFace))
                throw new TypeError("Failed to execute 'add' on 'FontFaceSet': parameter 1 is not of type 'FontFace'.");
            if (faceSet.indexOf(face) < 0) {
                faceSet.push(face);
                faceReady(face);
            }
            return fonts;
        },
        delete: function (face) {
            var at = faceSet.indexOf(face);
            if (at < 0 || (face instanceof FontFace && face.__face.rule)) return false;
            faceSet.splice(at, 1);
            faceGone(face);
            return true;
        },
        clear: function () { faceSet.slice().forEach(function (f) { fonts.delete(f); }); },
        has: function (face) { cssUpToDate(); return faceSet.indexOf(face) >= 0; },
        forEach: function (callback, thisArg) {
            cssUpToDate();
            faceSet.slice().forEach(function (f) { callback.call(thisArg, f, f, fonts); });
        },
        values: function () { cssUpToDate(); return faceSet.slice()[Symbol.iterator](); },
        // Whether text in the font can be drawn now: no face of its families
        // is still to load.
        check: function (font) {
            return matching(font, 'check').every(function (f) { return f.status === 'loaded'; });
        },
        load: function (font) {
            var faces;
            try { faces = matching(font, 'load'); } catch (e) { return Promise.reject(e); }
            return Promise.all(faces.map(function (f) { return f.load(); }));
        },
        addEventListener: function (type, listener) {
            (listeners[type] = listeners[type] || []).push(listener);
        },
        removeEventListener: function (type, listener) {
            var list = listeners[type] || [];
            var at = list.indexOf(listener);
            if (at >= 0) list.splice(at, 1);
        }
    };
    fonts.keys = fonts.values;
    fonts[Symbol.iterator] = fonts.values;
    // Settled once no face is loading (a new promise while one is).
    var pendingReady = null, pendingResolve = null;
    Object.defineProperty(fonts, 'ready', {
        get: function () {
            if (pendingReady) return pendingReady;
            if (fonts.status !== 'loading') return Promise.resolve(fonts);
            pendingReady = new Promise(function (resolve) { pendingResolve = resolve; });
            return pendingReady;
        }
    });
    function fire(type, faces) {
        var event = { type: type, target: fonts, fontfaces: faces };
        var handler = fonts['on' + type];
        if (typeof handler === 'function') handler.call(fonts, event);
        (listeners[type] || []).slice().forEach(function (l) {
            if (typeof l === 'function') l.call(fonts, event); else if (l && typeof l.handleEvent === 'function') l.handleEvent(event);
        });
    }
    var loadingFaces = null;
    function setLoading() {
        if (loadingFaces) return;
        loadingFaces = [];
        fire('loading', []);
    }
    function setLoadingDone() {
        if (!loadingFaces || fonts.status === 'loading') return;
        var done = loadingFaces.filter(function (f) { return f.status === 'loaded'; });
        var failed = loadingFaces.filter(function (f) { return f.status === 'error'; });
        loadingFaces = null;
        window.setTimeout(function () {
            fire('loadingdone', done);
            if (failed.length) fire('loadingerror', failed);
            if (pendingResolve) pendingResolve(fonts);
            pendingReady = pendingResolve = null;
        }, 0);
    }
    window.FontFaceSet = function FontFaceSet() { throw new TypeError('Illegal constructor'); };
    Object.defineProperty(document, 'fonts', { value: fonts, configurable: true });

    // The @font-face rules in force are faces of the set too, as browsers
    // keep them: listed before the page's own, loaded once the page asks for
    // their font (fonts.load, or text set in it on a 2D context), never
    // deleted by script, and gone with their rule.
    var cssFaces = [];
    function cssUpToDate() {
        if (typeof native.stylesUpToDate === 'function') native.stylesUpToDate();
    }
    function unquoted(text) {
        return String(text || '').trim().replace(/^"([^"]*)"$|^'([^']*)'$/, '$1$2');
    }
    function cssFace(rule) {
        var style = rule.style;
        var family = unquoted(style.getPropertyValue('font-family'));
        var m = /url\(\s*(?:"([^"]*)"|'([^']*)'|([^)\s]*))\s*\)/.exec(style.getPropertyValue('src'));
        if (!family || !m) return null;
        var url = m[1] !== undefined ? m[1] : m[2] !== undefined ? m[2] : m[3];
        // A sheet's addresses are its own file's, a <style>'s the page's.
        var sheet = rule.parentStyleSheet;
        try { url = new window.URL(url, sheet && sheet.href ? sheet.href : window.location.href).href; } catch (e) {}
        var descriptors = {};
        [['weight', 'font-weight'], ['style', 'font-style'], ['stretch', 'font-stretch'],
            ['unicodeRange', 'unicode-range'], ['display', 'font-display']].forEach(function (d) {
            var value = style.getPropertyValue(d[1]);
            if (value) descriptors[d[0]] = value;
        });
        var face = new FontFace(family, 'url("' + url.replace(/"/g, '%22') + '")', descriptors);
        face.__face.rule = rule;
        return face;
    }
    native.onFontFaceRules = function (rules) {
        var now = rules.map(function (rule) {
            for (var i = 0; i < cssFaces.length; i++) if (cssFaces[i].__face.rule === rule) return cssFaces[i];
            return cssFace(rule);
        }).filter(function (face) { return face; });
        var own = faceSet.filter(function (face) { return !face.__face.rule; });
        var gone = cssFaces.filter(function (face) { return now.indexOf(face) < 0; });
        cssFaces = now;
        faceSet.length = 0;
        Array.prototype.push.apply(faceSet, now.concat(own));
        gone.forEach(faceGone);
        now.forEach(faceReady);
    };
    // Text set in a family of unloaded @font-face rules starts their loads;
    // it is drawn in the fallback until they end.
    native.fontWanted = function (families) {
        cssUpToDate();
        if (!cssFaces.length) return;
        cssFaces.forEach(function (face) {
            if (face.status === 'unloaded' && families.indexOf(face.family) >= 0) face.load();
        });
    };
    // The families an element's style names, in lower case.
    function familiesStyledIn(style) {
        var list = style.getPropertyValue('font-family');
        if (!list) {
            // The shorthand ends with the list, after the size.
            var m = /\d(?:px|pt|em|rem|%|ex|ch|vw|vh|pc|in|cm|mm|q)?(?:\s*\/\s*\S+)?\s+(.+)$/i.exec(style.getPropertyValue('font'));
            list = m ? m[1] : '';
        }
        return list.split(',').map(function (name) { return unquoted(name).toLowerCase(); });
    }
    // As in browsers, the window's load waits for the @font-face faces the
    // document's elements are styled in (the loads start once the markup
    // is in, hidden elements included) and for those already loading.
    function whenFontsLoaded(f) {
        cssUpToDate();
        if (!cssFaces.length || typeof window.getComputedStyle !== 'function') return f();
        var used = {};
        var elements = document.getElementsByTagName('*');
        for (var i = 0; i < elements.length; i++) {
            var element = elements.item(i);
            familiesStyledIn(window.getComputedStyle(element)).forEach(function (name) { used[name] = true; });
        }
        cssFaces.forEach(function (face) {
            if (face.status === 'unloaded' && used[face.family.toLowerCase()]) face.load();
        });
        var loading = cssFaces.filter(function (face) { return face.status === 'loading'; });
        if (!loading.length) return f();
        Promise.all(loading.map(function (face) { return face.loaded.then(null, function () {}); })).then(f);
    }
