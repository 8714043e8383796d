// The standard keychain against a real Secret Service: gnome-keyring-daemon
// on a private session bus made by dbus-run-session, with its own home.
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Sandbox.h"
#include "platform/keychain/Keychain.h"
#include "support/RequiredTool.h"
#include "support/TempDir.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using platform::Keychain;
namespace fs = std::filesystem;

namespace {

// dbus-run-session running an unlocked gnome-keyring-daemon; the bus address
// is written to a file once the daemon owns its name.
class SecretServiceSession {
public:
    bool start(const fs::path& root) {
        for (const char* d : {"home", "data", "config", "run"})
            fs::create_directories(root / d);
        ::chmod((root / "run").c_str(), 0700);
        const fs::path addressFile = root / "bus-address";
        const std::string script =
            "printf 'keyring-password' | gnome-keyring-daemon --unlock --components=secrets --foreground "
            ">/dev/null 2>&1 & "
            "until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
            "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; "
            "do sleep 0.05; done; "
            "echo \"$DBUS_SESSION_BUS_ADDRESS\" > '" +
            addressFile.string() + ".tmp' && mv '" + addressFile.string() + ".tmp' '" + addressFile.string() +
            "'; wait";
        pid_ = ::fork();
        if (pid_ < 0)
            return false;
        if (pid_ == 0) {
            ::setpgid(0, 0);
            // The bus and the keyring outlive an aborted test; they must not
            // keep CTest's output pipe open.
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, STDOUT_FILENO);
                ::dup2(null, STDERR_FILENO);
            }
            ::setenv("HOME", (root / "home").c_str(), 1);
            ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
            ::execlp("dbus-run-session", "dbus-run-session", "--", "sh", "-c", script.c_str(), nullptr);
            ::_exit(127);
        }
        ::setpgid(pid_, pid_);
        const auto deadline = std::chrono::steady_clock::now() + nimbotest::kHangLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto text = platform::readWholeFile(addressFile); text && !text->empty()) {
                address = text->substr(0, text->find('\n'));
                return true;
            }
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    ~SecretServiceSession() {
        if (pid_ <= 0)
            return;
        ::kill(-pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

    std::string address;

private:
    pid_t pid_ = -1;
};

// Every byte of every file below `root`.
std::string allFileBytes(const fs::path& root) {
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            all += platform::readWholeFile(entry.path()).value_or("");
    }
    return all;
}

TEST(SecretServiceKeychain, ItemsLiveInTheSecretServiceAndFileItemsMoveThere) {
    NIMBO_REQUIRE_TOOL(nimbotest::haveCommand("dbus-run-session") && nimbotest::haveCommand("dbus-send") &&
                           nimbotest::haveCommand("gnome-keyring-daemon"),
                       "dbus-run-session, dbus-send or gnome-keyring-daemon");
    nimbotest::TempDir dir;
    SecretServiceSession session;
    ASSERT_TRUE(session.start(dir / "session")) << "the Secret Service did not come up";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", session.address.c_str(), 1);

    // A sandbox whose earlier run kept an item in the file store.
    const fs::path sandbox = dir / "sandbox";
    platform::Sandbox::setHome(sandbox);
    ASSERT_EQ(Keychain(Keychain::standardFile()).add("device", "uuid", "legacy-uuid"),
              Keychain::Status::Success);

    auto keychain = Keychain::standard();
    ASSERT_EQ(keychain.backend(), Keychain::Backend::SecretService);
    EXPECT_FALSE(fs::exists(Keychain::standardFile())) << "the file store should be emptied into the service";
    EXPECT_EQ(keychain.copy("device", "uuid").value_or("<none>"), "legacy-uuid");

    const std::string binary("top\0secret-value", 16);
    struct Step {
        const char* what;
        std::function<Keychain::Status()> run;
        Keychain::Status expect;
    } steps[] = {
        {"add", [&] { return keychain.add("svc", "acct", binary); }, Keychain::Status::Success},
        {"add again", [&] { return keychain.add("svc", "acct", "x"); }, Keychain::Status::DuplicateItem},
        {"add other account", [&] { return keychain.add("svc", "other", "o"); }, Keychain::Status::Success},
        {"update missing", [&] { return keychain.update("svc", "missing", "y"); },
         Keychain::Status::ItemNotFound},
        {"update", [&] { return keychain.update("svc", "other", "updated"); }, Keychain::Status::Success},
        {"remove", [&] { return keychain.remove("device", "uuid"); }, Keychain::Status::Success},
        {"remove again", [&] { return keychain.remove("device", "uuid"); }, Keychain::Status::ItemNotFound},
        {"bad parameter", [&] { return keychain.add("", "", "x"); }, Keychain::Status::BadParameter},
    };
    for (auto& step : steps)
        EXPECT_EQ(step.run(), step.expect) << step.what;

    // A new store object (as after a restart) reads the same items.
    auto again = Keychain::standard();
    EXPECT_EQ(again.copy("svc", "acct").value_or("<none>"), binary);
    EXPECT_EQ(again.copy("svc", "other").value_or("<none>"), "updated");
    EXPECT_FALSE(again.copy("device", "uuid").has_value());

    // Another sandbox has a store of its own.
    platform::Sandbox::setHome(dir / "other-sandbox");
    EXPECT_FALSE(Keychain::standard().copy("svc", "acct").has_value());

    // Nothing of the secret is written to the sandbox's files.
    EXPECT_EQ(allFileBytes(sandbox).find("secret-value"), std::string::npos);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

} // namespace
