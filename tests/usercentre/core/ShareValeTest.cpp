// Shared state: configuration, channel id, device id, and the login state
// across restarts, with secrets kept out of the user defaults.
#include "platform/foundation/FileUtil.h"
#include "platform/keychain/Keychain.h"
#include "usercentre/core/base/DNPlist.h"
#include "usercentre/core/state/DNKeyChain.h"
#include "usercentre/core/uctest/Fixture.h"

#include <sys/stat.h>

using uctest::UserCentreTest;

namespace {

// Reads the raw file behind the user defaults, so a test can search what is really on disk and not
// what the getters report. A file that can't be read counts as empty text.
std::string defaultsFileText() {
    return platform::readWholeFile(platform::UserDefaults::standard().file()).value_or("");
}

} // namespace

TEST_F(UserCentreTest, ConfigurationComesFromDNPlistAndIsKeptAfterFirstUse) {
    EXPECT_EQ(share().appID(), "1001");
    EXPECT_EQ(share().gameID(), "88");
    EXPECT_EQ(share().appKey(), "key-123");
    EXPECT_EQ(share().chanelid(), "77");
    // Kept: a changed file is not read again in this run.
    uctest::writePlist(bundle / "DN.plist", {{"DURNEL_APPID", "2002"}});
    EXPECT_EQ(share().appID(), "1001");
    EXPECT_EQ(ShareVale::getDNPlist().value()["DURNEL_APPID"], "2002") << "getDNPlist reads anew";
    // A setter replaces the kept value, so 3003 wins over both the 1001 read earlier and the 2002
    // now in the file.
    share().setAppID(std::string("3003"));
    EXPECT_EQ(share().appID(), "3003");
    EXPECT_EQ(share().phoneType(), "3");
    EXPECT_FALSE(share().version().empty());
}

TEST_F(UserCentreTest, BinaryPlistsAndNumbersAreRead) {
    // The file is rewritten before any getter has run, since a value that has been read once is
    // kept. The id is stored as a number and must still come out as the text "1001".
    uctest::writePlist(bundle / "DN.plist", {{"DURNEL_APPID", 1001}, {"DURNEL_GAMEID", "88"}}, true);
    EXPECT_EQ(share().appID(), "1001");
    EXPECT_EQ(share().gameID(), "88");
}

// Needs no fixture, because the parser works on bytes in memory and touches neither bundle nor
// shared state.
TEST(PropertyList, DataValuesBecomeBase64Text) {
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>blob</key><data>AP/+gD8=</data><key>none</key><data></data></dict></plist>)";
    const auto value = DNPropertyListFromBytes(xml);
    ASSERT_TRUE(value.has_value());
    // JSON has no type for raw bytes, so data elements are handed over as their base64 text. The
    // sample contains both + and /, which pins the standard alphabet; an empty element gives an
    // empty string, not null.
    EXPECT_EQ((*value)["blob"], "AP/+gD8=");
    EXPECT_EQ((*value)["none"], "");
}

TEST_F(UserCentreTest, MissingOrDamagedPlistGivesAbsentValuesReadAgainLater) {
    std::filesystem::remove(bundle / "DN.plist");
    EXPECT_FALSE(ShareVale::getDNPlist());
    EXPECT_FALSE(share().appID());
    EXPECT_FALSE(share().chanelid());
    std::error_code ec;
    // A file that exists but can't be parsed is treated like a missing one: the getter returns no
    // value and doesn't throw.
    ASSERT_TRUE(platform::writeFileAtomically(bundle / "DN.plist", "<plist>broken", ec));
    EXPECT_FALSE(share().gameID());
    uctest::writePlist(bundle / "DN.plist", dnPlist);
    // Only values that were found are kept. If absence were kept too, an early call made before
    // the file was readable would leave the id empty until the next restart.
    EXPECT_EQ(share().appID(), "1001") << "an absent value is looked up again";
    EXPECT_EQ(share().chanelid(), "77");
}

