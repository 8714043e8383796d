/*
 * Runs URL sessions against servers on the loopback interface and checks what reaches the delegate
 * or the completion handler, and what reaches the server. In most tests a Transfer starts one
 * request, its Recorder collects the calls, and wait() runs the main loop until completion, since
 * the reports are queued there. Server routes stall, drop, trickle or redirect on purpose, and
 * limits in the session configuration decide how such a transfer ends. To show that a call does
 * not come, tests first let a later transfer finish, relying on one transfer thread that works in
 * order.
 */
#include "platform/net/UrlSession.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/LoopbackHttpServer.h"
#include "support/HangLimit.h"
#include "support/RequiredTool.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>

using namespace platform;
using nimbotest::LoopbackHttpServer;
using nimbotest::Reply;
using nimbotest::SeenRequest;

namespace {

// Records every delegate call, and on which thread it ran.
struct Recorder : UrlSessionDelegate {
    std::vector<std::string> events;
    std::vector<UrlResponse> responses;
    std::string location;
    std::string body;
    UrlError error;
    bool done = false;
    bool offMainThread = false;
    // Stays null when the test does not care about the queue; note() then checks only the thread.
    DispatchQueue* expectedQueue = nullptr;
    bool wrongQueue = false;

    // Takes the thread and queue checks at the moment of the call. Both flags only ever go from
    // false to true, so one stray call is enough to be seen at the end of the test.
    void note(const char* what) {
        events.push_back(what);
        if (!RunLoop::main().isCurrentThread())
            offMainThread = true;
        if (expectedQueue && !expectedQueue->isCurrent())
            wrongQueue = true;
    }
    void willPerformRedirection(UrlSessionDataTask&, const UrlResponse&, const std::string& to) override {
        note("redirect");
        location = to;
    }
    void didReceiveResponse(UrlSessionDataTask&, const UrlResponse& r) override {
        note("response");
        responses.push_back(r);
    }
    // Successive pieces are folded into one "data" event, because the number of pieces a body
    // arrives in is not fixed. The event list can then be compared exactly, while body still
    // gathers all the bytes.
    void didReceiveData(UrlSessionDataTask&, const char* data, std::size_t length) override {
        if (events.empty() || events.back() != "data")
            note("data");
        body.append(data, length);
    }
    void didComplete(UrlSessionDataTask&, const UrlError& e) override {
        note("complete");
        error = e;
        done = true;
    }
};

// One request in a session of its own, started by the constructor. The delegate runs on the main
// queue, so the recorder's plain fields need no lock as long as the test reads them from the main
// thread.
struct Transfer {
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<UrlSession> session;
    std::shared_ptr<UrlSessionDataTask> task;

    explicit Transfer(UrlRequest request, UrlSessionConfiguration config = {}) {
        session = UrlSession::create(config, recorder, mainQueue());
        task = session->dataTask(std::move(request));
        task->resume();
    }
    // Must be called on the main thread, because the delegate calls only run while the main loop
    // does. Returns false when the hang limit passes first, so callers assert on it.
    bool wait() {
        return RunLoop::main().runUntil([&] { return recorder->done; }, nimbotest::kHangLimit);
    }
    // Invalidates the session so that a transfer still stalled at the end of a test, or after a
    // failed ASSERT, is not left running.
    ~Transfer() { session->invalidateAndCancel(); }
};

UrlRequest get(const std::string& url) {
    UrlRequest r;
    r.url = url;
    return r;
}

} // namespace

