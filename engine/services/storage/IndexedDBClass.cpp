// The script side of indexedDB: the constructor object on nimbo_native with
// open, deleteDatabase and cmp, and the database class whose methods the
// web-game shim builds its browser objects on. Results reach script in a
// later tick as main-thread tasks; until then the callback object is held
// strongly and the database object keeps a reference.
#include "engine/runtime/core/AsyncTaskPool.h"
#include "engine/runtime/script/CoreObject.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/services/storage/IndexedDB.h"
#include "engine/services/storage/StorageServices.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace nimbo {

namespace {

JSClassRef gClass = nullptr;

using Args = const JSValueRef[];

std::string text(JSContextRef ctx, size_t i, size_t count, Args args) {
    return JSUtil::toStdString(ctx, JSUtil::arg(i, count, args));
}

// A key argument: numbers and texts are keys; undefined and null are none.
IdbKey keyArg(JSContextRef ctx, size_t i, size_t count, Args args) {
    JSValueRef v = JSUtil::arg(i, count, args);
    if (!v || JSValueIsUndefined(ctx, v) || JSValueIsNull(ctx, v))
        return IdbKey{};
    if (JSValueIsNumber(ctx, v)) {
        double d = JSValueToNumber(ctx, v, nullptr);
        return d == d ? IdbKey::ofNumber(d) : IdbKey{IdbKey::Invalid, 0, {}};
    }
    if (JSValueIsString(ctx, v))
        return IdbKey::ofText(JSUtil::toStdString(ctx, v));
    return IdbKey{IdbKey::Invalid, 0, {}};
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

struct Entries {
    IdbEntries list;
    ~Entries() {
        for (auto& e : list)
            e.second.destroy();
    }
};

void call(ScriptObject* target, int nameId, NativeValue arg) {
    NativeValueHolder result(CoreObject::callMethodById(target, RESULT_IGNORE, nameId, 1, &arg));
    arg.destroy();
}

// The answer of one operation, in the next tick.
void post(ScriptRef<ScriptObject> callbacks, IndexedDBDatabase* db, IdbResult result) {
    ObjectRef<IndexedDBDatabase> keep(db);
    AsyncTaskPool::postToMainThread([callbacks, keep, result] {
        if (!callbacks)
            return;
        if (result.ok())
            call(callbacks.get(), ScriptNames::ON_SUCCESS,
                 result.isNumber ? NativeValue::fromNumber(result.number)
                                 : NativeValue::fromString(result.text));
        else
            call(callbacks.get(), ScriptNames::ON_ERROR, NativeValue::fromString(result.error));
    });
}

JSValueRef undefined(JSContextRef ctx) {
    return JSValueMakeUndefined(ctx);
}

// Objects and arrays inside a stored value are kept as their JSON.
IdbJsonOf jsonOf(JSContextRef ctx) {
    return [ctx](const NativeValue& v) -> std::optional<std::string> {
        ScriptObject* object = v.object();
        if (!object || !object->jsObject())
            return std::nullopt;
        JSValueRef exception = nullptr;
        std::string text = ScriptValue(ctx, object->jsObject()).toJSON(&exception);
        if (exception || text.empty())
            return std::nullopt;
        return text;
    };
}

// --- constructor functions -----------------------------------------------------

JSValueRef openFn(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count, Args args, JSValueRef*) {
    ScriptRef<ScriptObject> callbacks = callbackArg(ctx, 2, count, args);
    if (!callbacks)
        return undefined(ctx);
    std::string name = text(ctx, 0, count, args);
    JSValueRef v = JSUtil::arg(1, count, args);
    bool hasVersion = v && !JSValueIsUndefined(ctx, v);
    double version = hasVersion ? JSUtil::toNumber(ctx, v) : 0;
    IndexedDB::Opened opened = IndexedDB::open(name, version, hasVersion);
    if (!opened.database) {
        post(callbacks, nullptr, IdbResult::fail(opened.error.c_str()));
        return undefined(ctx);
    }
    ObjectRef<IndexedDBDatabase> db;
    db.adopt(opened.database);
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
    return JSValueMakeBoolean(ctx, IndexedDB::deleteDatabase(text(ctx, 0, count, args)));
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

const ScriptFunctionEntry kFactoryFunctions[] = {
    {"open", openFn},
    {"deleteDatabase", deleteDatabaseFn},
    {"cmp", cmpFn},
};

// --- database methods ------------------------------------------------------------

using Db = IndexedDBDatabase;

JSValueRef createObjectStore(JSContextRef ctx, Db* db, size_t count, Args args) {
    std::string keyPath;
    bool autoIncrement = false;
    JSValueRef options = JSUtil::arg(1, count, args);
    if (options && JSValueIsObject(ctx, options)) {
        ScriptValue o(ctx, options);
        ScriptValue kp = o.getProperty("keyPath");
        if (!kp.isEmpty() && JSValueIsString(ctx, kp.value))
            keyPath = kp.toStdString();
        autoIncrement = JSUtil::toBool(ctx, o.getProperty("autoIncrement").value);
    }
    return JSValueMakeBoolean(ctx, db->createObjectStore(text(ctx, 0, count, args), keyPath, autoIncrement));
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

JSValueRef beginTransaction(JSContextRef ctx, Db* db, size_t, Args) {
    return JSValueMakeBoolean(ctx, db->beginTransaction());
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

JSValueRef storeAdd(JSContextRef ctx, Db* db, size_t count, Args args) {
    Entries value;
    JSUtil::readObjectEntries(ctx, JSUtil::arg(2, count, args), value.list);
    post(callbackArg(ctx, 1, count, args), db,
         db->add(text(ctx, 0, count, args), value.list, keyArg(ctx, 3, count, args), jsonOf(ctx)));
    return undefined(ctx);
}

JSValueRef storePut(JSContextRef ctx, Db* db, size_t count, Args args) {
    // The key property is the store's own key column, whatever keyPath the
    // caller names.
    Entries value;
    JSUtil::readObjectEntries(ctx, JSUtil::arg(3, count, args), value.list);
    post(callbackArg(ctx, 1, count, args), db,
         db->put(text(ctx, 0, count, args), value.list, keyArg(ctx, 4, count, args), jsonOf(ctx)));
    return undefined(ctx);
}

JSValueRef storeClear(JSContextRef ctx, Db* db, size_t count, Args args) {
    post(callbackArg(ctx, 1, count, args), db, db->clear(text(ctx, 0, count, args)));
    return undefined(ctx);
}

JSValueRef storeCount(JSContextRef ctx, Db* db, size_t count, Args args) {
    ScriptRef<ScriptObject> callbacks = callbackArg(ctx, 1, count, args);
    if (!callbacks)
        return undefined(ctx);
    post(callbacks, db, db->count(text(ctx, 0, count, args), keyArg(ctx, 2, count, args)));
    return undefined(ctx);
}

JSValueRef storeGet(JSContextRef ctx, Db* db, size_t count, Args args) {
    JSValueRef kp = JSUtil::arg(2, count, args);
    std::string column = kp && JSValueIsString(ctx, kp) ? JSUtil::toStdString(ctx, kp) : std::string();
    post(callbackArg(ctx, 1, count, args), db,
         db->get(text(ctx, 0, count, args), column, keyArg(ctx, 3, count, args)));
    return undefined(ctx);
}

JSValueRef storeGetKeyPath(JSContextRef ctx, Db* db, size_t count, Args args) {
    return JSUtil::makeString(ctx, db->getKeyPath(text(ctx, 0, count, args))).value;
}

JSValueRef storeIsAutoIncrement(JSContextRef ctx, Db* db, size_t count, Args args) {
    return JSValueMakeBoolean(ctx, db->isAutoIncrement(text(ctx, 0, count, args)));
}

JSValueRef storeGetIndexes(JSContextRef ctx, Db* db, size_t count, Args args) {
    return JSUtil::makeString(ctx, db->indexesJson(text(ctx, 0, count, args))).value;
}

JSValueRef storeDelete(JSContextRef ctx, Db* db, size_t count, Args args) {
    post(callbackArg(ctx, 1, count, args), db,
         db->deleteRecord(text(ctx, 0, count, args), keyArg(ctx, 2, count, args)));
    return undefined(ctx);
}

JSValueRef storeCreateIndex(JSContextRef ctx, Db* db, size_t count, Args args) {
    JSValueRef unique = JSUtil::arg(3, count, args);
    return JSValueMakeBoolean(ctx, db->createIndex(text(ctx, 0, count, args), text(ctx, 1, count, args),
                                                   text(ctx, 2, count, args),
                                                   unique && JSUtil::toBool(ctx, unique)));
}

JSValueRef storeDeleteIndex(JSContextRef ctx, Db* db, size_t count, Args args) {
    return JSValueMakeBoolean(ctx, db->deleteIndex(text(ctx, 0, count, args), text(ctx, 1, count, args)));
}

JSValueRef storeOpenKeyCursor(JSContextRef ctx, Db* db, size_t count, Args args) {
    JSValueRef kp = JSUtil::arg(2, count, args);
    std::string column = kp && JSValueIsString(ctx, kp) ? JSUtil::toStdString(ctx, kp) : std::string();
    post(callbackArg(ctx, 1, count, args), db, db->openKeyCursor(text(ctx, 0, count, args), column));
    return undefined(ctx);
}

JSValueRef storeOpenCursor(JSContextRef ctx, Db* db, size_t count, Args args) {
    post(callbackArg(ctx, 1, count, args), db, db->openCursor(text(ctx, 0, count, args)));
    return undefined(ctx);
}

#define DB_METHOD(name, fn)                                                                                  \
    { name, bindMethod<Db, fn>, kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete }

const JSStaticFunction kDbFunctions[] = {
    DB_METHOD("db_createObjectStore", createObjectStore),
    DB_METHOD("db_deleteObjectStore", deleteObjectStore),
    DB_METHOD("db_close", closeDb),
    DB_METHOD("trans_objectStore", transObjectStore),
    DB_METHOD("store_add", storeAdd),
    DB_METHOD("store_clear", storeClear),
    DB_METHOD("store_count", storeCount),
    DB_METHOD("store_get", storeGet),
    DB_METHOD("store_getKeyPath", storeGetKeyPath),
    DB_METHOD("store_put", storePut),
    DB_METHOD("store_delete", storeDelete),
    DB_METHOD("store_createIndex", storeCreateIndex),
    DB_METHOD("store_deleteIndex", storeDeleteIndex),
    DB_METHOD("store_openKeyCursor", storeOpenKeyCursor),
    DB_METHOD("store_openCursor", storeOpenCursor),
    DB_METHOD("db_objectStoreNames", objectStoreNames),
    DB_METHOD("db_getVersion", getVersion),
    DB_METHOD("store_isAutoIncrement", storeIsAutoIncrement),
    DB_METHOD("store_getIndexes", storeGetIndexes),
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
