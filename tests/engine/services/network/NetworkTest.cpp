/*
 * Runs the network manager against servers in the same process and checks it from three sides: the
 * events a listener heard, the requests the server saw and the files left on disk. Routes often
 * capture local variables by reference, so a test changes the server's behaviour between two
 * requests by assigning to them. Calling startNetwork() in the middle of a test stands for a new
 * run of the game: files stay, but what the manager remembered is gone. Methods matter throughout:
 * the default cached GET ends in a file and "success", while METHOD_GET ends in memory and "data".
 */
#include "engine/services/network/NetworkFixture.h"

#include "engine/services/files/ZipFixture.h"
#include "engine/services/network/ScriptRequests.h"
#include "platform/foundation/TerminationRequest.h"
#include "support/http/CountingServer.h"

#include <rapidjson/document.h>
#include <sys/stat.h>
#include <utime.h>

using namespace nimbo;
using namespace nimbotest;

namespace {

// Returns -999 when the text is not a JSON object with a "code" member, so a malformed error fails
// the comparison instead of tripping an assertion inside RapidJSON.
int codeOf(const std::string& errorJson) {
    rapidjson::Document doc;
    if (doc.Parse(errorJson.c_str()).HasParseError() || !doc.IsObject() || !doc.HasMember("code"))
        return -999;
    return doc["code"].GetInt();
}

// Carries both kinds of validator, an entity tag and a modification date, so that a later
// conditional request can be checked for each of them.
Reply withEtag(int status, std::string body, std::string etag) {
    return Reply::text(status, std::move(body),
                       {{"ETag", std::move(etag)}, {"Last-Modified", "Mon, 13 Nov 2023 22:13:20 GMT"}});
}

} // namespace

TEST_F(NetworkTest, CachedGetStoresTheBodyAndHeadersThenAnswersLocally) {
    server.route("/g/res/a.txt", [](const SeenRequest&) {
        return Reply::text(200, "alpha", {{"ETag", "\"a1\""}, {"Cache-Control", "max-age=3600"}});
    });
    // A positive id means that a transfer was started. The second request below gets -1 because
    // its answer is already on disk.
    int id = 0;
    auto heard = fetch(request(server.url("/g/res/a.txt")), &id);
    EXPECT_GT(id, 0);
    EXPECT_EQ(heard->events, (std::vector<std::string>{"header", "success"}));
    EXPECT_EQ(heard->headerStatus, 200);
    EXPECT_EQ(heard->url, server.url("/g/res/a.txt"));
    EXPECT_EQ(heard->path, cacheFile("/g/res/a.txt").string());
    EXPECT_EQ(fileText(heard->path), "alpha");
    // The body is written under the "#temp" name while it arrives; once the request has succeeded,
    // only the final name may remain.
    EXPECT_FALSE(std::filesystem::exists(heard->path + "#temp"));
    auto stored = ResourceCache::readHeaderFile(heard->path);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->get("ETag"), "\"a1\"");
    ASSERT_TRUE(stored->saveTime());
    // For a copy that was just downloaded, both times are the same.
    EXPECT_EQ(stored->saveTime(), stored->responseTime());

    // Answered from the cache file: -1, no transfer, header then success.
    auto again = std::make_shared<Heard>();
    EXPECT_EQ(network->send(request(server.url("/g/res/a.txt")), std::make_unique<RecordingListener>(again)),
              -1);
    EXPECT_TRUE(again->events.empty()); // not before the next main-thread turn
    ASSERT_TRUE(pump(again));
    EXPECT_EQ(again->events, (std::vector<std::string>{"header", "success"}));
    EXPECT_EQ(again->path, heard->path);
    EXPECT_EQ(server.count("/g/res/a.txt"), 1u);

    // A new manager finds the copy valid by its headers.
    startNetwork();
    auto third = fetch(request(server.url("/g/res/a.txt")));
    EXPECT_EQ(third->last(), "success");
    // The tag's value includes its own quotation marks, so in the JSON text they appear escaped:
    // "a1" with quotes becomes \"a1\" inside the string.
    EXPECT_NE(third->headersJson.find("\"ETag\":\"\\\"a1\\\"\""), std::string::npos) << third->headersJson;
    EXPECT_EQ(server.count("/g/res/a.txt"), 1u);
}

