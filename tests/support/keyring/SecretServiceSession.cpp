/*
 * Runs a keyring daemon on a private session bus in a child process group and asks it over D-Bus
 * to lock and unlock its default collection. start() forks a shell script under dbus-run-session,
 * and the script hands the bus address back through a file that the parent polls. The lock and
 * unlock methods first look up the collection's path, then send their request through call(), so
 * DBUS_SESSION_BUS_ADDRESS has to be set from the address before the first of them. pid_ ties
 * start() to the destructor, which ends the whole group.
 */
#include "support/keyring/SecretServiceSession.h"

#include "platform/foundation/FileUtil.h"
#include "support/HangLimit.h"
#include "support/RequiredTool.h"

#include <gio/gio.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace nimbotest {

namespace {

// Both the daemon's start and the later unlock use this text. In the script it is printf's format
// inside single quotes, so a quote, percent sign or backslash in it would change what the daemon
// reads.
constexpr const char* kPassword = "keyring-password";
constexpr const char* kSecrets = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";

// One call on the shared session connection; the reply, or null (the error
// is reported on standard error).
GVariant* call(const char* interface, const char* method, GVariant* parameters,
               const GVariantType* replyType) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "session bus: %s\n", error ? error->message : "?");
        if (error)
            g_error_free(error);
        // The parameters arrive as a floating reference that the call would have consumed; with no
        // call made, they are sunk and released here.
        if (parameters)
            g_variant_unref(g_variant_ref_sink(parameters));
        return nullptr;
    }
    // A reply of another type than replyType counts as an error; a null replyType accepts whatever
    // comes. The -1 selects GDBus's default timeout.
    GVariant* reply = g_dbus_connection_call_sync(bus, kSecrets, kServicePath, interface, method, parameters,
                                                  replyType, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        std::fprintf(stderr, "%s.%s: %s\n", interface, method, error ? error->message : "?");
        if (error)
            g_error_free(error);
    }
    return reply;
}

// Empty both when the call fails and when the service answers "/", its way of saying that the
// alias names no collection.
std::string defaultCollectionPath() {
    GVariant* reply = call("org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"),
                           G_VARIANT_TYPE("(o)"));
    if (!reply)
        return {};
    const char* path = nullptr;
    // "&o" borrows a pointer into the reply, so the path is copied before the reply is released.
    g_variant_get(reply, "(&o)", &path);
    std::string result = path ? path : "";
    g_variant_unref(reply);
    return result == "/" ? std::string() : result;
}

} // namespace

