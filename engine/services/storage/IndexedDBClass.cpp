// The script side of indexedDB: the constructor object on nimbo_native with
// open, deleteDatabase and cmp, and the database class whose methods the
// web-game shim builds its browser objects on. Results reach script in a
// later tick as main-thread tasks; until then the callback object is held
// strongly and the database object keeps a reference.
#include "engine/runtime/base/Base64.h"
#include "engine/runtime/core/AsyncTaskPool.h"
#include "engine/runtime/script/CoreObject.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "engine/services/storage/IndexedDB.h"
#include "engine/services/storage/StorageServices.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace nimbo {

namespace {

JSClassRef gClass = nullptr;

using Args = const JSValueRef[];

std::string text(JSContextRef ctx, size_t i, size_t count, Args args) {
    return JSUtil::toStdString(ctx, JSUtil::arg(i, count, args));
}

// A text argument, the empty text when it is none (undefined, null).
std::string stringArg(JSContextRef ctx, size_t i, size_t count, Args args) {
    JSValueRef v = JSUtil::arg(i, count, args);
    return v && JSValueIsString(ctx, v) ? JSUtil::toStdString(ctx, v) : std::string();
}

// The index a call names: a text (the empty one too) is an index's name;
// anything else (undefined, null) names the store itself.
std::optional<std::string> indexArg(JSContextRef ctx, size_t i, size_t count, Args args) {
    JSValueRef v = JSUtil::arg(i, count, args);
    if (!v || !JSValueIsString(ctx, v))
        return std::nullopt;
    return JSUtil::toStdString(ctx, v);
}

// A key argument: numbers and texts as they are; a key of another kind as
// the built-in script hands it over, in the JSON form records keep values
// in (a date {"$":"Date","v":time}, binary {"$":"ArrayBuffer","v":base64},
// an array of those); undefined and null are none.
IdbKey keyArg(JSContextRef ctx, size_t i, size_t count, Args args) {
    JSValueRef v = JSUtil::arg(i, count, args);
    if (!v || JSValueIsUndefined(ctx, v) || JSValueIsNull(ctx, v))
        return IdbKey{};
    if (JSValueIsNumber(ctx, v)) {
        double d = JSValueToNumber(ctx, v, nullptr);
        return d == d ? IdbKey::ofNumber(d) : IdbKey::invalid();
    }
    if (JSValueIsString(ctx, v))
        return IdbKey::ofText(JSUtil::toStdString(ctx, v));
    if (JSValueIsObject(ctx, v)) {
        IdbKey key = IdbKey::fromJson(ScriptValue(ctx, v).toJSON());
        return key.valid() ? key : IdbKey::invalid();
    }
    return IdbKey::invalid();
}

// The callback object of a call, held strongly while its answer is pending.
ScriptRef<ScriptObject> callbackArg(JSContextRef ctx, size_t i, size_t count, Args args) {
    JSValueRef v = JSUtil::arg(i, count, args);
    ScriptRef<ScriptObject> held;
    if (!v || !JSValueIsObject(ctx, v))
        return held;
    ScriptObject* object = CoreObject::fromValue(ctx, v);
    held = object;
    if (object)
        object->decRef();
    return held;
}

void call(ScriptObject* target, int nameId, NativeValue arg) {
    NativeValueHolder result(CoreObject::callMethodById(target, RESULT_IGNORE, nameId, 1, &arg));
    arg.destroy();
}

void answer(const ScriptRef<ScriptObject>& callbacks, const IdbResult& result) {
    if (!callbacks)
        return;
    if (result.ok())
        call(callbacks.get(), ScriptNames::ON_SUCCESS,
             result.isNumber ? NativeValue::fromNumber(result.number) : NativeValue::fromString(result.text));
    else
        call(callbacks.get(), ScriptNames::ON_ERROR, NativeValue::fromString(result.error));
}

// The answer of one operation, in the next tick.
void post(ScriptRef<ScriptObject> callbacks, IndexedDBDatabase* db, IdbResult result) {
    ObjectRef<IndexedDBDatabase> keep(db);
    AsyncTaskPool::postToMainThread([callbacks, keep, result] { answer(callbacks, result); });
}

// A query's answer: its text, and the bytes of the buffers its records hold
// as ArrayBuffers that take them over (the text names them by number).
void postRows(ScriptRef<ScriptObject> callbacks, IndexedDBDatabase* db, IdbResult result,
              IdbBuffers buffers) {
    ObjectRef<IndexedDBDatabase> keep(db);
    // Shared: a task must be copyable, the bytes are not.
    auto held = std::make_shared<IdbBuffers>(std::move(buffers));
    AsyncTaskPool::postToMainThread([callbacks, keep, result = std::move(result), held] {
        JSGlobalContextRef ctx = callbacks ? callbacks->jsContext() : nullptr;
        if (!ctx || !result.ok()) {
            answer(callbacks, result);
            return;
        }
        // Each buffer goes into the list as it is made: the collector does
        // not see values held in native memory, and one that ran while the
        // next buffers were made would take those made before.
        JSObjectRef list = JSObjectMakeArray(ctx, 0, nullptr, nullptr);
        JSValueProtect(ctx, list);
        unsigned index = 0;
        for (auto& bytes : *held) {
            JSObjectRef buffer = JSObjectMakeArrayBufferWithBytesNoCopy(
                ctx, bytes.bytes.get(), bytes.size,
                [](void* data, void*) { delete[] static_cast<std::uint8_t*>(data); }, nullptr, nullptr);
            if (buffer)
                bytes.bytes.release();
            JSObjectSetPropertyAtIndex(ctx, list, index++, buffer ? buffer : JSValueMakeUndefined(ctx),
                                       nullptr);
        }
        // A text of ASCII alone (most are: JSON, base64, a game's paths)
        // becomes a script text of a byte a character, not of two as one
        // made through UTF-16 is: half the memory to fill, copy and parse.
        const std::string& text = result.text;
        const bool ascii = std::all_of(text.begin(), text.end(),
                                       [](char c) { return c > 0 && static_cast<unsigned char>(c) < 0x80; });
        JSValueRef string = nullptr;
        if (ascii) {
            JSStringRef s = JSStringCreateWithUTF8CString(text.c_str());
            string = JSValueMakeString(ctx, s);
            JSStringRelease(s);
            JSValueProtect(ctx, string);
        }
        NativeValue args[2] = {string ? NativeValue::fromRaw(string)
                                      : NativeValue::viewString(text.data(), text.size()),
                               NativeValue::fromRaw(list)};
        NativeValueHolder r(
            CoreObject::callMethodById(callbacks.get(), RESULT_IGNORE, ScriptNames::ON_SUCCESS, 2, args));
        if (string)
            JSValueUnprotect(ctx, string);
        JSValueUnprotect(ctx, list);
    });
}

JSValueRef undefined(JSContextRef ctx) {
    return JSValueMakeUndefined(ctx);
}

// A read-only transaction's requests start together: their reads share one
// read transaction until the running task is over.
void holdReads(IndexedDBDatabase* db) {
    if (!db->holdReads())
        return;
    ObjectRef<IndexedDBDatabase> keep(db);
    AsyncTaskPool::postAheadOfQueued([keep] {
        IndexedDBWrites::settle();
        keep->endReads();
    });
}

// A key range as script hands it: lower, upper, lowerOpen, upperOpen from
// argument `i` on (an undefined bound is none).
IdbRange rangeArg(JSContextRef ctx, size_t i, size_t count, Args args) {
    IdbRange range;
    range.lower = keyArg(ctx, i, count, args);
    range.upper = keyArg(ctx, i + 1, count, args);
    JSValueRef lo = JSUtil::arg(i + 2, count, args), uo = JSUtil::arg(i + 3, count, args);
    range.lowerOpen = lo && JSUtil::toBool(ctx, lo);
    range.upperOpen = uo && JSUtil::toBool(ctx, uo);
    return range;
}

// --- constructor functions -----------------------------------------------------

// A connection the page no longer holds closes when the collector finalizes
// its wrapper; the collector does not count open files, so a page that opens
// without closing would run out of descriptors before it came on its own.
// Once the connections alive reach a mark, they are collected first, and the
// mark is set to twice what stays open, so a page that keeps many of them
// open pays for a collection only now and then.
constexpr std::size_t kFirstCollectionMark = 32;
std::size_t collectionMark = kFirstCollectionMark;

void collectDroppedConnections(JSContextRef ctx) {
    ScriptEngine::collectGarbageNow(ctx);
    collectionMark = std::max(kFirstCollectionMark, 2 * IndexedDB::openCount());
}

JSValueRef openFn(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count, Args args, JSValueRef*) {
    IndexedDBWrites::settle();
    ScriptRef<ScriptObject> callbacks = callbackArg(ctx, 2, count, args);
    if (!callbacks)
        return undefined(ctx);
    std::string name = text(ctx, 0, count, args);
    JSValueRef v = JSUtil::arg(1, count, args);
    bool hasVersion = v && !JSValueIsUndefined(ctx, v);
    double version = hasVersion ? JSUtil::toNumber(ctx, v) : 0;
    if (IndexedDB::openCount() >= collectionMark)
        collectDroppedConnections(ctx);
    IndexedDB::Opened opened = IndexedDB::open(name, version, hasVersion);
    // Descriptors may have run out all the same (other files of the game):
    // dropped connections give theirs back.
    if (!opened.database && opened.error == "UnknownError" && IndexedDB::openCount() > 0) {
        collectDroppedConnections(ctx);
        opened = IndexedDB::open(name, version, hasVersion);
    }
    if (!opened.database) {
        post(callbacks, nullptr, IdbResult::fail(opened.error.c_str()));
        return undefined(ctx);
    }
    // The wrapper is made now and protected until script has it: one made
    // when the answer is handed over would be pinned for some frames, and
    // with it the file, however soon the page drops the connection.
    opened.database->createJSObject(ctx);
    ScriptRef<IndexedDBDatabase> db(opened.database);
    opened.database->decRef();
    if (opened.upgrade) {
        double oldVersion = static_cast<double>(opened.oldVersion),
               newVersion = static_cast<double>(opened.newVersion);
        AsyncTaskPool::postToMainThread([callbacks, db, oldVersion, newVersion] {
            NativeValue a[3] = {NativeValue::fromObject(db.get()), NativeValue::fromNumber(oldVersion),
                                NativeValue::fromNumber(newVersion)};
            NativeValueHolder r(
                CoreObject::callMethod(callbacks.get(), RESULT_IGNORE, "onUpgradeNeeded", 3, a));
            for (auto& x : a)
                x.destroy();
        });
    }
    // An upgrade ends when script says so (db_commitUpgrade or
    // db_abortUpgrade), once every request made in it has been answered: the
    // open's success is script's to give then.
    if (!opened.upgrade)
        AsyncTaskPool::postToMainThread([callbacks, db] {
            call(callbacks.get(), ScriptNames::ON_SUCCESS, NativeValue::fromObject(db.get()));
        });
    return undefined(ctx);
}

JSValueRef deleteDatabaseFn(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count, Args args,
                            JSValueRef*) {
    IndexedDBWrites::settle();
    // The version it had, which its deletion's success event tells; false
    // when the file stays.
    const std::string name = text(ctx, 0, count, args);
    const double version = static_cast<double>(IndexedDB::storedVersion(name));
    return IndexedDB::deleteDatabase(name) ? JSValueMakeNumber(ctx, version) : JSValueMakeBoolean(ctx, false);
}

JSValueRef cmpFn(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count, Args args, JSValueRef*) {
    IdbKey a = keyArg(ctx, 0, count, args), b = keyArg(ctx, 1, count, args);
    // Anything that is no key compares as its text, as before keys had types.
    if (!a.valid())
        a = IdbKey::ofText(text(ctx, 0, count, args));
    if (!b.valid())
        b = IdbKey::ofText(text(ctx, 1, count, args));
    return JSValueMakeNumber(ctx, IndexedDB::compare(a, b));
}

// Posts a call of the function argument (none when it is no function).
template <void (*Post)(MainThreadTask)>
JSValueRef postCall(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count, Args args, JSValueRef*) {
    ObjectRef<CoreFunction> fn;
    fn.adopt(CoreFunction::fromValue(ctx, JSUtil::arg(0, count, args)));
    if (fn)
        Post([fn] { NativeValueHolder result(fn->call(RESULT_IGNORE, nullptr, 0, nullptr)); });
    return undefined(ctx);
}

// Calls the function in a task of the main-thread queue, after the answers
// already posted: the built-in script's steps between its events.
constexpr auto taskFn = postCall<IndexedDBWrites::postAfterWrites>;
// The number of the running task of the main thread (it changes once the
// task, with the microtasks it queued, has ended): a transaction takes
// requests while it is the one it was active in. A call at the end of each
// task would cost a call into script per cursor step.
JSValueRef taskNumberFn(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, Args, JSValueRef*) {
    return JSValueMakeNumber(ctx, static_cast<double>(AsyncTaskPool::tasksEnded()));
}

// The wrappers of the open connections to a database that script can still
// reach, when they are to hear of a version change to the given version
// (null: the database's deletion; undefined or a version not above theirs:
// none is). The built-in script keeps no list of its own, which would keep
// every connection (and its file) for the whole run; and no list is made
// when there is nothing to tell, since a stale copy of it on the stack would
// keep them all from the collector.
JSValueRef connectionsFn(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count, Args args, JSValueRef*) {
    IndexedDBWrites::settle();
    JSValueRef v = JSUtil::arg(1, count, args);
    const bool deletion = v && JSValueIsNull(ctx, v);
    const double version = v && JSValueIsNumber(ctx, v) ? JSValueToNumber(ctx, v, nullptr) : 0;
    const std::string name = text(ctx, 0, count, args);
    auto told = [&] {
        std::vector<JSValueRef> wrappers;
        for (IndexedDBDatabase* db : IndexedDB::openConnections(name)) {
            JSObjectRef wrapper = db->jsObject();
            if (wrapper && (deletion || static_cast<double>(db->version()) < version))
                wrappers.push_back(wrapper);
        }
        return wrappers;
    };
    // Those the page dropped are collected first: a connection nobody holds
    // would otherwise keep the version change waiting until the collector
    // came on its own.
    if (!told().empty())
        collectDroppedConnections(ctx);
    std::vector<JSValueRef> wrappers = told();
    return JSObjectMakeArray(ctx, wrappers.size(), wrappers.data(), nullptr);
}

// The base64 text of the bytes of an ArrayBuffer or a view, as a record's
// clone keeps binary: script's own encoding took most of a save's time (a
// game's 2 MiB of files, 200 ms of a 370 ms sync). Undefined for anything
// else.
JSValueRef base64Fn(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count, Args args, JSValueRef*) {
    JSValueRef v = JSUtil::arg(0, count, args);
    if (!v || !JSValueIsObject(ctx, v))
        return undefined(ctx);
    JSObjectRef object = JSValueToObject(ctx, v, nullptr);
    const JSTypedArrayType type = JSValueGetTypedArrayType(ctx, v, nullptr);
    const void* bytes = nullptr;
    size_t length = 0;
    if (type == kJSTypedArrayTypeArrayBuffer) {
        bytes = JSObjectGetArrayBufferBytesPtr(ctx, object, nullptr);
        length = JSObjectGetArrayBufferByteLength(ctx, object, nullptr);
    } else if (type != kJSTypedArrayTypeNone) {
        bytes = JSObjectGetTypedArrayBytesPtr(ctx, object, nullptr);
        length = JSObjectGetTypedArrayByteLength(ctx, object, nullptr);
    } else {
        return undefined(ctx);
    }
    // ASCII, which JavaScriptCore keeps a byte a character.
    const std::string text = Base64::encode(bytes, bytes ? length : 0);
    JSStringRef string = JSStringCreateWithUTF8CString(text.c_str());
    JSValueRef value = JSValueMakeString(ctx, string);
    JSStringRelease(string);
    return value;
}

// A new ArrayBuffer of the bytes a base64 text holds (a record's binary).
JSValueRef bytesFn(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count, Args args,
                   JSValueRef* exception) {
    const std::string encoded = text(ctx, 0, count, args);
    const size_t room = encoded.size() / 4 * 3 + 3;
    std::vector<std::uint8_t> scratch(room);
    const long length = Base64::decodeTo(encoded.data(), encoded.size(), scratch.data(), room);
    JSObjectRef array = JSObjectMakeTypedArray(ctx, kJSTypedArrayTypeUint8Array,
                                               static_cast<size_t>(std::max(length, 0L)), exception);
    if (!array)
        return undefined(ctx);
    if (length > 0)
        std::memcpy(JSObjectGetTypedArrayBytesPtr(ctx, array, nullptr), scratch.data(),
                    static_cast<size_t>(length));
    return JSObjectGetTypedArrayBuffer(ctx, array, exception);
}

const ScriptFunctionEntry kFactoryFunctions[] = {
    {"open", openFn},   {"deleteDatabase", deleteDatabaseFn},
    {"cmp", cmpFn},     {"connections", connectionsFn},
    {"task", taskFn},   {"base64", base64Fn},
    {"bytes", bytesFn}, {"taskNumber", taskNumberFn},
};

// --- database methods ------------------------------------------------------------

using Db = IndexedDBDatabase;

// "" when made, else the name of the error to throw.
JSValueRef createObjectStore(JSContextRef ctx, Db* db, size_t count, Args args) {
    std::optional<std::string> keyPath;
    bool autoIncrement = false;
    JSValueRef options = JSUtil::arg(1, count, args);
    if (options && JSValueIsObject(ctx, options)) {
        ScriptValue o(ctx, options);
        ScriptValue kp = o.getProperty("keyPath");
        if (!kp.isEmpty() && JSValueIsString(ctx, kp.value))
            keyPath = kp.toStdString();
        autoIncrement = JSUtil::toBool(ctx, o.getProperty("autoIncrement").value);
    }
    return JSUtil::makeString(ctx, db->createObjectStore(text(ctx, 0, count, args), keyPath, autoIncrement))
        .value;
}

JSValueRef deleteObjectStore(JSContextRef ctx, Db* db, size_t count, Args args) {
    return JSValueMakeBoolean(ctx, db->deleteObjectStore(text(ctx, 0, count, args)));
}

JSValueRef closeDb(JSContextRef ctx, Db* db, size_t, Args) {
    db->close();
    return undefined(ctx);
}

JSValueRef abortUpgrade(JSContextRef ctx, Db* db, size_t, Args) {
    db->finishUpgrade(false);
    return undefined(ctx);
}

JSValueRef commitUpgrade(JSContextRef ctx, Db* db, size_t, Args) {
    return JSValueMakeBoolean(ctx, db->finishUpgrade(true));
}

// True, or the name of the error that ends the transaction.
JSValueRef beginTransaction(JSContextRef ctx, Db* db, size_t, Args) {
    if (db->beginTransaction())
        return JSValueMakeBoolean(ctx, true);
    // Another program's lock outlasted the wait.
    const bool busy = db->handle() && (sqlite3_errcode(db->handle()) & 0xff) == SQLITE_BUSY;
    return JSUtil::makeString(ctx, busy ? "TimeoutError" : "UnknownError").value;
}

JSValueRef commitTransaction(JSContextRef ctx, Db* db, size_t, Args) {
    return JSValueMakeBoolean(ctx, db->commitTransaction());
}

JSValueRef abortTransaction(JSContextRef ctx, Db* db, size_t, Args) {
    db->rollbackTransaction();
    return undefined(ctx);
}

JSValueRef objectStoreNames(JSContextRef ctx, Db* db, size_t, Args) {
    return JSUtil::makeStringArray(ctx, db->objectStoreNames()).value;
}

JSValueRef getVersion(JSContextRef ctx, Db* db, size_t, Args) {
    return JSValueMakeNumber(ctx, static_cast<double>(db->version()));
}

JSValueRef transObjectStore(JSContextRef ctx, Db* db, size_t count, Args args) {
    return JSValueMakeBoolean(ctx, db->hasObjectStore(text(ctx, 0, count, args)));
}

// The base64 of each ArrayBuffer of an array (a record's binary, kept
// apart from its text); none for anything else.
IdbBinaries binariesArg(JSContextRef ctx, size_t i, size_t count, Args args) {
    IdbBinaries out;
    JSValueRef v = JSUtil::arg(i, count, args);
    JSObjectRef list = v && JSValueIsArray(ctx, v) ? JSValueToObject(ctx, v, nullptr) : nullptr;
    if (!list)
        return out;
    const double length = JSUtil::toNumber(ctx, ScriptValue(ctx, list).getProperty("length").value);
    for (unsigned k = 0; k < length; ++k) {
        JSValueRef item = JSObjectGetPropertyAtIndex(ctx, list, k, nullptr);
        const bool buffer =
            item && JSValueGetTypedArrayType(ctx, item, nullptr) == kJSTypedArrayTypeArrayBuffer;
        JSObjectRef object = buffer ? JSValueToObject(ctx, item, nullptr) : nullptr;
        const void* bytes = object ? JSObjectGetArrayBufferBytesPtr(ctx, object, nullptr) : nullptr;
        out.push_back(
            Base64::encode(bytes, bytes ? JSObjectGetArrayBufferByteLength(ctx, object, nullptr) : 0));
    }
    return out;
}

// store_add / store_put (store, callbacks, record, key, binaries): the record
// is the value's clone as JSON text, each ArrayBuffer in it a place that
// names one of `binaries` (an array of ArrayBuffers; see
// idbSpliceBinaries).
// The write runs on the writes' thread; the page goes on meanwhile.
template <bool Replace> JSValueRef storeWrite(JSContextRef ctx, Db* db, size_t count, Args args) {
    ScriptRef<ScriptObject> callbacks = callbackArg(ctx, 1, count, args);
    ObjectRef<Db> keep(db);
    IndexedDBWrites::handOver(
        [db, store = text(ctx, 0, count, args), record = text(ctx, 2, count, args),
         key = keyArg(ctx, 3, count, args), binaries = binariesArg(ctx, 4, count, args)] {
            return Replace ? db->put(store, record, key, binaries) : db->add(store, record, key, binaries);
        },
        [callbacks, keep](const IdbResult& result) { answer(callbacks, result); });
    return undefined(ctx);
}

JSValueRef storeClear(JSContextRef ctx, Db* db, size_t count, Args args) {
    post(callbackArg(ctx, 1, count, args), db, db->clear(text(ctx, 0, count, args)));
    return undefined(ctx);
}

// store_count (store, callbacks, index, lower, upper, lowerOpen, upperOpen);
// the index null for the store itself.
JSValueRef storeCount(JSContextRef ctx, Db* db, size_t count, Args args) {
    ScriptRef<ScriptObject> callbacks = callbackArg(ctx, 1, count, args);
    if (!callbacks)
        return undefined(ctx);
    holdReads(db);
    post(callbacks, db,
         db->count(text(ctx, 0, count, args), indexArg(ctx, 2, count, args), rangeArg(ctx, 3, count, args)));
    return undefined(ctx);
}

// store_query (store, callbacks, index, lower, upper, lowerOpen, upperOpen,
// direction, fromKey, fromPrimaryKey, fromInclusive, limit, values);
// answered onSuccess(entries JSON, the ArrayBuffers its records name).
JSValueRef storeQuery(JSContextRef ctx, Db* db, size_t count, Args args) {
    const std::string dir = stringArg(ctx, 7, count, args);
    IdbDirection direction = dir == "nextunique"   ? IdbDirection::NextUnique
                             : dir == "prev"       ? IdbDirection::Prev
                             : dir == "prevunique" ? IdbDirection::PrevUnique
                                                   : IdbDirection::Next;
    IdbPosition from;
    from.key = keyArg(ctx, 8, count, args);
    from.primaryKey = keyArg(ctx, 9, count, args);
    JSValueRef inclusive = JSUtil::arg(10, count, args), limit = JSUtil::arg(11, count, args),
               values = JSUtil::arg(12, count, args);
    from.inclusive = inclusive && JSUtil::toBool(ctx, inclusive);
    double most = limit && JSValueIsNumber(ctx, limit) ? JSValueToNumber(ctx, limit, nullptr) : 0;
    holdReads(db);
    IdbBuffers buffers;
    IdbResult result =
        db->query(text(ctx, 0, count, args), indexArg(ctx, 2, count, args), rangeArg(ctx, 3, count, args),
                  direction, from, most >= 1 && most < 9e15 ? static_cast<std::int64_t>(most) : 0,
                  values && JSUtil::toBool(ctx, values), &buffers);
    postRows(callbackArg(ctx, 1, count, args), db, std::move(result), std::move(buffers));
    return undefined(ctx);
}

// The store's key path, null when it has none.
JSValueRef storeGetKeyPath(JSContextRef ctx, Db* db, size_t count, Args args) {
    auto keyPath = db->keyPath(text(ctx, 0, count, args));
    return keyPath ? JSUtil::makeString(ctx, *keyPath).value : JSValueMakeNull(ctx);
}

JSValueRef storeIsAutoIncrement(JSContextRef ctx, Db* db, size_t count, Args args) {
    return JSValueMakeBoolean(ctx, db->isAutoIncrement(text(ctx, 0, count, args)));
}

JSValueRef storeGetIndexes(JSContextRef ctx, Db* db, size_t count, Args args) {
    return JSUtil::makeString(ctx, db->indexesJson(text(ctx, 0, count, args))).value;
}

// store_delete (store, callbacks, lower, upper, lowerOpen, upperOpen).
JSValueRef storeDelete(JSContextRef ctx, Db* db, size_t count, Args args) {
    post(callbackArg(ctx, 1, count, args), db,
         db->deleteRange(text(ctx, 0, count, args), rangeArg(ctx, 2, count, args)));
    return undefined(ctx);
}

// store_createIndex (store, index, keyPath, unique, multiEntry): "" when
// made, else the name of the error.
JSValueRef storeCreateIndex(JSContextRef ctx, Db* db, size_t count, Args args) {
    JSValueRef unique = JSUtil::arg(3, count, args), multiEntry = JSUtil::arg(4, count, args);
    return JSUtil::makeString(ctx, db->createIndex(text(ctx, 0, count, args), text(ctx, 1, count, args),
                                                   text(ctx, 2, count, args),
                                                   unique && JSUtil::toBool(ctx, unique),
                                                   multiEntry && JSUtil::toBool(ctx, multiEntry)))
        .value;
}

JSValueRef storeDeleteIndex(JSContextRef ctx, Db* db, size_t count, Args args) {
    return JSValueMakeBoolean(ctx, db->deleteIndex(text(ctx, 0, count, args), text(ctx, 1, count, args)));
}

// An operation of the database waits first for the writes handed over
// before it.
template <JSValueRef (*Method)(JSContextRef, Db*, size_t, Args)>
JSValueRef settled(JSContextRef ctx, Db* db, size_t count, Args args) {
    IndexedDBWrites::settle();
    return Method(ctx, db, count, args);
}

#define DB_METHOD(name, fn)                                                                                  \
    { name, bindMethod<Db, settled<fn>>, kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete }
// Writes are handed over; questions of the catalog the connection keeps in
// memory (which only its settled operations change) need not wait, so a
// page that asks for its store at each put keeps the writes going.
#define DB_AT_ONCE(name, fn)                                                                                 \
    { name, bindMethod<Db, fn>, kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete }

const JSStaticFunction kDbFunctions[] = {
    DB_METHOD("db_createObjectStore", createObjectStore),
    DB_METHOD("db_deleteObjectStore", deleteObjectStore),
    DB_METHOD("db_close", closeDb),
    DB_AT_ONCE("trans_objectStore", transObjectStore),
    DB_AT_ONCE("store_add", storeWrite<false>),
    DB_METHOD("store_clear", storeClear),
    DB_METHOD("store_count", storeCount),
    DB_AT_ONCE("store_getKeyPath", storeGetKeyPath),
    DB_AT_ONCE("store_put", storeWrite<true>),
    DB_METHOD("store_delete", storeDelete),
    DB_METHOD("store_createIndex", storeCreateIndex),
    DB_METHOD("store_deleteIndex", storeDeleteIndex),
    DB_METHOD("store_query", storeQuery),
    DB_AT_ONCE("db_objectStoreNames", objectStoreNames),
    DB_AT_ONCE("db_getVersion", getVersion),
    DB_AT_ONCE("store_isAutoIncrement", storeIsAutoIncrement),
    DB_AT_ONCE("store_getIndexes", storeGetIndexes),
    DB_METHOD("db_abortUpgrade", abortUpgrade),
    DB_METHOD("db_commitUpgrade", commitUpgrade),
    DB_METHOD("trans_begin", beginTransaction),
    DB_METHOD("trans_commit", commitTransaction),
    DB_METHOD("trans_abort", abortTransaction),
    {nullptr, nullptr, 0},
};

ScriptClassDefinition dbDefinition() {
    ScriptClassDefinition definition;
    definition.name = "indexedDB";
    definition.functions = kDbFunctions;
    return definition;
}

} // namespace

void IndexedDBDatabase::createJSObject(JSContextRef ctx) {
    ScriptObject::makeJSObject(ctx, indexedDBClassRef(), this);
}

JSClassRef indexedDBClassRef() {
    if (!gClass)
        JSUtil::installClass(nullptr, nullptr, gClass, dbDefinition());
    return gClass;
}

void installIndexedDBClass(JSContextRef ctx, JSObjectRef target) {
    JSUtil::installClass(ctx, target, gClass, dbDefinition());
    if (!ctx || !target)
        return;
    ScriptValue constructor = ScriptValue(ctx, target).getProperty("indexedDB");
    constructor.defineFunctions(kFactoryFunctions, sizeof kFactoryFunctions / sizeof kFactoryFunctions[0]);
}

} // namespace nimbo