TEST(UrlSession, DeliversResponseBodyAndCompletionInOrderOnTheMainQueue) {
    LoopbackHttpServer server;
    server.route("/hello", [](const SeenRequest&) {
        // The two X-Dup headers are sent with another header between them, so an answer that
        // merged or regrouped them would fail the checks below.
        return Reply::text(200, "hello world", {{"X-Dup", "1"}, {"ETag", "\"v1\""}, {"X-Dup", "2"}});
    });
    Transfer run(get(server.url("/hello")));
    ASSERT_TRUE(run.wait());
    auto& r = *run.recorder;
    EXPECT_TRUE(r.error.ok()) << r.error.message;
    EXPECT_EQ(r.events, (std::vector<std::string>{"response", "data", "complete"}));
    EXPECT_FALSE(r.offMainThread);
    ASSERT_EQ(r.responses.size(), 1u);
    EXPECT_EQ(r.responses[0].statusCode, 200);
    // The length of "hello world", which is also the count of received bytes checked further down.
    EXPECT_EQ(r.responses[0].expectedContentLength, 11);
    EXPECT_EQ(r.body, "hello world");
    // Looked up in lower case although the server sent ETag: header names match in any case.
    EXPECT_EQ(r.responses[0].value("etag"), "\"v1\"");
    // Repeated names stay separate and in the order sent.
    std::vector<std::string> dups;
    for (auto& [n, v] : r.responses[0].headers)
        if (n == "X-Dup")
            dups.push_back(v);
    EXPECT_EQ(dups, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(run.task->countOfBytesReceived(), 11);
    EXPECT_EQ(run.task->state(), UrlSessionDataTask::State::Completed);
}

TEST(UrlSession, DelegateCallsRunOnTheGivenQueue) {
    LoopbackHttpServer server;
    server.route("/q", [](const SeenRequest&) { return Reply::text(200, "x"); });
    DispatchQueue queue("test.session");
    auto recorder = std::make_shared<Recorder>();
    recorder->expectedQueue = &queue;
    // Atomic because the delegate queue sets it while the main thread polls it.
    std::atomic<bool> done{false};
    // Passes calls on to the recorder and raises the flag only after the recorder has finished
    // with the completion, so the main thread does not read the recorder's fields too early.
    struct Flag : UrlSessionDelegate {
        std::shared_ptr<Recorder> inner;
        std::atomic<bool>* done;
        void didReceiveResponse(UrlSessionDataTask& t, const UrlResponse& r) override {
            inner->didReceiveResponse(t, r);
        }
        void didComplete(UrlSessionDataTask& t, const UrlError& e) override {
            inner->didComplete(t, e);
            *done = true;
        }
    };
    auto flag = std::make_shared<Flag>();
    flag->inner = recorder;
    flag->done = &done;
    auto session = UrlSession::create({}, flag, queueOf(queue));
    session->dataTask(get(server.url("/q")))->resume();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, nimbotest::kHangLimit));
    // The flag is raised inside the delegate call. An empty synchronous task on the same queue
    // returns only after that call has left the queue, so nothing is still running on it when the
    // checks start.
    queue.sync([] {});
    EXPECT_FALSE(recorder->wrongQueue);
    // Confirms that the calls really left the main thread; without it the test would rest on
    // isCurrent() alone.
    EXPECT_TRUE(recorder->offMainThread);
    session->invalidateAndCancel();
}

TEST(UrlSession, RedirectIsReportedButNotFollowed) {
    LoopbackHttpServer server;
    server.route("/old", [](const SeenRequest&) {
        return Reply::text(301, "moved", {{"Location", "/new?x=1"}});
    });
    server.route("/new", [](const SeenRequest&) { return Reply::text(200, "new"); });
    Transfer run(get(server.url("/old")));
    ASSERT_TRUE(run.wait());
    auto& r = *run.recorder;
    EXPECT_EQ(r.events.front(), "redirect");
    // The delegate gets the target resolved against the request's address, while the response
    // header checked below keeps the relative text the server sent.
    EXPECT_EQ(r.location, server.url("/new?x=1"));
    ASSERT_EQ(r.responses.size(), 1u);
    EXPECT_EQ(r.responses[0].statusCode, 301);
    EXPECT_EQ(r.responses[0].value("Location"), "/new?x=1");
    // With the default configuration the redirect answer itself is the result, so the target is
    // not requested.
    EXPECT_EQ(server.count("/new"), 0u);
}

