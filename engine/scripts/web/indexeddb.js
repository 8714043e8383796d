    // takes: Event, dispatch, domError, global, makeEventTarget, native, reportLater, slice
    // ==================================================================
    // indexedDB over the engine's SQLite-backed database objects
    // ==================================================================
    var nativeIDB = native.indexedDB;
    function later(fn) { global.setTimeout(fn, 0); }
    function isKey(k) {
        return (typeof k === 'number' && k === k) || typeof k === 'string';
    }
    function compareKeys(a, b) {
        var ta = typeof a === 'number' ? 0 : 1, tb = typeof b === 'number' ? 0 : 1;
        if (ta !== tb) return ta < tb ? -1 : 1;
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    function checkKey(k) {
        if (!isKey(k)) throw domError('DataError', 'The parameter is not a valid key.');
        return k;
    }

    function IDBKeyRange(lower, upper, lowerOpen, upperOpen) {
        this.lower = lower;
        this.upper = upper;
        this.lowerOpen = !!lowerOpen;
        this.upperOpen = !!upperOpen;
    }
    IDBKeyRange.prototype.includes = function (key) {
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
    IDBKeyRange.only = function (v) { return new IDBKeyRange(checkKey(v), v, false, false); };
    IDBKeyRange.lowerBound = function (v, open) { return new IDBKeyRange(checkKey(v), undefined, open, true); };
    IDBKeyRange.upperBound = function (v, open) { return new IDBKeyRange(undefined, checkKey(v), true, open); };
    IDBKeyRange.bound = function (l, u, lo, uo) {
        checkKey(l); checkKey(u);
        if (compareKeys(l, u) > 0) throw domError('DataError', 'The lower key is greater than the upper key.');
        return new IDBKeyRange(l, u, lo, uo);
    };
    global.IDBKeyRange = IDBKeyRange;
    function inRange(query, key) {
        if (query === undefined || query === null) return true;
        if (query instanceof IDBKeyRange) return query.includes(key);
        return compareKeys(key, query) === 0;
    }

    function IDBRequest(source, transaction) {
        makeEventTarget(this);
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
    function requestSucceeded(request, result) {
        if (aborted(request)) return;
        request.readyState = 'done';
        request.result = result;
        var t = request.transaction;
        try {
            dispatch(request, new Event('success'), true);
        } catch (e) {
            reportLater(e);
            // A handler that throws aborts its transaction, as in a browser.
            if (t && t._state === 'active') t._abortWith(domError('AbortError', 'A request handler threw.'));
        }
        if (t) t._finished();
    }
    // A request's error event: a handler prevents its default, the abort of
    // the transaction, with preventDefault().
    function errorEvent() {
        var event = new Event('error', { bubbles: true, cancelable: true, defaultPrevented: false });
        event.preventDefault = function () { this.defaultPrevented = true; };
        return event;
    }
    function requestFailed(request, name) {
        if (aborted(request)) return;
        request.readyState = 'done';
        request.error = domError(name || 'UnknownError');
        var event = errorEvent();
        var threw = false;
        try {
            dispatch(request, event, true);
        } catch (e) {
            threw = true;
            reportLater(e);
        }
        var t = request.transaction;
        if (!t) return;
        if (t._state === 'active') {
            try {
                dispatch(t, event, true);
            } catch (e) {
                threw = true;
                reportLater(e);
            }
            // A failure no handler took care of undoes the whole transaction.
            if (threw || !event.defaultPrevented) t._abortWith(request.error);
        }
        t._finished();
    }
    // A request still waiting when its transaction aborts fails with it. Only
    // handlers hear of it: nobody waits on the others.
    function requestAborted(request) {
        request.readyState = 'done';
        request.result = undefined;
        request.error = domError('AbortError', 'The transaction was aborted.');
        var listeners = request.__listeners && request.__listeners.error;
        if (typeof request.onerror !== 'function' && !(listeners && listeners.length)) return;
        try {
            dispatch(request, errorEvent(), true);
        } catch (e) {
            reportLater(e);
        }
    }
    // The engine's callback object for one request; `map` turns the engine's
    // answer into the request's result.
    function answer(request, map) {
        return {
            onSuccess: function (value) {
                if (aborted(request)) return;
                var result;
                try {
                    result = map ? map(value) : undefined;
                } catch (e) {
                    requestFailed(request, 'UnknownError');
                    return;
                }
                requestSucceeded(request, result);
            },
            onError: function (name) { requestFailed(request, typeof name === 'string' ? name : 'UnknownError'); }
        };
    }
    // The key column of a store made without a key path (the engine's name).
    var outOfLineKey = 'nimbo:key';
    function parseRow(text) { return text ? JSON.parse(text) : undefined; }
    function parseRows(text) { return text ? JSON.parse(text) : []; }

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
    function startJobs(name, deferred) {
        var s = schedules['$' + name];
        if (!s) return;
        while (s.waiting.length) {
            var job = s.waiting[0];
            var free = job.alone ? s.running.length === 0
                                 : !s.running.some(function (j) { return j.alone; });
            if (!free) break;
            s.waiting.shift();
            s.running.push(job);
            if (deferred) later(job.start);
            else job.start();
        }
        if (!s.waiting.length && !s.running.length) delete schedules['$' + name];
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
        makeEventTarget(this);
        this.db = db;
        this.mode = mode || 'readonly';
        this.objectStoreNames = names;
        this.error = null;
        this.oncomplete = null;
        this.onerror = null;
        this.onabort = null;
        this._pending = 0;
        this._requests = [];
        this._calls = [];
        this._begun = false;
        var self = this;
        if (this.mode === 'versionchange') {
            // The open's upgrade, in the SQLite transaction the engine began.
            this._state = 'active';
            later(function () { self._settle(); });
            return;
        }
        this._state = 'waiting';
        db._transactions++;
        this._job = { alone: this.mode === 'readwrite', start: function () { self._start(); } };
        schedule(db.name, this._job);
    }
    IDBTransaction.prototype._live = function () {
        return this._state === 'active' || this._state === 'waiting';
    };
    IDBTransaction.prototype._start = function () {
        if (this._state !== 'waiting') return;
        this._state = 'active';
        var calls = this._calls;
        this._calls = [];
        for (var i = 0; i < calls.length; i++) this._call(calls[i]);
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
        if (this._state !== 'active') return;
        if (this.mode === 'readwrite' && !this._begun) {
            if (!this.db._native.trans_begin()) {
                this._abortWith(domError('UnknownError', 'The database cannot be written.'));
                return;
            }
            this._begun = true;
        }
        call();
    };
    IDBTransaction.prototype._finished = function () {
        this._pending--;
        var self = this;
        later(function () { self._settle(); });
    };
    // With no request left, the transaction completes: its writes are
    // committed before anyone hears of it.
    IDBTransaction.prototype._settle = function () {
        if (this._state !== 'active' || this._pending > 0) return;
        if (this._begun) {
            this._begun = false;
            if (!this.db._native.trans_commit()) {
                this._abortWith(domError('UnknownError', 'The transaction could not be committed.'));
                return;
            }
        }
        this._state = 'finished';
        this._requests = [];
        try {
            dispatch(this, new Event('complete'), true);
        } finally {
            this._end();
        }
    };
    // Undoes every write of the transaction and fails its waiting requests.
    IDBTransaction.prototype._abortWith = function (error) {
        if (this.mode === 'versionchange') this.db._native.db_abortUpgrade();
        else if (this._begun) this.db._native.trans_abort();
        this._begun = false;
        this._state = 'aborted';
        this._calls = [];
        this.error = error || domError('AbortError', 'The transaction was aborted.');
        var requests = this._requests;
        this._requests = [];
        for (var i = 0; i < requests.length; i++) {
            if (requests[i].readyState === 'pending') requestAborted(requests[i]);
        }
        try {
            dispatch(this, new Event('abort'), true);
        } finally {
            this._end();
        }
    };
    IDBTransaction.prototype._end = function () {
        if (!this._job) return;
        jobDone(this.db.name, this._job);
        this._job = null;
        this.db._transactionEnded();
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
    }
    function storeRequest(store, map, start) {
        live(store.transaction);
        var request = new IDBRequest(store, store.transaction);
        store.transaction._call(function () { start(answer(request, map)); });
        return request;
    }
    // A value as it was when it was handed over, for a write that waits for
    // its transaction: what the engine keeps of it (own properties, inner
    // structures as their JSON) taken now.
    function snapshot(value) {
        var copy = {};
        Object.keys(value).forEach(function (k) {
            var v = value[k];
            if (v !== null && typeof v === 'object') {
                try { v = JSON.parse(JSON.stringify(v)); } catch (e) { /* the engine refuses it */ }
            }
            copy[k] = v;
        });
        return copy;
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
        this._keyColumn = this._db.store_getKeyPath(name);
        var kp = transaction.db._keyPaths[name];
        this.keyPath = kp !== undefined ? kp : this._keyColumn === outOfLineKey ? null : this._keyColumn;
        this.autoIncrement = !!this._db.store_isAutoIncrement(name);
    }
    Object.defineProperty(IDBObjectStore.prototype, 'indexNames', {
        get: function () {
            var list = JSON.parse(this._db.store_getIndexes(this.name) || '[]').map(function (i) { return i.name; });
            list.contains = function (n) { return this.indexOf(n) >= 0; };
            return list;
        }
    });
    IDBObjectStore.prototype._keyOf = function (row) { return row[this._keyColumn]; };
    // The value of a record as stored: an out-of-line key is not part of it.
    IDBObjectStore.prototype._valueOf = function (row) {
        if (!row || this._keyColumn !== outOfLineKey) return row;
        var value = {};
        for (var k in row) if (k !== outOfLineKey) value[k] = row[k];
        return value;
    };
    IDBObjectStore.prototype._write = function (method, value, key) {
        writable(this);
        // Records are rows of properties: a value that has none to keep is
        // refused rather than stored empty.
        if (value === null || typeof value !== 'object' || Array.isArray(value)) {
            throw domError('DataError', 'Only objects can be stored in this object store.');
        }
        if (key !== undefined && key !== null) checkKey(key);
        var store = this;
        var keyColumn = this._keyColumn;
        var stored = this.transaction._state === 'waiting' ? snapshot(value) : value;
        return storeRequest(this, function (text) {
            var k = JSON.parse(text);
            // A generated key goes into the value, as a browser writes it.
            if (store.autoIncrement && store.keyPath && value && typeof value === 'object' &&
                value[store.keyPath] === undefined) {
                try { value[store.keyPath] = k; } catch (e) { /* frozen value */ }
            }
            return k;
        }, function (cb) {
            if (method === 'add') store._db.store_add(store.name, cb, stored, key);
            else store._db.store_put(store.name, cb, keyColumn, stored, key);
        });
    };
    IDBObjectStore.prototype.add = function (value, key) { return this._write('add', value, key); };
    IDBObjectStore.prototype.put = function (value, key) { return this._write('put', value, key); };
    IDBObjectStore.prototype._rows = function (map) {
        var store = this;
        return storeRequest(this, function (text) { return map(parseRows(text)); },
            function (cb) { store._db.store_openCursor(store.name, cb); });
    };
    IDBObjectStore.prototype.get = function (query) {
        var store = this;
        if (query instanceof IDBKeyRange) {
            return this._rows(function (rows) {
                for (var i = 0; i < rows.length; i++) if (query.includes(store._keyOf(rows[i]))) return store._valueOf(rows[i]);
                return undefined;
            });
        }
        checkKey(query);
        return storeRequest(this, function (text) { return store._valueOf(parseRow(text)); },
            function (cb) { store._db.store_get(store.name, cb, '', query); });
    };
    IDBObjectStore.prototype.getAll = function (query, count) {
        var store = this;
        return this._rows(function (rows) {
            var out = rows.filter(function (r) { return inRange(query, store._keyOf(r)); });
            return (count > 0 ? out.slice(0, count) : out).map(function (r) { return store._valueOf(r); });
        });
    };
    IDBObjectStore.prototype.getAllKeys = function (query, count) {
        var store = this;
        return this._rows(function (rows) {
            var out = rows.map(function (r) { return store._keyOf(r); }).filter(function (k) { return inRange(query, k); });
            return count > 0 ? out.slice(0, count) : out;
        });
    };
    IDBObjectStore.prototype.count = function (query) {
        var store = this;
        if (query instanceof IDBKeyRange) {
            return this._rows(function (rows) {
                return rows.filter(function (r) { return query.includes(store._keyOf(r)); }).length;
            });
        }
        if (query !== undefined && query !== null) checkKey(query);
        return storeRequest(this, function (n) { return n; },
            function (cb) { store._db.store_count(store.name, cb, query); });
    };
    IDBObjectStore.prototype['delete'] = function (query) {
        writable(this);
        var store = this;
        if (query instanceof IDBKeyRange) {
            var t = store.transaction;
            live(t);
            var request = new IDBRequest(store, t);
            t._call(function () { store._db.store_openCursor(store.name, {
                onSuccess: function (text) {
                    var keys = parseRows(text).map(function (r) { return store._keyOf(r); })
                        .filter(function (k) { return query.includes(k); });
                    var left = keys.length, failed = false;
                    if (!left) return requestSucceeded(request, undefined);
                    keys.forEach(function (k) {
                        t._call(function () { store._db.store_delete(store.name, {
                            onSuccess: function () { if (--left === 0 && !failed) requestSucceeded(request, undefined); },
                            onError: function (name) { if (!failed) { failed = true; requestFailed(request, name); } }
                        }, k); });
                    });
                },
                onError: function (name) { requestFailed(request, name); }
            }); });
            return request;
        }
        checkKey(query);
        return storeRequest(this, null, function (cb) { store._db.store_delete(store.name, cb, query); });
    };
    IDBObjectStore.prototype.clear = function () {
        writable(this);
        var store = this;
        return storeRequest(this, null, function (cb) { store._db.store_clear(store.name, cb); });
    };
    IDBObjectStore.prototype.createIndex = function (name, keyPath, options) {
        if (typeof keyPath !== 'string') throw domError('InvalidAccessError', 'Only single-property key paths are supported.');
        if (this.indexNames.contains(String(name))) {
            throw domError('ConstraintError', "An index with the specified name already exists.");
        }
        var unique = !!(options && options.unique);
        if (!this._db.store_createIndex(this.name, String(name), keyPath, unique)) {
            throw domError('ConstraintError', 'The index could not be created.');
        }
        return new IDBIndex(this, String(name), keyPath, unique);
    };
    IDBObjectStore.prototype.deleteIndex = function (name) {
        if (!this._db.store_deleteIndex(this.name, String(name))) {
            throw domError('NotFoundError', 'The specified index was not found.');
        }
    };
    IDBObjectStore.prototype.index = function (name) {
        var list = JSON.parse(this._db.store_getIndexes(this.name) || '[]');
        for (var i = 0; i < list.length; i++) {
            if (list[i].name === String(name)) return new IDBIndex(this, list[i].name, list[i].keyPath, list[i].unique);
        }
        throw domError('NotFoundError', 'The specified index was not found.');
    };
    IDBObjectStore.prototype._cursor = function (query, direction, keyOf, valuesToo) {
        var store = this;
        live(this.transaction);
        var request = new IDBRequest(this, this.transaction);
        this.transaction._call(function () { store._db.store_openCursor(store.name, {
            onSuccess: function (text) {
                var rows = parseRows(text).filter(function (r) {
                    var k = keyOf(r);
                    return k !== undefined && inRange(query, k);
                });
                rows.sort(function (a, b) {
                    return compareKeys(keyOf(a), keyOf(b)) || compareKeys(store._keyOf(a), store._keyOf(b));
                });
                var dir = direction || 'next';
                if (dir === 'prev' || dir === 'prevunique') rows.reverse();
                if (dir === 'nextunique' || dir === 'prevunique') {
                    rows = rows.filter(function (r, i) { return i === 0 || compareKeys(keyOf(r), keyOf(rows[i - 1])) !== 0; });
                }
                new IDBCursor(request, store, rows, keyOf, dir, valuesToo)._move(1);
            },
            onError: function (name) { requestFailed(request, name); }
        }); });
        return request;
    };
    IDBObjectStore.prototype.openCursor = function (query, direction) {
        var store = this;
        return this._cursor(query, direction, function (r) { return store._keyOf(r); }, true);
    };
    IDBObjectStore.prototype.openKeyCursor = function (query, direction) {
        var store = this;
        return this._cursor(query, direction, function (r) { return store._keyOf(r); }, false);
    };

    function IDBIndex(store, name, keyPath, unique) {
        this.objectStore = store;
        this.name = name;
        this.keyPath = keyPath;
        this.unique = !!unique;
        this.multiEntry = false;
    }
    IDBIndex.prototype._keyOf = function (row) { return row[this.keyPath]; };
    IDBIndex.prototype._matching = function (query, map) {
        var index = this;
        return this.objectStore._rows(function (rows) {
            var out = rows.filter(function (r) {
                var k = index._keyOf(r);
                return k !== undefined && inRange(query, k);
            });
            out.sort(function (a, b) {
                return compareKeys(index._keyOf(a), index._keyOf(b)) ||
                    compareKeys(index.objectStore._keyOf(a), index.objectStore._keyOf(b));
            });
            return map(out);
        });
    };
    IDBIndex.prototype.get = function (query) {
        var store = this.objectStore;
        return this._matching(query, function (rows) { return store._valueOf(rows[0]); });
    };
    IDBIndex.prototype.getKey = function (query) {
        var store = this.objectStore;
        return this._matching(query, function (rows) { return rows.length ? store._keyOf(rows[0]) : undefined; });
    };
    IDBIndex.prototype.getAll = function (query, count) {
        var store = this.objectStore;
        return this._matching(query, function (rows) {
            return (count > 0 ? rows.slice(0, count) : rows).map(function (r) { return store._valueOf(r); });
        });
    };
    IDBIndex.prototype.getAllKeys = function (query, count) {
        var store = this.objectStore;
        return this._matching(query, function (rows) {
            var keys = rows.map(function (r) { return store._keyOf(r); });
            return count > 0 ? keys.slice(0, count) : keys;
        });
    };
    IDBIndex.prototype.count = function (query) {
        return this._matching(query, function (rows) { return rows.length; });
    };
    IDBIndex.prototype.openCursor = function (query, direction) {
        var index = this;
        return this.objectStore._cursor(query, direction, function (r) { return index._keyOf(r); }, true);
    };
    IDBIndex.prototype.openKeyCursor = function (query, direction) {
        var index = this;
        return this.objectStore._cursor(query, direction, function (r) { return index._keyOf(r); }, false);
    };

    // Walks the rows the engine returned; update and delete write through to
    // the store at once.
    function IDBCursor(request, store, rows, keyOf, direction, valuesToo) {
        this._request = request;
        this._store = store;
        this._rows = rows;
        this._keyOf = keyOf;
        this._pos = -1;
        this._valuesToo = valuesToo;
        this.source = store;
        this.direction = direction;
        this.key = undefined;
        this.primaryKey = undefined;
        if (valuesToo) this.value = undefined;
    }
    IDBCursor.prototype._move = function (step) {
        var self = this;
        this._pos += step;
        later(function () {
            var row = self._rows[self._pos];
            var request = self._request;
            if (!row) {
                self._done = true;
                requestSucceeded(request, null);
                return;
            }
            self.key = self._keyOf(row);
            self.primaryKey = self._store._keyOf(row);
            if (self._valuesToo) self.value = self._store._valueOf(row);
            requestSucceeded(request, self);
        });
    };
    IDBCursor.prototype['continue'] = function (key) {
        if (this._request.transaction) live(this._request.transaction);
        this._request.readyState = 'pending';
        if (this._done) throw domError('InvalidStateError', 'The cursor is being iterated or has iterated past its end.');
        if (this._request.transaction) this._request.transaction._pending++;
        if (key !== undefined) {
            checkKey(key);
            var forward = this.direction.indexOf('prev') !== 0;
            var i = this._pos + 1;
            while (i < this._rows.length) {
                var c = compareKeys(this._keyOf(this._rows[i]), key);
                if (forward ? c >= 0 : c <= 0) break;
                i++;
            }
            this._pos = i - 1;
        }
        this._move(1);
    };
    IDBCursor.prototype.advance = function (count) {
        count = Number(count);
        if (!(count > 0)) throw new TypeError('A count of 0 is not allowed.');
        if (this._request.transaction) live(this._request.transaction);
        if (this._done) throw domError('InvalidStateError', 'The cursor is being iterated or has iterated past its end.');
        if (this._request.transaction) this._request.transaction._pending++;
        this._move(Math.floor(count));
    };
    IDBCursor.prototype.continuePrimaryKey = function (key, primaryKey) {
        checkKey(key); checkKey(primaryKey);
        if (this._request.transaction) live(this._request.transaction);
        var i = this._pos + 1;
        while (i < this._rows.length) {
            var r = this._rows[i];
            var c = compareKeys(this._keyOf(r), key);
            if (c > 0 || (c === 0 && compareKeys(this._store._keyOf(r), primaryKey) >= 0)) break;
            i++;
        }
        this._pos = i - 1;
        if (this._request.transaction) this._request.transaction._pending++;
        this._move(1);
    };
    IDBCursor.prototype.update = function (value) {
        var store = this._store;
        writable(store);
        var key = this.primaryKey;
        // In-line keys must not change under the cursor.
        if (store.keyPath && value && typeof value === 'object' && value[store.keyPath] !== undefined &&
            compareKeys(value[store.keyPath], key) !== 0) {
            throw domError('DataError', 'The key of the new value differs from the cursor\u2019s key.');
        }
        if (this._valuesToo) this.value = value;
        return storeRequest(store, function (text) { return JSON.parse(text); }, function (cb) {
            store._db.store_put(store.name, cb, store._keyColumn, value, key);
        });
    };
    IDBCursor.prototype['delete'] = function () {
        var store = this._store;
        writable(store);
        var key = this.primaryKey;
        return storeRequest(store, null, function (cb) { store._db.store_delete(store.name, cb, key); });
    };

    function IDBDatabase(nativeDb, name) {
        makeEventTarget(this);
        this._native = nativeDb;
        this._keyPaths = {};
        this._upgrade = null;
        this._transactions = 0;
        this._closing = false;
        this.name = name;
        this.onversionchange = null;
        this.onclose = null;
        this.onerror = null;
        this.onabort = null;
    }
    Object.defineProperty(IDBDatabase.prototype, 'version', {
        get: function () { return this._native.db_getVersion(); }
    });
    Object.defineProperty(IDBDatabase.prototype, 'objectStoreNames', {
        get: function () {
            var list = this._native.db_objectStoreNames() || [];
            list.contains = function (n) { return this.indexOf(n) >= 0; };
            return list;
        }
    });
    IDBDatabase.prototype.createObjectStore = function (name, options) {
        if (!this._upgrade) throw domError('InvalidStateError', 'The database is not running a version change transaction.');
        name = String(name);
        if (this._native.trans_objectStore(name)) {
            throw domError('ConstraintError', 'An object store with the specified name already exists.');
        }
        var keyPath = options && options.keyPath !== undefined && options.keyPath !== null ? options.keyPath : null;
        if (keyPath !== null && typeof keyPath !== 'string') {
            throw domError('InvalidAccessError', 'Only single-property key paths are supported.');
        }
        if (!this._native.db_createObjectStore(name, { keyPath: keyPath === null ? undefined : keyPath,
                                                       autoIncrement: !!(options && options.autoIncrement) })) {
            throw domError('UnknownError', 'The object store could not be created.');
        }
        this._keyPaths[name] = keyPath;
        return new IDBObjectStore(this._upgrade, name);
    };
    IDBDatabase.prototype.deleteObjectStore = function (name) {
        if (!this._upgrade) throw domError('InvalidStateError', 'The database is not running a version change transaction.');
        if (!this._native.db_deleteObjectStore(String(name))) {
            throw domError('NotFoundError', 'The specified object store was not found.');
        }
        delete this._keyPaths[String(name)];
    };
    IDBDatabase.prototype.transaction = function (names, mode) {
        if (this._closing) throw domError('InvalidStateError', 'The database connection is closing.');
        var list = typeof names === 'string' ? [names] : slice.call(names || []);
        for (var i = 0; i < list.length; i++) {
            if (!this._native.trans_objectStore(String(list[i]))) {
                throw domError('NotFoundError', 'One of the specified object stores was not found.');
            }
        }
        return new IDBTransaction(this, list, mode === 'readwrite' ? 'readwrite' : 'readonly');
    };
    // The connection closes once its transactions have ended, so their
    // writes are kept.
    IDBDatabase.prototype.close = function () {
        this._closing = true;
        if (!this._transactions) this._native.db_close();
    };
    IDBDatabase.prototype._transactionEnded = function () {
        if (--this._transactions === 0 && this._closing) this._native.db_close();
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
                version = Number(version);
                if (!(version >= 1 && version <= 2147483647) || Math.floor(version) !== version) {
                    throw new TypeError("Failed to execute 'open' on 'IDBFactory': The version provided must be a positive integer.");
                }
            }
            var request = new IDBOpenDBRequest();
            var db = null;
            name = String(name);
            // Opens of one database follow each other, as in a browser: the
            // next starts once the one before (and its upgrade) has finished.
            var job = { alone: true, start: function () { nativeIDB.open(name, version, {
                onUpgradeNeeded: function (nativeDb, oldVersion, newVersion) {
                    db = new IDBDatabase(nativeDb, name);
                    var t = new IDBTransaction(db, [], 'versionchange');
                    db._upgrade = t;
                    request.result = db;
                    request.transaction = t;
                    request.readyState = 'done';
                    var event = new Event('upgradeneeded');
                    event.oldVersion = oldVersion;
                    event.newVersion = newVersion;
                    try {
                        dispatch(request, event, true);
                    } catch (e) {
                        // A throwing upgrade is aborted: nothing of it is kept.
                        if (t._state === 'active') t.abort();
                        reportLater(e);
                    }
                },
                onSuccess: function (nativeDb) {
                    if (!db) db = new IDBDatabase(nativeDb, name);
                    var t = db._upgrade;
                    db._upgrade = null;
                    request.transaction = null;
                    if (t && t._state === 'active') {
                        t._state = 'finished';
                        dispatch(t, new Event('complete'), true);
                    }
                    try {
                        requestSucceeded(request, db);
                    } finally {
                        jobDone(name, job);
                    }
                },
                onError: function (error) {
                    if (error === -1) {
                        dispatch(request, new Event('blocked'), true);
                        return;
                    }
                    // The upgrade's transaction has ended (aborted): the error
                    // is the open's own.
                    request.transaction = null;
                    try {
                        requestFailed(request, typeof error === 'string' ? error : 'UnknownError');
                    } finally {
                        jobDone(name, job);
                    }
                }
            }); } };
            schedule(name, job);
            return request;
        },
        deleteDatabase: function (name) {
            var request = new IDBOpenDBRequest();
            name = String(name);
            // After the work asked for before it, as an open.
            var job = { alone: true, start: function () {
                var removed = nativeIDB.deleteDatabase(name);
                later(function () {
                    try {
                        if (removed === false) requestFailed(request, 'UnknownError');
                        else requestSucceeded(request, undefined);
                    } finally {
                        jobDone(name, job);
                    }
                });
            } };
            schedule(name, job);
            return request;
        },
        cmp: function (a, b) {
            checkKey(a);
            checkKey(b);
            return nativeIDB.cmp(a, b);
        }
    };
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
    }
