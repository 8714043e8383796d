#pragma once
// gnome-keyring-daemon on a private session bus made by dbus-run-session,
// with a home of its own and the keyring password "keyring-password". A test
// puts itself on the bus by setting DBUS_SESSION_BUS_ADDRESS to `address`;
// such a test needs an executable of its own, since the process keeps the
// bus it first used.
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace nimbotest {

class SecretServiceSession {
public:
    SecretServiceSession() = default;
    SecretServiceSession(const SecretServiceSession&) = delete;
    SecretServiceSession& operator=(const SecretServiceSession&) = delete;
    ~SecretServiceSession();

    // Whether the tools are installed (dbus-run-session, dbus-send,
    // gnome-keyring-daemon).
    static bool toolsAvailable();
    // Starts the bus and the keyring below `root`; true once the keyring
    // owns its name on the bus.
    bool start(const std::filesystem::path& root);

    // The default collection locked, as a screen lock leaves it, and
    // unlocked again with its password (no prompt either way). Calls go
    // through this process's session bus, which must be `address`.
    bool lockDefaultCollection();
    bool unlockDefaultCollection();

    std::string address;

private:
    pid_t pid_ = -1;
};

} // namespace nimbotest
