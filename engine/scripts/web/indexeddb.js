    // takes: Event, domError, fireEvent, global, makeEventTarget, native, slice
    // ==================================================================
    // indexedDB over the engine's SQLite-backed database objects
    // ==================================================================
    var nativeIDB = native.indexedDB;
    // What runs after the current call (an event, a cursor's step, the end
    // of a transaction) is a task of the engine's main-thread queue, in
    // order with the engine's answers: a chain of them runs on within one
    // frame's budget, where a timer would wait for the next frame each time.
    var tasks = [], nextTask = 0;
    function runTask() {
        var fn = tasks[nextTask];
        tasks[nextTask++] = undefined;
        if (nextTask === tasks.length) {
            tasks = [];
            nextTask = 0;
        }
        fn();
    }
    function later(fn) {
        if (!nativeIDB || typeof nativeIDB.task !== 'function') {
            global.setTimeout(fn, 0);
            return;
        }
        tasks.push(fn);
        nativeIDB.task(runTask);
    }
    // Keys: numbers, dates, texts, binary (an ArrayBuffer or a view of one)
    // and arrays of keys. A value is made a key as a browser makes it: a
    // copy, a date's time, the bytes a view sees (as an ArrayBuffer), an
    // array of keys made item by item; a hole, a cycle or any other value in
    // it makes it none.
    var NO_KEY = {};
    function toKey(v, seen) {
        if (typeof v === 'number') return v === v ? v : NO_KEY;
        if (typeof v === 'string') return v;
        if (v === null || typeof v !== 'object') return NO_KEY;
        var kind = classOf(v);
        if (kind === 'Date') {
            var time = v.getTime();
            return time === time ? new Date(time) : NO_KEY;
        }
        if (kind === 'ArrayBuffer' || ArrayBuffer.isView(v)) {
            try {
                return (kind === 'ArrayBuffer' ? new Uint8Array(v) : new Uint8Array(v.buffer, v.byteOffset, v.byteLength)).slice().buffer;
            } catch (e) {
                return NO_KEY; // detached
            }
        }
        if (!Array.isArray(v)) return NO_KEY;
        seen = seen || [];
        if (seen.indexOf(v) >= 0) return NO_KEY;
        seen.push(v);
        var out = [];
        for (var i = 0; i < v.length; i++) {
            var item = Object.prototype.hasOwnProperty.call(v, i) ? toKey(v[i], seen) : NO_KEY;
            if (item === NO_KEY) return NO_KEY;
            out.push(item);
        }
        seen.pop();
        return out;
    }
    function isKey(k) { return toKey(k) !== NO_KEY; }
    function checkKey(k) {
        var key = toKey(k);
        if (key === NO_KEY) throw domError('DataError', 'The parameter is not a valid key.');
        return key;
    }
    // A key as the engine takes it: a number or a text as it is, another
    // kind in the JSON form records keep values in.
    function keyForm(k) {
        if (typeof k === 'number') return encodeNumber(k);
        if (typeof k === 'string') return k;
        if (Array.isArray(k)) return k.map(keyForm);
        if (classOf(k) === 'Date') return { $: 'Date', v: encodeNumber(k.getTime()) };
        return { $: 'ArrayBuffer', v: bytesToBase64(new Uint8Array(k)) };
    }
    function engineKey(k) {
        return k === undefined || typeof k === 'number' || typeof k === 'string' ? k : keyForm(k);
    }
    // A key the engine answers with, in that JSON form.
    function keyOfEngine(x) {
        return x === null || typeof x !== 'object' ? x : decodeCloneValue(x);
    }
    // The engine's order of keys is the one order there is.
    function compareKeys(a, b) {
        if (typeof a === 'number' && typeof b === 'number') return a < b ? -1 : (a > b ? 1 : 0);
        return nativeIDB.cmp(engineKey(toKey(a)), engineKey(toKey(b)));
    }

    function IDBKeyRange(lower, upper, lowerOpen, upperOpen) {
        this.lower = lower;
        this.upper = upper;
        this.lowerOpen = !!lowerOpen;
        this.upperOpen = !!upperOpen;
    }
    IDBKeyRange.prototype.includes = function (key) {
        key = checkKey(key);
        if (this.lower !== undefined) {
            var c = compareKeys(key, this.lower);
            if (c < 0 || (c === 0 && this.lowerOpen)) return false;
        }
        if (this.upper !== undefined) {
            var d = compareKeys(key, this.upper);
            if (d > 0 || (d === 0 && this.upperOpen)) return false;
        }
        return true;
    };
    IDBKeyRange.only = function (v) { v = checkKey(v); return new IDBKeyRange(v, v, false, false); };
    IDBKeyRange.lowerBound = function (v, open) { return new IDBKeyRange(checkKey(v), undefined, open, true); };
    IDBKeyRange.upperBound = function (v, open) { return new IDBKeyRange(undefined, checkKey(v), true, open); };
    IDBKeyRange.bound = function (l, u, lo, uo) {
        if (arguments.length < 2) throw new TypeError('2 arguments required, but only ' + arguments.length + ' present.');
        l = checkKey(l); u = checkKey(u);
        var c = compareKeys(l, u);
        if (c > 0) throw domError('DataError', 'The lower key is greater than the upper key.');
        if (c === 0 && (lo || uo)) throw domError('DataError', 'The lower key and upper key are equal and one of the bounds is open.');
        return new IDBKeyRange(l, u, lo, uo);
    };
    global.IDBKeyRange = IDBKeyRange;
    // ------------------------------------------------------------------
    // Events go along the path a browser gives them (the page's shared
    // event target): a request's parent is its transaction and a
    // transaction's is its connection, so a handler on the database hears
    // every request's error and every abort.
    // ------------------------------------------------------------------
    function idbEvent(type, bubbles, cancelable) {
        return new Event(type, { bubbles: !!bubbles, cancelable: !!cancelable });
    }
    // Dispatches the event; true when a listener threw.
    function fire(target, event) {
        return fireEvent(target, event, true).threw;
    }

    function IDBRequest(source, transaction) {
        this.result = undefined;
        this.error = null;
        this.readyState = 'pending';
        this.source = source || null;
        this.transaction = transaction || null;
        this.onsuccess = null;
        this.onerror = null;
        if (transaction) {
            transaction._pending++;
            transaction._requests.push(this);
        }
    }
    // The answers of an aborted transaction's requests come too late: those
    // requests have failed with the abort already.
    function aborted(request) {
        return !!request.transaction && request.transaction._state === 'aborted';
    }
    // A transaction takes requests only while it is active: in the task
    // that made it and while one of its requests' events is heard, until
    // that task (with its microtasks) has ended. A request from a later task
    // (a timer, another event) is refused, however many of its writes are
    // still to run.
    function activate(t) {
        t._activeIn = nativeIDB.taskNumber();
    }
    function isActive(t) {
        return t._activeIn === nativeIDB.taskNumber();
    }
    function requestSucceeded(request, result, event) {
        if (aborted(request)) return;
        request.readyState = 'done';
        request.result = result;
        var t = request.transaction;
        if (t && t._state === 'active') activate(t);
        // A handler that throws aborts its transaction, as in a browser.
        if (fire(request, event || idbEvent('success', false, false)) && t && t._state === 'active') {
            t._abortWith(domError('AbortError', 'A request handler threw.'));
        }
        if (t) t._finished();
    }
    // A request's error event: a handler on its way (the request, the
    // transaction, the database) prevents its default, the abort of the
    // transaction, with preventDefault().
    function errorEvent() {
        return idbEvent('error', true, true);
    }
    function requestFailed(request, name, message) {
        if (aborted(request)) return;
        request.readyState = 'done';
        request.error = domError(name || 'UnknownError', message);
        var event = errorEvent();
        var t = request.transaction;
        if (t && t._state === 'active') activate(t);
        var threw = fire(request, event);
        if (!t) return;
        // A failure no handler took care of undoes the whole transaction; a
        // handler that threw undoes it too, as an abort, whatever it
        // prevented. A write over the quota ends its transaction however it
        // is handled: SQLite may have taken the whole transaction back with
        // it, and a browser aborts a transaction over its quota when it
        // commits.
        if (t._state === 'active') {
            if (threw) t._abortWith(domError('AbortError', 'A request handler threw.'));
            else if (!event.defaultPrevented || name === 'QuotaExceededError') t._abortWith(request.error);
        }
        t._finished();
    }
    // A request still waiting when its transaction aborts fails with it,
    // heard on its way as any failure is (the transaction ends whatever the
    // handlers do).
    function requestAborted(request) {
        request.readyState = 'done';
        request.result = undefined;
        request.error = domError('AbortError', 'The transaction was aborted.');
        fire(request, errorEvent());
    }
    // The engine's callback object for one request; `map` turns the engine's
    // answer into the request's result.
    function answer(request, map) {
        return {
            onSuccess: function (value, buffers) {
                if (aborted(request)) return;
                var result;
                try {
                    result = map ? map(value, buffers) : undefined;
                } catch (e) {
                    requestFailed(request, 'UnknownError');
                    return;
                }
                requestSucceeded(request, result);
            },
            onError: function (name) { requestFailed(request, typeof name === 'string' ? name : 'UnknownError'); }
        };
    }
    // Key paths: "" (the value itself) or identifiers joined by "."; or an
    // array of those, which gives an array key.
    var identifier = /^[\p{ID_Start}$_][\p{ID_Continue}$\u200C\u200D]*$/u;
    function validKeyPath(path) {
        if (Array.isArray(path)) return path.length > 0 && path.every(validKeyPath);
        if (path === '') return true;
        var parts = path.split('.');
        for (var i = 0; i < parts.length; i++) if (!identifier.test(parts[i])) return false;
        return true;
    }
    // The value a key path gives: {ok, value}, ok false where it leads
    // nowhere (a property the value does not have as its own).
    function evaluateKeyPath(value, path) {
        if (Array.isArray(path)) {
            var values = [];
            for (var p = 0; p < path.length; p++) {
                var one = evaluateKeyPath(value, path[p]);
                if (!one.ok) return one;
                values.push(one.value);
            }
            return { ok: true, value: values };
        }
        if (path === '') return { ok: true, value: value };
        var parts = path.split('.');
        for (var i = 0; i < parts.length; i++) {
            var part = parts[i];
            if (typeof value === 'string' && part === 'length') {
                value = value.length;
            } else if (value === null || typeof value !== 'object' ||
                       !Object.prototype.hasOwnProperty.call(value, part)) {
                return { ok: false };
            } else {
                value = value[part];
            }
        }
        return { ok: value !== undefined, value: value };
    }
    // Whether a generated key can be put at the key path: every step before
    // the last is a plain object or missing.
    // A key path as a page gives it (a sequence of texts, or a text).
    function keyPathArg(path) {
        if (path !== null && typeof path === 'object' && typeof path[Symbol.iterator] === 'function') {
            return Array.from(path, String);
        }
        return String(path);
    }
    // A key path as the engine keeps it: an array of paths as its JSON.
    function keyPathToEngine(path) { return Array.isArray(path) ? JSON.stringify(path) : path; }
    function keyPathFromEngine(path) { return typeof path === 'string' && path.charAt(0) === '[' ? JSON.parse(path) : path; }
    function keyCanBeInjected(value, path) {
        var parts = path.split('.');
        for (var i = 0; i < parts.length; i++) {
            if (value === undefined) return true;
            if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
            if (i + 1 < parts.length) value = Object.prototype.hasOwnProperty.call(value, parts[i]) ? value[parts[i]] : undefined;
        }
        return true;
    }

    // ------------------------------------------------------------------
    // A record is kept whole as the structured clone of the value, written
    // as JSON that a reader of the file can still follow: JSON's own values
    // stand for themselves, an object whose only name tag is "$" is a value
    // JSON has no form for, and a property name that begins with "$" is
    // written with one more "$" in front. The engine follows key paths
    // into it for its indexes.
    // ------------------------------------------------------------------
    // Binary goes through the engine's base64: in script, it was most of
    // the time a save of a game's files took.
    function bytesToBase64(bytes) { return nativeIDB.base64(bytes); }
    var sliceBuffer = ArrayBuffer.prototype.slice;
    function cloneError(what) {
        return domError('DataCloneError', what + ' could not be cloned.');
    }
    var viewKinds = ['Int8Array', 'Uint8Array', 'Uint8ClampedArray', 'Int16Array', 'Uint16Array', 'Int32Array',
                     'Uint32Array', 'Float32Array', 'Float64Array', 'BigInt64Array', 'BigUint64Array', 'DataView'];
    var errorKinds = ['Error', 'EvalError', 'RangeError', 'ReferenceError', 'SyntaxError', 'TypeError', 'URIError'];
    function classOf(v) { return Object.prototype.toString.call(v).slice(8, -1); }
    function escapeName(k) { return k.charAt(0) === '$' ? '$' + k : k; }
    function unescapeName(k) { return k.charAt(0) === '$' ? k.slice(1) : k; }
    function defineValue(object, name, value) {
        // Never the setter of "__proto__": a property of that name is data.
        Object.defineProperty(object, name, { value: value, writable: true, enumerable: true, configurable: true });
    }
    function encodeNumber(n) {
        if (n !== n) return { $: 'Number', v: 'NaN' };
        if (n === Infinity) return { $: 'Number', v: 'Infinity' };
        if (n === -Infinity) return { $: 'Number', v: '-Infinity' };
        if (n === 0 && 1 / n < 0) return { $: 'Number', v: '-0' };
        return n;
    }
    function decodeNumber(x) {
        if (typeof x === 'number') return x;
        if (x && x.v === '-0') return -0;
        return x && x.v === 'Infinity' ? Infinity : x && x.v === '-Infinity' ? -Infinity : NaN;
    }
    // A Blob (a File with its name and time) keeps its type and a copy of
    // its bytes, which go to the engine as a buffer's do; the bytes are the
    // Blob's own, never a value of the record another place could share.
    function encodeBlob(blob, binaries) {
        if (!(blob.data instanceof ArrayBuffer)) throw cloneError('A Blob');
        binaries.push(sliceBuffer.call(blob.data, 0));
        var bytes = { $: 'ArrayBuffer', v: binaries.length - 1 };
        if (global.File && blob instanceof global.File) {
            return { $: 'File', t: String(blob.type), n: String(blob.name), m: encodeNumber(Number(blob.lastModified)), b: bytes };
        }
        return { $: 'Blob', t: String(blob.type), b: bytes };
    }
    // The bytes come as a buffer's: handed over by the engine (a number) or
    // as base64 text; they are the Blob's alone, never a place of the record.
    function decodeBlob(x, buffers) {
        var v = x.b && x.b.v;
        var bytes = typeof v === 'number' ? takeBuffer(buffers, v) : typeof v === 'string' ? nativeIDB.bytes(v) : new ArrayBuffer(0);
        if (x.$ === 'File' && global.File) return new global.File([bytes], x.n, { type: x.t, lastModified: decodeNumber(x.m) });
        return new global.Blob([bytes], { type: x.t });
    }
    // The structured clone of a value as JSON text; throws DataCloneError for
    // what cannot be cloned (functions, symbols, engine objects), so
    // nothing is stored of it. An object met again (shared or a cycle) is a
    // reference to its first place. Each ArrayBuffer's bytes are copied into
    // `binaries` and its place names the copy by number: the engine writes
    // their base64 into the text, sparing script a text of megabytes made,
    // copied into the JSON and handed over again.
    function encodeClone(value, binaries) {
        var seen = new Map();
        function enc(v) {
            switch (typeof v) {
            case 'undefined': return { $: 'undefined' };
            case 'boolean': case 'string': return v;
            case 'number': return encodeNumber(v);
            case 'bigint': return { $: 'BigInt', v: String(v) };
            case 'symbol': throw cloneError('A symbol');
            case 'function': throw cloneError('A function');
            }
            if (v === null) return null;
            if (seen.has(v)) return { $: 'ref', v: seen.get(v) };
            seen.set(v, seen.size);
            if (global.Blob && v instanceof global.Blob) return encodeBlob(v, binaries);
            var kind = classOf(v), out, i;
            if (Array.isArray(v)) {
                var items = [], extra = null, keys = Object.keys(v), elements = 0;
                // An array's own keys list its elements first, by index.
                while (elements < keys.length && String(keys[elements] >>> 0) === keys[elements] &&
                       (keys[elements] >>> 0) < v.length) elements++;
                // A long array mostly of holes keeps only its elements, as
                // [index, value] pairs, and its length: one element at index
                // 3,000,000 is not three million holes written and read.
                var sparse = v.length >= 1024 && elements * 2 < v.length;
                if (sparse) {
                    for (i = 0; i < elements; i++) items.push([keys[i] >>> 0, enc(v[keys[i]])]);
                } else {
                    for (i = 0; i < v.length; i++) items.push(i in v ? enc(v[i]) : { $: 'hole' });
                }
                keys.slice(elements).forEach(function (k) {
                    if (!extra) extra = {};
                    defineValue(extra, escapeName(k), enc(v[k]));
                });
                if (sparse) return extra ? { $: 'Sparse', l: v.length, v: items, p: extra } : { $: 'Sparse', l: v.length, v: items };
                return extra ? { $: 'Array', v: items, p: extra } : items;
            }
            switch (kind) {
            case 'Date': return { $: 'Date', v: encodeNumber(v.getTime()) };
            case 'RegExp': return { $: 'RegExp', s: v.source, f: v.flags };
            case 'Boolean': case 'Number': case 'String': case 'BigInt':
                return { $: 'Wrapped', t: kind, v: enc(v.valueOf()) };
            case 'ArrayBuffer':
                try {
                    new Uint8Array(v); // throws when detached
                } catch (e) {
                    throw cloneError('A detached ArrayBuffer');
                }
                binaries.push(sliceBuffer.call(v, 0));
                return { $: 'ArrayBuffer', v: binaries.length - 1 };
            case 'Map':
                out = [];
                v.forEach(function (val, key) { out.push([enc(key), enc(val)]); });
                return { $: 'Map', v: out };
            case 'Set':
                out = [];
                v.forEach(function (val) { out.push(enc(val)); });
                return { $: 'Set', v: out };
            }
            if (viewKinds.indexOf(kind) >= 0) {
                var length;
                try {
                    length = kind === 'DataView' ? v.byteLength : v.length;
                } catch (e) {
                    throw cloneError('A view of a detached ArrayBuffer');
                }
                return { $: kind, b: enc(v.buffer), o: v.byteOffset, l: length };
            }
            if (errorKinds.indexOf(kind) >= 0 || kind === 'Error') {
                var name = errorKinds.indexOf(v.name) >= 0 ? v.name : 'Error';
                return { $: 'Error', n: name, m: v.message === undefined ? undefined : String(v.message) };
            }
            if (kind !== 'Object' && kind !== 'Arguments') throw cloneError('A ' + kind);
            out = {};
            Object.keys(v).forEach(function (k) { defineValue(out, escapeName(k), enc(v[k])); });
            return out;
        }
        return JSON.stringify(enc(value));
    }
    // A record as the engine answers it names each of its ArrayBuffers by
    // its number in `buffers`, which it hands over beside the text.
    function decodeCloneValue(parsed, buffers) {
        var made = [];
        // The arrays and plain objects JSON.parse made become the value's
        // own, their items decoded in place: a game's records are mostly
        // those, and making each again property by property was most of a
        // read's time in script.
        function dec(x) {
            if (x === null || typeof x !== 'object') return x;
            var out, i, slot, item;
            if (Array.isArray(x)) {
                made.push(x);
                for (i = 0; i < x.length; i++) {
                    item = x[i];
                    if (item === null || typeof item !== 'object') continue;
                    if (item.$ === 'hole' && !Array.isArray(item)) delete x[i];
                    else x[i] = dec(item);
                }
                return x;
            }
            if (!Object.prototype.hasOwnProperty.call(x, '$')) {
                var keys = Object.keys(x);
                // A name of the page's that begins with "$" is written with
                // one more in front, and the object is made again.
                var escaped = keys.some(function (k) { return k.charAt(0) === '$'; });
                out = escaped ? {} : x;
                made.push(out);
                for (i = 0; i < keys.length; i++) {
                    item = x[keys[i]];
                    if (escaped || keys[i] === '__proto__') defineValue(out, unescapeName(keys[i]), dec(item));
                    else if (item !== null && typeof item === 'object') out[keys[i]] = dec(item);
                }
                return out;
            }
            var tag = x.$;
            switch (tag) {
            case 'undefined': case 'hole': return undefined;
            case 'Number': return decodeNumber(x);
            case 'BigInt': return BigInt(x.v);
            case 'ref': return made[x.v];
            case 'Array':
                out = dec(x.v);
                Object.keys(x.p || {}).forEach(function (k) { defineValue(out, unescapeName(k), dec(x.p[k])); });
                return out;
            case 'Sparse':
                // Grown by its length, not made with it: an array made with
                // a length of millions keeps room for every element.
                out = [];
                out.length = x.l;
                made.push(out);
                x.v.forEach(function (pair) { defineValue(out, pair[0], dec(pair[1])); });
                Object.keys(x.p || {}).forEach(function (k) { defineValue(out, unescapeName(k), dec(x.p[k])); });
                return out;
            case 'Date': out = new Date(decodeNumber(x.v)); made.push(out); return out;
            case 'RegExp': out = new RegExp(x.s, x.f); made.push(out); return out;
            case 'Wrapped':
                slot = made.length;
                made.push(null);
                out = Object(dec(x.v));
                made[slot] = out;
                return out;
            case 'ArrayBuffer':
                out = typeof x.v === 'number' ? takeBuffer(buffers, x.v) : nativeIDB.bytes(String(x.v));
                made.push(out);
                return out;
            case 'Blob': case 'File': out = decodeBlob(x, buffers); made.push(out); return out;
            case 'Map':
                out = new Map();
                made.push(out);
                x.v.forEach(function (pair) { out.set(dec(pair[0]), dec(pair[1])); });
                return out;
            case 'Set':
                out = new Set();
                made.push(out);
                x.v.forEach(function (item) { out.add(dec(item)); });
                return out;
            case 'Error':
                out = new (global[x.n] && errorKinds.indexOf(x.n) >= 0 ? global[x.n] : Error)(x.m);
                made.push(out);
                return out;
            }
            if (viewKinds.indexOf(tag) >= 0) {
                slot = made.length;
                made.push(null);
                var buffer = dec(x.b);
                out = new global[tag](buffer, x.o, x.l);
                made[slot] = out;
                return out;
            }
            throw new Error('unknown value in a stored record: ' + tag);
        }
        return dec(parsed);
    }

    // Each buffer the engine hands over becomes one value's: a second
    // taking of it would share it between two values.
    function takeBuffer(buffers, n) {
        var buffer = buffers && buffers[n];
        if (!(buffer instanceof ArrayBuffer)) throw new Error('a stored record names no buffer ' + n);
        buffers[n] = null;
        return buffer;
    }

    // Work on one database runs in the order it was asked for: an open (with
    // its upgrade), a deletion or a read-write transaction alone, read-only
    // transactions beside each other. A read-write transaction holds one
    // SQLite write transaction for its whole life and a file has one writer,
    // so no two overlap, and nothing reads what an abort may still undo.
    var schedules = {};
    function schedule(name, job) {
        var s = schedules['$' + name] || (schedules['$' + name] = { waiting: [], running: [] });
        s.waiting.push(job);
        startJobs(name, false);
    }
    // An open or deletion waiting for other connections to close (blocked)
    // lets their transactions run past it: they are what it waits for.
    function startJobs(name, deferred) {
        var s = schedules['$' + name];
        if (!s) return;
        var txHeld = false, otherHeld = false;
        var anyBlocked = s.running.some(function (j) { return j.blocked; });
        for (var i = 0; i < s.waiting.length;) {
            var job = s.waiting[i];
            var held = job.tx ? txHeld || (otherHeld && !anyBlocked) : otherHeld;
            var running = job.tx ? s.running.filter(function (j) { return !j.blocked; }) : s.running;
            if (job.opens) {
                job.past = null;
                running = running.filter(function (j) {
                    var tx = passedTx(job, j);
                    if (tx) job.past = tx;
                    return !tx;
                });
            }
            var free = !held && (job.alone ? running.length === 0
                                           : !running.some(function (j) { return j.alone; }));
            if (!free) {
                if (job.tx) txHeld = true;
                else otherHeld = true;
                i++;
                continue;
            }
            s.waiting.splice(i, 1);
            s.running.push(job);
            if (deferred) later(job.start);
            else job.start();
        }
        if (!s.waiting.length && !s.running.length) delete schedules['$' + name];
    }

    // An open that changes no version goes past the transactions running
    // on a connection at that version or above, and past the opens that
    // went past them, as in a browser (only a version change waits for
    // them): it reads the file beside them. The transaction's job the open
    // goes past, or null.
    function passedTx(open, running) {
        var tx = running.tx ? running : running.opens && running.past;
        if (!tx || tx.db._closed) return null;
        return open.version === undefined || tx.db.version >= open.version ? tx : null;
    }
    // A job that ran past the transactions and could not read the file
    // (their writes held it locked) takes its turn after them.
    function requeue(name, job) {
        var s = schedules['$' + name];
        job.opens = false;
        job.past = null;
        s.running.splice(s.running.indexOf(job), 1);
        s.waiting.unshift(job);
        startJobs(name, true);
    }

    // The open connections of each database, to tell them of an upgrade or
    // a deletion that waits for them.
    // The engine lists them from the wrappers of its connections still
    // alive, each of which names its connection here: a list of our own
    // would keep every connection, and its file, for the whole run, where a
    // browser closes one the page no longer holds when it is collected.
    var closeWaiters = [];
    var connectionsMade = 0;
    function openConnections(name, newVersion) {
        var out = [];
        nativeIDB.connections(name, newVersion).forEach(function (nativeDb) {
            var db = nativeDb._connection;
            if (db && !db._closed && db.name === name) out.push(db);
        });
        return out.sort(function (a, b) { return a._made - b._made; });
    }
    // A connection with a versionchange handler or listener is kept while it
    // is open, as a browser keeps one that may yet be told to close.
    var listening = [];
    function keepIfListening(db) {
        var listeners = db.__listeners && db.__listeners.versionchange;
        var wanted = !db._closed && (typeof db._onversionchange === 'function' || !!(listeners && listeners.length));
        var at = listening.indexOf(db);
        if (wanted && at < 0) listening.push(db);
        else if (!wanted && at >= 0) listening.splice(at, 1);
    }
    Object.defineProperty(IDBDatabase.prototype, 'onversionchange', {
        get: function () { return this._onversionchange; },
        set: function (handler) {
            this._onversionchange = handler;
            keepIfListening(this);
        },
        enumerable: true,
        configurable: true
    });
    function connectionOpened(db) {
        db._made = ++connectionsMade;
        Object.defineProperty(db._native, '_connection', { value: db, configurable: true });
        ['addEventListener', 'removeEventListener'].forEach(function (name) {
            var method = db[name];
            Object.defineProperty(db, name, {
                value: function () {
                    var result = method.apply(this, arguments);
                    keepIfListening(db);
                    return result;
                },
                writable: true,
                configurable: true
            });
        });
    }
    function connectionClosed(db) {
        keepIfListening(db);
        closeWaiters.slice().forEach(function (check) { check(); });
    }
    // An event of a version change: the version the database has and the one
    // asked for (null: a deletion).
    function IDBVersionChangeEvent(type, init) {
        Event.call(this, String(type), init);
        this.oldVersion = init && init.oldVersion !== undefined ? Number(init.oldVersion) : 0;
        this.newVersion = init && init.newVersion !== undefined && init.newVersion !== null ? Number(init.newVersion) : null;
    }
    IDBVersionChangeEvent.prototype = Object.create(Event.prototype);
    IDBVersionChangeEvent.prototype.constructor = IDBVersionChangeEvent;
    function versionEvent(type, oldVersion, newVersion) {
        return new IDBVersionChangeEvent(type, { oldVersion: oldVersion, newVersion: newVersion });
    }
    // Each connection that is not closing when its turn comes, and is not
    // among those `told` already, hears "versionchange"; a handler that
    // throws is reported and the others are still told.
    function tellVersionChange(connections, oldVersion, newVersion, told) {
        connections.forEach(function (c) {
            if (c._closing || (told && told.indexOf(c) >= 0)) return;
            fire(c, versionEvent('versionchange', oldVersion, newVersion));
        });
    }
    // The other connections hear of an upgrade or a deletion as soon as it
    // is asked for, before the transactions they run have ended (it waits
    // for those), as in a browser.
    function announce(name, job, newVersion) {
        var others = openConnections(name, newVersion);
        if (!others.length) return;
        var oldVersion = others[0].version;
        if (newVersion !== null && !(newVersion > oldVersion)) return;
        job.told = others;
        later(function () {
            tellVersionChange(others, oldVersion, newVersion);
            // A connection that has not called close() once its handler has
            // run blocks the change, and "blocked" follows the versionchange
            // events at once, as in a browser: a connection that closes from
            // a timer its handler set closes after it, however long the
            // queue's turn took on a busy machine. Where the connections
            // still run transactions, it comes once those have ended, as
            // the change's turn comes (a browser tells it after their
            // complete events too).
            if (!others.some(function (c) { return !c._closing; })) return;
            if (others.some(function (c) { return c._transactions > 0; })) job.blockedDue = [oldVersion, newVersion];
            else blockedEvent(job, oldVersion, newVersion);
        });
    }
    function blockedEvent(job, oldVersion, newVersion) {
        if (job.blockedSaid) return;
        job.blockedSaid = true;
        fire(job.request, versionEvent('blocked', oldVersion, newVersion));
    }
    // Before an upgrade to newVersion (undefined: none asked) or a deletion
    // (null): every other open connection hears "versionchange", the
    // request hears "blocked" where one of them did not close on hearing
    // it, and `go` runs once they have all closed.
    function afterOthersClose(name, job, request, newVersion, go) {
        // Owed by connections that have closed since they were told.
        if (job.blockedDue) blockedEvent(job, job.blockedDue[0], job.blockedDue[1]);
        var others = openConnections(name, newVersion);
        if (!others.length) return go();
        var oldVersion = others[0].version;
        if (newVersion !== null && !(newVersion > oldVersion)) return go();
        job.blocked = true;
        function check() {
            if (others.some(function (c) { return !c._closed; })) return false;
            var at = closeWaiters.indexOf(check);
            if (at >= 0) closeWaiters.splice(at, 1);
            job.blocked = false;
            later(go);
            return true;
        }
        later(function () {
            tellVersionChange(others, oldVersion, newVersion, job.told);
            if (job.blockedDue || others.some(function (c) { return !c._closing; })) {
                blockedEvent(job, oldVersion, newVersion);
            }
            if (check()) return;
            closeWaiters.push(check);
            startJobs(name, true);
        });
    }
    function jobDone(name, job) {
        var s = schedules['$' + name];
        if (!s) return;
        [s.running, s.waiting].forEach(function (list) {
            var i = list.indexOf(job);
            if (i >= 0) list.splice(i, 1);
        });
        startJobs(name, true);
    }

    // A transaction other than a version change waits for its turn on the
    // database; requests made meanwhile go to the engine when it starts.
    function IDBTransaction(db, names, mode) {
        this.db = db;
        this.mode = mode || 'readonly';
        this._names = storeNameList(names);
        this.error = null;
        this.oncomplete = null;
        this.onerror = null;
        this.onabort = null;
        this._pending = 0;
        this._requests = [];
        this._calls = [];
        this._begun = false;
        this._onEnd = null;
        this._activeIn = -1;
        activate(this);
        // The connection closes only after its transactions have ended.
        db._transactions++;
        this._counted = true;
        var self = this;
        if (this.mode === 'versionchange') {
            // The open's upgrade, in the SQLite transaction the engine began.
            this._state = 'active';
            later(function () { self._settle(); });
            return;
        }
        this._state = 'waiting';
        this._job = { alone: this.mode === 'readwrite', tx: true, db: db, start: function () { self._start(); } };
        schedule(db.name, this._job);
    }
    // A list of store names as a browser gives it: each name once, in
    // order of their UTF-16 code units.
    function storeNameList(names) {
        var list = names.map(String).sort().filter(function (n, i, all) { return i === 0 || n !== all[i - 1]; });
        list.contains = function (n) { return this.indexOf(String(n)) >= 0; };
        list.item = function (i) { return i >= 0 && i < this.length ? this[i] : null; };
        return list;
    }
    // An upgrade's scope is every store of the database, those it makes
    // and deletes included.
    // What an upgrade has made is what it names once its connection has
    // closed.
    IDBTransaction.prototype._noteStores = function () {
        if (this.mode === 'versionchange' && !this.db._closed) {
            this._names = storeNameList(this.db._native.db_objectStoreNames() || []);
        }
    };
    Object.defineProperty(IDBTransaction.prototype, 'objectStoreNames', {
        get: function () {
            this._noteStores();
            return storeNameList(this._names);
        },
        enumerable: true,
        configurable: true
    });
    IDBTransaction.prototype._live = function () {
        return this._state === 'active' || this._state === 'waiting';
    };
    IDBTransaction.prototype._start = function () {
        if (this._state !== 'waiting') return;
        this._state = 'active';
        var calls = this._calls;
        this._calls = [];
        for (var i = 0; i < calls.length; i++) this._call(calls[i]);
        // A transaction with requests completes after the last of them is
        // answered (each answer looks again); one without, once the task
        // that made it is over.
        if (this._pending) return;
        var self = this;
        later(function () { self._settle(); });
    };
    // Runs one engine call of this transaction: now when it runs, at its
    // start when it waits, never once it has ended. The first call of a
    // read-write transaction begins its SQLite transaction.
    IDBTransaction.prototype._call = function (call) {
        if (this._state === 'waiting') {
            this._calls.push(call);
            return;
        }
        if (this._state !== 'active' || this._cannotBegin) return;
        if (this.mode === 'readwrite' && !this._begun) {
            var begun = this.db._native.trans_begin();
            if (begun !== true) {
                // The abort is heard in a task of its own: this may run in
                // the very call that made the request, before the page has
                // set its handlers.
                var self = this;
                var error = begun === 'TimeoutError'
                    ? domError('TimeoutError', 'Another program held the database\u2019s lock too long.')
                    : domError('UnknownError', 'The database cannot be written.');
                this._cannotBegin = true;
                later(function () { if (self._live()) self._abortWith(error); });
                return;
            }
            this._begun = true;
        }
        call();
    };
    IDBTransaction.prototype._finished = function () {
        // Only the last answer can complete the transaction: a request still
        // waiting (a cursor's next step, asked in its handler) looks again
        // when it is answered.
        if (--this._pending > 0) return;
        var self = this;
        later(function () { self._settle(); });
    };
    // With no request left, the transaction completes: its writes are
    // committed before anyone hears of it.
    IDBTransaction.prototype._settle = function () {
        if (this._state !== 'active' || this._pending > 0) return;
        // An upgrade is kept only now, once every request made in it and in
        // their handlers has been answered.
        if (this.mode === 'versionchange' && !this.db._native.db_commitUpgrade()) {
            this._abortWith(domError('UnknownError', 'The upgrade could not be committed.'));
            return;
        }
        if (this._begun) {
            this._begun = false;
            if (!this.db._native.trans_commit()) {
                this._abortWith(domError('UnknownError', 'The transaction could not be committed.'));
                return;
            }
        }
        this._state = 'finished';
        this._requests = [];
        fire(this, idbEvent('complete', false, false));
        this._end();
    };
    // Undoes every write of the transaction and fails its waiting requests.
    // An abort the page asks for (error null) is heard in a task of its own,
    // after the code that asked, as in a browser: a listener added right
    // after abort() still hears it. Its transaction has no error.
    IDBTransaction.prototype._abortWith = function (error) {
        if (this.mode === 'versionchange') this.db._native.db_abortUpgrade();
        else if (this._begun) this.db._native.trans_abort();
        this._begun = false;
        this._state = 'aborted';
        this._calls = [];
        this.error = error;
        var requests = this._requests, self = this;
        this._requests = [];
        function tell() {
            for (var i = 0; i < requests.length; i++) {
                if (requests[i].readyState === 'pending') requestAborted(requests[i]);
            }
            fire(self, idbEvent('abort', true, false));
            self._end();
        }
        if (error) tell();
        else later(tell);
    };
    IDBTransaction.prototype._end = function () {
        var onEnd = this._onEnd, committed = this._state === 'finished';
        this._onEnd = null;
        if (this._job) {
            jobDone(this.db.name, this._job);
            this._job = null;
        }
        if (this._counted) {
            this._counted = false;
            this.db._transactionEnded();
        }
        if (onEnd) later(function () { onEnd(committed); });
    };
    IDBTransaction.prototype.objectStore = function (name) {
        if (!this._live()) throw domError('InvalidStateError', 'The transaction has finished.');
        if (!this.db._native.trans_objectStore(String(name))) {
            throw domError('NotFoundError', 'One of the specified object stores was not found.');
        }
        return new IDBObjectStore(this, String(name));
    };
    IDBTransaction.prototype.abort = function () {
        if (!this._live()) throw domError('InvalidStateError', 'The transaction has finished.');
        this._abortWith(null);
    };
    IDBTransaction.prototype.commit = function () {};

    function live(transaction) {
        if (!transaction._live()) {
            throw domError('TransactionInactiveError', 'The transaction has finished.');
        }
        if (!isActive(transaction)) {
            throw domError('TransactionInactiveError', 'The transaction is not active.');
        }
    }
    // `source`: what the request names as its source when it is not the
    // store (an index, a cursor).
    function storeRequest(store, map, start, source) {
        live(store.transaction);
        var request = new IDBRequest(source || store, store.transaction);
        store.transaction._call(function () { start(answer(request, map)); });
        return request;
    }
    function writable(store) {
        if (store.transaction.mode === 'readonly') {
            throw domError('ReadOnlyError', 'The transaction is read-only.');
        }
    }

    function IDBObjectStore(transaction, name) {
        this.transaction = transaction;
        this.name = name;
        this._db = transaction.db._native;
        var kp = this._db.store_getKeyPath(name);
        this.keyPath = typeof kp === 'string' ? keyPathFromEngine(kp) : null;
        this.autoIncrement = !!this._db.store_isAutoIncrement(name);
    }
    Object.defineProperty(IDBObjectStore.prototype, 'indexNames', {
        get: function () {
            var list = JSON.parse(this._db.store_getIndexes(this.name) || '[]').map(function (i) { return i.name; });
            list.contains = function (n) { return this.indexOf(n) >= 0; };
            return list;
        }
    });
    // An entry the engine answers a query with: {k: key, p: primary key,
    // v: the record's clone}; the value is made once.
    IDBObjectStore.prototype._valueOf = function (entry) {
        if (!entry) return undefined;
        if (!('value' in entry)) entry.value = decodeCloneValue(entry.v, entry.buffers);
        return entry.value;
    };
    // The engine's range arguments of a query: a key is the range of that
    // key alone.
    function rangeArgs(query) {
        if (query === undefined || query === null) return [undefined, undefined, false, false];
        if (query instanceof IDBKeyRange) {
            return [engineKey(query.lower), engineKey(query.upper), query.lowerOpen, query.upperOpen];
        }
        query = engineKey(checkKey(query));
        return [query, query, false, false];
    }
    // The entries of the engine's answer, their keys made script's; their
    // records' buffers are among `buffers`.
    function parseRows(text, buffers) {
        var rows = JSON.parse(text);
        for (var i = 0; i < rows.length; i++) {
            rows[i].k = keyOfEngine(rows[i].k);
            rows[i].p = keyOfEngine(rows[i].p);
            if (buffers && buffers.length) rows[i].buffers = buffers;
        }
        return rows;
    }
    // Asks the engine for the entries of the store (index null) or of an index
    // within the query's range, at most `limit` of them (0: all).
    function queryRequest(store, index, query, limit, values, map, source) {
        var range = rangeArgs(query);
        return storeRequest(store, function (text, buffers) { return map(parseRows(text, buffers)); }, function (cb) {
            store._db.store_query(store.name, cb, index, range[0], range[1], range[2], range[3], 'next',
                                  undefined, undefined, false, limit, values);
        }, source);
    }
    IDBObjectStore.prototype._write = function (method, value, key, source) {
        live(this.transaction);
        writable(this);
        var keyPath = this.keyPath;
        if (keyPath !== null) {
            // In-line keys: the key is the value's own, at its key path.
            if (key !== undefined) {
                throw domError('DataError', 'The object store uses in-line keys and the key parameter was provided.');
            }
            var found = evaluateKeyPath(value, keyPath);
            if (found.ok) {
                key = checkKey(found.value);
            } else if (!this.autoIncrement) {
                throw domError('DataError', 'Evaluating the object store\u2019s key path did not yield a value.');
            } else if (!keyCanBeInjected(value, keyPath)) {
                throw domError('DataError', 'A generated key could not be inserted into the value.');
            }
        } else if (key === undefined || key === null) {
            if (!this.autoIncrement) {
                throw domError('DataError', 'The object store uses out-of-line keys and has no key generator and the key parameter was not provided.');
            }
            key = undefined;
        } else {
            key = checkKey(key);
        }
        // The clone is taken now: later changes to the value are not stored,
        // and what cannot be cloned throws before anything is asked.
        var binaries = [];
        var record = encodeClone(value, binaries);
        var store = this;
        key = engineKey(key);
        return storeRequest(this, function (text) { return keyOfEngine(JSON.parse(text)); }, function (cb) {
            if (method === 'add') store._db.store_add(store.name, cb, record, key, binaries);
            else store._db.store_put(store.name, cb, record, key, binaries);
        }, source);
    };
    IDBObjectStore.prototype.add = function (value, key) { return this._write('add', value, key); };
    IDBObjectStore.prototype.put = function (value, key) { return this._write('put', value, key); };
    IDBObjectStore.prototype.get = function (query) {
        var store = this;
        if (query === undefined || query === null) throw domError('DataError', 'No key or key range specified.');
        return queryRequest(this, null, query, 1, true, function (rows) { return store._valueOf(rows[0]); });
    };
    IDBObjectStore.prototype.getKey = function (query) {
        if (query === undefined || query === null) throw domError('DataError', 'No key or key range specified.');
        return queryRequest(this, null, query, 1, false, function (rows) { return rows.length ? rows[0].p : undefined; });
    };
    IDBObjectStore.prototype.getAll = function (query, count) {
        var store = this;
        return queryRequest(this, null, query, count > 0 ? count : 0, true, function (rows) {
            return rows.map(function (r) { return store._valueOf(r); });
        });
    };
    IDBObjectStore.prototype.getAllKeys = function (query, count) {
        return queryRequest(this, null, query, count > 0 ? count : 0, false, function (rows) {
            return rows.map(function (r) { return r.p; });
        });
    };
    IDBObjectStore.prototype.count = function (query) {
        var store = this, range = rangeArgs(query);
        return storeRequest(this, function (n) { return n; }, function (cb) {
            store._db.store_count(store.name, cb, null, range[0], range[1], range[2], range[3]);
        });
    };
    IDBObjectStore.prototype['delete'] = function (query) {
        writable(this);
        if (query === undefined || query === null) throw domError('DataError', 'No key or key range specified.');
        var store = this, range = rangeArgs(query);
        return storeRequest(this, null, function (cb) {
            store._db.store_delete(store.name, cb, range[0], range[1], range[2], range[3]);
        });
    };
    IDBObjectStore.prototype.clear = function () {
        writable(this);
        var store = this;
        return storeRequest(this, null, function (cb) { store._db.store_clear(store.name, cb); });
    };
    IDBObjectStore.prototype.createIndex = function (name, keyPath, options) {
        var t = this.transaction;
        if (t.mode !== 'versionchange') throw domError('InvalidStateError', 'The database is not running a version change transaction.');
        live(t);
        name = String(name);
        keyPath = keyPathArg(keyPath);
        if (!validKeyPath(keyPath)) throw domError('SyntaxError', 'The keyPath argument contains an invalid key path.');
        if (this.indexNames.contains(name)) {
            throw domError('ConstraintError', 'An index with the specified name already exists.');
        }
        var unique = !!(options && options.unique), multiEntry = !!(options && options.multiEntry);
        if (multiEntry && Array.isArray(keyPath)) {
            throw domError('InvalidAccessError', 'The keyPath argument was an array and the multiEntry option is true.');
        }
        var made = this._db.store_createIndex(this.name, name, keyPathToEngine(keyPath), unique, multiEntry);
        if (made === 'ConstraintError') {
            // Records already stored share a key of a unique index: the index
            // is returned, and the upgrade then aborts with the error, as in
            // a browser. Nothing of it is kept.
            t._pending++;
            later(function () {
                t._pending--;
                if (t._state === 'active') {
                    t._abortWith(domError('ConstraintError', 'Unable to add key to index \u2018' + name +
                                          '\u2019: at least one key does not satisfy the uniqueness requirements.'));
                }
            });
        } else if (made !== '') {
            throw domError(made || 'UnknownError', 'The index could not be created.');
        }
        return new IDBIndex(this, name, keyPath, unique, multiEntry);
    };
    IDBObjectStore.prototype.deleteIndex = function (name) {
        if (this.transaction.mode !== 'versionchange') throw domError('InvalidStateError', 'The database is not running a version change transaction.');
        live(this.transaction);
        if (!this._db.store_deleteIndex(this.name, String(name))) {
            throw domError('NotFoundError', 'The specified index was not found.');
        }
    };
    IDBObjectStore.prototype.index = function (name) {
        var list = JSON.parse(this._db.store_getIndexes(this.name) || '[]');
        for (var i = 0; i < list.length; i++) {
            if (list[i].name === String(name)) {
                return new IDBIndex(this, list[i].name, keyPathFromEngine(list[i].keyPath), list[i].unique, list[i].multiEntry);
            }
        }
        throw domError('NotFoundError', 'The specified index was not found.');
    };
    var directions = ['next', 'nextunique', 'prev', 'prevunique'];
    IDBObjectStore.prototype._cursor = function (index, query, direction, valuesToo) {
        live(this.transaction);
        var dir = direction === undefined ? 'next' : String(direction);
        if (directions.indexOf(dir) < 0) {
            throw new TypeError("The provided value '" + dir + "' is not a valid enum value of type IDBCursorDirection.");
        }
        var range = rangeArgs(query);
        var request = new IDBRequest(index || this, this.transaction);
        var cursor = Object.create(valuesToo ? IDBCursorWithValue.prototype : IDBCursor.prototype);
        IDBCursor.call(cursor, request, this, index, range, dir, valuesToo);
        cursor._step(undefined, undefined, false, 1);
        return request;
    };
    IDBObjectStore.prototype.openCursor = function (query, direction) {
        return this._cursor(null, query, direction, true);
    };
    IDBObjectStore.prototype.openKeyCursor = function (query, direction) {
        return this._cursor(null, query, direction, false);
    };

    function IDBIndex(store, name, keyPath, unique, multiEntry) {
        this.objectStore = store;
        this.name = name;
        this.keyPath = keyPath;
        this.unique = !!unique;
        this.multiEntry = !!multiEntry;
    }
    // The index's entries are the engine's: each lookup asks it for the
    // entries it needs, in the index's order.
    IDBIndex.prototype.get = function (query) {
        var store = this.objectStore;
        if (query === undefined || query === null) throw domError('DataError', 'No key or key range specified.');
        return queryRequest(store, this.name, query, 1, true, function (rows) { return store._valueOf(rows[0]); }, this);
    };
    IDBIndex.prototype.getKey = function (query) {
        if (query === undefined || query === null) throw domError('DataError', 'No key or key range specified.');
        return queryRequest(this.objectStore, this.name, query, 1, false, function (rows) {
            return rows.length ? rows[0].p : undefined;
        }, this);
    };
    IDBIndex.prototype.getAll = function (query, count) {
        var store = this.objectStore;
        return queryRequest(store, this.name, query, count > 0 ? count : 0, true, function (rows) {
            return rows.map(function (r) { return store._valueOf(r); });
        }, this);
    };
    IDBIndex.prototype.getAllKeys = function (query, count) {
        return queryRequest(this.objectStore, this.name, query, count > 0 ? count : 0, false, function (rows) {
            return rows.map(function (r) { return r.p; });
        }, this);
    };
    IDBIndex.prototype.count = function (query) {
        var store = this.objectStore, name = this.name, range = rangeArgs(query);
        return storeRequest(store, function (n) { return n; }, function (cb) {
            store._db.store_count(store.name, cb, name, range[0], range[1], range[2], range[3]);
        }, this);
    };
    IDBIndex.prototype.openCursor = function (query, direction) {
        return this.objectStore._cursor(this, query, direction, true);
    };
    IDBIndex.prototype.openKeyCursor = function (query, direction) {
        return this.objectStore._cursor(this, query, direction, false);
    };

    // A cursor holds only where it stands: each step asks the engine for the
    // next entry from there, so it sees the store as it is then (records
    // deleted behind or ahead of it, written or changed ahead of it), and
    // update and delete act on the record it is on. Only in a read-only
    // transaction, where the page changes nothing, are steps read ahead.
    function IDBCursor(request, store, index, range, direction, valuesToo) {
        this._request = request;
        this._store = store;
        this._index = index;
        this._range = range;
        this._valuesToo = valuesToo;
        this._done = false;
        this._stepping = true;
        this._source = index || store;
        this._direction = direction;
        this._key = undefined;
        this._primaryKey = undefined;
        this._value = undefined;
        this._ahead = null;
        this._aheadValues = AHEAD_VALUES;
    }
    // What a cursor says of itself is read-only, as in a browser; only a
    // cursor over values has a value.
    ['source', 'request', 'direction', 'key', 'primaryKey'].forEach(function (name) {
        Object.defineProperty(IDBCursor.prototype, name, {
            get: function () { return this['_' + name]; },
            enumerable: true,
            configurable: true
        });
    });
    function IDBCursorWithValue() {}
    IDBCursorWithValue.prototype = Object.create(IDBCursor.prototype);
    IDBCursorWithValue.prototype.constructor = IDBCursorWithValue;
    Object.defineProperty(IDBCursorWithValue.prototype, 'value', {
        get: function () { return this._value; },
        enumerable: true,
        configurable: true
    });
    // In a read-only transaction nothing of this page changes the store
    // while the cursor walks it, so a step of continue() takes the entries
    // after it in the same query and the next steps are answered from them,
    // each in a task as the engine's answers are: a game walking its files'
    // index pays one query per many steps (browsers read ahead the same way).
    // Values are read 16 at a time at first, and more at a time (up to 256)
    // while the entries read are small: a game reading its small records
    // pays one query per many steps, one reading files of megabytes holds
    // few of them.
    var AHEAD_KEYS = 128, AHEAD_VALUES = 16, AHEAD_VALUES_MOST = 256, AHEAD_BYTES = 262144;
    function bytesOf(text, buffers) {
        var n = text.length;
        for (var i = 0; buffers && i < buffers.length; i++) n += buffers[i] ? buffers[i].byteLength : 0;
        return n;
    }
    // Moves to the `count`-th entry from the position (key, primaryKey;
    // undefined: the start), which itself counts when `inclusive`; `ahead`:
    // one entry on, reading ahead.
    IDBCursor.prototype._step = function (key, primaryKey, inclusive, count, ahead) {
        var self = this, store = this._store, request = this._request, t = request.transaction;
        var unique = this._direction === 'nextunique' || this._direction === 'prevunique';
        // Unique directions move one key at a time.
        var limit = ahead ? (this._valuesToo ? this._aheadValues : AHEAD_KEYS) : unique ? 1 : count;
        this._stepping = true;
        this._ahead = null;
        t._call(function () {
            store._db.store_query(store.name, {
                onSuccess: function (text, buffers) {
                    if (aborted(request)) return;
                    var rows;
                    try {
                        rows = parseRows(text, buffers);
                    } catch (e) {
                        requestFailed(request, 'UnknownError');
                        return;
                    }
                    if (unique && count > 1 && rows.length) {
                        // The request stays pending for the steps left.
                        self._step(rows[0].k, undefined, false, count - 1);
                        return;
                    }
                    if (ahead) {
                        if (self._valuesToo) {
                            self._aheadValues = bytesOf(text, buffers) * 2 <= AHEAD_BYTES
                                ? Math.min(limit * 2, AHEAD_VALUES_MOST) : AHEAD_VALUES;
                        }
                        self._ahead = rows.slice(1);
                        // Fewer than asked: the end is known too.
                        if (rows.length < limit) self._ahead.push(null);
                        self._land(rows[0]);
                        return;
                    }
                    self._land(rows[limit - 1]);
                },
                onError: function (name) { requestFailed(request, typeof name === 'string' ? name : 'UnknownError'); }
            }, self._index ? self._index.name : null, self._range[0], self._range[1], self._range[2], self._range[3],
            self._direction, engineKey(key), self._index ? engineKey(primaryKey) : undefined, inclusive, limit,
            self._valuesToo);
        });
    };
    // The step ends on `row`, or past the end when there is none.
    IDBCursor.prototype._land = function (row) {
        var request = this._request;
        this._stepping = false;
        if (!row) {
            this._done = true;
            this._key = this._primaryKey = undefined;
            if (this._valuesToo) this._value = undefined;
            requestSucceeded(request, null);
            return;
        }
        this._key = row.k;
        this._primaryKey = row.p;
        if (this._valuesToo) this._value = this._store._valueOf(row);
        requestSucceeded(request, this);
    };
    // A step of continue() answered from the entries read ahead.
    IDBCursor.prototype._stepAhead = function () {
        var self = this, request = this._request, row = this._ahead.shift();
        this._stepping = true;
        request.transaction._call(function () {
            later(function () {
                if (!aborted(request)) self._land(row);
            });
        });
    };
    // Checks before a step: the transaction lives, the cursor has a place
    // and is not moving already.
    IDBCursor.prototype._ready = function () {
        var t = this._request.transaction;
        live(t);
        if (this._done || this._stepping) {
            throw domError('InvalidStateError', 'The cursor is being iterated or has iterated past its end.');
        }
        this._request.readyState = 'pending';
        t._pending++;
        // Asked again, the request takes its place after those asked before
        // it: an abort fails them in the order they were asked.
        var list = t._requests, at = list.lastIndexOf(this._request);
        if (at !== list.length - 1) {
            if (at >= 0) list.splice(at, 1);
            list.push(this._request);
        }
    };
    IDBCursor.prototype['continue'] = function (key) {
        var forward = this._direction.indexOf('next') === 0;
        if (key !== undefined) {
            key = checkKey(key);
            var c = compareKeys(key, this._key);
            if (forward ? c <= 0 : c >= 0) {
                throw domError('DataError', 'The parameter is less than or equal to this cursor\u2019s position.');
            }
        }
        this._ready();
        if (key !== undefined) this._step(key, undefined, true, 1);
        else if (this._ahead && this._ahead.length) this._stepAhead();
        else this._step(this._key, this._primaryKey, false, 1, this._request.transaction.mode === 'readonly' &&
                        this._direction.indexOf('unique') < 0);
    };
    IDBCursor.prototype.advance = function (count) {
        count = Number(count);
        // An unsigned long, as WebIDL takes it with [EnforceRange].
        if (!isFinite(count) || count > 4294967295) throw new TypeError('The count is outside the range of unsigned long.');
        if (!(count >= 1)) throw new TypeError('A count of 0 is not allowed.');
        this._ready();
        this._step(this._key, this._primaryKey, false, Math.floor(count));
    };
    IDBCursor.prototype.continuePrimaryKey = function (key, primaryKey) {
        key = checkKey(key);
        primaryKey = checkKey(primaryKey);
        if (!this._index || this._direction === 'nextunique' || this._direction === 'prevunique') {
            throw domError('InvalidAccessError', 'The cursor\u2019s source is not an index or its direction is unique.');
        }
        var forward = this._direction === 'next';
        var c = compareKeys(key, this._key) || compareKeys(primaryKey, this._primaryKey);
        if (forward ? c <= 0 : c >= 0) {
            throw domError('DataError', 'The parameters are less than or equal to this cursor\u2019s position.');
        }
        this._ready();
        this._step(key, primaryKey, true, 1);
    };
    IDBCursor.prototype.update = function (value) {
        var store = this._store;
        live(this._request.transaction);
        writable(store);
        if (!this._valuesToo || this._stepping || this._done) {
            throw domError('InvalidStateError', 'The cursor is being iterated or has iterated past its end.');
        }
        var key = this._primaryKey;
        if (store.keyPath !== null) {
            // In-line keys must not change under the cursor.
            var found = evaluateKeyPath(value, store.keyPath);
            if (!found.ok || !isKey(found.value) || compareKeys(found.value, key) !== 0) {
                throw domError('DataError', 'The key of the new value differs from the cursor\u2019s key.');
            }
            return store._write('put', value, undefined, this);
        }
        return store._write('put', value, key, this);
    };
    IDBCursor.prototype['delete'] = function () {
        var store = this._store;
        live(this._request.transaction);
        writable(store);
        if (!this._valuesToo || this._stepping || this._done) {
            throw domError('InvalidStateError', 'The cursor is being iterated or has iterated past its end.');
        }
        var key = engineKey(this._primaryKey);
        return storeRequest(store, null, function (cb) {
            store._db.store_delete(store.name, cb, key, key, false, false);
        }, this);
    };

    function IDBDatabase(nativeDb, name) {
        this._native = nativeDb;
        this._upgrade = null;
        this._transactions = 0;
        this._closing = false;
        this._closed = false;
        this.name = name;
        this.onversionchange = null;
        this.onclose = null;
        this.onerror = null;
        this.onabort = null;
        connectionOpened(this);
    }
    // A closed connection keeps the version it had last (after an aborted
    // upgrade, the one from before it).
    Object.defineProperty(IDBDatabase.prototype, 'version', {
        get: function () { return this._closed ? this._version : this._native.db_getVersion(); }
    });
    Object.defineProperty(IDBDatabase.prototype, 'objectStoreNames', {
        get: function () {
            var list = (this._closed ? this._storeNames.slice() : this._native.db_objectStoreNames()) || [];
            list.contains = function (n) { return this.indexOf(n) >= 0; };
            return list;
        }
    });
    IDBDatabase.prototype.createObjectStore = function (name, options) {
        if (!this._upgrade) throw domError('InvalidStateError', 'The database is not running a version change transaction.');
        live(this._upgrade);
        name = String(name);
        if (this._native.trans_objectStore(name)) {
            throw domError('ConstraintError', 'An object store with the specified name already exists.');
        }
        var keyPath = options && options.keyPath !== undefined && options.keyPath !== null ? options.keyPath : null;
        var autoIncrement = !!(options && options.autoIncrement);
        if (keyPath !== null) {
            keyPath = keyPathArg(keyPath);
            if (!validKeyPath(keyPath)) throw domError('SyntaxError', 'The keyPath option is not a valid key path.');
            if (autoIncrement && (keyPath === '' || Array.isArray(keyPath))) {
                throw domError('InvalidAccessError', 'The keyPath option cannot be an empty string or an array with autoIncrement.');
            }
        }
        var made = this._native.db_createObjectStore(name, { keyPath: keyPath === null ? undefined : keyPathToEngine(keyPath),
                                                            autoIncrement: autoIncrement });
        if (made !== '') throw domError(made || 'UnknownError', 'The object store could not be created.');
        this._upgrade._noteStores();
        return new IDBObjectStore(this._upgrade, name);
    };
    IDBDatabase.prototype.deleteObjectStore = function (name) {
        if (!this._upgrade) throw domError('InvalidStateError', 'The database is not running a version change transaction.');
        live(this._upgrade);
        if (!this._native.db_deleteObjectStore(String(name))) {
            throw domError('NotFoundError', 'The specified object store was not found.');
        }
        this._upgrade._noteStores();
    };
    IDBDatabase.prototype.transaction = function (names, mode) {
        if (this._closing) throw domError('InvalidStateError', 'The database connection is closing.');
        var list = typeof names === 'string' ? [names] : slice.call(names || []);
        for (var i = 0; i < list.length; i++) {
            if (!this._native.trans_objectStore(String(list[i]))) {
                throw domError('NotFoundError', 'One of the specified object stores was not found.');
            }
        }
        mode = mode === undefined ? 'readonly' : String(mode);
        // versionchange is a mode, but only an upgrade makes one.
        if (mode !== 'readonly' && mode !== 'readwrite') {
            throw new TypeError("The provided value '" + mode + "' is not a valid mode for a page's transaction.");
        }
        return new IDBTransaction(this, list, mode);
    };
    // The connection closes once its transactions have ended, so their
    // writes are kept.
    IDBDatabase.prototype.close = function () {
        this._closing = true;
        if (!this._transactions) this._closeNow();
    };
    IDBDatabase.prototype._transactionEnded = function () {
        if (--this._transactions === 0 && this._closing) this._closeNow();
    };
    IDBDatabase.prototype._closeNow = function () {
        if (this._closed) return;
        this._version = this._native.db_getVersion();
        this._storeNames = this._native.db_objectStoreNames() || [];
        this._closed = true;
        this._closing = true;
        this._native.db_close();
        connectionClosed(this);
    };

    function IDBOpenDBRequest() {
        IDBRequest.call(this);
        this.onupgradeneeded = null;
        this.onblocked = null;
    }
    IDBOpenDBRequest.prototype = Object.create(IDBRequest.prototype);
    IDBOpenDBRequest.prototype.constructor = IDBOpenDBRequest;
    var factory = {
        open: function (name, version) {
            if (arguments.length === 0) throw new TypeError('Not enough arguments');
            if (version !== undefined) {
                // As an [EnforceRange] unsigned long long: a fraction is cut,
                // what is not a number or lies beyond 2^53 - 1 is refused,
                // and so is 0.
                version = Math.trunc(Number(version));
                if (!(version >= 0 && version <= 9007199254740991)) {
                    throw new TypeError("Failed to execute 'open' on 'IDBFactory': Value is outside the 'unsigned long long' value range.");
                }
                if (version === 0) {
                    throw new TypeError("Failed to execute 'open' on 'IDBFactory': The version provided must not be 0.");
                }
            }
            var request = new IDBOpenDBRequest();
            name = String(name);
            // Opens of one database follow each other, as in a browser: the
            // next starts once the one before (and its upgrade) has finished.
            var callbacks = {
                onUpgradeNeeded: function (nativeDb, oldVersion, newVersion) {
                    var db = new IDBDatabase(nativeDb, name);
                    var t = new IDBTransaction(db, [], 'versionchange');
                    db._upgrade = t;
                    request.result = db;
                    request.transaction = t;
                    request.readyState = 'done';
                    // The open ends with its upgrade: in success once the
                    // upgrade has completed, in an AbortError when it
                    // aborted (nothing of it is kept) or the connection was
                    // closed meanwhile.
                    t._onEnd = function (committed) {
                        db._upgrade = null;
                        request.transaction = null;
                        try {
                            if (committed && !db._closing) {
                                requestSucceeded(request, db);
                            } else {
                                db._closeNow();
                                request.result = undefined;
                                requestFailed(request, 'AbortError');
                            }
                        } finally {
                            jobDone(name, job);
                        }
                    };
                    // A throwing upgrade is aborted: nothing of it is kept.
                    if (fire(request, versionEvent('upgradeneeded', oldVersion, newVersion)) && t._state === 'active') {
                        t._abortWith(domError('AbortError', 'The upgrade handler threw.'));
                    }
                },
                onSuccess: function (nativeDb) {
                    var db = new IDBDatabase(nativeDb, name);
                    try {
                        requestSucceeded(request, db);
                    } finally {
                        jobDone(name, job);
                    }
                },
                onError: function (error) {
                    if (error === -1) {
                        fire(request, idbEvent('blocked', false, false));
                        return;
                    }
                    // "name: message" where the engine says why.
                    var said = typeof error === 'string' ? error.split(': ') : ['UnknownError'];
                    if (job.past && said[0] === 'TimeoutError') {
                        requeue(name, job);
                        return;
                    }
                    request.transaction = null;
                    try {
                        requestFailed(request, said[0], said.slice(1).join(': ') || undefined);
                    } finally {
                        jobDone(name, job);
                    }
                }
            };
            var job = { alone: true, opens: true, version: version, request: request, start: function () {
                afterOthersClose(name, job, request, version, function () { nativeIDB.open(name, version, callbacks); });
            } };
            announce(name, job, version);
            schedule(name, job);
            return request;
        },
        deleteDatabase: function (name) {
            var request = new IDBOpenDBRequest();
            name = String(name);
            // After the work asked for before it, as an open, and once every
            // connection to the database has closed.
            var job = { alone: true, request: request, start: function () {
                afterOthersClose(name, job, request, null, function () {
                    // The version the database had (0: none), or false.
                    var removed = nativeIDB.deleteDatabase(name);
                    later(function () {
                        try {
                            if (removed === false) requestFailed(request, 'UnknownError');
                            else requestSucceeded(request, undefined, versionEvent('success', Number(removed) || 0, null));
                        } finally {
                            jobDone(name, job);
                        }
                    });
                });
            } };
            announce(name, job, null);
            schedule(name, job);
            return request;
        },
        cmp: function (a, b) {
            if (arguments.length < 2) throw new TypeError('Not enough arguments');
            return nativeIDB.cmp(engineKey(checkKey(a)), engineKey(checkKey(b)));
        }
    };
    [IDBRequest, IDBTransaction, IDBDatabase].forEach(function (kind) { makeEventTarget(kind.prototype); });
    function hidden(object, name, value) {
        Object.defineProperty(object, name, { value: value, writable: true, configurable: true });
    }
    hidden(IDBRequest.prototype, '__eventParent', function () { return this.transaction; });
    hidden(IDBOpenDBRequest.prototype, '__eventParent', function () { return null; });
    hidden(IDBTransaction.prototype, '__eventParent', function () { return this.db; });
    [[IDBRequest, 'IDBRequest'], [IDBOpenDBRequest, 'IDBOpenDBRequest'], [IDBDatabase, 'IDBDatabase'],
     [IDBTransaction, 'IDBTransaction'], [IDBObjectStore, 'IDBObjectStore'], [IDBIndex, 'IDBIndex'],
     [IDBCursor, 'IDBCursor'], [IDBCursorWithValue, 'IDBCursorWithValue'], [IDBKeyRange, 'IDBKeyRange'],
     [IDBVersionChangeEvent, 'IDBVersionChangeEvent']].forEach(function (kind) {
        Object.defineProperty(kind[0].prototype, Symbol.toStringTag, { value: kind[1], configurable: true });
    });
    Object.defineProperty(factory, Symbol.toStringTag, { value: 'IDBFactory', configurable: true });
    if (nativeIDB) {
        global.indexedDB = factory;
        global.IDBKeyRange = IDBKeyRange;
        global.IDBRequest = IDBRequest;
        global.IDBOpenDBRequest = IDBOpenDBRequest;
        global.IDBDatabase = IDBDatabase;
        global.IDBTransaction = IDBTransaction;
        global.IDBObjectStore = IDBObjectStore;
        global.IDBIndex = IDBIndex;
        global.IDBCursor = IDBCursor;
        global.IDBCursorWithValue = IDBCursorWithValue;
        global.IDBVersionChangeEvent = IDBVersionChangeEvent;
    }