TEST(UrlSession, FailuresMapToUrlErrors) {
    LoopbackHttpServer server;
    server.route("/stall", [](const SeenRequest&) {
        Reply r = Reply::text(200, "late");
        r.stallBeforeBody = std::chrono::seconds(30);
        return r;
    });
    // Announces 100000 bytes but closes after 40000, so the connection ends in the middle of a
    // body whose length is known. That is what sets a lost connection apart from a normal end.
    server.route("/drop", [](const SeenRequest&) {
        Reply r = Reply::text(200, std::string(100000, 'd'));
        r.dropAfter = 40000;
        return r;
    });
    server.route("/endless", [](const SeenRequest&) {
        Reply r;
        r.endless = true;
        return r;
    });
    server.route("/bighead", [](const SeenRequest&) {
        Reply r = Reply::text(200, "x");
        r.headerPadding = 200000;
        return r;
    });

    // The caps are 1048576 body bytes and 65536 header bytes. The endless body must pass the first
    // and the 200000 bytes of header padding the second, while the 100000 bytes of the dropped
    // body stay below the cap and so fail for their own reason.
    UrlSessionConfiguration limits;
    limits.maxBodyBytes = 1 << 20;
    limits.maxHeaderBytes = 64 * 1024;

    struct Case {
        std::string url;
        double timeout;
        UrlErrorCode expected;
    } cases[] = {
        {server.url("/stall"), 0.3, UrlErrorCode::TimedOut},
        {server.url("/drop"), 0, UrlErrorCode::NetworkConnectionLost},
        {server.url("/endless"), 0, UrlErrorCode::DataLengthExceedsMaximum},
        {server.url("/bighead"), 0, UrlErrorCode::BadServerResponse},
        {"ftp://127.0.0.1/x", 0, UrlErrorCode::UnsupportedUrl},
        {"file:///etc/passwd", 0, UrlErrorCode::UnsupportedUrl},
        {"http://127.0.0.1:1/closed", 0, UrlErrorCode::CannotConnectToHost},
    };
    // The request's own time-out is what ends the stalled row, after 0.3 seconds. Even addresses
    // refused for their scheme report through didComplete, so each row can be waited for in the
    // same way, and completion has to be the last event.
    for (const auto& c : cases) {
        UrlRequest request = get(c.url);
        request.timeoutInterval = c.timeout;
        Transfer run(request, limits);
        ASSERT_TRUE(run.wait()) << c.url;
        EXPECT_EQ(run.recorder->error.code, c.expected) << c.url << ": " << run.recorder->error.message;
        EXPECT_EQ(run.recorder->events.back(), "complete");
    }
}

TEST(UrlSession, CancelEndsARunningTransferAsCancelled) {
    LoopbackHttpServer server;
    server.route("/stall", [](const SeenRequest&) {
        Reply r = Reply::text(200, "late");
        r.stallBeforeBody = std::chrono::seconds(30);
        return r;
    });
    server.route("/next", [](const SeenRequest&) { return Reply::text(200, "next"); });
    Transfer run(get(server.url("/stall")));
    // Waits for the response head first, so the cancel meets a transfer that is under way with its
    // body still stalled, not one that has yet to start.
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return !run.recorder->responses.empty(); }, nimbotest::kHangLimit));
    run.task->cancel();
    run.task->cancel(); // a second cancel adds nothing
    ASSERT_TRUE(run.wait());
    EXPECT_EQ(run.recorder->error.code, UrlErrorCode::Cancelled);
    // One transfer thread reports in order: once a later transfer is done,
    // a second report of the cancelled one would have arrived.
    Transfer next(get(server.url("/next")));
    ASSERT_TRUE(next.wait());
    EXPECT_EQ(std::count(run.recorder->events.begin(), run.recorder->events.end(), "complete"), 1);
}

TEST(UrlSession, InvalidatedSessionMakesNoFurtherDelegateCalls) {
    LoopbackHttpServer server;
    server.route("/stall", [](const SeenRequest&) {
        Reply r = Reply::text(200, "late");
        r.stallBeforeBody = std::chrono::seconds(30);
        return r;
    });
    server.route("/next", [](const SeenRequest&) { return Reply::text(200, "next"); });
    Transfer run(get(server.url("/stall")));
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return !run.recorder->responses.empty(); }, nimbotest::kHangLimit));
    // Unlike cancelling a task, which still reports Cancelled, invalidating the session silences
    // its delegate: done has to stay false.
    run.session->invalidateAndCancel();
    EXPECT_FALSE(run.session->isValid());
    // An invalidated session hands out no new tasks, so callers that may race with invalidation
    // must be ready for a null pointer.
    EXPECT_EQ(run.session->dataTask(get(server.url("/stall"))), nullptr);
    // One transfer thread reports in order: once a later transfer is done,
    // a late call for the cancelled one would have arrived.
    Transfer next(get(server.url("/next")));
    ASSERT_TRUE(next.wait());
    EXPECT_FALSE(run.recorder->done);
}

