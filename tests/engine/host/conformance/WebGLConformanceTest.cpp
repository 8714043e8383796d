// Runs the WebGL 1.0.3 conformance pages of tests/third_party/webgl-conformance
// (and, on a WebGL 2 context, the WebGL 2.0.0 pages of its conformance2
// folders run so far and the WebGL 1 pages again)
// in nimbo-run, the way a game page runs: every page is served from a loopback
// server and loaded as a web game in its own headless nimbo-run process (a few
// at a time), and its subtest results come back through the engine's external
// interface. One line per page: "<path> pass=N fail=M" (or "no result" with
// the reason), then the totals.
//
// The harness object that the page reports to (what the suite's own runner
// page provides its frames) is prepended to the harness script js-test-pre.js.
// Everything else a page uses is the engine's own (the frame links
// `window.parent` and `window.top` among them).
//
// expected.txt holds the pages that are not yet clean with their counts; a
// page doing worse than its line (more failures, fewer passes, or no result
// where it had one), or a page not listed that is not clean, fails the test.
// NIMBO_CONFORMANCE_WRITE=<file> writes the current results in that form;
// NIMBO_CONFORMANCE_RUN=<nimbo-run> runs another build of the host.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"
#include "support/http/HttpServer.h"
#include "support/http/ServedTree.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char* const kFolders[] = {"attribs",       "buffers",     "canvas",        "context",    "misc",
                                "programs",      "reading",     "renderbuffers", "rendering",  "state",
                                "textures/misc", "typedarrays", "uniforms",      "extensions", "glsl"};
// The engine implements WebGL 1: pages that need a later version stay out.
// The extensions folder runs its WebGL 1 pages of 1.0.4 as well: they are
// the only pages of several extensions the engine offers; so does the
// shading language's folder, whose 1.0.4 pages hold the rules browsers
// keep today (its preprocessor pages among them).
const int kVersion[] = {1, 0, 3};
const int kExtensionsVersion[] = {1, 0, 4};

// Prepended to the harness script of every page.
const char* const kPrelude = R"JS(
(function () {
  var send = function (name, value) {
    nimbo_native.sendInfoToPlugin(JSON.stringify({functionName: name, value: String(value)}));
  };
  // The runner judges a page alive by the subtests it reports: a count goes
  // out at most four times a second, so a page with many thousands of
  // subtests does not flood the pipe.
  var pass = 0, fail = 0, done = false, lastProgress = 0;
  var progress = function () {
    var now = Date.now();
    if (now - lastProgress < 250) return;
    lastProgress = now;
    send('conformanceProgress', pass + fail);
  };
  window.webglTestHarness = {
    reportResults: function (path, success, msg, skipped) {
      if (skipped) return;
      if (success) {
        pass++;
      } else {
        fail++;
        if (fail <= 40) send('conformanceFailure', String(msg).replace(/\s+/g, ' ').slice(0, 300));
      }
      progress();
    },
    notifyFinished: function () {
      if (done) return;
      done = true;
      send('conformanceResult', pass + ' ' + fail);
    }
  };
})();
)JS";

struct Result {
    bool finished = false;
    int pass = 0, fail = 0;
    int reported = 0; // subtests counted so far, by the page's progress reports
    double seconds = 0;
    std::string reason; // why there is no result
    std::vector<std::string> failures;
};

// A list's version ("1.0.3") as its three numbers.
std::array<int, 3> versionParts(const std::string& v) {
    std::array<int, 3> parts = {0, 0, 0};
    std::sscanf(v.c_str(), "%d.%d.%d", &parts[0], &parts[1], &parts[2]);
    return parts;
}

// Whether a list's --min-version `v` is at most `version`.
bool versionAllowed(const std::string& v, const int* version) {
    const std::array<int, 3> parts = versionParts(v);
    return !std::lexicographical_compare(version, version + 3, parts.begin(), parts.end());
}

// Whether a list's --max-version `v` is below `version`.
bool versionBelow(const std::string& v, const int* version) {
    const std::array<int, 3> parts = versionParts(v);
    return std::lexicographical_compare(parts.begin(), parts.end(), version, version + 3);
}

