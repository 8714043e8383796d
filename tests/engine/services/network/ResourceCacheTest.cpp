/*
 * Exercises the resource cache against real files in a temporary directory: whether a stored copy
 * is still fresh, how its headers are saved and merged, and where an address resolves to. A stored
 * body has a companion file of the same name plus "#header", and the tests write such pairs
 * directly or through the cache, then ask the cache about the body's path. Freshness depends on a
 * save time and on the clock, which the fixture holds still. The clock, bundle path, package list
 * and work directory are process-wide, so the fixture sets them up before each test.
 */
#include "engine/services/network/ResourceCache.h"

#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/services/files/FileSystem.h"
#include "engine/services/files/ZipFixture.h"
#include "platform/foundation/Bundle.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>

using namespace nimbo;

namespace {

constexpr int64_t kNow = 1700000000;                    // the fake clock
const char* kDateNow = "Tue, 14 Nov 2023 22:13:20 GMT"; // kNow
// Each date is a whole offset from kNow: an hour is 3600 seconds, a day 86400 and ten days 864000.
const char* kDateHourAgo = "Tue, 14 Nov 2023 21:13:20 GMT";
const char* kDateDayAgo = "Mon, 13 Nov 2023 22:13:20 GMT";
const char* kDateTenDaysAgo = "Sat, 04 Nov 2023 22:13:20 GMT";
const char* kDateHourAhead = "Tue, 14 Nov 2023 23:13:20 GMT";

// The stream is a temporary, so it is flushed and closed when the statement ends, and code called
// next sees all the bytes.
void put(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ResourceCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeOptions::clear();
        // Ages become exact with a fixed clock, so cases one second either side of a limit cannot
        // flicker.
        ResourceCache::setClock([] { return kNow; });
        platform::Bundle::setMainResourcePath(tmp.path() / "bundle");
        std::filesystem::create_directories(tmp.path() / "bundle/game");
        FileSystem::clearPackages();
        FileSystem::setWorkDirectory((tmp.path() / "work").string());
    }
    void TearDown() override {
        // An empty function takes the fake clock away again, so that tests run later in the
        // process do not inherit it.
        ResourceCache::setClock({});
        FileSystem::clearPackages();
    }
    // Writes a body with the given header text beside it and returns the body's path. Each call
    // overwrites the same pair, so a copy must be judged before the next call.
    std::string cached(const std::string& headerText) {
        auto file = tmp.path() / "work/c/file.bin";
        put(file, "body");
        put(file.string() + "#header", headerText);
        return file.string();
    }
    nimbotest::TempDir tmp;
};

// Gives the header line that dates a copy: saved(59) names 1699999941, which makes the copy 59
// seconds old by the fake clock. The line ends in CRLF, so it can be joined to other header lines.
std::string saved(int64_t secondsAgo) {
    return "Nimbo-Save-Time: " + std::to_string(kNow - secondsAgo) + "\r\n";
}

} // namespace

