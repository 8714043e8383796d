// Configuration, device helpers, names and texts of the shell.
#include <gtest/gtest.h>

#include <fstream>

#include "app/AppConfig.h"
#include "app/JsEventHelper.h"
#include "app/QvrConnector.h"
#include "platform/foundation/Bundle.h"
#include "platform/uikit/UIScreen.h"
#include "support/TempDir.h"

namespace {

// The settings are static and outlive a test, so they are reset before and after each one. The
// resource path points at a temporary directory that belongs to the one test, as gtest builds a
// new fixture object for each.
class AppConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppConfig::reset();
        platform::Bundle::setMainResourcePath(bundle.path());
    }
    void TearDown() override { AppConfig::reset(); }
    nimbotest::TempDir bundle;
};

TEST_F(AppConfigTest, ServerAddressesFollowTheConfiguredServer) {
    // An assertion, since all that follows builds on this address. It is given with a trailing
    // slash and kept without one, so the paths below are joined with a single slash.
    ASSERT_TRUE(AppConfig::setServerBaseUrl("https://res.example.org:8443/"));
    EXPECT_EQ(AppConfig::NIMBO_BASE_URL(), "https://res.example.org:8443/qoprem1/ios/game/index.html");
    EXPECT_EQ(AppConfig::QVR_HOTUPDATE_BASE_PACKAGE_VER_JSON(),
              "https://res.example.org:8443/qoprem1/ios/version/vantrel_hotfix_demo.json");
    EXPECT_EQ(AppConfig::QVR_HOTUPDATE_BASE_PACKAGE_ROOT(),
              "https://res.example.org:8443/qoprem1/ios/update/");

    // In order: a scheme other than http and https, no host, an empty host before a path, a file
    // URL, a query, a fragment, a space, and no scheme at all.
    const char* refused[] = {"ftp://h",       "http://",     "https:///x", "file:///etc",
                             "http://h/?a=1", "http://h/#x", "http://h w", "127.0.0.1:8640"};
    for (const char* url : refused) {
        EXPECT_FALSE(AppConfig::setServerBaseUrl(url)) << url;
        // A refused address leaves the one set before in force, rather than clearing it or falling
        // back to the default.
        EXPECT_EQ(AppConfig::serverBaseUrl(), "https://res.example.org:8443") << url;
    }
}

TEST_F(AppConfigTest, CommandLineAndEnvironment) {
    std::vector<std::string> rest;
    ::setenv("NIMBO_SERVER_URL", "http://10.0.0.2:9000", 1);
    // The variable is honoured without loadRunTimeSettings having been called.
    EXPECT_EQ(AppConfig::serverBaseUrl(), "http://10.0.0.2:9000");
    // The server option is taken out, and the other arguments reach `rest` in their order. The two
    // calls further down use the form with a separate value and fail, one for the value's scheme
    // and one because the value is absent.
    EXPECT_TRUE(
        AppConfig::loadRunTimeSettings({"--frames", "3", "--server=http://127.0.0.1:1234", "x"}, &rest));
    EXPECT_EQ(AppConfig::serverBaseUrl(), "http://127.0.0.1:1234"); // the option wins
    EXPECT_EQ(rest, (std::vector<std::string>{"--frames", "3", "x"}));
    EXPECT_FALSE(AppConfig::loadRunTimeSettings({"--server", "gopher://x"}));
    EXPECT_FALSE(AppConfig::loadRunTimeSettings({"--server"}));
    // Drops the address the option set, which would win over the variable. Only then does the next
    // check show that an unusable variable gives the default.
    AppConfig::reset();
    ::setenv("NIMBO_SERVER_URL", "not a url", 1);
    EXPECT_EQ(AppConfig::serverBaseUrl(), AppConfig::kDefaultServerBaseUrl);
    ::unsetenv("NIMBO_SERVER_URL");
}

