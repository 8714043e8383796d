    // takes: DOMException, Event, domError, global, native
    // ==================================================================
    // Local and session storage
    // ==================================================================
    if (typeof global.DOMException !== 'function') {
        Object.defineProperty(global, 'DOMException', { value: DOMException, writable: true, configurable: true });
    }

    // Storage areas as the Storage interface gives them: the methods and
    // length on Storage.prototype, and every stored key also a property of
    // the area (read, written, defined and deleted as items), unless the
    // prototype has a member of that name.
    function illegalConstructor() { throw new TypeError('Illegal constructor'); }
    function Storage() { illegalConstructor(); }
    var storageAreas = new WeakMap();
    function areaOf(self) {
        var area = storageAreas.get(self);
        if (!area) throw new TypeError('Illegal invocation');
        return area;
    }
    function domString(v) {
        if (typeof v === 'symbol') throw new TypeError('Cannot convert a Symbol value to a string');
        return String(v);
    }
    function needStorageArgs(n, count, name) {
        if (count < n) {
            throw new TypeError("Failed to execute '" + name + "' on 'Storage': " + n + ' argument' + (n > 1 ? 's' : '') +
                ' required, but only ' + count + ' present.');
        }
    }
    // WebIDL's unsigned long: modulo 2^32 of the integer part, 0 for NaN
    // and the infinities.
    function unsignedLong(v) {
        var n = Number(v);
        if (!isFinite(n)) return 0;
        n = Math.trunc(n) % 4294967296;
        return n < 0 ? n + 4294967296 : n;
    }
    var storageMembers = {
        key: function (index) {
            needStorageArgs(1, arguments.length, 'key');
            var keys = areaOf(this).keys();
            var i = unsignedLong(index);
            return i < keys.length ? keys[i] : null;
        },
        getItem: function (key) {
            needStorageArgs(1, arguments.length, 'getItem');
            return areaOf(this).get(domString(key));
        },
        setItem: function (key, value) {
            needStorageArgs(2, arguments.length, 'setItem');
            areaOf(this).set(domString(key), domString(value));
        },
        removeItem: function (key) {
            needStorageArgs(1, arguments.length, 'removeItem');
            areaOf(this).remove(domString(key));
        },
        clear: function () { areaOf(this).clear(); }
    };
    Storage.prototype = {};
    Object.keys(storageMembers).forEach(function (name) {
        Object.defineProperty(Storage.prototype, name,
            { value: storageMembers[name], writable: true, enumerable: true, configurable: true });
    });
    Object.defineProperty(Storage.prototype, 'length', {
        get: function () { return areaOf(this).keys().length; }, enumerable: true, configurable: true
    });
    Object.defineProperty(Storage.prototype, 'constructor', { value: Storage, writable: true, configurable: true });
    if (typeof Symbol === 'function' && Symbol.toStringTag) {
        Object.defineProperty(Storage.prototype, Symbol.toStringTag, { value: 'Storage', configurable: true });
    }
    global.Storage = Storage;

    function StorageEvent(type, init) {
        if (!(this instanceof StorageEvent)) throw new TypeError("Failed to construct 'StorageEvent': Please use the 'new' operator.");
        if (arguments.length < 1) throw new TypeError("Failed to construct 'StorageEvent': 1 argument required, but only 0 present.");
        init = init || {};
        Event.call(this, String(type), { bubbles: !!init.bubbles, cancelable: !!init.cancelable });
        var area = init.storageArea === undefined ? null : init.storageArea;
        if (area !== null && !storageAreas.has(area)) {
            throw new TypeError("Failed to construct 'StorageEvent': member storageArea is not of type Storage.");
        }
        this.key = init.key === undefined || init.key === null ? null : String(init.key);
        this.oldValue = init.oldValue === undefined || init.oldValue === null ? null : String(init.oldValue);
        this.newValue = init.newValue === undefined || init.newValue === null ? null : String(init.newValue);
        this.url = init.url === undefined ? '' : String(init.url);
        this.storageArea = area;
    }
    StorageEvent.prototype = Object.create(Event.prototype);
    StorageEvent.prototype.constructor = StorageEvent;
    StorageEvent.prototype.initStorageEvent = function (type, bubbles, cancelable, key, oldValue, newValue, url, storageArea) {
        this.initEvent(type, bubbles, cancelable);
        this.key = key === undefined ? null : key;
        this.oldValue = oldValue === undefined ? null : oldValue;
        this.newValue = newValue === undefined ? null : newValue;
        this.url = url === undefined ? '' : String(url);
        this.storageArea = storageArea === undefined ? null : storageArea;
    };
    global.StorageEvent = StorageEvent;

    function makeStorage(prefix, keyList) {
        var area = {
            keys: keyList,
            get: function (key) {
                var v = native[prefix + 'GetItem'](key);
                return v === undefined ? null : v;
            },
            set: function (key, value) {
                if (native[prefix + 'SetItem'](key, value) === false) {
                    throw domError('QuotaExceededError',
                        "Failed to execute 'setItem' on 'Storage': Setting the value of '" + key +
                        "' exceeded the quota.");
                }
            },
            remove: function (key) { native[prefix + 'RemoveItem'](key); },
            clear: function () { native[prefix + 'Clear'](); }
        };
        var target = Object.create(Storage.prototype);
        // A stored key is a property of the area when nothing of that name
        // is the area's own or its prototype's.
        function named(name) {
            return typeof name === 'string' && !Object.prototype.hasOwnProperty.call(target, name) && !(name in Storage.prototype) &&
                area.get(name) !== null;
        }
        var storage = new Proxy(target, {
            get: function (t, name, receiver) {
                if (named(name)) return area.get(name);
                return Reflect.get(t, name, receiver === storage ? storage : receiver);
            },
            // A name the area or its prototype has is set as an ordinary
            // property (a method is shadowed, length stays); any other name
            // stores an item.
            set: function (t, name, value, receiver) {
                if (typeof name === 'string' && receiver === storage && !Object.prototype.hasOwnProperty.call(t, name) &&
                    !(name in Storage.prototype)) {
                    area.set(name, domString(value));
                    return true;
                }
                return Reflect.set(t, name, value, receiver === storage ? t : receiver);
            },
            has: function (t, name) { return named(name) || Reflect.has(t, name); },
            deleteProperty: function (t, name) {
                if (named(name)) {
                    area.remove(name);
                    return true;
                }
                return Reflect.deleteProperty(t, name);
            },
            defineProperty: function (t, name, desc) {
                if (typeof name === 'string' && !Object.prototype.hasOwnProperty.call(t, name)) {
                    if (desc.get || desc.set) return false;
                    area.set(name, domString(desc.value));
                    return true;
                }
                return Reflect.defineProperty(t, name, desc);
            },
            // Every stored key is listed as an own property, those named like
            // a member of the prototype too (as Chromium lists them).
            getOwnPropertyDescriptor: function (t, name) {
                if (typeof name === 'string' && !Object.prototype.hasOwnProperty.call(t, name)) {
                    var v = area.get(name);
                    if (v !== null) return { value: v, writable: true, enumerable: true, configurable: true };
                }
                return Reflect.getOwnPropertyDescriptor(t, name);
            },
            ownKeys: function (t) {
                var names = area.keys().filter(function (k) { return !Object.prototype.hasOwnProperty.call(t, k); });
                return names.concat(Reflect.ownKeys(t));
            },
            preventExtensions: function () { return false; },
            setPrototypeOf: function (t, proto) { return proto === Object.getPrototypeOf(t); }
        });
        storageAreas.set(storage, area);
        return storage;
    }
    function keysOf(text) {
        try {
            var info = JSON.parse(text || '{}');
            return Array.isArray(info) ? info : info.keys || [];
        } catch (e) {
            return [];
        }
    }
    global.localStorage = makeStorage('localStorage', function () { return keysOf(native.localStorageGetItemKeyList()); });
    global.sessionStorage = makeStorage('sessionStorage', function () {
        return typeof native.sessionStorageGetItemKeyList === 'function' ? keysOf(native.sessionStorageGetItemKeyList()) : [];
    });