// The WebGL 2 pages of conformance2/ run so far (those of --min-version up
// to 2.0.0), with the host's option that turns getContext('webgl2') on. Of
// textures/, its misc folder whole; the other folders are one generated
// page per format and source (over 900 pages, alike but for the format), so
// a fixed sample of each runs (kSampled2).
const char* const kFolders2[] = {"attribs",       "buffers",       "context",
                                 "glsl3",         "misc",          "rendering",
                                 "samplers",      "state",         "transform_feedback",
                                 "query",         "sync",          "uniforms",
                                 "vertex_arrays", "textures/misc", "reading",
                                 "renderbuffers", "extensions"};
const int kVersion2[] = {2, 0, 0};
// Every kSampleEvery2-th page of each of these folders, each folder starting
// one page further on than the one before, so that the sample covers
// different formats in each source.
const char* const kSampled2[] = {"textures/canvas",
                                 "textures/canvas_sub_rectangle",
                                 "textures/image",
                                 "textures/image_data",
                                 "textures/svg_image",
                                 "textures/webgl_canvas",
                                 "textures/image_bitmap_from_image_data",
                                 "textures/image_bitmap_from_image",
                                 "textures/image_bitmap_from_canvas",
                                 "textures/image_bitmap_from_blob",
                                 "textures/image_bitmap_from_image_bitmap"};
const std::size_t kSampleEvery2 = 10;
// A page of an extension the WebGL 2 context offers that the 2.0.0
// selection leaves out: a later version's.
const char* const kExtraPages2[] = {"conformance2/extensions/ext-color-buffer-half-float.html"};

struct Selection {
    const char* tree; // "conformance" or "conformance2"
    const char* const* folders;
    std::size_t folderCount;
    const int* version;           // of the suite: pages of a later --min-version stay out
    const int* extensionsVersion; // the same for the extensions and shading language folders
    const int* contextVersion;    // of the context: pages of an earlier --max-version stay out
    const char* query;            // added to every page's address
    const char* const* extraPages;
    std::size_t extraCount;
    const char* const* sampled = nullptr; // folders of which every sampleEvery-th page runs
    std::size_t sampledCount = 0;
    std::size_t sampleEvery = 1;
};
const Selection kWebGL1 = {
    "conformance", kFolders, std::size(kFolders), kVersion, kExtensionsVersion, kVersion, "", nullptr, 0};
const Selection kWebGL2 = {"conformance2",
                           kFolders2,
                           std::size(kFolders2),
                           kVersion2,
                           kVersion2,
                           kVersion2,
                           "",
                           kExtraPages2,
                           std::size(kExtraPages2),
                           kSampled2,
                           std::size(kSampled2),
                           kSampleEvery2};
// The WebGL 1 pages run again on a WebGL 2 context, as the suite runs them
// for a WebGL 2 implementation: the harness creates the context of the
// version the address names. Those of a --max-version below 2.0 (pages of
// WebGL 1's own rules, or of extensions WebGL 2 takes into its core) stay out.
const Selection kWebGL1In2 = {
    "conformance", kFolders, std::size(kFolders), kVersion, kExtensionsVersion, kVersion2, "?webglVersion=2",
    nullptr,       0};

// The pages a test list names for this version; a line naming a folder's
// own list ("sub/00_test_list.txt") brings in that folder's pages.
void listPages(const fs::path& root, const std::string& folder, const int* version, const int* contextVersion,
               const std::string& query, std::vector<std::string>& pages) {
    std::ifstream list(root / folder / "00_test_list.txt");
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream words(line);
        std::string word, minVersion, maxVersion, name;
        while (words >> word) {
            if (word.rfind("//", 0) == 0 || word[0] == '#')
                break;
            if (word == "--min-version" || word == "--max-version") {
                std::string v;
                words >> v;
                (word == "--min-version" ? minVersion : maxVersion) = v;
            } else if (word.rfind("--", 0) == 0) {
                continue;
            } else {
                name = word;
                break;
            }
        }
        if (name.empty() || (!minVersion.empty() && !versionAllowed(minVersion, version)) ||
            (!maxVersion.empty() && versionBelow(maxVersion, contextVersion)))
            continue;
        const std::string path = folder + "/" + name;
        if (fs::path(name).filename() == "00_test_list.txt")
            listPages(root, fs::path(path).parent_path().string(), version, contextVersion, query, pages);
        else
            pages.push_back(path + query);
    }
}

