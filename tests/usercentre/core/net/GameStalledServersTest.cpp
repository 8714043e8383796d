// A login and a payment of the account SDK against the stand-in user-centre
// server, and a download of the shell's, in the process whose game has 8,
// 60 or enough to fill all its connections of servers that accept its
// requests and never answer: they go out at once on connections of their
// own instead of waiting for the game's.
#include "app/net/HttpClient.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/core/AsyncTaskPool.h"
#include "engine/services/files/FileSystem.h"
#include "engine/services/network/Network.h"
#include "platform/net/UrlSession.h"
#include "support/http/CountingServer.h"
#include "support/http/StalledServers.h"
#include "usercentre/core/uctest/StandInTest.h"

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;
using nimbotest::StalledServers;

long long msSince(Clock::time_point start) {
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The game's requests are never answered; nothing is heard.
class Unheard : public nimbo::NetworkTaskListener {
public:
    void onSuccess(const std::string&, const std::string&) override {}
    void onError(const std::string&) override {}
    void onTimeout(const std::string&) override {}
    void onHeader(const std::string&, int) override {}
};

class GameStalledServers : public uctest::StandInTest {
protected:
    nimbotest::TempDir work;
    std::unique_ptr<nimbo::Network> game;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(uctest::StandInTest::SetUp());
        nimbo::RuntimeOptions::clear();
        nimbo::FileSystem::reset();
        nimbo::FileSystem::setWorkDirectory(work.path().string());
        nimbo::AsyncTaskPool::create();
    }
    void TearDown() override {
        if (game)
            game->stop();
        game.reset();
        nimbo::AsyncTaskPool::destroy();
        nimbo::RuntimeOptions::clear();
        uctest::StandInTest::TearDown();
    }

    // The game sends six requests and two more to every stalled server, as
    // a page's requests and pictures; returns once they hold connections.
    void stallTheGame(StalledServers& stalled) {
        game = std::make_unique<nimbo::Network>(nullptr);
        game->start();
        game->cache().setPageUrl(stalled.url(0, "/index.html"));
        for (int s = 0; s < stalled.count(); ++s) {
            for (int i = 0; i < platform::kConnectionsPerServer + 2; ++i) {
                auto request = std::make_unique<nimbo::RequestInfo>();
                request->url = stalled.url(s, "/r/" + std::to_string(i));
                request->method = i % 2 ? nimbo::METHOD_CACHED_GET : nimbo::METHOD_GET;
                game->send(std::move(request), std::make_unique<Unheard>());
            }
        }
        const int expected = heldBy(stalled.count());
        ASSERT_TRUE(stalled.waitFor([&] { return stalled.heldInAll() == expected; }, nimbotest::kHangLimit))
            << stalled.heldInAll() << " of " << expected;
    }

    // The connections the game's pool gives that many stalled servers.
    static int heldBy(int servers) {
        return std::min({servers * platform::kConnectionsPerServer,
                         servers * platform::kConnectionsOfItsOwn + platform::kSharedConnections,
                         platform::kConnectionsInPool});
    }
};

} // namespace

TEST_F(GameStalledServers, LoginPaymentAndTheShellsDownloadGoOutAtOnce) {
    nimbotest::CountingServer updates;
    updates.route("/version.json", [](const std::string&) {
        nimbotest::CountingServer::Answer a;
        a.body = "{\"version\":\"2.0\"}";
        a.type = "application/json";
        return a;
    });
    // The last count fills every connection the game may have.
    constexpr int kFillingThePool =
        (platform::kConnectionsInPool - platform::kSharedConnections) / platform::kConnectionsOfItsOwn + 10;
    for (const int stalledCount : {8, 60, kFillingThePool}) {
        SCOPED_TRACE(std::to_string(stalledCount) + " stalled servers");
        StalledServers stalled(stalledCount);
        stallTheGame(stalled);

        auto start = Clock::now();
        ASSERT_TRUE(login("player01", "secret1").ok);
        const long long loginMs = msSince(start);
        // The game's role: the account's sub-account, which pays.
        standIn->answer("loginxiao/xiaohao", {{"z", "player01"}});
        share().setUserName(std::string("player01"));
        share().setSubUserName(std::string("player01_1"));
        start = Clock::now();
        const auto paid = payCoins("10", "stalled-" + std::to_string(stalledCount));
        const long long payMs = msSince(start);
        EXPECT_EQ(paid.order.rfind("SO", 0), 0u) << (paid.ok ? paid.order : "failed: " + paid.message);

        HttpClient shell;
        HttpResponse version;
        bool fetched = false;
        start = Clock::now();
        shell.get(
            updates.url("/version.json"),
            [](platform::Task task) { platform::RunLoop::main().post(std::move(task)); },
            [&](HttpResponse response) {
                version = std::move(response);
                fetched = true;
            });
        waitFor([&] { return fetched; });
        const long long shellMs = msSince(start);
        EXPECT_TRUE(version.ok()) << version.describe();
        EXPECT_EQ(version.body, "{\"version\":\"2.0\"}");

        std::printf("[ figures ] %d stalled game servers (%d connections held): SDK login %lld ms, "
                    "payment %lld ms, shell's download %lld ms\n",
                    stalledCount, stalled.heldInAll(), loginMs, payMs, shellMs);
        // Each went out while the game's connections were all still held.
        EXPECT_EQ(stalled.heldInAll(), heldBy(stalledCount));
        game->stop();
        game.reset();
    }
    int payments = 0;
    for (const auto& e : standIn->events())
        payments += e.kind == "payment";
    EXPECT_EQ(payments, 3);
}
