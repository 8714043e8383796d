    // takes: ElementProto, Event, Style, cssNumber, dispatch, domError, laidOutPixels, native, parseColourText, resolveUrl, requestUrl, window
    // gives: computedValue, ensureStyles, sheetDeclarations, usedStyle, onStylesChanged, styleSheetList, marginSides
    // Style sheets --------------------------------------------------------------------
    // The page's <style> elements and <link rel="stylesheet"> (fetched
    // through the engine's network and cache), in document order, with
    // their @media and @import rules, as CSSOM objects; the style rules in
    // force go to the engine, which matches and cascades them per element
    // (the inline style is laid over them here). @font-face and other
    // at-rules are kept as written (fontFaceRules gives those in force).
    function parser() { return native.DomParser; }
    var STYLE_RULE = 1, IMPORT_RULE = 3, MEDIA_RULE = 4, FONT_FACE_RULE = 5;
    function CSSRule() { throw new TypeError('Illegal constructor'); }
    [['STYLE_RULE', 1], ['CHARSET_RULE', 2], ['IMPORT_RULE', 3], ['MEDIA_RULE', 4], ['FONT_FACE_RULE', 5],
        ['PAGE_RULE', 6]].forEach(function (pair) {
        CSSRule[pair[0]] = pair[1];
        CSSRule.prototype[pair[0]] = pair[1];
    });
    function CSSStyleRule() { throw new TypeError('Illegal constructor'); }
    function CSSMediaRule() { throw new TypeError('Illegal constructor'); }
    function CSSImportRule() { throw new TypeError('Illegal constructor'); }
    function CSSFontFaceRule() { throw new TypeError('Illegal constructor'); }
    function CSSStyleSheet() { throw new TypeError('Illegal constructor'); }
    function StyleSheetList() { throw new TypeError('Illegal constructor'); }
    [CSSStyleRule, CSSMediaRule, CSSImportRule, CSSFontFaceRule].forEach(function (C) {
        C.prototype = Object.create(CSSRule.prototype);
        C.prototype.constructor = C;
    });

    // What changes the rules in force: the page's styles are worked out
    // again when next needed.
    var stylesVersion = 1;
    var changeListeners = [];
    function rulesChanged() {
        stylesVersion++;
        ensureStyles();
    }
    function onStylesChanged(listener) { changeListeners.push(listener); }

    function declarationStyle(declarations, owner) {
        var style = new Style(null);
        declarations.forEach(function (d) { style.setProperty(d[0], d[1], d[2] ? 'important' : ''); });
        Object.defineProperty(style, '__onChange', { value: function () { owner.__declarations = null; rulesChanged(); } });
        return style;
    }
    function ruleDeclarations(rule) {
        if (!rule.__declarations) {
            var p = parser();
            rule.__declarations = p ? JSON.parse(p.parseDeclarations(rule.style.cssText)) : [];
        }
        return rule.__declarations;
    }
    function mediaList(text) {
        return { mediaText: text, toString: function () { return this.mediaText; } };
    }
    function mediaMatches(text) {
        return !text || window.matchMedia(text).matches;
    }
    function ruleList(rules) {
        rules.item = function (i) { return this[i] === undefined ? null : this[i]; };
        return rules;
    }
    // A rule of the engine's parse ([kind, prelude, declarations, rules,
    // name, media, block]) as its CSSOM object.
    function makeRule(parsed, sheet, parent) {
        var rule;
        if (parsed[0] === STYLE_RULE) {
            rule = Object.create(CSSStyleRule.prototype);
            rule.__selectorText = parsed[1];
            rule.__declarations = parsed[2];
            Object.defineProperty(rule, 'style', { value: declarationStyle(parsed[2], rule), enumerable: true });
        } else if (parsed[0] === MEDIA_RULE) {
            rule = Object.create(CSSMediaRule.prototype);
            rule.media = mediaList(parsed[1]);
            rule.cssRules = ruleList([]);
            parsed[3].forEach(function (inner) { rule.cssRules.push(makeRule(inner, sheet, rule)); });
        } else if (parsed[0] === IMPORT_RULE) {
            rule = Object.create(CSSImportRule.prototype);
            rule.href = parsed[1];
            rule.media = mediaList(parsed[5]);
            rule.styleSheet = null;
            loadImport(rule, sheet);
        } else {
            rule = Object.create(parsed[4] === 'font-face' ? CSSFontFaceRule.prototype : CSSRule.prototype);
            rule.__name = parsed[4];
            rule.__prelude = parsed[1];
            rule.__block = parsed[6];
            if (parsed[4] === 'font-face') {
                Object.defineProperty(rule, 'style', { value: declarationStyle(parsed[2], rule), enumerable: true });
            }
        }
        Object.defineProperty(rule, 'parentStyleSheet', { value: sheet, configurable: true });
        Object.defineProperty(rule, 'parentRule', { value: parent || null, configurable: true });
        return rule;
    }
    Object.defineProperty(CSSRule.prototype, 'type', { get: function () { return 0; }, configurable: true });
    Object.defineProperty(CSSStyleRule.prototype, 'type', { get: function () { return STYLE_RULE; } });
    Object.defineProperty(CSSMediaRule.prototype, 'type', { get: function () { return MEDIA_RULE; } });
    Object.defineProperty(CSSImportRule.prototype, 'type', { get: function () { return IMPORT_RULE; } });
    Object.defineProperty(CSSFontFaceRule.prototype, 'type', { get: function () { return FONT_FACE_RULE; } });
    Object.defineProperty(CSSStyleRule.prototype, 'selectorText', {
        configurable: true, enumerable: true,
        get: function () { return this.__selectorText; },
        set: function (text) {
            var p = parser();
            var parsed = p ? p.parseStyleRule(String(text) + '{}') : null;
            if (!parsed) return;
            parsed = JSON.parse(parsed);
            if (parsed[0] !== STYLE_RULE) return;
            this.__selectorText = parsed[1];
            rulesChanged();
        }
    });
    function blockText(style) {
        var text = style.cssText;
        return text ? ' ' + text + ' ' : ' ';
    }
    Object.defineProperty(CSSStyleRule.prototype, 'cssText', {
        configurable: true, enumerable: true,
        get: function () { return this.__selectorText + ' {' + blockText(this.style) + '}'; }
    });
    Object.defineProperty(CSSMediaRule.prototype, 'conditionText', {
        configurable: true, enumerable: true, get: function () { return this.media.mediaText; }
    });
    Object.defineProperty(CSSMediaRule.prototype, 'cssText', {
        configurable: true, enumerable: true,
        get: function () {
            var inner = Array.prototype.map.call(this.cssRules, function (r) { return '  ' + r.cssText + '\n'; }).join('');
            return '@media ' + this.media.mediaText + ' {\n' + inner + '}';
        }
    });
    Object.defineProperty(CSSImportRule.prototype, 'cssText', {
        configurable: true, enumerable: true,
        get: function () { return '@import url("' + this.href + '")' + (this.media.mediaText ? ' ' + this.media.mediaText : '') + ';'; }
    });
    Object.defineProperty(CSSRule.prototype, 'cssText', {
        configurable: true, enumerable: true,
        get: function () {
            if (this.style) return '@' + this.__name + ' {' + blockText(this.style) + '}';
            return '@' + this.__name + (this.__prelude ? ' ' + this.__prelude : '') + ' {' + this.__block + '}';
        }
    });

    function makeSheet(owner, href, text) {
        var sheet = Object.create(CSSStyleSheet.prototype);
        Object.defineProperty(sheet, '__state', { value: { disabled: false, owner: owner, href: href || null } });
        var media = owner && owner.getAttribute ? owner.getAttribute('media') : null;
        sheet.media = mediaList(media || '');
        sheet.cssRules = ruleList([]);
        var p = parser();
        var parsed = p ? JSON.parse(p.parseStyleSheet(text)) : [];
        parsed.forEach(function (r) { sheet.cssRules.push(makeRule(r, sheet, null)); });
        return sheet;
    }
    Object.defineProperty(CSSStyleSheet.prototype, 'ownerNode', { get: function () { return this.__state.owner; } });
    Object.defineProperty(CSSStyleSheet.prototype, 'href', { get: function () { return this.__state.href; } });
    Object.defineProperty(CSSStyleSheet.prototype, 'type', { get: function () { return 'text/css'; } });
    Object.defineProperty(CSSStyleSheet.prototype, 'rules', { get: function () { return this.cssRules; } });
    Object.defineProperty(CSSStyleSheet.prototype, 'disabled', {
        get: function () { return this.__state.disabled; },
        set: function (value) {
            if (this.__state.disabled === !!value) return;
            this.__state.disabled = !!value;
            rulesChanged();
        }
    });
    // insertRule and deleteRule of a sheet (owner 'CSSStyleSheet') and of a
    // @media rule ('CSSMediaRule'), whose rules are `list`.
    function insertRule(list, owner, sheet, parent, args) {
        if (args.length < 1) {
            throw new TypeError("Failed to execute 'insertRule' on '" + owner + "': 1 argument required, but only 0 present.");
        }
        var text = String(args[0]);
        var at = args[1] === undefined ? 0 : Number(args[1]) >>> 0;
        if (at > list.length) {
            throw domError('IndexSizeError', "Failed to execute 'insertRule' on '" + owner + "': The index provided (" +
                at + ') is larger than the maximum index (' + list.length + ').');
        }
        var p = parser();
        var parsed = p ? p.parseStyleRule(text) : null;
        if (!parsed) {
            throw domError('SyntaxError', "Failed to execute 'insertRule' on '" + owner + "': Failed to parse the rule '" +
                text + "'.");
        }
        list.splice(at, 0, makeRule(JSON.parse(parsed), sheet, parent));
        rulesChanged();
        return at;
    }
    function deleteRule(list, owner, args) {
        if (args.length < 1) {
            throw new TypeError("Failed to execute 'deleteRule' on '" + owner + "': 1 argument required, but only 0 present.");
        }
        var at = Number(args[0]) >>> 0;
        if (at >= list.length) {
            throw domError('IndexSizeError', "Failed to execute 'deleteRule' on '" + owner + "': The index provided (" + at +
                ') is larger than the maximum index (' + (list.length - 1) + ').');
        }
        list.splice(at, 1);
        rulesChanged();
    }
    CSSStyleSheet.prototype.insertRule = function () {
        return insertRule(this.cssRules, 'CSSStyleSheet', this, null, arguments);
    };
    CSSStyleSheet.prototype.deleteRule = function () { deleteRule(this.cssRules, 'CSSStyleSheet', arguments); };
    CSSStyleSheet.prototype.addRule = function (selector, block, index) {
        var at = index === undefined ? this.cssRules.length : index;
        this.insertRule(String(selector) + ' { ' + (block === undefined ? '' : String(block)) + ' }', at);
        return -1;
    };
    CSSStyleSheet.prototype.removeRule = function (index) { this.deleteRule(index === undefined ? 0 : index); };
    CSSMediaRule.prototype.insertRule = function () {
        return insertRule(this.cssRules, 'CSSMediaRule', this.parentStyleSheet, this, arguments);
    };
    CSSMediaRule.prototype.deleteRule = function () { deleteRule(this.cssRules, 'CSSMediaRule', arguments); };

    // Fetches a sheet through the engine's network and cache: `done(text)`,
    // text null when it could not be had. A fetch still under way is in
    // pendingFetches until then.
    var pendingFetches = [];
    function fetchSheet(url, done) {
        var xhr = new window.XMLHttpRequest();
        var entry = { settled: false, takenOver: false };
        function finish(text) {
            if (entry.settled) return;
            entry.settled = true;
            var at = pendingFetches.indexOf(entry);
            if (at >= 0) pendingFetches.splice(at, 1);
            done(text);
        }
        function answer(x) { return x.status >= 200 && x.status < 300 ? String(x.responseText) : null; }
        // A page script must not run before the sheets above it are in: the
        // load still under way gives way to one that waits for the answer.
        entry.finishNow = function () {
            entry.takenOver = true;
            try { xhr.abort(); } catch (e) { /* already over */ }
            var now = new window.XMLHttpRequest();
            try {
                now.open('GET', url, false);
                now.send();
                finish(answer(now));
            } catch (e) {
                finish(null);
            }
        };
        pendingFetches.push(entry);
        try {
            xhr.open('GET', url);
            xhr.onload = function () { if (!entry.takenOver) finish(answer(xhr)); };
            xhr.onerror = function () { if (!entry.takenOver) finish(null); };
            xhr.send();
        } catch (e) {
            finish(null);
        }
    }
    // Before a page script runs: the sheets of the page so far (and what
    // they import) are loaded, as browsers hold such a script until they
    // are, so that it reads the sizes and styles they give.
    function sheetsBeforeScript() {
        ensureStyles();
        while (pendingFetches.length) pendingFetches[0].finishNow();
    }
    function loadImport(rule, sheet) {
        var base = sheet && sheet.href ? sheet.href : window.location.href;
        var url = resolveUrl(rule.href, base);
        if (!url) return;
        fetchSheet(url, function (text) {
            if (text === null) return;
            rule.styleSheet = makeSheet(null, url, text);
            rulesChanged();
        });
    }

    // The sheets of the document's elements, in document order.
    var owned = new WeakMap();
    var sheetList = [];
    function isStylesheetLink(el) {
        var rel = el.getAttribute('rel');
        return rel !== null && String(rel).toLowerCase().split(/\s+/).indexOf('stylesheet') >= 0 && !!el.getAttribute('href');
    }
    function sheetOf(el) {
        var own = owned.get(el);
        if (el.tagName === 'STYLE') {
            var text = el.textContent || '';
            if (!own || own.text !== text) {
                own = { text: text, sheet: makeSheet(el, null, text) };
                owned.set(el, own);
            }
            return own.sheet;
        }
        if (!isStylesheetLink(el)) return null;
        var url = requestUrl(el.getAttribute('href'));
        if (!own || own.url !== url) {
            own = { url: url, sheet: null };
            owned.set(el, own);
            fetchSheet(url, function (text) {
                if (owned.get(el) !== own) return;
                // A sheet that could not be had is an empty one, still in
                // document.styleSheets, as Chromium keeps it.
                own.sheet = makeSheet(el, url, text === null ? '' : text);
                rulesChanged();
                dispatch(el, new Event(text === null ? 'error' : 'load'), true);
            });
        }
        return own.sheet;
    }
    function collectSheets() {
        var p = parser();
        // A long answer is the engine's set, read by index.
        var found = p ? p.querySelectorAll('style, link') : [];
        var short = Array.isArray(found);
        var count = !found ? 0 : short ? found.length : found.size();
        var sheets = [];
        for (var i = 0; i < count; i++) {
            var sheet = sheetOf(short ? found[i] : found.item(i));
            if (sheet) sheets.push(sheet);
        }
        return sheets;
    }
    // The style rules in force, in cascade order.
    function rulesInForce(sheets) {
        var out = [];
        function walk(rules) {
            for (var i = 0; i < rules.length; i++) {
                var rule = rules[i];
                if (rule instanceof CSSStyleRule) {
                    out.push([rule.__selectorText, ruleDeclarations(rule)]);
                } else if (rule instanceof CSSMediaRule) {
                    if (mediaMatches(rule.media.mediaText)) walk(rule.cssRules);
                } else if (rule instanceof CSSImportRule) {
                    if (rule.styleSheet && mediaMatches(rule.media.mediaText)) walk(rule.styleSheet.cssRules);
                }
            }
        }
        sheets.forEach(function (sheet) {
            if (!sheet.disabled && mediaMatches(sheet.media.mediaText)) walk(sheet.cssRules);
        });
        return out;
    }
    // The @font-face rules in force, in order: where web fonts start
    // (nimbo_native.fontFaceRules(), and nimbo_native.onFontFaceRules(rules)
    // when a page script defines it, called whenever the sheets change).
    function fontFaceRules() {
        ensureStyles();
        var out = [];
        function walk(rules) {
            for (var i = 0; i < rules.length; i++) {
                var rule = rules[i];
                if (rule instanceof CSSFontFaceRule) out.push(rule);
                else if (rule instanceof CSSMediaRule && mediaMatches(rule.media.mediaText)) walk(rule.cssRules);
                else if (rule instanceof CSSImportRule && rule.styleSheet) walk(rule.styleSheet.cssRules);
            }
        }
        sheetList.forEach(function (sheet) { if (!sheet.disabled) walk(sheet.cssRules); });
        return out;
    }

    // Brings the rules in force up to date with the tree, the sheets and the
    // window; the listeners (the screen canvas's layout) hear of a change.
    var seenTree = -1, seenStyles = 0, seenWidth = -1, seenHeight = -1, hasRules = false, updating = false;
    var seenRules = 0, seenRulesWidth = -1, seenRulesHeight = -1;
    function ensureStyles() {
        var p = parser();
        if (!p || updating) return;
        var tree = p.treeVersion();
        if (tree === seenTree && stylesVersion === seenStyles && window.innerWidth === seenWidth &&
            window.innerHeight === seenHeight) return;
        updating = true;
        try {
            seenTree = tree;
            seenStyles = stylesVersion;
            seenWidth = window.innerWidth;
            seenHeight = window.innerHeight;
            var sheets = collectSheets();
            // The rules in force change with the sheets, their rules and the
            // window (media); a change of the tree alone may only make other
            // elements match them.
            var same = sheets.length === sheetList.length && sheets.every(function (sheet, i) { return sheet === sheetList[i]; }) &&
                seenRules === stylesVersion && seenRulesWidth === seenWidth && seenRulesHeight === seenHeight;
            sheetList = sheets;
            if (!same) {
                seenRules = stylesVersion;
                seenRulesWidth = seenWidth;
                seenRulesHeight = seenHeight;
                var rules = rulesInForce(sheetList);
                if (rules.length || hasRules) {
                    hasRules = rules.length > 0;
                    p.setStyleRules(JSON.stringify(rules));
                }
                // Where web fonts start: the @font-face rules in force, each
                // time the sheets change.
                if (typeof native.onFontFaceRules === 'function') native.onFontFaceRules(fontFaceRules());
            }
            changeListeners.forEach(function (listener) { listener(); });
        } finally {
            updating = false;
        }
    }
    // The declarations the sheets give `element` (names as sheets write
    // them): { name: { value, important } }.
    function sheetDeclarations(element) {
        ensureStyles();
        var p = parser();
        var out = {};
        if (!hasRules || !p || !element || element.nodeType !== 1) return out;
        var flat = p.cascade(element);
        for (var i = 0; i + 2 < flat.length; i += 3) out[flat[i]] = { value: flat[i + 1], important: flat[i + 2] === '!' };
        return out;
    }
    // The element's style as laid out: the sheets' declarations under its
    // inline style (an important one over it), in a style object of its
    // own; the inline style itself where no sheet says anything.
    function usedStyle(element) {
        var inline = element && element.style;
        var declared = sheetDeclarations(element);
        var names = Object.keys(declared);
        if (!names.length) return inline || new Style(null);
        var used = new Style(null);
        names.forEach(function (name) {
            if (!declared[name].important) used.setProperty(name, declared[name].value);
        });
        if (inline && inline.cssText) used.cssText = used.cssText + ' ' + inline.cssText;
        names.forEach(function (name) {
            if (declared[name].important) used.setProperty(name, declared[name].value);
        });
        return used;
    }

    Object.defineProperty(StyleSheetList.prototype, 'length', { get: function () { return this.__sheets.length; } });
    StyleSheetList.prototype.item = function (i) { return this.__sheets[i] || null; };
    // document.styleSheets.
    function styleSheetList() {
        ensureStyles();
        var list = Object.create(StyleSheetList.prototype);
        Object.defineProperty(list, '__sheets', { value: sheetList.slice() });
        sheetList.forEach(function (sheet, i) { list[i] = sheet; });
        return list;
    }
    Object.defineProperty(ElementProto, 'sheet', {
        configurable: true,
        get: function () {
            if (this.tagName !== 'STYLE' && this.tagName !== 'LINK') return undefined;
            ensureStyles();
            return sheetList.filter(function (s) { return s.ownerNode === this; }, this)[0] || null;
        }
    });
    // A link's and a style element's attributes as their properties (a
    // link's href resolved against the page, as browsers give it).
    ['rel', 'media'].forEach(function (name) {
        if (Object.prototype.hasOwnProperty.call(ElementProto, name)) return;
        Object.defineProperty(ElementProto, name, {
            configurable: true,
            get: function () { var v = this.getAttribute(name); return v === null ? '' : v; },
            set: function (value) { this.setAttribute(name, String(value)); }
        });
    });
    if (!Object.prototype.hasOwnProperty.call(ElementProto, 'href')) {
        Object.defineProperty(ElementProto, 'href', {
            configurable: true,
            get: function () { var v = this.getAttribute('href'); return v === null ? '' : requestUrl(v); },
            set: function (value) { this.setAttribute('href', String(value)); }
        });
    }
    // A style element's text written by script is its sheet's.
    var textContent = Object.getOwnPropertyDescriptor(native.Node ? native.Node.prototype : {}, 'textContent');
    if (textContent && textContent.set) {
        Object.defineProperty(native.Node.prototype, 'textContent', {
            configurable: true,
            get: textContent.get,
            set: function (value) {
                textContent.set.call(this, value);
                if (this.tagName === 'STYLE') rulesChanged();
            }
        });
    }
    // A change of the tree may make other rules match.
    var ticked = native.onTick;
    native.onTick = function () {
        ensureStyles();
        return ticked.apply(this, arguments);
    };
    // getComputedStyle: for what the engine lays out and shows, the value
    // the cascade gives (inherited where CSS inherits it, else the initial
    // one) in Chromium's serialised form, lengths in pixels as laid out.
    var INHERITED = { visibility: true, color: true, pointerEvents: true };
    var INITIAL = {
        position: 'static', transform: 'none', zIndex: 'auto', visibility: 'visible',
        backgroundColor: 'rgba(0, 0, 0, 0)', color: 'rgb(0, 0, 0)', opacity: '1', pointerEvents: 'auto'
    };
    var BLOCKS = /^(HTML|BODY|DIV|P|SECTION|ARTICLE|HEADER|FOOTER|MAIN|NAV|UL|OL|LI|FORM|H[1-6])$/;
    function dashedName(key) { return key.replace(/[A-Z]/g, function (c) { return '-' + c.toLowerCase(); }); }
    function camelName(name) { return String(name).replace(/-([a-z])/g, function (all, c) { return c.toUpperCase(); }); }
    function declared(style, key) {
        var v = style.getPropertyValue(dashedName(key));
        return v === '' || /^(inherit|initial|unset)$/i.test(v) ? '' : v;
    }
    function colourText(text) {
        var rgba = parseColourText(text);
        if (rgba === undefined) return undefined;
        var r = rgba >>> 24, g = (rgba >>> 16) & 255, b = (rgba >>> 8) & 255, a = rgba & 255;
        if (a === 255) return 'rgb(' + r + ', ' + g + ', ' + b + ')';
        var alpha = Math.round(a / 255 * 100) / 100;
        if (Math.round(alpha * 255) !== a) alpha = Math.round(a / 255 * 1000) / 1000;
        return 'rgba(' + r + ', ' + g + ', ' + b + ', ' + alpha + ')';
    }
    // A background's colour: the longhand, else the colour among the
    // shorthand's words.
    function backgroundColour(style) {
        var own = declared(style, 'backgroundColor');
        if (own) return colourText(own);
        var all = declared(style, 'background');
        if (!all) return undefined;
        var whole = colourText(all);
        if (whole !== undefined) return whole;
        var words = all.match(/(rgba?|hsla?)\([^)]*\)|#[0-9a-f]+|[a-z]+/gi) || [];
        for (var i = words.length - 1; i >= 0; i--) {
            var c = colourText(words[i]);
            if (c !== undefined) return c;
        }
        return undefined;
    }
    // A length in pixels as the inline style lays it out (a margin's
    // percentage is of the width, as a left's is).
    function pixels(text, name) {
        if (/^margin/.test(name)) name = 'left';
        var probe = new Style(null);
        probe[name] = text;
        var n = probe.__values[name];
        return n === undefined ? undefined : n;
    }
    function computedValue(element, key) {
        var style = usedStyle(element);
        var own = declared(style, key);
        var position = declared(style, 'position') || 'static';
        var positioned = position !== 'static';
        switch (key) {
        case 'display':
            if (own === 'none') return own;
            if (own && !(positioned && /^inline/.test(own))) return own;
            return positioned || BLOCKS.test(element.tagName) ? 'block' : 'inline';
        case 'position':
            return position;
        case 'width':
        case 'height':
            var written = own;
            var client = element[key === 'width' ? 'clientWidth' : 'clientHeight'];
            var px = /px$/.test(written) ? laidOutPixels(parseFloat(written))
                : typeof client === 'number' ? client : element.getBoundingClientRect()[key];
            return cssNumber(px) + 'px';
        case 'left':
        case 'top':
        case 'right':
        case 'bottom':
            if (!positioned) return 'auto';
            if (own && own !== 'auto') {
                var n = pixels(own, key);
                if (n !== undefined) return cssNumber(n) + 'px';
            }
            var horizontal = key === 'left' || key === 'right';
            var opposite = { left: 'right', right: 'left', top: 'bottom', bottom: 'top' }[key];
            var other = declared(style, opposite);
            var size = parseFloat(computedValue(element, horizontal ? 'width' : 'height'));
            var room = horizontal ? window.innerWidth : window.innerHeight;
            var across = other && other !== 'auto' ? pixels(other, opposite) : 0;
            return cssNumber(room - size - (across || 0)) + 'px';
        case 'marginLeft':
        case 'marginTop':
        case 'marginRight':
        case 'marginBottom':
            var side = own || (declared(style, 'margin') ? marginOf(declared(style, 'margin'), key) : '');
            if (!side) return element.tagName === 'BODY' ? '8px' : '0px';
            var m = pixels(side, key);
            return cssNumber(m === undefined ? 0 : m) + 'px';
        case 'transform':
            if (!own || own === 'none') return 'none';
            return transformMatrix(element, own);
        case 'backgroundColor':
            return backgroundColour(style) || INITIAL.backgroundColor;
        case 'color':
            if (own && colourText(own) !== undefined) return colourText(own);
            break;
        case 'opacity':
            // A percentage is of 1.
            if (own && !isNaN(parseFloat(own))) {
                var alpha = parseFloat(own) / (/%\s*$/.test(own) ? 100 : 1);
                return cssNumber(Math.max(0, Math.min(1, alpha)));
            }
            return '1';
        default:
            if (own) return own;
        }
        if (INHERITED[key] && element.parentNode && element.parentNode.nodeType === 1) {
            return computedValue(element.parentNode, key);
        }
        return INITIAL[key] !== undefined ? INITIAL[key] : '';
    }
    // "margin: 1px 2px 3px 4px" and its shorter forms, top, right, bottom
    // and left.
    function marginSides(text) {
        var parts = String(text).trim().split(/\s+/);
        if (parts.length === 1) parts = [parts[0], parts[0], parts[0], parts[0]];
        else if (parts.length === 2) parts = [parts[0], parts[1], parts[0], parts[1]];
        else if (parts.length === 3) parts = [parts[0], parts[1], parts[2], parts[1]];
        return parts.slice(0, 4);
    }
    function marginOf(text, key) {
        return marginSides(text)[['marginTop', 'marginRight', 'marginBottom', 'marginLeft'].indexOf(key)];
    }
    // A transform as the matrix Chromium gives back: translations in
    // percent are of the element's own box.
    function transformMatrix(element, text) {
        var a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
        var m = /^matrix\(([^)]*)\)/.exec(text);
        if (m) {
            var n = m[1].split(',').map(Number);
            if (n.length === 6) { a = n[0]; b = n[1]; c = n[2]; d = n[3]; e = n[4]; f = n[5]; }
        } else {
            var box = element.getBoundingClientRect();
            var re = /(translate[xy]?|scale[xy]?)\(([^)]*)\)/gi, part;
            while ((part = re.exec(text))) {
                var args = part[2].split(',').map(function (s) { return s.trim(); });
                var fn = part[1].toLowerCase();
                var length = function (v, size) { return /%$/.test(v) ? parseFloat(v) * size / 100 : parseFloat(v) || 0; };
                if (fn === 'translate') { e += length(args[0], box.width); f += args.length > 1 ? length(args[1], box.height) : 0; }
                else if (fn === 'translatex') e += length(args[0], box.width);
                else if (fn === 'translatey') f += length(args[0], box.height);
                else if (fn === 'scale') { a *= Number(args[0]); d *= Number(args.length > 1 ? args[1] : args[0]); }
                else if (fn === 'scalex') a *= Number(args[0]);
                else if (fn === 'scaley') d *= Number(args[0]);
            }
        }
        return 'matrix(' + [a, b, c, d, e, f].map(cssNumber).join(', ') + ')';
    }
    var COMPUTED = ['display', 'position', 'left', 'top', 'right', 'bottom', 'width', 'height', 'marginLeft', 'marginTop',
        'marginRight', 'marginBottom', 'transform', 'zIndex', 'visibility', 'backgroundColor', 'color', 'opacity',
        'pointerEvents'];
    window.getComputedStyle = function (element) {
        var computed = Object.create(usedStyle(element));
        if (!element || element.nodeType !== 1) return computed;
        COMPUTED.forEach(function (key) {
            Object.defineProperty(computed, key, {
                configurable: true, enumerable: true,
                get: function () { return computedValue(element, key); }
            });
        });
        computed.getPropertyValue = function (name) {
            var key = camelName(String(name).toLowerCase());
            return COMPUTED.indexOf(key) >= 0 ? computedValue(element, key) : Style.prototype.getPropertyValue.call(this, name);
        };
        return computed;
    };
    window.CSSRule = CSSRule;
    window.CSSStyleRule = CSSStyleRule;
    window.CSSMediaRule = CSSMediaRule;
    window.CSSImportRule = CSSImportRule;
    window.CSSFontFaceRule = CSSFontFaceRule;
    window.CSSStyleSheet = CSSStyleSheet;
    window.StyleSheetList = StyleSheetList;
    Object.defineProperty(native, 'fontFaceRules', { value: fontFaceRules, configurable: true });
    // Brings the rules (and with them the @font-face faces) up to date; cheap
    // when nothing changed.
    Object.defineProperty(native, 'stylesUpToDate', { value: ensureStyles, configurable: true });
    Object.defineProperty(native, 'sheetsBeforeScript', { value: sheetsBeforeScript, configurable: true });