TEST_F(ResourceCacheTest, ValidityOfCachedCopies) {
    // With max-age=60 a copy aged 59 seconds is valid and one aged 61 is not. A prohibition
    // outranks both max-age and ETag, as the no-store row shows. For the heuristic rows the age is
    // 3600 seconds: a Last-Modified 864000 seconds before Date keeps the copy fresh, while one
    // 3600 seconds before does not. The truncated row keeps only "Nimbo-Save-T", so it has no save
    // time, and max-age=600 cannot help it. The garbage row passes an explicit length to keep its
    // embedded zero byte.
    struct Case {
        const char* label;
        std::string header;
        bool valid;
    } cases[] = {
        {"max-age fresh", "Cache-Control: max-age=60\r\n" + saved(59), true},
        {"max-age stale", "Cache-Control: max-age=60\r\n" + saved(61), false},
        {"max-age with blanks reads 0", "Cache-Control: max-age = 60\r\n" + saved(1), false},
        {"no-store", "Cache-Control: no-store, max-age=600\r\nETag: \"x\"\r\n" + saved(1), false},
        {"no-cache", "Cache-Control: no-cache\r\nETag: \"x\"\r\n" + saved(1), false},
        {"pragma no-cache", "Pragma: no-cache\r\nETag: \"x\"\r\n" + saved(1), false},
        {"public with etag only", "Cache-Control: public\r\nETag: \"x\"\r\n" + saved(1), true},
        {"public without etag", "Cache-Control: public\r\n" + saved(1), false},
        {"expires ahead of now",
         std::string("Date: ") + kDateHourAgo + "\r\nExpires: " + kDateHourAhead + "\r\n" + saved(3600),
         true},
        // Later than its Date, but past by now: expired.
        {"expires passed",
         std::string("Date: ") + kDateDayAgo + "\r\nExpires: " + kDateHourAgo + "\r\n" + saved(86400), false},
        {"expires before date",
         std::string("Date: ") + kDateNow + "\r\nExpires: " + kDateHourAgo + "\r\n" + saved(0), false},
        {"heuristic fresh with etag",
         std::string("Date: ") + kDateNow + "\r\nLast-Modified: " + kDateTenDaysAgo + "\r\nETag: \"e\"\r\n" +
             saved(3600),
         true},
        {"heuristic stale",
         std::string("Date: ") + kDateNow + "\r\nLast-Modified: " + kDateHourAgo + "\r\nETag: \"e\"\r\n" +
             saved(3600),
         false},
        {"nothing to go by", "Content-Type: text/plain\r\n" + saved(1), false},
        {"must-revalidate with etag", "Cache-Control: must-revalidate\r\nETag: \"e\"\r\n" + saved(1), true},
        {"recorded redirect", "Nimbo-Response-Code: 301\r\nLocation: /next\r\n" + saved(1), true},
        {"truncated file", "Cache-Control: max-age=600\r\n" + saved(1).substr(0, 12), false},
        {"no save time", "Cache-Control: max-age=600\r\nETag: \"e\"\r\n", false},
        {"binary garbage", std::string("\x01\x02\0\xff: x\r\n", 8) + saved(1), false},
        {"empty", "", false},
    };
    ResourceCache cache(0);
    cache.setPageUrl("http://h/g/index.html");
    for (const auto& c : cases)
        EXPECT_EQ(cache.isValid(cached(c.header)), c.valid) << c.label;

    std::string location;
    // For a recorded redirect the target is handed back as it was stored, still relative, and not
    // joined to the page address.
    EXPECT_TRUE(
        cache.isValid(cached("Nimbo-Response-Code: 301\r\nLocation: /next\r\n" + saved(1)), &location));
    EXPECT_EQ(location, "/next");

    // Without a page, and in mini-game mode, no copy is ever valid.
    std::string fresh = cached("Cache-Control: max-age=600\r\n" + saved(1));
    EXPECT_FALSE(ResourceCache(0).isValid(fresh));
    ResourceCache mini(1);
    mini.setPageUrl("http://h/g/index.html");
    EXPECT_FALSE(mini.isValid(fresh));
}

TEST_F(ResourceCacheTest, HeaderFileRoundTrip) {
    auto file = tmp.path() / "work/http/h/a.png";
    put(file, "png");
    HttpResponseHeader first;
    // Blanks around the value and the line end are trimmed, and the line without a colon below is
    // dropped, as the exact file text shows.
    first.parseLine("Content-Type:  image/png \r\n");
    first.parseLine("ETag: \"v1\"");
    first.parseLine("X-Old: kept");
    first.parseLine("no colon here");
    first.set("Nimbo-Response-Time", std::string("100"));
    first.set("Nimbo-Save-Time", std::string("100"));
    ResourceCache::saveHeaders(file.string(), first, 200);
    EXPECT_EQ(slurp(file.string() + "#header"),
              "Content-Type: image/png\r\nETag: \"v1\"\r\nX-Old: kept\r\nNimbo-Response-Time: 100\r\n"
              "Nimbo-Save-Time: 100\r\n");

    // A new answer replaces values in place and keeps what it does not name.
    HttpResponseHeader second;
    // The name is matched without regard to case: the new value goes into the existing entry,
    // which keeps its spelling "ETag" and its place at index 1.
    second.parseLine("etag: \"v2\"");
    second.parseLine("Nimbo-Save-Time: 200");
    ::utime(file.c_str(), nullptr);
    struct stat before {};
    ::stat(file.c_str(), &before);
    ResourceCache::saveHeaders(file.string(), second, 304);
    // The reader takes the body's path and finds the companion file itself. Its result is tested
    // before use because there may be no header to read.
    auto stored = ResourceCache::readHeaderFile(file.string());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->get("ETag"), "\"v2\"");
    EXPECT_EQ(stored->get("x-old"), "kept");
    EXPECT_EQ(stored->entries()[1].first, "ETag");
    EXPECT_EQ(stored->saveTime(), 200);

    // Error answers write nothing; a redirect is recorded and later dropped.
    std::string text = slurp(file.string() + "#header");
    HttpResponseHeader error;
    error.parseLine("ETag: \"broken\"");
    ResourceCache::saveHeaders(file.string(), error, 404);
    ResourceCache::saveHeaders(file.string(), error, 500);
    EXPECT_EQ(slurp(file.string() + "#header"), text);
    HttpResponseHeader moved;
    moved.set("Nimbo-Response-Code", std::string("301"));
    moved.set("Location", std::string("http://h/b.png"));
    // A 301 is stored with the code in its own header; the 200 saved next must clear it, or the
    // file would go on reading as a redirect.
    ResourceCache::saveHeaders(file.string(), moved, 301);
    EXPECT_EQ(ResourceCache::readHeaderFile(file.string())->responseCode(), 301);
    ResourceCache::saveHeaders(file.string(), second, 200);
    EXPECT_EQ(ResourceCache::readHeaderFile(file.string())->responseCode(), 200);

    ResourceCache cache(0);
    cache.setPageUrl("http://h/index.html");
    // The values for a conditional request come from the stored headers. No answer here carried a
    // Last-Modified, so that one is empty.
    auto [lastModified, etag] = cache.conditionalValues(file.string());
    EXPECT_EQ(etag, "\"v2\"");
    EXPECT_EQ(lastModified, "");
}

