// Start-up by runtime mode, driven through the engine host on headless EGL
// with real pages served by a loopback HTTP server.
#include "engine/runtime/base/DeviceUtil.h"
#include "engine/runtime/script/EvalText.h"

#include <JavaScriptCore/JavaScript.h>
#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/display/DisplayList.h"
#include "engine/host/NimboNativeIOS.h"
#include "engine/host/NimboNativePlayer_ios.h"
#include "engine/host/launch/GameLaunch.h"
#include "engine/runtime/api/ExternalInterface.h"
#include "engine/runtime/api/NimboNativeServices.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/core/ContextMembers.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "engine/services/dom/DomElements.h"
#include "engine/services/dom/DomParser.h"
#include "engine/services/files/FileSystem.h"
#include "engine/services/network/ResourceCache.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/gl/GLDisplay.h"
#include "platform/quartz/DisplayLink.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIView.h"
#include "support/TempDir.h"
#include "support/host/HostFixture.h"
#include "support/http/HttpServer.h"

using namespace nimbo;

namespace {

// Packs the entries into a new archive in the map's order, which is sorted by name, so "game.js"
// is written before "game.json" whatever order the caller lists them in.
bool writeZip(const std::string& path, const std::map<std::string, std::string>& entries) {
    zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (!zf)
        return false;
    for (const auto& [name, body] : entries) {
        // The value-initialised info leaves the entry's date and attributes at zero, so the
        // archive does not depend on the clock.
        zip_fileinfo info{};
        if (zipOpenNewFileInZip(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6) !=
            ZIP_OK)
            return false;
        // Length comes from size(), not from a terminator, so bodies may hold raw bytes such as
        // the GBK text used further down.
        zipWriteInFileInZip(zf, body.data(), static_cast<unsigned>(body.size()));
        zipCloseFileInZip(zf);
    }
    // The archive's central directory is written by zipClose, so the file can be opened as a zip
    // only after this call, and its result decides the function's.
    return zipClose(zf, nullptr) == ZIP_OK;
}

// Fixture shared by the launch tests. A test puts pages on the server or writes a package, calls
// start(), waits with pumpUntil() for an event or a script value, then inspects the run through
// hasEvent(), logged() and eval(). The host, the controller, the recorded events and the home
// directory used here come from HostFixture.
class LaunchTest : public nimbotest::HostFixture {
protected:
    void SetUp() override {
        // The macro returns from this SetUp() if the base one failed fatally, so nothing below
        // runs against a half-built fixture.
        ASSERT_NO_FATAL_FAILURE(HostFixture::SetUp());
        // Each event is kept as its name, a space and its payload, for example @onState
        // {"state":"starting"}, which is the form hasEvent() matches against.
        recordEvents({"@onError", "@onState", "@onJSError"});
        // The hook captures this and is installed in the Logger for the whole process, so it must
        // be removed before the fixture goes away; TearDown() does that.
        Logger::setConsoleHook([this](const char* level, const char* text) {
            std::lock_guard<std::mutex> lock(logMutex);
            // Level and text are joined into one line, so logged() has to search for a substring
            // and not for an equal string.
            logLines.push_back(std::string(level) + ": " + text);
        });
    }
    void TearDown() override {
        // Goes before the base teardown: lines logged while the host shuts down then no longer
        // reach logLines through the captured pointer.
        Logger::setConsoleHook({});
        HostFixture::TearDown();
    }
    // Starts a game in the given runtime mode: 0 runs a web page from a URL, 1 runs a mini-game
    // package, 2 opens a package and then loads its own index page. It returns without waiting for
    // the launch to finish, so callers pump afterwards.
    void start(const std::string& url, int mode = 0) {
        // The mode travels as decimal text in a process-wide option and is set ahead of bind() and
        // startGame(), so the host finds it whenever it reads it during start-up.
        RuntimeOptions::set("runtime.mode", std::to_string(mode));
        ASSERT_NO_FATAL_FAILURE(bind());
        // Stored per call because a test may start more than one game, as the malformed page test
        // does, and each bind() can leave a different controller in the fixture's member.
        controllers.push_back(controller);
        host->startGame(url);
        platform::UIView::runPendingLayout();
    }
    // True if a recorded event begins with the prefix. "@onState" matches any state, while a
    // prefix that includes the payload, such as @onState {"state":"starting"}, pins the exact one.
    bool hasEvent(const std::string& prefix) {
        for (const auto& e : events)
            if (e.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    bool logged(const std::string& text) {
        // The hook appends under the same lock, so a line may be logged from another thread while
        // this loop reads the vector.
        std::lock_guard<std::mutex> lock(logMutex);
        for (const auto& l : logLines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Runs the source in the game's script context and returns its result as text. Failures come
    // back as text too: "<no script>" while no engine or context exists, and "<exception ...>"
    // when the source throws. That lets pumpUntil() conditions call it at any moment of a launch,
    // and a failed comparison shows the script's error.
    std::string eval(const std::string& source) {
        NativeContext* ctx = context();
        if (!ctx || !ctx->scriptEngine || !ctx->scriptEngine->context())
            return "<no script>";
        const nimbotest::EvalText r = nimbotest::evalText(ctx->scriptEngine->context(), source, nullptr, 0);
        return r.threw ? "<exception " + r.text + ">" : r.text;
    }

    // Pages and scripts by path; anything else answers 404 (or the status set).
    nimbotest::HttpServer server;
    // Every controller of the test stays alive to its end.
    std::vector<std::shared_ptr<platform::UIViewController>> controllers;
    // Guards logLines, which the console hook writes and logged() reads.
    std::mutex logMutex;
    std::vector<std::string> logLines;
};

// Each script appends a mark to window.order, so the array is a trace of when it ran. The inline2
// script writes another script and a div into the page; the script after it checks that the
// written div is already in the tree. In "<\/script>" the backslash keeps the HTML parser from
// ending the surrounding script early.
const char* kOrderPage = R"(<!DOCTYPE html>
<html><head>
<script>
  window.order = ['inline1'];
  document.addEventListener('DOMContentLoaded', function () { order.push('dcl'); });
  window.addEventListener('load', function () { order.push('load:' + document.readyState); });
</script>
<script src="a.js"></script>
<script>order.push('inline2'); document.write('<script src="w.js"><\/script><div id="written">w</div>');</script>
<script>order.push('after-write:' + (document.getElementById('written') ? 'found' : 'missing'));</script>
</head>
<body><canvas id="screen"></canvas>
<script src="missing.js"></script>
<script>throw new Error('page script fails');</script>
<script>order.push('end');</script>
</body></html>)";

// No entry is put on the server for missing.js, which is how the page gets its 404.
TEST_F(LaunchTest, WebGameRunsPageScriptsInDocumentOrder) {
    server.put("/game/index.html", kOrderPage);
    server.put("/game/a.js", "order.push('a');", 200, "application/javascript");
    server.put("/game/w.js", "order.push('w');", 200, "application/javascript");
    start(server.url("/game/index.html"));
    // If the wait times out, the message shows how far the page's scripts got.
    ASSERT_TRUE(pumpUntil([&] { return hasEvent("@onState"); })) << eval("String(window.order)");
    // w.js comes straight after inline2, the script that wrote it, and before the next script of
    // the page. "end" shows that neither the missing nor the throwing script stopped the parser,
    // and the load listener sees readyState as "complete".
    EXPECT_EQ(eval("order.join(' ')"), "inline1 a inline2 w after-write:found end dcl load:complete");
    EXPECT_EQ(eval("location.href"), server.url("/game/index.html"));
    // The failed script reached the host as a load error, the throwing one as
    // a script error; the document still finished.
    bool missingReported = false;
    for (const auto& e : events) {
        // The three fragments must sit in the same event; found in separate events they would not
        // show that missing.js itself was reported with its status.
        if (e.rfind("@onError", 0) == 0 && e.find("missing.js") != std::string::npos &&
            e.find("\"code\":\"404\"") != std::string::npos &&
            e.find("\"error\":\"load\"") != std::string::npos)
            missingReported = true;
    }
    EXPECT_TRUE(missingReported) << testing::PrintToString(events);
    EXPECT_TRUE(hasEvent("@onJSError")) << testing::PrintToString(events);
    EXPECT_TRUE(hasEvent("@onState {\"state\":\"starting\"}")) << testing::PrintToString(events);
    EXPECT_EQ(context()->state, STATE_STARTING);
    // The version text is pinned here, so a change of the runtime's version has to change this
    // line too.
    EXPECT_TRUE(logged("NimboRuntimeVersion:1.1.2(24082931) " + nimbo::DeviceUtil::getArchName()));
}

// The page's script collects one answer per query in r and publishes it as window.results in its
// last statement. An exception halfway therefore leaves results undefined and makes every case
// fail. The two paragraphs stand next to each other with no white space between them, which is why
// main has exactly two child nodes.
const char* kQueryPage = R"(<html><head><title>q</title></head><body>
<div id="main" class="box wide"><p id="p1" class="box" name="n">one</p><p id="p2">two<span id="deep">s</span></p></div>
<script>
  var r = {};
  r.byId = document.getElementById('deep').getAttribute('id');
  r.hashSelector = document.querySelector('#p2').innerText;
  r.noMatch = document.querySelector('#none');
  r.classes = Array.prototype.map.call(document.querySelectorAll('.box'), function (e) { return e.getAttribute('id'); }).join();
  r.byClassName = document.getElementsByClassName('wide').length;
  r.byName = document.getElementsByName('n')[0].innerText;
  r.tagSelector = document.querySelectorAll('p').length;
  r.tags = document.getElementsByTagName('P').length + '/' + document.getElementsByTagName('html').length;
  var main = document.getElementById('main');
  r.containsDeep = main.contains(document.getElementById('deep'));
  r.children = main.childNodes.length;
  var c = document.createElement('CANVAS');
  r.canvas = (c instanceof HTMLCanvasElement) + ':' + c.width + 'x' + c.height + ':' + (typeof c.style);
  c.width = 'abc';
  r.badWidth = c.width;
  document.body.appendChild(c);
  r.parentIsBody = c.parentNode.getAttribute === undefined ? 'no' : String(c.parentNode === document.body);
  c.setAttribute('Data-X', '1');
  r.attrs = c.attributes.map(function (a) { return a.nodeName + '=' + a.nodeValue; }).join();
  r.missingAttr = c.getAttribute('nope');
  r.attrsFresh = c.attributes !== c.attributes;
  try { new Node(); r.ctor = 'constructed'; } catch (e) { r.ctor = String(e); }
  r.text = document.getElementById('p1').childNodes[0].nodeValue;
  var rect = main.getBoundingClientRect();
  r.rect = rect.x + ',' + rect.y + ',' + (rect.width > 0 && rect.right === rect.width);
  window.results = r;
</script></body></html>)";

TEST_F(LaunchTest, PageScriptsQueryAndEditTheDocument) {
    server.put("/q/index.html", kQueryPage);
    start(server.url("/q/index.html"));
    ASSERT_TRUE(pumpUntil([&] { return hasEvent("@onState"); }));
    // The key names a property of the page's results object, and the expected text is what
    // String() makes of its value.
    struct Case {
        const char* key;
        const char* expected;
    };
    // Some rows pin conversions: a width of 'abc' reads back as 0, the attribute set as Data-X is
    // listed as data-x, and the tag name 'P' finds both lower-case paragraphs. In attrsFresh,
    // "true" means that two reads of attributes gave two different objects. In rect, the final
    // "true" stands for a positive width that equals the right edge.
    const Case cases[] = {
        {"byId", "deep"},
        {"hashSelector", "two"},
        {"noMatch", "null"},
        {"classes", "main,p1"},
        {"byClassName", "1"},
        {"byName", "one"},
        {"tagSelector", "2"},
        {"tags", "2/1"}, // the root is an html element, as Chromium finds it
        {"containsDeep", "true"},
        {"children", "2"},
        {"canvas", "true:300x150:object"},
        {"badWidth", "0"},
        {"parentIsBody", "true"},
        {"attrs", "data-x=1"},
        {"missingAttr", "null"},
        {"attrsFresh", "true"},
        {"ctor", "TypeError: function is not a constructor"},
        {"text", "one"},
        {"rect", "0,0,true"},
    };
    // String() turns null and booleans into text, so a query that found nothing compares as
    // "null".
    for (const Case& c : cases)
        EXPECT_EQ(eval(std::string("String(results.") + c.key + ")"), c.expected) << c.key;
}

TEST_F(LaunchTest, ShimGivesAGameScriptItsBrowserObjects) {
    server.put("/s/index.html", R"(<html><body><script src="game.js"></script></body></html>)");
    // The script gathers its checks in s while it runs and joins them with spaces, so the expected
    // string further down has to list them in push order. The tick function requests itself again
    // on each call, which makes frames a count of delivered animation callbacks.
    server.put("/s/game.js", R"(
        var s = [];
        s.push(window === this, typeof window.document, typeof navigator.userAgent, innerWidth === nimbo_native.getWindowInnerWidth(),
               typeof innerHeight === 'number');
        s.push(location.pathname, location.protocol, document.readyState, typeof DOMParser);
        s.push(new DOMParser().parseFromString('<a><b/></a>', 'text/xml').documentElement.nodeName);
        s.push(typeof requestAnimationFrame, typeof setTimeout, typeof Event, document.body !== null);
        var canvas = document.createElement('canvas');
        document.body.appendChild(canvas);
        s.push(canvas.style !== undefined, document.createEvent('CustomEvent') instanceof CustomEvent);
        window.shim = s.join(' ');
        window.frames = 0;
        requestAnimationFrame(function tick() { frames++; requestAnimationFrame(tick); });
    )",
               200, "application/javascript");
    start(server.url("/s/index.html"));
    ASSERT_TRUE(pumpUntil([&] { return hasEvent("@onState"); }));
    // readyState is "loading" because the script runs while the page is still being parsed. The
    // lone "a" is the root element's name from the small XML document given to DOMParser.
    EXPECT_EQ(eval("shim"),
              "true object string true true /s/index.html http: loading function a function function "
              "function true true true");
    // The comparison is for equality with 3, so the condition must be evaluated between frames for
    // the count to be seen on its way up.
    ASSERT_TRUE(pumpUntil([&] { return eval("frames") == "3"; })) << eval("frames");
}

// The body "boom" is served with status 500, so the launch is decided by the status and not by
// whether there is content to parse.
TEST_F(LaunchTest, EntryPageAnswering500ReportsALoadError) {
    server.put("/bad/index.html", "boom", 500);
    start(server.url("/bad/index.html"));
    ASSERT_TRUE(pumpUntil([&] { return hasEvent("@onError"); }));
    EXPECT_EQ(context()->state, STATE_ERROR);
    // Keeps the last @onError event if there are several; the checks below then all look at that
    // one event.
    std::string error;
    for (const auto& e : events)
        if (e.rfind("@onError", 0) == 0)
            error = e;
    EXPECT_NE(error.find("\"error\":\"load\""), std::string::npos) << error;
    EXPECT_NE(error.find("\"code\":\"500\""), std::string::npos) << error;
    EXPECT_NE(error.find("/bad/index.html"), std::string::npos) << error;
    // A failed entry page must not be announced as started as well.
    EXPECT_FALSE(hasEvent("@onState"));
    EXPECT_TRUE(logged("FAILED. errorCode: 500"));
    // The frame loop keeps running.
    auto frames = context()->frameCount;
    platform::DisplayLink::stepRefresh(2);
    EXPECT_GT(context()->frameCount, frames);
}

// Starts a fresh host for each page, because what is under test is that a whole launch completes,
// not just that the parser returns.
TEST_F(LaunchTest, MalformedPagesStillFinish) {
    // Each page sets window.seen to 1 from its script. In the last one a written script itself
    // calls document.write, so seen is set two levels deep; "script" is split into 'scr' and 'ipt'
    // there so that the outer element does not end at the inner closing tag.
    const char* pages[] = {
        "<div><p>unclosed <b>tags<script>window.seen = 1;</script><table><tr><td>x",
        "</script><p>after a stray end tag</p><script>window.seen = 1;</script>",
        "<script>document.write('<scr' + 'ipt>document.write(\"<i>\" + (window.seen = 1) + \"</i>\")</scr' + "
        "'ipt>')</script>",
    };
    int n = 0;
    for (const char* page : pages) {
        // The counter gives each page its own URL, /m0/index.html, /m1/index.html and so on, so
        // one page's response cannot be taken for another's.
        std::string path = "/m" + std::to_string(n++) + "/index.html";
        server.put(path, page);
        // Without this the @onState of the previous page would satisfy the wait below at once.
        events.clear();
        // The old host is destroyed before the next one is constructed, so two hosts do not exist
        // at the same time.
        if (host) {
            host->destroy();
            host.reset();
        }
        host = std::make_unique<NimboNativeIOS>();
        // The handler is registered on the new host object and stores the event in the same "name
        // payload" form that hasEvent() expects.
        host->setExternalInterface("@onState",
                                   [this](const std::string& v) { events.push_back("@onState " + v); });
        start(server.url(path));
        EXPECT_TRUE(pumpUntil([&] { return hasEvent("@onState"); })) << page;
        EXPECT_EQ(eval("String(window.seen)"), "1") << page;
    }
}

// The charset is declared only in the Content-Type header; the page has no meta element for it.
TEST_F(LaunchTest, NonUtf8PageIsReadInItsDeclaredCharset) {
    // "中文" in GBK.
    std::string page = "<html><body><p id=t>\xD6\xD0\xCE\xC4</p><script>window.t = "
                       "document.getElementById('t').innerText;</script></body></html>";
    server.put("/gbk/index.html", page, 200, "text/html; charset=GBK");
    start(server.url("/gbk/index.html"));
    ASSERT_TRUE(pumpUntil([&] { return hasEvent("@onState"); }));
    // The same two characters in UTF-8: the four GBK bytes D6 D0 CE C4 become the six bytes E4 B8
    // AD E6 96 87.
    EXPECT_EQ(eval("t"), "\xE4\xB8\xAD\xE6\x96\x87");
}

// Launches a package in mode 1 with a plugin that swaps in its own launch function, then checks
// which script objects this mode offers.
TEST_F(LaunchTest, MiniGameRunsItsScriptAndPluginThenLaunches) {
    std::string package = (home / "game.zip").string();
    ASSERT_TRUE(
        writeZip(package, {{"game.json", R"({"deviceOrientation": "landscape", "subpackagesurl": "SUB"})"},
                           {"game.js", "1"}}));
    std::string plugin = (home / "plugin.zip").string();
    // The plugin saves the launch function it finds and replaces it with one that records its
    // argument count. launchArgs therefore exists only if the engine calls launch after the plugin
    // has run.
    ASSERT_TRUE(writeZip(plugin, {{"plugin.js", "var launchedBefore = nimbo_native.launch; "
                                                "nimbo_native.launch = function () { "
                                                "  globalThis.launchArgs = arguments.length; };"}}));
    RuntimeOptions::set("wx.pluginPath", plugin);
    RuntimeOptions::set("wx.packHost", "https://cdn/{{GAME_ID}}/{{JSON_SUBPACK_URL}}/{{GAME_ID}}");
    RuntimeOptions::set("wx.gameId", "g7");
    start(package, 1);
    ASSERT_TRUE(pumpUntil([&] { return hasEvent("@onState"); }));
    // "0" shows both that the replaced function was called and that it got no arguments; had it
    // not been called, the text would be "undefined".
    EXPECT_EQ(eval("String(globalThis.launchArgs)"), "0");
    EXPECT_EQ(eval("typeof launchedBefore"), "function"); // the mini-game slot's launch
    // Mode 1 runs without the XML parser and the web-game shim, so DomParser, DOMParser and
    // document are absent, while the native Node is still there.
    EXPECT_EQ(eval("typeof nimbo_native.DomParser"), "undefined");
    EXPECT_EQ(eval("typeof nimbo_native.Node !== 'undefined'"), "true");
    EXPECT_EQ(eval("typeof DOMParser + typeof document"), "undefinedundefined");
    EXPECT_EQ(RuntimeOptions::get("wx.packHost", ""), "https://cdn/g7/SUB/g7");
    EXPECT_EQ(platform::UIApplication::sharedApplication().statusBarOrientation(),
              platform::UIInterfaceOrientationLandscapeRight);
    EXPECT_TRUE(logged("load plugin cost"));
    // The package and the plugin are both local files, so the launch has no reason to contact the
    // server.
    EXPECT_TRUE(server.requests().empty());
    // The application object is shared by the whole process, so the landscape orientation set by
    // game.json is put back for the tests that follow.
    platform::UIApplication::sharedApplication().setStatusBarOrientation(
        platform::UIInterfaceOrientationPortrait);
}

// Neither zip exists, yet the launch still reaches @onState; the failures show up in the log, each
// with the path that could not be loaded.
TEST_F(LaunchTest, MiniGameWithMissingPackageAndPluginIsReported) {
    RuntimeOptions::set("wx.pluginPath", (home / "nothing.zip").string());
    start((home / "absent.zip").string(), 1);
    ASSERT_TRUE(pumpUntil([&] { return hasEvent("@onState"); }));
    EXPECT_TRUE(logged("load package(" + (home / "absent.zip").string() + ") failed"));
    EXPECT_TRUE(logged("load plugin package(" + (home / "nothing.zip").string() + ") failed"));
}

TEST_F(LaunchTest, BothModesOpenThePackageThenLoadTheLocalIndexPage) {
    std::string package = (home / "both.zip").string();
    ASSERT_TRUE(writeZip(package, {{"game.json", "{}"},
                                   {"index.html", "<html><body><script>window.fromIndex = typeof wx + ':' + "
                                                  "typeof document;</script></body></html>"}}));
    start(package, 2);
    // Read straight after start() with no pumping, so the entry address must already be set when
    // startGame() returns.
    EXPECT_EQ(RuntimeOptions::get("Entry", ""), "http://local/index.html");
    // The built-in scripts ran in the order XML parser, web-game shim, mini-game slot.
    EXPECT_EQ(eval("typeof DOMParser + ':' + typeof document + ':' + typeof nimbo_native.launch"),
              "function:object:function");
    // Waiting for either event ends the wait promptly on an error, and the check below then prints
    // what was reported.
    pumpUntil([&] { return hasEvent("@onState") || hasEvent("@onError"); });
    EXPECT_TRUE(hasEvent("@onState")) << testing::PrintToString(events);
}

} // namespace

namespace {

// Every service slot the engine's subsystems reach each other through, by
// name, with whether the production host filled it. The sizes keep the lists
// whole: a slot added to a struct and not here fails to compile.
using SlotList = std::vector<std::pair<const char*, bool>>;
// Makes a pair of the member's name as text and whether it holds a target. The cast is needed
// because std::function converts to bool only explicitly.
#define NIMBO_SLOT(object, name)                                                                             \
    { #name, static_cast < bool>((object).name) }

// The display list's hooks are a struct nested in the services, so they are listed here with the
// rest: 25 slots before them, 15 of their own and 13 after make the 53 asserted below.
SlotList nativeServiceSlots() {
    const auto& n = NimboNativeServices::instance();
    const auto& d = n.displayList;
    SlotList slots = {NIMBO_SLOT(n, systemInfo),
                      NIMBO_SLOT(n, alert),
                      NIMBO_SLOT(n, keepScreenOn),
                      NIMBO_SLOT(n, batteryInfo),
                      NIMBO_SLOT(n, setClipboard),
                      NIMBO_SLOT(n, getClipboard),
                      NIMBO_SLOT(n, setScreenBrightness),
                      NIMBO_SLOT(n, getScreenBrightness),
                      NIMBO_SLOT(n, fpsLog),
                      NIMBO_SLOT(n, request),
                      NIMBO_SLOT(n, abortRequest),
                      NIMBO_SLOT(n, readResource),
                      NIMBO_SLOT(n, screenMetric),
                      NIMBO_SLOT(n, setScreenMetric),
                      NIMBO_SLOT(n, setCanvasStyleTransform),
                      NIMBO_SLOT(n, setCanvasStyleText),
                      NIMBO_SLOT(n, setCanvasScaleFactor),
                      NIMBO_SLOT(n, setPageLayers),
                      NIMBO_SLOT(n, createCanvas),
                      NIMBO_SLOT(n, getContext),
                      NIMBO_SLOT(n, toDataUrl),
                      NIMBO_SLOT(n, saveToFile),
                      NIMBO_SLOT(n, loadFont),
                      NIMBO_SLOT(n, loadFontData),
                      NIMBO_SLOT(n, textHeight),
                      NIMBO_SLOT(d, init),
                      NIMBO_SLOT(d, setRenderMode),
                      NIMBO_SLOT(d, resize),
                      NIMBO_SLOT(d, update),
                      NIMBO_SLOT(d, tickCallbacks),
                      NIMBO_SLOT(d, render),
                      NIMBO_SLOT(d, renderDisplayObject),
                      NIMBO_SLOT(d, renderDisplayObject2),
                      NIMBO_SLOT(d, sendTextFieldData),
                      NIMBO_SLOT(d, localToGlobal),
                      NIMBO_SLOT(d, globalToLocal),
                      NIMBO_SLOT(d, getPixels),
                      NIMBO_SLOT(d, activeBuffer),
                      NIMBO_SLOT(d, setCustomFont),
                      NIMBO_SLOT(d, textMetric),
                      NIMBO_SLOT(n, addTimer),
                      NIMBO_SLOT(n, removeTimer),
                      NIMBO_SLOT(n, startSensor),
                      NIMBO_SLOT(n, stopSensor),
                      NIMBO_SLOT(n, storageKeyList),
                      NIMBO_SLOT(n, sessionKeyList),
                      NIMBO_SLOT(n, storageSet),
                      NIMBO_SLOT(n, storageTrySet),
                      NIMBO_SLOT(n, storageGet),
                      NIMBO_SLOT(n, storageRemove),
                      NIMBO_SLOT(n, storageClear),
                      NIMBO_SLOT(n, addPackage),
                      NIMBO_SLOT(n, setAnimationInterval)};
    // Relies on std::function having one size whatever its signature, and on the struct holding
    // nothing else. A new slot therefore changes sizeof and stops the build until both the number
    // and the list are updated.
    static_assert(sizeof(NimboNativeServices) == 53 * sizeof(std::function<void()>));
    return slots;
}

SlotList contextFactorySlots() {
    const auto& f = ContextFactory::instance();
    // The number must equal the entries returned below; raising it without adding the slot's line
    // would leave that slot unchecked.
    static_assert(sizeof(ContextFactory) == 28 * sizeof(std::function<void()>));
    return {NIMBO_SLOT(f, screenGLContext),
            NIMBO_SLOT(f, timers),
            NIMBO_SLOT(f, imageSystem),
            NIMBO_SLOT(f, mediaSystem),
            NIMBO_SLOT(f, touchSystem),
            NIMBO_SLOT(f, textInput),
            NIMBO_SLOT(f, domParser),
            NIMBO_SLOT(f, network),
            NIMBO_SLOT(f, imageCache),
            NIMBO_SLOT(f, splash),
            NIMBO_SLOT(f, sensors),
            NIMBO_SLOT(f, resetScreenMetrics),
            NIMBO_SLOT(f, resetDrawCallCounters),
            NIMBO_SLOT(f, createScriptRoots),
            NIMBO_SLOT(f, fpsBoardUpdate),
            NIMBO_SLOT(f, tickInput),
            NIMBO_SLOT(f, displayListDestroy),
            NIMBO_SLOT(f, fontCacheClear),
            NIMBO_SLOT(f, stopServices),
            NIMBO_SLOT(f, tickServices),
            NIMBO_SLOT(f, pauseServices),
            NIMBO_SLOT(f, launch),
            NIMBO_SLOT(f, configure),
            NIMBO_SLOT(f, setWorkDirectory),
            NIMBO_SLOT(f, composeScreenCanvas),
            NIMBO_SLOT(f, makeShared2dContext),
            NIMBO_SLOT(f, reportState),
            NIMBO_SLOT(f, reportLoadError)};
}

SlotList scriptServiceSlots() {
    const auto& s = ScriptServices::instance();
    static_assert(sizeof(ScriptServices) == 7 * sizeof(std::function<void()>));
    return {NIMBO_SLOT(s, fpsLog),        NIMBO_SLOT(s, reportJSError), NIMBO_SLOT(s, hostEvent),
            NIMBO_SLOT(s, consoleAddLog), NIMBO_SLOT(s, resolveScript), NIMBO_SLOT(s, readScript),
            NIMBO_SLOT(s, isDebuggable)};
}
// Slot names are not qualified by their struct: "resize" is listed here and among the display
// list's hooks, so a failure naming it can mean either.
SlotList canvasHookSlots() {
    const auto& c = CanvasHooks::instance();
    static_assert(sizeof(CanvasHooks) == 10 * sizeof(std::function<void()>));
    return {
        NIMBO_SLOT(c, makeContext),          NIMBO_SLOT(c, contextKind), NIMBO_SLOT(c, resize),
        NIMBO_SLOT(c, resetContext),         NIMBO_SLOT(c, toDataURL),   NIMBO_SLOT(c, transparentDataURL),
        NIMBO_SLOT(c, attachScreenCanvas),   NIMBO_SLOT(c, treeEdited),  NIMBO_SLOT(c, setScreenCanvasWidth),
        NIMBO_SLOT(c, setScreenCanvasHeight)};
}
#undef NIMBO_SLOT

// The host as nimbo-app and nimbo-run make it leaves no slot empty, apart
// from these, each empty on purpose.
TEST_F(LaunchTest, TheProductionHostFillsEveryServiceSlot) {
    // Maps a slot's name to the reason it may stay empty. Only the name is looked up, so an entry
    // here excuses a slot of that name in each of the four lists.
    const std::map<std::string, const char*> emptyOnPurpose = {
        {"storageSet", "storageTrySet answers every storage write, with the size limit's refusal"},
    };
    std::vector<std::string> empty;
    // The elements are pointers to functions, called inside the loop, so the slots are read after
    // SetUp() has run and not when the list is built.
    for (auto* list : {&nativeServiceSlots, &contextFactorySlots, &scriptServiceSlots, &canvasHookSlots})
        for (const auto& [name, filled] : (*list)())
            if (!filled && !emptyOnPurpose.count(name))
                empty.push_back(name);
    // All empty slots are gathered first, so one failing run names every one of them.
    EXPECT_TRUE(empty.empty()) << testing::PrintToString(empty);
    // Hooks of the page parser and the display list.
    EXPECT_TRUE(DomParser::charsetSource());
    // These hooks are not members of the four structs above, so the size assertions do not cover
    // them and a new one has to be added by hand.
    EXPECT_TRUE(Node::windowSizeSource());
    EXPECT_TRUE(DisplayList::rendererInit);
    EXPECT_TRUE(DisplayList::rendererDestroy);
}

// Runtime mode 2: the package's own index page loads its scripts from the
// package (one of them stored in GBK) and runs them in order, and so does a
// script element the page adds.
TEST_F(LaunchTest, BothModesRunTheIndexPagesScriptsFromThePackage) {
    std::string package = (home / "both.zip").string();
    // a.js keeps an existing order array and appends to it, so running it a second time adds
    // another 'a' where a plain assignment would have wiped the trace.
    ASSERT_TRUE(writeZip(package, {{"game.json", "{}"},
                                   {"index.html", "<html><body><script src=\"js/a.js\"></script>"
                                                  "<script src=\"js/gbk.js\"></script>"
                                                  "<script>order.push('inline');</script></body></html>"},
                                   {"js/a.js", "(window.order = window.order || []).push('a');"},
                                   // "中文" in GBK, in a string the script does not read.
                                   {"js/gbk.js", "window.unread = '\xD6\xD0\xCE\xC4'; order.push('gbk');"}}));
    start(package, 2);
    // Waits on the script's own trace, not on an event. Until a.js has run, String(window.order)
    // is "undefined", which does not contain "inline".
    ASSERT_TRUE(pumpUntil([&] { return eval("String(window.order)").find("inline") != std::string::npos; }))
        << eval("String(window.order)");
    EXPECT_EQ(eval("order.join()"), "a,gbk,inline");
    EXPECT_FALSE(logged("does not exist"));
    // A script element added by the page loads from the package too.
    eval("var s = document.createElement('script'); s.src = 'js/a.js'; document.body.appendChild(s);");
    ASSERT_TRUE(pumpUntil([&] { return eval("order.join()") == "a,gbk,inline,a"; })) << eval("order.join()");
}

// A web game: a script served in GBK reads as the same text, a script of an
// archive opened with nativeLoadArchive runs from the archive, and
// nimbo_native.require takes page-relative paths and URLs of the cache.
TEST_F(LaunchTest, WebGameScriptsRunInTheirCharsetFromTheCacheAndFromArchives) {
    // Both outcomes set window.archive: success adds a script element whose file exists only
    // inside the archive, and error stores 'not opened'. The wait below therefore ends either way,
    // and the comparison tells which one happened.
    server.put("/site/index.html", "<html><body><script src=\"gbk.js\"></script><script>"
                                   "nativeLoadArchive('pack.zip', { success: function () {"
                                   "  var s = document.createElement('script'); s.src = 'inside/arc.js'; "
                                   "document.body.appendChild(s); },"
                                   "  error: function () { window.archive = 'not opened'; } });"
                                   "</script></body></html>");
    // "中文" in GBK.
    server.put("/site/gbk.js", "window.word = '\xD6\xD0\xCE\xC4';", 200,
               "application/javascript; charset=GBK");
    // The archive is built on disk first and its bytes are then served, so the game receives it
    // over HTTP like any other resource.
    const std::string zip = (home / "pack.zip").string();
    ASSERT_TRUE(writeZip(zip, {{"inside/arc.js", "window.archive = 'ran from the archive';"}}));
    server.put("/site/pack.zip", platform::readWholeFile(zip).value_or(""), 200, "application/zip");
    start(server.url("/site/index.html"));
    ASSERT_TRUE(pumpUntil([&] { return eval("String(window.archive)") != "undefined"; }));
    EXPECT_EQ(eval("archive"), "ran from the archive");
    EXPECT_EQ(eval("word"), "\xE4\xB8\xAD\xE6\x96\x87");
    // word is emptied first, so the expected text can only come from the script running again, not
    // from the page's earlier load.
    EXPECT_EQ(eval("word = ''; nimbo_native.require('gbk.js'); word"), "\xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_EQ(eval("word = ''; nimbo_native.require('" + server.url("/site/gbk.js") + "'); word"),
              "\xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_EQ(eval("archive = ''; nimbo_native.require('inside/arc.js'); archive"), "ran from the archive");
    // Nothing outside the game's files runs, whatever the path.
    EXPECT_EQ(eval("nimbo_native.require('/etc/hostname'); nimbo_native.require('../../etc/hostname'); 'ok'"),
              "ok");
    EXPECT_FALSE(logged("JS Error"));
    // The page's script element and the two require calls together cost one request, so the later
    // runs used the stored copy.
    EXPECT_EQ(server.count("/site/gbk.js"), 1);
}

// "Documents/nimbo_internal" marks a debug start: the game's files go to
// "Documents/games" and page scripts run from there; a build with the
// debugging entitlement has the console's call-through.
TEST_F(LaunchTest, ADebugStartKeepsTheGamesFilesInTheDocuments) {
    // The marker directory has to exist before start(), since the launch looks for it while
    // choosing the work directory.
    std::filesystem::create_directories(platform::Sandbox::documents() / "nimbo_internal");
    nimbotest::TempDir bundle;
    // The stream is a temporary, closed at the end of the statement, so the profile is complete on
    // disk before the bundle path points at it.
    std::ofstream(bundle / "embedded.mobileprovision")
        << "<plist><dict><key>Entitlements</key><dict><key>get-task-allow</key><true/></dict></dict></plist>";
    platform::Bundle::setMainResourcePath(bundle.path());
    // The debug start lowers the log level for the process; both go back.
    struct Restore {
        // The level is captured on construction, before start() can change it. The destructor also
        // runs when an ASSERT leaves the test early, and since restore is declared after bundle it
        // is destroyed first, so the path is reset before the temporary directory object goes.
        int level = Logger::getMinLevel();
        ~Restore() {
            Logger::setMinLevel(level);
            platform::Bundle::setMainResourcePath({});
        }
    } restore;
    server.put("/dbg/index.html", "<html><body><script src=\"s.js\"></script></body></html>");
    server.put("/dbg/s.js", "window.fromScript = 'ran';");
    start(server.url("/dbg/index.html"));
    ASSERT_TRUE(pumpUntil([&] { return hasEvent("@onState") || hasEvent("@onError"); }));
    // The trailing slash belongs to the expected value: the work directory is compared with it,
    // and the cached file's name is appended to it directly.
    const std::string games = (platform::Sandbox::documents() / "games").string() + "/";
    EXPECT_EQ(FileSystem::getWorkDirectory(), games);
    EXPECT_TRUE(logged("debug mode : true"));
    EXPECT_EQ(eval("window.fromScript"), "ran");
    EXPECT_EQ(eval("nimbo_native.internal + ' ' + nimbo_native.jsinspector"), "true true");
    // Asks the cache which file name it uses for the URL, so the test does not repeat the naming
    // rule. An empty name would turn the read below into a read of the directory.
    const std::string cached = ResourceCache::downloadName(server.url("/dbg/s.js"));
    ASSERT_FALSE(cached.empty());
    EXPECT_EQ(platform::readWholeFile(games + cached).value_or(""), "window.fromScript = 'ran';");
    // The host goes while the bundle path and the temporary directory are still in place; leaving
    // it to TearDown() would destroy it after both.
    destroyHost();
}

// Script keeps two wrappers: an element of the page and a canvas that was created but not
// inserted. The document is then destroyed under them, and both must remain usable objects.
TEST_F(LaunchTest, WrappersHeldByScriptOutliveTheDocument) {
    server.put("/d/index.html", "<html><body><div id=keep class=k><b>x</b></div>"
                                "<script>window.held = document.getElementById('keep');"
                                "window.heldCanvas = document.createElement('canvas'); heldCanvas.width = 64;"
                                "</script></body></html>");
    start(server.url("/d/index.html"));
    ASSERT_TRUE(pumpUntil([&] { return hasEvent("@onState"); }));
    EXPECT_EQ(eval("held.getAttribute('class') + held.childNodes.length"), "k1");
    DomParser* parser = contextDomParser(*context());
    ASSERT_NE(parser, nullptr);
    parser->destroyDocument();
    // Collecting right after the document is destroyed brings any trouble with the held wrappers
    // out here, not at some later collection.
    ScriptEngine::collectGarbageNow(context()->scriptEngine->context());
    // join() writes null and undefined as empty text, so the empty fields are the attribute, the
    // parent and the inner text. The element has lost its children and no longer contains itself,
    // while the canvas, which was not part of the document, keeps its width of 64.
    EXPECT_EQ(eval("[held.getAttribute('class'), held.childNodes.length, held.parentNode, held.innerText, "
                   "held.contains(held), heldCanvas.width].join('|')"),
              "|0|||false|64");
    EXPECT_EQ(eval("String(document.getElementById('keep'))"), "null");
    // The result is ignored on purpose: editing a detached element and writing to the destroyed
    // document only have to return without bringing the process down.
    eval("held.appendChild(heldCanvas); held.setAttribute('a', 'b'); document.write('<p>late</p>');");
}

} // namespace
