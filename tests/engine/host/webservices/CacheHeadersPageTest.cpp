// Every kind of resource a game loads through the engine's downloads, under
// every cache header a server may send, as the game sees it: its load and
// error events, decoded sizes, pixels and bytes, and the same resources used
// again frames later (a picture is decoded from its file at each upload, a
// font read at each new size). A web game loads them twice, from an empty
// sandbox and after a reload that finds the first answers stored; a
// mini-game loads its own kinds once.
#include "MadeFiles.h"
#include "WebPageFixture.h"

#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/services/network/ResourceCache.h"
#include "platform/net/LoopbackHttpServer.h"
#include "platform/uikit/UIView.h"
#include "support/Files.h"
#include "support/RequiredTool.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace nimbotest {
namespace {

// How a server may answer: the headers every file of the variant carries.
struct Variant {
    // Also the path segment under /v/, the second half of each result key and a word inside
    // single-quoted script, so it must hold no quote, backslash or slash.
    const char* name;
    Headers headers;
    // The route compares If-None-Match with the literal "r1", so a variant that sets this has to
    // send that ETag in its headers.
    bool answers304 = false; // a request carrying the validators gets 304
    // This only compresses the body; the Content-Encoding header that tells the client so has to
    // be listed in the headers as well.
    bool gzip = false;       // the body is sent gzip-encoded
};

// A new row is picked up by the site, the scripts and the expected counts, which all go by this
// list. The names plain, no-store, no-store-etag and revalidated are also spelled out in the
// test's closing checks, so renaming one means changing it there.
const std::vector<Variant>& variants() {
    static const std::vector<Variant> list = {
        {"plain", {}},
        {"no-store", {{"Cache-Control", "no-store"}}},
        {"no-store-etag", {{"Cache-Control", "private, no-store"}, {"ETag", "\"n1\""}}},
        {"no-cache", {{"Cache-Control", "no-cache"}}},
        {"max-age-0", {{"Cache-Control", "max-age=0"}}},
        {"private", {{"Cache-Control", "private, max-age=600"}}},
        {"vary", {{"Cache-Control", "max-age=600"}, {"Vary", "Accept-Encoding, User-Agent"}}},
        {"revalidated",
         {{"Cache-Control", "no-cache"},
          {"ETag", "\"r1\""},
          {"Last-Modified", "Tue, 01 Aug 2023 10:00:00 GMT"}},
         true},
        {"gzip", {{"Cache-Control", "max-age=600"}, {"Content-Encoding", "gzip"}}, false, true},
    };
    return list;
}

// Builds a script array literal such as ['plain','no-store']. The string starts with the bracket,
// so a length above 1 means an entry is already there and a comma is due.
std::string variantList() {
    std::string out = "[";
    for (const auto& v : variants())
        out += std::string(out.size() > 1 ? "," : "") + "'" + v.name + "'";
    return out + "]";
}

// A zip archive holding one text entry.
std::string zipWith(const std::string& entry, const std::string& text) {
    // Entry and text are pasted into single-quoted Python strings, so neither may hold a quote, a
    // backslash or a line break.
    return pythonOutput("import zipfile,io,sys\n"
                        "b=io.BytesIO()\n"
                        "z=zipfile.ZipFile(b,'w',zipfile.ZIP_DEFLATED)\n"
                        "z.writestr('" +
                        entry + "','" + text +
                        "')\n"
                        "z.close()\n"
                        "sys.stdout.buffer.write(b.getvalue())\n");
}

// Each call overwrites the same plain.bin, which works because the compressed output is read back
// before the next call writes its own bytes.
std::string gzipOf(const TempDir& dir, const std::string& bytes) {
    const std::filesystem::path in = dir.path() / "plain.bin";
    putFile(in, bytes);
    return pythonOutput("import gzip,sys\n"
                        "sys.stdout.buffer.write(gzip.compress(open('" +
                        in.string() + "','rb').read()))\n");
}

// Half a second of 64 x 48 pixels, by ffmpeg.
std::string clipMp4(const TempDir& dir) {
    // Ten frames a second for half a second makes five frames. The page reports the duration in
    // rounded tenths, so this clip is what the expected video value of 5 stands on. If ffmpeg
    // fails the result is empty, and make() then returns false.
    const std::filesystem::path out = dir.path() / "clip.mp4";
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i \"color=c=red:s=64x48:d=0.5:r=10\" "
                            "-c:v mpeg4 -pix_fmt yuv420p \"" +
                            out.string() + "\" >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0 ? fileText(out) : std::string();
}

// Used in two ways: its bytes are served as every variant's font.ttf, and its path is registered
// directly as the reference font. Text set in a downloaded copy must therefore measure the same as
// text set in this file.
const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// What the page computes of the bytes it received: "length:hash".
std::string sumOf(const std::string& bytes) {
    // Unsigned 32-bit arithmetic wraps on overflow, as the script's version does. Bytes 1 and 2
    // give 1, then 1 * 31 + 2 = 33, so the text is "2:33". Reading through unsigned char matters:
    // a signed char would turn bytes from 128 up into negative numbers.
    uint32_t s = 0;
    for (unsigned char c : bytes)
        s = s * 31u + c;
    return std::to_string(bytes.size()) + ":" + std::to_string(s);
}
// Must give the same text as the C++ sumOf. Math.imul keeps the low 32 bits of the product, and
// >>> 0 brings the sum back to an unsigned 32-bit number after each byte.
const char* kSumScript = "function sumOf(buffer) {"
                         "  var a = new Uint8Array(buffer), s = 0;"
                         "  for (var i = 0; i < a.length; i++) s = (Math.imul(s, 31) + a[i]) >>> 0;"
                         "  return a.length + ':' + s;"
                         "}";

// The bytes run 3, 10, 17 and so on, wrapping at 256: index 36 gives 255 and index 37 gives 6. As
// 7 is odd, any 256 bytes in a row hold every value once, zero and those above 127 included, so a
// body handled as text or cut short no longer matches its sum.
std::string dataBytes() {
    std::string d(3000, '\0');
    for (std::size_t i = 0; i < d.size(); ++i)
        d[i] = static_cast<char>((i * 7 + 3) & 255);
    return d;
}

// The files of every variant under /v/<variant>/, answered as the variant
// says, on a server that answers exactly what it is told.
class VariantSite {
public:
    // Has to succeed before a page is started, as it registers the routes the page asks for. The
    // files common to all variants are made once; the others are made per variant inside the loop.
    bool make() {
        const std::string png = redPngFile(), wav = wavFile(440), video = clipMp4(tmp),
                          font = fileText(kFontFile);
        // A PNG signature alone takes 8 bytes and a plain WAV header 44, so anything shorter
        // cannot be a usable file.
        if (png.size() < 8 || wav.size() < 44 || video.empty() || font.empty())
            return false;
        for (const auto& v : variants()) {
            const std::string name = v.name;
            struct File {
                const char* file;
                std::string body, type;
            };
            // The archive, the two texts and the two scripts carry the variant's name, so an
            // answer stored for one variant and given to another shows up as a wrong result. The
            // picture, sound, clip, font and data are the same bytes everywhere.
            const std::vector<File> files = {
                {"pic.png", png, "image/png"},
                {"tone.wav", wav, "audio/wav"},
                {"clip.mp4", video, "video/mp4"},
                {"font.ttf", font, "font/ttf"},
                {"pack.zip", zipWith("note-" + name + ".txt", "note of " + name), "application/zip"},
                {"data.bin", dataBytes(), "application/octet-stream"},
                {"note.txt", "note of " + name, "text/plain"},
                {"sync.txt", "sync of " + name, "text/plain"},
                {"run.js", "window.ran = window.ran || {}; window.ran['" + name + "'] = true;",
                 "application/javascript"},
                {"page.js", "window.pageRan = window.pageRan || {}; window.pageRan['" + name + "'] = true;",
                 "application/javascript"},
            };
            for (const auto& f : files) {
                // A copy, because the Content-Type added next differs from file to file while the
                // variant's own headers stay shared.
                Headers headers = v.headers;
                headers.push_back({"Content-Type", f.type});
                const std::string body = v.gzip ? gzipOf(tmp, f.body) : f.body;
                // A file whose body came out empty, for instance from gzipOf, gets no route.
                if (body.empty())
                    continue;
                const bool answers304 = v.answers304;
                // The handler captures copies, since it is called long after this loop's variables
                // are gone. A first request carries no validators and gets 200 with the body. A
                // later one gets 304 with no body if it sends the ETag back, or sends
                // If-Modified-Since with any date.
                server.route("/v/" + name + "/" + f.file, [headers, body, answers304](const SeenRequest& r) {
                    if (answers304 && (r.header("If-None-Match") == "\"r1\"" || r.has("If-Modified-Since")))
                        return Reply::text(304, "", headers);
                    return Reply::text(200, body, headers);
                });
            }
        }
        return true;
    }