TEST_F(UserCentreTest, ChannelIdPrefersTheChannelFolderThenInfoThenTheAgent) {
    struct Case {
        const char* name;
        std::vector<std::string> folderEntries; // empty with folder=true: an empty folder
        bool folder;
        // A null pointer leaves the channel key out of Info.json, while "" writes the key with an
        // empty value; both must fall through to the agent.
        const char* infoChannel;
        nlohmann::json agent;
        std::optional<std::string> expected;
    };
    // The rows go down the order of preference. Folders are created as 300 and then 200, so the
    // expected 200 can only come from sorting, not from creation order. For the agent, "1 2\n3"
    // loses the space and the line feed and gives 123, while the tab in "1\t2 " stays and only the
    // trailing space goes.
    const std::vector<Case> cases = {
        {"folder entry wins", {"10086"}, true, "555", "77", "10086"},
        {"first entry in sorted order", {"300", "200"}, true, nullptr, "77", "200"},
        {"empty folder falls through to Info", {}, true, "555", "77", "555"},
        {"agent without spaces and line feeds", {}, false, nullptr, "1 2\n3", "123"},
        {"a tab in the agent stays", {}, false, nullptr, "1\t2 ", "1\t2"},
        {"empty Info channel falls through", {}, false, "", "9", "9"},
        {"nothing at all", {}, false, nullptr, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nimbotest::TempDir caseBundle;
        if (c.folder)
            std::filesystem::create_directories(caseBundle / "DNAppInfo" / "Channel");
        // Each entry is created as a directory, and its name alone is the channel id; nothing is
        // read from inside it.
        for (const auto& entry : c.folderEntries)
            std::filesystem::create_directories(caseBundle / "DNAppInfo" / "Channel" / entry);
        nlohmann::json info = nlohmann::json::object();
        if (c.infoChannel)
            info["channel"] = c.infoChannel;
        std::error_code ec;
        ASSERT_TRUE(platform::writeFileAtomically(caseBundle / "Info.json", info.dump(), ec));
        nlohmann::json plist = nlohmann::json::object();
        if (!c.agent.is_null())
            plist["DURNEL_AGENT"] = c.agent;
        uctest::writePlist(caseBundle / "DN.plist", plist);
        platform::Bundle::setMainResourcePath(caseBundle.path());
        // The channel id is kept after first use, so without a restart each later case would see
        // the answer of an earlier one.
        restart();
        EXPECT_EQ(share().chanelid(), c.expected);
    }
    // The main bundle path is shared by the whole process and still points at the last case's
    // temporary folder, so the fixture's own bundle is put back.
    platform::Bundle::setMainResourcePath(bundle.path());
}

TEST_F(UserCentreTest, LoginStateSurvivesARestart) {
    share().setLoginStyle(1);
    share().setUserName(std::string("player1"));
    share().setPassWord(std::string("pw-secret-1"));
    share().setSid(std::string("sid-secret-1"));
    share().setLoginToken(std::string("tk-secret-1"));
    share().setNoticeId(std::string("n5"));
    share().setPtbValue(std::string("12"));
    share().setSubUserName(std::string("sub1"));
    share().setIsRz(std::string("1"));
    share().setSuHomeCount(3);
    share().setSuGiftCount(4);
    share().setSuCouponCount(5);
    share().setIsNotAutoLogin(true);
    share().setIsHideSuspend(true);
    share().setIosWapBoxUrl(std::string("http://box"));
    share().setXiaohao_id(42);

    // Drops the state held in memory, so the values checked from here on must have come from
    // storage.
    restart();
    EXPECT_EQ(share().loginStyle(), 1u);
    EXPECT_EQ(share().userName(), "player1");
    EXPECT_EQ(share().passWord(), "pw-secret-1");
    EXPECT_EQ(share().sid(), "sid-secret-1");
    EXPECT_EQ(share().loginToken(), "tk-secret-1");
    EXPECT_EQ(share().noticeId(), "n5");
    EXPECT_EQ(share().ptbValue(), "12");
    EXPECT_EQ(share().subUserName(), "sub1");
    EXPECT_EQ(share().isRz(), "1");
    EXPECT_EQ(share().suHomeCount(), 3);
    EXPECT_EQ(share().suGiftCount(), 4);
    EXPECT_EQ(share().suCouponCount(), 5);
    EXPECT_TRUE(share().isNotAutoLogin());
    // Memory-only values start over.
    EXPECT_FALSE(share().isHideSuspend());
    EXPECT_FALSE(share().iosWapBoxUrl());
    EXPECT_TRUE(share().xiaohao_id().is_null());

    // The stored keys are the ones other versions read.
    const auto stored = defaultsFileText();
    for (const char* key :
         {"DN_LoginStyle", "DN_username", "DN_noticeId", "DN_ptbValue", "DN_subUserName", "DN_isRz",
          "DN_suHomeCount", "DN_suGiftCount", "DN_suCouponCount", "DN_isNotAutoLogin"})
        EXPECT_NE(stored.find(key), std::string::npos) << key;
    // Secrets are not among them.
    for (const char* secret :
         {"pw-secret-1", "sid-secret-1", "tk-secret-1", "DN_pwd", "DN_sid", "DN_loginToken"})
        EXPECT_EQ(stored.find(secret), std::string::npos) << secret;

    // The keychain file must be readable and writable by its owner only. st_mode also holds the
    // file type, which the mask 0777 removes before the comparison with 0600.
    struct stat st {};
    ASSERT_EQ(stat(platform::Keychain::standardFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(UserCentreTest, AbsentValuesAndDefaults) {
    EXPECT_EQ(share().loginStyle(), 0u);
    EXPECT_FALSE(share().userName());
    EXPECT_FALSE(share().passWord());
    EXPECT_FALSE(share().isNotAutoLogin());
    EXPECT_EQ(share().suHomeCount(), 0);
    share().setUserName(std::string("a"));
    // Setting no value removes the entry, whereas an empty string is a value of its own and is
    // read back as "". Callers can rely on the difference between not set and set to nothing.
    share().setUserName(std::nullopt);
    EXPECT_FALSE(share().userName());
    share().setUserName(std::string());
    EXPECT_EQ(share().userName(), "");
}

TEST_F(UserCentreTest, SecretsLeftInTheUserDefaultsMoveToTheKeychain) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.set("DN_pwd", "old-pw");
    defaults.set("DN_loginToken", "old-tk");
    // Stored as a number on purpose: the move has to turn it into the text "77", since the getter
    // deals in text.
    defaults.set("DN_sid", 77);
    // Each account is a pair of name and password. One pair has an empty password and one entry
    // isn't a pair at all, so the move has to cope with both.
    defaults.set("DN_accounts", nlohmann::json::array({nlohmann::json::array({"ann", "ann-pw"}),
                                                       nlohmann::json::array({"bob", ""}), "junk"}));
    // The move takes place during the restart, before the first getter below returns.
    restart();
    EXPECT_EQ(share().passWord(), "old-pw");
    EXPECT_EQ(share().loginToken(), "old-tk");
    EXPECT_EQ(share().sid(), "77");
    const auto stored = defaultsFileText();
    EXPECT_EQ(stored.find("old-pw"), std::string::npos);
    EXPECT_EQ(stored.find("old-tk"), std::string::npos);
    EXPECT_EQ(stored.find("ann-pw"), std::string::npos);
    // Only the password slot is blanked. Names, order and the entry that isn't a pair stay as they
    // were, so the account list keeps its shape.
    EXPECT_EQ(platform::UserDefaults::standard().object("DN_accounts"),
              nlohmann::json::parse(R"([["ann",""],["bob",""],"junk"])"));
    // The passwords go into one keychain object keyed by name. Bob's was empty and gets no entry.
    EXPECT_EQ(DNKeyChain::load("DN_accounts"), (nlohmann::json{{"ann", "ann-pw"}}));

    // A newer value already in the keychain is not overwritten by a stale one.
    platform::UserDefaults::standard().set("DN_pwd", "stale");
    restart();
    EXPECT_EQ(share().passWord(), "old-pw");
    // The leftover is deleted even though its value was not used; otherwise a secret would remain
    // in the defaults file.
    EXPECT_FALSE(platform::UserDefaults::standard().contains("DN_pwd"));

    share().clearSecrets();
    EXPECT_FALSE(share().passWord());
    EXPECT_FALSE(share().loginToken());
    EXPECT_FALSE(share().sid());
}

TEST_F(UserCentreTest, DeviceIdIsTheAdvertisingIdOrTheKeychainUUID) {
    EXPECT_EQ(share().idfaStr(), uctest::kIdfa);

    auto& ads = platform::ASIdentifierManager::sharedManager();
    // Turning tracking off takes effect only after a restart, because the id has already been read
    // in this run.
    ads.setAdvertisingTrackingEnabled(false);
    EXPECT_EQ(share().idfaStr(), uctest::kIdfa) << "kept for the process";
    restart();
    const auto own = share().idfaStr();
    EXPECT_NE(own, uctest::kIdfa);
    EXPECT_NE(own, platform::ASIdentifierManager::kZeroIdentifier);
    // A UUID in text form has 36 characters: 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(own.size(), 36u);
    // A reinstall keeps the keychain but loses the user defaults.
    std::filesystem::remove_all(home / "Library" / "Preferences");
    restart();
    // The same id after the preferences folder is gone shows that it was stored in the keychain
    // and not made anew.
    EXPECT_EQ(share().idfaStr(), own);
    ads.setAdvertisingTrackingEnabled(true);
    restart();
    // The advertising id takes precedence again once tracking is allowed, although the keychain
    // still holds the generated one.
    EXPECT_EQ(share().idfaStr(), uctest::kIdfa);
    share().setIdfaStr(std::string("SET"));
    EXPECT_EQ(share().idfaStr(), "SET");
}
