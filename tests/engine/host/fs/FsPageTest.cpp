// nimbo_native.fs as a web game's page meets it in the engine host: headless
// EGL, a page served by a loopback HTTP server, files in the test's sandbox.
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/services/files/FileSystem.h"
#include "engine/services/gamefs/GamePath.h"
#include "platform/uikit/UIView.h"
#include "support/host/HostFixture.h"
#include "support/http/HttpServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace nimbo;

namespace {

class FsPageTest : public nimbotest::HostFixture {
protected:
    void start(const std::string& page) {
        server.put("/g/index.html", page);
        RuntimeOptions::set("runtime.mode", "0");
        ASSERT_NO_FATAL_FAILURE(bind());
        host->startGame(server.url("/g/index.html"));
        platform::UIView::runPendingLayout();
        ASSERT_TRUE(pumpUntil([&] { return evalScript("String(window.done)") == "true"; }))
            << evalScript("JSON.stringify(window.log)");
    }
    nimbotest::HttpServer server;
};

const char* kPage = R"(<html><body><script>
  window.log = [];
  var fs = nimbo_native.fs;
  function cb(tag) {
    return { onSuccess: function (v) { log.push(tag + ':ok' + (arguments.length ? ':' + v : '')); },
             onError: function (e) { log.push(tag + ':err:' + e); } };
  }
  fs.mkdir('user://user/saves', false, cb('m'), false);
  fs.writeFileString('user://user/saves/slot1.txt', 'level 3', cb('w'), false);
  fs.readFile('user://user/saves/slot1.txt', cb('r'), 0, false);
  fs.writeFileString('user://user/../../escape.txt', 'x', cb('e'), false);
  log.push(fs.toDiskPath('user://user/saves/slot1.txt'));
  var canvas = document.createElement('canvas');
  canvas.width = 4; canvas.height = 4;
  var ctx = canvas.getContext('2d');
  ctx.fillStyle = 'red';
  ctx.fillRect(0, 0, 4, 4);
  var shot = canvas.toTempFilePathSync({ x: 0, y: 0, width: 4, height: 4 });
  log.push(shot);
  fs.readFile(shot, cb('s'), 1, false);
  window.done = true;
</script></body></html>)";

TEST_F(FsPageTest, WebGamesWriteUnderTheWorkDirectoryAndReadTheirSnapshots) {
    ASSERT_NO_FATAL_FAILURE(start(kPage));
    const std::string log = evalScript("log.join('\\n')");
    const std::string work = FileSystem::getWorkDirectory();
    ASSERT_FALSE(work.empty());
    const std::string disk = work + "user/saves/slot1.txt";
    // The roots lie in the game's work directory inside the sandbox, never
    // relative to the process's current directory.
    EXPECT_EQ(disk.rfind(home.path().string(), 0), 0u) << disk;
    EXPECT_EQ(evalScript("log.slice(0, 5).join('\\n')"), "m:ok\nw:ok\nr:ok:level 3\ne:err:6\n" + disk) << log;
    std::ifstream in(disk);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "level 3");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "user/saves/slot1.txt"));

    // The canvas snapshot is named under the game's tmp root and reads back
    // through fs as a PNG.
    const std::string shot = evalScript("log[5]");
    EXPECT_EQ(shot.rfind("user://tmp/tmp_", 0), 0u) << log;
    EXPECT_EQ(shot.substr(shot.size() - 4), ".png") << log;
    EXPECT_EQ(evalScript("log[6].slice(0, 8)"), "s:ok:[ob") << log;
    EXPECT_EQ(
        evalScript("var png = null; fs.readFile(shot, { onSuccess: function (b) { png = new Uint8Array(b); } "
                   "}, 1, false);"
                   "[png[1], png[2], png[3]].map(function (c) { return String.fromCharCode(c); }).join('')"),
        "PNG");
}

} // namespace
