// The device-facing functions of nimbo_native as a game script calls them
// over the real host: system information, battery, clipboard, brightness,
// keep-screen-on, alerts one at a time (dismissed through the view layer's
// facade, and drawn over the running game), button titles by language and
// the console feed.
#include "engine/runtime/device/DeviceServices.h"
#include "engine/graphics/image/ImageCodec.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/core/AsyncTaskPool.h"
#include "engine/runtime/device/SystemStrings.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "platform/foundation/Notification.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITestDriver.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/x11/UIOverlayHost.h"

#include "engine/services/textinput/GameScriptFixture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <GLES2/gl2.h>
#include <cstdlib>
#include <fstream>

using namespace nimbo;

namespace {

// Runs a game script over the host and changes settings that belong to the whole process:
// language, power supply path and orientation. TearDown ends the game first and then puts these
// back, so that a failed test does not leak them into the next.
class DeviceGame : public nimbotest::GameScriptFixture {
protected:
    void TearDown() override {
        GameScriptFixture::TearDown();
        SystemStrings::setPreferredLanguage("");
        DeviceInfo::setPowerSupplyRoot("/sys/class/power_supply");
        platform::UIApplication::sharedApplication().setStatusBarOrientation(
            platform::UIInterfaceOrientationPortrait);
    }
    // Takes a std::string because several calls are put together from pieces at run time.
    std::string eval(const std::string& s) { return evalScript(s.c_str()); }
    // Plays the user's part: reads the alert on show, lists its buttons and taps one by title.
    platform::UITestDriver driver;
};

// An empty language option falls back to "zh", and upside-down portrait is reported as plain
// "portrait", while the two landscape directions stay distinct.
TEST_F(DeviceGame, SystemInfoFollowsOrientationLanguageAndScreen) {
    // start() has assertions that end only the helper itself; this wrapper ends the test as well
    // if one of them fails.
    ASSERT_NO_FATAL_FAILURE(start("var x = 1;"));
    const struct {
        int orientation;
        const char* language;
        const char* orientationText;
        const char* languageText;
    } cases[] = {
        {platform::UIInterfaceOrientationPortraitUpsideDown, "", "portrait", "zh"},
        {platform::UIInterfaceOrientationLandscapeRight, "en", "landscapeRight", "en"},
        {platform::UIInterfaceOrientationLandscapeLeft, "ja", "landscapeLeft", "ja"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientationText);
        platform::UIApplication::sharedApplication().setStatusBarOrientation(c.orientation);
        // Changed while the game runs, so the script function has to read the option at the call
        // and not keep a value from the start.
        RuntimeOptions::set("systemLanguage", c.language);
        rapidjson::Document d;
        d.Parse(eval("nimbo_native.getSystemInfo()").c_str());
        ASSERT_TRUE(d.IsObject());
        // The order of the keys is part of the check. rapidjson keeps members as they stand in the
        // text, so walking the iterator compares the first seven; idfv, read by name below, may
        // follow them.
        const char* order[] = {"brand",       "model",    "platform",      "system",
                               "orientation", "language", "physicalScreen"};
        auto it = d.MemberBegin();
        for (const char* key : order) {
            // Stops before the iterator is read past the last member if the object is too short.
            ASSERT_NE(it, d.MemberEnd());
            EXPECT_STREQ(it->name.GetString(), key);
            ++it;
        }
        EXPECT_STREQ(d["brand"].GetString(), "Apple");
        EXPECT_STREQ(d["platform"].GetString(), "ios");
        EXPECT_STREQ(d["orientation"].GetString(), c.orientationText);
        EXPECT_STREQ(d["language"].GetString(), c.languageText);
        // The width must be written with a decimal point: rapidjson reads 375.0 as a double but
        // 375 as an integer, which would fail here.
        EXPECT_TRUE(d["physicalScreen"]["width"].IsDouble());
        EXPECT_FALSE(d.HasMember("cutout"));
        EXPECT_EQ(std::string(d["idfv"].GetString()).size(), 36u);
    }
}

// Brightness is held between 0.1 and 1: -3 and 0 end at 0.1, 5 ends at 1, and 0.4 passes
// unchanged. NaN needs its own row because comparisons with it are false, so a plain pair of
// limits can let it through.
TEST_F(DeviceGame, BrightnessIsClampedAndKeepScreenOnAndClipboardReachThePlatform) {
    ASSERT_NO_FATAL_FAILURE(start("var x = 1;"));
    const struct {
        const char* value;
        float expected;
    } cases[] = {{"0", 0.1f}, {"-3", 0.1f}, {"NaN", 0.1f}, {"5", 1.0f}, {"0.4", 0.4f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The value is pasted in as script source, which is how NaN arrives as a number and not as
        // text.
        eval(std::string("nimbo_native.setScreenBrightness(") + c.value + ")");
        EXPECT_FLOAT_EQ(static_cast<float>(platform::UIScreen::mainScreen().brightness()), c.expected);
        // Read a second time through the script, so that both directions of the call agree on the
        // clamped value.
        EXPECT_FLOAT_EQ(std::stof(eval("nimbo_native.getScreenBrightness()")), c.expected);
    }
    eval("nimbo_native.setKeepScreenOn(true)");
    EXPECT_TRUE(platform::UIApplication::sharedApplication().isIdleTimerDisabled());
    eval("nimbo_native.setKeepScreenOn(false)");
    EXPECT_FALSE(platform::UIApplication::sharedApplication().isIdleTimerDisabled());

    EXPECT_EQ(eval("nimbo_native.setClipboardData('copied \\u4e2d')"), "true");
    EXPECT_EQ(platform::UIPasteboard::generalPasteboard().string(), "copied \xE4\xB8\xAD");
    platform::UIPasteboard::generalPasteboard().setString("");
    // An empty pasteboard gives the script an empty string, not the text "null" or "undefined".
    EXPECT_EQ(eval("nimbo_native.getClipboardData()"), "");
    platform::UIPasteboard::generalPasteboard().setString("from the desktop");
    EXPECT_EQ(eval("nimbo_native.getClipboardData()"), "from the desktop");
    // Inactive on this platform: nothing happens and nothing breaks.
    EXPECT_EQ(eval("nimbo_native.getNetworkType()"), "");
    EXPECT_EQ(eval("typeof nimbo_native.vibrate(1)"), "undefined");
}

// A small copy of the power supply tree stands under a temporary root. The values end in a
// newline, as the kernel's files do, and must still parse. A status of "Full" counts as charging.
TEST_F(DeviceGame, BatteryIsReadFromThePowerSupplyOrUnknown) {
    nimbotest::TempDir sys;
    std::filesystem::create_directories(sys.path() / "BAT0");
    std::ofstream(sys.path() / "BAT0" / "type") << "Battery\n";
    std::ofstream(sys.path() / "BAT0" / "capacity") << "85\n";
    std::ofstream(sys.path() / "BAT0" / "status") << "Full\n";
    ASSERT_NO_FATAL_FAILURE(start("var got = []; var cb = {onSuccess: function (t) { got.push(t); }};"));
    DeviceInfo::setPowerSupplyRoot(sys.path().string());
    eval("nimbo_native.getBatteryInfo(cb)");
    // pop() also empties the list, so the join below shows nothing but the later calls.
    EXPECT_EQ(eval("got.pop()"), "{\"level\":85.0,\"isCharging\":true}");
    DeviceInfo::setPowerSupplyRoot((sys.path() / "none").string());
    // The directory does not exist, which gives a level of -100 and not charging. The second call
    // has no callback; it must not throw, and it adds no entry, so the join holds a single result.
    eval("nimbo_native.getBatteryInfo(cb); nimbo_native.getBatteryInfo()");
    EXPECT_EQ(eval("got.join('|')"), "{\"level\":-100.0,\"isCharging\":false}");
}

// Region and script parts are ignored: "en-GB" and "de-AT" find English and German. A language
// without a table, such as "xx", gets the English title.
TEST(SystemStrings, ButtonTitlesFollowTheFirstPreferredLanguage) {
    const struct {
        const char* language;
        const char* cancel;
    } cases[] = {{"en-GB", "Cancel"},
                 {"zh-Hans-CN", "\xE5\x8F\x96\xE6\xB6\x88"},
                 {"de-AT", "Abbrechen"},
                 {"ko", "\xEC\xB7\xA8\xEC\x86\x8C"},
                 {"xx", "Cancel"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        SystemStrings::setPreferredLanguage(c.language);
        EXPECT_EQ(SystemStrings::localized("Cancel"), c.cancel);
    }
    EXPECT_EQ(SystemStrings::resourceName("ko"), "ko");
    EXPECT_EQ(SystemStrings::resourceName("en-GB"), "English");
    // This test has no fixture to reset the language, so it does so itself.
    SystemStrings::setPreferredLanguage("");
}

// Builds the window by hand instead of calling start(), because the alert has to be composed over
// the game's layer and its pixels read back.
TEST_F(DeviceGame, AlertsShowOneAtATimeOverTheRunningGameAndGoWithTheGame) {
    // Fixes the button title to "Cancel", which the test compares and later taps by name.
    SystemStrings::setPreferredLanguage("en");
    auto window = std::make_shared<platform::UIWindow>(platform::UIScreen::mainScreen().bounds());
    controller = std::make_shared<platform::UIViewController>();
    controller->setView(host->createEAGLView());
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    // Both alerts are asked for in one script run, so the second arrives while the first is still
    // up and has to wait.
    script() = "nimbo_native.alert('first message'); nimbo_native.alert('second message');";
    ASSERT_TRUE(host->initWithViewController(controller));
    host->startGame("game.js");
    platform::UIView::runPendingLayout();
    auto view = player()->eaglView();
    view->setOverlayHole(true);
    platform::UIOverlayHost overlay(window, view->layer(), false);
    // The game paints its frame green.
    auto paint = [&] {
        // Posted as a task, so the drawing happens inside the frame that frames(1) takes.
        AsyncTaskPool::postToMainThread([] {
            glClearColor(0, 0.8f, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        });
        frames(1);
    };
    paint();
    paint();

    EXPECT_EQ(driver.currentAlert()->message(), "first message");
    EXPECT_EQ(driver.alertActionTitles(), std::vector<std::string>{"Cancel"});
    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(view->layer()->readPresentedPixels(px, w, h));
    // Four bytes per pixel, row by row; the pointer leads into `px` and holds as long as that
    // vector is not refilled. The cast comes before the multiplication, so the offset is computed
    // in std::size_t.
    auto at = [&](int x, int y) { return &px[(static_cast<std::size_t>(y) * w + x) * 4]; };
    // The game still shows, dimmed, at the corner; the alert box is light at
    // the centre (tolerance: any light grey).
    EXPECT_GT(at(4, 4)[1], at(4, 4)[0] + 40);
    EXPECT_LT(at(4, 4)[1], 205);
    // The game paints no red and no blue, so high values of both at the centre can come only from
    // the alert box.
    EXPECT_GT(at(w / 2, h / 2)[0], 180);
    EXPECT_GT(at(w / 2, h / 2)[2], 180);
    // The picture is written only when the variable names a directory; the checks do not depend on
    // it. The encoder's buffer belongs to the caller and is freed here.
    if (const char* dir = std::getenv("NIMBO_SCREENSHOT_DIR")) {
        std::size_t length = 0;
        std::uint8_t* png = ImageCodec::encodePNG(false, px.data(), w, h, &length, 4);
        std::ofstream(std::string(dir) + "/alert-over-game.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png), static_cast<std::streamsize>(length));
        std::free(png);
    }

    ASSERT_TRUE(driver.tapAlertAction("Cancel"));
    // The next alert gets a frame in which to come up after the first is dismissed.
    frames(1);
    ASSERT_NE(driver.currentAlert(), nullptr);
    EXPECT_EQ(driver.currentAlert()->message(), "second message");
    // Stopping the game takes the shown alert and the waiting ones away.
    evalScript("nimbo_native.alert('third')");
    // The count includes the alert on show: of three asked for, the first was dismissed, "second
    // message" is up and "third" waits.
    EXPECT_EQ(AlertQueue::pendingCount(), 2u);
    destroyHost();
    frames(1);
    EXPECT_EQ(AlertQueue::pendingCount(), 0u);
    EXPECT_EQ(driver.currentAlert(), nullptr);
}

TEST_F(DeviceGame, ConsoleRecordsReachTheOnScreenConsole) {
    ASSERT_NO_FATAL_FAILURE(start("var x = 1;"));
    auto console = std::make_shared<platform::UIView>();
    player()->setJSConsoleView(console);
    std::vector<std::string> got;
    // The observer listens for events sent on behalf of this one view. Its handler refers to the
    // local list, so it is removed by its id before the test ends.
    auto id = platform::NotificationCenter::defaultCenter().addObserver(
        "NimboJSConsoleEvent", console.get(),
        [&](const platform::Notification& n) { got.push_back(n.userInfo.value("value", std::string())); });
    // Delivery is immediate: no frame or loop turn lies between this call and the removal of the
    // observer.
    JSConsole::addLog("a record");
    platform::NotificationCenter::defaultCenter().removeObserver(id);
    EXPECT_EQ(got, std::vector<std::string>{"a record"});
}

} // namespace
