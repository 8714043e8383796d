// The example mini-game and the `wx` services as the engine host runs them
// in runtime mode 1: the game's package opened from its zip, its score
// server and sub-packages served by a loopback HTTP server, files and storage
// in the test's sandbox, the presented frame read back.
#include "engine/graphics/image/Image.h"
#include "engine/host/NimboEAGLView.h"
#include "engine/host/NimboNativePlayer_ios.h"
#include "engine/runtime/api/ExternalInterface.h"
#include "engine/runtime/api/NimboNativeServices.h"
#include "engine/runtime/base/Base64.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/services/textinput/TextInput.h"
#include "engine/services/websocket/PyWebSocketServer.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/quartz/DisplayLink.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIView.h"
#include "support/host/HostFixture.h"
#include "support/http/HttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace nimbo;

namespace {

// Channels are plain ints, so subtracting one from a pixel byte gives a signed difference that
// std::abs can take.
struct Rgb {
    int r, g, b;
};

::testing::AssertionResult near(const std::uint8_t* px, Rgb want, int tolerance) {
    // Each channel is tested on its own and both ends of the tolerance count: against kStage2,
    // whose green is 0xc0 (192), a tolerance of 3 accepts 189 to 195. The alpha byte px[3] takes
    // no part in the comparison.
    if (std::abs(px[0] - want.r) <= tolerance && std::abs(px[1] - want.g) <= tolerance &&
        std::abs(px[2] - want.b) <= tolerance)
        return ::testing::AssertionSuccess();
    // The int casts make the stream print numbers; a std::uint8_t would come out as a character.
    return ::testing::AssertionFailure() << "pixel " << int(px[0]) << "," << int(px[1]) << "," << int(px[2])
                                         << " is not " << want.r << "," << want.g << "," << want.b;
}

// The board's colours (examples/minigame/game/js/board.js).
const Rgb kBackground{0x20, 0x30, 0x60}, kStage1{0xe0, 0xa0, 0x20}, kStage2{0x20, 0xc0, 0x60};

// start() launches the example game and returns once it has logged its "done" step; a test then
// drives the running game through evalScript() or answer() and checks what the server, the host
// events or the frame show. Whatever the game fetches while starting must be put on the server
// before start(); paths used only later may be added afterwards.
class MiniGame : public nimbotest::HostFixture {
protected:
    // serverOptions() is static because it runs while the members are still being initialised and
    // so must not depend on any of them.
    MiniGame() : server(serverOptions()) {}
    static nimbotest::HttpServer::Options serverOptions() {
        nimbotest::HttpServer::Options o;
        // With the query recorded, a request can be counted by its path and query together, as the
        // first test does with "/api?player=nimbo&score=10".
        o.recordQuery = true;
        return o;
    }

    // Starts the example game; sub-packages come from /packs/<name>.pkg.
    void start() {
        // A file that cannot be read becomes an empty string, which the assertion below turns into
        // a fatal failure.
        stage2 = platform::readWholeFile(std::string(NIMBO_MINIGAME_DIR) + "/stage2.zip").value_or("");
        ASSERT_FALSE(stage2.empty());
        server.put("/api", R"({"message":"hello"})", 200, "application/json");
        // A test that has put its own archive under this path sets servedStage2 first; without the
        // check the genuine one would replace it.
        if (!servedStage2)
            server.put("/packs/stage2.pkg", stage2, 200, "application/zip");
        RuntimeOptions::set("runtime.mode", "1");
        // The host ends in a slash and the extension brings its own dot, so the name stage2
        // resolves to /packs/stage2.pkg, the path served above.
        RuntimeOptions::set("wx.packHost", server.url("/packs/"));
        RuntimeOptions::set("wx.packExt", ".pkg");
        // The score server's address is known only at run time, so it travels to the game in the
        // launch query. It is pasted into the JSON without escaping and must therefore hold no
        // quote or backslash.
        RuntimeOptions::set("wx.launchOptions", R"({"query":{"api":")" + server.url("/api") + R"("}})");
        ASSERT_NO_FATAL_FAILURE(bind());
        host->startGame(std::string(NIMBO_MINIGAME_DIR) + "/minigame.zip");
        platform::UIView::runPendingLayout();
        // A fatal assertion leaves only start(), not the test that called it. That is why the
        // tests wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(pumpUntil([&] { return steps().find("|done") != std::string::npos; })) << steps();
    }
    std::string steps() {
        // The typeof check yields an empty string while the game's global object does not exist
        // yet, so polling can begin straight after launch. Steps "a" and "done" come back as
        // "|a|done"; the leading bar lets a search for "|done" match only at the start of a step.
        return evalScript("typeof GameGlobal === 'object' ? '|' + GameGlobal.minigameSteps.join('|') : ''");
    }
    // Runs script and pumps until it sets `GameGlobal.answer`, which it returns.
    std::string answer(const char* source) {
        // Clearing the old value keeps an earlier call's answer from ending the wait at once. It
        // has to happen before the script runs, because a script may answer synchronously.
        evalScript("GameGlobal.answer = undefined;");
        evalScript(source);
        // The result of the wait is not checked: if no answer comes, the text "undefined" is
        // returned and the caller's comparison fails with it.
        pumpUntil([&] { return evalScript("String(GameGlobal.answer)") != "undefined"; });
        return evalScript("String(GameGlobal.answer)");
    }
    // The presented frame's pixel at a fraction of its size.
    std::vector<std::uint8_t> pixelAt(double fx, double fy) {
        std::vector<std::uint8_t> px;
        int w = 0, h = 0;
        auto view = NimboNativePlayer_ios::getInstance()->eaglView();
        // Only presented frames can be read back, so a few are pumped first to let the latest
        // drawing reach the screen. If the readback fails the result is empty, and callers must
        // check the size before using the pixel.
        pumpFrames(10);
        if (!view->layer()->readPresentedPixels(px, w, h) || w <= 0)
            return {};
        // Rows are w pixels of 4 bytes. In a 100 x 200 frame the fractions 0.5, 0.5 give row 100
        // and column 50, so the offset is (100 * 100 + 50) * 4 = 40200. Both fractions must stay
        // below 1: fx = 1 would land in the next row and fy = 1 past the end of the buffer.
        const std::size_t at = (static_cast<std::size_t>(fy * h) * w + static_cast<std::size_t>(fx * w)) * 4;
        return {px[at], px[at + 1], px[at + 2], px[at + 3]};
    }