// Servers that hold a transfer open without finishing it. Each must end in
// a time-out within a bound set by the limits, not hang the caller.
TEST(UrlSession, SilentPartialAndTricklingServersTimeOut) {
    LoopbackHttpServer server;
    server.route("/silent", [](const SeenRequest&) {
        Reply r = Reply::text(200, "late");
        r.stallBeforeBody = std::chrono::seconds(60);
        return r;
    });
    // Sends 1000 of the 5000 announced bytes and then goes quiet, so the time-out has to work in
    // the middle of a body too.
    server.route("/partial", [](const SeenRequest&) {
        Reply r = Reply::text(200, std::string(5000, 'p'));
        r.stallAfter = 1000;
        return r;
    });
    server.route("/trickle", [](const SeenRequest&) {
        Reply r = Reply::text(200, std::string(1000, 't'));
        r.trickle = std::chrono::milliseconds(200); // faster than the time-out, slower than the minimum rate
        return r;
    });

    // Two limits work together. The one-second idle limit ends the silent and the partial server;
    // the trickling one sends every 200 ms and so keeps resetting an idle clock, which leaves the
    // minimum of 64 bytes per second to end it.
    UrlSessionConfiguration limits;
    limits.timeoutIntervalForRequest = 1;
    limits.minimumBytesPerSecond = 64;
    for (const char* path : {"/silent", "/partial", "/trickle"}) {
        Transfer run(get(server.url(path)), limits);
        ASSERT_TRUE(run.wait()) << path;
        EXPECT_EQ(run.recorder->error.code, UrlErrorCode::TimedOut)
            << path << ": " << run.recorder->error.message;
        // The partial server sends 1000 bytes before it stalls and the trickling body is 1000
        // bytes long, so more than that could not have come from the server.
        EXPECT_LT(run.recorder->body.size(), 1001u) << path;
    }
}

// The delegate queue may belong to the session's user and die right after
// invalidation (a manager stopped while a request still waits). Reports of
// the cancelled transfers must not reach that queue any more.
TEST(UrlSession, QueueIsNotCalledAfterInvalidation) {
    LoopbackHttpServer server;
    server.route("/stall", [](const SeenRequest&) {
        Reply r = Reply::text(200, "late");
        r.stallBeforeBody = std::chrono::seconds(60);
        return r;
    });
    // Stands between the session and a queue that is about to be destroyed. The mutex orders each
    // post against the closing: a post gets in before closed is set, or it is counted as late and
    // never touches the queue pointer.
    struct Gate {
        std::mutex mutex;
        bool closed = false;
        int late = 0;
        DispatchQueue* queue = nullptr;
    };
    // Repeated because the outcome depends on how the transfer thread and the invalidation
    // interleave; a single round could miss a late post.
    for (int round = 0; round < 5; ++round) {
        auto gate = std::make_shared<Gate>();
        auto queue = std::make_unique<DispatchQueue>("test.owned");
        gate->queue = queue.get();
        // Captures the shared pointer by value, so the gate outlives the round for as long as the
        // session or a transfer still holds this function.
        TaskQueue guarded = [gate](Task task) {
            std::lock_guard<std::mutex> lock(gate->mutex);
            if (gate->closed)
                ++gate->late;
            else
                gate->queue->async(std::move(task));
        };
        auto recorder = std::make_shared<Recorder>();
        auto session = UrlSession::create({}, recorder, guarded);
        std::vector<std::shared_ptr<UrlSessionDataTask>> tasks;
        for (int i = 0; i < 3; ++i) {
            tasks.push_back(session->dataTask(get(server.url("/stall"))));
            tasks.back()->resume();
        }
        // Invalidation also has to deal with a task that was created but not resumed, and that
        // task may not post a report either.
        tasks.push_back(session->dataTask(get(server.url("/stall")))); // never started
        ASSERT_TRUE(
            RunLoop::main().runUntil([&] { return server.count("/stall") >= 3; }, nimbotest::kHangLimit));
        session->invalidateAndCancel();
        {
            // Closing has to come before the queue is destroyed. In the other order a post could
            // pass the closed check and call async on a dead queue.
            std::lock_guard<std::mutex> lock(gate->mutex);
            gate->closed = true;
        }
        queue.reset();

        // The transfer thread takes commands in order: once a transfer
        // started after the cancellations has ended, they have been handled.
        Transfer after(get("ftp://127.0.0.1/x"));
        ASSERT_TRUE(after.wait());
        std::lock_guard<std::mutex> lock(gate->mutex);
        EXPECT_EQ(gate->late, 0) << "round " << round;
    }
}

