// NativeVideo on a real engine start: clips made by ffmpeg, the player
// presented over the engine's controller in a window, its drawn frame read
// back, and the events a game listens to.
#include "MediaTestSupport.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "platform/avfoundation/AVAudioSession.h"
#include "platform/uikit/UIRenderer.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"
#include "support/RequiredTool.h"
#include "support/host/HostFixture.h"
#include "support/http/HttpServer.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace nimbo;

namespace {

const char* kPage = R"page(<!DOCTYPE html>
<html><head><title>video</title></head>
<body><canvas id="screen"></canvas>
<script>
  window.log = [];
  window.make = function (tag, path) {
    var v = new nimbo_native.NativeVideo();
    ['canplay', 'ended', 'error', 'waiting'].forEach(function (t) {
      v.addEventListener(t, function (m) { log.push(t + ':' + tag + (m ? '=' + m : '')); });
    });
    if (path) { v.src = path; v.load(); }
    return v;
  };
  window.count = function (entry) { return log.filter(function (e) { return e === entry; }).length; };
  window.ready = true;
</script>
</body></html>)page";

bool makeClip(const std::filesystem::path& path, const std::string& colour, double seconds) {
    std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i \"color=c=" + colour +
                      ":s=64x48:d=" + std::to_string(seconds) + ":r=10\" -c:v mpeg4 -pix_fmt yuv420p \"" +
                      path.string() + "\" >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Red for the first second and blue after it, over a 440 Hz tone.
bool makeToneClip(const std::filesystem::path& path, double seconds) {
    std::string d = std::to_string(seconds);
    return mediatest::ffmpeg("-f lavfi -i \"color=c=red:s=64x48:r=25:d=" + d +
                             ",drawbox=x=0:y=0:w=64:h=48:color=blue:t=fill:enable='gte(t,1)'\" -f lavfi -i "
                             "\"sine=frequency=440:sample_rate=44100:duration=" +
                             d + "\" -c:v mpeg4 -pix_fmt yuv420p -c:a aac -shortest \"" + path.string() +
                             "\"");
}

// Seconds of the tone heard so far (0 before it starts): what the device
// wrote from the first sound on, less any silence it wrote while the feed
// was starved. The sound stood still then, and the picture with it.
double heardSoFar() {
    return mediatest::readRecording().sounding().seconds();
}

class NativeVideoTest : public nimbotest::HostFixture {
protected:
    void SetUp() override {
        server_.put("/game/index.html", kPage);
        ASSERT_NO_FATAL_FAILURE(HostFixture::SetUp());
        Logger::setConsoleHook([](const char*, const char*) {});
        RuntimeOptions::set("runtime.mode", "0");
        ASSERT_NO_FATAL_FAILURE(bind());
        window_ = std::make_shared<platform::UIWindow>();
        window_->setRootViewController(controller);
        window_->makeKeyAndVisible();
        host->startGame(server_.url("/game/index.html"));
        platform::UIView::runPendingLayout();
        ASSERT_TRUE(pumpUntil([&] { return eval("window.ready === true") == "true"; }));
    }
    void TearDown() override {
        destroyHost();
        window_.reset();
        Logger::setConsoleHook({});
        HostFixture::TearDown();
    }
    std::string eval(const std::string& source) { return evalScript(source.c_str()); }
    bool waitLog(const std::string& condition) {
        return pumpUntil([&] { return eval(condition) == "true"; });
    }
    std::string log() { return eval("log.join()"); }
    std::string clip(const char* name, const char* colour, double seconds = 1.0) {
        auto path = dir / name;
        EXPECT_TRUE(makeClip(path, colour, seconds));
        return path.string();
    }
    std::shared_ptr<platform::UIViewController> presented() { return controller->presentedViewController(); }
    // The centre colour of the presented player as drawn.
    std::array<int, 3> centre() {
        auto view = presented()->view();
        platform::CGRect b = view->bounds();
        int w = static_cast<int>(b.size.width), h = static_cast<int>(b.size.height);
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        cairo_t* cr = cairo_create(s);
        platform::UIRenderer::drawTree(cr, view.get());
        cairo_destroy(cr);
        cairo_surface_flush(s);
        auto* row = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                     cairo_image_surface_get_stride(s) * (h / 2));
        std::uint32_t px = row[w / 2];
        cairo_surface_destroy(s);
        return {static_cast<int>(px >> 16 & 0xff), static_cast<int>(px >> 8 & 0xff),
                static_cast<int>(px & 0xff)};
    }

    nimbotest::TempDir dir;
    nimbotest::HttpServer server_;
    std::shared_ptr<platform::UIWindow> window_;
};