TEST_F(AppConfigTest, SecretsAreSettingsWithTheShippedDefaults) {
    EXPECT_EQ(AppConfig::QUICK_PRODUCT_CODE(), "80413962418308469215790846912053");
    EXPECT_EQ(AppConfig::QUICK_PRODUCT_KEY(), "31059264");
    EXPECT_EQ(AppConfig::CRASH_REPORT_APP_ID(), "f07b94c6a8");
    {
        // The inner block closes the stream, so the text is on disk before the settings are read
        // again.
        std::ofstream info(bundle / "Info.json");
        info << R"({"QuickProductCode": "111", "QuickProductKey": "222", "CrashReportAppId": "abc"})";
    }
    platform::Bundle::setMainResourcePath(bundle.path());
    EXPECT_EQ(AppConfig::QUICK_PRODUCT_CODE(), "111");
    EXPECT_EQ(AppConfig::QUICK_PRODUCT_KEY(), "222");
    EXPECT_EQ(AppConfig::CRASH_REPORT_APP_ID(), "abc");
    // A value set in code wins over the one from Info.json.
    AppConfig::setQuickProductKey("333");
    EXPECT_EQ(AppConfig::QUICK_PRODUCT_KEY(), "333");
}

TEST(QvrUtilTest, CutOutTestReadsTheNativePortraitHeight) {
    auto& screen = platform::UIScreen::mainScreen();
    // The main screen is shared with the other tests in the process, so its bounds and scale are
    // kept here and put back after the cases. The checks in the loop are EXPECTs, which do not
    // return early and skip that.
    auto bounds = screen.bounds();
    double scale = screen.scale();
    struct Case {
        double w, h, scale;
        bool cutOut;
    } cases[] = {
        {375, 812, 3, true},  // 2436
        {812, 375, 3, true},  // the same device turned to landscape
        {414, 896, 2, true},  // 1792
        {414, 896, 3, true},  // 2688
        {375, 812, 2, true},  // 1624
        {375, 667, 2, false}, // 1334
        {390, 844, 3, false}, // 2532
    };
    // The height tested is the longer side times the scale: 812 x 3 = 2436, whichever way the
    // device is turned. 844 x 3 = 2532 is taller than that and still counts as no cut-out, so a
    // plain "at least" comparison would fail here.
    for (const auto& c : cases) {
        screen.setBounds({0, 0, c.w, c.h});
        screen.setScale(c.scale);
        EXPECT_EQ(QvrUtil::isiPhoneXorLater(), c.cutOut) << c.w << "x" << c.h << "@" << c.scale;
        EXPECT_EQ(QvrUtil::heightOfAddtionalHeader(), c.cutOut ? 44 : 0);
        EXPECT_EQ(QvrUtil::heightOfAddtionalFooter(), c.cutOut ? 20 : 0);
    }
    screen.setBounds(bounds);
    screen.setScale(scale);
    double ms = QvrUtil::getCurTimeStampMs();
    // Checks the unit: seconds since the Unix epoch would be a thousand times smaller and fail.
    EXPECT_GT(ms, 1.6e12);
}

TEST(ShellNamesTest, PreloadDirectoryNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:8640/qoprem1/ios/game/index.html", "http/127.0.0.1#0A8640/qoprem1/ios/game/"},
        {"https://res.example.org/qoprem1/ios/game/index.html", "https/res.example.org/qoprem1/ios/game/"},
        {"index.html", "index.html"},
        {"http://h:1/", "http/h#0A1/"},
    };
    for (auto [url, name] : cases)
        EXPECT_EQ(QvrConnector::preloadDirName(url), name) << url;
}

TEST(ShellNamesTest, StepTexts) {
    for (auto s : {CONN_STEP::IDLE, CONN_STEP::LOCAL_VERSION, CONN_STEP::SERVER_VERSION,
                   CONN_STEP::CHECK_VERSION, CONN_STEP::DOWNLOAD_BASEPACK, CONN_STEP::END})
        EXPECT_EQ(connStepFromRawText(rawText(s)), s);
    // A text that names no step gives an empty result, not a default step.
    EXPECT_FALSE(connStepFromRawText("end").has_value());
    EXPECT_FALSE(connStepFromRawText("").has_value());
    ConnStep step;
    step.setSleepTime(0.5);
    // Taking the time uses it up: the 0.5 is handed out once, and the next call gives 0.1 again.
    EXPECT_EQ(step.takeSleepTime(), 0.5);
    EXPECT_EQ(step.takeSleepTime(), 0.1);
}