TEST_F(ResourceCacheTest, HeaderParsing) {
    // Directive names ignore case and the blanks around commas, but blanks around "=" lose the
    // number: "max-age = 60" sets the flag with 0. A bare max-age sets no flag, a negative value
    // becomes 0, and 99999999999 is clamped to 2147483647, the largest int32_t. The word public
    // sets no flag of its own.
    struct Case {
        const char* value;
        uint32_t flags;
        int32_t maxAge;
    } cases[] = {
        {"max-age=60", CacheControl::MAX_AGE, 60},
        {"public, MAX-AGE=5, must-revalidate", CacheControl::MAX_AGE | CacheControl::MUST_REVALIDATE, 5},
        {"max-age = 60", CacheControl::MAX_AGE, 0},
        {"max-age", 0, 0},
        {"max-age=99999999999", CacheControl::MAX_AGE, 2147483647},
        {"max-age=-5", CacheControl::MAX_AGE, 0},
        {" no-cache , no-store ", CacheControl::NO_CACHE | CacheControl::NO_STORE, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        CacheControl cc = CacheControl::parse(c.value);
        EXPECT_EQ(cc.flags, c.flags) << c.value;
        EXPECT_EQ(cc.maxAge, c.maxAge) << c.value;
    }
    EXPECT_EQ(CacheControl::parsePragma("No-Cache").flags, uint32_t(CacheControl::PRAGMA_NO_CACHE));
    EXPECT_EQ(parseHttpDate(kDateNow), kNow);
    // The older date form has a two-digit year, and 23 must be read as 2023 to give the same
    // second.
    EXPECT_EQ(parseHttpDate("Tuesday, 14-Nov-23 22:13:20 GMT"), kNow);
    EXPECT_FALSE(parseHttpDate("not a date"));

    HttpResponseHeader h;
    h.parseLine("A: 1");
    // Parsing appends even when the name differs only in case, so both entries reach the JSON,
    // while get returns the first match.
    h.parseLine("a: 2");
    h.parseLine("B: \"q\"\\");
    EXPECT_EQ(h.toJson(), "{\"A\":\"1\",\"a\":\"2\",\"B\":\"\\\"q\\\"\\\\\"}");
    EXPECT_EQ(h.get("A"), "1");
}

TEST_F(ResourceCacheTest, ErrorJsonIsValidJson) {
    // These addresses hold quotes, a backslash and control characters, which would break the JSON
    // if they were copied in unescaped.
    const std::string urls[] = {"http://h/a", "http://h/\"quoted\"", "http://h/back\\slash",
                                std::string("http://h/\n\t\x01", 12)};
    for (const auto& url : urls) {
        std::string json = ResourceCache::makeErrorJson(url, "/p/\"x\"", 404);
        rapidjson::Document doc;
        ASSERT_FALSE(doc.Parse(json.c_str()).HasParseError()) << json;
        // Members are walked in document order, so the order url, path, code is checked along with
        // the values.
        auto it = doc.MemberBegin();
        EXPECT_STREQ(it->name.GetString(), "url");
        EXPECT_EQ(std::string(it->value.GetString(), it->value.GetStringLength()), url);
        ++it;
        EXPECT_STREQ(it->name.GetString(), "path");
        EXPECT_STREQ(it->value.GetString(), "/p/\"x\"");
        ++it;
        EXPECT_STREQ(it->name.GetString(), "code");
        EXPECT_EQ(it->value.GetInt(), 404);
    }
    EXPECT_EQ(ResourceCache::makeErrorJson("u", "p", 0), "{\"url\":\"u\",\"path\":\"p\",\"code\":0}");
}

TEST_F(ResourceCacheTest, ResolutionOrder) {
    auto preload = tmp.path() / "preload";
    auto work = tmp.path() / "work";
    const std::string page = "http://h/g/index.html";
    const std::string downloaded = (work / ResourceCache::downloadName("http://h/g/res/a.png")).string();

    struct Case {
        const char* label;
        std::function<void()> arrange;
        int mode;
        int code;
        std::string path;
    } cases[] = {
        {"preload by full name", [&] { put(preload / "http/h/g/res/a.png", "p"); }, 0, RESOLVE_PRELOAD,
         (preload / "http/h/g/res/a.png").string()},
        {"preload by relative name", [&] { put(preload / "res/a.png", "p"); }, 0, RESOLVE_PRELOAD,
         (preload / "res/a.png").string()},
        {"package entry",
         [&] {
             nimbotest::writeZip((tmp.path() / "p.zip").string(), {{"res/a.png", "zip"}});
             FileSystem::addPackage((tmp.path() / "p.zip").string());
         },
         0, RESOLVE_PACKAGE, "res/a.png"},
        {"bundle asset", [&] { put(tmp.path() / "bundle/game/res/a.png", "b"); }, 0, RESOLVE_ASSET,
         "game/res/a.png"},
        {"valid download",
         [&] {
             put(downloaded, "d");
             put(downloaded + "#header", "Cache-Control: max-age=60\r\n" + saved(1));
         },
         0, RESOLVE_CACHED, downloaded},
        {"nothing anywhere", [] {}, 0, RESOLVE_DOWNLOAD, downloaded},
        // The mini-game modes consult neither the preload directory nor the
        // bundle's assets.
        {"mode 1 skips preload", [&] { put(preload / "res/a.png", "p"); }, 1, RESOLVE_DOWNLOAD, downloaded},
        {"mode 2 skips assets", [&] { put(tmp.path() / "bundle/game/res/a.png", "b"); }, 2, RESOLVE_DOWNLOAD,
         downloaded},
    };
    for (const auto& c : cases) {
        // Every place is emptied before a row arranges its own files, or a copy left by an earlier
        // row could answer instead.
        std::filesystem::remove_all(preload);
        std::filesystem::remove_all(work);
        std::filesystem::remove_all(tmp.path() / "bundle/game");
        FileSystem::clearPackages();
        c.arrange();
        ResourceCache cache(c.mode);
        cache.setPreloadPath(preload.c_str());
        cache.setPageUrl(page);
        ResolvedResource r;
        ASSERT_TRUE(cache.resolve("http://h/g/res/a.png", &r)) << c.label;
        EXPECT_EQ(r.code, c.code) << c.label;
        EXPECT_EQ(r.path, c.path) << c.label;
    }
    // A query or fragment on the page address does not move its site.
    for (const char* decorated : {"http://h/g/index.html?x=1", "http://h/g/index.html#package=2"}) {
        // The bundle asset from the last row is still on disk, so the preload copy must also be
        // found ahead of it.
        std::filesystem::remove_all(preload);
        put(preload / "res/a.png", "p");
        ResourceCache cache(0);
        cache.setPreloadPath(preload.c_str());
        cache.setPageUrl(decorated);
        ResolvedResource r;
        ASSERT_TRUE(cache.resolve("http://h/g/res/a.png", &r)) << decorated;
        EXPECT_EQ(r.code, RESOLVE_PRELOAD) << decorated;
        EXPECT_EQ(r.path, (preload / "res/a.png").string()) << decorated;
    }
    ResourceCache cache(0);
    // An empty address is refused before the result is touched, so even a null pointer is accepted
    // here.
    EXPECT_FALSE(cache.resolve("", nullptr));
    ResolvedResource r;
    EXPECT_FALSE(cache.resolve("", &r));
}

// Downloaded copies are named by a digest of the address under its scheme's
// directory: no address is too long or has characters a file name cannot.
TEST_F(ResourceCacheTest, DownloadNamesDoNotDependOnTheAddressesText) {
    const std::string longSegment = "http://h/" + std::string(300, 'a') + "/x.png";
    const std::string name = ResourceCache::downloadName(longSegment);
    // Five characters for "http/" and 64 hexadecimal digits, however long the address; "https/"
    // makes it six. The 300-letter segment would be too long for a file name on common file
    // systems.
    EXPECT_EQ(name.size(), 5u + 64u) << name;
    EXPECT_EQ(name.rfind("http/", 0), 0u) << name;
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 5), std::string::npos) << name;
    EXPECT_EQ(ResourceCache::downloadName("https://h/a?b=\"*:<>|").size(), 6u + 64u);
    // One address, one name (a fragment is no part of it); others differ.
    EXPECT_EQ(ResourceCache::downloadName("http://h/a#x"), ResourceCache::downloadName("http://h/a"));
    EXPECT_NE(ResourceCache::downloadName("http://h/a?1"), ResourceCache::downloadName("http://h/a?2"));
    EXPECT_NE(ResourceCache::downloadName("http://h/a"), ResourceCache::downloadName("http://g/a"));
    // Without a scheme there is no directory to file the copy under, and the name is empty.
    EXPECT_EQ(ResourceCache::downloadName("no address"), "");

    ResourceCache cache(0);
    cache.setPageUrl("http://h/g/index.html");
    ResolvedResource r;
    ASSERT_TRUE(cache.resolve(longSegment, &r));
    EXPECT_EQ(r.code, RESOLVE_DOWNLOAD);
    EXPECT_EQ(r.path, (tmp.path() / "work" / name).string());
}