TEST(UrlSession, MethodsBodiesAndHeadersGoOnTheWireAsGiven) {
    LoopbackHttpServer server;
    // Echoes method and body, so the reply itself shows what arrived on the wire.
    server.route("/m", [](const SeenRequest& r) { return Reply::text(200, r.method + ":" + r.body); });
    struct Case {
        std::string method, body, expectedBody;
    } cases[] = {
        {"GET", "", "GET:"},       {"POST", "a=1", "POST:a=1"}, {"PUT", "put-body", "PUT:put-body"},
        {"DELETE", "", "DELETE:"}, {"PATCH", "{}", "PATCH:{}"}, {"HEAD", "", ""},
    };
    // The HEAD row expects an empty body although the route builds "HEAD:", because an answer to
    // HEAD carries none. The method is therefore also checked in the server's own record.
    for (const auto& c : cases) {
        UrlRequest request = get(server.url("/m"));
        request.method = c.method;
        request.body = c.body;
        Transfer run(request);
        ASSERT_TRUE(run.wait());
        EXPECT_TRUE(run.recorder->error.ok()) << c.method << " " << run.recorder->error.message;
        EXPECT_EQ(run.recorder->body, c.expectedBody) << c.method;
        EXPECT_EQ(server.requests().back().method, c.method);
    }

    UrlRequest request = get(server.url("/m"));
    // setValue takes the value first and the header name second.
    request.setValue("first", "X-A");
    request.setValue("second", "x-a");             // same name, any case: replaced
    request.setValue("v\r\nInjected: 1", "X-Bad"); // a line break cannot enter the head
    request.setValue("1", "Bad Name");
    Transfer run(request);
    ASSERT_TRUE(run.wait());
    auto seen = server.requests().back();
    EXPECT_EQ(seen.header("X-A"), "second");
    EXPECT_FALSE(seen.has("Injected"));
    EXPECT_FALSE(seen.has("X-Bad"));
    EXPECT_FALSE(seen.has("Expect"));

    // Placed in the request line as it is, this method would end the line early and let the caller
    // write the head. The request has to fail instead, and still report its completion.
    UrlRequest bad = get(server.url("/m"));
    bad.method = "GET /x HTTP/1.1\r\n";
    Transfer refused(bad);
    ASSERT_TRUE(refused.wait());
    EXPECT_FALSE(refused.recorder->error.ok());
}

// Escapes that are already valid stay as they are, so encoding twice gives the same result as
// encoding once. A percent sign without two hex digits after it is taken literally: in trail%4 the
// sign becomes %25 and the 4 follows, which gives trail%254. Non-ASCII characters are escaped byte
// by byte in UTF-8, and the brackets of an IPv6 host are left alone.
TEST(UrlSession, AddressesAreEncodedOnce) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"http://h/a%20b", "http://h/a%20b"},
        {"http://h/a b", "http://h/a%20b"},
        {"http://h/%zz", "http://h/%25zz"},
        {"http://h/q?x=%E4%B8%AD&y=中", "http://h/q?x=%E4%B8%AD&y=%E4%B8%AD"},
        {"http://h/a\"<>|", "http://h/a%22%3C%3E%7C"},
        {"http://[::1]:80/p?a=b&c=d/e", "http://[::1]:80/p?a=b&c=d/e"},
        {"http://h/trail%4", "http://h/trail%254"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encodeUrlForTransport(c.in), c.out) << c.in;

    LoopbackHttpServer server;
    server.route("/a b", [](const SeenRequest&) { return Reply::text(200, "never"); });
    // No route is set for this path; only the request target recorded by the server matters, not
    // the reply. The escaped and the raw spelling must arrive as the same target.
    Transfer encoded(get(server.url("/dir%20x/file")));
    ASSERT_TRUE(encoded.wait());
    EXPECT_EQ(server.requests().back().target, "/dir%20x/file");
    Transfer raw(get(server.url("/dir x/file")));
    ASSERT_TRUE(raw.wait());
    EXPECT_EQ(server.requests().back().target, "/dir%20x/file");
}

