// NativeAudio and the page's Audio element on a real engine start: a page
// served from a loopback server, headless EGL, the display link stepped by
// hand, and OpenAL Soft's wave device as the speaker.
#include "MediaTestSupport.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "platform/uikit/UIView.h"
#include "support/host/HostFixture.h"
#include "support/http/HttpServer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

using namespace nimbo;

namespace {

const char* kPage = R"page(<!DOCTYPE html>
<html><head><title>audio</title></head>
<body><canvas id="screen"></canvas>
<script>
  window.log = [];
  // A NativeAudio whose events land in `log` as name:tag.
  window.make = function (tag, path) {
    var a = new nimbo_native.NativeAudio();
    var names = ['onCanplay', 'onEnd', 'onError', 'onTimeUpdate', 'onPlay', 'onPause', 'onStop', 'onWaiting',
                 'onSeeking', 'onSeeked'];
    var cb = {};
    names.forEach(function (n) { cb[n] = function () { log.push(n + ':' + tag); }; });
    a.setCallbackObject(cb);
    if (path) a.load(path);
    return a;
  };
  window.count = function (entry) { return log.filter(function (e) { return e === entry; }).length; };
  window.ready = true;
</script>
</body></html>)page";

std::string fileBytes(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class NativeAudioTest : public nimbotest::HostFixture {
protected:
    void SetUp() override {
        mediatest::waveOutputPath();
        mediatest::writeWav(dir / "short.wav", 8000, 1, mediatest::sine(440, 0.2, 8000));
        mediatest::writeWav(dir / "long.wav", 8000, 1, mediatest::sine(440, 4, 8000));
        std::ofstream(dir / "broken.wav") << "RIFF....WAVEjunk";
        server_.put("/game/index.html", kPage);
        server_.put("/game/short.wav", fileBytes(dir / "short.wav"), 200, "audio/wav");
        ASSERT_NO_FATAL_FAILURE(HostFixture::SetUp());
        Logger::setConsoleHook([](const char*, const char*) {});
        RuntimeOptions::set("runtime.mode", "0");
        ASSERT_NO_FATAL_FAILURE(bind());
        host->startGame(server_.url("/game/index.html"));
        platform::UIView::runPendingLayout();
        ASSERT_TRUE(pumpUntil([&] { return eval("window.ready === true") == "true"; }));
    }
    void TearDown() override {
        destroyHost();
        Logger::setConsoleHook({});
        HostFixture::TearDown();
    }
    std::string eval(const std::string& source) { return evalScript(source.c_str()); }
    std::string path(const char* name) { return (dir / name).string(); }
    bool waitLog(const std::string& condition) {
        return pumpUntil([&] { return eval(condition) == "true"; });
    }
    std::string log() { return eval("log.join()"); }

    nimbotest::TempDir dir;
    nimbotest::HttpServer server_;
};

TEST_F(NativeAudioTest, PageAudioElementLoadsOverHttpPlaysAndEnds) {
    eval("window.el = new Audio(); ['canplaythrough', 'play', 'ended', 'error'].forEach(function (t) {"
         " el.addEventListener(t, function () { log.push(t); }); }); el.src = 'short.wav';");
    ASSERT_TRUE(waitLog("log.indexOf('canplaythrough') >= 0")) << log();
    EXPECT_NEAR(std::stod(eval("el.duration")), 0.2, 0.01);
    eval("el.play()");
    ASSERT_TRUE(waitLog("log.indexOf('ended') >= 0")) << log();
    EXPECT_EQ(log(), "canplaythrough,play,ended");
    EXPECT_EQ(eval("el.paused"), "true");
}

TEST_F(NativeAudioTest, PlayBeforeLoadWaitsThenPlaysWithoutOnPlay) {
    eval("window.a = make('a'); a.load('" + path("short.wav") + "'); a.play();");
    ASSERT_TRUE(waitLog("count('onEnd:a') === 1")) << log();
    EXPECT_EQ(log(), "onWaiting:a,onCanplay:a,onEnd:a");
}

TEST_F(NativeAudioTest, StopReportsInOrderAndDoesNotReplayAnAutoplaySound) {
    eval("window.a = make('a'); a.autoplay = true; a.load('" + path("long.wav") + "');");
    ASSERT_TRUE(waitLog("count('onPlay:a') === 1")) << log();
    EXPECT_EQ(eval("a.paused"), "false");
    eval("log.length = 0; a.stop();");
    EXPECT_EQ(log(), "onStop:a,onSeeking:a,onSeeked:a,onCanplay:a");
    EXPECT_EQ(eval("a.paused"), "true");
    // Stop on a stopped object does nothing.
    eval("a.stop()");
    EXPECT_EQ(log(), "onStop:a,onSeeking:a,onSeeked:a,onCanplay:a");
}

TEST_F(NativeAudioTest, VolumeGivenBeforeLoadIsAppliedOnceAndTimeAtFirstPlay) {
    eval("window.a = make('a'); a.volume = 0.25; a.currentTime = 1.5; a.load('" + path("long.wav") + "');");
    EXPECT_EQ(eval("a.currentTime"), "0");
    ASSERT_TRUE(waitLog("count('onCanplay:a') === 1")) << log();
    eval("a.play()");
    EXPECT_EQ(eval("a.volume"), "0.25");
    EXPECT_GE(std::stod(eval("a.currentTime")), 1.49);
    eval("a.volume = 0.75; a.pause(); a.play();");
    EXPECT_EQ(eval("a.volume"), "0.75");
}

TEST_F(NativeAudioTest, LoopingSoundRestartsAfterEachEnd) {
    eval("window.a = make('a'); a.loop = true; a.load('" + path("short.wav") + "'); a.play();");
    ASSERT_TRUE(waitLog("count('onEnd:a') >= 2")) << log();
    EXPECT_EQ(eval("a.paused"), "false");
    EXPECT_EQ(eval("count('onPlay:a')"), "0");
}

TEST_F(NativeAudioTest, WithEverySourceBusyPlayReportsAnError) {
    eval("window.all = []; for (var i = 0; i < 25; i++) all.push(make('s' + i, '" + path("long.wav") +
         "'));");
    ASSERT_TRUE(waitLog("count('onCanplay:s24') === 1")) << log();
    eval("for (var i = 0; i < 25; i++) all[i].play();");
    EXPECT_EQ(eval("count('onPlay:s23')"), "1");
    EXPECT_EQ(eval("[count('onPlay:s24'), count('onError:s24'), all[24].paused].join()"), "0,1,true");
    // A freed source lets it play.
    eval("all[0].pause(); all[24].play();");
    EXPECT_EQ(eval("[count('onPlay:s24'), all[24].paused].join()"), "1,false");
}

TEST_F(NativeAudioTest, BrokenFileReportsAnErrorAndCannotPlay) {
    eval("window.a = make('a', '" + path("broken.wav") + "');");
    ASSERT_TRUE(waitLog("count('onError:a') === 1")) << log();
    eval("a.play()");
    // The engine hands its events over on frames: a few frames show none come.
    pumpFrames(5);
    EXPECT_EQ(log(), "onError:a");
    EXPECT_EQ(eval("[a.paused, a.duration].join()"), "true,0");
}

TEST_F(NativeAudioTest, TimeUpdatesNeedAListener) {
    // 4 s of 8 kHz stereo is 128000 bytes: held whole, no time updates; a
    // streamed sound reports them only to an object that asked.
    mediatest::writeWav(dir / "big.wav", 44100, 2, mediatest::sine(440, 7, 88200));
    eval("window.a = make('a', '" + path("big.wav") + "'); window.b = make('b', '" + path("big.wav") +
         "'); a.onSetTimeCallback(true); a.onSetTimeCallback(true); a.onSetTimeCallback(false);");
    ASSERT_TRUE(waitLog("count('onCanplay:a') === 1 && count('onCanplay:b') === 1")) << log();
    eval("a.play(); b.play();");
    ASSERT_TRUE(waitLog("count('onTimeUpdate:a') >= 1")) << log();
    EXPECT_EQ(eval("count('onTimeUpdate:b')"), "0");
    EXPECT_GT(std::stod(eval("a.currentTime")), 0.3);
}

} // namespace
