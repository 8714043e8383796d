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
        if (transaction) transaction._pending++;
    }
    function requestSucceeded(request, result) {
        request.readyState = 'done';
        request.result = result;
        try {
            dispatch(request, new Event('success'), true);
        } catch (e) {
            reportLater(e);
        }
        if (request.transaction) request.transaction._finished();
    }
    function requestFailed(request, name) {
        request.readyState = 'done';
        request.error = domError(name || 'UnknownError');
        var event = new Event('error');
        event.target = request;
        try {
            dispatch(request, event, true);
        } catch (e) {
            reportLater(e);
        }
        var t = request.transaction;
        if (t) {
            t.error = request.error;
            dispatch(t, event, true);
            t._finished();
        }
    }
    // The engine's callback object for one request; `map` turns the engine's
    // answer into the request's result.
    function answer(request, map) {
        return {
            onSuccess: function (value) {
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
        this._state = 'active';
        var self = this;
        later(function () { self._settle(); });
    }
    IDBTransaction.prototype._finished = function () {
        this._pending--;
        var self = this;
        later(function () { self._settle(); });
    };
    IDBTransaction.prototype._settle = function () {
        if (this._state !== 'active' || this._pending > 0) return;
        this._state = 'finished';
        dispatch(this, new Event('complete'), true);
    };
    IDBTransaction.prototype.objectStore = function (name) {
        if (this._state !== 'active') throw domError('InvalidStateError', 'The transaction has finished.');
        if (!this.db._native.trans_objectStore(String(name))) {
            throw domError('NotFoundError', 'One of the specified object stores was not found.');
        }
        return new IDBObjectStore(this, String(name));
    };
    IDBTransaction.prototype.abort = function () {
        if (this._state !== 'active') throw domError('InvalidStateError', 'The transaction has finished.');
        // A version change is undone whole; elsewhere writes already made
        // stay, each one committed as it ran.
        if (this.mode === 'versionchange') this.db._native.db_abortUpgrade();
        this._state = 'aborted';
        this.error = domError('AbortError', 'The transaction was aborted.');
        dispatch(this, new Event('abort'), true);
    };
    IDBTransaction.prototype.commit = function () {};

    function storeRequest(store, map, start) {
        var request = new IDBRequest(store, store.transaction);
        start(answer(request, map));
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
        return storeRequest(this, function (text) {
            var k = JSON.parse(text);
            // A generated key goes into the value, as a browser writes it.
            if (store.autoIncrement && store.keyPath && value && typeof value === 'object' &&
                value[store.keyPath] === undefined) {
                try { value[store.keyPath] = k; } catch (e) { /* frozen value */ }
            }
            return k;
        }, function (cb) {
            if (method === 'add') store._db.store_add(store.name, cb, value, key);
            else store._db.store_put(store.name, cb, keyColumn, value, key);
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
            var request = new IDBRequest(store, store.transaction);
            store._db.store_openCursor(store.name, {
                onSuccess: function (text) {
                    var keys = parseRows(text).map(function (r) { return store._keyOf(r); })
                        .filter(function (k) { return query.includes(k); });
                    var left = keys.length, failed = false;
                    if (!left) return requestSucceeded(request, undefined);
                    keys.forEach(function (k) {
                        store._db.store_delete(store.name, {
                            onSuccess: function () { if (--left === 0 && !failed) requestSucceeded(request, undefined); },
                            onError: function (name) { if (!failed) { failed = true; requestFailed(request, name); } }
                        }, k);
                    });
                },
                onError: function (name) { requestFailed(request, name); }
            });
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
        var request = new IDBRequest(this, this.transaction);
        this._db.store_openCursor(this.name, {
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
        });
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
        if (this._done) throw domError('InvalidStateError', 'The cursor is being iterated or has iterated past its end.');
        if (this._request.transaction) this._request.transaction._pending++;
        this._move(Math.floor(count));
    };
    IDBCursor.prototype.continuePrimaryKey = function (key, primaryKey) {
        checkKey(key); checkKey(primaryKey);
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
        var list = typeof names === 'string' ? [names] : slice.call(names || []);
        for (var i = 0; i < list.length; i++) {
            if (!this._native.trans_objectStore(String(list[i]))) {
                throw domError('NotFoundError', 'One of the specified object stores was not found.');
            }
        }
        return new IDBTransaction(this, list, mode === 'readwrite' ? 'readwrite' : 'readonly');
    };
    IDBDatabase.prototype.close = function () { this._native.db_close(); };

    function IDBOpenDBRequest() {
        IDBRequest.call(this);
        this.onupgradeneeded = null;
        this.onblocked = null;
    }
    IDBOpenDBRequest.prototype = Object.create(IDBRequest.prototype);
    IDBOpenDBRequest.prototype.constructor = IDBOpenDBRequest;
    // Opens of one database run one after the other, as in a browser: the next
    // starts once the one before (and its upgrade) has finished.
    var openQueues = {};
    function queueOpen(name, start) {
        var queue = openQueues['$' + name] || (openQueues['$' + name] = []);
        queue.push(start);
        if (queue.length === 1) start();
    }
    function openDone(name) {
        var queue = openQueues['$' + name];
        if (!queue) return;
        queue.shift();
        if (queue.length) later(queue[0]);
        else delete openQueues['$' + name];
    }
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
            queueOpen(name, function () { nativeIDB.open(name, version, {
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
                        openDone(name);
                    }
                },
                onError: function (error) {
                    if (error === -1) {
                        dispatch(request, new Event('blocked'), true);
                        return;
                    }
                    try {
                        requestFailed(request, typeof error === 'string' ? error : 'UnknownError');
                    } finally {
                        openDone(name);
                    }
                }
            }); });
            return request;
        },
        deleteDatabase: function (name) {
            var request = new IDBOpenDBRequest();
            var removed = nativeIDB.deleteDatabase(String(name));
            later(function () {
                if (removed === false) requestFailed(request, 'UnknownError');
                else requestSucceeded(request, undefined);
            });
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