    nimbotest::HttpServer server;
    // Filled by start() and empty until then; a test can serve the same archive again under
    // another name.
    std::string stage2;
    // Has an effect only when set before start().
    bool servedStage2 = false;
};

TEST_F(MiniGame, RunsEveryStepAndDrawsItsSecondStage) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string s = steps();
    // Each search shows that a step was logged, not in which order; the bar in front ties the text
    // to the beginning of a step.
    for (const char* step :
         {"|best score 10", "|save file says \"stage 1, score 10\"", "|log file says \"started\"",
          "|server says 200 hello", "|stage2 loaded: ready", "|shown"})
        EXPECT_NE(s.find(step), std::string::npos) << step << " in " << s;
    // The GET request carries its data as the query; the sub-package was
    // fetched once over HTTP and checked against game.json's digest.
    EXPECT_EQ(server.count("/api?player=nimbo&score=10"), 1);
    EXPECT_EQ(server.count("/packs/stage2.pkg"), 1);

    // The centre tells the stages apart, since kStage1 and kStage2 differ by far more than the
    // tolerance, while the corner shows the background around the board.
    auto centre = pixelAt(0.5, 0.5), corner = pixelAt(0.05, 0.05);
    ASSERT_EQ(centre.size(), 4u);
    EXPECT_TRUE(near(centre.data(), kStage2, 3)) << "centre";
    EXPECT_TRUE(near(corner.data(), kBackground, 3)) << "corner";

    // The game's globals: the adapter's protections are on, the engine's
    // object is gone from the game's reach.
    EXPECT_EQ(evalScript("typeof nimbo_native + ' ' + eval + ' ' + (GameGlobal === this)"),
              "undefined null true");
    // The assignment must neither throw nor stick: the script gives true only if wx.request is
    // still the value saved in f and customPromise is falsy.
    EXPECT_EQ(evalScript("var f = wx.request; wx.request = 1; wx.request === f && !wx.customPromise"),
              "true");
}

// start() has to succeed here as well: the game logs the failed sub-package as a step and still
// goes on to "done".
TEST_F(MiniGame, ASubPackageWhoseDigestDoesNotMatchIsNeverRun) {
    // The served archive is still a zip, but not the bytes game.json names.
    servedStage2 = true;
    std::string tampered =
        platform::readWholeFile(std::string(NIMBO_MINIGAME_DIR) + "/stage2.zip").value_or("") + "tampered";
    server.put("/packs/stage2.pkg", tampered, 200, "application/zip");
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string s = steps();
    EXPECT_NE(s.find("|stage2 failed: subpackage(stage2) integrity check failed"), std::string::npos) << s;
    // After a good load this value is "ready", so "undefined" shows that the second stage's code
    // left no trace.
    EXPECT_EQ(evalScript("String(GameGlobal.stage2)"), "undefined");
    auto centre = pixelAt(0.5, 0.5);
    ASSERT_EQ(centre.size(), 4u);
    EXPECT_TRUE(near(centre.data(), kStage1, 3)) << "centre keeps the first stage";
}

