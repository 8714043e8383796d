    // ==================================================================
    // Local and session storage
    // ==================================================================
    function StorageError(name, message, code) {
        this.name = name;
        this.message = message;
        this.code = code || 0;
    }
    StorageError.prototype = Object.create(Error.prototype);
    StorageError.prototype.constructor = StorageError;
    StorageError.prototype.toString = function () { return this.name + ': ' + this.message; };
    var domErrorCodes = { IndexSizeError: 1, HierarchyRequestError: 3, SyntaxError: 12, NotFoundError: 8, InvalidStateError: 11, QuotaExceededError: 22, DataError: 0,
        ConstraintError: 0, VersionError: 0, TransactionInactiveError: 0, ReadOnlyError: 0, UnknownError: 0,
        AbortError: 20 };
    function domError(name, message) {
        var Ctor = typeof global.DOMException === 'function' ? global.DOMException : null;
        if (Ctor && Ctor !== StorageError) {
            try { return new Ctor(message || name, name); } catch (e) { /* older engines */ }
        }
        return new StorageError(name, message || name, domErrorCodes[name] || 0);
    }
    if (typeof global.DOMException !== 'function') global.DOMException = StorageError;

    function makeStorage(prefix, keyList) {
        var storage = {
            getItem: function (key) {
                var v = native[prefix + 'GetItem'](String(key));
                return v === undefined ? null : v;
            },
            setItem: function (key, value) {
                if (native[prefix + 'SetItem'](String(key), String(value)) === false) {
                    throw domError('QuotaExceededError',
                        "Failed to execute 'setItem' on 'Storage': Setting the value of '" + key +
                        "' exceeded the quota.");
                }
            },
            removeItem: function (key) { native[prefix + 'RemoveItem'](String(key)); },
            clear: function () { native[prefix + 'Clear'](); },
            key: function (index) {
                var keys = keyList();
                index = Number(index) || 0;
                return index >= 0 && index < keys.length ? keys[index] : null;
            }
        };
        Object.defineProperty(storage, 'length', { get: function () { return keyList().length; }, configurable: true });
        if (typeof Proxy !== 'function') return storage;
        // Games also use the store as an object (localStorage.best = 5): other
        // names than the methods' read and write items.
        return new Proxy(storage, {
            get: function (target, name) {
                if (typeof name === 'symbol' || name in target) return target[name];
                var v = target.getItem(name);
                return v === null ? undefined : v;
            },
            set: function (target, name, value) {
                if (typeof name === 'symbol' || name in target) target[name] = value;
                else target.setItem(name, value);
                return true;
            },
            has: function (target, name) {
                return name in target || (typeof name !== 'symbol' && target.getItem(name) !== null);
            },
            deleteProperty: function (target, name) {
                if (typeof name !== 'symbol' && !(name in target)) target.removeItem(name);
                return true;
            },
            ownKeys: function () { return keyList().slice(); },
            getOwnPropertyDescriptor: function (target, name) {
                if (typeof name === 'symbol' || name in target) return Object.getOwnPropertyDescriptor(target, name);
                var v = target.getItem(name);
                return v === null ? undefined : { value: v, writable: true, enumerable: true, configurable: true };
            }
        });
    }
    function localKeys() {
        try {
            var info = JSON.parse(native.localStorageGetItemKeyList() || '{}');
            return info.keys || [];
        } catch (e) {
            return [];
        }
    }
    global.localStorage = makeStorage('localStorage', localKeys);
    // The engine keeps no key list of session maps.
    global.sessionStorage = makeStorage('sessionStorage', function () { return []; });

