// The standard keychain against a real Secret Service: gnome-keyring-daemon
// on a private session bus made by dbus-run-session, with its own home.
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Sandbox.h"
#include "platform/keychain/Keychain.h"
#include "support/RequiredTool.h"
#include "support/TempDir.h"
#include "support/keyring/SecretServiceSession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using nimbotest::SecretServiceSession;
using platform::Keychain;
namespace fs = std::filesystem;

namespace {

// Every byte of every file below `root`.
std::string allFileBytes(const fs::path& root) {
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            all += platform::readWholeFile(entry.path()).value_or("");
    }
    return all;
}

TEST(SecretServiceKeychain, ItemsLiveInTheSecretServiceAndFileItemsMoveThereAndALockedKeyringRefuses) {
    NIMBO_REQUIRE_TOOL(SecretServiceSession::toolsAvailable(),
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

    // A locked keyring (a screen lock, another keyring daemon on the same
    // files) refuses every change and read without asking for its password;
    // once unlocked, the items are there as they were and go on request.
    platform::Sandbox::setHome(sandbox);
    auto locked = Keychain::standard();
    ASSERT_EQ(locked.backend(), Keychain::Backend::SecretService);
    ASSERT_TRUE(session.lockDefaultCollection());
    EXPECT_EQ(locked.remove("svc", "acct"), Keychain::Status::IOError);
    EXPECT_EQ(locked.add("svc", "new", "n"), Keychain::Status::IOError);
    EXPECT_EQ(locked.update("svc", "other", "changed"), Keychain::Status::IOError);
    EXPECT_FALSE(locked.copy("svc", "acct").has_value());
    ASSERT_TRUE(session.unlockDefaultCollection());
    EXPECT_EQ(locked.copy("svc", "acct").value_or("<none>"), binary);
    EXPECT_EQ(locked.copy("svc", "other").value_or("<none>"), "updated");
    EXPECT_EQ(locked.remove("svc", "acct"), Keychain::Status::Success);
    EXPECT_FALSE(locked.copy("svc", "acct").has_value());
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

} // namespace