TEST(ShellNamesTest, VersionFiles) {
    struct Case {
        const char* text;
        bool counts;
        std::int64_t cur;
    } cases[] = {
        {R"({"basepackMin": 1, "basepackVer": 4})", true, 4},
        {R"({"basepackMin": 1, "basepackVer": 4, "other": "x"})", true, 4},
        {R"({"basepackMin": 0, "basepackVer": -2})", true, -2},
        {R"({"basepackVer": 4})", false, 0},
        {R"({"basepackMin": 1, "basepackVer": "4"})", false, 0},
        {R"({"basepackMin": 1, "basepackVer": 4.5})", false, 0},
        {R"({"basepackMin": 1.0, "basepackVer": 4})", false, 0},
        {R"([1, 4])", false, 0},
        {R"(<html>404</html>)", false, 0},
        {"", false, 0},
        {R"({"basepackMin": 1, "basepackVer": 4, "basepackSha256": "abc"})", false, 0},
        {R"({"basepackMin": 1, "basepackVer": 4, "basepackSha256": 5})", false, 0},
    };
    // Both numbers must be present as JSON integers, so "4", 4.5 and even 1.0 (which the parser
    // holds as a float) fail the file, while negative values and unknown members are accepted. The
    // digest may be left out, but a malformed one fails the whole file.
    for (const auto& c : cases) {
        auto info = VerInfo::parse(c.text);
        EXPECT_EQ(info.has_value(), c.counts) << c.text;
        // EXPECT does not stop the test, so the result is dereferenced only when there is one.
        if (info && c.counts) {
            EXPECT_EQ(info->curVer, c.cur) << c.text;
        }
    }
    // 64 hexadecimal digits are accepted in upper case and kept in lower case.
    std::string digest(64, 'A');
    auto withDigest =
        VerInfo::parse(R"({"basepackMin": 1, "basepackVer": 4, "basepackSha256": ")" + digest + "\"}");
    ASSERT_TRUE(withDigest.has_value());
    EXPECT_EQ(withDigest->digest, std::string(64, 'a'));
}

TEST(ShellNamesTest, EventNamesAndPayloads) {
    // A prefix is added only where it is missing, and the comparison minds case: "j2n_" does not
    // count as the prefix and gets another in front.
    EXPECT_EQ(JsEventHelper::j2nName("PLATFORM_PAY"), "J2N_PLATFORM_PAY");
    EXPECT_EQ(JsEventHelper::j2nName("J2N_PLATFORM_PAY"), "J2N_PLATFORM_PAY");
    EXPECT_EQ(JsEventHelper::j2nName("j2n_PLATFORM_PAY"), "J2N_j2n_PLATFORM_PAY");
    EXPECT_EQ(JsEventHelper::n2jName("N2J_CHANNEL_INFO"), "N2J_CHANNEL_INFO");
    EXPECT_EQ(JsEventHelper::n2jName("CHANNEL_INFO"), "N2J_CHANNEL_INFO");

    using J = nlohmann::json;
    // An object without an "error" member gains an empty one, and an existing one is kept whatever
    // its type, as the 5 shows. An array has no place for it and passes as it is. Parsing the text
    // again keeps these checks free of its spacing.
    EXPECT_EQ(J::parse(JsEventHelper::payloadText(J::object())), (J{{"error", ""}}));
    EXPECT_EQ(J::parse(JsEventHelper::payloadText(J{{"error", "x"}})), (J{{"error", "x"}}));
    EXPECT_EQ(J::parse(JsEventHelper::payloadText(J{{"error", 5}})), (J{{"error", 5}}));
    EXPECT_EQ(JsEventHelper::payloadText(J::array()), "[]");
    EXPECT_EQ(J::parse(JsEventHelper::payloadText(J{{"error", "bad"}}, false)), (J{{"error", "bad"}}));
    // Pretty-printed: one member per line.
    EXPECT_EQ(JsEventHelper::payloadText(J{{"a", 1}}), "{\n    \"a\": 1,\n    \"error\": \"\"\n}");
    // A text that is not UTF-8 does not fail the message.
    EXPECT_NO_THROW(JsEventHelper::payloadText(J{{"a", std::string("\xff\xfe")}}));
}

} // namespace
