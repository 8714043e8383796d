    // takes: CustomEvent, ElementProto, Event, Style, currentScript, domError, styleSheetList, global, listOf, liveList, makeEventTarget, native, pageObject, staticNodeList, window, withStyle, withStyles
    // gives: document, exposeElementIds
    // Document ----------------------------------------------------------------------
    function parser() { return native.DomParser; }
    // A method of the parser, looked up once per parser: reading a method
    // of a native object costs about what calling it does, and a page may
    // query thousands of times a frame.
    function parserMethod(name) {
        var owner = null;
        var method = null;
        return function (a, b) {
            var p = parser();
            if (!p) return undefined;
            if (p !== owner) {
                owner = p;
                method = p[name];
            }
            return method.call(p, a, b);
        };
    }
    var parserQuerySelector = parserMethod('querySelector');
    var parserQuerySelectorAll = parserMethod('querySelectorAll');
    var parserMatches = parserMethod('matches');
    var parserClosest = parserMethod('closest');
    var parserSelectorsId = parserMethod('selectorsId');
    // What a query passes for its selectors: the number the engine gave
    // the text, or the text itself (one that does not parse, so that the
    // engine reports it, or one past the most the engine numbers). Bounded:
    // a page making up selectors without end starts the map afresh, and a
    // text longer than the engine numbers is not kept.
    var selectorIds = new Map();
    function selectorsArg(text) {
        if (text.length > 4096) return text;
        var id = selectorIds.get(text);
        if (id === undefined) {
            id = parserSelectorsId(text);
            if (typeof id !== 'number' || id < 0) id = text;
            if (selectorIds.size >= 1024) selectorIds.clear();
            selectorIds.set(text, id);
        }
        return id;
    }
    var documentBody;
    var documentHeads;
    // The selector queries, on the document (scope undefined) and on every
    // element: the parser matches; a selector list it cannot read is a
    // SyntaxError, as browsers throw it, and a call without one a TypeError.
    function needsSelectors(method, owner, args) {
        if (args.length < 1) {
            throw new TypeError("Failed to execute '" + method + "' on '" + owner +
                "': 1 argument required, but only 0 present.");
        }
    }
    function selectorError(method, owner, selectors) {
        return domError('SyntaxError', "Failed to execute '" + method + "' on '" + owner + "': " +
            (selectors ? "'" + selectors + "' is not a valid selector." : 'The provided selector is empty.'));
    }
    // A canvas handed out by a query is ready for its context.
    function found(element) {
        element = pageObject(element);
        if (element && native.HTMLCanvasElement && element instanceof native.HTMLCanvasElement) {
            element.nativeDomInit();
        }
        return element || null;
    }
    function selectOne(method, owner, selectors, scope) {
        var text = String(selectors);
        var element = parserQuerySelector(selectorsArg(text), scope);
        if (element === null) throw selectorError(method, owner, text);
        return found(element);
    }
    function selectAll(method, owner, selectors, scope) {
        var text = String(selectors);
        // An array of a few, the engine's set of many, or 0 for none.
        var list = parserQuerySelectorAll(selectorsArg(text), scope);
        if (list === null) throw selectorError(method, owner, text);
        return staticNodeList(list || null, pageObject);
    }
    ElementProto.querySelector = function (selectors) {
        needsSelectors('querySelector', 'Element', arguments);
        return selectOne('querySelector', 'Element', selectors, this);
    };
    ElementProto.querySelectorAll = function (selectors) {
        needsSelectors('querySelectorAll', 'Element', arguments);
        return selectAll('querySelectorAll', 'Element', selectors, this);
    };
    ElementProto.matches = function (selectors) {
        needsSelectors('matches', 'Element', arguments);
        var text = String(selectors);
        var result = parserMatches(this, selectorsArg(text));
        if (result === null) throw selectorError('matches', 'Element', text);
        return result === true;
    };
    ElementProto.closest = function (selectors) {
        needsSelectors('closest', 'Element', arguments);
        var text = String(selectors);
        var element = parserClosest(this, selectorsArg(text));
        if (element === null) throw selectorError('closest', 'Element', text);
        return found(element);
    };
    // The tag and class queries of the document (scope undefined) and of
    // every element, in the same kind of list.
    function elementsBy(method, owner, args, scope) {
        needsSelectors(method, owner, args);
        var name = String(args[0]);
        return listOf(scope === undefined ? document : scope, method + ' ' + name, function () {
            return liveList(function () {
                var p = parser();
                return p ? p[method](name, scope) : [];
            }, pageObject, true);
        });
    }
    ElementProto.getElementsByTagName = function (name) {
        return elementsBy('getElementsByTagName', 'Element', arguments, this);
    };
    ElementProto.getElementsByClassName = function (names) {
        return elementsBy('getElementsByClassName', 'Element', arguments, this);
    };
    var document = makeEventTarget({
        readyState: 'loading',
        cookie: '',
        getElementById: function (id) {
            var p = parser();
            return p ? pageObject(p.getElementById(String(id))) || null : null;
        },
        querySelector: function (selectors) {
            needsSelectors('querySelector', 'Document', arguments);
            return selectOne('querySelector', 'Document', selectors);
        },
        querySelectorAll: function (selectors) {
            needsSelectors('querySelectorAll', 'Document', arguments);
            return selectAll('querySelectorAll', 'Document', selectors);
        },
        getElementsByTagName: function (name) {
            return elementsBy('getElementsByTagName', 'Document', arguments);
        },
        getElementsByName: function (name) {
            var p = parser();
            return withStyles(p ? p.getElementsByName(String(name)) : []);
        },
        getElementsByClassName: function (names) {
            return elementsBy('getElementsByClassName', 'Document', arguments);
        },
        write: function (text) {
            var p = parser();
            var s = text === undefined ? '' : String(text);
            if (p && s.length) p.write(s);
        },
        writeln: function (text) {
            document.write((text === undefined ? '' : String(text)) + '\n');
        },
        createElement: function (tagName) {
            if (String(tagName).toLowerCase() === 'img') return new window.HTMLImageElement();
            var p = parser();
            var element = p ? p.createElement(String(tagName).toLowerCase()) : undefined;
            if (!element) return null;
            withStyle(element);
            if (typeof element.nativeDomInit === 'function') element.nativeDomInit();
            // A script made by code does not hold up the page (async).
            if (String(tagName).toLowerCase() === 'script') {
                Object.defineProperty(element, '__nonBlocking', { value: true, configurable: true, writable: true });
            }
            return element;
        },
        createElementNS: function (namespace, tagName) {
            return document.createElement(tagName);
        },
        createTextNode: function (data) {
            var p = parser();
            return p ? pageObject(p.createTextNode(String(data))) || null : null;
        },
        createEvent: function (type) {
            return String(type).toLowerCase() === 'customevent' ? new CustomEvent('') : new Event('');
        }
    });
    document.style = new Style(null);
    Object.defineProperty(document, Symbol.toStringTag, { value: 'HTMLDocument', configurable: true });
    // Events at the document go on to the window, except a load: an image's
    // or a script's load never reaches the window's load listeners.
    Object.defineProperty(document, '__eventParent', {
        configurable: true, writable: true,
        value: function (event) { return event && event.type === 'load' ? null : window; }
    });
    Object.defineProperty(document, 'location', { get: function () { return window.location; } });
    Object.defineProperty(document, 'URL', { get: function () { return window.location.href; } });
    // The address the page's relative addresses resolve against (the page
    // has no <base> of its own).
    Object.defineProperty(document, 'baseURI', { get: function () { return window.location.href; } });
    // The head is the one in the document at each read: one read before the
    // markup is in, or taken out and replaced, is not kept.
    Object.defineProperty(document, 'head', {
        get: function () {
            if (!documentHeads) documentHeads = document.getElementsByTagName('head');
            return documentHeads[0] || null;
        }
    });
    Object.defineProperty(document, 'body', {
        get: function () {
            // A body the page took out of its root element is no longer the
            // document's (Chromium answers null, or the next one).
            if (documentBody && documentRoot && documentBody.parentNode !== documentRoot) documentBody = null;
            if (!documentBody) {
                var found = document.getElementsByTagName('body')[0] || null;
                documentBody = found && (!documentRoot || found.parentNode === documentRoot) ? found : null;
            }
            return documentBody;
        }
    });
    // The page's root element, an element like any other (browsers give the
    // html element, never the window).
    // The parser's queries do not list the root itself: it is the body's or
    // the head's parent.
    var documentRoot;
    Object.defineProperty(document, 'documentElement', {
        get: function () {
            if (!documentRoot) {
                var part = document.body || document.head;
                var parent = part && part.parentNode;
                documentRoot = parent && parent.nodeType === 1 ? parent : document.getElementsByTagName('html')[0] || null;
                if (!documentRoot) documentRoot = document.createElement('html');
            }
            return documentRoot;
        }
    });
    // A page without a doctype is laid out in quirks mode.
    Object.defineProperty(document, 'compatMode', {
        get: function () {
            var p = parser();
            return p && typeof p.doctype === 'function' && !p.doctype() ? 'BackCompat' : 'CSS1Compat';
        }
    });
    Object.defineProperty(document, 'styleSheets', { get: styleSheetList });
    Object.defineProperty(document, 'images', { get: function () { return document.getElementsByTagName('img'); } });
    Object.defineProperty(document, 'currentScript', { get: function () { return currentScript(); } });
    Object.defineProperty(document, 'scripts', { get: function () { return document.getElementsByTagName('script'); } });
    window.document = document;


    // Elements with an id are reachable as properties of the window, as in
    // browsers, where no global of that name exists: read through the
    // document each time (undefined once the element is gone), and replaced
    // by whatever the page assigns or declares under that name.
    var namedIds = Object.create(null);
    function exposeId(id) {
        id = String(id);
        if (!id || namedIds[id] || id in global) return;
        namedIds[id] = true;
        try {
            Object.defineProperty(global, id, {
                configurable: true,
                get: function () { return document.getElementById(id) || undefined; },
                set: function (value) {
                    Object.defineProperty(global, id, { value: value, writable: true, configurable: true, enumerable: true });
                }
            });
        } catch (e) { /* the global object refused it */ }
    }
    function exposeElementIds() {
        var p = parser();
        if (p && typeof p.elementIds === 'function') p.elementIds().forEach(exposeId);
    }
    native.beforePageScript = function () {
        if (typeof native.sheetsBeforeScript === 'function') native.sheetsBeforeScript();
        exposeElementIds();
    };
    // An id set by script later.
    var setAttributeBefore = ElementProto.setAttribute;
    if (typeof setAttributeBefore === 'function') {
        ElementProto.setAttribute = function (name, value) {
            setAttributeBefore.apply(this, arguments);
            if (String(name).toLowerCase() === 'id') exposeId(value);
        };
    }
