// Pictures as a page meets them in the real nimbo-run: files made by
// make_images.py served from 127.0.0.1, loaded with Image, drawn into a 2D
// canvas and uploaded with WebGL texImage2D, their pixels read back with
// getImageData and readPixels; and a page of four pictures that each declare
// 4096 x 4096 pixels, whose peak memory stays within the image memory bound
// above the engine's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/graphics/image_decoding/ImageFiles.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/http/HttpServer.h"

namespace {

// check(file, options, then) loads the picture, prints one line, "result FILE
// WxH 2d P... gl P..." (each P the RGBA of a probe) or "result FILE error",
// and calls then().
const char* kCheckScript = R"JS(
function probe(d) { return Array.prototype.join.call(d, ','); }
function check(file, o, then) {
  var img = new Image();
  img.onerror = function () { console.log('result ' + file + ' error'); then(); };
  img.onload = function () {
    var c = document.createElement('canvas');
    c.width = o.w || img.width; c.height = o.h || img.height;
    var g = c.getContext('2d');
    if (o.fill) { g.fillStyle = o.fill; g.fillRect(0, 0, c.width, c.height); }
    g.drawImage.apply(g, [img].concat(o.draw || [0, 0]));
    var line = 'result ' + file + ' ' + img.width + 'x' + img.height + ' 2d';
    o.probes.forEach(function (p) { line += ' ' + probe(g.getImageData(p[0], p[1], 1, 1).data); });
    if (o.gl) {
      var w = document.createElement('canvas');
      var gl = w.getContext('webgl');
      var t = gl.createTexture();
      gl.bindTexture(gl.TEXTURE_2D, t);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, img);
      gl.bindFramebuffer(gl.FRAMEBUFFER, gl.createFramebuffer());
      gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, t, 0);
      line += ' gl';
      o.probes.forEach(function (p) {
        var out = new Uint8Array(4);
        gl.readPixels(p[0], p[1], 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, out);
        line += ' ' + probe(out);
      });
    }
    console.log(line);
    then();
  };
  img.src = file;
}
)JS";

struct PageCase {
    const char* file;
    const char* options; // the check's options, a script object
    const char* expected;
};

// Before (the same page): palette-past-end.png gave other pixels on every run
// (2D black or grey, WebGL stack bytes); palette-ramp.png gave stack bytes
// from entry 2 on; bmp-top-down.bmp was -64 high and drew nothing;
// bmp-height-int-min.bmp loaded with height -2147483648; the transparent
// 20000 x 1 picture drawn at 8 x 8 painted opaque black over the blue; the
// WebP failed, as the engine read no WebP then.
const PageCase kPages[] = {
    {"palette-past-end.png", "{probes: [[0, 0], [15, 15]], gl: true}",
     "result palette-past-end.png 16x16 2d 0,0,0,255 0,0,0,255 gl 0,0,0,255 0,0,0,255"},
    {"palette-ramp.png", "{probes: [[1, 0], [2, 0], [255, 0]], gl: true}",
     "result palette-ramp.png 256x1 2d 40,50,60,255 0,0,0,255 0,0,0,255 gl 40,50,60,255 0,0,0,255 0,0,0,255"},
    {"bmp-palette-past-end.bmp", "{probes: [[0, 0], [7, 1]], gl: true}",
     "result bmp-palette-past-end.bmp 8x2 2d 0,0,0,255 0,255,0,255 gl 0,0,0,255 0,255,0,255"},
    {"bmp-top-down.bmp", "{probes: [[0, 0], [63, 63]], gl: true}",
     "result bmp-top-down.bmp 64x64 2d 255,0,0,255 0,0,255,255 gl 255,0,0,255 0,0,255,255"},
    {"bmp-height-int-min.bmp", "{probes: []}", "result bmp-height-int-min.bmp error"},
    {"wide-transparent.png",
     "{w: 8, h: 8, fill: '#0000ff', draw: [0, 0, 8, 8], probes: [[0, 0], [4, 4], [7, 7]]}",
     "result wide-transparent.png 20000x1 2d 0,0,255,255 0,0,255,255 0,0,255,255"},
    {"red.webp", "{probes: [[0, 0], [31, 31]], gl: true}",
     "result red.webp 32x32 2d 255,1,0,255 254,0,3,255 gl 255,1,0,255 254,0,3,255"},
};