TEST_F(MiniGame, SubPackageRequestsThatCannotBeTrustedOrFound) {
    ASSERT_NO_FATAL_FAILURE(start());
    // A genuine archive is served for extras, so the refusal cannot come from a missing or broken
    // file. It can be added after start() because only the calls below ask for it.
    server.put("/packs/extras.pkg", stage2, 200, "application/zip");
    const struct {
        const char* name;
        const char* error;
    } cases[] = {
        // Listed without a digest and offered over plain HTTP.
        {"extras", "subpackage(extras) refused: no sha256 in game.json and not fetched over https"},
        {"nope", "subpackage(nope) not found"},
    };
    // Both callbacks write the answer, so a sub-package that was loaded after all would show up as
    // "ran" instead of ending in a wait without result.
    for (const auto& c : cases) {
        const std::string script = std::string("wx.loadSubpackage({ name: '") + c.name +
                                   "', success: function () { GameGlobal.answer = 'ran'; },"
                                   " fail: function (r) { GameGlobal.answer = r.errMsg; } });";
        EXPECT_EQ(answer(script.c_str()), c.error) << c.name;
    }
    // A call without a name throws at once rather than going through fail. The script's value is
    // that of the try statement: either 'no throw' or the message.
    EXPECT_EQ(evalScript("try { wx.loadSubpackage({}); 'no throw' } catch (e) { e.message }"),
              "param.name is un defined");
}

TEST_F(MiniGame, RequestsSendTheirHeadersAndBodiesAsGiven) {
    ASSERT_NO_FATAL_FAILURE(start());
    server.put("/echo", "plain words", 200, "text/plain");
    // An object body of a POST goes as JSON; a header without a value is left
    // out rather than sent as "[object undefined]".
    EXPECT_EQ(answer(("wx.request({ url: '" + server.url("/echo") +
                      "', method: 'post', data: { a: 1 }, header: { 'X-Missing': undefined, 'X-Level': 3 },"
                      " success: function (r) { GameGlobal.answer = r.statusCode + ' ' + r.data; } });")
                         .c_str()),
              "200 plain words");
    // The list holds one entry, so the lower-case 'post' was sent as a real POST and the game's
    // own start-up left none behind.
    auto posts = server.posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].body, R"({"a":1})");
    // The flag stays false if the header is missing, so a single check at the end covers both an
    // absent header and a wrong value. The name is accepted in two spellings, and the number 3 is
    // expected as the text "3".
    bool level = false;
    for (const auto& [name, value] : posts[0].headers) {
        EXPECT_NE(value, "[object undefined]") << name;
        if (name == "X-Level" || name == "x-level")
            level = value == "3";
    }
    EXPECT_TRUE(level);

    // Downloads take web addresses only, and start nothing otherwise.
    EXPECT_EQ(answer("wx.downloadFile({ url: 'ftp://127.0.0.1/x', fail: function (r) { GameGlobal.answer = "
                     "r.errMsg; } });"),
              "downloadFile: fail protocol must be http or https");
    // Nothing was put under /missing, so the server's 404 has to reach fail instead of counting as
    // a finished download.
    EXPECT_EQ(answer(("wx.downloadFile({ url: '" + server.url("/missing") +
                      "', fail: function (r) { GameGlobal.answer = r.errMsg; } });")
                         .c_str()),
              "downloadFile:fail 404");
}

TEST_F(MiniGame, UploadsSendTheFileAsAMultipartForm) {
    ASSERT_NO_FATAL_FAILURE(start());
    server.put("/upload", "stored", 200, "text/plain");
    // The uploaded file is the save file the game wrote during start(), which is why its content
    // can be compared with "stage 1, score 10" below.
    EXPECT_EQ(answer(("wx.uploadFile({ url: '" + server.url("/upload") +
                      "', filePath: wx.env.USER_DATA_PATH + '/save.txt', name: 'save', formData: { slot: 1 },"
                      " success: function (r) { GameGlobal.answer = r.statusCode + ' ' + r.data; },"
                      " fail: function (r) { GameGlobal.answer = r.errMsg; } });")
                         .c_str()),
              "200 stored");
    auto posts = server.posts();
    ASSERT_EQ(posts.size(), 1u);
    bool file = false, slot = false;
    // Parts are found by name, so their order in the form does not matter. The file part must
    // carry the bare file name without its directory, and the number 1 from formData arrives as
    // the text "1".
    for (const auto& part : posts[0].parts) {
        if (part.name == "save")
            file = part.fileName == "save.txt" && part.content == "stage 1, score 10";
        if (part.name == "slot")
            slot = part.content == "1";
    }
    EXPECT_TRUE(file);
    EXPECT_TRUE(slot);
    // With filePath and name missing the call throws synchronously, so the error is caught in the
    // script and not reported through a callback.
    EXPECT_EQ(evalScript("try { wx.uploadFile({ url: 'http://x/' }); 'no throw' } catch (e) { e.message }"),
              "uploadFile param incomplete");
}

