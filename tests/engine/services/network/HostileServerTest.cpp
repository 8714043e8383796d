// Servers that answer what was not asked: parts of another version, parts
// that stop short, the engine's own bookkeeping headers, redirects of a
// cached address, and requests that are still open when the manager stops.
#include "engine/services/network/NetworkFixture.h"

#include <rapidjson/document.h>

using namespace nimbo;
using namespace nimbotest;

namespace {

std::string rangeHeader(std::size_t first, std::size_t last, std::size_t complete) {
    return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(complete);
}

std::string headerValue(const std::string& path, const std::string& name) {
    auto stored = ResourceCache::readHeaderFile(path);
    return stored ? stored->get(name).value_or("<absent>") : "<no header file>";
}

} // namespace

// A download broken off after 50000 bytes leaves a part and its validator;
// the next request asks for the rest. Whatever the server answers, the file
// in place at the end is one whole version, or there is none.
TEST_F(NetworkTest, AResumedDownloadTakesOnlyThePartItAskedFor) {
    const std::string v1 = std::string(60000, 'a') + std::string(60000, 'b');
    const std::string v2 = std::string(120000, 'N');
    const std::string tag1 = "\"v1\"", tag2 = "\"v2\"";

    enum Answer {
        Honest,       // the rest of v1
        OtherVersion, // If-Range ignored: the rest of v2 under v2's tag
        OtherStart,   // the right tag, a part starting elsewhere
        StopsShort,   // the right tag and start, but not to the end
        NoRange,      // 206 without Content-Range
        WholeAsPart,  // v2 whole, as one part 0-end
        AlwaysAPart,  // even a plain request gets a short part
    };
    struct Case {
        Answer answer;
        const char* name;
        const char* outcome; // "success" or "error"
        const std::string* expected;
        int requests; // for the second fetch
        int headerStatus;
    } cases[] = {
        {Honest, "honest", "success", &v1, 1, 206},
        {OtherVersion, "other version", "success", &v2, 2, 200},
        {OtherStart, "other start", "success", &v2, 2, 200},
        {StopsShort, "stops short", "success", &v2, 2, 200},
        {NoRange, "no range", "success", &v2, 2, 200},
        {WholeAsPart, "whole as part", "success", &v2, 1, 200},
        {AlwaysAPart, "always a part", "error", nullptr, 2, -1},
    };

    bool dropping = true;
    Answer answer = Honest;
    server.route("/g/file.bin", [&](const SeenRequest& r) {
        if (dropping) {
            Reply first = Reply::text(200, v1, {{"ETag", tag1}});
            first.dropAfter = 50000;
            return first;
        }
        const bool ranged = !r.header("Range").empty();
        switch (answer) {
        case Honest:
            return Reply::text(206, v1.substr(50000),
                               {{"ETag", tag1}, {"Content-Range", rangeHeader(50000, 119999, 120000)}});
        case OtherVersion:
            if (ranged)
                return Reply::text(206, v2.substr(50000),
                                   {{"ETag", tag2}, {"Content-Range", rangeHeader(50000, 119999, 120000)}});
            break;
        case OtherStart:
            if (ranged)
                return Reply::text(206, v1.substr(40000),
                                   {{"ETag", tag1}, {"Content-Range", rangeHeader(40000, 119999, 120000)}});
            break;
        case StopsShort:
            if (ranged)
                return Reply::text(206, v1.substr(50000, 10000),
                                   {{"ETag", tag1}, {"Content-Range", rangeHeader(50000, 59999, 120000)}});
            break;
        case NoRange:
            if (ranged)
                return Reply::text(206, v1.substr(50000), {{"ETag", tag1}});
            break;
        case WholeAsPart:
            return Reply::text(206, v2, {{"ETag", tag2}, {"Content-Range", rangeHeader(0, 119999, 120000)}});
        case AlwaysAPart:
            return Reply::text(206, v1.substr(0, 10),
                               {{"ETag", tag1}, {"Content-Range", rangeHeader(0, 9, 120000)}});
        }
        return Reply::text(200, v2, {{"ETag", tag2}});
    });
    const auto target = cacheFile("/g/file.bin");
    const std::string part = target.string() + "#temp";

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(target);
        std::filesystem::remove(target.string() + "#header");
        dropping = true;
        startNetwork();
        ASSERT_EQ(fetch(request(server.url("/g/file.bin")))->last(), "error");
        ASSERT_EQ(std::filesystem::file_size(part), 50000u);

        dropping = false;
        answer = c.answer;
        const std::size_t before = server.count("/g/file.bin");
        startNetwork();
        auto heard = fetch(request(server.url("/g/file.bin")));
        EXPECT_EQ(heard->last(), c.outcome);
        EXPECT_EQ(server.count("/g/file.bin") - before, static_cast<std::size_t>(c.requests));
        EXPECT_EQ(server.requestsFor("/g/file.bin")[before].header("Range"), "bytes=50000-");
        if (c.requests == 2) {
            EXPECT_EQ(server.requestsFor("/g/file.bin").back().header("Range"), "") << "starts over";
        }
        EXPECT_EQ(heard->headerStatus, c.headerStatus);
        if (c.expected) {
            EXPECT_TRUE(fileText(target) == *c.expected)
                << "spliced or cut: " << fileText(target).size() << " bytes";
            EXPECT_EQ(headerValue(target.string(), "Content-Length"), "120000");
            EXPECT_EQ(headerValue(target.string(), "Content-Range"), "<absent>");
        } else {
            EXPECT_FALSE(std::filesystem::exists(target));
        }
        EXPECT_FALSE(std::filesystem::exists(part));
    }
}

