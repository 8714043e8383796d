/*
 * Gives each test its own directories, loopback server and running manager, and turns callbacks
 * into plain data that can be compared. A request built by request() goes out through send() or
 * fetch(), its listener writes into a shared Heard, and pump() turns the main thread until that
 * record is complete. Options, file system, task pool, log sink and limits are static, so SetUp
 * and TearDown put them into a known state around each test. The manager must be gone before
 * TearDown takes away what it works with.
 */
#pragma once
// A network manager over a scratch work directory and bundle, a loopback
// server, and listeners that record what they hear.
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/core/AsyncTaskPool.h"
#include "engine/runtime/core/MainThreadPump.h"
#include "engine/services/files/FileSystem.h"
#include "engine/services/network/HttpRequest_oc_impl.h"
#include "engine/services/network/Network.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/LoopbackHttpServer.h"
#include "support/Files.h"
#include "support/HangLimit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace nimbotest {

// What one request's listener heard, kept after the manager deletes it.
struct Heard {
    std::vector<std::string> events; // "header", "success", "data", "error", "timeout", "abort"
    // Stays -1 until a header is heard, which no HTTP status can be mistaken for.
    int headerStatus = -1;
    std::string headersJson;
    std::string url, path, data, errorJson;
    int progressCalls = 0;
    int64_t lastLoaded = 0, lastTotal = 0;
    // Set by the callbacks that end a request, not by header or progress. The listener's
    // destructor sets deleted separately, so a test can tell an answered request from one whose
    // listener has also been released.
    bool done = false;
    bool deleted = false;
    bool has(const std::string& e) const {
        return std::find(events.begin(), events.end(), e) != events.end();
    }
    std::string last() const { return events.empty() ? std::string() : events.back(); }
};

class RecordingListener : public nimbo::NetworkTaskListener {
public:
    explicit RecordingListener(std::shared_ptr<Heard> heard) : heard_(std::move(heard)) {}
    ~RecordingListener() override { heard_->deleted = true; }
    void onSuccess(const std::string& url, const std::string& path) override {
        heard_->events.push_back("success");
        heard_->url = url;
        heard_->path = path;
        heard_->done = true;
    }
    // Copies the bytes, so the record does not depend on the buffer after the call. A second call
    // would replace the data, not append to it.
    void onData(const std::string& url, const uint8_t* bytes, uint64_t length, bool) override {
        heard_->events.push_back("data");
        heard_->url = url;
        heard_->data.assign(reinterpret_cast<const char*>(bytes), length);
        heard_->done = true;
    }
    void onError(const std::string& json) override {
        heard_->events.push_back("error");
        heard_->errorJson = json;
        heard_->done = true;
    }
    // Shares errorJson with onError; only the event name tells the two endings apart.
    void onTimeout(const std::string& json) override {
        heard_->events.push_back("timeout");
        heard_->errorJson = json;
        heard_->done = true;
    }
    void onHeader(const std::string& json, int status) override {
        heard_->events.push_back("header");
        heard_->headersJson = json;
        heard_->headerStatus = status;
    }
    // Counted apart from events, because the number of progress reports varies with how the bytes
    // arrive and would spoil exact comparisons of the event list.
    void onProgress(int64_t loaded, int64_t total) override {
        ++heard_->progressCalls;
        heard_->lastLoaded = loaded;
        heard_->lastTotal = total;
    }
    void onAbort() override {
        heard_->events.push_back("abort");
        heard_->done = true;
    }

private:
    std::shared_ptr<Heard> heard_;
};

class NetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        nimbo::RuntimeOptions::clear();
        work = tmp.path() / "work";
        bundle = tmp.path() / "bundle";
        // Only created here. A test that wants it used sets the preloadPath option and then calls
        // startNetwork() again.
        preload = tmp.path() / "preload";
        std::filesystem::create_directories(work);
        std::filesystem::create_directories(bundle / "game");
        std::filesystem::create_directories(preload);
        platform::Bundle::setMainResourcePath(bundle);
        nimbo::FileSystem::reset();
        nimbo::FileSystem::clearPackages();
        nimbo::FileSystem::setWorkDirectory(work.string());
        nimbo::AsyncTaskPool::create();
        boardLines = std::make_shared<std::vector<std::string>>();
        // The sink captures its own shared pointer rather than the fixture, so the lines stay
        // valid for as long as the sink exists.
        auto lines = boardLines;
        nimbo::Network::setBoardLog([lines](int, const std::string& text) { lines->push_back(text); });
        startNetwork();
    }

    void TearDown() override {
        // Goes first, while the log sink, the task pool and the packages are still in place.
        network.reset();
        nimbo::Network::setBoardLog({});
        // Limits are static and would carry over into the next test: 2^30 bytes and 262144 bytes
        // are set again after a test has lowered them.
        nimbo::HttpRequest_oc_impl::setLimits(int64_t(1) << 30, 256 * 1024);
        nimbo::ResourceCache::setMaxBytesForTesting(0);
        nimbo::AsyncTaskPool::destroy();
        nimbo::FileSystem::clearPackages();
        nimbo::RuntimeOptions::clear();
    }

    // A fresh manager (and so a fresh resolution memo) for the same files.
    void startNetwork(const std::string& pagePath = "/g/index.html") {
        // The assignment below builds the new manager before it destroys the old one, so the old
        // one is stopped explicitly to keep two from running at once.
        if (network)
            network->stop();
        network = std::make_unique<nimbo::Network>(nullptr);
        network->start();
        network->cache().setPageUrl(server.url(pagePath));
    }

    // Runs main-thread work until the request has ended.
    bool pump(const std::shared_ptr<Heard>& heard, std::chrono::milliseconds limit = nimbotest::kHangLimit) {
        return pumpUntil([&] { return heard->done && heard->deleted; }, limit);
    }
    bool pumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = nimbotest::kHangLimit) {
        return pumpMainThreadUntil(done, limit);
    }

    std::unique_ptr<nimbo::RequestInfo> request(const std::string& url,
                                                uint32_t method = nimbo::METHOD_CACHED_GET) {
        auto r = std::make_unique<nimbo::RequestInfo>();
        r->url = url;
        r->method = method;
        return r;
    }

    // Replaces the caller's record with an empty one before sending. Returns the manager's answer:
    // a positive id for a transfer, -1 when no transfer was needed.
    int send(std::unique_ptr<nimbo::RequestInfo> r, std::shared_ptr<Heard>& heard) {
        heard = std::make_shared<Heard>();
        return network->send(std::move(r), std::make_unique<RecordingListener>(heard));
    }

    // Sends and waits for the end.
    std::shared_ptr<Heard> fetch(std::unique_ptr<nimbo::RequestInfo> r, int* id = nullptr) {
        std::shared_ptr<Heard> heard;
        int got = send(std::move(r), heard);
        if (id)
            *id = got;
        // A request that does not end fails the test without leaving it, and the incomplete record
        // is still returned.
        EXPECT_TRUE(pump(heard)) << "request did not end";
        return heard;
    }

    // Where the cache keeps the body of a server path.
    std::filesystem::path cacheFile(const std::string& target) {
        nimbo::ResolvedResource r;
        nimbo::ResourceCache probe(0);
        probe.setPageUrl(server.url("/g/index.html"));
        probe.resolve(server.url(target), &r);
        return r.path;
    }

    // Members are destroyed in reverse order, so the directory outlives the server and the manager
    // declared after it.
    TempDir tmp;
    std::filesystem::path work, bundle, preload;
    LoopbackHttpServer server;
    std::unique_ptr<nimbo::Network> network;
    std::shared_ptr<std::vector<std::string>> boardLines;
};

} // namespace nimbotest