TEST_F(MiniGame, FileSystemManagerAndStorage) {
    ASSERT_NO_FATAL_FAILURE(start());
    // The cases run in order and build on each other: the first creates d/a.txt, which later ones
    // list and read, and the key k is stored before the keys are listed. The key best comes from
    // the game's own run. Read without an encoding, the file gives bytes, so index 2 of 'abc' is
    // 'c', or 99.
    const struct {
        const char* script;
        const char* want;
    } cases[] = {
        {"var m = wx.getFileSystemManager(); m.mkdirSync('user://user/d'); "
         "m.writeFileSync('user://user/d/a.txt', 'abc');"
         "var s = m.statSync('user://user/d/a.txt'); [s.isFile(), s.isDirectory(), s.size].join()",
         "true,false,3"},
        {"wx.getFileSystemManager().readdirSync('user://user/d').join()", "a.txt"},
        {"new Uint8Array(wx.getFileSystemManager().readFileSync('user://user/d/a.txt'))[2]", "99"},
        {"try { wx.getFileSystemManager().readFileSync('user://user/nope.txt', 'utf8') } catch (e) { "
         "e.message }",
         "readFileSync:fail no such file or directory user://user/nope.txt"},
        {"try { wx.getFileSystemManager().readFileSync('user://user/d/a.txt', 'base64') } catch (e) { "
         "e.message }",
         "readFileSync with encoding(base64) not support"},
        {"try { wx.getFileSystemManager().writeFileSync('game.js', 'x') } catch (e) { e.message }",
         "writeFileSync:fail permission denied game.js"},
        {"wx.setStorageSync('k', { a: [1, 2] }); JSON.stringify(wx.getStorageSync('k'))", "{\"a\":[1,2]}"},
        {"JSON.stringify(wx.getStorageSync('absent'))", "\"\""},
        {"wx.getStorageInfoSync().keys.sort().join()", "best,k"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(evalScript(c.script), c.want) << c.script;
    // The two forms differ for a missing key: getStorageSync gave an empty string above, whereas
    // getStorage calls fail.
    EXPECT_EQ(
        answer("wx.getStorage({ key: 'absent', fail: function (r) { GameGlobal.answer = r.errMsg; } });"),
        "getStorage:fail data not found");
    // A recursive stat lists the directory itself as "/" and its entries relative to it. Sorting
    // makes the result independent of listing order; "/" sorts before "a".
    EXPECT_EQ(answer("wx.getFileSystemManager().stat({ path: 'user://user/d', recursive: true,"
                     " success: function (r) { GameGlobal.answer = r.stats.map(function (e) {"
                     " return e.path + ':' + e.stats.isDirectory(); }).sort().join(); } });"),
              "/:true,a.txt:false");
}

TEST_F(MiniGame, ModulesLoadOnceRelativeToTheirRequirer) {
    ASSERT_NO_FATAL_FAILURE(start());
    // game.js required ./js/board, the second stage ../js/board from
    // stage2/: one module, run once. The loader is the game's own.
    EXPECT_EQ(evalScript("GameGlobal.boardLoads + ' ' + GameGlobal.stage2"), "1 ready");
    // evalScript runs at global scope, so this would find require if the game's loader had leaked
    // it there.
    EXPECT_EQ(evalScript("typeof require"), "undefined");
}

TEST_F(MiniGame, HostCallsAreAnsweredThroughPlugInObjects) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Recording begins before the call is made, so the creation event cannot be missed, and is
    // limited to the two messages that open and close a plug-in object.
    recordEvents({"RTObjCreate", "RTObjDestroy"});
    evalScript("GameGlobal.answer = undefined; wx.login({ timeout: 5, success: function (r) {"
               " GameGlobal.answer = r.code + ' ' + r.errMsg; } });");
    ASSERT_TRUE(pumpUntil([&] { return !events.empty(); }));
    const std::string created = events[0];
    ASSERT_EQ(created.rfind("RTObjCreate {\"type\":\"Login@\",\"obj\":", 0), 0u) << created;
    EXPECT_NE(created.find("\"data\":{\"timeout\":5}"), std::string::npos) << created;
    // Cuts out the id between "obj": (6 characters) and ,"data": from "obj":1,"data" it takes 1.
    // This relies on data following obj directly, which the prefix and data checks above do not
    // prove by themselves.
    const std::string id = created.substr(created.find("\"obj\":") + 6,
                                          created.find(",\"data\"") - created.find("\"obj\":") - 6);
    // Not answered yet: the call waits for the host.
    pumpFrames(5);
    EXPECT_EQ(evalScript("String(GameGlobal.answer)"), "undefined");
    // The reply is addressed by the id just read. It carries only a code; the "login:ok" seen
    // below is added on the engine's side.
    host->callExternalInterface("RTObjMsg",
                                "{\"obj\":" + id + ",\"cmd\":\"success\",\"data\":{\"code\":\"c0de\"}}");
    ASSERT_TRUE(pumpUntil([&] { return evalScript("String(GameGlobal.answer)") != "undefined"; }));
    EXPECT_EQ(evalScript("GameGlobal.answer"), "c0de login:ok");
    // The object is released after its one answer, and nothing else of the recorded kinds was sent
    // in between.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], "RTObjDestroy {\"obj\":" + id + "}");
}

TEST_F(MiniGame, TouchesArriveAsTouchEventsWithTheTouchesInProgress) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Listeners are set for all four phases, so an unwanted cancel would appear in the log as
    // well.
    evalScript(
        "GameGlobal.touchLog = []; ['Start', 'Move', 'End', 'Cancel'].forEach(function (n) {"
        " wx['onTouch' + n](function (e) { GameGlobal.touchLog.push(e.type + ' ' + e.touches.length + ' ' +"
        " e.changedTouches[0].clientX + ',' + e.changedTouches[0].clientY); }); });");
    auto* window = NimboNativePlayer_ios::getInstance()->eaglView()->window();
    ASSERT_NE(window, nullptr);
    auto& input = platform::UITouchInput::shared();
    // Move and up find their touch by the pointer id 1 given here. When the finger lifts, touches
    // is already empty while changedTouches still holds the last position, hence "touchEnd 0
    // 35,45". The log is read without pumping, so the events must arrive synchronously.
    input.pointerDown(1, window, {30, 40}, 10.0);
    input.pointerMoved(1, {35, 45}, 10.05);
    input.pointerUp(1, {35, 45}, 10.1);
    // The tap that ends a short touch is no event of its own.
    EXPECT_EQ(evalScript("GameGlobal.touchLog.join('|')"),
              "touchStart 1 30,40|touchMove 1 35,45|touchEnd 0 35,45");
}