    // Answers 304 the server gave for the variant's file.
    int notModified(const std::string& variant, const std::string& file) const {
        // Counts logged requests by the same condition the route uses to choose 304, so the two
        // must change together. The variant's answers304 is not looked at, so the count stands for
        // 304 answers only where that flag is set, as for revalidated.
        int n = 0;
        for (const auto& r : server.requestsFor("/v/" + variant + "/" + file))
            n += r.header("If-None-Match") == "\"r1\"" || r.has("If-Modified-Since");
        return n;
    }

    // Holds the clip, gzipOf's input and later the mini-game's archive. The served bodies
    // themselves are kept in memory by the routes.
    TempDir tmp;
    LoopbackHttpServer server;
};

// Each kind of load with what the game must see, for a variant.
struct Kind {
    // Has to match the first argument of the script's put() exactly, as the two together with the
    // variant make up the key that is looked up.
    const char* name;
    // A plain function pointer, so the lambdas in the tables cannot capture anything; what they
    // need comes from the variant's name, a function or a static.
    std::string (*expected)(const std::string& variant);
};

// Collects one line for each mismatch instead of stopping at the first, so one run shows every
// kind and variant that failed. An empty string means that everything matched, which is what the
// callers expect.
std::string compare(const std::vector<Kind>& kinds,
                    const std::function<std::string(const std::string&)>& seen) {
    std::string wrong;
    for (const auto& v : variants())
        for (const auto& k : kinds) {
            // Joined as the script's put() does it, for example "image no-store".
            const std::string key = std::string(k.name) + " " + v.name;
            const std::string want = k.expected(v.name), got = seen(key);
            if (got != want)
                wrong += "  " + key + ": saw \"" + got + "\", not \"" + want + "\"\n";
        }
    return wrong;
}

// The web game's loads, each kind as a game writes it; the results land in
// `results[kind + ' ' + variant]`. `useAll` is what the game does with them
// later: draws the pictures (2D and WebGL), sets the fonts at new sizes and
// reads from the archives.
const char* kWebLoads = R"JS(
window.results = {};
var pictures = {};
function put(kind, v, value) { results[kind + ' ' + v] = String(value); }
window.loadAll = function (base, list) {
  list.forEach(function (v) {
    var at = base + '/v/' + v + '/';
    put('page-script', v, window.pageRan && window.pageRan[v] ? 'ran' : 'not run');

    var img = new Image();
    img.addEventListener('load', function () { pictures[v] = img; put('image', v, img.naturalWidth + 'x' + img.naturalHeight); });
    img.addEventListener('error', function () { put('image', v, 'error'); });
    img.src = at + 'pic.png';

    var sound = new Audio();
    sound.addEventListener('canplaythrough', function () { put('audio', v, Math.round(sound.duration * 10)); });
    sound.addEventListener('error', function () { put('audio', v, 'error'); });
    sound.src = at + 'tone.wav';

    var video = document.createElement('video');
    video.addEventListener('canplay', function () { put('video', v, Math.round(video.duration * 10)); });
    video.addEventListener('error', function (e) { put('video', v, 'error ' + (e && e.message)); });
    video.src = at + 'clip.mp4';
    video.load();

    nimbo_native.loadResource(at + 'font.ttf', 'GET', '{}', '', false, {
      onHeader: function (headers, status) { this.status = status; },
      onSuccess: function () {
        nimbo.registerFontMapping('Font-' + v, at + 'font.ttf');
        put('font', v, 'status ' + this.status);
      },
      onError: function (e) { put('font', v, 'error ' + e); }
    }, 0);

    nativeLoadArchive(at + 'pack.zip', {
      success: function () { put('zip', v, 'opened'); },
      error: function () { put('zip', v, 'error'); }
    });

    nimbo_native.fs.downloadFile(at + 'data.bin', 'user://user/dl-' + v + '.bin', '{}', {
      onSuccess: function (disk, given) {
        nimbo_native.fs.readFile(given, {
          onSuccess: function (b) { put('fs-download', v, sumOf(b)); },
          onError: function (e) { put('fs-download', v, 'unreadable ' + e); }
        }, 1, false);
      },
      onError: function (e) { put('fs-download', v, 'error ' + e); }
    });

    var script = document.createElement('script');
    script.addEventListener('load', function () { put('script', v, window.ran && window.ran[v] ? 'ran' : 'loaded, not run'); });
    script.addEventListener('error', function () { put('script', v, 'error'); });
    script.src = at + 'run.js';
    document.body.appendChild(script);

    var text = new XMLHttpRequest();
    text.open('GET', at + 'note.txt');
    text.onload = function () { put('xhr-text', v, text.status + ' ' + text.responseText); };
    text.onerror = function () { put('xhr-text', v, 'error'); };
    text.send();

    var bytes = new XMLHttpRequest();
    bytes.open('GET', at + 'data.bin');
    bytes.responseType = 'arraybuffer';
    bytes.onload = function () { put('xhr-bytes', v, bytes.status + ' ' + sumOf(bytes.response)); };
    bytes.onerror = function () { put('xhr-bytes', v, 'error'); };
    bytes.send();

    var sync = new XMLHttpRequest();
    sync.open('GET', at + 'sync.txt', false);
    sync.send();
    put('xhr-sync', v, sync.status + ' ' + sync.responseText);
  });
};
window.useAll = function (list, referenceFont) {
  var canvas = document.createElement('canvas');
  canvas.width = 8; canvas.height = 8;
  var c2d = canvas.getContext('2d');
  var glCanvas = document.createElement('canvas');
  glCanvas.width = 8; glCanvas.height = 8;
  var gl = glCanvas.getContext('webgl');
  var sizes = [24, 40], reference = {};
  nimbo.registerFontMapping('Reference', referenceFont);
  sizes.forEach(function (size) { c2d.font = size + 'px Reference'; reference[size] = c2d.measureText('MMMiii').width; });
  list.forEach(function (v) {
    var img = pictures[v];
    if (img) {
      c2d.clearRect(0, 0, 8, 8);
      c2d.drawImage(img, 0, 0);
      put('drawImage', v, Array.prototype.join.call(c2d.getImageData(1, 1, 1, 1).data));
      var texture = gl.createTexture();
      gl.bindTexture(gl.TEXTURE_2D, texture);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, img);
      var fb = gl.createFramebuffer();
      gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
      gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
      var px = new Uint8Array(4);
      gl.readPixels(1, 1, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
      put('texImage2D', v, Array.prototype.join.call(px));
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      gl.deleteFramebuffer(fb);
      gl.deleteTexture(texture);
    } else {
      put('drawImage', v, 'no picture');
      put('texImage2D', v, 'no picture');
    }
    var widths = sizes.map(function (size) {
      c2d.font = size + 'px Font-' + v;
      return Math.abs(c2d.measureText('MMMiii').width - reference[size]) < 0.01 ? 'its font' : 'another font';
    });
    put('font-use', v, widths.join());
    nimbo_native.readResource('note-' + v + '.txt', {
      onSuccess: function (t) { put('zip-entry', v, t); },
      onError: function () { put('zip-entry', v, 'missing'); }
    }, 0, false);
  });
};
)JS";

