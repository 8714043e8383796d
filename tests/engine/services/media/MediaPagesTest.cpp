// Sounds and videos as a page meets them, in the real nimbo-run against pages
// served from 127.0.0.1, without an audio device (as on a machine without a
// sound card): a table of pages, each with files made by ffmpeg, reporting
// what it saw through the host's external interface.
#include "MediaTestSupport.h"
#include "support/ChildProcess.h"
#include "support/RequiredTool.h"
#include "support/TempDir.h"
#include "support/Xvfb.h"
#include "support/http/HttpServer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

// Last: Xlib's macros would break the test framework's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace fs = std::filesystem;

namespace {

// The files the pages load, made once for the whole table.
class MediaFiles {
public:
    static MediaFiles& get() {
        static MediaFiles files;
        return files;
    }
    bool ok() const { return ok_; }
    std::string bytes(const std::string& name) const {
        std::ifstream in(dir_.path() / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    MediaFiles() {
        const fs::path d = dir_.path();
        // 5 h 50 min of silent Opus (7.9 MB): one minute encoded, its packets
        // copied on, which takes seconds where encoding all of it takes minutes.
        ok_ = mediatest::ffmpeg("-f lavfi -i anullsrc=r=8000:cl=mono -t 60 -c:a libopus -b:a 6k \"" +
                                (d / "minute.opus").string() + "\"") &&
              mediatest::ffmpeg("-stream_loop 349 -i \"" + (d / "minute.opus").string() +
                                "\" -c copy -t 21000 \"" + (d / "long.opus").string() + "\"") &&
              mediatest::makeTone(d / "short.wav", 440, 0.3) &&
              mediatest::makeTone(d / "second.wav", 440, 1.0) &&
              mediatest::ffmpeg("-f lavfi -i color=c=red:s=64x64 -frames:v 1 \"" +
                                (d / "small.png").string() + "\"") &&
              mediatest::ffmpeg(
                  "-f lavfi -i \"color=c=blue:s=320x240:d=0.5:r=10\" -c:v mpeg4 -pix_fmt yuv420p \"" +
                  (d / "clip.mp4").string() + "\"");
    }
    nimbotest::TempDir dir_;
    bool ok_ = false;
};

// Every page reports through the host: report(text) lines, then done(text).
const char* kReport = R"(
function report(text) {
  nimbo_native.sendInfoToPlugin(JSON.stringify({functionName: 'report', value: String(text)}));
}
function done(text) {
  nimbo_native.sendInfoToPlugin(JSON.stringify({functionName: 'done', value: String(text)}));
}
)";

struct PageCase {
    const char* name;
    // What happened before, and what happens now (the page's done() text).
    const char* before;
    const char* now;
    const char* script;
};

const PageCase kCases[] = {
    {"new Audio(url).play() before the sound is ready, without an audio device",
     "no play event, paused stays true, no ended; duration 0 once ended",
     "play,ended paused=false duration=0.3 moved=true",
     R"(
var events = [];
var a = new Audio('short.wav');
var pausedAfterPlay = (a.play(), a.paused);
var moved = false;
['play', 'ended'].forEach(function (t) { a.addEventListener(t, function () { events.push(t); }); });
var watch = setInterval(function () { if (a.currentTime > 0.05) moved = true; }, 20);
a.addEventListener('ended', function () {
  clearInterval(watch);
  done(events.join() + ' paused=' + pausedAfterPlay + ' duration=' + a.duration.toFixed(1) + ' moved=' + moved);
});
a.addEventListener('canplaythrough', function () {
  // Without playback there is no end: the page says what it saw, a minute
  // on, long after the sound's end however busy the machine.
  setTimeout(function () { done(events.join() + ' paused=' + a.paused + ' (no end)'); }, 60000);
});
)"},
    {"play() then pause() before the sound is ready", "never played", "ready paused=true plays=0",
     R"(
var plays = 0;
var b = new Audio('short.wav?b');
b.addEventListener('play', function () { plays++; });
b.play();
b.pause();
// A second sound that does play: by its end, b would have started long ago.
var c = new Audio('short.wav?c');
c.addEventListener('ended', function () { done('ready paused=' + b.paused + ' plays=' + plays); });
c.addEventListener('canplaythrough', function () { setTimeout(function () { done('no end'); }, 60000); });
c.play();
)"},
    {"pause, resume and seek without an audio device", "the sound never moved and never ended",
     "held=true seek=true ended",
     R"(
var a = new Audio('second.wav'), t1 = -1, t2 = -2, seekOk = false, paused = false;
a.addEventListener('play', function () {
  if (paused) return;
  paused = true;
  setTimeout(function () {
    a.pause();
    t1 = a.currentTime;
    setTimeout(function () {
      t2 = a.currentTime;
      a.play();
      a.currentTime = 0.6;
      seekOk = a.currentTime >= 0.6;
    }, 200);
  }, 200);
});
a.addEventListener('ended', function () { done('held=' + (t1 > 0 && t1 === t2) + ' seek=' + seekOk + ' ended'); });
a.addEventListener('canplaythrough', function () { setTimeout(function () { done('no end'); }, 60000); });
a.play();
)"},
    {"an Audio element's load events and states, then a missing file's",
     "only canplaythrough, readyState and networkState undefined, no error code",
     // Chromium's order and states.
     "src ns=3 rs=0|loadstart ns=2 rs=0|progress ns=1 rs=0|suspend ns=1 rs=0|durationchange ns=1 rs=1|"
     "loadedmetadata ns=1 rs=1|loadeddata ns=1 rs=4|canplay ns=1 rs=4|canplaythrough ns=1 rs=4|"
     "loadstart ns=2 rs=0|error ns=3 rs=0 code=4",
     R"(
var seen = [];
function watch(a, types, last, then) {
  types.forEach(function (t) {
    a.addEventListener(t, function () {
      seen.push(t + ' ns=' + a.networkState + ' rs=' + a.readyState + (t === 'error' ? ' code=' + a.error.code : ''));
      if (t === last) then();
    });
  });
}
var a = new Audio();
watch(a, ['loadstart', 'progress', 'suspend', 'durationchange', 'loadedmetadata', 'loadeddata', 'canplay',
          'canplaythrough', 'error'], 'canplaythrough', function () {
  var b = new Audio();
  watch(b, ['loadstart', 'error'], 'error', function () { done(seen.join('|')); });
  b.src = 'missing.wav';
});
a.src = 'short.wav';
seen.push('src ns=' + a.networkState + ' rs=' + a.readyState);
)"},
    {"a 320x240 video", "videoWidth 0x0 at canplay and at ended", "canplay 320x240, ended 320x240",
     R"(
var v = document.createElement('video');
document.body.appendChild(v);
var seen = [];
v.addEventListener('canplay', function () { seen.push('canplay ' + v.videoWidth + 'x' + v.videoHeight); v.play(); });
v.addEventListener('ended', function () { seen.push('ended ' + v.videoWidth + 'x' + v.videoHeight); done(seen.join(', ')); });
v.addEventListener('error', function () { done('error'); });
v.src = 'clip.mp4';
v.load();
)"},
};

void PrintTo(const PageCase& c, std::ostream* os) {
    *os << c.name;
}

class MediaPages : public ::testing::TestWithParam<PageCase> {
protected:
    void SetUp() override {
        NIMBO_REQUIRE_TOOL(mediatest::haveFfmpeg(), "ffmpeg");
        ASSERT_TRUE(MediaFiles::get().ok());
        const MediaFiles& f = MediaFiles::get();
        server.put("/short.wav", f.bytes("short.wav"), 200, "audio/wav");
        server.put("/second.wav", f.bytes("second.wav"), 200, "audio/wav");
        server.put("/long.opus", f.bytes("long.opus"), 200, "audio/ogg");
        server.put("/small.png", f.bytes("small.png"), 200, "image/png");
        server.put("/clip.mp4", f.bytes("clip.mp4"), 200, "video/mp4");
    }
    // Starts nimbo-run on a page of `script`, with no audio device; in a
    // window on `display` when one is given, else headless.
    bool start(const std::string& script, const std::vector<std::string>& extra = {},
               const std::string& display = {}) {
        server.put("/page.html", std::string("<!DOCTYPE html><html><body><script>") + kReport + script +
                                     "</script></body></html>");
        std::vector<std::string> argv = {NIMBO_RUN_PATH,
                                         server.url("/page.html"),
                                         display.empty() ? "--headless" : "--window",
                                         "--frames",
                                         "100000000",
                                         "--listen",
                                         "report"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        std::vector<std::string> env = {"TMPDIR=" + tmp.path().string(), "ALSOFT_DRIVERS=none"};
        if (!display.empty())
            env.push_back("DISPLAY=" + display);
        return run.start(argv, env, {"NIMBO_HOME"});
    }
    // The value of the first host <- name(value) line, once there is one.
    std::string waitFor(const std::string& name) {
        const std::string prefix = "host <- " + name + "(";
        std::string value;
        run.waitUntil([&] {
            for (const auto& line : run.outLines())
                if (line.rfind(prefix, 0) == 0 && line.back() == ')') {
                    value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
                    return true;
                }
            return false;
        });
        return value;
    }

    nimbotest::TempDir tmp;
    nimbotest::HttpServer server;
    nimbotest::ChildProcess run;
};

TEST_P(MediaPages, ReportsWhatBrowsersReport) {
    const PageCase& c = GetParam();
    ASSERT_TRUE(start(c.script, {"--quit-on", "done"}));
    EXPECT_EQ(waitFor("done"), c.now) << "before: " << c.before << "\n" << run.err();
    ASSERT_TRUE(run.waitForExit());
    EXPECT_TRUE(WIFEXITED(run.status()) && WEXITSTATUS(run.status()) == 0) << run.err();
}

INSTANTIATE_TEST_SUITE_P(Table, MediaPages, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            name += *p;
    return name.substr(0, 40);
});

// A 5 h 50 min Opus sound played as a page starts it, an image asked for
// 0.5 s later: the image loads and so does a short sound while the long
// sound plays, and the program, told to end while the long sound decodes,
// ends through its own end, on SIGTERM and on the window's close alike. How
// soon (the image waited 47 s for a scan of the whole file, the end for the
// scan to finish) is measured by bench_media_end.
const char* kLongOpusPage = R"(
var long = new Audio('long.opus');
long.addEventListener('play', function () { report('long playing'); });
long.play();
setTimeout(function () {
  var asked = performance.now();
  var img = new Image();
  img.onload = function () { report('image ' + Math.round(performance.now() - asked)); };
  img.onerror = function () { report('image failed'); };
  img.src = 'small.png';
  var wav = new Audio('short.wav');
  wav.addEventListener('canplaythrough', function () { report('wav ' + Math.round(performance.now() - asked)); });
}, 500);
)";

class LongOpusPage : public MediaPages {
protected:
    // Runs the page until the image, the short sound and the long sound's
    // start have been reported; checks how long the image waited.
    void runUntilPlaying(const std::string& display = {}) {
        ASSERT_TRUE(start(kLongOpusPage, {}, display));
        std::map<std::string, std::string> seen;
        ASSERT_TRUE(run.waitUntil([&] {
            for (const auto& line : run.outLines())
                if (line.rfind("host <- report(", 0) == 0) {
                    std::string v = line.substr(15, line.size() - 16);
                    seen[v.substr(0, v.find(' '))] = v;
                }
            return seen.count("image") && seen.count("wav") && seen.count("long");
        })) << run.err();
        ASSERT_TRUE(run.running()) << run.err();
        // How long they waited is a figure of bench_media_end.
        std::printf("[ figures  ] waited after being asked for: %s ms, %s ms\n", seen["image"].c_str(),
                    seen["wav"].c_str());
        EXPECT_EQ(seen["image"].rfind("image ", 0), 0u) << seen["image"];
        EXPECT_EQ(seen["long"], "long playing");
    }
    // Waits for the end the program was asked for; checks it came through
    // the program's own end, the long sound still playing (how soon it
    // comes is a figure of bench_media_end).
    void expectOwnEnd() {
        ASSERT_TRUE(run.waitForExit());
        EXPECT_TRUE(WIFEXITED(run.status()) && WEXITSTATUS(run.status()) == 0) << run.err();
        EXPECT_NE(run.out().find("frames presented"), std::string::npos) << run.out();
    }
};

TEST_F(LongOpusPage, HoldsNoLoadAndEndsOnSigterm) {
    ASSERT_NO_FATAL_FAILURE(runUntilPlaying());
    if (run.running())
        ::kill(run.pid(), SIGTERM);
    expectOwnEnd();
}

TEST_F(LongOpusPage, EndsWhenItsWindowIsClosed) {
    nimbotest::XvfbServer xvfb;
    NIMBO_REQUIRE_TOOL(xvfb.start("480x800x24"), "Xvfb");
    ASSERT_NO_FATAL_FAILURE(runUntilPlaying(xvfb.display()));
    Display* dpy = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(dpy, nullptr);
    // The program's top-level window, by the process it names.
    const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr, target = 0;
    unsigned int count = 0;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !target; ++i) {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(dpy, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                                   &items, &after, &data) == Success &&
                data && items == 1 &&
                *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(run.pid()))
                target = children[i];
            if (data)
                XFree(data);
        }
        XFree(children);
    }
    ASSERT_NE(target, 0u) << "no window of the program";
    // What a window manager sends for its close button.
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = target;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, target, False, NoEventMask, &ev);
    XFlush(dpy);
    expectOwnEnd();
    XCloseDisplay(dpy);
}

} // namespace
