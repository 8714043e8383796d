/*
 * Keeps byte strings under a service and account pair, either in a JSON file or by handing the
 * call on to secret_store with the file's path as the store's name. standard() chooses between the
 * two and first moves items left in the file into the Secret Service. File operations share one
 * pattern under a process-wide mutex: readItems loads the whole list, the method searches or
 * changes it in memory, and a change goes back through writeItems. No items are cached between
 * calls.
 */
#include "platform/keychain/Keychain.h"

#include "platform/foundation/Log.h"
#include "platform/keychain/SecretServiceStore.h"

#include "platform/foundation/Base64.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Sandbox.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <mutex>
#include <sys/stat.h>

namespace platform {

namespace {

// One lock for every store of the process: items are read, changed and
// written back as a whole, and two stores may name the same file.
std::mutex& storeMutex() {
    // Not recursive: readItems and writeItems count on the caller holding it and must not lock it
    // themselves.
    static std::mutex mutex;
    return mutex;
}

struct Items {
    nlohmann::json list = nlohmann::json::array();
    bool damaged = false;
};

// A file that cannot be read, such as one not yet created, gives an empty list that is not marked
// damaged, so the first add simply creates it.
Items readItems(const std::filesystem::path& file) {
    Items items;
    auto text = readWholeFile(file);
    if (!text)
        return items;
    // With exceptions off, bad JSON comes back as a discarded value; that is no object, so it
    // takes the same path as a document without an `items` array.
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    if (parsed.is_object() && parsed.contains("items") && parsed["items"].is_array()) {
        items.list = std::move(parsed["items"]);
        return items;
    }
    logFormat(LogLevel::Warning, "Keychain: %s is damaged; treating it as empty", file.c_str());
    // Only add can carry this mark on to writeItems: update and remove find no match in the empty
    // list and return before writing, leaving the file as it is.
    items.damaged = true;
    return items;
}

Keychain::Status writeItems(const std::filesystem::path& file, const Items& items) {
    std::error_code ec;
    const auto dir = file.parent_path();
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return Keychain::Status::IOError;
    ::chmod(dir.c_str(), 0700);
    if (items.damaged) {
        // Keep the damaged file for inspection rather than overwrite what
        // might still be recovered from it.
        auto aside = file;
        aside += ".damaged";
        std::filesystem::rename(file, aside, ec);
        if (ec) {
            logFormat(LogLevel::Error, "Keychain: cannot move damaged %s aside: %s", file.c_str(),
                      ec.message().c_str());
            return Keychain::Status::IOError;
        }
    }
    nlohmann::json doc = {{"version", 1}, {"items", items.list}};
    if (!writeFileAtomically(file, doc.dump(), ec, 0600)) {
        logFormat(LogLevel::Error, "Keychain: cannot write %s: %s", file.c_str(), ec.message().c_str());
        return Keychain::Status::IOError;
    }
    return Keychain::Status::Success;
}

// Exact, case-sensitive comparison of both names. The type checks come first because
// get<std::string>() throws on a value that is not a string.
bool matches(const nlohmann::json& item, const std::string& service, const std::string& account) {
    if (!item.is_object())
        return false;
    auto svce = item.find("svce");
    auto acct = item.find("acct");
    return svce != item.end() && acct != item.end() && svce->is_string() && acct->is_string() &&
           svce->get<std::string>() == service && acct->get<std::string>() == account;
}

// Items an earlier run kept in the file move into the Secret Service; the
// file goes once every item is safely there.
void migrateFileItems(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return;
    Items items = readItems(file);
    if (items.damaged)
        return; // left for inspection
    bool allMoved = true;
    // The same string that add, copy, update and remove pass as the store's name; another spelling
    // would leave the moved items unfindable.
    const std::string store = file.string();
    for (const auto& item : items.list) {
        if (!item.is_object() || !item.contains("svce") || !item.contains("acct") || !item.contains("data"))
            continue;
        auto data = base64Decode(item.value("data", std::string()));
        if (!data)
            continue;
        auto status =
            secret_store::add(store, item.value("svce", std::string()), item.value("acct", std::string()),
                              *data, item.value("pdmn", std::string(Keychain::kAccessibleAfterFirstUnlock)));
        // A duplicate counts as moved, which lets an interrupted move resume: if the second of
        // three items fails, the file stays, and the next attempt gets DuplicateItem for the first
        // and third and tries the second again.
        if (status != Keychain::Status::Success && status != Keychain::Status::DuplicateItem)
            allMoved = false;
    }
    if (allMoved) {
        std::filesystem::remove(file, ec);
        logFormat(LogLevel::Info, "Keychain: items of %s moved to the Secret Service", file.c_str());
    }
}

} // namespace

Keychain Keychain::standard() {
    const auto file = standardFile();
    if (secretServiceAvailable()) {
        {
            std::lock_guard<std::mutex> lock(storeMutex());
            migrateFileItems(file);
        }
        return Keychain(Backend::SecretService, file);
    }
    static std::once_flag logged;
    std::call_once(logged, [&file] {
        logFormat(LogLevel::Warning,
                  "Keychain: no unlocked Secret Service on the session bus; items are kept in the owner-only "
                  "file %s",
                  file.c_str());
    });
    return Keychain(file);
}

bool Keychain::secretServiceAvailable() {
    return secret_store::available();
}

std::filesystem::path Keychain::standardFile() {
    return Sandbox::library() / "Keychain" / "items.json";
}

Keychain::Keychain(std::filesystem::path file) : file_(std::move(file)) {}

Keychain::Keychain(Backend backend, std::filesystem::path file) : backend_(backend), file_(std::move(file)) {}

// One empty name is accepted, two are not; the check stands before the choice of back-end so that
// both answer alike. For the file, the duplicate check and the write share one lock, so two
// threads adding the same pair cannot both succeed.
Keychain::Status Keychain::add(const std::string& service, const std::string& account,
                               const std::string& data, const std::string& accessible) {
    if (service.empty() && account.empty())
        return Status::BadParameter;
    if (backend_ == Backend::SecretService)
        return secret_store::add(file_.string(), service, account, data, accessible);
    std::lock_guard<std::mutex> lock(storeMutex());
    Items items = readItems(file_);
    for (const auto& item : items.list)
        if (matches(item, service, account))
            return Status::DuplicateItem;
    // Base64 because a JSON string must be valid UTF-8 and the data may be any bytes: `abc` is
    // kept as `YWJj`.
    items.list.push_back({{"class", "genp"},
                          {"svce", service},
                          {"acct", account},
                          {"pdmn", accessible},
                          {"data", base64Encode(data)}});
    return writeItems(file_, items);
}

// `data` is written only on Success. An item whose data is absent or does not decode is reported
// as ItemNotFound, yet add still sees it as a duplicate; update can give it new data.
Keychain::Status Keychain::copy(const std::string& service, const std::string& account,
                                std::string& data) const {
    if (backend_ == Backend::SecretService)
        return secret_store::copy(file_.string(), service, account, data);
    std::lock_guard<std::mutex> lock(storeMutex());
    Items items = readItems(file_);
    for (const auto& item : items.list) {
        if (!matches(item, service, account))
            continue;
        auto it = item.find("data");
        if (it == item.end() || !it->is_string())
            return Status::ItemNotFound;
        auto bytes = base64Decode(it->get<std::string>());
        if (!bytes)
            return Status::ItemNotFound;
        data = std::move(*bytes);
        return Status::Success;
    }
    return Status::ItemNotFound;
}

// Every failure, IOError included, becomes nullopt; a caller that must tell a missing item from a
// failed store needs the other overload.
std::optional<std::string> Keychain::copy(const std::string& service, const std::string& account) const {
    std::string data;
    if (copy(service, account, data) != Status::Success)
        return std::nullopt;
    return data;
}

Keychain::Status Keychain::update(const std::string& service, const std::string& account,
                                  const std::string& data) {
    if (backend_ == Backend::SecretService)
        return secret_store::update(file_.string(), service, account, data);
    std::lock_guard<std::mutex> lock(storeMutex());
    Items items = readItems(file_);
    for (auto& item : items.list) {
        if (!matches(item, service, account))
            continue;
        item["data"] = base64Encode(data);
        return writeItems(file_, items);
    }
    return Status::ItemNotFound;
}

Keychain::Status Keychain::remove(const std::string& service, const std::string& account) {
    if (backend_ == Backend::SecretService)
        return secret_store::remove(file_.string(), service, account);
    std::lock_guard<std::mutex> lock(storeMutex());
    Items items = readItems(file_);
    // Every match is dropped, not just the first, and the rest keep their order. When nothing
    // matched, the return before writeItems leaves the file untouched, although the entries were
    // moved out of the list in memory.
    nlohmann::json kept = nlohmann::json::array();
    bool found = false;
    for (auto& item : items.list) {
        if (matches(item, service, account))
            found = true;
        else
            kept.push_back(std::move(item));
    }
    if (!found)
        return Status::ItemNotFound;
    items.list = std::move(kept);
    return writeItems(file_, items);
}

const char* toString(Keychain::Status status) {
    switch (status) {
    case Keychain::Status::Success:
        return "success";
    case Keychain::Status::ItemNotFound:
        return "item not found";
    case Keychain::Status::DuplicateItem:
        return "duplicate item";
    case Keychain::Status::BadParameter:
        return "bad parameter";
    case Keychain::Status::IOError:
        return "I/O error";
    }
    return "unknown";
}

} // namespace platform
