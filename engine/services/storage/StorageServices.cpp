/*
 * Connects the engine's service hooks to StorageManager and indexedDB. The first call of
 * installStorageServices() fills the storage functions with lambdas, which pick session or local
 * storage by a flag where they serve both, registers the indexedDB class installer, and hangs
 * storage work on the context's stop, tick and pause hooks. Each of these hooks first calls the
 * one it replaces, so services run in the order they were installed.
 */
#include "engine/services/storage/StorageServices.h"

#include "engine/runtime/api/NimboNativeServices.h"
#include "engine/runtime/core/ContextMembers.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "engine/services/storage/IndexedDB.h"
#include "engine/services/storage/StorageManager.h"
#include "platform/foundation/NotificationCenter.h"

namespace nimbo {

void installStorageServices() {
    static bool installed = false;
    if (installed)
        return;
    // A second run would wrap the hooks around themselves and add another observer.
    installed = true;

    auto& svc = NimboNativeServices::instance();
    svc.storageKeyList = [] { return StorageManager::getItemKeyList(); };
    svc.sessionKeyList = [] { return StorageManager::sessionGetItemKeyList(); };
    svc.storageTrySet = [](bool session, const std::string& key, const std::string& value) {
        return session ? StorageManager::sessionSetItem(key, value) : StorageManager::setItem(key, value);
    };
    svc.storageGet = [](bool session, const std::string& key) -> std::optional<std::string> {
        bool missing = true;
        std::string value =
            session ? StorageManager::sessionGetItem(key, missing) : StorageManager::getItem(key, missing);
        // Tells a missing key from one stored with an empty value.
        if (missing)
            return std::nullopt;
        return value;
    };
    svc.storageRemove = [](bool session, const std::string& key) {
        if (session)
            StorageManager::sessionRemoveItem(key);
        else
            StorageManager::removeItem(key);
    };
    svc.storageClear = [](bool session) {
        if (session)
            StorageManager::sessionClear();
        else
            StorageManager::clear();
    };

    ScriptEngine::registerInstaller(ScriptClassSlot::IndexedDB, &installIndexedDBClass);

    // Other services may stop here too; they keep their turn first.
    auto& factory = ContextFactory::instance();
    // A copy taken before the hook is replaced; reading factory.stopServices at the time of the
    // call would reach the new lambda again.
    auto before = factory.stopServices;
    factory.stopServices = [before](NativeContext& context) {
        if (before)
            before(context);
        IndexedDBWrites::stop();
        IndexedDB::closeAll();
        StorageManager::shutdown();
    };
    auto tickBefore = factory.tickServices;
    factory.tickServices = [tickBefore](NativeContext& context) {
        if (tickBefore)
            tickBefore(context);
        // Writes at most once per kFlushIntervalSeconds, and nothing when there are no unsaved
        // changes.
        StorageManager::flush(false);
    };
    // An application that ends without stopping its game (the shell's main
    // returns) still writes back what the game stored.
    platform::NotificationCenter::defaultCenter().addObserver(
        platform::kAppWillTerminate, nullptr,
        [](const platform::Notification&) { StorageManager::flush(true); });
    auto pauseBefore = factory.pauseServices;
    factory.pauseServices = [pauseBefore](NativeContext& context) {
        if (pauseBefore)
            pauseBefore(context);
        // A pause does not wait for the flush interval.
        StorageManager::flush(true);
    };
}

} // namespace nimbo