// The engine's bookkeeping names arrive from a server: none of them reaches
// the listener or the header file, so none can pin or age the copy.
TEST_F(NetworkTest, TheEnginesOwnHeaderNamesAreNotTakenFromTheNetwork) {
    std::string body = "first";
    server.route("/g/pin.txt", [&](const SeenRequest&) {
        return Reply::text(200, body,
                           {{"Cache-Control", "no-cache"},
                            {"Nimbo-Response-Code", "301"},
                            {"Location", "/g/elsewhere"},
                            {"nimbo-save-time", "99999999999"},
                            {"NIMBO-RESPONSE-TIME", "1"}});
    });
    auto first = fetch(request(server.url("/g/pin.txt")));
    ASSERT_EQ(first->last(), "success");
    for (const char* name : {"Nimbo-Response-Code", "nimbo-save-time", "NIMBO-RESPONSE-TIME"})
        EXPECT_EQ(first->headersJson.find(name), std::string::npos) << name << " in " << first->headersJson;
    auto stored = ResourceCache::readHeaderFile(first->path);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->responseCode(), 200);
    EXPECT_LT(*stored->saveTime(), 99999999999);
    EXPECT_GT(*stored->responseTime(), 1);

    // A later run asks again and takes the new body.
    body = "second";
    startNetwork();
    auto second = fetch(request(server.url("/g/pin.txt")));
    ASSERT_EQ(second->last(), "success");
    EXPECT_EQ(server.count("/g/pin.txt"), 2u);
    EXPECT_EQ(fileText(second->path), "second");
}

// A cached address that later moves for good: the body it held before is
// never served again in place of the new address's.
TEST_F(NetworkTest, APermanentRedirectRetiresTheOldBody) {
    bool moved = false;
    server.route("/g/old.txt", [&](const SeenRequest&) {
        if (moved)
            return Reply::text(301, "moved", {{"Location", "/g/new.txt"}});
        return Reply::text(200, "old body", {{"ETag", "\"o\""}, {"Cache-Control", "no-cache"}});
    });
    server.route("/g/new.txt", [](const SeenRequest&) {
        return Reply::text(200, "new body", {{"ETag", "\"n\""}, {"Cache-Control", "no-cache"}});
    });
    ASSERT_EQ(fileText(fetch(request(server.url("/g/old.txt")))->path), "old body");

    moved = true;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        startNetwork();
        auto heard = fetch(request(server.url("/g/old.txt")));
        ASSERT_EQ(heard->last(), "success");
        EXPECT_EQ(heard->url, server.url("/g/new.txt"));
        EXPECT_EQ(fileText(heard->path), "new body");
    }
    EXPECT_EQ(server.count("/g/old.txt"), 3u);
    EXPECT_EQ(server.requestsFor("/g/old.txt").back().header("If-None-Match"), "")
        << "no copy left to validate";
}

// "Not modified" and redirect answers carry the length of their own empty
// body; the kept copy's length stays what it is.
TEST_F(NetworkTest, ANotModifiedAnswerKeepsTheStoredLength) {
    server.route("/g/same.txt", [](const SeenRequest& r) {
        if (r.header("If-None-Match") == "\"s\"")
            return Reply::text(304, "", {{"Content-Length", "0"}, {"ETag", "\"s\""}, {"X-Seen", "again"}});
        return Reply::text(200, "eleven byte", {{"ETag", "\"s\""}, {"Cache-Control", "no-cache"}});
    });
    auto first = fetch(request(server.url("/g/same.txt")));
    ASSERT_EQ(headerValue(first->path, "Content-Length"), "11");
    startNetwork();
    auto second = fetch(request(server.url("/g/same.txt")));
    ASSERT_EQ(second->last(), "success");
    EXPECT_EQ(fileText(second->path), "eleven byte");
    EXPECT_EQ(headerValue(second->path, "Content-Length"), "11");
    EXPECT_EQ(headerValue(second->path, "X-Seen"), "again") << "the other headers are still merged";
}

// Stopping (a reload) or deleting the manager while transfers wait on a
// silent server: the transfers are cancelled, their listeners hear nothing,
// and the reports of the cancellations reach nothing that went away.
TEST_F(NetworkTest, StoppingWithTransfersInFlightIsSafe) {
    server.route("/g/silent", [](const SeenRequest&) {
        Reply r = Reply::text(200, "never");
        r.stallBeforeBody = std::chrono::seconds(60);
        return r;
    });
    server.route("/g/fine", [](const SeenRequest&) { return Reply::text(200, "fine"); });
    std::size_t seen = 0;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::shared_ptr<Heard>> heard(3);
        send(request(server.url("/g/silent?c" + std::to_string(round))), heard[0]);
        send(request(server.url("/g/silent?m" + std::to_string(round)), METHOD_GET), heard[1]);
        auto download = request(server.url("/g/silent?d" + std::to_string(round)), METHOD_DOWNLOAD);
        download->targetPath = (tmp.path() / ("dl" + std::to_string(round))).string();
        send(std::move(download), heard[2]);
        seen += 3;
        ASSERT_TRUE(pumpUntil([&] { return server.count("/g/silent") >= seen; }));
        if (round % 2 == 0) {
            startNetwork(); // stop, delete, and a new manager: a reload
        } else {
            network->stop();
            network.reset();
            startNetwork();
        }
        // A transfer started after the cancellations ends after them.
        auto after = fetch(request(server.url("/g/fine?" + std::to_string(round)), METHOD_GET));
        EXPECT_EQ(after->data, "fine");
        for (const auto& h : heard) {
            EXPECT_TRUE(h->events.empty()) << testing::PrintToString(h->events);
            EXPECT_TRUE(h->deleted);
        }
    }
}
