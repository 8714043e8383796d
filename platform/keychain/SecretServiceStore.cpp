/*
 * Stores, finds, changes and deletes items in the Secret Service's default collection through
 * libsecret's blocking calls. add, copy, update and remove each begin with search, which opens the
 * collection and fills a Found; its `ok` must be read first, since an empty list means no match
 * only when the search itself worked. Secrets travel as Base64 text, encoded by secretValue and
 * decoded by copy. The only answer remembered between calls is that of available() for the last
 * bus address.
 */
#include "platform/keychain/SecretServiceStore.h"

#include "platform/foundation/Base64.h"
#include "platform/foundation/Log.h"

#include <libsecret/secret.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace platform::secret_store {

namespace {

// Built once and alive until the process ends, so the pointer stays valid for every call.
// SECRET_SCHEMA_DONT_MATCH_NAME makes searches compare the attributes only, and the entry with the
// null name ends their list.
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
    // No copy or free functions are given, so the table holds bare pointers into the three
    // strings: they must outlive it and stay unchanged, and a temporary would leave it dangling.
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

// Takes over `error` and frees it, so the caller must not touch it afterwards; null is accepted.
// The fixed IOError result lets callers log and return in one statement.
Keychain::Status failed(const char* what, GError* error) {
    logFormat(LogLevel::Warning, "Keychain: Secret Service %s failed: %s", what,
              error ? error->message : "unknown error");
    if (error)
        g_error_free(error);
    return Keychain::Status::IOError;
}

// The default collection, where this store keeps its items; null (with a
// logged reason) when it is missing or locked. Nothing here unlocks a
// collection: that would ask the user for a password from the middle of a game.
SecretCollection* defaultCollection(const char* what) {
    // The caller owns the returned collection reference; search hands it to Found, whose
    // destructor drops it.
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service) {
        failed(what, error);
        return nullptr;
    }
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error);
    g_object_unref(service);
    if (!collection) {
        // Null without an error means that no collection has the default alias; failed would log
        // that as an unknown error.
        if (!error)
            logFormat(LogLevel::Warning, "Keychain: Secret Service %s failed: no default collection", what);
        else
            failed(what, error);
        return nullptr;
    }
    if (secret_collection_get_locked(collection)) {
        logFormat(LogLevel::Warning, "Keychain: Secret Service %s failed: the default collection is locked",
                  what);
        g_object_unref(collection);
        return nullptr;
    }
    return collection;
}

// The items of this store with the given service and account (usually one;
// more only where an older version left duplicates behind).
struct Found {
    // Owns what search puts in it, so each early return in the callers releases the items and the
    // collection.
    SecretCollection* collection = nullptr;
    GList* items = nullptr;
    bool ok = false;
    Found() = default;
    Found(const Found&) = delete;
    Found& operator=(const Found&) = delete;
    ~Found() {
        g_list_free_full(items, g_object_unref);
        if (collection)
            g_object_unref(collection);
    }
};

void search(Found& found, const char* what, const std::string& store, const std::string& service,
            const std::string& account, bool loadSecrets) {
    found.collection = defaultCollection(what);
    if (!found.collection)
        return;
    Attributes attributes(store, service, account);
    GError* error = nullptr;
    // Without SECRET_SEARCH_ALL libsecret returns one match at most, and update and remove would
    // miss duplicates. Secrets are loaded for copy alone; the other callers need only the items.
    const int flags = SECRET_SEARCH_ALL | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0);
    found.items = secret_collection_search_sync(found.collection, schema(), attributes.table,
                                                static_cast<SecretSearchFlags>(flags), nullptr, &error);
    if (error) {
        failed(what, error);
        return;
    }
    found.ok = true;
}

// Base64 lets any bytes, zeros included, pass as text/plain. The result is a new reference that
// the caller must unref.
SecretValue* secretValue(const std::string& data) {
    const std::string text = base64Encode(data);
    return secret_value_new(text.c_str(), static_cast<gssize>(text.size()), "text/plain");
}