TEST_F(NativeVideoTest, PlaysFullScreenShowsItsFramesEndsAndReplaysFromTheStart) {
    NIMBO_REQUIRE_TOOL(nimbotest::haveCommand("ffmpeg"), "ffmpeg");
    std::string red = clip("red.mp4", "red", 0.6);
    eval("window.v = make('v', '" + red + "'); v.play();");
    // Played before it was ready: waiting, then it starts by itself.
    ASSERT_TRUE(waitLog("count('canplay:v') === 1")) << log();
    EXPECT_EQ(log(), "waiting:v,canplay:v");
    ASSERT_TRUE(presented());
    EXPECT_NEAR(std::stod(eval("v.duration")), 0.6, 0.05);
    auto c = centre();
    // The pixel within 12 steps of pure red (YUV 4:2:0 round trip).
    EXPECT_NEAR(c[0], 255, 12);
    EXPECT_NEAR(c[1], 0, 12);
    EXPECT_NEAR(c[2], 0, 12);
    ASSERT_TRUE(waitLog("count('ended:v') === 1")) << log();
    EXPECT_NEAR(std::stod(eval("v.currentTime")), 0.6, 0.05);
    eval("v.play()");
    EXPECT_LT(std::stod(eval("v.currentTime")), 0.2);
    ASSERT_TRUE(waitLog("count('ended:v') === 2")) << log();
}

// The sound track plays through the audio device and the picture follows
// it: everything is measured against the tone the device wrote.
TEST_F(NativeVideoTest, SoundPlaysAndThePictureFollowsWhatIsHeard) {
    NIMBO_REQUIRE_TOOL(nimbotest::haveCommand("ffmpeg"), "ffmpeg");
    ASSERT_TRUE(makeToneClip(dir / "tone.mp4", 2.0));
    eval("window.v = make('v', '" + (dir / "tone.mp4").string() + "');");
    ASSERT_TRUE(waitLog("count('canplay:v') === 1")) << log();
    eval("v.play()");
    ASSERT_TRUE(presented());
    // The change lies between the last look at red and the first at blue.
    // Each look is bounded by the sound heard just before and just after
    // it, so a slow machine can only widen the interval, not fail it.
    double heardOnRed = 0, heardOnBlue = -1;
    ASSERT_TRUE(pumpUntil([&] {
        const double before = heardSoFar();
        const bool blue = centre()[2] >= 128;
        const double after = heardSoFar();
        (blue ? heardOnBlue : heardOnRed) = blue ? after : before;
        return blue;
    }));
    EXPECT_LE(heardOnRed, 1.1) << "still red after 1.1 s of sound";
    EXPECT_GE(heardOnBlue, 0.9) << "blue before 0.9 s of sound";

    // Paused: neither the sound nor the picture moves while the device
    // writes another 0.3 s.
    eval("v.pause()");
    const double pausedAt = std::stod(eval("v.currentTime"));
    const double written = mediatest::readRecording().seconds();
    ASSERT_TRUE(pumpUntil([&] { return mediatest::readRecording().seconds() > written + 0.3; }));
    EXPECT_EQ(std::stod(eval("v.currentTime")), pausedAt);

    eval("v.volume = 0.5; v.play();");
    ASSERT_TRUE(waitLog("count('ended:v') === 1")) << log();
    eval("v.volume = 1");
    destroyHost(); // closes the device: its output is complete
    mediatest::Recording r = mediatest::readRecording();
    const double a = r.firstLoud(), b = r.lastLoud();
    ASSERT_GE(a, 0) << "nothing was heard";
    EXPECT_GT(r.longestQuiet(a, b), 0.25) << "the pause was not a silent gap";
    // The whole track was heard once; times below are times of tone heard,
    // which any gap of a starved feed leaves unchanged.
    const mediatest::Recording heard = r.sounding();
    EXPECT_NEAR(heard.seconds(), 2.0, 0.05);
    EXPECT_NEAR(heard.frequency(0.1, 0.9), 440, 5);
    // Half the volume after the pause, half the amplitude.
    ASSERT_LT(pausedAt, 1.9);
    const double before = heard.peak(0.1, 0.9), after = heard.peak(pausedAt + 0.05, heard.seconds() - 0.05);
    ASSERT_GT(before, 0.05);
    EXPECT_NEAR(after / before, 0.5, 0.05);
}