TEST_F(MiniGame, SensorReadingsReachOnlyTheLastListener) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto& services = NimboNativeServices::instance();
    // The services object is shared, so the original hook is kept and put back. The replacement
    // captures the local vector by reference and must not outlive this test; hence no fatal
    // assertion stands between installing and restoring it.
    auto savedStart = services.startSensor;
    std::vector<std::string> started;
    services.startSensor = [&](int type, int kind) {
        started.push_back(std::to_string(type) + "/" + std::to_string(kind));
    };
    evalScript("GameGlobal.readings = [];"
               "wx.onAccelerometerChange(function () { GameGlobal.readings.push('first'); });"
               "wx.onAccelerometerChange(function (d) { GameGlobal.readings.push('second ' + d.x); });"
               "wx.startAccelerometer({ interval: 'game' });");
    ExternalInterface::sendGlobalEvent("AccelerometerChange", R"({"x":1.5,"y":0.0,"z":-1.0})");
    // The result is ignored on purpose of order: the hook is restored first, and a reading that
    // never came then fails the comparison below with an empty string.
    pumpUntil([&] { return evalScript("GameGlobal.readings.length") != "0"; });
    services.startSensor = savedStart;
    EXPECT_EQ(evalScript("GameGlobal.readings.join()"), "second 1.5");
    // Started once, at the listener's default interval; startAccelerometer
    // found it running.
    EXPECT_EQ(started, std::vector<std::string>{"1/3"});
}

TEST_F(MiniGame, MemoryWarningsAndAudioErrorsAreReportedAsTheyAre) {
    ASSERT_NO_FATAL_FAILURE(start());
    // answer() does not fit here, because it would wait before the native notification is posted.
    // The script therefore clears the value itself and the test pumps after posting.
    evalScript("wx.onMemoryWarning(function (r) { GameGlobal.answer = 'warned ' + r.level; });"
               "GameGlobal.answer = undefined;");
    platform::NotificationCenter::defaultCenter().post(platform::kAppDidReceiveMemoryWarning);
    ASSERT_TRUE(pumpUntil([&] { return evalScript("String(GameGlobal.answer)") != "undefined"; }));
    EXPECT_EQ(evalScript("GameGlobal.answer"), "warned 10");

    // A sound whose file does not exist: the error says which and why.
    EXPECT_EQ(answer("var a = wx.createInnerAudioContext(); a.onError(function (e) {"
                     " GameGlobal.answer = e.errCode + ' ' + e.errMsg.split(' (')[0]; });"
                     " a.src = 'user://user/none.mp3';"),
              "10003 audio load failed: user://user/none.mp3");
}

