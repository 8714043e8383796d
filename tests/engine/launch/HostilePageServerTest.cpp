// Page loads against servers that misbehave on purpose: silent, stopping
// half-way, trickling, resuming a broken body, or still open when the page
// reloads. The game must start or fail in bounded time, and never crash.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "engine/host/NimboNativeIOS.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/core/NativeContext.h"
#include "platform/net/LoopbackHttpServer.h"
#include "platform/uikit/UIView.h"
#include "support/host/HostFixture.h"

using namespace nimbo;
using nimbotest::LoopbackHttpServer;
using nimbotest::Reply;
using nimbotest::SeenRequest;

namespace {

Reply silent() {
    Reply r = Reply::text(200, "never", {{"Content-Type", "text/html"}});
    r.stallBeforeBody = std::chrono::seconds(120);
    return r;
}

Reply partialThenHold(const std::string& body) {
    Reply r = Reply::text(200, body);
    r.stallAfter = body.size() / 2;
    return r;
}

Reply trickle(const std::string& body) {
    Reply r = Reply::text(200, body);
    r.trickle = std::chrono::milliseconds(250); // inside the time-out, far under the minimum rate
    return r;
}

class HostilePageTest : public nimbotest::HostFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(HostFixture::SetUp());
        recordEvents({"@onError", "@onState"});
    }
    void TearDown() override {
        HostFixture::TearDown();
        server.stop();
    }
    // `loadingTimeoutMs` goes in as the host's option, as an embedding
    // application would give it; the configuration's own value stays 0.
    void start(const std::string& url, const char* loadingTimeoutMs = nullptr) {
        RuntimeOptions::set("runtime.mode", "0");
        ASSERT_NO_FATAL_FAILURE(bind());
        controllers.push_back(controller);
        if (loadingTimeoutMs)
            host->setOption(loadingTimeoutMs, "loadingTimeout");
        host->startGame(url);
        platform::UIView::runPendingLayout();
    }
    int count(const std::string& prefix) const {
        int n = 0;
        for (const auto& e : events)
            if (e.rfind(prefix, 0) == 0)
                ++n;
        return n;
    }
    // Generous against a loaded machine; the limits under test are 1 s.
    bool pumpFor(const std::function<bool()>& done) { return pumpUntil(done); }

    LoopbackHttpServer server;
    std::vector<std::shared_ptr<platform::UIViewController>> controllers;
};

} // namespace

TEST_F(HostilePageTest, AnEntryPageThatNeverCompletesFailsWithinTheLoadingTimeout) {
    const std::string page = "<html><body>" + std::string(2000, ' ') + "</body></html>";
    server.route("/silent.html", [](const SeenRequest&) { return silent(); });
    server.route("/partial.html", [&](const SeenRequest&) { return partialThenHold(page); });
    server.route("/trickle.html", [&](const SeenRequest&) { return trickle(page); });
    for (const char* path : {"/silent.html", "/partial.html", "/trickle.html"}) {
        SCOPED_TRACE(path);
        if (!host)
            host = std::make_unique<NimboNativeIOS>();
        events.clear(); // the host's event callbacks outlive the host
        start(server.url(path), "1000");
        EXPECT_EQ(RuntimeOptions::get("loadingTimeout", ""), "1000") << "the host's option stands";
        ASSERT_TRUE(pumpFor([&] { return context()->state == STATE_ERROR; })) << "the page load never ended";
        EXPECT_EQ(count("@onState"), 0);
        destroyHost();
    }
}