// A seek moves the sound with the picture; an interruption holds both.
TEST_F(NativeVideoTest, SeekAndInterruptionActOnSoundAndPicture) {
    NIMBO_REQUIRE_TOOL(nimbotest::haveCommand("ffmpeg"), "ffmpeg");
    ASSERT_TRUE(makeToneClip(dir / "tone.mp4", 2.0));
    eval("window.v = make('v', '" + (dir / "tone.mp4").string() + "');");
    ASSERT_TRUE(waitLog("count('canplay:v') === 1")) << log();
    eval("v.currentTime = 1.2; v.play();");
    ASSERT_TRUE(pumpUntil([&] { return heardSoFar() > 0.2; }));
    EXPECT_GT(centre()[2], 128) << "the picture did not seek with the sound";
    platform::AVAudioSession::sharedInstance().postInterruption(true);
    const double heldAt = std::stod(eval("v.currentTime"));
    const double written = mediatest::readRecording().seconds();
    ASSERT_TRUE(pumpUntil([&] { return mediatest::readRecording().seconds() > written + 0.3; }));
    EXPECT_EQ(std::stod(eval("v.currentTime")), heldAt);
    EXPECT_EQ(eval("count('ended:v')"), "0");
    platform::AVAudioSession::sharedInstance().postInterruption(false);
    ASSERT_TRUE(waitLog("count('ended:v') === 1")) << log();
    destroyHost();
    mediatest::Recording r = mediatest::readRecording();
    const double a = r.firstLoud(), b = r.lastLoud();
    ASSERT_GE(a, 0) << "nothing was heard";
    EXPECT_GT(r.longestQuiet(a, b), 0.25);
    EXPECT_NEAR(r.sounding().seconds(), 0.8, 0.05)
        << "the sound did not start at the seeked time or did not resume";
}

TEST_F(NativeVideoTest, ANewLoadIsNotPlayableUntilReady) {
    NIMBO_REQUIRE_TOOL(nimbotest::haveCommand("ffmpeg"), "ffmpeg");
    std::string red = clip("red.mp4", "red", 3), blue = clip("blue.mp4", "blue", 3);
    eval("window.v = make('v', '" + red + "');");
    ASSERT_TRUE(waitLog("count('canplay:v') === 1")) << log();
    eval("v.src = '" + blue + "'; v.load(); v.play();");
    EXPECT_EQ(eval("count('waiting:v')"), "1");
    EXPECT_FALSE(presented()) << "the player showed before the new item was ready";
    ASSERT_TRUE(waitLog("count('canplay:v') === 2")) << log();
    ASSERT_TRUE(presented());
    auto c = centre();
    EXPECT_NEAR(c[0], 0, 12);
    EXPECT_NEAR(c[2], 255, 12);
    eval("v.pause()");
}