// A mini-game's own loads: wx.downloadFile, and the images and sounds it
// creates from addresses, which land in files of the game's tmp root.
const char* kMiniGameLoads = R"JS(
GameGlobal.results = {};
var pictures = {};
function put(kind, v, value) { GameGlobal.results[kind + ' ' + v] = String(value); }
GameGlobal.loadAll = function (base, list) {
  list.forEach(function (v) {
    var at = base + '/v/' + v + '/';
    wx.downloadFile({
      url: at + 'data.bin',
      success: function (r) {
        try { put('downloadFile', v, r.statusCode + ' ' + sumOf(wx.getFileSystemManager().readFileSync(r.tempFilePath))); }
        catch (e) { put('downloadFile', v, 'unreadable ' + e); }
      },
      fail: function (e) { put('downloadFile', v, 'fail ' + (e && e.errMsg)); }
    });
    var img = wx.createImage();
    img.onload = function () { pictures[v] = img; put('createImage', v, img.width + 'x' + img.height); };
    img.onerror = function () { put('createImage', v, 'error'); };
    img.src = at + 'pic.png';
    var sound = wx.createInnerAudioContext();
    sound.onCanplay(function () { put('innerAudio', v, 'can play'); });
    sound.onError(function (e) { put('innerAudio', v, 'error ' + (e && e.errMsg)); });
    sound.src = at + 'tone.wav';
  });
};
GameGlobal.useAll = function (list) {
  wx.createCanvas(); // the first is the screen
  var canvas = wx.createCanvas();
  canvas.width = 8; canvas.height = 8;
  var c2d = canvas.getContext('2d');
  list.forEach(function (v) {
    var img = pictures[v];
    if (!img) { put('drawImage', v, 'no picture'); return; }
    c2d.clearRect(0, 0, 8, 8);
    c2d.drawImage(img, 0, 0);
    put('drawImage', v, Array.prototype.join.call(c2d.getImageData(1, 1, 1, 1).data));
  });
};
)JS";

