// The SDK's secrets in a keyring that refuses to let them go: the player
// logs out while the keyring is locked (a screen lock, or another keyring
// daemon on the same files), so neither the removal of the password nor the
// storing of a new token can happen. Once the keyring is open again, what it
// still holds must never be used: no automatic login signs the account back
// in, and the stale items go.
#include "platform/foundation/UserDefaults.h"
#include "platform/keychain/Keychain.h"
#include "support/RequiredTool.h"
#include "support/keyring/SecretServiceSession.h"
#include "usercentre/core/state/DNKeyChain.h"
#include "usercentre/core/uctest/Fixture.h"

using nimbotest::SecretServiceSession;
using platform::Keychain;

namespace {

class StaleSecrets : public uctest::UserCentreTest {
protected:
    nimbotest::TempDir busDir;
    SecretServiceSession session;
    bool installed = false;

    void SetUp() override {
        NIMBO_REQUIRE_TOOL(SecretServiceSession::toolsAvailable(),
                           "dbus-run-session, dbus-send or gnome-keyring-daemon");
        ASSERT_TRUE(session.start(busDir / "session")) << "the Secret Service did not come up";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", session.address.c_str(), 1);
        installed = true;
        uctest::UserCentreTest::SetUp();
    }
    void TearDown() override {
        if (installed)
            uctest::UserCentreTest::TearDown();
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    static std::optional<std::string> inKeyring(const char* key) {
        return Keychain::standard().copy(key, key);
    }
};

TEST_F(StaleSecrets, WhatTheKeyringCouldNotLetGoIsNeverUsed) {
    ASSERT_EQ(Keychain::standard().backend(), Keychain::Backend::SecretService);
    share().setUserName(std::string("player01"));
    share().setPassWord(std::string("pw-1"));
    share().setLoginToken(std::string("tk-1"));
    share().setLoginStyle(1);
    ASSERT_EQ(share().passWord(), "pw-1");

    ASSERT_TRUE(session.lockDefaultCollection());
    // The logout's removal is refused; so is a new token stored meanwhile.
    share().setPassWord(std::nullopt);
    share().setLoginToken(std::string("tk-2"));
    EXPECT_FALSE(share().passWord());
    EXPECT_FALSE(share().loginToken());

    ASSERT_TRUE(session.unlockDefaultCollection());
    ASSERT_EQ(inKeyring(DNKeys::kPassWord).has_value(), true) << "the keyring still holds the old password";
    // An automatic login reads these two: neither the old password nor the
    // old token comes back.
    EXPECT_FALSE(share().passWord());
    EXPECT_FALSE(share().loginToken());
    // Reading them took the stale items away, and with them the marks.
    EXPECT_FALSE(inKeyring(DNKeys::kPassWord).has_value());
    EXPECT_FALSE(inKeyring(DNKeys::kLoginToken).has_value());
    EXPECT_FALSE(platform::UserDefaults::standard().contains("DN_staleKeychainItems"));

    // The next login stores and reads as ever.
    share().setPassWord(std::string("pw-2"));
    EXPECT_EQ(share().passWord(), "pw-2");
}

} // namespace
