#include "platform/keychain/SecretServiceStore.h"

#include "platform/foundation/Base64.h"
#include "platform/foundation/Log.h"

#include <libsecret/secret.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform::secret_store {

namespace {

const SecretSchema* schema() {
    static const SecretSchema s = [] {
        SecretSchema v{};
        v.name = "org.nimbo.Keychain";
        v.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        v.attributes[0] = {"store", SECRET_SCHEMA_ATTRIBUTE_STRING};
        v.attributes[1] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        v.attributes[2] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        v.attributes[3] = {"accessible", SECRET_SCHEMA_ATTRIBUTE_STRING};
        v.attributes[4] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return v;
    }();
    return &s;
}

// The attributes that find one item; the strings stay owned by the caller.
struct Attributes {
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    Attributes(const std::string& store, const std::string& service, const std::string& account) {
        g_hash_table_insert(table, const_cast<char*>("store"), const_cast<char*>(store.c_str()));
        g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
        g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
};

Keychain::Status failed(const char* what, GError* error) {
    logFormat(LogLevel::Warning, "Keychain: Secret Service %s failed: %s", what,
              error ? error->message : "unknown error");
    if (error)
        g_error_free(error);
    return Keychain::Status::IOError;
}

// 0 not found, 1 found (data set), -1 error (logged).
int lookup(const std::string& store, const std::string& service, const std::string& account,
           std::string* data) {
    Attributes attributes(store, service, account);
    GError* error = nullptr;
    gchar* secret = secret_password_lookupv_sync(schema(), attributes.table, nullptr, &error);
    if (error) {
        failed("lookup", error);
        return -1;
    }
    if (!secret)
        return 0;
    std::string text(secret);
    secret_password_free(secret);
    if (data) {
        auto bytes = base64Decode(text);
        if (!bytes)
            return 0;
        *data = std::move(*bytes);
    }
    return 1;
}

Keychain::Status store(const std::string& storeName, const std::string& service, const std::string& account,
                       const std::string& data, const std::string& accessible) {
    Attributes attributes(storeName, service, account);
    g_hash_table_insert(attributes.table, const_cast<char*>("accessible"),
                        const_cast<char*>(accessible.c_str()));
    const std::string label = service + " (" + account + ")";
    const std::string secret = base64Encode(data);
    GError* error = nullptr;
    if (!secret_password_storev_sync(schema(), attributes.table, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                     secret.c_str(), nullptr, &error))
        return failed("store", error);
    return Keychain::Status::Success;
}

} // namespace

bool available() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address)
        return false;
    static std::mutex mutex;
    static std::string probed;
    static bool result = false;
    std::lock_guard<std::mutex> lock(mutex);
    if (probed == address)
        return result;
    probed = address;
    result = false;
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) {
        if (error)
            g_error_free(error);
        return result;
    }
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error);
    if (error)
        g_error_free(error);
    // A locked collection would ask the user for a password: not from here.
    result = collection && !secret_collection_get_locked(collection);
    if (collection)
        g_object_unref(collection);
    g_object_unref(service);
    return result;
}

Keychain::Status add(const std::string& storeName, const std::string& service, const std::string& account,
                     const std::string& data, const std::string& accessible) {
    int found = lookup(storeName, service, account, nullptr);
    if (found < 0)
        return Keychain::Status::IOError;
    if (found > 0)
        return Keychain::Status::DuplicateItem;
    return store(storeName, service, account, data, accessible);
}

Keychain::Status copy(const std::string& storeName, const std::string& service, const std::string& account,
                      std::string& data) {
    int found = lookup(storeName, service, account, &data);
    if (found < 0)
        return Keychain::Status::IOError;
    return found > 0 ? Keychain::Status::Success : Keychain::Status::ItemNotFound;
}

Keychain::Status update(const std::string& storeName, const std::string& service, const std::string& account,
                        const std::string& data) {
    // Storing under exactly the item's attributes replaces its secret in one
    // step, so the item keeps its own accessibility class.
    Attributes attributes(storeName, service, account);
    GError* error = nullptr;
    GList* items =
        secret_password_searchv_sync(schema(), attributes.table, SECRET_SEARCH_NONE, nullptr, &error);
    if (error)
        return failed("search", error);
    if (!items)
        return Keychain::Status::ItemNotFound;
    std::string accessible = Keychain::kAccessibleAfterFirstUnlock;
    GHashTable* found = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(items->data));
    if (found) {
        if (auto* value = static_cast<const char*>(g_hash_table_lookup(found, "accessible")))
            accessible = value;
        g_hash_table_unref(found);
    }
    g_list_free_full(items, g_object_unref);
    return store(storeName, service, account, data, accessible);
}

Keychain::Status remove(const std::string& storeName, const std::string& service,
                        const std::string& account) {
    Attributes attributes(storeName, service, account);
    GError* error = nullptr;
    gboolean removed = secret_password_clearv_sync(schema(), attributes.table, nullptr, &error);
    if (error)
        return failed("removal", error);
    return removed ? Keychain::Status::Success : Keychain::Status::ItemNotFound;
}

} // namespace platform::secret_store
