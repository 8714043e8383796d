    // takes: Event, dispatch, log, native, pageObject, requestUrl, resolveUrl, window
    // gives: currentScript, whenScriptsSettled
    // Script elements added by code ------------------------------------------
    var ScriptProto = native.HTMLScriptElement ? native.HTMLScriptElement.prototype : {};
    // Kept now: the mini-game adapter, which runs next in runtime mode 2,
    // takes require off nimbo_native.
    var requireScript = native.require;
    // The scripts added by code that are running now, innermost last; the
    // page's own scripts are the parser's.
    var runningScripts = [];
    var scriptEventPending = false;
    function currentScript() {
        if (scriptEventPending) return null;
        if (runningScripts.length) return runningScripts[runningScripts.length - 1];
        var p = native.DomParser;
        var element = p && typeof p.currentScript === 'function' ? p.currentScript() : null;
        return element ? pageObject(element) || null : null;
    }
    function runAsCurrent(element, run) {
        runningScripts.push(element);
        try { run(); } finally { runningScripts.pop(); }
    }
    // Scripts added by code still to run, and the window's load waiting for
    // them and for the parser's async and deferred scripts, as in browsers.
    var scriptsInFlight = 0;
    var settleWaiters = [];
    function parserScriptsPending() {
        var p = native.DomParser;
        return p && typeof p.pendingScripts === 'function' ? p.pendingScripts() : 0;
    }
    function checkSettled() {
        if (scriptsInFlight || parserScriptsPending()) return;
        var waiters = settleWaiters;
        settleWaiters = [];
        waiters.forEach(function (f) { f(); });
    }
    function whenScriptsSettled(f) {
        settleWaiters.push(f);
        checkSettled();
    }
    // A page script fetched by the parser has run (or failed): its element
    // hears "load" or "error", with no current script, as in browsers; one
    // that had nothing to fetch hears "error" in a later turn.
    native.afterPageScript = function (ran, later) {
        var element = currentScript();
        if (!element) return;
        if (later) {
            window.setTimeout(function () { dispatch(element, new Event('error'), true); }, 0);
            return;
        }
        scriptEventPending = true;
        try { dispatch(element, new Event(ran ? 'load' : 'error'), true); } finally { scriptEventPending = false; }
        // The window's load, when this was the last script, comes in a turn
        // of its own.
        window.setTimeout(checkSettled, 0);
    };
    function attributeOf(element, name) {
        var v = element.getAttribute(name);
        return v === null || v === undefined ? null : String(v);
    }
    function pageAddress() { return window.location ? String(window.location.href) : ''; }
    // Only script types run: data kept in scripts of other types (shader
    // sources, templates) stays text.
    function runnableType(element) {
        var type = attributeOf(element, 'type');
        if (type === null) return true;
        type = type.trim().toLowerCase();
        return type === '' || /^(text|application)\/(x-)?(java|ecma)script$/.test(type) || type === 'text/jscript';
    }
    // The text of a data: URL (its body percent-decoded, then base64-decoded
    // when the header says so, read as UTF-8); null when it has none.
    function dataUrlText(url) {
        var comma = url.indexOf(',');
        if (comma < 0) return null;
        var header = url.slice(5, comma).replace(/[ \t]+$/, '').toLowerCase();
        var body = url.slice(comma + 1);
        var bytes;
        try {
            bytes = unescape(body);
            if (/;base64$/.test(header)) bytes = window.atob(bytes.replace(/[\t\n\f\r ]/g, ''));
            return decodeURIComponent(escape(bytes));
        } catch (e) {
            return null;
        }
    }
    // Scripts added by code run as soon as they are fetched, except those
    // whose async was set false: these run in the order they were added.
    var orderedScripts = [];
    function runEntry(entry) {
        try { entry.run(); } finally {
            scriptsInFlight--;
            checkSettled();
        }
    }
    function drainOrdered() {
        while (orderedScripts.length && orderedScripts[0].run) runEntry(orderedScripts.shift());
    }
    function fetchedScript(element, url) {
        var entry = { run: null };
        var ordered = !element.async;
        if (ordered) orderedScripts.push(entry);
        scriptsInFlight++;
        return function (run) {
            entry.run = run;
            if (ordered) drainOrdered();
            else runEntry(entry);
        };
    }
    function failScript(element, url, code) {
        log(3, 'Downloading ' + url + ' FAILED. errorCode: ' + code);
        dispatch(element, new Event('error'), true);
    }
    function loadScriptElement(element) {
        if (!runnableType(element)) return false;
        var src = attributeOf(element, 'src');
        if (src !== null) {
            if (src === '') {
                // Nothing to fetch: the page itself is no script.
                window.setTimeout(function () { dispatch(element, new Event('error'), true); }, 0);
                return true;
            }
            var url = requestUrl(src);
            if (!url) {
                // An address the URL class refuses is fetched from nowhere.
                var refused = fetchedScript(element, src);
                window.setTimeout(function () {
                    refused(function () { failScript(element, src, 0); });
                }, 0);
                return true;
            }
            var arrived = fetchedScript(element, url);
            if (/^data:/i.test(url)) {
                var text = dataUrlText(url);
                window.setTimeout(function () {
                    arrived(function () {
                        if (text === null) {
                            failScript(element, url, 0);
                            return;
                        }
                        runAsCurrent(element, function () { native.requireSource(text, url); });
                        dispatch(element, new Event('load'), true);
                    });
                }, 0);
                return true;
            }
            native.loadResource(url, 'GET', '{}', '', false, {
                onHeader: function (headers, status) { this.status = status; },
                onSuccess: function (url, path) {
                    // Any 2xx answer is the script; an empty one runs nothing.
                    if (this.status !== undefined && (this.status < 200 || this.status > 299)) {
                        this.onError(JSON.stringify({ url: url, code: this.status }));
                        return;
                    }
                    arrived(function () {
                        runAsCurrent(element, function () { requireScript.call(native, path); });
                        dispatch(element, new Event('load'), true);
                    });
                },
                onError: function (text) {
                    var code = 0;
                    try { code = JSON.parse(text).code; } catch (e) { /* not JSON */ }
                    arrived(function () { failScript(element, url, code); });
                },
                onTimeout: function (text) { this.onError(text); }
            }, 0);
            return true;
        }
        var text = element.text;
        if (text) {
            runAsCurrent(element, function () { native.requireSource(String(text), 'index'); });
            window.setTimeout(function () { dispatch(element, new Event('load'), true); }, 0);
            return true;
        }
        return false;
    }
    // "Already started": kept on the node, so it holds for the parser's
    // scripts, and travels with a clone.
    function started(element) {
        if (element.__started) return true;
        var p = native.DomParser;
        return !!(p && typeof p.scriptStarted === 'function' && p.scriptStarted(element));
    }
    function markStarted(element) {
        Object.defineProperty(element, '__started', { value: true, configurable: true });
        var p = native.DomParser;
        if (p && typeof p.scriptStarted === 'function') p.scriptStarted(element, true);
    }
    var cloneNode = ScriptProto.cloneNode;
    if (typeof cloneNode === 'function') {
        ScriptProto.cloneNode = function (deep) {
            var copy = cloneNode.call(this, deep);
            if (copy && started(this)) markStarted(copy);
            return copy;
        };
    }
    // Prepares a script added by code once it is in the document and has a
    // source or text; it runs once.
    function startScript(element) {
        if (started(element) || !element.__connected) return;
        if (loadScriptElement(element)) {
            markStarted(element);
            if (Object.prototype.hasOwnProperty.call(element, 'innerHTML')) delete element.innerHTML;
        }
    }
    // A script's text is its content: pages keep data in scripts of other
    // types (shader sources) and read it back this way, whichever of the two
    // they set (a Node's own textContent would leave text as the markup
    // gave it).
    ['text', 'textContent'].forEach(function (name) {
        if (Object.prototype.hasOwnProperty.call(ScriptProto, name)) return;
        Object.defineProperty(ScriptProto, name, {
            configurable: true,
            get: function () { return this.__text !== undefined ? this.__text : (this.innerText || ''); },
            set: function (v) {
                this.__text = String(v);
                startScript(this);
            }
        });
    });
    // The type reflects the attribute, as pages read it to tell their
    // shader scripts apart.
    if (!('type' in ScriptProto)) {
        Object.defineProperty(ScriptProto, 'type', {
            configurable: true,
            get: function () { var t = this.getAttribute('type'); return t === null || t === undefined ? '' : String(t); },
            set: function (v) { this.setAttribute('type', String(v)); }
        });
    }
    // src is the attribute resolved against the page's address; async is
    // true for a script made by code until the page sets it, and otherwise
    // reflects the attribute, as does defer.
    Object.defineProperty(ScriptProto, 'src', {
        configurable: true,
        get: function () {
            var a = attributeOf(this, 'src');
            return a === null ? '' : resolveUrl(a, pageAddress()) || a;
        },
        set: function (v) {
            this.setAttribute('src', String(v));
            startScript(this);
        }
    });
    Object.defineProperty(ScriptProto, 'async', {
        configurable: true,
        get: function () { return this.__nonBlocking === true || attributeOf(this, 'async') !== null; },
        set: function (v) {
            Object.defineProperty(this, '__nonBlocking', { value: false, configurable: true, writable: true });
            if (v) this.setAttribute('async', '');
            else this.removeAttribute('async');
        }
    });
    Object.defineProperty(ScriptProto, 'defer', {
        configurable: true,
        get: function () { return attributeOf(this, 'defer') !== null; },
        set: function (v) {
            if (v) this.setAttribute('defer', '');
            else this.removeAttribute('defer');
        }
    });
    ScriptProto.onAddToDocument = function () {
        var element = this;
        if (started(element)) return;
        Object.defineProperty(element, '__connected', { value: true, configurable: true });
        startScript(element);
        if (started(element)) return;
        // Neither src nor text yet: markup written later runs it.
        Object.defineProperty(element, 'innerHTML', {
            configurable: true,
            get: function () { return element.text; },
            set: function (v) { element.text = v; }
        });
    };
