// The general pasteboard and the opening of addresses on a desktop, against
// real programs on a private Xvfb server: xclip reads what the application
// copied and copies what the application pastes, and a handler installed in
// private XDG folders (as a desktop installs its browser) is started for the
// addresses of its schemes.
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIPasteboard.h"

#include <gtest/gtest.h>

#include "support/HangLimit.h"
#include "support/RequiredTool.h"
#include "support/TempDir.h"
#include "support/TestBrowser.h"
#include "support/Xclip.h"
#include "support/Xvfb.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

using namespace platform;
namespace fs = std::filesystem;

namespace {

TEST(UIPasteboard, IsTheDesktopsClipboardAndSaysWhenItCannotTakeACopy) {
    nimbotest::XvfbServer server;
    NIMBO_REQUIRE_TOOL(server.start(), "Xvfb");
    NIMBO_REQUIRE_TOOL(nimbotest::haveCommand("xclip"), "xclip");
    RunLoop::main().bindToCurrentThread();
    ::setenv("DISPLAY", server.display().c_str(), 1);
    auto& board = UIPasteboard::generalPasteboard();

    // The application's copy is what another program pastes.
    const std::string code = "GIFT-7 \xE7\xA4\xBC\xE5\x8C\x85";
    ASSERT_TRUE(board.setString(code));
    EXPECT_EQ(nimbotest::xclipPaste(server.display()), code);
    EXPECT_EQ(board.string(), code);

    // Another program's copy is what the application pastes.
    const std::string copied = "from xclip\n\xE7\xAC\xAC\xE4\xBA\x8C\xE8\xA1\x8C";
    {
        nimbotest::XclipCopy other;
        ASSERT_TRUE(other.start(server.display(), copied));
        EXPECT_EQ(board.string(), copied);
        EXPECT_TRUE(board.hasStrings());
    }

    // A desktop whose clipboard cannot be reached takes no copy, and says so.
    ::setenv("DISPLAY", ":9999", 1);
    EXPECT_FALSE(board.setString("lost"));
    EXPECT_EQ(board.string(), "");
    // Without a desktop the process keeps the copy itself.
    ::unsetenv("DISPLAY");
    EXPECT_TRUE(board.setString("kept here"));
    EXPECT_EQ(board.string(), "kept here");
}

// The first use of GIO in this program: its XDG folders are read once per
// process.
TEST(UIApplication, OpensAddressesWithTheDesktopsDefaultHandlerOfTheirScheme) {
    nimbotest::XvfbServer server;
    NIMBO_REQUIRE_TOOL(server.start(), "Xvfb");
    nimbotest::TempDir xdg;
    nimbotest::TestBrowser browser(xdg.path());
    fs::create_directories(xdg / "system");
    ::setenv("XDG_DATA_HOME", browser.dataHome().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", browser.configHome().c_str(), 1);
    // Nothing the machine installed answers here.
    ::setenv("XDG_DATA_DIRS", (xdg / "system").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (xdg / "system").c_str(), 1);
    ::setenv("DISPLAY", server.display().c_str(), 1);

    auto& app = UIApplication::sharedApplication();
    app.clearOpenedURLs();
    const std::string box = "http://127.0.0.1:8080/darezud/welcome/box?ag=77";
    // Characters a shell would act on reach the handler as they are.
    const std::string odd = "https://box.example/a'b;touch${IFS}x$(id)&c=\"d\"";
    EXPECT_TRUE(app.canOpenURL(box));
    EXPECT_TRUE(app.openURL(box));
    EXPECT_TRUE(app.openURL(odd));
    const auto start = std::chrono::steady_clock::now();
    while (browser.opened().size() < box.size() + odd.size() + 2 && !nimbotest::hangLimitPassed(start))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string lines = browser.opened();
    EXPECT_NE(lines.find(box + "\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find(odd + "\n"), std::string::npos) << lines;

    // No handler for the box app's scheme on this desktop.
    EXPECT_FALSE(app.canOpenURL("zephBox://quickLogin&88"));
    EXPECT_FALSE(app.openURL("zephBox://quickLogin&88"));
    // Local files and script are never handed out.
    EXPECT_FALSE(app.openURL("file:///etc/passwd"));
    EXPECT_FALSE(app.openURL("javascript:alert(1)"));
    // Without a desktop session there is nobody to show a page to.
    ::unsetenv("DISPLAY");
    EXPECT_FALSE(app.canOpenURL(box));
    EXPECT_FALSE(app.openURL(box));
    ASSERT_EQ(app.openedURLs().size(), 6u);
    EXPECT_TRUE(app.openedURLs()[0].opened);
    EXPECT_FALSE(app.openedURLs()[5].opened);
}

} // namespace