TEST_F(HostilePageTest, PageScriptsThatNeverCompleteAreSkippedAndThePageStarts) {
    server.route("/g/index.html", [](const SeenRequest&) {
        return Reply::text(200, R"(<html><head>
<script src="silent.js"></script>
<script src="partial.js"></script>
<script src="trickle.js"></script>
<script>window.reached = 'end';</script>
</head><body></body></html>)");
    });
    const std::string script = "window.loaded = true;" + std::string(2000, ' ');
    server.route("/g/silent.js", [](const SeenRequest&) { return silent(); });
    server.route("/g/partial.js", [&](const SeenRequest&) { return partialThenHold(script); });
    server.route("/g/trickle.js", [&](const SeenRequest&) { return trickle(script); });
    start(server.url("/g/index.html"), "1000");
    ASSERT_TRUE(pumpFor([&] { return count("@onState") > 0; })) << testing::PrintToString(events);
    EXPECT_EQ(evalScript("window.reached + ':' + window.loaded"), "end:undefined");
    for (const char* name : {"silent.js", "partial.js", "trickle.js"}) {
        bool reported = false;
        for (const auto& e : events)
            if (e.rfind("@onError", 0) == 0 && e.find(name) != std::string::npos)
                reported = true;
        EXPECT_TRUE(reported) << name << " " << testing::PrintToString(events);
    }
}

// The page reloads itself from a timer while one of its scripts never
// answers: every reload cancels that transfer, whose report must reach
// nothing of the manager that went with the old page. The timer reloads once
// the server holds that load's request, so each reload finds the transfer
// open however slowly the run goes.
TEST_F(HostilePageTest, ReloadingWhileAScriptNeverAnswersIsSafe) {
    std::atomic<int> loads{0};
    server.route("/r/index.html", [&](const SeenRequest&) {
        if (++loads <= 4)
            return Reply::text(200, R"(<html><head>
<script>window.go = false;
var reloader = setInterval(function () {
  if (window.go) { clearInterval(reloader); nimbo_native.reload(); }
}, 5);</script>
<script src="never.js"></script>
</head><body></body></html>)");
        return Reply::text(200, "<html><body><script>window.last = true;</script></body></html>");
    });
    server.route("/r/never.js", [](const SeenRequest&) { return silent(); });
    start(server.url("/r/index.html"));
    int released = 0;
    ASSERT_TRUE(pumpFor([&] {
        const int load = loads;
        if (load <= 4 && load > released && server.count("/r/never.js") == static_cast<std::size_t>(load)) {
            evalScript("window.go = true");
            released = load;
        }
        return count("@onState") > 0;
    })) << "loads: "
        << loads;
    EXPECT_EQ(loads, 5);
    EXPECT_EQ(server.count("/r/never.js"), 4u);
    EXPECT_EQ(evalScript("String(window.last)"), "true");
}

// A script whose body broke off is continued on the next load with a range;
// the honest 206 that completes it is a whole script and runs.
TEST_F(HostilePageTest, AScriptCompletedByAResumedTransferRuns) {
    const std::string script = "window.ran = (window.ran || 0) + 1;/*" + std::string(100000, '.') + "*/";
    int loads = 0;
    server.route("/s/index.html", [&](const SeenRequest&) {
        const char* reload =
            ++loads == 1 ? "<script>setTimeout(function () { nimbo_native.reload(); }, 30);</script>" : "";
        return Reply::text(200, std::string("<html><head><script src=\"big.js\"></script>") + reload +
                                    "</head><body></body></html>");
    });
    server.route("/s/big.js", [&](const SeenRequest& r) {
        const std::string range = r.header("Range");
        if (range.empty()) {
            Reply first = Reply::text(200, script, {{"ETag", "\"big\""}});
            first.dropAfter = 60000;
            return first;
        }
        const std::size_t from = std::stoul(range.substr(6));
        return Reply::text(
            206, script.substr(from),
            {{"ETag", "\"big\""},
             {"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(script.size() - 1) +
                                   "/" + std::to_string(script.size())}});
    });
    start(server.url("/s/index.html"));
    ASSERT_TRUE(pumpFor([&] { return count("@onState") >= 2; })) << testing::PrintToString(events);
    ASSERT_EQ(server.count("/s/big.js"), 2u);
    EXPECT_EQ(server.requestsFor("/s/big.js")[1].header("Range"), "bytes=60000-");
    EXPECT_EQ(evalScript("String(window.ran)"), "1");
}
