    // Script elements added by code ------------------------------------------
    var ScriptProto = native.HTMLScriptElement ? native.HTMLScriptElement.prototype : {};
    // Kept now: the mini-game adapter, which runs next in runtime mode 2,
    // takes require off nimbo_native.
    var requireScript = native.require;
    function loadScriptElement(element) {
        var src = element.src !== undefined && element.src !== '' ? element.src : element.getAttribute('src');
        if (src) {
            native.loadResource(String(src), 'GET', '{}', '', false, {
                onHeader: function (headers, status) { this.status = status; },
                onSuccess: function (url, path) {
                    if (this.status !== undefined && this.status !== 200) {
                        this.onError(JSON.stringify({ url: url, code: this.status }));
                        return;
                    }
                    requireScript.call(native, path);
                    dispatch(element, new Event('load'), true);
                },
                onError: function (text) {
                    var code = 0;
                    try { code = JSON.parse(text).code; } catch (e) { /* not JSON */ }
                    log(3, 'Downloading ' + src + ' FAILED. errorCode: ' + code);
                    dispatch(element, new Event('error'), true);
                },
                onTimeout: function (text) { this.onError(text); }
            }, 0);
            return true;
        }
        var text = element.text !== undefined && element.text !== '' ? element.text : element.getAttribute('text');
        if (text) {
            native.requireSource(String(text), 'index');
            setTimeout(function () { dispatch(element, new Event('load'), true); }, 0);
            return true;
        }
        return false;
    }
    // A script's text is its content: pages keep data in scripts of other
    // types (shader sources) and read it back this way.
    ['text', 'textContent'].forEach(function (name) {
        if (name in ScriptProto) return;
        Object.defineProperty(ScriptProto, name, {
            configurable: true,
            get: function () { return this.__text !== undefined ? this.__text : (this.innerText || ''); },
            set: function (v) { this.__text = String(v); }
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
    ScriptProto.onAddToDocument = function () {
        var element = this;
        if (loadScriptElement(element)) return;
        // Neither src nor text yet: load when one of them is written.
        ['src', 'innerHTML'].forEach(function (name) {
            var value;
            Object.defineProperty(element, name, {
                configurable: true,
                get: function () { return value; },
                set: function (v) {
                    value = v;
                    delete element.src;
                    delete element.innerHTML;
                    if (name === 'src') element.src = v;
                    else element.text = v;
                    loadScriptElement(element);
                }
            });
        });
    };

