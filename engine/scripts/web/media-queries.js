    // takes: Event, afterResize, dispatch, global, makeEventTarget, native, onDesktop, window
    // Media queries -------------------------------------------------------------------
    // matchMedia answers what a game asks about the screen: the window's
    // width and height (exact, min-, max- or compared), its orientation and
    // its pixel ratio (resolution, -webkit-device-pixel-ratio), and the
    // player's hand: a desktop's mouse points finely and hovers, a phone's
    // finger is coarse and does not (pointer, hover, any-...). The media
    // types all and screen match, other types do not; a feature not named
    // here does not match, and a query that cannot be read is "not all".
    function pixelRatio() {
        var ratio = typeof native.getDevicePixelRatio === 'function' ? Number(native.getDevicePixelRatio()) : NaN;
        return ratio > 0 ? ratio : Number(window.devicePixelRatio) || 1;
    }
    var NUMBER = '([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:e[+-]?\\d+)?)';
    var lengthUnits = { px: 1, em: 16, rem: 16, in: 96, cm: 96 / 2.54, mm: 96 / 25.4, q: 96 / 101.6, pt: 96 / 72, pc: 16 };
    var resolutionUnits = { dppx: 1, x: 1, dpi: 1 / 96, dpcm: 2.54 / 96 };
    function lengthOf(text) {
        var m = new RegExp('^' + NUMBER + '([a-z]*)$').exec(text);
        if (!m) return NaN;
        var n = Number(m[1]);
        if (!m[2]) return n === 0 ? 0 : NaN;
        return lengthUnits.hasOwnProperty(m[2]) ? n * lengthUnits[m[2]] : NaN;
    }
    function resolutionOf(text) {
        var m = new RegExp('^' + NUMBER + '([a-z]+)$').exec(text);
        return m && resolutionUnits.hasOwnProperty(m[2]) ? Number(m[1]) * resolutionUnits[m[2]] : NaN;
    }
    function numberOf(text) {
        return new RegExp('^' + NUMBER + '$').test(text) ? Number(text) : NaN;
    }
    // Each feature: its value now and how a written value reads.
    var features = {
        width: { now: function () { return window.innerWidth; }, read: lengthOf },
        height: { now: function () { return window.innerHeight; }, read: lengthOf },
        resolution: { now: pixelRatio, read: resolutionOf },
        '-webkit-device-pixel-ratio': { now: pixelRatio, read: numberOf }
    };
    function compare(a, op, b) {
        switch (op) {
        case '<': return a < b;
        case '<=': return a <= b;
        case '>': return a > b;
        case '>=': return a >= b;
        case '=': return a === b;
        }
        return false;
    }
    function orientation() { return window.innerHeight >= window.innerWidth ? 'portrait' : 'landscape'; }
    // The features whose values are words: each one's value now.
    var keywords = {
        orientation: orientation,
        pointer: function () { return onDesktop() ? 'fine' : 'coarse'; },
        hover: function () { return onDesktop() ? 'hover' : 'none'; }
    };
    keywords['any-pointer'] = keywords.pointer;
    keywords['any-hover'] = keywords.hover;
    // (name: value), (name) or a comparison; undefined when unreadable.
    function featureTest(text) {
        var m = /^([a-z-]+)\s*:\s*(\S(?:.*\S)?)$/.exec(text);
        if (m) {
            var name = m[1], value = m[2].replace(/\s+/g, ' ');
            var prefix = /^(-webkit-)?(min-|max-)?(.*)$/.exec(name);
            var base = (prefix[1] || '') + prefix[3];
            var feature = features.hasOwnProperty(base) ? features[base] : null;
            return {
                text: name + ': ' + value,
                test: function () {
                    if (keywords.hasOwnProperty(name)) return value === keywords[name]();
                    if (!feature) return false;
                    var wanted = feature.read(value);
                    if (isNaN(wanted)) return false;
                    return compare(feature.now(), prefix[2] === 'min-' ? '>=' : prefix[2] === 'max-' ? '<=' : '=', wanted);
                }
            };
        }
        if (/^[a-z-]+$/.test(text)) {
            return {
                text: text,
                test: function () {
                    if (keywords.hasOwnProperty(text)) return keywords[text]() !== 'none';
                    return features.hasOwnProperty(text) && features[text].now() !== 0;
                }
            };
        }
        var parts = text.split(/\s*(<=|>=|<|>|=)\s*/);
        if (parts.length !== 3 && parts.length !== 5) return undefined;
        return {
            text: parts.join(' '),
            test: function () {
                var at = parts.length === 3 ? (features.hasOwnProperty(parts[0]) ? 0 : 2) : 2;
                var feature = features.hasOwnProperty(parts[at]) ? features[parts[at]] : null;
                if (!feature) return false;
                var now = feature.now();
                for (var i = 1; i < parts.length; i += 2) {
                    var left = i - 1 === at ? now : feature.read(parts[i - 1]);
                    var right = i + 1 === at ? now : feature.read(parts[i + 1]);
                    if (isNaN(left) || isNaN(right) || !compare(left, parts[i], right)) return false;
                }
                return true;
            }
        };
    }
    // A query's pieces: words, and the text inside each outer pair of
    // parentheses; undefined when the parentheses do not pair up.
    function pieces(text) {
        var out = [];
        var i = 0;
        while (i < text.length) {
            var c = text.charAt(i);
            if (/\s/.test(c)) {
                i++;
            } else if (c === '(') {
                var depth = 0, j = i;
                for (; j < text.length; j++) {
                    if (text.charAt(j) === '(') depth++;
                    else if (text.charAt(j) === ')' && --depth === 0) break;
                }
                if (j >= text.length) return undefined;
                out.push({ inner: text.slice(i + 1, j).trim() });
                i = j + 1;
            } else if (c === ')') {
                return undefined;
            } else {
                var word = /^[^\s()]+/.exec(text.slice(i))[0];
                out.push({ word: word });
                i += word.length;
            }
        }
        return out;
    }
    // One of a condition's parts in parentheses: a feature or a condition.
    function inParens(piece) {
        if (!piece || piece.inner === undefined) return undefined;
        if (piece.inner.charAt(0) === '(' || /^not\s*\(/.test(piece.inner)) {
            var inner = condition(pieces(piece.inner), true);
            return inner && { text: '(' + inner.text + ')', test: inner.test };
        }
        var feature = featureTest(piece.inner);
        return feature && { text: '(' + feature.text + ')', test: feature.test };
    }
    // not (..), or (..) joined by and (or by or where `orAllowed`).
    function condition(list, orAllowed) {
        if (!list || !list.length) return undefined;
        if (list[0].word === 'not') {
            var negated = list.length === 2 ? inParens(list[1]) : undefined;
            return negated && { text: 'not ' + negated.text, test: function () { return !negated.test(); } };
        }
        var parts = [inParens(list[0])];
        var joint = list.length > 1 ? list[1].word : 'and';
        if (joint !== 'and' && !(joint === 'or' && orAllowed)) return undefined;
        for (var i = 1; i < list.length; i += 2) {
            if (list[i].word !== joint) return undefined;
            parts.push(inParens(list[i + 1]));
        }
        if (parts.some(function (p) { return !p; })) return undefined;
        return {
            text: parts.map(function (p) { return p.text; }).join(' ' + joint + ' '),
            test: function () {
                return joint === 'and' ? parts.every(function (p) { return p.test(); })
                                       : parts.some(function (p) { return p.test(); });
            }
        };
    }
    // [not | only] type [and condition], or a condition.
    function query(text) {
        var list = pieces(text);
        if (!list) return undefined;
        var at = 0, not = false, only = false;
        if (list.length > 1 && list[1].word !== undefined && (list[0].word === 'not' || list[0].word === 'only')) {
            not = list[0].word === 'not';
            only = !not;
            at = 1;
        }
        var type = list[at] && list[at].word;
        if (type === undefined || (at === 0 && type === 'not')) return at === 0 ? condition(list, true) : undefined;
        if (/^(not|only|and|or)$/.test(type) || !/^[a-z][a-z0-9-]*$/.test(type)) return undefined;
        var rest = list.length > at + 1 ? (list[at + 1].word === 'and' ? condition(list.slice(at + 2), false) : undefined) : null;
        if (rest === undefined) return undefined;
        var head = (not ? 'not ' : only ? 'only ' : '') + type;
        return {
            text: rest ? head + ' and ' + rest.text : head,
            test: function () {
                var answer = (type === 'all' || type === 'screen') && (!rest || rest.test());
                return not ? !answer : answer;
            }
        };
    }
    // The queries of a list (any may match), split at commas outside
    // parentheses.
    function queryList(text) {
        var parts = [];
        var depth = 0, start = 0;
        for (var i = 0; i < text.length; i++) {
            var c = text.charAt(i);
            if (c === '(') depth++;
            else if (c === ')') depth--;
            else if (c === ',' && depth === 0) {
                parts.push(text.slice(start, i));
                start = i + 1;
            }
        }
        parts.push(text.slice(start));
        if (parts.length === 1 && !parts[0].trim()) return { text: '', test: function () { return true; } };
        var queries = parts.map(function (part) {
            return query(part.trim()) || { text: 'not all', test: function () { return false; } };
        });
        return {
            text: queries.map(function (q) { return q.text; }).join(', '),
            test: function () { return queries.some(function (q) { return q.test(); }); }
        };
    }

    // The lists with change listeners, told when their answer changes (after
    // the window's resize event, as browsers evaluate them after it).
    var watchedLists = [];
    function MediaQueryList() { throw new TypeError('Illegal constructor'); }
    makeEventTarget(MediaQueryList.prototype);
    Object.defineProperty(MediaQueryList.prototype, Symbol.toStringTag, { value: 'MediaQueryList', configurable: true });
    function stateOf(list) { return list.__mediaQuery; }
    function watch(list) { if (watchedLists.indexOf(list) < 0) watchedLists.push(list); }
    Object.defineProperty(MediaQueryList.prototype, 'matches', {
        configurable: true, enumerable: true,
        get: function () { return stateOf(this).query.test(); }
    });
    Object.defineProperty(MediaQueryList.prototype, 'media', {
        configurable: true, enumerable: true,
        get: function () { return stateOf(this).query.text; }
    });
    Object.defineProperty(MediaQueryList.prototype, 'onchange', {
        configurable: true, enumerable: true,
        get: function () { return stateOf(this).onchange; },
        set: function (handler) {
            stateOf(this).onchange = typeof handler === 'function' ? handler : null;
            if (handler) watch(this);
        }
    });
    Object.defineProperty(MediaQueryList.prototype, '__onListenerAdded', {
        configurable: true,
        value: function (type) { if (type === 'change') watch(this); }
    });
    MediaQueryList.prototype.addListener = function (listener) { this.addEventListener('change', listener); };
    MediaQueryList.prototype.removeListener = function (listener) { this.removeEventListener('change', listener); };

    function MediaQueryListEvent(type, init) {
        Event.call(this, type, init);
        if (!init || init.matches === undefined) this.matches = false;
        if (!init || init.media === undefined) this.media = '';
    }
    MediaQueryListEvent.prototype = Object.create(Event.prototype);
    MediaQueryListEvent.prototype.constructor = MediaQueryListEvent;
    Object.defineProperty(MediaQueryListEvent.prototype, Symbol.toStringTag, { value: 'MediaQueryListEvent', configurable: true });

    window.matchMedia = function matchMedia(text) {
        if (arguments.length === 0) {
            throw new TypeError("Failed to execute 'matchMedia' on 'Window': 1 argument required, but only 0 present.");
        }
        var list = Object.create(MediaQueryList.prototype);
        var q = queryList(String(text).toLowerCase());
        Object.defineProperty(list, '__mediaQuery', { value: { query: q, last: q.test(), onchange: null } });
        return list;
    };
    function checkMediaQueries() {
        watchedLists.slice().forEach(function (list) {
            var state = stateOf(list);
            var now = state.query.test();
            if (now === state.last) return;
            state.last = now;
            dispatch(list, new MediaQueryListEvent('change', { matches: now, media: state.query.text }), true);
        });
    }
    afterResize.push(checkMediaQueries);
    global.MediaQueryList = MediaQueryList;
    global.MediaQueryListEvent = MediaQueryListEvent;
