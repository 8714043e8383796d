// Many transfers at once share a few kept-open connections per server: the
// rest wait in order, a transfer someone blocks on never waits, servers that
// never answer hold no other server's transfers and no other pool's, and the
// wait for a connection counts toward a transfer's time-out.
#include "platform/foundation/RunLoop.h"
#include "platform/net/UrlSession.h"
#include "support/HangLimit.h"
#include "support/http/CountingServer.h"
#include "support/http/StalledServers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace platform;
using nimbotest::CountingServer;
using nimbotest::StalledServers;

namespace {

struct Outcome {
    bool done = false;
    UrlErrorCode code = UrlErrorCode::Unknown;
    long status = 0;
    std::string body;
};

// Transfers on one session, each ending in an Outcome.
class Batch {
public:
    explicit Batch(UrlSessionConfiguration config = {})
        : session_(UrlSession::create(config, nullptr, mainQueue())) {}
    ~Batch() { session_->invalidateAndCancel(); }

    std::shared_ptr<Outcome> start(const std::string& url, bool unqueued = false, double timeout = 0) {
        auto outcome = std::make_shared<Outcome>();
        UrlRequest request;
        request.url = url;
        request.unqueued = unqueued;
        request.timeoutInterval = timeout;
        auto task = session_->dataTask(
            request, [outcome](std::string data, const UrlResponse* response, const UrlError& error) {
                outcome->done = true;
                outcome->code = error.code;
                outcome->status = response ? response->statusCode : 0;
                outcome->body = std::move(data);
            });
        task->resume();
        outcomes_.push_back(outcome);
        return outcome;
    }
    std::size_t finished() const {
        std::size_t n = 0;
        for (const auto& o : outcomes_)
            n += o->done ? 1 : 0;
        return n;
    }
    bool allFinished() const { return finished() == outcomes_.size(); }
    const std::vector<std::shared_ptr<Outcome>>& outcomes() const { return outcomes_; }

private:
    std::shared_ptr<UrlSession> session_;
    std::vector<std::shared_ptr<Outcome>> outcomes_;
};

bool runUntil(const std::function<bool()>& done) {
    return RunLoop::main().runUntil(done, nimbotest::kHangLimit);
}

CountingServer::Answer gatedText(const std::string& target) {
    CountingServer::Answer a;
    a.body = "body of " + target;
    a.gated = true;
    return a;
}

CountingServer::Answer text(const std::string& target) {
    CountingServer::Answer a;
    a.body = "body of " + target;
    return a;
}

} // namespace

TEST(ConnectionLimit, ManyTransfersToOneServerShareSixKeptConnectionsInOrder) {
    CountingServer server;
    server.route("/r/", gatedText);
    constexpr int kTransfers = 300;
    Batch batch;
    for (int i = 0; i < kTransfers; ++i)
        batch.start(server.url("/r/" + std::to_string(i)));

    // The first six hold every connection; nothing else goes out.
    ASSERT_TRUE(
        server.waitFor([&] { return server.held() == kConnectionsPerServer; }, nimbotest::kHangLimit));
    std::vector<std::string> first = server.targets();
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::string>{"/r/0", "/r/1", "/r/2", "/r/3", "/r/4", "/r/5"}));
    EXPECT_EQ(server.openNow(), kConnectionsPerServer);
    EXPECT_EQ(batch.finished(), 0u);

    server.openGate();
    ASSERT_TRUE(runUntil([&] { return batch.allFinished(); }));
    for (int i = 0; i < kTransfers; ++i) {
        const auto& o = *batch.outcomes()[i];
        EXPECT_EQ(o.code, UrlErrorCode::None) << i;
        EXPECT_EQ(o.body, "body of /r/" + std::to_string(i));
    }
    EXPECT_LE(server.peakOpen(), kConnectionsPerServer);
    // Kept open and used again rather than one connection a transfer.
    EXPECT_LE(server.accepted(), kConnectionsPerServer);

    // In order: a transfer goes out only after every earlier one but the
    // few still in flight on the other connections.
    const std::vector<std::string> arrived = server.targets();
    ASSERT_EQ(arrived.size(), static_cast<std::size_t>(kTransfers));
    for (int at = 0; at < kTransfers; ++at) {
        const int index = std::stoi(arrived[at].substr(3));
        EXPECT_LT(index, at + kConnectionsPerServer) << arrived[at] << " arrived " << at << "th";
    }
}