TEST_F(NetworkTest, PreloadAndPackageHitsNeedNoTransfer) {
    putFile(preload / "res/p.png", "preloaded");
    RuntimeOptions::set("preloadPath", preload.string());
    // SetUp has already started a manager without the option, so another one is started now that
    // it is set.
    startNetwork();
    writeZip((tmp.path() / "pack.zip").string(), {{"res/z.json", "{}"}});
    ASSERT_TRUE(FileSystem::addPackage((tmp.path() / "pack.zip").string()));

    std::shared_ptr<Heard> p, z;
    EXPECT_EQ(send(request(server.url("/g/res/p.png")), p), -1);
    EXPECT_EQ(send(request(server.url("/g/res/z.json")), z), -1);
    ASSERT_TRUE(pump(p));
    ASSERT_TRUE(pump(z));
    EXPECT_EQ(p->events, (std::vector<std::string>{"header", "success"}));
    // Nothing was transferred and no header file lies beside the preloaded file, so the listener
    // gets an empty header object together with status 200.
    EXPECT_EQ(p->headersJson, "{}");
    EXPECT_EQ(p->headerStatus, 200);
    EXPECT_EQ(p->path, (preload / "res/p.png").string());
    // A package hit is reported by its name inside the archive, not by a path on disk as for the
    // preloaded file.
    EXPECT_EQ(z->path, "res/z.json");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(NetworkTest, RevalidationSendsValidatorsAnd304KeepsTheCopy) {
    server.route("/g/v.txt", [](const SeenRequest& r) {
        // Answers 304 only to a request that names the current tag, so the second fetch can
        // succeed only if the validator was really sent.
        if (r.header("If-None-Match") == "\"v1\"")
            return Reply::text(304, "");
        return withEtag(200, "version one", "\"v1\"");
    });
    auto first = fetch(request(server.url("/g/v.txt")));
    ASSERT_EQ(first->last(), "success");
    // Make the copy stale (heuristic freshness long gone).
    auto header = fileText(first->path + "#header");
    HttpResponseHeader h = *HttpResponseHeader::parseFile(header);
    // Moves the save time back to second 1000 of the epoch. The answer had no max-age, so its age
    // is all that freshness can be judged by, and the copy now counts as old.
    h.set("Nimbo-Save-Time", std::string("1000"));
    putFile(first->path + "#header", h.serialize());
    ::utime(first->path.c_str(), nullptr);

    // Within one run the address would be answered from its copy without asking, so the stale
    // header is only looked at by a fresh manager.
    startNetwork();
    auto second = fetch(request(server.url("/g/v.txt")));
    auto seen = server.requestsFor("/g/v.txt").back();
    EXPECT_EQ(seen.header("If-None-Match"), "\"v1\"");
    EXPECT_EQ(seen.header("If-Modified-Since"), "Mon, 13 Nov 2023 22:13:20 GMT");
    EXPECT_EQ(second->events, (std::vector<std::string>{"header", "success"}));
    EXPECT_EQ(second->headerStatus, 200); // a 304 is reported as 200
    // The listener is handed the old file again: the 304 had no body, and the text compared below
    // is still the one from the first transfer.
    EXPECT_EQ(second->path, first->path);
    EXPECT_EQ(fileText(second->path), "version one");
    // The 304 renews the stored headers as well. If the save time stayed at 1000, the copy would
    // be stale again in every later run.
    EXPECT_NE(ResourceCache::readHeaderFile(second->path)->saveTime(), 1000);
}

TEST_F(NetworkTest, ErrorStatusesNeverReplaceAGoodCopy) {
    // Captured by reference in the route, so assigning to it changes what the server says next. It
    // is only changed while no request is under way.
    int status = 200;
    server.route("/g/e.txt", [&](const SeenRequest&) {
        // The no-cache makes the copy storable but not usable in a new run without asking, so the
        // 404 and the 500 below really reach the manager.
        return status == 200 ? Reply::text(200, "good", {{"Cache-Control", "no-cache"}})
                             : Reply::text(status, "error page");
    });
    auto good = fetch(request(server.url("/g/e.txt")));
    ASSERT_EQ(good->last(), "success");
    // Compared as whole text later, so even a rewritten save time in the header file would be
    // noticed.
    const std::string headerBefore = fileText(good->path + "#header");
    for (int bad : {404, 500}) {
        status = bad;
        startNetwork(); // a new run asks the server again
        auto heard = fetch(request(server.url("/g/e.txt")));
        EXPECT_EQ(heard->events, (std::vector<std::string>{"header", "error"})) << bad;
        EXPECT_EQ(heard->headerStatus, bad);
        EXPECT_EQ(codeOf(heard->errorJson), bad);
        EXPECT_EQ(fileText(good->path), "good");
        EXPECT_EQ(fileText(good->path + "#header"), headerBefore);
        // The error page must not stay behind as a partial download either, or a later request
        // might try to continue it.
        EXPECT_FALSE(std::filesystem::exists(good->path + "#temp"));
        EXPECT_EQ(boardLines->back(),
                  "Network Error: " + server.url("/g/e.txt") + " Response Code: " + std::to_string(bad));
    }
    // In memory, an error page is the answer: the caller sees the status.
    status = 404;
    auto inMemory = fetch(request(server.url("/g/e.txt"), METHOD_GET));
    EXPECT_EQ(inMemory->events, (std::vector<std::string>{"header", "data"}));
    EXPECT_EQ(inMemory->headerStatus, 404);
    EXPECT_EQ(inMemory->data, "error page");
}

TEST_F(NetworkTest, RedirectsAreFollowedUpToALimit) {
    server.route("/g/r1", [](const SeenRequest&) { return Reply::text(302, "", {{"Location", "/g/r2"}}); });
    // A relative target: "r3" is resolved against /g/r2 and so leads to /g/r3. The other targets
    // are absolute paths.
    server.route("/g/r2", [](const SeenRequest&) { return Reply::text(307, "", {{"Location", "r3"}}); });
    server.route("/g/r3", [](const SeenRequest&) {
        return Reply::text(308, "", {{"Location", "/g/final"}});
    });
    server.route("/g/final", [](const SeenRequest& r) { return Reply::text(200, r.method + ":" + r.body); });
    server.route("/g/perm", [](const SeenRequest&) {
        return Reply::text(301, "", {{"Location", "/g/final"}});
    });
    server.route("/g/nowhere", [](const SeenRequest&) { return Reply::text(302, ""); });
    server.route("/g/loop", [](const SeenRequest&) {
        return Reply::text(302, "", {{"Location", "/g/loop"}});
    });

    auto chain = fetch(request(server.url("/g/r1"), METHOD_GET));
    EXPECT_EQ(chain->events, (std::vector<std::string>{"header", "data"})); // only the final answer
    // The route echoes method and body with a colon between them, so "GET:" means a GET with an
    // empty body.
    EXPECT_EQ(chain->data, "GET:");
    EXPECT_EQ(chain->url, server.url("/g/final"));

    // Starts at /g/r2 so that only the 307 and the 308 lie on the way. The 302 at /g/r1 is left
    // out because clients may turn a POST into a GET there.
    auto post = request(server.url("/g/r2"), METHOD_POST);
    post->body.copy("payload", 7);
    auto posted = fetch(std::move(post));
    EXPECT_EQ(posted->data, "POST:payload"); // 307 and 308 keep method and body

    auto permanent = fetch(request(server.url("/g/perm")));
    EXPECT_EQ(permanent->last(), "success");
    // The copy is filed under the address that was asked for, not under /g/final, and its header
    // file remembers the 301 that led away from it.
    auto recorded = ResourceCache::readHeaderFile(cacheFile("/g/perm").string());
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->responseCode(), 301);

    // A redirection without a Location cannot be followed, so it ends as an error that carries the
    // redirect's own status.
    auto nowhere = fetch(request(server.url("/g/nowhere"), METHOD_GET));
    EXPECT_EQ(nowhere->last(), "error");
    EXPECT_EQ(codeOf(nowhere->errorJson), 302);

    auto loop = fetch(request(server.url("/g/loop"), METHOD_GET));
    EXPECT_EQ(loop->last(), "error");
    // The first request plus one for each redirection followed; the answer to the last of these is
    // no longer followed.
    EXPECT_EQ(server.count("/g/loop"), static_cast<std::size_t>(HttpTask::kMaxRedirects + 1));
}

