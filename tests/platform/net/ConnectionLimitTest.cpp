// Many transfers at once share a few kept-open connections per server: the
// rest wait in order, a transfer someone blocks on never waits, one server's
// full connections never hold another's transfers, and waiting for a
// connection does not count as a stalled transfer.
#include "platform/foundation/RunLoop.h"
#include "platform/net/UrlSession.h"
#include "support/HangLimit.h"
#include "support/http/CountingServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace platform;
using nimbotest::CountingServer;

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

TEST(ConnectionLimit, AllServersTogetherKeepWithinTheWholeBound) {
    constexpr int kServers = kConnectionsInAll / kConnectionsPerServer + 2;
    std::vector<std::unique_ptr<CountingServer>> servers;
    Batch batch;
    for (int s = 0; s < kServers; ++s) {
        servers.push_back(std::make_unique<CountingServer>());
        servers.back()->route("/", gatedText);
        for (int i = 0; i < kConnectionsPerServer + 2; ++i)
            batch.start(servers.back()->url("/" + std::to_string(i)));
    }
    auto sum = [&](int (CountingServer::*count)() const) {
        int n = 0;
        for (const auto& server : servers)
            n += ((*server).*count)();
        return n;
    };
    ASSERT_TRUE(runUntil([&] { return sum(&CountingServer::held) == kConnectionsInAll; }));
    EXPECT_EQ(sum(&CountingServer::openNow), kConnectionsInAll);
    // The servers asked first have their connections; the last ones wait.
    for (int s = 0; s < kServers; ++s)
        EXPECT_EQ(servers[s]->accepted(),
                  s < kConnectionsInAll / kConnectionsPerServer ? kConnectionsPerServer : 0)
            << "server " << s;

    for (auto& server : servers)
        server->openGate();
    ASSERT_TRUE(runUntil([&] { return batch.allFinished(); }));
    for (const auto& o : batch.outcomes())
        EXPECT_EQ(o->code, UrlErrorCode::None);
    for (const auto& server : servers)
        EXPECT_LE(server->peakOpen(), kConnectionsPerServer);
}

// A request's own time-out counts from when it has a connection; the whole
// time a session allows counts from the start, waiting included.
TEST(ConnectionLimit, WaitingForAConnectionIsNoStallButCountsInTheWholeTime) {
    CountingServer server;
    server.route("/held/", gatedText);
    server.route("/quick", text);
    Batch holders;
    for (int i = 0; i < kConnectionsPerServer; ++i)
        holders.start(server.url("/held/" + std::to_string(i)));
    ASSERT_TRUE(
        server.waitFor([&] { return server.held() == kConnectionsPerServer; }, nimbotest::kHangLimit));

    Batch waiting;
    auto patient = waiting.start(server.url("/quick?patient"), false, 1.0);
    UrlSessionConfiguration bounded;
    bounded.timeoutIntervalForResource = 2.5;
    Batch whole(bounded);
    auto limited = whole.start(server.url("/quick?limited"));

    // The whole time runs out while both still wait: the patient one has
    // waited longer than its own time-out by then.
    ASSERT_TRUE(runUntil([&] { return limited->done; }));
    EXPECT_EQ(limited->code, UrlErrorCode::TimedOut);
    EXPECT_FALSE(patient->done);

    server.openGate();
    ASSERT_TRUE(runUntil([&] { return patient->done && holders.allFinished(); }));
    EXPECT_EQ(patient->code, UrlErrorCode::None);
    EXPECT_EQ(patient->body, "body of /quick?patient");
    for (const auto& t : server.targets())
        EXPECT_NE(t, "/quick?limited") << "a transfer that timed out while waiting never went out";
}

TEST(ConnectionLimit, ACancelledWaitingTransferEndsAndLeavesTheQueue) {
    CountingServer server;
    server.route("/held/", gatedText);
    auto session = UrlSession::create({}, nullptr, mainQueue());
    std::vector<std::shared_ptr<UrlSessionDataTask>> tasks;
    std::vector<std::shared_ptr<Outcome>> outcomes;
    for (int i = 0; i < 10; ++i) {
        auto outcome = std::make_shared<Outcome>();
        UrlRequest request;
        request.url = server.url("/held/" + std::to_string(i));
        tasks.push_back(
            session->dataTask(request, [outcome](std::string, const UrlResponse*, const UrlError& error) {
                outcome->done = true;
                outcome->code = error.code;
            }));
        tasks.back()->resume();
        outcomes.push_back(outcome);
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
    for (int i = 0; i < 10; ++i)
        if (i != 8)
            EXPECT_EQ(outcomes[i]->code, UrlErrorCode::None) << i;
    const auto targets = server.targets();
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/held/8"), 0);
    EXPECT_EQ(targets.size(), 9u);
    session->invalidateAndCancel();
}