TEST(ConnectionLimit, ATransferSomeoneWaitsForGoesOutPastTheQueue) {
    CountingServer server;
    server.route("/held/", gatedText);
    server.route("/now", text);
    Batch batch;
    for (int i = 0; i < 40; ++i)
        batch.start(server.url("/held/" + std::to_string(i)));
    ASSERT_TRUE(
        server.waitFor([&] { return server.held() == kConnectionsPerServer; }, nimbotest::kHangLimit));

    Batch urgent;
    auto now = urgent.start(server.url("/now"), true);
    ASSERT_TRUE(runUntil([&] { return now->done; }));
    EXPECT_EQ(now->code, UrlErrorCode::None);
    EXPECT_EQ(now->body, "body of /now");
    EXPECT_EQ(batch.finished(), 0u) << "the queued transfers are still held";
    EXPECT_EQ(server.held(), kConnectionsPerServer);

    server.openGate();
    ASSERT_TRUE(runUntil([&] { return batch.allFinished(); }));
    for (const auto& o : batch.outcomes())
        EXPECT_EQ(o->code, UrlErrorCode::None);
    EXPECT_LE(server.peakOpen(), kConnectionsPerServer + 1);
}

TEST(ConnectionLimit, OneServersFullConnectionsHoldNoOtherServersTransfers) {
    CountingServer busy, other;
    busy.route("/", gatedText);
    other.route("/", text);
    Batch batch;
    for (int i = 0; i < 30; ++i)
        batch.start(busy.url("/b/" + std::to_string(i)));
    ASSERT_TRUE(busy.waitFor([&] { return busy.held() == kConnectionsPerServer; }, nimbotest::kHangLimit));

    Batch second;
    for (int i = 0; i < 30; ++i)
        second.start(other.url("/o/" + std::to_string(i)));
    ASSERT_TRUE(runUntil([&] { return second.allFinished(); }));
    for (const auto& o : second.outcomes())
        EXPECT_EQ(o->code, UrlErrorCode::None);
    EXPECT_EQ(batch.finished(), 0u);
    EXPECT_LE(other.peakOpen(), kConnectionsPerServer);

    busy.openGate();
    ASSERT_TRUE(runUntil([&] { return batch.allFinished(); }));
    EXPECT_LE(busy.peakOpen(), kConnectionsPerServer);
}

// Servers that accept and never answer hold their own queues only: with 8
// and with 60 of them, six transfers each and more waiting, transfers to
// other servers go out at once.
TEST(ConnectionLimit, StalledServersHoldUpOnlyTheirOwnQueues) {
    for (const int stalledCount : {8, 60}) {
        SCOPED_TRACE(std::to_string(stalledCount) + " stalled servers");
        StalledServers stalled(stalledCount);
        Batch held;
        for (int s = 0; s < stalledCount; ++s)
            for (int i = 0; i < kConnectionsPerServer + 2; ++i)
                held.start(stalled.url(s, "/" + std::to_string(i)));
        // Every stalled server has its own connections, and the shared ones
        // are all taken.
        const int expected = std::min(stalledCount * kConnectionsPerServer,
                                      stalledCount * kConnectionsOfItsOwn + kSharedConnections);
        ASSERT_TRUE(stalled.waitFor([&] { return stalled.heldInAll() == expected; }, nimbotest::kHangLimit))
            << stalled.heldInAll();
        for (int s = 0; s < stalledCount; ++s)
            EXPECT_GE(stalled.held(s), kConnectionsOfItsOwn) << "server " << s;

        // The other server holds its answers until all the transfers have
        // come: answered at once, the first could free its connection for
        // the next on a busy machine, and they would not be seen together.
        CountingServer other;
        other.route("/", [](const std::string& target) {
            CountingServer::Answer a = text(target);
            a.gated = true;
            return a;
        });
        Batch fresh;
        const auto started = std::chrono::steady_clock::now();
        for (int i = 0; i < kConnectionsOfItsOwn; ++i)
            fresh.start(other.url("/o/" + std::to_string(i)));
        ASSERT_TRUE(runUntil([&] { return other.held() == kConnectionsOfItsOwn; }))
            << other.held() << " of the transfers reached the other server together";
        other.openGate();
        ASSERT_TRUE(runUntil([&] { return fresh.allFinished(); }));
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        for (const auto& o : fresh.outcomes())
            EXPECT_EQ(o->code, UrlErrorCode::None);
        EXPECT_EQ(other.peakOpen(), kConnectionsOfItsOwn) << "both went out at once";
        EXPECT_EQ(held.finished(), 0u);
        std::printf("[ figures ] %d stalled servers: %d transfers to another server took %lld ms\n",
                    stalledCount, kConnectionsOfItsOwn, static_cast<long long>(took.count()));
    }
}

