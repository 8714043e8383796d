// The views composited over the game's drawable on the headless back-end
// (Mesa's surfaceless platform), as the pixels of each present show them.
#include "platform/uikit/GameLayerScreen.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/x11/UIOverlayHost.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace platform;

TEST(UIOverlayHost, HeadlessPresentsShowTheViewsOverTheGameAndUploadOnlyChanges) {
    GLDisplay::preferBackend(GLBackendKind::Headless);
    ASSERT_NE(GLDisplay::shared(), nullptr) << GLDisplay::lastError();
    auto window = std::make_shared<UIWindow>(CGRect(0, 0, 100, 50));
    window->makeKeyAndVisible();
    auto badge = std::make_shared<UIView>(CGRect(0, 0, 50, 25));
    badge->setBackgroundColor(UIColor::rgb(1, 0, 0, 0.5));
    window->addSubview(badge);

    overlaytest::GameLayerScreen screen;
    ASSERT_TRUE(screen.start(100, 50, 2));
    auto& layer = screen.layer;
    UIOverlayHost host(window, &layer, false);
    EXPECT_DOUBLE_EQ(host.pointsPerPixel(), 0.5);
    host.pump();
    EXPECT_FALSE(host.isAttached());
    auto frame = [&] { screen.frame(); };
    auto at = [&](int x, int y) { return screen.at(x, y); };
    frame();
    ASSERT_EQ(screen.shownWidth, 200);
    // Half-transparent red over blue in the top-left quarter (top row first),
    // the game alone elsewhere; a tolerance of 2 levels for rounding.
    EXPECT_NEAR(at(10, 10)[0], 128, 2);
    EXPECT_NEAR(at(10, 10)[2], 127, 2);
    EXPECT_EQ(at(150, 80)[0], 0);
    EXPECT_EQ(at(150, 80)[2], 255);
    EXPECT_EQ(layer.overlayUploads(), 1u);
    frame();
    EXPECT_EQ(layer.overlayUploads(), 1u);

    badge->setFrame(CGRect(50, 25, 50, 25));
    frame();
    EXPECT_EQ(layer.overlayUploads(), 2u);
    EXPECT_EQ(at(10, 10)[0], 0);
    EXPECT_NEAR(at(150, 80)[0], 128, 2);

    // A hidden window shows no overlay at all.
    window->setHidden(true);
    frame();
    EXPECT_EQ(at(150, 80)[0], 0);
}

// The application's window list in the headless picture: by level first, by
// the order they were shown within a level; a hidden window drops out.
TEST(UIOverlayHost, HeadlessPictureStacksTheApplicationsWindowsByLevel) {
    // The GL display is made once per process (false once it exists).
    GLDisplay::preferBackend(GLBackendKind::Headless);
    ASSERT_NE(GLDisplay::shared(), nullptr) << GLDisplay::lastError();
    UIScreen::mainScreen().setBounds(CGRect(0, 0, 100, 50));
    auto window = [](const CGRect& frame, const UIColor& colour, double level) {
        auto w = std::make_shared<UIWindow>(frame);
        w->setBackgroundColor(colour);
        w->setWindowLevel(level);
        w->setHidden(false);
        return w;
    };
    // Shown in this order: the alert first, the game, then a login window.
    auto alert = window(CGRect(50, 0, 50, 50), UIColor::rgb(1, 0, 0), UIWindowLevelAlert);
    auto game = window(CGRect(0, 0, 100, 50), UIColor::clear(), UIWindowLevelNormal);
    auto login = window(CGRect(0, 0, 75, 50), UIColor::rgb(0, 1, 0), UIWindowLevelNormal);

    overlaytest::GameLayerScreen screen;
    ASSERT_TRUE(screen.start(100, 50));
    UIOverlayHost host(&screen.layer, false);
    ASSERT_EQ(host.stackedWindows().size(), 3u);
    EXPECT_EQ(host.stackedWindows().back(), alert);
    screen.frame();
    struct Case {
        const char* what;
        int x;
        int r, g, b;
    } shown[] = {
        {"the login window over the game", 20, 0, 255, 0},
        {"the alert over the later login window", 60, 255, 0, 0},
        {"the alert alone", 90, 255, 0, 0},
    };
    for (const auto& c : shown) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(screen.at(c.x, 25)[0], c.r);
        EXPECT_EQ(screen.at(c.x, 25)[1], c.g);
        EXPECT_EQ(screen.at(c.x, 25)[2], c.b);
    }
    alert->setHidden(true);
    screen.frame();
    EXPECT_EQ(screen.at(60, 25)[1], 255) << "the login window";
    EXPECT_EQ(screen.at(90, 25)[2], 255) << "the game";
    login.reset();
    screen.frame();
    EXPECT_EQ(screen.at(20, 25)[2], 255) << "a released window is gone";
}

