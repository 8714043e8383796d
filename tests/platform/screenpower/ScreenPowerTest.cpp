// Screen power and brightness on a private Xvfb server, read back through a
// second connection as any other program on the display sees them; the
// backlight on a device tree made by the test.
#include "platform/screenpower/ScreenPower.h"

#include "support/TempDir.h"
#include "support/Xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>

using platform::ScreenPower;

namespace {

class ScreenPowerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xvfb.start())
            GTEST_SKIP() << "Xvfb is not available";
        other = XOpenDisplay(xvfb.display().c_str());
        ASSERT_TRUE(other);
        ScreenPower::setBacklightRoot((dir / "none").string());
    }
    void TearDown() override {
        ScreenPower::setBacklightRoot("/sys/class/backlight");
        if (other)
            XCloseDisplay(other);
    }
    std::vector<unsigned short> red(RRCrtc crtc) {
        XRRCrtcGamma* g = XRRGetCrtcGamma(other, crtc);
        std::vector<unsigned short> out(g->red, g->red + g->size);
        XRRFreeGamma(g);
        return out;
    }
    XScreenSaverInfo saver() {
        XScreenSaverInfo info{};
        XScreenSaverQueryInfo(other, DefaultRootWindow(other), &info);
        return info;
    }
    // Polls the server; the bound is only reached by a hang.
    static bool eventually(const std::function<bool()>& done) {
        for (int i = 0; i < 2000; ++i) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }

    nimbotest::XvfbServer xvfb;
    nimbotest::TempDir dir;
    Display* other = nullptr;
};

TEST_F(ScreenPowerTest, BrightnessScalesTheRampOfTheWindowsCrtcAndIsPutBack) {
    XRRScreenResources* res = XRRGetScreenResources(other, DefaultRootWindow(other));
    ASSERT_TRUE(res && res->ncrtc > 0);
    const RRCrtc crtc = res->crtcs[0];
    XRRFreeScreenResources(res);
    const int size = XRRGetCrtcGammaSize(other, crtc);
    ASSERT_GT(size, 1);
    // The user's own ramp, not the identity: dimming must scale this one.
    XRRCrtcGamma* mine = XRRAllocGamma(size);
    for (int i = 0; i < size; ++i)
        mine->red[i] = mine->green[i] = mine->blue[i] = static_cast<unsigned short>(i * 60000 / (size - 1));
    XRRSetCrtcGamma(other, crtc, mine);
    XRRFreeGamma(mine);
    const auto original = red(crtc);
    Window window = XCreateSimpleWindow(other, DefaultRootWindow(other), 10, 10, 100, 80, 0, 0, 0);
    XMapWindow(other, window);
    XSync(other, False);

    auto power = ScreenPower::open(xvfb.display());
    ASSERT_TRUE(power);
    for (double level : {0.5, 0.25, 1.0}) {
        ASSERT_TRUE(power->setBrightness(level, window));
        auto now = red(crtc);
        ASSERT_EQ(now.size(), original.size());
        for (std::size_t i = 0; i < now.size(); i += 37)
            EXPECT_NEAR(now[i], original[i] * level, 1.0) << "level " << level << " entry " << i;
    }
    power->setBrightness(0.3, window);
    power.reset(); // the program ends
    EXPECT_EQ(red(crtc), original);
}

TEST_F(ScreenPowerTest, KeepAwakeHoldsTheScreenSaverUntilReleased) {
    auto power = ScreenPower::open(xvfb.display());
    ASSERT_TRUE(power);
    power->setKeepAwake(true);
    // A saver due one second after the last input.
    XSetScreenSaver(other, 1, 0, DontPreferBlanking, AllowExposures);
    XForceScreenSaver(other, ScreenSaverReset);
    XSync(other, False);
    // The server's own clock says when the saver would have come on.
    ASSERT_TRUE(eventually([&] { return saver().idle > 1500; }));
    EXPECT_EQ(saver().state, ScreenSaverOff) << "the saver came on while the game kept the screen awake";
    power.reset();
    EXPECT_TRUE(eventually([&] { return saver().state == ScreenSaverOn; })) << "the saver stayed held";
}

TEST_F(ScreenPowerTest, AWritableBacklightIsSetAndPutBack) {
    const auto device = dir / "backlight" / "panel0";
    std::filesystem::create_directories(device);
    std::ofstream(device / "max_brightness") << "1000\n";
    std::ofstream(device / "brightness") << "800\n";
    ScreenPower::setBacklightRoot((dir / "backlight").string());
    auto read = [&] {
        std::ifstream in(device / "brightness");
        long v = -1;
        in >> v;
        return v;
    };
    auto power = ScreenPower::open(xvfb.display());
    ASSERT_TRUE(power);
    ASSERT_TRUE(power->setBrightness(0.5, 0));
    EXPECT_EQ(read(), 500);
    ASSERT_TRUE(power->setBrightness(0.1, 0));
    EXPECT_EQ(read(), 100);
    power.reset();
    EXPECT_EQ(read(), 800);
}

} // namespace