TEST_F(NetworkTest, DroppedDownloadLeavesOnlyAPartThatTheNextRequestContinues) {
    // Two different halves make a bad join visible: the part ends at 50000, inside the a's, so
    // continuing from a wrong offset would move the change at 60000 or alter the length.
    const std::string body = std::string(60000, 'a') + std::string(60000, 'b');
    std::string etag = "\"big-1\"";
    std::string current = body;
    bool drop = true;
    server.route("/g/big.bin", [&](const SeenRequest& r) {
        std::string range = r.header("Range");
        // Sends a part only if the caller's If-Range still names the current tag. Otherwise it
        // falls through to the whole body, as HTTP asks of a server.
        if (!range.empty() && r.header("If-Range") == etag) {
            // Skips the six characters of "bytes=". For "bytes=50000-" the number read is 50000,
            // as stoul stops at the dash.
            std::size_t from = std::stoul(range.substr(6));
            Reply reply = withEtag(206, current.substr(from), etag);
            // The last position is inclusive, hence the -1: continuing at 50000 in 120000 bytes
            // gives "bytes 50000-119999/120000".
            reply.headers.push_back({"Content-Range", "bytes " + std::to_string(from) + "-" +
                                                          std::to_string(current.size() - 1) + "/" +
                                                          std::to_string(current.size())});
            return reply;
        }
        Reply reply = withEtag(200, current, etag);
        if (drop)
            reply.dropAfter = 50000;
        return reply;
    });
    auto target = cacheFile("/g/big.bin");

    auto broken = fetch(request(server.url("/g/big.bin")));
    EXPECT_EQ(broken->last(), "error");
    // The final name must not exist for an incomplete body; otherwise the next request would take
    // 50000 bytes for the whole file.
    EXPECT_FALSE(std::filesystem::exists(target));
    ASSERT_TRUE(std::filesystem::exists(target.string() + "#temp"));
    EXPECT_EQ(std::filesystem::file_size(target.string() + "#temp"), 50000u);

    drop = false;
    auto resumed = fetch(request(server.url("/g/big.bin")));
    ASSERT_EQ(resumed->last(), "success");
    auto seen = server.requestsFor("/g/big.bin").back();
    EXPECT_EQ(seen.header("Range"), "bytes=50000-");
    EXPECT_EQ(seen.header("If-Range"), etag);
    EXPECT_EQ(fileText(target), body);
    EXPECT_FALSE(std::filesystem::exists(target.string() + "#temp"));
    // The part has a header file of its own, which has to go together with it once the download is
    // complete.
    EXPECT_FALSE(std::filesystem::exists(target.string() + "#temp#header"));
    // Progress covers the whole file, not just the second transfer: 50000 bytes kept plus 70000
    // received make 120000.
    EXPECT_EQ(resumed->lastLoaded, 120000);
    EXPECT_EQ(resumed->lastTotal, 120000);

    // The file changed on the server meanwhile: the part is not spliced on.
    std::filesystem::remove(target);
    // Without the finished copy and its headers, and with a fresh manager, the next request has to
    // go to the server and breaks off again, leaving a new part tagged big-1.
    std::filesystem::remove(target.string() + "#header");
    drop = true;
    startNetwork();
    EXPECT_EQ(fetch(request(server.url("/g/big.bin")))->last(), "error");
    drop = false;
    etag = "\"big-2\"";
    current = std::string(70000, 'N');
    auto changed = fetch(request(server.url("/g/big.bin")));
    ASSERT_EQ(changed->last(), "success");
    // The client still offers the old tag. It no longer matches, so the server answers with all
    // 70000 bytes, and these must replace the part instead of following its 50000.
    EXPECT_EQ(server.requestsFor("/g/big.bin").back().header("If-Range"), "\"big-1\"");
    EXPECT_EQ(fileText(target), current);
}