// The application's frame: the game's own window covers the screen but shows
// nothing over the game (its view is a hole), so it is never blended; a
// login window is blended over its own pixels only, at rest and when it
// changes, and what it shows stays right over the game's next frames.
// Both ways a game frame is shown: drawn by GL (the overlay a texture),
// and from memory (blended there by the processor).
class BlendedOverTheGame : public ::testing::TestWithParam<bool> {};

TEST_P(BlendedOverTheGame, OnlyWhatTheWindowsShow) {
    const bool fromMemory = GetParam();
    GLDisplay::preferBackend(GLBackendKind::Headless);
    ASSERT_NE(GLDisplay::shared(), nullptr) << GLDisplay::lastError();
    UIScreen::mainScreen().setBounds(CGRect(0, 0, 100, 50));
    auto game = std::make_shared<UIWindow>(CGRect(0, 0, 100, 50));
    game->setBackgroundColor(UIColor::rgb(0, 0, 0));
    auto gameView = std::make_shared<UIView>(CGRect(0, 0, 100, 50));
    gameView->setOverlayHole(true);
    game->addSubview(gameView);
    game->makeKeyAndVisible();

    overlaytest::GameLayerScreen screen;
    ASSERT_TRUE(screen.start(100, 50, 2));
    auto& layer = screen.layer;
    UIOverlayHost host(&layer, false);
    auto show = [&] {
        if (fromMemory)
            ASSERT_TRUE(screen.frameFromMemory());
        else
            screen.frame();
    };
    auto blue = [&](int x, int y) {
        const std::uint8_t* p = screen.at(x, y);
        return p[0] == 0 && p[1] == 0 && p[2] == 255;
    };
    for (int i = 0; i < 3; ++i)
        show();
    EXPECT_TRUE(blue(0, 0) && blue(100, 50) && blue(199, 99));
    EXPECT_EQ(layer.overlayBlendedPixels(), 0u);
    EXPECT_EQ(layer.overlayUploads(), 0u);

    // A login window of 40 x 20 points (80 x 40 pixels) with a field and a
    // badge window above it.
    auto login = std::make_shared<UIWindow>(CGRect(30, 15, 40, 20));
    login->setBackgroundColor(UIColor::rgb(0, 1, 0));
    auto field = std::make_shared<UIView>(CGRect(5, 5, 10, 10));
    field->setBackgroundColor(UIColor::rgb(1, 1, 1));
    login->addSubview(field);
    login->setHidden(false);
    auto badge = std::make_shared<UIWindow>(CGRect(60, 15, 10, 10));
    badge->setBackgroundColor(UIColor::rgb(1, 0, 0));
    badge->setWindowLevel(UIWindowLevelAlert);
    badge->setHidden(false);
    // At most a pixel more each way than the windows' box (the stretch's
    // filter), per present.
    const std::uint64_t windowsBox = (80 + 2) * (40 + 2);
    struct Shown {
        int x, y;
        int r, g, b;
    };
    auto expectShown = [&](std::initializer_list<Shown> cases) {
        for (const auto& c : cases) {
            const std::uint8_t* p = screen.at(c.x, c.y);
            EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{c.r, c.g, c.b}))
                << "at " << c.x << "," << c.y;
        }
    };
    auto frame = [&] {
        const std::uint64_t before = layer.overlayBlendedPixels();
        show();
        EXPECT_GT(layer.overlayBlendedPixels() - before, 0u);
        EXPECT_LE(layer.overlayBlendedPixels() - before, windowsBox);
    };
    frame();
    EXPECT_EQ(layer.overlayUploads(), fromMemory ? 0u : 1u);
    const std::initializer_list<Shown> loginShown = {
        {65, 35, 0, 255, 0}, {80, 50, 255, 255, 255}, {125, 35, 255, 0, 0}, {125, 60, 0, 255, 0},
        {59, 40, 0, 0, 255}, {140, 40, 0, 0, 255},    {100, 29, 0, 0, 255}, {100, 70, 0, 0, 255}};
    expectShown(loginShown);
    // At rest over the game's next frames: blended again, not uploaded (a
    // frame from memory takes the overlay's pixels as they are).
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_EQ(layer.overlayUploads(), fromMemory ? 0u : 1u);
    expectShown(loginShown);

    // A change under the badge: the badge stays over it, the rest as before.
    auto under = std::make_shared<UIView>(CGRect(28, 2, 10, 10));
    under->setBackgroundColor(UIColor::rgb(1, 1, 0));
    login->addSubview(under);
    frame();
    EXPECT_EQ(layer.overlayUploads(), fromMemory ? 0u : 2u);
    expectShown({{125, 35, 255, 0, 0},
                 {117, 45, 255, 255, 0},
                 {125, 52, 255, 255, 0},
                 {135, 45, 255, 0, 0},
                 {80, 50, 255, 255, 255},
                 {65, 35, 0, 255, 0},
                 {100, 29, 0, 0, 255},
                 {59, 40, 0, 0, 255}});
    field->setBackgroundColor(UIColor::rgb(1, 0, 1));
    frame();
    EXPECT_EQ(layer.overlayUploads(), fromMemory ? 0u : 3u);
    expectShown({{80, 50, 255, 0, 255}, {117, 45, 255, 255, 0}, {125, 35, 255, 0, 0}, {65, 35, 0, 255, 0}});

    // Once the windows are gone, nothing is blended again.
    login->setHidden(true);
    badge->setHidden(true);
    show();
    const std::uint64_t blended = layer.overlayBlendedPixels();
    show();
    EXPECT_EQ(layer.overlayBlendedPixels(), blended);
    EXPECT_TRUE(blue(65, 35) && blue(125, 35) && blue(80, 50));
}