std::vector<std::string> selectedPages(const fs::path& root, const Selection& selection = kWebGL1) {
    std::vector<std::string> pages;
    for (std::size_t f = 0; f < selection.folderCount; ++f) {
        const char* folder = selection.folders[f];
        const bool newer = std::strcmp(folder, "extensions") == 0 || std::strcmp(folder, "glsl") == 0;
        listPages(root, std::string(selection.tree) + "/" + folder,
                  newer ? selection.extensionsVersion : selection.version, selection.contextVersion,
                  selection.query, pages);
    }
    for (std::size_t f = 0; f < selection.sampledCount; ++f) {
        std::vector<std::string> all;
        listPages(root, std::string(selection.tree) + "/" + selection.sampled[f], selection.version,
                  selection.contextVersion, selection.query, all);
        for (std::size_t i = f % selection.sampleEvery; i < all.size(); i += selection.sampleEvery)
            pages.push_back(all[i]);
    }
    pages.insert(pages.end(), selection.extraPages, selection.extraPages + selection.extraCount);
    return pages;
}

// One page in its own nimbo-run: its stdout is read for the reports, its
// stderr (the engine's log) kept in `logFile`.
Result runPage(const std::string& url, const fs::path& home, const fs::path& logFile, int idleSeconds,
               bool webgl2) {
    Result result;
    // Close-on-exec: a page started at the same time by another worker must
    // not inherit this pipe, or the pipe stays open until that page ends.
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        result.reason = "no pipe";
        return result;
    }
    fs::create_directories(logFile.parent_path());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    posix_spawn_file_actions_addopen(&actions, 2, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const char* program =
        std::getenv("NIMBO_CONFORMANCE_RUN") ? std::getenv("NIMBO_CONFORMANCE_RUN") : NIMBO_RUN_PATH;
    std::vector<std::string> args = {program,
                                     url,
                                     "--headless",
                                     "--frames",
                                     "100000",
                                     "--quit-on",
                                     "conformanceResult",
                                     "--listen",
                                     "conformanceFailure",
                                     "--listen",
                                     "conformanceProgress"};
    if (webgl2) {
        args.emplace_back("--option");
        args.emplace_back("webgl2=YES");
    }
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "NIMBO_HOME=", 11) != 0 && std::strncmp(*e, "DISPLAY=", 8) != 0)
            envStore.emplace_back(*e);
    }
    envStore.push_back("NIMBO_HOME=" + home.string());
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        result.reason = "nimbo-run did not start";
        return result;
    }

    // A page is judged by its progress, not by a fixed time: it may run as
    // long as it keeps reporting subtests (any line it prints counts), and is
    // given up only after `idleSeconds` without one, or after a bound twenty
    // times that, which only a page that reports in a loop for ever reaches.
    std::string buffer, value;
    const auto started = std::chrono::steady_clock::now();
    const auto hardDeadline = started + std::chrono::seconds(idleSeconds) * 20;
    auto idleDeadline = started + std::chrono::seconds(idleSeconds);
    bool timedOut = false;
    const char* limit = "";
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        const auto deadline = std::min(idleDeadline, hardDeadline);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (left.count() <= 0) {
            timedOut = true;
            limit = now >= hardDeadline ? "still reporting at the hang bound" : "no progress";
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000))) <= 0)
            continue;
        char chunk[4096];
        ssize_t n = read(out[0], chunk, sizeof chunk);
        if (n <= 0)
            break;
        buffer.append(chunk, static_cast<size_t>(n));
        for (size_t eol; (eol = buffer.find('\n')) != std::string::npos;) {
            std::string line = buffer.substr(0, eol);
            buffer.erase(0, eol + 1);
            idleDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(idleSeconds);
            if (nimbotest::hostCall(line, "conformanceResult", value)) {
                result.finished = std::sscanf(value.c_str(), "%d %d", &result.pass, &result.fail) == 2;
            } else if (nimbotest::hostCall(line, "conformanceProgress", value)) {
                result.reported = std::atoi(value.c_str());
            } else if (nimbotest::hostCall(line, "conformanceFailure", value)) {
                result.failures.push_back(value);
            } else if (nimbotest::hostCall(line, "@onJSError", value) && result.reason.empty()) {
                result.reason = "script error " + value.substr(0, 200);
            }
        }
    }
    if (timedOut)
        kill(pid, SIGTERM);
    // A process that does not end on SIGTERM (a script in a loop) is killed.
    int status = 0;
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
        if (i == 49) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    close(out[0]);
    if (!result.finished) {
        std::string why = timedOut ? std::string("timed out: ") + limit + " after " +
                                         std::to_string(result.reported) + " subtests"
                                   : "ended without a result";
        if (WIFSIGNALED(status) && !timedOut)
            why = "crashed (signal " + std::to_string(WTERMSIG(status)) + ")";
        result.reason = result.reason.empty() ? why : why + ", " + result.reason;
    }
    return result;
}