TEST_F(NetworkTest, PauseResumeContinuesWithARangeAndAbortEndsEvenWhilePaused) {
    const std::string body(200000, 'x');
    server.route("/g/slow.bin", [&](const SeenRequest& r) {
        std::string range = r.header("Range");
        if (!range.empty() && r.header("If-Range") == "\"s\"") {
            std::size_t from = std::stoul(range.substr(6));
            Reply reply = withEtag(206, body.substr(from), "\"s\"");
            reply.headers.push_back({"Content-Range", "bytes " + std::to_string(from) + "-199999/200000"});
            return reply;
        }
        Reply reply = withEtag(200, body, "\"s\"");
        reply.stallAfter = 30000; // the first transfer never finishes on its own
        return reply;
    });
    std::shared_ptr<Heard> heard;
    send(request(server.url("/g/slow.bin")), heard);
    // The server stalls after 30000 bytes, so once they are counted no more can arrive and the
    // offset for the resume is settled.
    ASSERT_TRUE(pumpUntil([&] { return heard->lastLoaded >= 30000; }));
    network->pauseAll();
    // A moment paused. Its length proves nothing and the test needs none:
    // the server sends nothing after the bytes already counted.
    pumpUntil([] { return false; }, std::chrono::milliseconds(100));
    // Read after the pause, as this is the offset at which the resumed request is expected to
    // begin.
    const int64_t loaded = heard->lastLoaded;
    network->resumeAll();
    ASSERT_TRUE(pump(heard));
    ASSERT_EQ(heard->last(), "success");
    // The first transfer stalls for good, so a complete body shows that resuming opened a second
    // request and joined its bytes to the part.
    EXPECT_EQ(fileText(heard->path), body);
    auto last = server.requestsFor("/g/slow.bin").back();
    EXPECT_EQ(last.header("If-Range"), "\"s\"");
    EXPECT_EQ(last.header("Range"), "bytes=" + std::to_string(loaded) + "-");

    // An abort while paused still ends the task, as aborted.
    std::shared_ptr<Heard> second;
    startNetwork();
    // Removes the finished copy so that the second request needs a transfer. Otherwise it would
    // return -1 and leave nothing to abort.
    std::filesystem::remove(heard->path);
    std::filesystem::remove(heard->path + "#header");
    int id = send(request(server.url("/g/slow.bin")), second);
    ASSERT_GT(id, 0);
    // Waits until bytes have arrived, so that the abort meets a transfer with a partial file
    // behind it and not one that has yet to start.
    ASSERT_TRUE(pumpUntil([&] { return second->progressCalls > 0; }));
    network->pauseAll();
    network->abort(id);
    ASSERT_TRUE(pump(second));
    EXPECT_EQ(second->events.back(), "abort");
    // Unlike a dropped connection, which keeps its part for the next request, an abort removes it.
    EXPECT_FALSE(std::filesystem::exists(heard->path + "#temp"));
    // Lifts the pause again, so that the manager is not torn down in a paused state.
    network->resumeAll();
}