// Runs the same tables against a web game twice and a mini-game once. Both ways work alike: a
// script is evaluated that starts the loads and writes text into a results object, frames run
// until enough keys exist, the later uses are triggered, and compare() reads each result back out
// of the engine.
class CacheHeadersPage : public WebPage {
protected:
    // The states text keeps growing, so a reload adds a second "starting" to the first. Counting
    // them tells the page that came back from the one that was there before.
    int startsSeen() {
        int n = 0;
        for (std::size_t at = states.find("starting"); at != std::string::npos;
             at = states.find("starting", at + 1))
            ++n;
        return n;
    }
    // One pass of loads and later uses; what differs from the table.
    std::string pass(const std::vector<Kind>& loads, const std::vector<Kind>& uses) {
        // Evaluating the scripts again also resets results and pictures, so nothing from an
        // earlier pass can satisfy the counts below.
        eval(std::string(kSumScript) + kWebLoads);
        eval("loadAll('" + site.server.base() + "', " + variantList() + ")");
        // Eleven kinds for nine variants make 99 keys. The error handlers write a key too, so a
        // load that fails is still counted and ends up as a wrong value in the comparison.
        const std::size_t loadCount = loads.size() * variants().size();
        runUntil("Object.keys(results).length >= " + std::to_string(loadCount));
        // Some frames pass between loading and using, so that a file which lasts only as long as
        // its load callback would be noticed.
        frames(3);
        // Text is measured at 24 and 40 pixels in each variant's font and must come within 0.01 of
        // the width in the reference font. A font that fell back to another one is reported as
        // "another font".
        eval("useAll(" + variantList() + ", '" + kFontFile + "')");
        // The uses add four keys per variant, 36 more, which makes 135. Reading archive entries
        // answers through callbacks, so this needs a wait as well.
        runUntil("Object.keys(results).length >= " +
                 std::to_string(loadCount + uses.size() * variants().size()));
        std::vector<Kind> all = loads;
        all.insert(all.end(), uses.begin(), uses.end());
        // A key that was never written reads as "(nothing)", so a load that called no handler at
        // all is reported like any other mismatch.
        return compare(all, [this](const std::string& key) {
            const std::string at = "results['" + key + "']";
            return eval(at + " === undefined ? '(nothing)' : " + at);
        });
    }

