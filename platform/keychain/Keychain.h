#pragma once
// Generic-password items kept for the application, the way the phone
// platform's keychain keeps them: each item is found by its service and
// account and holds opaque bytes.
//
// The standard store keeps them in the desktop's Secret Service (through
// libsecret, in the default collection) when the session bus offers one that
// is unlocked; items an earlier run left in the file store move over on first
// use. Without one the items live in one JSON file inside the application's
// sandbox (Library/Keychain/items.json), readable by the owner only
// (directory 0700, file 0600) and replaced atomically on every change, so a
// crash leaves either the old or the new set of items; that fallback is
// logged once per process.
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

class Keychain {
public:
    enum class Status {
        Success,
        ItemNotFound,
        DuplicateItem,
        BadParameter,
        IOError,
    };

    // Accessibility classes understood by the store; kept with the item so a
    // stricter store could honour them. Only the default is used today.
    static constexpr const char* kAccessibleAfterFirstUnlock = "ck";

    enum class Backend { File, SecretService };

    // The store of the current sandbox (resolved on every call, so a sandbox
    // switched by Sandbox::setHome is picked up): the Secret Service when the
    // session bus offers one, else the file.
    static Keychain standard();
    static std::filesystem::path standardFile();
    // Whether the session bus (DBUS_SESSION_BUS_ADDRESS) offers an unlocked
    // Secret Service; asked once per bus address.
    static bool secretServiceAvailable();

    // A store on this file only.
    explicit Keychain(std::filesystem::path file);
    // A store in the Secret Service; `file` names it (its items carry the
    // name, so stores of two sandboxes stay apart) and is never written.
    Keychain(Backend backend, std::filesystem::path file);

    Backend backend() const { return backend_; }

    // Adds an item; DuplicateItem when one with the same service and account exists.
    Status add(const std::string& service, const std::string& account, const std::string& data,
               const std::string& accessible = kAccessibleAfterFirstUnlock);
    // The item's data, or ItemNotFound.
    Status copy(const std::string& service, const std::string& account, std::string& data) const;
    std::optional<std::string> copy(const std::string& service, const std::string& account) const;
    // Replaces the data of an existing item; ItemNotFound when there is none.
    Status update(const std::string& service, const std::string& account, const std::string& data);
    // ItemNotFound when nothing matched.
    Status remove(const std::string& service, const std::string& account);

    const std::filesystem::path& file() const { return file_; }

private:
    Backend backend_ = Backend::File;
    std::filesystem::path file_;
};

const char* toString(Keychain::Status status);

} // namespace platform