TEST_F(NetworkTest, AbortTimeoutAndLimits) {
    server.route("/g/stall", [](const SeenRequest&) {
        Reply r = Reply::text(200, "late");
        r.stallBeforeBody = std::chrono::seconds(30);
        return r;
    });
    server.route("/g/endless", [](const SeenRequest&) {
        Reply r;
        r.endless = true;
        return r;
    });
    server.route("/g/bighead", [](const SeenRequest&) {
        Reply r = Reply::text(200, "x");
        r.headerPadding = 100000;
        return r;
    });

    std::shared_ptr<Heard> aborted;
    int id = send(request(server.url("/g/stall")), aborted);
    // The abort is sent only after the server has seen the request, so it stops a transfer under
    // way rather than one still waiting.
    ASSERT_TRUE(pumpUntil([&] { return server.count("/g/stall") == 1; }));
    network->abort(id);
    network->abort(id + 1000); // names no task
    // The value that send() returns for a request answered locally. Passing it on to abort() must
    // leave other tasks alone.
    network->abort(-1);
    ASSERT_TRUE(pump(aborted));
    EXPECT_EQ(aborted->last(), "abort");
    EXPECT_FALSE(std::filesystem::exists(cacheFile("/g/stall").string() + "#temp"));

    auto slow = request(server.url("/g/stall"), METHOD_GET);
    slow->timeout = 300;
    auto timedOut = fetch(std::move(slow));
    EXPECT_EQ(timedOut->last(), "timeout");
    // The status arrived before the server stalled ahead of the body, so the time-out reports the
    // 200 already received.
    EXPECT_EQ(codeOf(timedOut->errorJson), 200);
    EXPECT_EQ(boardLines->back(), "Network Timeout: " + server.url("/g/stall"));

    // Lowers the bounds to 1048576 bytes of body and 32768 bytes of header. The endless body
    // passes the first, and the padding of 100000 passes the second. TearDown raises both again.
    HttpRequest_oc_impl::setLimits(1 << 20, 32 * 1024);
    EXPECT_EQ(fetch(request(server.url("/g/endless")))->last(), "error");
    EXPECT_FALSE(std::filesystem::exists(cacheFile("/g/endless")));
    EXPECT_EQ(fetch(request(server.url("/g/endless"), METHOD_GET))->last(), "error");
    EXPECT_EQ(fetch(request(server.url("/g/bighead"), METHOD_GET))->last(), "error");
}

TEST_F(NetworkTest, SynchronousRequestsAnswerBeforeReturning) {
    server.route("/g/s.txt", [](const SeenRequest&) { return Reply::text(200, "sync body"); });
    server.route("/g/hop", [](const SeenRequest&) {
        return Reply::text(302, "", {{"Location", "/g/s.txt"}});
    });
    for (const char* path : {"/g/s.txt", "/g/hop"}) {
        auto heard = std::make_shared<Heard>();
        // Returns -1 because there is no id to give out: by the time the caller could use one, the
        // request is over. The checks that follow do without pump() for the same reason.
        EXPECT_EQ(network->sendSync(request(server.url(path), METHOD_GET),
                                    std::make_unique<RecordingListener>(heard)),
                  -1);
        EXPECT_TRUE(heard->deleted) << path;
        EXPECT_EQ(heard->events, std::vector<std::string>{"data"})
            << path; // no header for a synchronous request
        EXPECT_EQ(heard->data, "sync body") << path;
    }
    auto cached = std::make_shared<Heard>();
    network->sendSync(request(server.url("/g/s.txt")), std::make_unique<RecordingListener>(cached));
    EXPECT_EQ(cached->events, std::vector<std::string>{"success"});
    EXPECT_EQ(fileText(cached->path), "sync body");
    // Answered locally now, still before returning.
    auto local = std::make_shared<Heard>();
    network->sendSync(request(server.url("/g/s.txt")), std::make_unique<RecordingListener>(local));
    EXPECT_EQ(local->events, std::vector<std::string>{"success"});
}

TEST_F(NetworkTest, AnUnwritableTargetIsAnError) {
    // A regular file stands where the target path needs a directory, so blocker/sub cannot be
    // created whatever rights the test runs with.
    putFile(tmp.path() / "blocker", "a file where a directory should be");
    auto r = request(server.url("/g/s.txt"), METHOD_DOWNLOAD);
    r->targetPath = (tmp.path() / "blocker/sub/out.txt").string();
    server.route("/g/s.txt", [](const SeenRequest&) { return Reply::text(200, "body"); });
    auto heard = fetch(std::move(r));
    EXPECT_EQ(heard->last(), "error");
    EXPECT_FALSE(heard->has("success"));

    auto ok = request(server.url("/g/s.txt"), METHOD_DOWNLOAD);
    // Nothing has created the downloads directory, so this also checks that a download makes the
    // missing parents of its target.
    ok->targetPath = (tmp.path() / "downloads/out.txt").string();
    auto done = fetch(std::move(ok));
    EXPECT_EQ(done->last(), "success");
    EXPECT_EQ(done->path, (tmp.path() / "downloads/out.txt").string());
    EXPECT_EQ(fileText(done->path), "body");
    EXPECT_FALSE(std::filesystem::exists(done->path + "#header")); // only cached GETs keep headers
}