    // The mini-game's kinds, in a host of its own; what differs from the table.
    std::string miniGamePass() {
        // The smallest game that can show it has started: a game.json, and a game.js that sets a
        // flag on GameGlobal.
        const std::filesystem::path zip = site.tmp.path() / "game.zip";
        putFile(zip, pythonOutput("import zipfile,io,sys\n"
                                  "b=io.BytesIO()\n"
                                  "z=zipfile.ZipFile(b,'w')\n"
                                  "z.writestr('game.json','{\"deviceOrientation\":\"portrait\"}')\n"
                                  "z.writestr('game.js','GameGlobal.started = true;')\n"
                                  "z.close()\n"
                                  "sys.stdout.buffer.write(b.getvalue())\n"));
        // The web game's host has been destroyed by now, so this one starts afresh. The runtime
        // mode is set before startGame.
        host = std::make_unique<nimbo::NimboNativeIOS>();
        nimbo::RuntimeOptions::set("runtime.mode", "1");
        bind();
        host->startGame(zip.string());
        platform::UIView::runPendingLayout();
        // The typeof test keeps the probe from throwing while GameGlobal does not exist yet, and
        // String() turns an undefined flag into text that differs from "true".
        if (!pumpUntil([&] {
                return evalScript("String(typeof GameGlobal === 'object' && GameGlobal.started)") == "true";
            }))
            return "the mini-game did not start";
        // The first three rows are loads and the last is a use. The counts below rely on that
        // split: 3 per variant makes 27 keys after loading, and one more per variant makes 36 at
        // the end.
        const std::vector<Kind> kinds = {
            {"downloadFile", [](const std::string&) { return "200 " + sumOf(dataBytes()); }},
            {"createImage", [](const std::string&) { return std::string("3x2"); }},
            {"innerAudio", [](const std::string&) { return std::string("can play"); }},
            {"drawImage", [](const std::string&) { return std::string("255,0,0,255"); }},
        };
        evalScript((std::string(kSumScript) + kMiniGameLoads).c_str());
        evalScript(("GameGlobal.loadAll('" + site.server.base() + "', " + variantList() + ")").c_str());
        const std::size_t loadCount = 3 * variants().size();
        auto count = [&] {
            // The leading zero turns an empty answer into 0, where std::stoul would throw. It does
            // not change a real count, since "027" is read in base 10 as 27.
            return std::stoul("0" + evalScript("String(Object.keys(GameGlobal.results).length)"));
        };
        pumpUntil([&] { return count() >= loadCount; });
        pumpFrames(3);
        evalScript(("GameGlobal.useAll(" + variantList() + ")").c_str());
        pumpUntil([&] { return count() >= loadCount + variants().size(); });
        return compare(kinds, [this](const std::string& key) {
            const std::string at = "GameGlobal.results['" + key + "']";
            return evalScript((at + " === undefined ? '(nothing)' : " + at).c_str());
        });
    }