TEST_F(ResourceCacheTest, AddressesNeverReachOutsideThePreloadDirectory) {
    auto preload = tmp.path() / "preload";
    std::filesystem::create_directories(preload);
    // Both files lie outside the preload directory but where climbing paths could land, so an
    // escape would find a real file and show up as a preload hit.
    put(tmp.path() / "secret.txt", "secret");
    put(tmp.path() / "http/h/secret.txt", "secret");
    ResourceCache cache(0);
    cache.setPreloadPath((preload.string() + "/").c_str());
    cache.setPageUrl("http://h/g/index.html");
    // The climbs are spelled in several ways: plain dots, percent-encoded dots in either case, an
    // encoded slash, dots in place of the host, and backslashes.
    for (const char* url :
         {"http://h/../secret.txt", "http://h/g/../../secret.txt", "http://h/%2E%2E/secret.txt",
          "http://h/g/%2e%2e/%2e%2e/secret.txt", "http://../secret.txt", "http://h/..%2Fsecret.txt",
          "http://h/g/..\\..\\secret.txt"}) {
        ResolvedResource r;
        ASSERT_TRUE(cache.resolve(url, &r)) << url;
        EXPECT_NE(r.code, RESOLVE_PRELOAD) << url << " -> " << r.path;
        // Only absolute paths name a place on disk here; each must begin with the work directory,
        // which rfind at position 0 checks.
        if (!r.path.empty() && r.path[0] == '/') {
            EXPECT_EQ(r.path.rfind((tmp.path() / "work").string(), 0), 0u) << url << " -> " << r.path;
        }
    }
}