TEST_F(NetworkTest, MethodsHeadersAndAddressesOnTheWire) {
    server.route("/g/echo", [](const SeenRequest& r) { return Reply::text(200, r.method + ":" + r.body); });
    struct Case {
        std::string method;
        uint32_t code;
        std::string body, expected;
    } cases[] = {
        {"delete", METHOD_OTHER, "", "DELETE:"}, {"PATCH", METHOD_OTHER, "{\"a\":1}", "PATCH:{\"a\":1}"},
        {"put", METHOD_PUT, "p", "PUT:p"},       {"post", METHOD_POST, "q=1", "POST:q=1"},
        {"head", METHOD_HEAD, "", ""},
    };
    for (const auto& c : cases) {
        auto r = request(server.url("/g/echo"));
        r->setMethod(c.method);
        EXPECT_EQ(r->method, c.code) << c.method;
        if (r->method == METHOD_CACHED_GET)
            r->method = METHOD_GET;
        if (!c.body.empty())
            r->body.copy(c.body.data(), c.body.size());
        auto heard = fetch(std::move(r));
        EXPECT_EQ(heard->data, c.expected) << c.method;
    }

    auto r = request(server.url("/g/echo"), METHOD_GET);
    // Spaces around a value are trimmed, and numbers and booleans are sent as their text. A null
    // or an object has no sensible header form, so the name is left out altogether.
    r->setHeaders("{\"X-A\":\"  b \",\"X-N\":5,\"X-T\":true,\"X-Skip\":null,\"X-O\":{}}");
    // A line that is no header must not keep the other ones from reaching the server.
    r->headers.push_back("no colon");
    fetch(std::move(r));
    auto seen = server.requests().back();
    EXPECT_EQ(seen.header("X-A"), "b");
    EXPECT_EQ(seen.header("X-N"), "5");
    EXPECT_EQ(seen.header("X-T"), "true");
    EXPECT_FALSE(seen.has("X-Skip"));
    EXPECT_FALSE(seen.has("X-O"));

    // An address that is already escaped must pass unchanged, as escaping it again would turn %20
    // into %2520. The raw space in the next address does get escaped.
    fetch(request(server.url("/g/a%20b.txt"), METHOD_GET));
    EXPECT_EQ(server.requests().back().target, "/g/a%20b.txt");
    fetch(request(server.url("/g/c d.txt"), METHOD_GET));
    EXPECT_EQ(server.requests().back().target, "/g/c%20d.txt");
}

TEST_F(NetworkTest, UploadSendsTheFileAndFormFields) {
    putFile(tmp.path() / "up.dat", "UPLOADED-BYTES");
    // Echoes the raw multipart body, so the checks can look for its pieces in what comes back.
    server.route("/g/up", [](const SeenRequest& r) { return Reply::text(200, r.body); });
    auto r = request(server.url("/g/up"), METHOD_UPLOAD);
    r->targetPath = (tmp.path() / "up.dat").string();
    r->fieldName = "file";
    std::string form = "{\"user\":\"u1\",\"n\":3}";
    // The extra byte is the terminating zero, so the form travels as a C string within the body
    // buffer.
    r->body.copy(form.c_str(), form.size() + 1);
    auto heard = fetch(std::move(r));
    ASSERT_EQ(heard->last(), "data");
    // The part is named by fieldName, and the file name is only the last component of targetPath;
    // the local directory is not sent.
    EXPECT_NE(heard->data.find("name=\"file\"; filename=\"up.dat\""), std::string::npos);
    EXPECT_NE(heard->data.find("UPLOADED-BYTES"), std::string::npos);
    EXPECT_NE(heard->data.find("name=\"user\""), std::string::npos);
    EXPECT_NE(heard->data.find("u1"), std::string::npos);
    EXPECT_NE(server.requests().back().header("Content-Type").find("multipart/form-data"), std::string::npos);
}

TEST_F(NetworkTest, SameAddressTwiceAtOnceGivesTwoWholeCopies) {
    const std::string body(300000, 'c');
    server.route("/g/twice.bin", [&](const SeenRequest&) { return Reply::text(200, body); });
    std::shared_ptr<Heard> a, b;
    // Both are sent before the main thread turns, so the second cannot be answered from a copy the
    // first has finished.
    send(request(server.url("/g/twice.bin")), a);
    send(request(server.url("/g/twice.bin")), b);
    ASSERT_TRUE(pump(a));
    ASSERT_TRUE(pump(b));
    EXPECT_EQ(a->last(), "success");
    EXPECT_EQ(b->last(), "success");
    EXPECT_EQ(fileText(a->path), body);
    // Looks through the whole directory rather than for one name, because two downloads of one
    // address may need temporary names that differ.
    for (auto& e : std::filesystem::directory_iterator(std::filesystem::path(a->path).parent_path()))
        EXPECT_EQ(e.path().string().find("#temp"), std::string::npos) << e.path();
}

TEST_F(NetworkTest, RequestsOutsideARunningManagerFail) {
    // An address the manager cannot serve is reported through the listener like other failures, so
    // fetch() still sees an ending and a deleted listener.
    auto bad = fetch(request("ftp://127.0.0.1/x", METHOD_GET));
    EXPECT_EQ(bad->last(), "error");
    network->stop();
    // Even a stopped manager has to answer. A request that was dropped silently would leave its
    // caller waiting for good.
    auto stopped = fetch(request(server.url("/g/x"), METHOD_GET));
    EXPECT_EQ(stopped->last(), "error");
    auto sync = std::make_shared<Heard>();
    network->sendSync(request(server.url("/g/x"), METHOD_GET), std::make_unique<RecordingListener>(sync));
    EXPECT_EQ(sync->last(), "error");
}