TEST(UrlSession, FormUploadSendsFieldsAndFile) {
    nimbotest::TempDir dir;
    auto file = dir / "upload.bin";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the upload reads it.
    std::ofstream(file) << "FILE-CONTENT";
    LoopbackHttpServer server;
    server.route("/up", [](const SeenRequest& r) { return Reply::text(200, r.header("Content-Type")); });
    UrlRequest request = get(server.url("/up"));
    request.method = "POST";
    // Each entry gives a name, a value and a file path. The first has no path and is sent as a
    // plain field; the second has one and is sent with the file's contents.
    request.form = {{"user", "alice", ""}, {"file", "", file.string()}};
    Transfer run(request);
    ASSERT_TRUE(run.wait());
    EXPECT_TRUE(run.recorder->error.ok());
    EXPECT_EQ(run.recorder->body.rfind("multipart/form-data", 0), 0u);
    auto body = server.requests().back().body;
    EXPECT_NE(body.find("name=\"user\""), std::string::npos);
    EXPECT_NE(body.find("alice"), std::string::npos);
    // Only the last part of the path is sent as the file name, not the directory it lies in.
    EXPECT_NE(body.find("filename=\"upload.bin\""), std::string::npos);
    EXPECT_NE(body.find("FILE-CONTENT"), std::string::npos);

    // The error has to name the file that cannot be opened as the cause, rather than look like a
    // network failure or an empty upload.
    request.form = {{"file", "", (dir / "missing.bin").string()}};
    Transfer missing(request);
    ASSERT_TRUE(missing.wait());
    EXPECT_EQ(missing.recorder->error.code, UrlErrorCode::CannotOpenFile);
}

TEST(UrlSession, CookiesAreSharedBetweenTransfers) {
    LoopbackHttpServer server;
    server.route("/login", [](const SeenRequest&) {
        return Reply::text(200, "ok", {{"Set-Cookie", "sid=42; Path=/"}});
    });
    server.route("/me", [](const SeenRequest& r) { return Reply::text(200, r.header("Cookie")); });
    {
        // The inner scope ends the first session before the second transfer starts. Each Transfer
        // makes its own session, so the cookie must be kept somewhere that outlives a single
        // session.
        Transfer login(get(server.url("/login")));
        ASSERT_TRUE(login.wait());
    }
    Transfer me(get(server.url("/me")));
    ASSERT_TRUE(me.wait());
    EXPECT_EQ(me.recorder->body, "sid=42");
}

// Servers are verified: a certificate nobody vouches for, or one for another
// host name, ends the transfer; the same server passes once its authority is
// trusted and the name matches.
TEST(UrlSession, TlsPeersAndHostNamesAreVerified) {
    nimbotest::TempDir dir;
    auto cert = (dir / "cert.pem").string();
    auto key = (dir / "key.pem").string();
    // The certificate is self-signed and carries only the name localhost. It can therefore serve
    // as its own authority later, while a connection by address has no name to match.
    std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                      "-subj /CN=localhost "
                      "-addext subjectAltName=DNS:localhost -keyout " +
                      key + " -out " + cert + " >/dev/null 2>&1";
    NIMBO_REQUIRE_TOOL(nimbotest::haveCommand("openssl"), "the openssl command");
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "openssl could not make a certificate";
    httplib::SSLServer tls(cert.c_str(), key.c_str());
    // One request per connection, so no server thread sits waiting on an idle connection when the
    // server is stopped.
    tls.set_keep_alive_max_count(1);
    tls.Get("/s",
            [](const httplib::Request&, httplib::Response& res) { res.set_content("secure", "text/plain"); });
    // Binding comes before the thread starts, so the port is known here; the loop below then waits
    // until the server really accepts.
    int port = tls.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { tls.listen_after_bind(); });
    while (!tls.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));

    std::string byName = "https://localhost:" + std::to_string(port) + "/s";
    std::string byAddress = "https://127.0.0.1:" + std::to_string(port) + "/s";
    {
        Transfer untrusted(get(byName));
        ASSERT_TRUE(untrusted.wait());
        EXPECT_FALSE(untrusted.recorder->error.ok());
        // The check belongs to the handshake, so no response may be seen from a server that failed
        // it.
        EXPECT_TRUE(untrusted.recorder->responses.empty());
    }
    UrlSessionConfiguration trusting;
    trusting.caFile = cert;
    {
        Transfer wrongName(get(byAddress), trusting);
        ASSERT_TRUE(wrongName.wait());
        EXPECT_FALSE(wrongName.recorder->error.ok());
    }
    {
        Transfer ok(get(byName), trusting);
        ASSERT_TRUE(ok.wait());
        EXPECT_TRUE(ok.recorder->error.ok()) << ok.recorder->error.message;
        EXPECT_EQ(ok.recorder->body, "secure");
    }
    // Stopping makes listen_after_bind return; without it the join would wait forever.
    tls.stop();
    thread.join();
}