// However many servers stall, a pool never holds more than its bound of
// connections; the other pools' transfers (the account SDK's, the shell's)
// do not wait for them, not even to a server whose connections the first
// pool fills.
TEST(ConnectionLimit, APoolHoldsAtMostItsBoundAndOtherPoolsNeverWaitForIt) {
    constexpr int kStalled = (kConnectionsInPool - kSharedConnections) / kConnectionsOfItsOwn + 10;
    StalledServers stalled(kStalled);
    CountingServer busy;
    busy.route("/", gatedText);
    UrlSessionConfiguration game;
    game.connectionPool = "game";
    Batch held(game);
    for (int i = 0; i < kConnectionsPerServer + 2; ++i)
        held.start(busy.url("/busy/" + std::to_string(i)));
    ASSERT_TRUE(busy.waitFor([&] { return busy.held() == kConnectionsPerServer; }, nimbotest::kHangLimit));
    for (int s = 0; s < kStalled; ++s)
        for (int i = 0; i < kConnectionsOfItsOwn + 1; ++i)
            held.start(stalled.url(s, "/" + std::to_string(i)));
    ASSERT_TRUE(
        stalled.waitFor([&] { return stalled.heldInAll() + kConnectionsPerServer == kConnectionsInPool; },
                        nimbotest::kHangLimit))
        << stalled.heldInAll();

    CountingServer other;
    other.route("/", text);
    auto waits = held.start(other.url("/game"));

    std::vector<std::unique_ptr<Batch>> pools;
    for (const char* pool : {"", "account", "shell"}) {
        SCOPED_TRACE(std::string("pool \"") + pool + "\"");
        UrlSessionConfiguration own;
        own.connectionPool = pool;
        pools.push_back(std::make_unique<Batch>(own));
        auto elsewhere = pools.back()->start(other.url(std::string("/") + pool));
        // The game's full server takes this pool's transfer on a connection
        // more; it is held like the game's, but it went out.
        const int heldBefore = busy.held();
        pools.back()->start(busy.url(std::string("/same/") + pool));
        ASSERT_TRUE(runUntil([&] { return elsewhere->done; }));
        EXPECT_EQ(elsewhere->code, UrlErrorCode::None);
        EXPECT_EQ(elsewhere->body, std::string("body of /") + pool);
        EXPECT_TRUE(busy.waitFor([&] { return busy.held() == heldBefore + 1; }, nimbotest::kHangLimit));
    }
    EXPECT_FALSE(waits->done) << "the game's own bound is full";
    EXPECT_EQ(stalled.heldInAll() + kConnectionsPerServer, kConnectionsInPool);
    busy.openGate();
    for (const auto& batch : pools)
        ASSERT_TRUE(runUntil([&] { return batch->allFinished(); }));
    for (const auto& batch : pools)
        for (const auto& o : batch->outcomes())
            EXPECT_EQ(o->code, UrlErrorCode::None);
}

// The wait for a connection counts toward a request's time-out and toward
// the whole time a session allows: a queued transfer times out when it was
// asked to, and one whose time is not up goes out once a connection frees.
TEST(ConnectionLimit, WaitingForAConnectionCountsTowardTheTimeOuts) {
    CountingServer server;
    server.route("/held/", gatedText);
    server.route("/quick", text);
    Batch holders;
    for (int i = 0; i < kConnectionsPerServer; ++i)
        holders.start(server.url("/held/" + std::to_string(i)));
    ASSERT_TRUE(
        server.waitFor([&] { return server.held() == kConnectionsPerServer; }, nimbotest::kHangLimit));

    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    Batch waiting;
    auto impatient = waiting.start(server.url("/quick?impatient"), false, 1.0);
    auto patient = waiting.start(server.url("/quick?patient"), false, 600);
    UrlSessionConfiguration bounded;
    bounded.timeoutIntervalForResource = 1.5;
    Batch whole(bounded);
    auto limited = whole.start(server.url("/quick?limited"));

    Clock::time_point impatientEnd, limitedEnd;
    ASSERT_TRUE(runUntil([&] {
        if (impatient->done && impatientEnd == Clock::time_point())
            impatientEnd = Clock::now();
        if (limited->done && limitedEnd == Clock::time_point())
            limitedEnd = Clock::now();
        return impatient->done && limited->done;
    }));
    EXPECT_EQ(impatient->code, UrlErrorCode::TimedOut);
    EXPECT_EQ(limited->code, UrlErrorCode::TimedOut);
    const auto ms = [&](Clock::time_point end) {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - started).count());
    };
    std::printf(
        "[ figures ] queued transfers timed out after %lld ms (time-out 1 s) and %lld ms (whole 1.5 s)\n",
        ms(impatientEnd), ms(limitedEnd));
    EXPECT_GE(ms(impatientEnd), 1000);
    EXPECT_GE(ms(limitedEnd), 1500);
    EXPECT_FALSE(patient->done);

    server.openGate();
    ASSERT_TRUE(runUntil([&] { return patient->done && holders.allFinished(); }));
    EXPECT_EQ(patient->code, UrlErrorCode::None);
    EXPECT_EQ(patient->body, "body of /quick?patient");
    for (const auto& t : server.targets()) {
        EXPECT_NE(t, "/quick?limited") << "a transfer that timed out while waiting never went out";
        EXPECT_NE(t, "/quick?impatient") << "a transfer that timed out while waiting never went out";
    }
}