// A script's time-out bounds the whole request: a server that sends a byte
// now and then (never idle for the time-out) still ends it, redirections
// included, in both the cached and the in-memory way.
TEST_F(NetworkTest, AScriptTimeOutBoundsTheWholeRequest) {
    server.route("/g/drip", [](const SeenRequest&) {
        // At one byte every 50 ms the 2000 bytes would take 100 seconds, yet no gap comes near 600
        // ms. Only a bound on the total time can end this.
        Reply r = Reply::text(200, std::string(2000, 'd'));
        r.trickle = std::chrono::milliseconds(50);
        return r;
    });
    server.route("/g/hop", [](const SeenRequest&) {
        return Reply::text(302, "", {{"Location", "/g/drip"}});
    });
    for (const char* path : {"/g/drip", "/g/hop"}) {
        // These are labels that choose the kind of request below; the method given to the script
        // request is "get" in both cases.
        for (const char* method : {"get", "GET-in-memory"}) {
            SCOPED_TRACE(std::string(path) + " " + method);
            ScriptRequest script;
            script.kind = std::string(method) == "get" ? ScriptRequest::Load : ScriptRequest::Http;
            script.url = server.url(path);
            script.method = "get";
            script.timeoutMs = 600;
            auto heard = fetch(makeScriptRequest(script));
            EXPECT_EQ(heard->last(), "timeout");
        }
    }
}

// A synchronous request waiting for a server that never answers ends when
// the process is asked to end (as SIGTERM asks).
TEST_F(NetworkTest, ASynchronousWaitEndsOnATerminationRequest) {
    server.route("/g/silent", [](const SeenRequest&) {
        // Called from the server's handler, so the request to end comes when the client has
        // already sent its request and is waiting for the body.
        platform::requestTermination();
        Reply r = Reply::text(200, "never");
        r.stallBeforeBody = std::chrono::hours(1);
        return r;
    });
    auto heard = std::make_shared<Heard>();
    EXPECT_EQ(network->sendSync(request(server.url("/g/silent"), METHOD_GET),
                                std::make_unique<RecordingListener>(heard)),
              -1);
    // The request to end holds for the whole process, so it has to be cleared or later waits in
    // other tests would end at once.
    platform::clearTerminationRequest();
    // The interrupted wait is reported as an abort, not as an error or a time-out, and the
    // listener is still released.
    EXPECT_EQ(heard->events, std::vector<std::string>{"abort"});
    EXPECT_TRUE(heard->deleted);
}

// An answer marked no-store is handed to whoever asked and never answered
// from the cache: the next request asks the server again. Its file stays
// while the game that was handed it runs, read or not (a picture is decoded
// from it at every upload), and goes when the manager stops.
TEST_F(NetworkTest, NoStoreAnswersAreNotKept) {
    server.route("/g/secret", [](const SeenRequest&) {
        return Reply::text(200, std::string(5000, 's'),
                           {{"Cache-Control", "private, no-store"}, {"ETag", "\"1\""}});
    });
    auto heard = fetch(request(server.url("/g/secret")));
    ASSERT_EQ(heard->last(), "success");
    EXPECT_EQ(fileText(heard->path), std::string(5000, 's'));

    auto again = fetch(request(server.url("/g/secret")));
    EXPECT_EQ(again->last(), "success");
    // The second request went to the server although the first one's file was still on disk.
    EXPECT_EQ(server.count("/g/secret"), 2u);
    EXPECT_EQ(fileText(again->path), std::string(5000, 's'));
    EXPECT_EQ(network->cache().keptBytes(), 0u) << "not counted as a kept copy";

    network->stop();
    EXPECT_FALSE(std::filesystem::exists(heard->path));
    EXPECT_FALSE(std::filesystem::exists(heard->path + "#header"));
}

// The download cache has a bound: beyond it the oldest copies go (never the
// one just stored), and a request for one of them downloads it again.
TEST_F(NetworkTest, TheDownloadCacheKeepsWithinItsBound) {
    // Room for two bodies of 1000 bytes with their headers but not for three. Storing c brings the
    // bodies to 3000, so a, the oldest, has to go.
    ResourceCache::setMaxBytesForTesting(2500);
    for (const char* name : {"/g/a", "/g/b", "/g/c"})
        server.route(name, [](const SeenRequest&) { return withEtag(200, std::string(1000, 'x'), "\"v\""); });
    std::string paths[3];
    int i = 0;
    for (const char* name : {"/g/a", "/g/b", "/g/c"}) {
        auto heard = fetch(request(server.url(name)));
        ASSERT_EQ(heard->last(), "success") << name;
        paths[i++] = heard->path;
    }
    EXPECT_FALSE(std::filesystem::exists(paths[0]));
    // A body and its header file go together, since headers left alone would describe a copy that
    // is no longer there.
    EXPECT_FALSE(std::filesystem::exists(paths[0] + "#header"));
    EXPECT_TRUE(std::filesystem::exists(paths[1]));
    EXPECT_TRUE(std::filesystem::exists(paths[2]));
    EXPECT_LE(network->cache().keptBytes(), 2500u);
    // b is answered from the cache; a is fetched again.
    EXPECT_EQ(fetch(request(server.url("/g/b")))->last(), "success");
    EXPECT_EQ(server.count("/g/b"), 1u);
    auto a = fetch(request(server.url("/g/a")));
    EXPECT_EQ(a->last(), "success");
    EXPECT_EQ(fileText(a->path), std::string(1000, 'x'));
    // The count of 2 shows that the manager noticed the missing file and did not answer from its
    // memory of the first download.
    EXPECT_EQ(server.count("/g/a"), 2u);
    ResourceCache::setMaxBytesForTesting(0);
}

