// Servers that accept a game's requests and never answer hold up only their
// own requests: with 8 and with 60 of them, six requests each and more
// waiting, a request and a picture from another server and a request to the
// page's own server are answered at once; a request that waits for a
// connection times out when its time-out says, the default one included.
#include "support/http/StalledServers.h"
#include "NetworkFixture.h"
#include "support/http/CountingServer.h"

#include <chrono>
#include <cstdio>

using namespace nimbotest;
using nimbo::METHOD_CACHED_GET;
using nimbo::METHOD_GET;

namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start) {
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class StalledServersTest : public NetworkTest {
protected:
    // Six requests to each stalled server, and two more that wait for a
    // connection; returns once every server holds its own connections.
    std::vector<std::shared_ptr<Heard>> stall(StalledServers& stalled) {
        std::vector<std::shared_ptr<Heard>> heard;
        for (int s = 0; s < stalled.count(); ++s) {
            for (int i = 0; i < platform::kConnectionsPerServer + 2; ++i) {
                heard.emplace_back();
                const bool picture = i % 2 == 1;
                auto r = request(stalled.url(s, (picture ? "/p/" : "/x/") + std::to_string(i)),
                                 picture ? METHOD_CACHED_GET : METHOD_GET);
                // Held for the whole test, whatever the default time-out.
                r->timeout = 3600 * 1000;
                send(std::move(r), heard.back());
            }
        }
        const int expected =
            std::min(stalled.count() * platform::kConnectionsPerServer,
                     stalled.count() * platform::kConnectionsOfItsOwn + platform::kSharedConnections);
        EXPECT_TRUE(stalled.waitFor([&] { return stalled.heldInAll() == expected; }, kHangLimit))
            << stalled.heldInAll() << " of " << expected;
        return heard;
    }
};

} // namespace

TEST_F(StalledServersTest, AnotherServersRequestAndPictureAndThePagesOwnServerAreAnsweredAtOnce) {
    server.route("/g/own", [](const SeenRequest&) { return Reply::text(200, "own answer"); });

    for (const int stalledCount : {8, 60}) {
        SCOPED_TRACE(std::to_string(stalledCount) + " stalled servers");
        // The other server holds both answers until both requests have come:
        // answered at once, the first could free its connection for the
        // second on a busy machine, and the two would not be seen together.
        CountingServer other;
        other.route("/api",
                    [](const std::string&) { return answer("{\"ok\":1}", "application/json", true); });
        other.route("/pic.png",
                    [](const std::string&) { return answer("picture bytes", "image/png", true); });
        StalledServers stalled(stalledCount);
        auto held = stall(stalled);

        const auto start = Clock::now();
        std::shared_ptr<Heard> xhr, picture, own;
        send(request(other.url("/api?n=" + std::to_string(stalledCount)), METHOD_GET), xhr);
        send(request(other.url("/pic.png?n=" + std::to_string(stalledCount))), picture);
        send(request(server.url("/g/own?n=" + std::to_string(stalledCount)), METHOD_GET), own);
        ASSERT_TRUE(pumpUntil([&] { return other.held() == 2; }))
            << other.held() << " of the request and the picture reached the other server together";
        other.openGate();
        long long xhrMs = -1, pictureMs = -1, ownMs = -1;
        ASSERT_TRUE(pumpUntil([&] {
            if (xhr->done && xhrMs < 0)
                xhrMs = msSince(start);
            if (picture->done && pictureMs < 0)
                pictureMs = msSince(start);
            if (own->done && ownMs < 0)
                ownMs = msSince(start);
            return xhr->done && picture->done && own->done;
        }));
        std::printf("[ figures ] %d stalled servers: other server's request %lld ms, picture %lld ms, "
                    "page's own server %lld ms\n",
                    stalledCount, xhrMs, pictureMs, ownMs);
        EXPECT_EQ(xhr->last(), "data");
        EXPECT_EQ(xhr->data, "{\"ok\":1}");
        EXPECT_EQ(picture->last(), "success");
        EXPECT_EQ(fileText(picture->path), "picture bytes");
        EXPECT_EQ(own->last(), "data");
        EXPECT_EQ(own->data, "own answer");
        EXPECT_EQ(other.peakOpen(), 2) << "the request and the picture went out together";
        for (const auto& h : held)
            EXPECT_FALSE(h->done);
        network->stop();
        startNetwork();
    }
}

// The script's time-out (XMLHttpRequest.timeout) and the manager's default
// time-out both count the wait for a connection.
TEST_F(StalledServersTest, AQueuedRequestTimesOutOnTime) {
    nimbo::RuntimeOptions::set("defaultTimeout", "1500");
    startNetwork();
    StalledServers stalled(1);
    auto held = stall(stalled);

    const auto start = Clock::now();
    auto scripted = request(stalled.url(0, "/scripted"), METHOD_GET);
    scripted->timeout = 1000;
    scripted->totalTimeout = 1000;
    std::shared_ptr<Heard> scriptedHeard, defaultHeard;
    send(std::move(scripted), scriptedHeard);
    send(request(stalled.url(0, "/default"), METHOD_GET), defaultHeard);
    long long scriptedMs = -1, defaultMs = -1;
    ASSERT_TRUE(pumpUntil([&] {
        if (scriptedHeard->done && scriptedMs < 0)
            scriptedMs = msSince(start);
        if (defaultHeard->done && defaultMs < 0)
            defaultMs = msSince(start);
        return scriptedHeard->done && defaultHeard->done;
    }));
    std::printf("[ figures ] queued requests timed out after %lld ms (time-out 1000 ms) and %lld ms "
                "(default time-out 1500 ms)\n",
                scriptedMs, defaultMs);
    EXPECT_EQ(scriptedHeard->last(), "timeout");
    EXPECT_EQ(defaultHeard->last(), "timeout");
    // Not before their time; and the stalled server answers nothing while
    // it holds its connections, so both ends were the time-outs' own.
    EXPECT_GE(scriptedMs, 1000);
    EXPECT_GE(defaultMs, 1500);
    EXPECT_EQ(stalled.held(0), platform::kConnectionsPerServer) << "neither went out";
}