TEST_F(MiniGame, TheKeyboardBarAnswersWaitingShowCallsAndReportsInput) {
    ASSERT_NO_FATAL_FAILURE(start());
    // The pointer cast gives null both for a missing text input and for one of another type, and
    // the test is then skipped instead of failing.
    auto* input = dynamic_cast<TextInput*>(context()->textInput.get());
    if (!input)
        GTEST_SKIP() << "this host has no text input";
    evalScript("GameGlobal.keys = [];"
               "wx.onKeyboardInput(function (r) { GameGlobal.keys.push('input ' + r.value); });"
               "wx.onKeyboardConfirm(function (r) { GameGlobal.keys.push('confirm ' + r.value + ' ' + "
               "r.inputId); });"
               "wx.onKeyboardComplete(function (r) { GameGlobal.keys.push('complete ' + r.value); });"
               "for (var i = 0; i < 2; i++) wx.showKeyboard({ defaultValue: 'a',"
               " success: function (r) { GameGlobal.keys.push('shown ' + r.height); } });");
    // The bar reports its height as it opens: both calls succeed with it.
    ASSERT_TRUE(pumpUntil([&] { return evalScript("GameGlobal.keys.length") == "2"; }))
        << evalScript("GameGlobal.keys.join('|')");
    const std::string shown = evalScript("GameGlobal.keys[0]");
    EXPECT_EQ(evalScript("GameGlobal.keys[1]"), shown);
    EXPECT_EQ(shown.rfind("shown ", 0), 0u);
    // "shown " is 6 characters long, so the number starts at offset 6: "shown 44" gives 44. Text
    // without digits gives 0 and fails too.
    EXPECT_GT(std::atoi(shown.c_str() + 6), 0) << shown;
    // The three notifications surface as input, confirm and complete, in that order; confirm alone
    // is logged with its inputId as well. They are delivered synchronously, since nothing is
    // pumped before the log is read.
    input->wxnotify(2, std::string("ab"));
    input->wxnotify(3, std::string("ab"));
    input->wxnotify(4, std::string("ab"));
    EXPECT_EQ(evalScript("GameGlobal.keys.slice(2).join('|')"), "input ab|confirm ab 0|complete ab");
}

TEST_F(MiniGame, GlobalEventsWithAnIdAreAnsweredWithTheListenersResults) {
    ASSERT_NO_FATAL_FAILURE(start());
    recordEvents({"RTGlobalCallback", "RTObjCreate"});
    evalScript("wx.onShareAppMessage(function () { return { title: 'come and play' }; });");
    host->callExternalInterface("RTGlobalEvent", R"({"cmd":"shareAppMessage","data":{},"id":7})");
    // Both messages are awaited because their order matters: the returned share object is
    // announced to the host first, then the callback repeats the event's id 7 with an array of
    // results, here from the single listener.
    ASSERT_TRUE(pumpUntil([&] { return events.size() >= 2; }));
    EXPECT_EQ(events[0],
              R"(RTObjCreate {"type":"ShareAppMessage@","obj":1,"data":{"title":"come and play"}})");
    EXPECT_EQ(events[1],
              R"(RTGlobalCallback {"cmd":"shareAppMessage","id":7,"ret":[{"title":"come and play"}]})");
}

TEST_F(MiniGame, TheGameCannotCompileCode) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Libraries that look for the global object still find one; any other
    // code text gives nothing to run.
    EXPECT_EQ(evalScript("JSON.stringify(Function('return this')())"), "{}");
    EXPECT_EQ(evalScript("typeof Function('a', 'return a')"), "undefined");
    // instanceof looks for Function.prototype on the prototype chain, so the restricted Function
    // must still work with ordinary functions.
    EXPECT_EQ(evalScript("(function () {}) instanceof Function"), "true");
}

