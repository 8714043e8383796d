    // takes: Event, URL, dispatch, domError, global, makeBitmap, native, window
    // gives: cloneCodec, cloneFailure, pageClones, serialiseWithTransfer, transferListOf

    // Messages to the window --------------------------------------------------
    function MessageEvent(type, init) {
        Event.call(this, type);
        init = init || {};
        this.data = init.data === undefined ? null : init.data;
        this.origin = init.origin === undefined ? '' : String(init.origin);
        this.lastEventId = init.lastEventId === undefined ? '' : String(init.lastEventId);
        this.source = init.source === undefined ? null : init.source;
        this.ports = init.ports ? Array.from(init.ports) : [];
    }
    MessageEvent.prototype = Object.create(Event.prototype);
    MessageEvent.prototype.constructor = MessageEvent;
    global.MessageEvent = MessageEvent;

    // The structured clone of a value, as HTML serialises and deserialises
    // it: primitives, boxed primitives, dates, regular expressions, buffers
    // and their views, maps, sets, errors, arrays and ordinary objects are
    // copied, keeping shared and cyclic references; functions, symbols,
    // proxies, host objects and detached buffers throw DataCloneError.
    // Buffers named in the transfer list are moved into the copy and
    // detached, once the whole value has been serialised.
    //
    // The built-ins it works with are read here, before any page script
    // runs, so a page that replaces them changes neither what is copied nor
    // how (and its code does not run inside a copy, except its own getters,
    // which the standard reads too).
    // As a codec made for one script context (the page's, or a worker's,
    // which is given this function's text): `host` says which of the
    // context's objects are bitmaps, Blobs and engine objects, and how
    // bitmaps and Blobs become records and back.
    function cloneCodec(global, host) {
        function uncurry(f) { return typeof f === 'function' ? Function.prototype.call.bind(f) : null; }
        function getterOf(proto, name) {
            var desc = proto ? Object.getOwnPropertyDescriptor(proto, name) : undefined;
            return desc && desc.get ? uncurry(desc.get) : null;
        }
        var TypedArrayProto = Object.getPrototypeOf(Int8Array.prototype);
        var clonePrims = {
            objectTag: uncurry(Object.prototype.toString),
            keys: Object.keys,
            define: Object.defineProperty,
            ownDesc: Object.getOwnPropertyDescriptor,
            isArray: Array.isArray,
            booleanValue: uncurry(Boolean.prototype.valueOf),
            numberValue: uncurry(Number.prototype.valueOf),
            stringValue: uncurry(String.prototype.valueOf),
            bigintValue: uncurry(BigInt.prototype.valueOf),
            symbolValue: uncurry(Symbol.prototype.valueOf),
            dateValue: uncurry(Date.prototype.getTime),
            regexpSource: getterOf(RegExp.prototype, 'source'),
            regexpFlags: getterOf(RegExp.prototype, 'flags'),
            bufferLength: getterOf(ArrayBuffer.prototype, 'byteLength'),
            bufferDetached: getterOf(ArrayBuffer.prototype, 'detached'),
            bufferResizable: getterOf(ArrayBuffer.prototype, 'resizable'),
            bufferMaxLength: getterOf(ArrayBuffer.prototype, 'maxByteLength'),
            bufferSlice: uncurry(ArrayBuffer.prototype.slice),
            bufferTransfer: uncurry(ArrayBuffer.prototype.transfer),
            sharedLength: typeof SharedArrayBuffer === 'function' ? getterOf(SharedArrayBuffer.prototype, 'byteLength') : null,
            typedName: getterOf(TypedArrayProto, Symbol.toStringTag),
            typedBuffer: getterOf(TypedArrayProto, 'buffer'),
            typedOffset: getterOf(TypedArrayProto, 'byteOffset'),
            typedLength: getterOf(TypedArrayProto, 'length'),
            typedSet: uncurry(TypedArrayProto.set),
            viewBuffer: getterOf(DataView.prototype, 'buffer'),
            viewOffset: getterOf(DataView.prototype, 'byteOffset'),
            viewLength: getterOf(DataView.prototype, 'byteLength'),
            mapSize: getterOf(Map.prototype, 'size'),
            mapEach: uncurry(Map.prototype.forEach),
            mapSet: uncurry(Map.prototype.set),
            setSize: getterOf(Set.prototype, 'size'),
            setEach: uncurry(Set.prototype.forEach),
            setAdd: uncurry(Set.prototype.add),
            weakMapHas: uncurry(WeakMap.prototype.has),
            weakSetHas: uncurry(WeakSet.prototype.has),
            weakRefDeref: typeof WeakRef === 'function' ? uncurry(WeakRef.prototype.deref) : null,
            push: uncurry(Array.prototype.push),
            Map: Map, Set: Set, Date: Date, RegExp: RegExp, ArrayBuffer: ArrayBuffer, DataView: DataView,
            Uint8Array: Uint8Array, Array: Array, Object: Object, TypeError: TypeError
        };
        var typedClasses = {};
        ['Int8Array', 'Uint8Array', 'Uint8ClampedArray', 'Int16Array', 'Uint16Array', 'Int32Array', 'Uint32Array',
         'Float16Array', 'Float32Array', 'Float64Array', 'BigInt64Array', 'BigUint64Array'].forEach(function (name) {
            if (typeof global[name] === 'function') typedClasses[name] = global[name];
        });
        var errorClasses = { Error: Error, EvalError: EvalError, RangeError: RangeError, ReferenceError: ReferenceError,
            SyntaxError: SyntaxError, TypeError: TypeError, URIError: URIError };

        // A proxy cannot be told from its target by script, so every proxy made
        // after this point is remembered as one (the constructor and
        // Proxy.revocable keep their own name, length and behaviour).
        var proxies = new WeakSet();
        var proxyAdd = uncurry(WeakSet.prototype.add);
        var proxyHas = uncurry(WeakSet.prototype.has);
        (function watchProxies() {
            var RealProxy = global.Proxy;
            if (typeof RealProxy !== 'function') return;
            var construct = Reflect.construct;
            var realRevocable = RealProxy.revocable;
            var revocable = {
                revocable: function (target, handler) {
                    var made = realRevocable(target, handler);
                    proxyAdd(proxies, made.proxy);
                    return made;
                }
            }.revocable;
            Object.defineProperty(revocable, 'name', { value: 'revocable' });
            var watched = new RealProxy(RealProxy, {
                construct: function (target, args, newTarget) {
                    var made = construct(target, args, newTarget === watched ? target : newTarget);
                    proxyAdd(proxies, made);
                    return made;
                }
            });
            Object.defineProperty(RealProxy, 'revocable', { value: revocable, writable: true, configurable: true });
            Object.defineProperty(global, 'Proxy', { value: watched, writable: true, configurable: true });
        })();

        function isBitmap(v) { return v !== null && typeof v === 'object' && host.isBitmap(v); }
        function branded(read, v) {
            if (!read) return false;
            try { read(v); return true; } catch (e) { return false; }
        }
        function describe(v) {
            if (typeof v === 'symbol') return String(v);
            if (typeof v === 'function') {
                try { return String(Function.prototype.toString.call(v)).slice(0, 80); } catch (e) { return 'A function'; }
            }
            return '#<Object>';
        }

        // Serialising gives records (plain objects of this file, never a page's
        // object) in place of the page's objects; `memory` maps each page object
        // to its record, so a second reference gives the same record.
        function serialise(value, memory, fail) {
            if (typeof value === 'symbol') throw fail(describe(value) + ' could not be cloned.');
            if (value === null || (typeof value !== 'object' && typeof value !== 'function')) return value;
            if (typeof value === 'function' || proxyHas(proxies, value)) throw fail(describe(value) + ' could not be cloned.');
            if (memory.has(value)) return memory.get(value);
            var P = clonePrims, record;
            var remember = function (r) { memory.set(value, r); return r; };
            // A bitmap's picture is never drawn on again, so a copy shares it.
            if (isBitmap(value)) {
                var held = host.bitmapRecord(value);
                if (!held) throw fail('An ImageBitmap is detached and could not be cloned.');
                return remember(held);
            }
            if (host.isBlob(value)) return remember(host.blobRecord(value));
            if (branded(P.booleanValue, value)) return remember({ type: 'Boolean', value: P.booleanValue(value) });
            if (branded(P.numberValue, value)) return remember({ type: 'Number', value: P.numberValue(value) });
            if (branded(P.bigintValue, value)) return remember({ type: 'BigInt', value: P.bigintValue(value) });
            if (branded(P.stringValue, value)) return remember({ type: 'String', value: P.stringValue(value) });
            if (branded(P.symbolValue, value)) throw fail('Symbol object could not be cloned.');
            if (branded(P.dateValue, value)) return remember({ type: 'Date', value: P.dateValue(value) });
            if (value !== RegExp.prototype && branded(P.regexpSource, value))
                return remember({ type: 'RegExp', source: P.regexpSource(value), flags: P.regexpFlags(value) });
            if (branded(P.bufferLength, value)) {
                if (P.bufferDetached ? P.bufferDetached(value) : false)
                    throw fail('An ArrayBuffer is detached and could not be cloned.');
                record = { type: 'ArrayBuffer', data: P.bufferSlice(value) };
                if (P.bufferResizable && P.bufferResizable(value)) record.maxByteLength = P.bufferMaxLength(value);
                return remember(record);
            }
            // Shared memory needs a cross-origin isolated page.
            if (branded(P.sharedLength, value)) throw fail('#<SharedArrayBuffer> could not be cloned.');
            var typedName = P.typedName(value);
            if (typedName !== undefined || branded(P.viewBuffer, value)) {
                var isDataView = typedName === undefined;
                if (!isDataView && !typedClasses[typedName]) throw fail(typedName + ' could not be cloned.');
                // A view on a detached buffer is refused even when the buffer
                // is being transferred (its length reads as 0 or throws).
                var viewed = isDataView ? P.viewBuffer(value) : P.typedBuffer(value);
                if (branded(P.bufferLength, viewed) && P.bufferDetached && P.bufferDetached(viewed))
                    throw fail('An ArrayBuffer is detached and could not be cloned.');
                record = remember({ type: 'View', constructor: isDataView ? 'DataView' : typedName });
                record.byteOffset = isDataView ? P.viewOffset(value) : P.typedOffset(value);
                record.length = isDataView ? P.viewLength(value) : P.typedLength(value);
                record.buffer = serialise(viewed, memory, fail);
                return record;
            }
            if (branded(P.mapSize, value)) {
                var entries = [];
                P.mapEach(value, function (v, k) { P.push(entries, k, v); });
                record = remember({ type: 'Map', entries: entries });
                for (var i = 0; i < entries.length; i++) entries[i] = serialise(entries[i], memory, fail);
                return record;
            }
            if (branded(P.setSize, value)) {
                var members = [];
                P.setEach(value, function (v) { P.push(members, v); });
                record = remember({ type: 'Set', members: members });
                for (var j = 0; j < members.length; j++) members[j] = serialise(members[j], memory, fail);
                return record;
            }
            if (branded(function (o) { P.weakMapHas(o, {}); }, value) || branded(function (o) { P.weakSetHas(o, {}); }, value) ||
                branded(P.weakRefDeref, value))
                throw fail('#<Object> could not be cloned.');
            // A class name that no Symbol.toStringTag gave names an object of
            // the engine's own classes.
            var tag = P.objectTag(value).slice(8, -1);
            var namedByScript = typeof value[Symbol.toStringTag] === 'string';
            if (tag === 'Promise' || tag === 'FinalizationRegistry' || tag === 'Generator' || tag === 'AsyncGenerator' ||
                tag === 'Module' || value === global || host.isHostObject(value) ||
                (!namedByScript && tag !== 'Object' && tag !== 'Arguments' && tag !== 'Array' && tag !== 'Error'))
                throw fail((tag === 'Object' ? '#<Object>' : tag) + ' object could not be cloned.');
            if (tag === 'Error') {
                var name = value.name;
                if (typeof name !== 'string' || !Object.prototype.hasOwnProperty.call(errorClasses, name)) name = 'Error';
                var messageDesc = P.ownDesc(value, 'message');
                var stackDesc = P.ownDesc(value, 'stack');
                return remember({
                    type: 'Error', name: name,
                    message: messageDesc && 'value' in messageDesc ? String(messageDesc.value) : undefined,
                    stack: stackDesc && typeof stackDesc.value === 'string' ? stackDesc.value : undefined
                });
            }
            // An array keeps its length (holes stay holes) and, as any ordinary
            // object, its own enumerable string-keyed properties, each read once.
            record = remember(P.isArray(value) ? { type: 'Array', length: value.length, props: [] }
                                               : { type: 'Object', props: [] });
            var keys = P.keys(value);
            for (var n = 0; n < keys.length; n++) {
                if (!Object.prototype.hasOwnProperty.call(value, keys[n])) continue;
                P.push(record.props, keys[n], serialise(value[keys[n]], memory, fail));
            }
            return record;
        }

        function deserialise(record, memory) {
            if (record === null || typeof record !== 'object') return record;
            if (memory.has(record)) return memory.get(record);
            var P = clonePrims, out, i;
            switch (record.type) {
            case 'Boolean': case 'Number': case 'BigInt': case 'String':
                out = P.Object(record.value);
                break;
            case 'Date':
                out = new P.Date(record.value);
                break;
            case 'RegExp':
                out = new P.RegExp(record.source, record.flags);
                break;
            case 'Transferred':
                out = record.moved;
                break;
            case 'ImageBitmap':
                out = host.bitmapOf(record);
                break;
            case 'Blob':
                out = host.blobOf(record);
                break;
            case 'ArrayBuffer':
                if (record.maxByteLength === undefined) {
                    out = record.data;
                } else {
                    out = new P.ArrayBuffer(P.bufferLength(record.data), { maxByteLength: record.maxByteLength });
                    P.typedSet(new P.Uint8Array(out), new P.Uint8Array(record.data));
                }
                break;
            case 'View':
                var buffer = deserialise(record.buffer, memory);
                out = record.constructor === 'DataView' ? new P.DataView(buffer, record.byteOffset, record.length)
                    : new typedClasses[record.constructor](buffer, record.byteOffset, record.length);
                break;
            case 'Map':
                out = new P.Map();
                memory.set(record, out);
                for (i = 0; i < record.entries.length; i += 2)
                    P.mapSet(out, deserialise(record.entries[i], memory), deserialise(record.entries[i + 1], memory));
                return out;
            case 'Set':
                out = new P.Set();
                memory.set(record, out);
                for (i = 0; i < record.members.length; i++) P.setAdd(out, deserialise(record.members[i], memory));
                return out;
            case 'Error':
                out = new errorClasses[record.name]();
                if (record.message !== undefined)
                    P.define(out, 'message', { value: record.message, writable: true, enumerable: false, configurable: true });
                if (record.stack !== undefined)
                    P.define(out, 'stack', { value: record.stack, writable: true, enumerable: false, configurable: true });
                break;
            default:
                // Properties are defined, never assigned: an own "__proto__" key
                // stays a key and does not become the copy's prototype.
                out = record.type === 'Array' ? new P.Array(record.length) : {};
                memory.set(record, out);
                for (i = 0; i < record.props.length; i += 2) {
                    P.define(out, record.props[i], { value: deserialise(record.props[i + 1], memory), writable: true,
                        enumerable: true, configurable: true });
                }
                return out;
            }
            memory.set(record, out);
            return out;
        }

        // The transfer list as WebIDL converts a sequence<object>.
        function transferListOf(list, where) {
            if (list === undefined) return [];
            var bad = function (what) { return new clonePrims.TypeError("Failed to execute '" + where + "': " + what); };
            if (list === null || (typeof list !== 'object' && typeof list !== 'function'))
                throw bad('The provided value cannot be converted to a sequence.');
            var iteratorOf = list[Symbol.iterator];
            if (typeof iteratorOf !== 'function') throw bad('The object must have a callable @@iterator property.');
            var out = [];
            var iterator = iteratorOf.call(list);
            for (var step = iterator.next(); !step.done; step = iterator.next()) {
                var item = step.value;
                if (item === null || (typeof item !== 'object' && typeof item !== 'function'))
                    throw bad('Value at index ' + out.length + ' is not an object.');
                clonePrims.push(out, item);
            }
            return out;
        }

        // Serialises `value` with the transfer list (already a list), detaches
        // what it transfers, and gives a function that makes the copy.
        function serialiseWithTransfer(value, transfer, fail) {
            // Text and numbers, the bulk of what pages post, need no bookkeeping.
            if (transfer.length === 0 && (value === null || (typeof value !== 'object' && typeof value !== 'function' &&
                                                             typeof value !== 'symbol')))
                return function () { return value; };
            var record = recordOf(value, transfer, fail);
            return function () { return copyOf(record); };
        }
        function copyOf(record) { return deserialise(record, new clonePrims.Map()); }
        // The serialised record of `value`, what it transfers detached.
        function recordOf(value, transfer, fail) {
            var P = clonePrims;
            var memory = new P.Map();
            var moved = [];
            for (var i = 0; i < transfer.length; i++) {
                var t = transfer[i];
                var bitmap = isBitmap(t);
                if (!bitmap && (!branded(P.bufferLength, t) || !P.bufferTransfer))
                    throw fail('Value at index ' + i + ' does not have a transferable type.');
                if (memory.has(t))
                    throw fail((bitmap ? 'ImageBitmap' : 'ArrayBuffer') + ' at index ' + i + ' is a duplicate of an earlier ' +
                        (bitmap ? 'ImageBitmap.' : 'ArrayBuffer.'));
                var placeholder = { type: 'Transferred', moved: null };
                memory.set(t, placeholder);
                P.push(moved, t, placeholder);
            }
            var record = serialise(value, memory, fail);
            for (var j = 0; j < moved.length; j += 2) {
                if (isBitmap(moved[j]) ? !host.bitmapRecord(moved[j]) : P.bufferDetached(moved[j]))
                    throw fail((isBitmap(moved[j]) ? 'An ImageBitmap' : 'ArrayBuffer') + ' at index ' + j / 2 + ' is already detached.');
            }
            // A transferred bitmap moves its picture into the copy and is closed.
            for (var k = 0; k < moved.length; k += 2) {
                if (isBitmap(moved[k])) {
                    moved[k + 1].moved = host.bitmapMoved(moved[k]);
                } else {
                    moved[k + 1].moved = P.bufferTransfer(moved[k]);
                }
            }
            return record;
        }
        // The records of a value with those `convert` replaces (it answers
        // undefined for the others) in place, each record once.
        function crossing(record, convert, seen) {
            seen = seen || new clonePrims.Map();
            if (record === null || typeof record !== 'object') return record;
            if (seen.has(record)) return seen.get(record);
            var other = convert(record);
            if (other !== undefined) {
                seen.set(record, other);
                return other;
            }
            seen.set(record, record);
            var i, list = record.type === 'Object' || record.type === 'Array' ? record.props : null;
            if (list) for (i = 1; i < list.length; i += 2) list[i] = crossing(list[i], convert, seen);
            if (record.type === 'Map') for (i = 0; i < record.entries.length; i++) record.entries[i] = crossing(record.entries[i], convert, seen);
            if (record.type === 'Set') for (i = 0; i < record.members.length; i++) record.members[i] = crossing(record.members[i], convert, seen);
            if (record.type === 'View') record.buffer = crossing(record.buffer, convert, seen);
            return record;
        }
        return { serialiseWithTransfer: serialiseWithTransfer, transferListOf: transferListOf, recordOf: recordOf,
                 copyOf: copyOf, crossing: crossing };
    }
    var pageClones = cloneCodec(global, {
        // Engine objects (elements, images, contexts) stand for native state
        // that a copy cannot carry.
        isHostObject: function (v) {
            var classes = ['Node', 'Image', 'CanvasRenderingContext2D', 'WebGLRenderingContext', 'WebSocket', 'NativeAudio'];
            for (var i = 0; i < classes.length; i++) {
                var C = native[classes[i]];
                // The engine's constructors are objects, not functions.
                if (C && (typeof C === 'function' || typeof C === 'object') && C.prototype && v instanceof C) return true;
            }
            return v === window.document;
        },
        isBitmap: function (v) { return !!global.ImageBitmap && Object.getPrototypeOf(v) === global.ImageBitmap.prototype; },
        // A bitmap's picture is never drawn on again, so a copy shares it.
        bitmapRecord: function (v) {
            return v.__picture ? { type: 'ImageBitmap', picture: v.__picture, premultiplied: v.__premultiplied } : null;
        },
        // A transferred bitmap moves its picture into the copy and is closed.
        bitmapMoved: function (v) {
            var moved = makeBitmap(v.__picture, !v.__premultiplied);
            v.close();
            return moved;
        },
        bitmapOf: function (record) { return makeBitmap(record.picture, !record.premultiplied); },
        isBlob: function (v) { return !!global.Blob && v instanceof global.Blob; },
        blobRecord: function (v) { return { type: 'Blob', blob: v }; },
        blobOf: function (record) {
            var blob = record.blob;
            return blob instanceof global.File
                ? new global.File([blob], blob.name, { type: blob.type, lastModified: blob.lastModified })
                : new global.Blob([blob], { type: blob.type });
        }
    });
    var serialiseWithTransfer = pageClones.serialiseWithTransfer;
    var transferListOf = pageClones.transferListOf;
    function cloneFailure(where) {
        return function (what) { return domError('DataCloneError', "Failed to execute '" + where + "': " + what); };
    }

    if (typeof global.structuredClone !== 'function') {
        global.structuredClone = function (value, options) {
            if (arguments.length < 1) throw new TypeError("Failed to execute 'structuredClone': 1 argument required, but only 0 present.");
            var where = "structuredClone' on 'Window";
            var transfer = options === undefined || options === null ? [] : transferListOf(options.transfer, where);
            return serialiseWithTransfer(value, transfer, cloneFailure(where))();
        };
    }

    // The origin of the window's address, parsed once per address.
    var originOf = { href: undefined, origin: 'null' };
    function ownOrigin() {
        var own = window.location && window.location.origin !== undefined ? String(window.location.origin) : 'null';
        var ownUrl = window.location ? String(window.location.href) : '';
        if (ownUrl !== originOf.href) {
            var parsed = null;
            try { parsed = new URL(ownUrl).origin; } catch (e) { /* no page address yet */ }
            originOf = { href: ownUrl, origin: parsed };
        }
        return originOf.origin !== null ? originOf.origin : own;
    }

    // Posted messages wait in one queue, oldest first, and a zero-delay
    // timer delivers them until the frame's task budget (16 ms, as the
    // engine's own task queue has) is spent, then again in the next frame:
    // a page that posts a flood of messages still draws and can be ended.
    var budgetMs = 16;
    var posted = [];
    var nextPosted = 0;
    var deliveryDue = false;
    function deliverPosted() {
        deliveryDue = false;
        var end = native.performanceNow() + budgetMs;
        try {
            while (nextPosted < posted.length) {
                var m = posted[nextPosted];
                posted[nextPosted++] = undefined;
                dispatch(window, new MessageEvent('message', { data: m.data, origin: m.origin, source: window }), true);
                if (native.performanceNow() >= end) break;
            }
        } finally {
            // A listener that throws is reported by the timer; the rest
            // still come.
            if (nextPosted >= posted.length) {
                posted = [];
                nextPosted = 0;
            } else {
                if (nextPosted > 1024 && nextPosted * 2 > posted.length) {
                    posted = posted.slice(nextPosted);
                    nextPosted = 0;
                }
                scheduleDelivery();
            }
        }
    }
    function scheduleDelivery() {
        if (deliveryDue) return;
        deliveryDue = true;
        native.addTimer(deliverPosted, 0, false);
    }

    // postMessage(message, targetOrigin, transfer) or (message, {targetOrigin,
    // transfer}): the message, as a clone made at the call (which detaches
    // the buffers it transfers, whatever the target), arrives as a "message"
    // event in a later task, when the window's origin matches the target ("*"
    // matches any, "/" this window's own).
    window.postMessage = function (message, targetOrigin, transferList) {
        var where = "postMessage' on 'Window";
        if (arguments.length < 1) throw new TypeError("Failed to execute 'postMessage' on 'Window': 1 argument required, but only 0 present.");
        var target, transfer;
        if (arguments.length < 3 && (targetOrigin === undefined || targetOrigin === null ||
                                     typeof targetOrigin === 'object' || typeof targetOrigin === 'function')) {
            var options = targetOrigin === undefined || targetOrigin === null ? {} : targetOrigin;
            transfer = transferListOf(options.transfer, where);
            target = options.targetOrigin === undefined ? '/' : String(options.targetOrigin);
        } else {
            target = String(targetOrigin);
            transfer = transferListOf(transferList, where);
        }
        var own = ownOrigin();
        var wanted = own;
        if (target !== '*' && target !== '/') {
            try { wanted = new URL(target).origin; } catch (e) {
                throw domError('SyntaxError', "Failed to execute 'postMessage' on 'Window': Invalid target origin '" + target + "' in a call to 'postMessage'.");
            }
        }
        var copy = serialiseWithTransfer(message, transfer, cloneFailure(where));
        if (target !== '*' && wanted !== own) return;
        posted.push({ data: copy(), origin: own });
        scheduleDelivery();
    };