SecretServiceSession::~SecretServiceSession() {
    // Without this check a pid_ of -1 would turn the kill below into a signal to process 1.
    if (pid_ <= 0)
        return;
    ::kill(-pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

bool SecretServiceSession::toolsAvailable() {
    return haveCommand("dbus-run-session") && haveCommand("dbus-send") && haveCommand("gnome-keyring-daemon");
}

bool SecretServiceSession::start(const fs::path& root) {
    for (const char* d : {"home", "data", "config", "run"})
        fs::create_directories(root / d);
    ::chmod((root / "run").c_str(), 0700);
    const fs::path addressFile = root / "bus-address";
    // The loop holds the address back until the keyring owns its name. Writing to a .tmp file and
    // renaming it keeps the poller from reading half a line. The final wait keeps the shell alive,
    // since dbus-run-session ends the bus when its command exits. The path stands in single
    // quotes, so root must not contain one.
    const std::string script =
        std::string("printf '") + kPassword +
        "' | gnome-keyring-daemon --unlock --components=secrets --foreground >/dev/null 2>&1 & "
        "until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
        "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; "
        "do sleep 0.05; done; "
        "echo \"$DBUS_SESSION_BUS_ADDRESS\" > '" +
        addressFile.string() + ".tmp' && mv '" + addressFile.string() + ".tmp' '" + addressFile.string() +
        "'; wait";
    // Everything the child needs is made before the fork: a child of a
    // process with threads must not allocate before it execs (setenv does).
    const std::pair<const char*, fs::path> homes[] = {{"HOME", root / "home"},
                                                      {"XDG_DATA_HOME", root / "data"},
                                                      {"XDG_CONFIG_HOME", root / "config"},
                                                      {"XDG_RUNTIME_DIR", root / "run"}};
    std::vector<std::string> env;
    for (const auto& [name, dir] : homes)
        env.push_back(std::string(name) + "=" + dir.string());
    // Inherited entries are kept unless their name, up to the "=", is one of the four above:
    // "HOME=/x" is dropped, "HOMEPAGE=x" stays. This leaves one value for each replaced name.
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        bool replaced = false;
        for (const auto& [name, dir] : homes)
            replaced |= entry.substr(0, entry.find('=')) == name;
        if (!replaced)
            env.emplace_back(entry);
    }
    // These pointers reach into env's strings, so env must not change from here on.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_ = ::fork();
    if (pid_ < 0) {
        if (null >= 0)
            ::close(null);
        return false;
    }
    // Parent and child both set the process group, so it exists whichever of them runs first.
    if (pid_ == 0) {
        ::setpgid(0, 0);
        // The bus and the keyring outlive an aborted test; they must not
        // keep CTest's output pipe open.
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        // The first entry is the program to look up; the child's own argument list starts at the
        // second.
        const char* argv[] = {
            "dbus-run-session", "dbus-run-session", "--", "sh", "-c", script.c_str(), nullptr};
        ::execvpe(argv[0], const_cast<char* const*>(argv + 1), envp.data());
        ::_exit(127);
    }
    if (null >= 0)
        ::close(null);
    ::setpgid(pid_, pid_);
    const auto started = std::chrono::steady_clock::now();
    while (!hangLimitPassed(started)) {
        if (auto text = platform::readWholeFile(addressFile); text && !text->empty()) {
            address = text->substr(0, text->find('\n'));
            return true;
        }
        int status = 0;
        // The child ended before giving an address. It is reaped here, and pid_ is cleared so that
        // the destructor cannot signal a process that later gets the same number.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        // The script writes the file once; nothing to wait on but the file.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // On a timeout pid_ stays set, which leaves ending the group to the destructor.
    return false;
}

bool SecretServiceSession::lockDefaultCollection() {
    const std::string collection = defaultCollectionPath();
    if (collection.empty())
        return false;
    GVariantBuilder objects;
    g_variant_builder_init(&objects, G_VARIANT_TYPE("ao"));
    g_variant_builder_add(&objects, "o", collection.c_str());
    GVariant* reply = call("org.freedesktop.Secret.Service", "Lock", g_variant_new("(ao)", &objects),
                           G_VARIANT_TYPE("(aoo)"));
    if (!reply)
        return false;
    g_variant_unref(reply);
    return true;
}

bool SecretServiceSession::unlockDefaultCollection() {
    const std::string collection = defaultCollectionPath();
    if (collection.empty())
        return false;
    // A plain session: the password travels unencrypted over the private bus.
    GVariant* opened = call("org.freedesktop.Secret.Service", "OpenSession",
                            g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"));
    if (!opened)
        return false;
    GVariant* ignored = nullptr;
    const char* session = nullptr;
    // "v" gives a reference of its own to release, while the session path is borrowed from opened,
    // which therefore has to outlive the building of the secret.
    g_variant_get(opened, "(v&o)", &ignored, &session);
    // The fields are session, parameters, value and content type. The password goes as bytes
    // without its terminating null.
    GVariant* secret = g_variant_new(
        "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, kPassword, std::strlen(kPassword), 1), "text/plain");
    GVariant* reply =
        call("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
             g_variant_new("(o@(oayays))", collection.c_str(), secret), nullptr);
    g_variant_unref(ignored);
    g_variant_unref(opened);
    if (!reply)
        return false;
    g_variant_unref(reply);
    return true;
}

} // namespace nimbotest