struct Expected {
    bool finished = true;
    int pass = 0, fail = 0;
    std::string why; // "# ..." after the counts: why the page stays behind
};

std::map<std::string, Expected> readExpected(const fs::path& file) {
    std::map<std::string, Expected> expected;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string page, first;
        Expected e;
        words >> page >> first;
        if (first == "none") {
            e.finished = false;
        } else {
            e.pass = std::atoi(first.c_str());
            words >> e.fail;
        }
        if (const auto hash = line.find('#'); hash != std::string::npos)
            e.why = line.substr(hash);
        expected[page] = e;
    }
    return expected;
}

// Runs the pages (all, or those NIMBO_CONFORMANCE_FILTER names) and checks
// them against the record `expectedFile`.
void runPages(std::vector<std::string> pages, const fs::path& expectedFile, bool webgl2) {
    const fs::path root = CONFORMANCE_ROOT;
    // NIMBO_CONFORMANCE_FILTER=<text> runs only the pages whose path holds it.
    const char* filter = std::getenv("NIMBO_CONFORMANCE_FILTER");
    if (filter)
        pages.erase(std::remove_if(pages.begin(), pages.end(),
                                   [&](const std::string& p) { return p.find(filter) == std::string::npos; }),
                    pages.end());

    // Pages recorded as giving no result only run out their time: they are
    // left out unless NIMBO_CONFORMANCE_ALL=1 asks for every page.
    const auto expected = readExpected(expectedFile);
    const bool all =
        std::getenv("NIMBO_CONFORMANCE_ALL") && std::string(std::getenv("NIMBO_CONFORMANCE_ALL")) == "1";
    std::vector<std::string> skipped;
    if (CONFORMANCE_SAMPLE > 1 && !all && !filter) {
        std::vector<std::string> sample;
        for (size_t i = 0; i < pages.size(); i += CONFORMANCE_SAMPLE)
            sample.push_back(pages[i]);
        std::printf("a sample of %zu of the %zu pages runs in this build\n", sample.size(), pages.size());
        pages = std::move(sample);
    }
    if (!all && !filter) {
        for (auto it = pages.begin(); it != pages.end();) {
            auto e = expected.find(*it);
            if (e != expected.end() && !e->second.finished) {
                skipped.push_back(*it);
                it = pages.erase(it);
            } else {
                ++it;
            }
        }
    }

    nimbotest::HttpServer server;
    // Everything under the tree, with the harness support around js-test-pre.js.
    nimbotest::serveTree(server, root, [](const std::string& path, std::string& body) {
        if (path == "/js/js-test-pre.js")
            body = std::string(kPrelude) + body;
    });
    nimbotest::TempDir scratch;
    const fs::path logs = fs::current_path() / "conformance-logs";

    int jobs = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, 3);
    if (const char* j = std::getenv("NIMBO_CONFORMANCE_JOBS"))
        jobs = std::max(1, std::atoi(j));
    int timeout = CONFORMANCE_IDLE;
    if (const char* t = std::getenv("NIMBO_CONFORMANCE_IDLE"))
        timeout = std::max(1, std::atoi(t));

    std::vector<Result> results(pages.size());
    std::atomic<size_t> next{0};
    std::mutex printing;
    std::vector<std::thread> workers;
    for (int w = 0; w < jobs; ++w) {
        workers.emplace_back([&, w] {
            const fs::path home = scratch / ("home" + std::to_string(w));
            for (size_t i; (i = next++) < pages.size();) {
                fs::path log = logs / (pages[i] + ".log");
                const auto started = std::chrono::steady_clock::now();
                results[i] = runPage(server.url("/" + pages[i]), home, log, timeout, webgl2);
                results[i].seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                const Result& r = results[i];
                std::lock_guard<std::mutex> lock(printing);
                if (r.finished)
                    std::printf("%s pass=%d fail=%d (%.1f s)\n", pages[i].c_str(), r.pass, r.fail, r.seconds);
                else
                    std::printf("%s no result (%s) pass=%d fail=%d (%.1f s)\n", pages[i].c_str(),
                                r.reason.c_str(), r.pass, r.fail, r.seconds);
                for (const auto& f : r.failures)
                    std::printf("    FAIL %s\n", f.c_str());
                std::fflush(stdout);
            }
        });
    }
    for (auto& t : workers)
        t.join();

    int clean = 0, finished = 0;
    long passed = 0, failed = 0;
    for (const Result& r : results) {
        finished += r.finished;
        clean += r.finished && r.fail == 0;
        passed += r.pass;
        failed += r.fail;
    }
    std::printf(
        "pages: %zu run (%zu more recorded as giving no result), with a result: %d, clean: %d; subtests "
        "passed: %ld, failed: %ld\n",
        pages.size(), skipped.size(), finished, clean, passed, failed);

    if (const char* write = std::getenv("NIMBO_CONFORMANCE_WRITE")) {
        std::map<std::string, std::string> behind;
        for (const auto& page : skipped)
            behind[page] = "none";
        for (size_t i = 0; i < pages.size(); ++i) {
            const Result& r = results[i];
            if (!r.finished)
                behind[pages[i]] = "none";
            else if (r.fail > 0)
                behind[pages[i]] = std::to_string(r.pass) + " " + std::to_string(r.fail);
        }
        std::ofstream out(write);
        out << "# Pages not yet clean: <page> <passed> <failed>, or <page> none (no result), then # and why "
               "if kept.\n";
        for (const auto& [page, line] : behind) {
            auto e = expected.find(page);
            out << page << " " << line
                << (e != expected.end() && !e->second.why.empty() ? "  " + e->second.why : "") << "\n";
        }
    }

    for (const auto& page : skipped)
        std::printf("%s not run (recorded as giving no result)\n", page.c_str());
    if (filter)
        return;
    for (size_t i = 0; i < pages.size(); ++i) {
        const Result& r = results[i];
        auto it = expected.find(pages[i]);
        Expected e = it == expected.end() ? Expected{} : it->second;
        if (!e.finished)
            continue;
        EXPECT_TRUE(r.finished) << pages[i] << ": " << r.reason;
        if (!r.finished)
            continue;
        EXPECT_LE(r.fail, e.fail) << pages[i] << " fails more subtests than recorded";
        EXPECT_GE(r.pass, e.pass) << pages[i] << " passes fewer subtests than recorded";
    }
}