// Within one run a downloaded address is answered from its copy whatever its
// headers asked, so a page that polls it sees its first answer all run; only
// an answer that may not be stored is asked for again. The next run goes by
// the stored headers.
TEST_F(NetworkTest, WithinARunADownloadedAddressKeepsItsFirstAnswer) {
    struct Case {
        const char* name;
        Headers headers;
        // Whether the second request in the same run is answered from the first one's copy.
        bool kept;
    };
    const Case cases[] = {
        {"no-cache", {{"Cache-Control", "no-cache"}}, true},
        {"max-age=0", {{"Cache-Control", "max-age=0"}}, true},
        {"Vary", {{"Vary", "*"}, {"ETag", "\"v\""}}, true},
        {"Pragma", {{"Pragma", "no-cache"}}, true},
        {"no validators", {}, true},
        {"no-store", {{"Cache-Control", "no-store"}}, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string path = "/g/poll/" + std::to_string(i);
        // Shared with the route's handler, which stays registered on the server after this pass of
        // the loop has ended.
        auto answers = std::make_shared<std::atomic<int>>(0);
        server.route(path, [answers, headers = c.headers](const SeenRequest&) {
            // Each answer is numbered, so the text in the file tells which transfer it came from:
            // "answer 1" on a second request means that no new one took place.
            return Reply::text(200, "answer " + std::to_string(++*answers), headers);
        });
        auto first = fetch(request(server.url(path)));
        ASSERT_EQ(first->last(), "success");
        EXPECT_EQ(fileText(first->path), "answer 1");
        auto second = fetch(request(server.url(path)));
        ASSERT_EQ(second->last(), "success");
        EXPECT_EQ(fileText(second->path), c.kept ? "answer 1" : "answer 2");
        EXPECT_EQ(server.count(path), c.kept ? 1u : 2u);
    }

    startNetwork();
    // The address is made from the index in the table, so this relies on the no-cache case staying
    // first.
    auto nextRun = fetch(request(server.url("/g/poll/0")));
    EXPECT_EQ(fileText(nextRun->path), "answer 2") << "no-cache: asked again in the next run";
}

// Requests beyond a server's few connections wait without a file or a
// descriptor of their own, and a synchronous request goes past them.
TEST_F(NetworkTest, WaitingRequestsHoldNoFilesAndASynchronousOneGoesFirst) {
    CountingServer counting;
    // The route ends in a slash and serves the addresses below it. A gated answer is held back
    // until openGate(), which keeps its connection occupied.
    counting.route("/g/held/", [](const std::string& target) {
        CountingServer::Answer a;
        a.body = "held " + target;
        a.gated = true;
        return a;
    });
    counting.route("/g/now", [](const std::string&) {
        CountingServer::Answer a;
        a.body = "now";
        return a;
    });
    // The fixture set the page address to its own server, so it is moved to the counting one
    // before anything is sent.
    network->cache().setPageUrl(counting.url("/g/index.html"));
    constexpr int kRequests = 60;
    std::vector<std::shared_ptr<Heard>> heard(kRequests);
    for (int i = 0; i < kRequests; ++i)
        EXPECT_GT(send(request(counting.url("/g/held/" + std::to_string(i))), heard[i]), 0);
    // Once the permitted connections are all held, the rest of the 60 requests must be waiting
    // inside the client, which is the state the file count below needs.
    ASSERT_TRUE(counting.waitFor([&] { return counting.held() == platform::kConnectionsPerServer; },
                                 nimbotest::kHangLimit));
    int temporaryFiles = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(work))
        temporaryFiles += entry.path().filename().string().find("#temp") != std::string::npos;
    EXPECT_EQ(temporaryFiles, 0) << "no request has an answer yet";

    auto now = std::make_shared<Heard>();
    // Called while the gate is closed. If it had to queue behind the held requests, it could not
    // return, as the gate is opened only afterwards.
    network->sendSync(request(counting.url("/g/now"), METHOD_GET), std::make_unique<RecordingListener>(now));
    EXPECT_EQ(now->events, std::vector<std::string>{"data"});
    EXPECT_EQ(now->data, "now");
    // None of the held requests was given up to make room, so the synchronous one had a connection
    // beyond the usual number.
    EXPECT_EQ(counting.held(), platform::kConnectionsPerServer);

    counting.openGate();
    ASSERT_TRUE(pumpUntil([&] {
        return std::all_of(heard.begin(), heard.end(), [](const auto& h) { return h->done && h->deleted; });
    }));
    for (int i = 0; i < kRequests; ++i) {
        ASSERT_EQ(heard[i]->last(), "success") << i;
        // Each body names its own address, so an answer delivered to the wrong request would show
        // up here.
        EXPECT_EQ(fileText(heard[i]->path), "held /g/held/" + std::to_string(i));
    }
    // The one extra is the connection of the synchronous request; the waiting ones must reuse
    // places that become free.
    EXPECT_LE(counting.peakOpen(), platform::kConnectionsPerServer + 1);
}