INSTANTIATE_TEST_SUITE_P(UIOverlayHost, BlendedOverTheGame, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "FromMemory" : "DrawnByGL"; });

// The layout written for test drivers goes through a new temporary beside
// it: a link planted under the old fixed temporary name ("layout.json.tmp")
// is not written through, so the file it points at keeps its content.
TEST(UIOverlayHost, TheLayoutFileIsNeverWrittenThroughAPlantedLink) {
    GLDisplay::preferBackend(GLBackendKind::Headless);
    ASSERT_NE(GLDisplay::shared(), nullptr) << GLDisplay::lastError();
    nimbotest::TempDir dir;
    const auto victim = dir.path() / "victim.txt";
    std::ofstream(victim) << "precious";
    std::filesystem::create_symlink(victim, dir.path() / "layout.json.tmp");

    auto window = std::make_shared<UIWindow>(CGRect(0, 0, 100, 50));
    window->makeKeyAndVisible();
    overlaytest::GameLayerScreen screen;
    ASSERT_TRUE(screen.start(100, 50, 2));
    UIOverlayHost host(window, &screen.layer, false);
    host.setLayoutFile(dir.path() / "layout.json");
    screen.frame();

    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
    std::ifstream layout(dir.path() / "layout.json");
    const auto doc = nlohmann::json::parse(layout, nullptr, false);
    EXPECT_TRUE(doc.is_object() && doc.contains("windows"));
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 3); // the victim, the link, the layout: no temporary left
}