    // Belongs to the fixture, so the same server and its request log serve both web passes and the
    // mini-game's host.
    VariantSite site;
};

TEST_F(CacheHeadersPage, EveryKindLoadsAndStaysUsableUnderEveryCacheHeader) {
    NIMBO_REQUIRE_TOOL(haveCommand("ffmpeg"), "ffmpeg");
    ASSERT_TRUE(site.make()) << "the test's files could not be made";
    std::string page = "<html><body>";
    // These script tags belong to the page's own markup, so they are loaded with the document and
    // not by loadAll, which only looks up in window.pageRan whether each of them ran.
    for (const auto& v : variants())
        page += "<script src=\"" + site.server.url("/v/" + std::string(v.name) + "/page.js") + "\"></script>";
    page += "</body></html>";
    // The page comes from the site itself: the pictures it reads back must
    // be of its own origin.
    site.server.route("/index.html", [page](const SeenRequest&) {
        return Reply::text(200, page, {{"Content-Type", "text/html"}});
    });
    // The routes, /index.html included, are all in place before the host starts the page.
    ASSERT_NO_FATAL_FAILURE(bind());
    host->startGame(site.server.url("/index.html"));
    platform::UIView::runPendingLayout();
    const auto loading = std::chrono::steady_clock::now();
    // Ends at the first start or at the hang limit; the assertion after it tells the two apart and
    // also fails if the page started more than once.
    while (startsSeen() < 1 && !hangLimitPassed(loading))
        frames(1);
    ASSERT_EQ(startsSeen(), 1) << "the page did not load";

    // Static, so that the lambdas below can name it without capturing it and still convert to the
    // function pointer in Kind.
    static const std::string red = "255,0,0,255";
    // The audio and video values are durations in rounded tenths of a second: the half-second clip
    // gives 5, and 1 fits a sound of 0.05 up to just under 0.15 seconds. A font only reports its
    // status here; whether it works is checked by font-use.
    const std::vector<Kind> loads = {
        {"page-script", [](const std::string&) { return std::string("ran"); }},
        {"image", [](const std::string&) { return std::string("3x2"); }},
        {"audio", [](const std::string&) { return std::string("1"); }},
        {"video", [](const std::string&) { return std::string("5"); }},
        {"font", [](const std::string&) { return std::string("status 200"); }},
        {"zip", [](const std::string&) { return std::string("opened"); }},
        {"fs-download", [](const std::string&) { return sumOf(dataBytes()); }},
        {"script", [](const std::string&) { return std::string("ran"); }},
        {"xhr-text", [](const std::string& v) { return "200 note of " + v; }},
        {"xhr-bytes", [](const std::string&) { return "200 " + sumOf(dataBytes()); }},
        {"xhr-sync", [](const std::string& v) { return "200 sync of " + v; }},
    };
    const std::vector<Kind> uses = {
        {"drawImage", [](const std::string&) { return red; }},
        {"texImage2D", [](const std::string&) { return red; }},
        {"font-use", [](const std::string&) { return std::string("its font,its font"); }},
        {"zip-entry", [](const std::string& v) { return "note of " + v; }},
    };

    // An expectation and not an assertion, so the pass after the reload still runs and is reported
    // when this one has mismatches.
    EXPECT_EQ(pass(loads, uses), "") << "from an empty sandbox";

    // The game comes back: every answer of the first pass is now stored,
    // and what may not be used without asking is asked again.
    eval("location.reload()");
    const auto start = std::chrono::steady_clock::now();
    // Waits for the second "starting", because the first is still in the text and would end the
    // wait at once. Calling pass() earlier could run its script in the old document.
    while (startsSeen() < 2 && !hangLimitPassed(start))
        frames(1);
    ASSERT_EQ(startsSeen(), 2) << "the page did not load again";
    EXPECT_EQ(pass(loads, uses), "") << "with the first answers stored";

    // The second pass did ask with the stored validators and heard 304 for
    // every file the download cache keeps.
    for (const char* file : {"pic.png", "tone.wav", "clip.mp4", "font.ttf", "pack.zip", "data.bin",
                             "note.txt", "sync.txt", "run.js", "page.js"})
        EXPECT_GE(site.notModified("revalidated", file), 1) << file;

    // An answer marked no-store is kept only while the game that asked for
    // it runs.
    destroyHost();
    // The copies are named by their addresses' digests.
    std::set<std::string> plainNames, noStoreNames;
    // Collects the names under which copies would be stored, ten files for plain and twenty for
    // the two no-store variants. Only the last path component is kept, so the search below finds a
    // copy in whatever directory it lies.
    for (const char* file : {"pic.png", "tone.wav", "clip.mp4", "font.ttf", "pack.zip", "data.bin",
                             "note.txt", "sync.txt", "run.js", "page.js"}) {
        for (const char* variant : {"plain", "no-store", "no-store-etag"}) {
            const std::string name = std::filesystem::path(nimbo::ResourceCache::downloadName(site.server.url(
                                                               "/v/" + std::string(variant) + "/" + file)))
                                         .filename()
                                         .string();
            (std::string(variant) == "plain" ? plainNames : noStoreNames).insert(name);
        }
    }
    int stored = 0;
    std::vector<std::string> noStore;
    // Walks the whole sandbox after the host is gone. Paths containing "#header" are left out, so
    // only the copies themselves are counted.
    for (const auto& e : std::filesystem::recursive_directory_iterator(home.path())) {
        const std::string path = e.path().string();
        if (!e.is_regular_file() || path.find("#header") != std::string::npos)
            continue;
        if (plainNames.count(e.path().filename().string()))
            ++stored;
        if (noStoreNames.count(e.path().filename().string()))
            noStore.push_back(path);
    }
    // Backs up the check after it: if the names or the directory were wrong, no stored no-store
    // copy would be found either, and that check would pass without having shown anything. Finding
    // a plain copy proves that the search works.
    EXPECT_GE(stored, 1) << "the download cache keeps its copies in the sandbox";
    // The streamed message is evaluated only when the expectation fails, so front() is not reached
    // while the list is empty.
    EXPECT_TRUE(noStore.empty()) << noStore.front();

    // A mini-game in runtime mode 1 loads its own kinds under the same answers.
    EXPECT_EQ(miniGamePass(), "") << "in a mini-game";
}

} // namespace
} // namespace nimbotest