TEST_F(MiniGame, AbortedRequestsAndSupersededSoundsAnswerOnce) {
    ASSERT_NO_FATAL_FAILURE(start());
    // abort() is called in the same script as the request, before its response can be handled. The
    // address is a served one, so a request that ignored the abort would answer 'answered'.
    EXPECT_EQ(answer(("var t = wx.request({ url: '" + server.url("/api") +
                      "', fail: function (r) { GameGlobal.answer = r.errMsg; },"
                      " success: function () { GameGlobal.answer = 'answered'; } }); t.abort();")
                         .c_str()),
              "request:fail abort");
    // Only the newer src of a sound counts; the older one's answer is
    // dropped. (Neither exists: the answers are errors, with the network's
    // code.)
    evalScript(
        ("GameGlobal.errors = []; var s = wx.createInnerAudioContext();"
         " s.onError(function (e) { GameGlobal.errors.push(e.errCode + ' ' + e.errMsg.split(' (')[0]); });"
         " s.src = '" +
         server.url("/first.mp3") + "'; s.src = '" + server.url("/second.mp3") + "';")
            .c_str());
    // Waiting for the request to /first.mp3 as well makes sure the older load had really begun;
    // otherwise its silence would prove nothing.
    ASSERT_TRUE(pumpUntil(
        [&] { return evalScript("GameGlobal.errors.length") != "0" && server.count("/first.mp3") == 1; }));
    // Both were answered at once; nothing tells when the loader has dropped
    // the older answer, so a few more frames give it the chance to show.
    pumpFrames(20);
    // A second report would appear here after a bar. A failed web sound gives 10002, where the
    // missing local file in the earlier test gave 10003.
    EXPECT_EQ(evalScript("GameGlobal.errors.join('|')"),
              "10002 audio load failed: " + server.url("/second.mp3"));
}

TEST_F(MiniGame, SocketTasksEchoAndCloseWithTheirCode) {
    nimbotest::PyWebSocketServer peer;
    // Checked before the game starts, because without the echoing peer none of the expected log
    // could come about.
    ASSERT_TRUE(peer.ready()) << "the Python websockets peer did not start";
    ASSERT_NO_FATAL_FAILURE(start());
    // The send of 'early' follows connectSocket directly, while the socket is still connecting,
    // and so must fail. The echoed 'hi' goes to the task's listener first and then to the global
    // one, even though the former already calls close. Code 4001 lies in the range WebSocket
    // leaves to applications.
    evalScript(
        ("GameGlobal.socketLog = []; var log = GameGlobal.socketLog;"
         "var task = wx.connectSocket({ url: '" +
         peer.url("/echo") +
         "', success: function (r) { log.push('connect ' + r.socketTaskId); } });"
         "task.send({ data: 'early', fail: function (r) { log.push(r.errMsg); } });"
         "task.onOpen(function () { log.push('open ' + task.readyState); task.send({ data: 'hi' }); });"
         "task.onMessage(function (m) { log.push('message ' + m.data); task.close({ code: 4001, reason: "
         "'bye' }); });"
         "task.onClose(function (r) { log.push('close ' + r.code + ' ' + r.reason); });"
         "wx.onSocketMessage(function (m) { log.push('global ' + m.data); });")
            .c_str());
    ASSERT_TRUE(pumpUntil([&] {
        return evalScript("GameGlobal.socketLog.join('|')").find("close") != std::string::npos;
    })) << evalScript("GameGlobal.socketLog.join('|')");
    EXPECT_EQ(evalScript("GameGlobal.socketLog.join('|')"),
              "connect 1|SocketTask.send:fail SocketTask.readState is not OPEN|open 1|message hi|global hi|"
              "close 4001 bye");
}

// A 2 x 1 PNG, encoded by the engine's own codec.
std::string pngBytes() {
    // One opaque red and one opaque blue pixel; the 2 x 1 size is what the image test later reads
    // back.
    const std::uint8_t rgba[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    const std::string url = nimbo::Image::toDataURL(rgba, 2, 1, false, 0, 0);
    // The Base64 text of a data URL begins after its first comma, and the Base64 alphabet has no
    // comma of its own.
    const std::string body = url.substr(url.find(',') + 1);
    auto bytes = nimbo::Base64::decode(body.data(), body.size());
    return std::string(bytes.begin(), bytes.end());
}

// A tenth of a second of 8 kHz mono 16-bit silence.
std::string wavBytes() {
    // At 8000 samples a second, 800 samples last 0.1 s; at two bytes each they take 1600 bytes.
    const std::uint32_t samples = 800, data = samples * 2;
    std::string w;
    // WAV numbers are little-endian, lowest byte first: 8000 is 0x1F40 and is written as 40 1F 00
    // 00.
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            w += char((v >> (8 * i)) & 0xff);
    };
    auto u16 = [&](std::uint16_t v) {
        w += char(v & 0xff);
        w += char(v >> 8);
    };
    w += "RIFF";
    // The RIFF size leaves out the 8 bytes up to and including itself: 4 for "WAVE", 24 for the
    // fmt chunk and 8 for the data header make 36, so 1636 with the samples.
    u32(36 + data);
    w += "WAVEfmt ";
    // The 16-byte fmt chunk has a fixed order: format 1 (PCM), 1 channel, 8000 samples a second,
    // 16000 bytes a second (8000 * 2), 2 bytes per frame, 16 bits per sample.
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    w += "data";
    u32(data);
    w.append(data, '\0');
    return w;
}