TEST(WebGLConformance, PagesDoNoWorseThanRecorded) {
    std::vector<std::string> pages = selectedPages(CONFORMANCE_ROOT);
    ASSERT_EQ(pages.size(), 554u)
        << "the WebGL 1.0.3 selection of the 14 folders, 1.0.4 of the extensions and the shading language";
    runPages(std::move(pages), CONFORMANCE_EXPECTED, false);
}

TEST(WebGLConformance, WebGL2PagesDoNoWorseThanRecorded) {
    std::vector<std::string> pages = selectedPages(CONFORMANCE_ROOT, kWebGL2);
    const std::vector<std::string> again = selectedPages(CONFORMANCE_ROOT, kWebGL1In2);
    ASSERT_EQ(pages.size() + again.size(), 196u + 503u)
        << "the WebGL 2.0.0 selection of the conformance2 folders run, a sample of the texture upload "
           "folders, an extension's later page, and the "
           "WebGL 1 selection's pages that WebGL 2 keeps";
    // Of the WebGL 1 pages, the shading language's (310) run one in four
    // unless NIMBO_CONFORMANCE_ALL=1 or a filter asks for them: they compile
    // the GLSL ES 1.00 shaders of the WebGL 1 run again, on the same front
    // end, and all of them took about seven minutes of a two-page-at-a-time
    // run on a busy machine, where the 193 other pages took about five.
    const bool all =
        std::getenv("NIMBO_CONFORMANCE_ALL") && std::string(std::getenv("NIMBO_CONFORMANCE_ALL")) == "1";
    std::size_t glsl = 0;
    for (const std::string& page : again) {
        const bool shading = page.rfind("conformance/glsl/", 0) == 0;
        if (!shading || all || std::getenv("NIMBO_CONFORMANCE_FILTER") || glsl++ % 4 == 0)
            pages.push_back(page);
    }
    runPages(std::move(pages), CONFORMANCE_EXPECTED2, true);
}

} // namespace