// Deletes every item of the list after `keep` (null: all of them); false
// (logged) when one cannot be deleted.
bool deleteItems(GList* items, GList* keep) {
    bool all = true;
    // `keep` is one node to skip, wherever it stands: for A, B, C with `keep` at A, B and C go.
    // Null equals no node, so all go. A failed deletion does not stop the loop.
    for (GList* i = items; i; i = i->next) {
        if (i == keep)
            continue;
        auto* item = SECRET_ITEM(i->data);
        GError* error = nullptr;
        if (!secret_item_delete_sync(item, nullptr, &error)) {
            failed("removal", error);
            all = false;
        }
    }
    return all;
}

} // namespace

bool available() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address)
        return false;
    static std::mutex mutex;
    static std::string probed;
    static bool result = false;
    // Held during the probe too, so a second thread waits for the answer instead of asking the bus
    // again.
    std::lock_guard<std::mutex> lock(mutex);
    if (probed == address)
        return result;
    // Noted before the probe, so a failure is remembered as well: a service that starts or is
    // unlocked later at the same address is not noticed while that address stays the last one
    // asked.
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
    Found found;
    search(found, "store", storeName, service, account, false);
    if (!found.ok)
        return Keychain::Status::IOError;
    if (found.items)
        return Keychain::Status::DuplicateItem;
    Attributes attributes(storeName, service, account);
    // `accessible` goes on the new item only; the search above leaves it out, so a pair counts as
    // a duplicate whatever its class.
    g_hash_table_insert(attributes.table, const_cast<char*>("accessible"),
                        const_cast<char*>(accessible.c_str()));
    const std::string label = service + " (" + account + ")";
    SecretValue* value = secretValue(data);
    GError* error = nullptr;
    SecretItem* item = secret_item_create_sync(found.collection, schema(), attributes.table, label.c_str(),
                                               value, SECRET_ITEM_CREATE_NONE, nullptr, &error);
    secret_value_unref(value);
    if (!item)
        return failed("store", error);
    g_object_unref(item);
    return Keychain::Status::Success;
}

Keychain::Status copy(const std::string& storeName, const std::string& service, const std::string& account,
                      std::string& data) {
    Found found;
    search(found, "lookup", storeName, service, account, true);
    if (!found.ok)
        return Keychain::Status::IOError;
    if (!found.items)
        return Keychain::Status::ItemNotFound;
    SecretValue* value = secret_item_get_secret(SECRET_ITEM(found.items->data));
    if (!value)
        return Keychain::Status::ItemNotFound;
    // The text belongs to `value`, so it is decoded before the unref. It is null when the secret
    // is not UTF-8 text, and that ends as ItemNotFound, like text that does not decode.
    const gchar* text = secret_value_get_text(value);
    std::optional<std::string> bytes;
    if (text)
        bytes = base64Decode(text);
    secret_value_unref(value);
    if (!bytes)
        return Keychain::Status::ItemNotFound;
    data = std::move(*bytes);
    return Keychain::Status::Success;
}

Keychain::Status update(const std::string& storeName, const std::string& service, const std::string& account,
                        const std::string& data) {
    Found found;
    search(found, "update", storeName, service, account, false);
    if (!found.ok)
        return Keychain::Status::IOError;
    if (!found.items)
        return Keychain::Status::ItemNotFound;
    // The item keeps its attributes (and so its accessibility class); only
    // its secret changes.
    SecretValue* value = secretValue(data);
    GError* error = nullptr;
    // The new secret is set before duplicates are deleted, so a failure here leaves every old item
    // in place.
    const bool set = secret_item_set_secret_sync(SECRET_ITEM(found.items->data), value, nullptr, &error);
    secret_value_unref(value);
    if (!set)
        return failed("update", error);
    // Older duplicates must not shadow the new value later.
    deleteItems(found.items, found.items);
    return Keychain::Status::Success;
}

Keychain::Status remove(const std::string& storeName, const std::string& service,
                        const std::string& account) {
    Found found;
    search(found, "removal", storeName, service, account, false);
    if (!found.ok)
        return Keychain::Status::IOError;
    if (!found.items)
        return Keychain::Status::ItemNotFound;
    // IOError can follow a partial removal: the items that could be deleted are gone, and a
    // further call finds only the rest.
    return deleteItems(found.items, nullptr) ? Keychain::Status::Success : Keychain::Status::IOError;
}

} // namespace platform::secret_store
