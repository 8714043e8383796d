// NativeAudio and the page's Audio element on a real engine start: a page
// served from a loopback server, headless EGL, the display link stepped by
// hand, and OpenAL Soft's wave device as the speaker.
#include "MediaTestSupport.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/services/media/AudioEngine.h"
#include "engine/services/media/MediaSystem.h"
#include "platform/uikit/UIView.h"
#include "support/HangLimit.h"
#include "support/host/HostFixture.h"
#include "support/http/HttpServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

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

// A sound file that holds its reader: a named pipe, whose open blocks until
// the test opens the gate. Opened, it answers every reader with an empty file
// (the sound fails to load) until it is closed for good.
class StuckFile {
public:
    explicit StuckFile(std::filesystem::path path) : path_(std::move(path)) {
        ok_ = ::mkfifo(path_.c_str(), 0600) == 0;
    }
    ~StuckFile() { close(); }
    bool ok() const { return ok_; }
    std::string path() const { return path_.string(); }
    void open() {
        if (!ok_ || thread_)
            return;
        thread_ = std::make_unique<std::thread>([this] {
            while (!stop_) {
                int fd = ::open(path_.c_str(), O_WRONLY);
                if (fd >= 0)
                    ::close(fd);
            }
        });
    }
    void close() {
        if (!thread_)
            return;
        stop_ = true;
        // A reader of our own lets a writer blocked in its open go.
        int reader = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        thread_->join();
        thread_.reset();
        if (reader >= 0)
            ::close(reader);
    }

private:
    std::filesystem::path path_;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::unique_ptr<std::thread> thread_;
};

// A 1x1 PNG, decoded on the worker pool as every image is.
const char* kPixel =
    "data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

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
        for (auto& f : stuck)
            f->open();
        destroyHost();
        stuck.clear();
        Logger::setConsoleHook({});
        HostFixture::TearDown();
    }
    std::string eval(const std::string& source) { return evalScript(source.c_str()); }
    std::string path(const char* name) { return (dir / name).string(); }
    bool waitLog(const std::string& condition) {
        return pumpUntil([&] { return eval(condition) == "true"; });
    }
    std::string log() { return eval("log.join()"); }

    // Four sounds whose files hold their readers: as many as the worker pool
    // has workers.
    void makeStuckSounds() {
        for (int i = 0; i < 4; ++i) {
            stuck.push_back(std::make_unique<StuckFile>(dir / ("stuck" + std::to_string(i) + ".ogg")));
            ASSERT_TRUE(stuck.back()->ok());
            eval("make('s" + std::to_string(i) + "', '" + stuck.back()->path() + "')");
        }
    }
    std::string stuckEvents() {
        return eval("log.filter(function (e) { return /:s[0-3]$/.test(e); }).join()");
    }

    nimbotest::TempDir dir;
    nimbotest::HttpServer server_;
    std::vector<std::unique_ptr<StuckFile>> stuck;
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

TEST_F(NativeAudioTest, SoundsStillOpeningHoldNoImageAndNoOtherSound) {
    // While four sounds are still being opened, an image and a short sound
    // asked for after them load: neither waits for the sounds' work.
    ASSERT_NO_FATAL_FAILURE(makeStuckSounds());
    eval(std::string("window.img = new Image(); img.onload = function () { log.push('image'); };"
                     " img.src = '") +
         kPixel + "'; make('w', '" + path("short.wav") + "');");
    ASSERT_TRUE(waitLog("log.indexOf('image') >= 0 && count('onCanplay:w') === 1")) << log();
    EXPECT_EQ(stuckEvents(), "") << "the stuck sounds cannot have loaded yet";
    EXPECT_EQ(eval("[img.width, img.height].join()"), "1,1");
    // Once their files answer, the four report (empty files: errors).
    for (auto& f : stuck)
        f->open();
    ASSERT_TRUE(
        waitLog("['s0', 's1', 's2', 's3'].every(function (t) { return count('onError:' + t) === 1; })"))
        << log();
}

TEST_F(NativeAudioTest, EngineEndsWhileSoundsAreStillOpening) {
    ASSERT_NO_FATAL_FAILURE(makeStuckSounds());
    // The engine's next frames start the four opens, which then block.
    ASSERT_TRUE(pumpUntil([] { return MediaSystem::currentEngine()->loadsRunning() == 4; }));
    // The files stay stuck while the engine ends: an end that waited for
    // them would wait for ever. Should it, they are let go after the hang
    // limit so that the test ends, and it fails.
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false, letGo = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, nimbotest::kHangLimit, [&] { return ended; })) {
            letGo = true;
            for (auto& f : stuck)
                f->open();
        }
    });
    destroyHost();
    {
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        changed.notify_all();
    }
    watchdog.join();
    EXPECT_FALSE(letGo) << "the engine waited for the sounds' files";
}

} // namespace