class ImagePages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        files_ = new imagetest::ImageFiles("--ffmpeg /usr/bin/ffmpeg --bomb 4096");
        site_ = new nimbotest::HttpServer();
        for (const auto& entry : std::filesystem::directory_iterator(files_->path()))
            site_->put("/" + entry.path().filename().string(), nimbotest::fileText(entry.path()), 200,
                       "application/octet-stream");
    }
    static void TearDownTestSuite() {
        delete site_;
        delete files_;
        site_ = nullptr;
        files_ = nullptr;
    }

    struct Run {
        std::vector<std::string> results;
        long peakKiB = -1; // VmHWM at the page's end
    };
    // Runs the page until it prints "done" (`count` times).
    static Run runPage(const std::string& name, const std::string& body, int count = 1,
                       std::vector<std::string> extra = {}) {
        site_->put("/" + name, "<!DOCTYPE html><html><body><script>" + std::string(kCheckScript) + body +
                                   "</script></body></html>");
        nimbotest::ChildProcess run;
        Run r;
        std::vector<std::string> argv = {
            NIMBO_RUN_PATH, site_->url("/" + name), "--headless", "--frames", "1000000", "--console",
            "--quiet"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        // A sanitized program keeps freed blocks in quarantine, resident: its
        // peak would say nothing of what the engine holds.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string asanOptions =
            std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":quarantine_size_mb=0";
        if (!run.start(argv, {"TMPDIR=" + files_->path().string(), asanOptions}, {"NIMBO_HOME"}))
            return r;
        auto doneCount = [&] {
            int n = 0;
            for (std::size_t at = run.out().find("\"done\""); at != std::string::npos;
                 at = run.out().find("\"done\"", at + 1))
                ++n;
            return n;
        };
        run.waitUntil([&] { return doneCount() >= count || !run.running(); });
        std::ifstream status("/proc/" + std::to_string(run.pid()) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0)
                r.peakKiB = std::stol(line.substr(6));
        run.terminate();
        const std::string& out = run.out();
        for (std::size_t at = out.find("\"result "); at != std::string::npos;
             at = out.find("\"result ", at + 1))
            r.results.push_back(out.substr(at + 1, out.find('"', at + 1) - at - 1));
        return r;
    }

    static imagetest::ImageFiles* files_;
    static nimbotest::HttpServer* site_;
};

imagetest::ImageFiles* ImagePages::files_ = nullptr;
nimbotest::HttpServer* ImagePages::site_ = nullptr;

TEST_F(ImagePages, EachFileDrawsTheSamePixelsOnEveryRunFrom2DAndWebGL) {
    ASSERT_TRUE(files_->made()) << "make_images.py failed";
    // One page checks every file in turn.
    std::string body = "function done() { console.log('done'); }\n";
    std::string next = "done";
    for (int i = static_cast<int>(std::size(kPages)) - 1; i >= 0; --i) {
        const std::string name = "step" + std::to_string(i);
        body += "function " + name + "() { check('" + kPages[i].file + "', " + kPages[i].options + ", " +
                next + "); }\n";
        next = name;
    }
    body += next + "();\n";
    // Twice: a run that showed memory would differ from the next.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE("run " + std::to_string(attempt));
        const Run r = runPage("files.html", body);
        ASSERT_EQ(r.results.size(), std::size(kPages));
        for (std::size_t i = 0; i < std::size(kPages); ++i)
            EXPECT_EQ(r.results[i], kPages[i].expected);
    }
}

// Four pictures of 4096 x 4096 (64 MiB a texture, 144 MiB to decode) under
// a bound of 256 MiB: at most one texture stays beside a decode. Each is
// drawn twice, the second round decoding again what gave way.
TEST_F(ImagePages, FourLargePicturesStayWithinTheBoundAndDrawAgain) {
    ASSERT_TRUE(files_->made());
    const char* fourPictures = R"JS(
var images = [], loaded = 0, c = document.createElement('canvas');
c.width = 4; c.height = 4;
var g = c.getContext('2d');
function drawAll(round) {
  var line = 'result round' + round;
  images.forEach(function (img) {
    g.clearRect(0, 0, 4, 4);
    g.drawImage(img, 0, 0, 4, 4);
    line += ' ' + probe(g.getImageData(1, 1, 1, 1).data);
  });
  console.log(line);
}
for (var i = 0; i < 4; i++) {
  var img = new Image();
  img.onload = function () {
    if (++loaded < 4) return;
    drawAll(1);
    drawAll(2);
    console.log('done');
  };
  img.onerror = function () { console.log('result error'); console.log('done'); };
  img.src = 'bomb-4096.png?copy=' + i;
  images.push(img);
}
)JS";
    const char* nothing = R"JS(
var c = document.createElement('canvas');
c.width = 4; c.height = 4;
var g = c.getContext('2d');
g.fillRect(0, 0, 4, 4);
console.log('result ' + probe(g.getImageData(1, 1, 1, 1).data));
console.log('done');
)JS";
    const std::vector<std::string> bound = {"--option", "image.memoryLimit=256"};
    const Run own = runPage("own.html", nothing, 1, bound);
    const Run pictures = runPage("four.html", fourPictures, 1, bound);
    ASSERT_EQ(pictures.results.size(), 2u);
    const std::string grey = " 128,128,128,255 128,128,128,255 128,128,128,255 128,128,128,255";
    EXPECT_EQ(pictures.results[0], "result round1" + grey);
    EXPECT_EQ(pictures.results[1], "result round2" + grey);
    ASSERT_GT(own.peakKiB, 0);
    ASSERT_GT(pictures.peakKiB, 0);
    std::printf("peak RSS: engine alone %ld MiB, four 4096 x 4096 pictures %ld MiB (bound 256 MiB)\n",
                own.peakKiB / 1024, pictures.peakKiB / 1024);
    // Under AddressSanitizer every byte the pictures take costs an eighth more
    // in shadow memory.
    long allowedKiB = 256 * 1024;
#if defined(__SANITIZE_ADDRESS__)
    allowedKiB += allowedKiB / 8;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    allowedKiB += allowedKiB / 8;
#endif
#endif
    EXPECT_LT(pictures.peakKiB, own.peakKiB + allowedKiB);
}

} // namespace