// A session asked to follow redirections reports only the answer they lead
// to; a chain that does not end, or that leaves https, ends the transfer.
TEST(UrlSession, FollowedRedirectsReportOnlyTheFinalAnswer) {
    LoopbackHttpServer server;
    server.route("/a", [](const SeenRequest&) { return Reply::text(302, "hop one", {{"Location", "/b"}}); });
    server.route("/b", [](const SeenRequest&) {
        return Reply::text(301, "hop two", {{"Location", "/end"}});
    });
    server.route("/post", [](const SeenRequest&) { return Reply::text(303, "", {{"Location", "/end"}}); });
    server.route("/loop", [](const SeenRequest&) { return Reply::text(302, "", {{"Location", "/loop"}}); });
    server.route("/end", [](const SeenRequest& r) { return Reply::text(200, r.method + " end"); });
    UrlSessionConfiguration following;
    // The limit counts redirects, not requests. The chain from /a through /b to /end uses two of
    // the three, while the loop is asked for four times: the first request and three followed
    // redirects.
    following.maximumRedirects = 3;

    Transfer chain(get(server.url("/a")), following);
    ASSERT_TRUE(chain.wait());
    EXPECT_TRUE(chain.recorder->error.ok()) << chain.recorder->error.message;
    // The bodies "hop one" and "hop two" leave no trace: neither they nor the responses they came
    // with reach the delegate.
    EXPECT_EQ(chain.recorder->events, (std::vector<std::string>{"response", "data", "complete"}));
    ASSERT_EQ(chain.recorder->responses.size(), 1u);
    EXPECT_EQ(chain.recorder->responses[0].statusCode, 200);
    // The response carries the address that finally answered, not the one first asked for.
    EXPECT_EQ(chain.recorder->responses[0].url, server.url("/end"));
    EXPECT_EQ(chain.recorder->body, "GET end");

    UrlRequest post = get(server.url("/post"));
    post.method = "POST";
    post.body = "k=v";
    Transfer seeOther(post, following);
    ASSERT_TRUE(seeOther.wait());
    // After a 303 the target is fetched with GET, whatever the first method was; the route echoes
    // the method to show it.
    EXPECT_EQ(seeOther.recorder->body, "GET end");

    Transfer loop(get(server.url("/loop")), following);
    ASSERT_TRUE(loop.wait());
    EXPECT_EQ(loop.recorder->error.code, UrlErrorCode::TooManyRedirects);
    EXPECT_TRUE(loop.recorder->responses.empty());
    EXPECT_EQ(server.count("/loop"), 4u);

    nimbotest::TempDir dir;
    auto cert = (dir / "cert.pem").string();
    auto key = (dir / "key.pem").string();
    std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                      "-subj /CN=localhost -addext subjectAltName=DNS:localhost -keyout " +
                      key + " -out " + cert + " >/dev/null 2>&1";
    NIMBO_REQUIRE_TOOL(nimbotest::haveCommand("openssl"), "the openssl command");
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "openssl could not make a certificate";
    httplib::SSLServer tls(cert.c_str(), key.c_str());
    tls.set_keep_alive_max_count(1);
    // The redirect points from the TLS server to the plain loopback server, which would answer if
    // it were asked.
    tls.Get("/to-plain",
            [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(server.url("/end")); });
    int port = tls.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { tls.listen_after_bind(); });
    while (!tls.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    following.caFile = cert;
    // The chain and the POST have already asked for /end, so the count is compared with its value
    // here rather than with zero.
    std::size_t plainBefore = server.count("/end");
    {
        Transfer downgrade(get("https://localhost:" + std::to_string(port) + "/to-plain"), following);
        ASSERT_TRUE(downgrade.wait());
        EXPECT_EQ(downgrade.recorder->error.code, UrlErrorCode::SecureConnectionRequired)
            << downgrade.recorder->error.message;
        EXPECT_TRUE(downgrade.recorder->responses.empty());
    }
    EXPECT_EQ(server.count("/end"), plainBefore) << "the plain server was asked";
    tls.stop();
    thread.join();
}