TEST_F(ResourceCacheTest, CharsetAndHeadersOfACachedUrl) {
    ResourceCache cache(0);
    cache.setPageUrl("http://h/g/index.html");
    // The copy is filed under the full address, while the calls below pass "page.html", so they
    // must first join it to the page's directory.
    auto file = tmp.path() / "work" / ResourceCache::downloadName("http://h/g/page.html");
    put(file, "<html>");
    put(file.string() + "#header",
        "Content-Type: text/html; Charset = \"gbk\" ; x=y\r\nCache-Control: max-age=60\r\n" + saved(1));
    // The parameter is found despite its capital letter and the blanks around "=". The value ends
    // before the semicolon and keeps its quotes.
    EXPECT_EQ(cache.getCharset("page.html"), "\"gbk\"");
    EXPECT_EQ(cache.headersJson("page.html"),
              "{\"Content-Type\":\"text/html; Charset = \\\"gbk\\\" ; x=y\",\"Cache-Control\":\"max-age=60\","
              "\"Nimbo-Save-Time\":\"" +
                  std::to_string(kNow - 1) + "\"}");
    EXPECT_EQ(cache.headersJson("missing.html"), "{}");
    EXPECT_EQ(cache.getCharset("missing.html"), "");
    // The query stays because it is part of what is requested; the fragment is dropped.
    EXPECT_EQ(cache.absoluteUrl("res/x.png?a=1#frag"), "http://h/g/res/x.png?a=1");
}