TEST_F(NativeVideoTest, BadFilesReportAnErrorWithItsDescription) {
    std::ofstream(dir / "text.mp4") << "not a video";
    std::ofstream(dir / "empty.webm");
    eval("window.a = make('a', '" + (dir / "text.mp4").string() + "'); window.b = make('b', '" +
         (dir / "empty.webm").string() + "'); window.c = make('c', '" + (dir / "missing.mp4").string() +
         "');");
    ASSERT_TRUE(waitLog("log.length === 3")) << log();
    EXPECT_EQ(eval("log.every(function (e) { return /^error:[abc]=.+/.test(e); })"), "true") << log();
    eval("a.play(); b.play();");
    // Events and pictures are handed over on frames: a few frames show none come.
    pumpFrames(5);
    EXPECT_EQ(eval("log.length"), "3");
    EXPECT_FALSE(presented());
}

TEST_F(NativeVideoTest, ClosingThePlayerCountsAsTheEnd) {
    NIMBO_REQUIRE_TOOL(nimbotest::haveCommand("ffmpeg"), "ffmpeg");
    std::string red = clip("red.mp4", "red", 5);
    eval("window.v = make('v', '" + red + "');");
    ASSERT_TRUE(waitLog("count('canplay:v') === 1")) << log();
    eval("v.play()");
    ASSERT_TRUE(presented());
    controller->dismissViewController(false);
    EXPECT_EQ(eval("count('ended:v')"), "1");
    EXPECT_FALSE(presented());
}

TEST_F(NativeVideoTest, ListenersAreKeptOncePerTypeAndVolumeIsShared) {
    eval("window.v = make('v'); window.w = make('w'); window.n = 0; window.f = function () { n++; };"
         "v.addEventListener('error', f); v.addEventListener('error', f); v.addEventListener('pause', f);"
         "v.addEventListener('ended', 42); v.src = '" +
         (dir / "none.mp4").string() + "'; v.load();");
    ASSERT_TRUE(waitLog("log.length === 1")) << log();
    EXPECT_EQ(eval("n"), "1");
    eval("v.removeEventListener('error', f); v.load();");
    ASSERT_TRUE(waitLog("log.length === 2")) << log();
    EXPECT_EQ(eval("n"), "1");
    eval("v.volume = 0.4");
    EXPECT_NEAR(std::stod(eval("w.volume")), 0.4, 1e-6);
    eval("v.volume = NaN; v.width = 12.7; v.src = undefined;");
    EXPECT_EQ(eval("[w.volume, v.width, v.src].join()"), "0,12,undefined");
    eval("v.volume = 1");
}

TEST_F(NativeVideoTest, PageVideoElementHearsThePlayersEvents) {
    NIMBO_REQUIRE_TOOL(nimbotest::haveCommand("ffmpeg"), "ffmpeg");
    std::ifstream in(clip("green.mp4", "green", 0.4), std::ios::binary);
    server_.put("/game/green.mp4",
                std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), 200,
                "video/mp4");
    server_.put("/game/bad.mp4", "not a video", 200, "video/mp4");
    eval("window.el = document.createElement('video'); document.body.appendChild(el);"
         "['canplay', 'ended', 'error'].forEach(function (t) { el.addEventListener(t, function (e) {"
         " log.push(t + (e.message ? '!' : '')); }); }); el.src = 'green.mp4'; el.load();");
    ASSERT_TRUE(waitLog("log.indexOf('canplay') >= 0")) << log();
    eval("el.play()");
    ASSERT_TRUE(waitLog("log.indexOf('ended') >= 0")) << log();
    eval("el.src = 'bad.mp4'; el.load();");
    ASSERT_TRUE(waitLog("log.indexOf('error!') >= 0")) << log();
    EXPECT_EQ(log(), "canplay,ended,error!");
}

} // namespace