// A task with a completion handler gets the whole body once, or no answer.
TEST(UrlSession, CompletionHandlerGetsTheWholeBodyOnce) {
    LoopbackHttpServer server;
    // The status is 404 on purpose: an HTTP error status is still a complete answer, so error
    // stays ok and the body is handed over.
    server.route("/body", [](const SeenRequest&) { return Reply::text(404, std::string(200000, 'b')); });
    server.route("/stall", [](const SeenRequest&) {
        Reply r = Reply::text(200, "late");
        r.stallBeforeBody = std::chrono::seconds(60);
        return r;
    });
    // Shared between the test and the handler, so a late second call would still write to live
    // memory and be counted.
    struct Outcome {
        int calls = 0;
        std::string data;
        std::optional<UrlResponse> response;
        UrlError error;
    };
    // Without a delegate the completion handler is the only receiver.
    auto session = UrlSession::create({}, nullptr, mainQueue());
    auto start = [&](const std::string& url) {
        auto outcome = std::make_shared<Outcome>();
        auto task =
            session->dataTask(get(url), [outcome](std::string data, const UrlResponse* r, const UrlError& e) {
                EXPECT_TRUE(RunLoop::main().isCurrentThread());
                ++outcome->calls;
                outcome->data = std::move(data);
                // The response pointer is null when no answer came, as with the closed port below.
                // It is copied here because the test reads it after the handler has returned.
                if (r)
                    outcome->response = *r;
                outcome->error = e;
            });
        task->resume();
        return std::make_pair(task, outcome);
    };
    auto wait = [](const std::shared_ptr<Outcome>& o) {
        return RunLoop::main().runUntil([&] { return o->calls > 0; }, nimbotest::kHangLimit);
    };

    auto [bodyTask, body] = start(server.url("/body"));
    ASSERT_TRUE(wait(body));
    EXPECT_TRUE(body->error.ok()) << body->error.message;
    ASSERT_TRUE(body->response.has_value());
    EXPECT_EQ(body->response->statusCode, 404);
    EXPECT_EQ(body->data, std::string(200000, 'b'));

    auto [closedTask, closed] = start("http://127.0.0.1:1/closed");
    ASSERT_TRUE(wait(closed));
    EXPECT_EQ(closed->error.code, UrlErrorCode::CannotConnectToHost);
    EXPECT_FALSE(closed->response.has_value());

    auto [stallTask, stalled] = start(server.url("/stall"));
    // Waits until the server has seen the request, so the cancel hits a transfer in progress.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return server.count("/stall") == 1; }, nimbotest::kHangLimit));
    stallTask->cancel();
    ASSERT_TRUE(wait(stalled));
    EXPECT_EQ(stalled->error.code, UrlErrorCode::Cancelled);

    // Once a later transfer has ended, a second call would have come.
    auto [lastTask, last] = start(server.url("/body"));
    ASSERT_TRUE(wait(last));
    // Each wait above has already shown at least one call, so a total of three means exactly one
    // for each.
    EXPECT_EQ(body->calls + closed->calls + stalled->calls, 3);
    session->invalidateAndCancel();
}

// Two bounds that the idle time-out alone does not give: a whole-transfer
// time-out against a server that keeps sending slowly, and a stated length
// above the body cap, refused before any byte is taken.
TEST(UrlSession, ResourceTimeOutAndStatedLengthBoundATransfer) {
    LoopbackHttpServer server;
    server.route("/trickle", [](const SeenRequest&) {
        Reply r = Reply::text(200, std::string(1000, 't'));
        r.trickle = std::chrono::milliseconds(20);
        return r;
    });
    server.route("/big", [](const SeenRequest&) { return Reply::text(200, std::string(300000, 'x')); });

    // The idle limit of 60 seconds cannot be reached by a server that sends every 20 ms, so only
    // the 0.3-second limit on the whole transfer can end this one.
    UrlSessionConfiguration bounded;
    bounded.timeoutIntervalForRequest = 60;
    bounded.timeoutIntervalForResource = 0.3;
    Transfer slow(get(server.url("/trickle")), bounded);
    ASSERT_TRUE(slow.wait());
    EXPECT_EQ(slow.recorder->error.code, UrlErrorCode::TimedOut) << slow.recorder->error.message;
    EXPECT_LT(slow.recorder->body.size(), 1000u);

    UrlSessionConfiguration capped;
    // The server states 300000 bytes against a cap of 100000. The empty body below shows that the
    // stated length was enough for the refusal; counting received bytes would have let some
    // through first.
    capped.maxBodyBytes = 100000;
    Transfer big(get(server.url("/big")), capped);
    ASSERT_TRUE(big.wait());
    EXPECT_EQ(big.recorder->error.code, UrlErrorCode::DataLengthExceedsMaximum);
    EXPECT_EQ(big.recorder->body, "");
}
