#pragma once
// A clean SDK installation with a full-screen key window, the SDK's icons in
// the bundle, the view layer's test driver and the loopback user-centre
// server.
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITestDriver.h"
#include "usercentre/core/uctest/Fixture.h"
#include "usercentre/core/ui/HVNHelperBtn.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

namespace uitest {

class ScreenTest : public uctest::UserCentreTest {
protected:
    std::unique_ptr<platform::UITestDriver> ui;
    std::shared_ptr<platform::UIWindow> window;
    std::shared_ptr<platform::UIViewController> root;

    void SetUp() override {
        uctest::UserCentreTest::SetUp();
        std::filesystem::copy(uctest::resourcesDir() + "/DEVED.bundle", bundle / "DEVED.bundle",
                              std::filesystem::copy_options::recursive);
        platform::UIImage::clearNamedCache();
        ui = std::make_unique<platform::UITestDriver>();
        window = std::make_shared<platform::UIWindow>(platform::UIScreen::mainScreen().bounds());
        root = std::make_shared<platform::UIViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        ui->settle();
    }

    void TearDown() override {
        HVNHelperBtn::destroyShared();
        ui->settle();
        window->setHidden(true);
        window.reset();
        root.reset();
        ui.reset();
        platform::UIImage::clearNamedCache();
        uctest::UserCentreTest::TearDown();
    }

    // Runs the main loop (replies of the loopback server arrive from other
    // threads) until `done`; fails the test when only a hang could take
    // this long.
    void waitUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + uctest::kHangLimit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "timed out";
                return;
            }
            platform::RunLoop::main().runOnce(platform::Millis(5));
            ui->settle();
        }
        ui->settle();
    }

    // Runs the main loop until every request sent so far has been answered
    // and its reply handled: replies that should change nothing have landed.
    void waitQuiet() {
        waitUntil([] { return quiet(); });
    }

    // A JSON reply as a plain (form-transport) server sends it.
    void replyJSON(const std::string& path, const nlohmann::json& body) {
        uctest::CannedReply r;
        r.body = body.dump();
        r.contentType = "application/json";
        server->replyRaw(path, r);
    }

    std::filesystem::path artefact(const std::string& name) {
        const auto dir = std::filesystem::path(::testing::TempDir()) / "nimbo-screens";
        std::filesystem::create_directories(dir);
        return dir / name;
    }
};

} // namespace uitest