// A suspended task for the gated "/held/<i>" that records how it ended.
static std::shared_ptr<UrlSessionDataTask> heldTask(UrlSession& session, CountingServer& server, int i,
                                                    const std::shared_ptr<Outcome>& outcome) {
    UrlRequest request;
    request.url = server.url("/held/" + std::to_string(i));
    return session.dataTask(request, [outcome](std::string, const UrlResponse*, const UrlError& error) {
        outcome->done = true;
        outcome->code = error.code;
    });
}

TEST(ConnectionLimit, ACancelledWaitingTransferEndsAndLeavesTheQueue) {
    CountingServer server;
    server.route("/held/", gatedText);
    auto session = UrlSession::create({}, nullptr, mainQueue());
    std::vector<std::shared_ptr<UrlSessionDataTask>> tasks;
    std::vector<std::shared_ptr<Outcome>> outcomes;
    for (int i = 0; i < 10; ++i) {
        outcomes.push_back(std::make_shared<Outcome>());
        tasks.push_back(heldTask(*session, server, i, outcomes.back()));
        tasks.back()->resume();
    }
    ASSERT_TRUE(
        server.waitFor([&] { return server.held() == kConnectionsPerServer; }, nimbotest::kHangLimit));
    tasks[8]->cancel();
    ASSERT_TRUE(runUntil([&] { return outcomes[8]->done; }));
    EXPECT_EQ(outcomes[8]->code, UrlErrorCode::Cancelled);

    server.openGate();
    ASSERT_TRUE(runUntil([&] {
        return std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o->done; });
    }));
    for (int i = 0; i < 10; ++i) {
        if (i != 8) {
            EXPECT_EQ(outcomes[i]->code, UrlErrorCode::None) << i;
        }
    }
    const auto targets = server.targets();
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/held/8"), 0);
    EXPECT_EQ(targets.size(), 9u);
    session->invalidateAndCancel();
}

// A cancel from another thread can come between a resume and the transfer
// thread's start of it; the task must end Cancelled then too, not go out
// and wait for an answer.
TEST(ConnectionLimit, ACancelFromAnotherThreadAsTheTransferIsResumedEndsIt) {
    CountingServer server;
    server.route("/held/", gatedText);
    auto session = UrlSession::create({}, nullptr, mainQueue());
    constexpr int kTasks = 300;
    std::vector<std::shared_ptr<UrlSessionDataTask>> tasks;
    std::vector<std::shared_ptr<Outcome>> outcomes;
    for (int i = 0; i < kTasks; ++i) {
        outcomes.push_back(std::make_shared<Outcome>());
        tasks.push_back(heldTask(*session, server, i, outcomes.back()));
    }
    // Each cancel follows its resume as closely as it can.
    std::thread canceller([&] {
        for (const auto& task : tasks) {
            while (task->state() == UrlSessionDataTask::State::Suspended)
                std::this_thread::yield();
            task->cancel();
        }
    });
    for (const auto& task : tasks)
        task->resume();
    canceller.join();
    ASSERT_TRUE(runUntil([&] {
        return std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o->done; });
    }));
    for (int i = 0; i < kTasks; ++i)
        EXPECT_EQ(outcomes[i]->code, UrlErrorCode::Cancelled) << i;
    session->invalidateAndCancel();
}
