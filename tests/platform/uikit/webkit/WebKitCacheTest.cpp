// Web views keep their HTTP cache in the shared URL cache's directory under
// the sandbox's caches; a cache of no capacity keeps nothing.
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/URLCache.h"
#include "platform/uikit/UIWebView.h"
#include "platform/uikit/webkit/UIWebKitEngine.h"
#include "support/HangLimit.h"
#include "support/RequiredTool.h"
#include "support/TempDir.h"
#include "support/Xvfb.h"

#include <JavaScriptCore/JavaScript.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <thread>

using namespace platform;

namespace {

struct Loads : UIWebViewDelegate {
    int finished = 0;
    void didFinishLoad(UIWebView&) override { ++finished; }
    void didFailLoad(UIWebView&, const std::string&) override { ++finished; }
};

// Loads `url` in a new web view and waits for the load to end.
void loadInNewView(const std::string& url) {
    auto web = std::make_shared<UIWebView>(CGRect(0, 0, 200, 100));
    auto loads = std::make_shared<Loads>();
    web->setDelegate(loads);
    web->loadRequest(NSURLRequest(url));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return loads->finished > 0; }, nimbotest::kHangLimit));
    EXPECT_EQ(web->statusCode(), 200);
}

// Serves /page/<name> as a page that may be kept for an hour, counting
// requests.
struct CacheablePages {
    httplib::Server http;
    std::thread thread;
    std::atomic<int> served{0};
    std::string base;
    CacheablePages() {
        http.Get(R"(/page/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
            ++served;
            res.set_header("Cache-Control", "max-age=3600");
            res.set_content("<title>" + req.matches[1].str() + "</title><body>cached</body>", "text/html");
        });
        const int port = http.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { http.listen_after_bind(); });
        while (!http.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        base = "http://127.0.0.1:" + std::to_string(port);
    }
    ~CacheablePages() {
        http.stop();
        thread.join();
    }
};

// The response records WebKit has written below `dir`.
int cacheRecords(const std::filesystem::path& dir) {
    int n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file() && it->path().string().find("/Records/") != std::string::npos)
            ++n;
    return n;
}

} // namespace

TEST(UIWebKitEngine, PagesAreCachedInTheSharedURLCacheDirectory) {
    // One display for the whole run: GTK stays bound to the first it opens.
    static nimbotest::XvfbServer display;
    NIMBO_REQUIRE_TOOL(!display.display().empty() || display.start("640x480x24"), "Xvfb");
    setenv("DISPLAY", display.display().c_str(), 1);
    ASSERT_TRUE(installWebKitEngine());
    // As in the application, the game's script context exists before the
    // first web view and lives as long as the program: pages must load all
    // the same. (It is never released: the library's teardown of a context
    // runs through the sanitized program's own shared_ptr code, which the
    // undefined-behaviour checks take for a wrong type.)
    static JSGlobalContextRef gameContext = JSGlobalContextCreate(nullptr);
    (void)gameContext;

    nimbotest::TempDir home;
    Sandbox::setHome(home.path());
    CacheablePages pages;
    const std::string& base = pages.base;

    URLCache::setShared(std::make_shared<URLCache>(4194304, 33554432, "nsurlcache"));
    const auto dir = home.path() / "Library" / "Caches" / "nsurlcache";
    loadInNewView(base + "/page/kept");
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return cacheRecords(dir) > 0; }, nimbotest::kHangLimit))
        << "no cache records under " << dir;
    // Another view finds the fresh page in the cache instead of asking again.
    loadInNewView(base + "/page/kept");
    EXPECT_EQ(pages.served.load(), 1);

    // No capacity at all: nothing is kept and every load asks the server.
    URLCache::setShared(std::make_shared<URLCache>(0, 0, "nothing"));
    loadInNewView(base + "/page/fresh");
    loadInNewView(base + "/page/fresh");
    EXPECT_EQ(pages.served.load(), 3);
    // WebKit writes its records in its own time and tells nobody; a moment
    // lets such a write happen, and none may.
    RunLoop::main().runFor(Millis(1000));
    EXPECT_EQ(cacheRecords(home.path() / "Library" / "Caches" / "nothing"), 0);

    URLCache::setShared(nullptr);
    Sandbox::setHome({});
}