TEST_F(MiniGame, ADownloadedFileIsTakenByEveryOtherCallByItsReturnedPath) {
    server.put("/files/note.txt", "downloaded words", 200, "text/plain");
    server.put("/files/dot.png", pngBytes(), 200, "image/png");
    server.put("/files/tone.wav", wavBytes(), 200, "audio/wav");
    ASSERT_NO_FATAL_FAILURE(start());
    // A failed download returns its message after "failed ", so the path checks that follow print
    // the reason. Returned paths are pasted into later scripts between single quotes and must
    // contain none.
    auto download = [&](const char* name) {
        return answer(("wx.downloadFile({ url: '" + server.url(std::string("/files/") + name) +
                       "', success: function (r) { GameGlobal.answer = r.tempFilePath; },"
                       " fail: function (r) { GameGlobal.answer = 'failed ' + r.errMsg; } });")
                          .c_str());
    };
    const std::string note = download("note.txt");
    ASSERT_EQ(note.rfind("user://tmp/", 0), 0u) << note;
    EXPECT_EQ(note.substr(note.size() - 4), ".txt");
    EXPECT_EQ(evalScript(("wx.getFileSystemManager().readFileSync('" + note + "', 'utf8')").c_str()),
              "downloaded words");
    const std::string saved = answer(("wx.saveFile({ tempFilePath: '" + note +
                                      "', success: function (r) { GameGlobal.answer = r.savedFilePath; },"
                                      " fail: function (r) { GameGlobal.answer = 'failed ' + r.errMsg; } });")
                                         .c_str());
    ASSERT_EQ(saved.rfind("user://", 0), 0u) << saved;
    // The list is filtered by path so that other saved files do not disturb the result;
    // "downloaded words" is 16 bytes long.
    EXPECT_EQ(answer(("wx.getSavedFileList({ success: function (r) { GameGlobal.answer = r.fileList.filter("
                      "function (f) { return f.filePath === '" +
                      saved +
                      "'; }).map(function (f) { return f.size; })"
                      ".join(); } });")
                         .c_str()),
              "16");
    EXPECT_EQ(evalScript(("wx.getFileSystemManager().readFileSync('" + saved + "', 'utf8')").c_str()),
              "downloaded words");

    const std::string picture = download("dot.png");
    ASSERT_EQ(picture.rfind("user://tmp/", 0), 0u) << picture;
    // The handlers are in place before src is set, and an error answers too, so a picture that
    // cannot be decoded fails by its text rather than by waiting.
    EXPECT_EQ(answer(("var i = wx.createImage(); i.onload = function () { GameGlobal.answer = i.width + 'x' +"
                      " i.height; }; i.onerror = function () { GameGlobal.answer = 'error'; }; i.src = '" +
                      picture + "';")
                         .c_str()),
              "2x1");

    const std::string sound = download("tone.wav");
    ASSERT_EQ(sound.rfind("user://tmp/", 0), 0u) << sound;
    EXPECT_EQ(
        answer(
            ("var a = wx.createInnerAudioContext(); a.onCanplay(function () { GameGlobal.answer ="
             " 'can play'; }); a.onError(function (e) { GameGlobal.answer = e.errCode + ' ' + e.errMsg; });"
             " a.src = '" +
             sound + "';")
                .c_str()),
        "can play");
}

TEST_F(MiniGame, PreferredFramesPerSecondSetsTheTicksPerSecondOfTheDisplay) {
    ASSERT_NO_FATAL_FAILURE(start());
    // count() asks for the next frame each time it runs, so the counter grows by one per tick. It
    // also runs once right here, which is why the measurement below takes a difference.
    evalScript("GameGlobal.frames = 0; (function count() { GameGlobal.frames++; "
               "requestAnimationFrame(count); })();");
    // One second of the display's clock: 60 refreshes, stepped one by one.
    auto ticksInASecond = [&] {
        const int before = std::stoi(evalScript("GameGlobal.frames"));
        for (int i = 0; i < 60; ++i) {
            // Each refresh is followed by one pass of the run loop that does not wait, so its tick
            // is handled before the next. Real time plays no part: at 30 frames a second, 60
            // refreshes must yield 30 ticks however fast the test runs.
            platform::DisplayLink::stepRefresh(1);
            platform::RunLoop::main().runOnce(std::chrono::milliseconds(0));
        }
        return std::stoi(evalScript("GameGlobal.frames")) - before;
    };
    EXPECT_EQ(ticksInASecond(), 60);
    evalScript("wx.setPreferredFramesPerSecond(30)");
    EXPECT_EQ(ticksInASecond(), 30);
    // Going back to 60 shows that the lower rate can be lifted again while the game is running.
    evalScript("wx.setPreferredFramesPerSecond(60)");
    EXPECT_EQ(ticksInASecond(), 60);
}

} // namespace
