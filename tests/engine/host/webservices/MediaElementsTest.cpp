// The web-game shim's Image and Audio on a running web game: downloads
// through the engine, shared while in flight, their events, and what a
// failed download reports.
#include "MadeFiles.h"
#include "WebPageFixture.h"
#include "platform/foundation/Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace nimbotest {
namespace {

const char* kMediaLog = R"JS(
var media = [];
function note(target, name) {
  ['load', 'error', 'canplaythrough'].forEach(function (type) {
    target.addEventListener(type, function () { media.push(name + ' ' + type); });
  });
  return target;
}
)JS";

class MediaElements : public WebPage {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WebPage::SetUp());
        png = redPngFile();
        ASSERT_GT(png.size(), 8u);
        server.put("/img.png", png, 200, "image/png");
        const std::string one = wavFile(440), two = wavFile(880);
        ASSERT_GT(one.size(), 44u);
        server.put("/a1.wav", one, 200, "audio/wav");
        server.put("/a2.wav", two, 200, "audio/wav");
        ASSERT_NO_FATAL_FAILURE(startPage());
        eval(kMediaLog);
    }
    std::string heard() { return eval("media.slice().sort().join('|')"); }
    std::string png;
};

TEST_F(MediaElements, ImagesLoadFromTheNetworkDataUrlsAndBlobs) {
    eval("var a = note(new Image(), 'a'), b = note(document.createElement('img'), 'b');"
         "a.src = '" +
         server.url("/img.png") + "'; b.src = '" + server.url("/img.png") + "'");
    ASSERT_TRUE(runUntil("media.length >= 2"));
    EXPECT_EQ(heard(), "a load|b load");
    EXPECT_EQ(server.count("GET", "/img.png"), 1) << "loads of one source in flight share the download";
    EXPECT_EQ(eval("[a.width, a.height, a.naturalWidth, a.complete, b instanceof Image].join()"),
              "3,2,3,true,true");
    EXPECT_EQ(eval("a.nativeId > 0 && a.$nrImageId === a.nativeId && a.nativeId !== b.nativeId"), "true");

    // The same picture as a data URL and as a Blob.
    std::string list;
    for (unsigned char ch : png)
        list += (list.empty() ? "" : ",") + std::to_string(ch);
    eval("media = []; var raw = new Uint8Array([" + list +
         "]);"
         "var c = note(new Image(), 'c'); c.src = 'data:image/png;base64," +
         platform::base64Encode(png) +
         "';"
         "var d = note(new Image(), 'd'); d.src = new Blob([raw], { type: 'image/png' })");
    ASSERT_TRUE(runUntil("media.length >= 2"));
    EXPECT_EQ(heard(), "c load|d load");
    EXPECT_EQ(eval("[c.width, d.height].join()"), "3,2");
}

TEST_F(MediaElements, FailedDownloadsReachEveryWaitingElement) {
    eval("var a = note(new Image(), 'a'), b = note(new Image(), 'b'), s = note(new Audio(), 's');"
         "a.src = '" +
         server.url("/none.png") + "'; b.src = '" + server.url("/none.png") +
         "';"
         "s.src = '" +
         server.url("/none.mp3") + "'");
    ASSERT_TRUE(runUntil("media.length >= 3"));
    frames(5);
    EXPECT_EQ(heard(), "a error|b error|s error");
    EXPECT_EQ(eval("a.complete"), "false");
}

TEST_F(MediaElements, AudioHonoursLaterSourceWrites) {
    eval("var s = note(new Audio('" + server.url("/a1.wav") + "'), 's')");
    ASSERT_TRUE(runUntil("media.length >= 1"));
    eval("s.src = '" + server.url("/a2.wav") + "'");
    ASSERT_TRUE(runUntil("media.length >= 2"));
    EXPECT_EQ(heard(), "s canplaythrough|s canplaythrough");
    EXPECT_EQ(server.count("GET", "/a2.wav"), 1) << "the second source was loaded";
    EXPECT_EQ(eval("s.src"), server.url("/a2.wav"));
    // The engine's audio object behind it knows the sound and plays it.
    EXPECT_EQ(eval("Math.round(s.duration * 10)"), "1");
    eval("s.addEventListener('play', function () { media.push('s play'); }); s.play()");
    ASSERT_TRUE(runUntil("media.indexOf('s play') >= 0"));
    EXPECT_EQ(eval("s.paused"), "false");
    // A copy loads the downloaded file without a new download.
    eval("var t = note(s.cloneNode(), 't')");
    ASSERT_TRUE(runUntil("media.indexOf('t canplaythrough') >= 0"));
    EXPECT_EQ(server.count("GET", "/a2.wav"), 1);
}

// What a sound library reads of an element besides its events, against
// Chromium's answers for the same page: buffered and seekable (the whole
// sound once it is known: the engine holds the whole file; Chromium answers
// the same for seekable where the server takes range requests), played
// (the span heard), volume and muted each announced once per change (a
// volume outside [0, 1] throws), playbackRate and defaultPlaybackRate too,
// and a sound that ends pausing first.
TEST_F(MediaElements, AudioReportsRangesAndChanges) {
    eval(R"(
var out = [], done = false;
function r(t) { return t.length + (t.length ? ':' + t.start(0).toFixed(1) + '-' + t.end(t.length - 1).toFixed(1) : ''); }
var a = new Audio();
out.push('before b=' + r(a.buffered) + ' s=' + r(a.seekable) + ' p=' + r(a.played) + ' rate=' + a.playbackRate + ' muted=' + a.muted);
['ratechange', 'volumechange', 'play', 'playing', 'ended', 'pause'].forEach(function (t) { a.addEventListener(t, function () { out.push(t); }); });
a.oncanplaythrough = function () {
  a.oncanplaythrough = null;
  out.push('ready b=' + r(a.buffered) + ' s=' + r(a.seekable) + ' p=' + r(a.played));
  a.volume = 0.5; a.volume = 0.5; a.muted = true; a.muted = false;
  a.playbackRate = 1; a.playbackRate = 1.5; a.defaultPlaybackRate = 1.5;
  try { a.volume = 2; } catch (e) { out.push(e.name); }
  a.playbackRate = 1;
  a.play();
};
a.onended = function () { setTimeout(function () { out.push('end p=' + r(a.played) + ' paused=' + a.paused); done = true; }, 0); };
a.src = ')" +
         server.url("/a1.wav") + R"(';
)");
    ASSERT_TRUE(runUntil("done"));
    EXPECT_EQ(eval("out.join(', ')"),
              "before b=0 s=0 p=0 rate=1 muted=false, ready b=1:0.0-0.1 s=1:0.0-0.1 p=0, IndexSizeError, "
              "volumechange, volumechange, volumechange, ratechange, ratechange, ratechange, play, playing, "
              "pause, ended, end p=1:0.0-0.1 paused=true");
}

} // namespace
} // namespace nimbotest
