// Runs every page of the Web Platform Tests' 2D canvas folder (wpt-2dcontext
// in the shared/ folder beside the source tree, unchanged) in nimbo-run, the
// way a game page runs: the folder is served whole from a loopback server and
// the pages are loaded as web games. One engine process runs a stretch of
// pages one after another: when a page's harness has finished, the page
// reports its subtests through the engine's external interface and goes on
// to the next page of its stretch (a page load in the same process, as a
// game that sets location.href); two stretches run at a time. A page that
// gives no report within its bound, or ends its process, has its process
// ended and the stretch goes on from the page after it.
//
// What reports a page's results is supplied around the page, as the WPT
// runners of browsers do: prepended to /resources/testharnessreport.js, a
// completion callback (and setup({output: false}), so that testharness.js
// draws no table of results into the page).
//
// A page passes when its harness finished without error and every subtest
// passed. Every page of the folder's passing.txt, and of this directory's
// newly-passing.txt (the pages that pass beyond it), must pass; a page that
// passes and is listed in neither is printed as newly passing.
// The sanitized build runs one page in four (NIMBO_WPT2D_ALL=1: all).
// NIMBO_WPT2D_WRITE=<file> writes newly-passing.txt anew from the run;
// NIMBO_WPT2D_FILTER=<text> runs only the pages whose path holds the text
// (and checks nothing); NIMBO_WPT2D_RUN=<nimbo-run> runs another build.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/http/HttpServer.h"
#include "support/http/ServedTree.h"

namespace {

namespace fs = std::filesystem;

// Prepended to the harness's report script. `pages` (the run's order) is
// put in front of it; a page's address carries the index of the last page
// of its stretch.
const char* const kReporter = R"JS(
(function () {
  setup({output: false});
  var send = function (name, value) {
    nimbo_native.sendInfoToPlugin(JSON.stringify({functionName: name, value: String(value)}));
  };
  var line = function (text) { return String(text).replace(/\s+/g, ' ').slice(0, 240); };
  add_completion_callback(function (tests, status) {
    var pass = 0, fail = 0;
    tests.forEach(function (t) {
      if (t.status === 0) {
        pass++;
      } else {
        fail++;
        if (fail <= 5) send('wptFailure', line(t.name + ': ' + t.message));
      }
    });
    if (status.status !== 0) send('wptFailure', line('harness: ' + status.message));
    var page = location.pathname;
    send('wptResult', status.status + ' ' + pass + ' ' + fail + ' ' + page);
    var last = Number((/[?&]wpt-last=(\d+)/.exec(location.search) || [])[1]);
    var at = pages.indexOf(page);
    if (at >= 0 && at < last) location.href = pages[at + 1] + '?wpt-last=' + last;
    else send('wptDone', page);
  });
})();
)JS";

struct Result {
    bool reported = false;
    bool passed = false;
    std::string reason; // why there is no report, or the harness's status
    std::vector<std::string> failures;
};

std::set<std::string> readList(const fs::path& file) {
    std::set<std::string> pages;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty() && line[0] != '#')
            pages.insert(line);
    }
    return pages;
}

// Runs pages [first, last] of `pages` (paths without the leading slash),
// one nimbo-run process for as long as it goes on, filling `results`. The
// processes keep the game's files in `home` (a process ended by force
// leaves its own sandbox behind).
void runStretch(const nimbotest::HttpServer& server, const std::vector<std::string>& pages,
                std::vector<Result>& results, std::size_t first, std::size_t last, const fs::path& home,
                const fs::path& log, int idleSeconds) {
    const char* program = std::getenv("NIMBO_WPT2D_RUN") ? std::getenv("NIMBO_WPT2D_RUN") : NIMBO_RUN_PATH;
    std::map<std::string, std::size_t> index;
    for (std::size_t i = first; i <= last; i++)
        index["/" + pages[i]] = i;
    std::ofstream errors(log, std::ios::app);
    for (std::size_t next = first; next <= last;) {
        nimbotest::ChildProcess run;
        const std::string url = server.url("/" + pages[next]) + "?wpt-last=" + std::to_string(last);
        // A minute of frames a page bounds a process this test no longer
        // waits for (ended with it by force).
        const std::string frames = std::to_string((last - next + 1) * 3600);
        if (!run.start({program, url, "--headless", "--frames", frames, "--quit-on", "wptDone", "--listen",
                        "wptResult", "--listen", "wptFailure"},
                       {"NIMBO_HOME=" + home.string()}, {"DISPLAY"})) {
            results[next].reason = "nimbo-run did not start";
            next++;
            continue;
        }
        std::size_t read = 0;
        std::vector<std::string> failures;
        bool done = false;
        auto pageStarted = std::chrono::steady_clock::now();
        bool stuck = false;
        // Each line of output as it comes; the wait ends with the stretch,
        // the process's end, or a page past its bound.
        run.waitUntil([&] {
            const std::string& out = run.out();
            for (std::size_t eol; (eol = out.find('\n', read)) != std::string::npos; read = eol + 1) {
                const std::string line = out.substr(read, eol - read);
                std::string value;
                if (nimbotest::hostCall(line, "wptFailure", value)) {
                    failures.push_back(value);
                } else if (nimbotest::hostCall(line, "wptResult", value)) {
                    int status = -1, pass = 0, fail = 0;
                    char path[1024] = {0};
                    if (std::sscanf(value.c_str(), "%d %d %d %1023s", &status, &pass, &fail, path) != 4)
                        continue;
                    auto it = index.find(path);
                    if (it == index.end())
                        continue;
                    Result& r = results[it->second];
                    r.reported = true;
                    r.passed = status == 0 && fail == 0 && pass > 0;
                    if (status != 0)
                        r.reason = "harness status " + std::to_string(status);
                    r.failures = std::move(failures);
                    failures.clear();
                    next = it->second + 1;
                    pageStarted = std::chrono::steady_clock::now();
                } else if (nimbotest::hostCall(line, "wptDone", value)) {
                    done = true;
                }
            }
            if (done)
                return true;
            stuck = std::chrono::steady_clock::now() - pageStarted > std::chrono::seconds(idleSeconds);
            return stuck;
        });
        if (done) {
            run.waitForExit();
        } else {
            if (next <= last) {
                Result& r = results[next];
                r.reason = stuck ? "no report within " + std::to_string(idleSeconds) + " s"
                                 : "the engine ended (status " + std::to_string(run.status()) + ")";
                r.failures = std::move(failures);
                next++;
            }
        }
        errors << "=== " << url << "\n" << run.err();
        if (done)
            break;
        // The process is ended (SIGKILL) when `run` goes.
    }
}

TEST(Wpt2DContext, PagesPassAsRecorded) {
    const fs::path root = WPT2D_ROOT;
    ASSERT_TRUE(fs::is_directory(root / "2dcontext"))
        << root << " is missing: the shared/ folder must lie beside the source tree";
    std::vector<std::string> pages;
    for (const auto& entry : fs::recursive_directory_iterator(
             root / "2dcontext", fs::directory_options::follow_directory_symlink))
        if (entry.is_regular_file() && entry.path().extension() == ".html" &&
            entry.path().stem().string().find("-manual") == std::string::npos)
            pages.push_back(entry.path().lexically_relative(root).generic_string());
    std::sort(pages.begin(), pages.end());
    // Manual pages (a person judges them) are left out, as WPT's runners leave them.
    ASSERT_EQ(pages.size(), 806u);
    const char* filter = std::getenv("NIMBO_WPT2D_FILTER");
    if (filter)
        pages.erase(std::remove_if(pages.begin(), pages.end(),
                                   [&](const std::string& p) { return p.find(filter) == std::string::npos; }),
                    pages.end());
    // The sanitized build runs a sample (every WPT2D_SAMPLE-th page) unless
    // NIMBO_WPT2D_ALL=1 asks for all of them.
    const char* all = std::getenv("NIMBO_WPT2D_ALL");
    if (WPT2D_SAMPLE > 1 && !filter && !(all && std::string(all) == "1")) {
        std::vector<std::string> sample;
        for (std::size_t i = 0; i < pages.size(); i += WPT2D_SAMPLE)
            sample.push_back(pages[i]);
        std::printf("a sample of %zu of the %zu pages runs in this build\n", sample.size(), pages.size());
        pages = std::move(sample);
    }
    ASSERT_FALSE(pages.empty());

    // The whole folder, with the reporter before the harness's report script.
    // Uncompressed: each page loads the harness's 150 kB script again, and
    // brotli at the server's setting spent more than the engine on it.
    nimbotest::HttpServer::Options options;
    options.compress = false;
    nimbotest::HttpServer server(options);
    std::string order = "var pages = [";
    for (std::size_t i = 0; i < pages.size(); i++)
        order += (i ? ",\"/" : "\"/") + pages[i] + "\"";
    order += "];\n";
    nimbotest::serveTree(server, root, [&](const std::string& path, std::string& body) {
        if (path == "/resources/testharnessreport.js")
            body = order + kReporter + body;
    });

    // Stretches handed out in turn to two workers, so that neither waits
    // long for the other at the end; each stretch starts one process.
    constexpr std::size_t kStretch = 50;
    int jobs = 2;
    if (const char* j = std::getenv("NIMBO_WPT2D_JOBS"))
        jobs = std::max(1, std::atoi(j));
    const fs::path logs = fs::current_path() / "wpt2d-logs";
    fs::create_directories(logs);
    std::vector<Result> results(pages.size());
    std::atomic<std::size_t> nextStretch{0};
    nimbotest::TempDir scratch;
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int w = 0; w < jobs; w++) {
        workers.emplace_back([&, w] {
            const fs::path log = logs / ("engine-" + std::to_string(w) + ".log");
            const fs::path home = scratch / ("home" + std::to_string(w));
            fs::remove(log);
            for (std::size_t s; (s = nextStretch++ * kStretch) < pages.size();)
                runStretch(server, pages, results, s, std::min(s + kStretch, pages.size()) - 1, home, log,
                           WPT2D_IDLE);
        });
    }
    for (auto& t : workers)
        t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    const std::set<std::string> listed = readList(root / "passing.txt");
    const std::set<std::string> recorded = readList(WPT2D_RECORD);
    int passed = 0, listedPassed = 0;
    std::vector<std::string> newly;
    for (std::size_t i = 0; i < pages.size(); i++) {
        const Result& r = results[i];
        passed += r.passed;
        const bool wanted = listed.count(pages[i]) || recorded.count(pages[i]);
        listedPassed += r.passed && listed.count(pages[i]);
        if (r.passed && !listed.count(pages[i]))
            newly.push_back(pages[i]);
        if (r.passed && !wanted)
            std::printf("newly passing: %s\n", pages[i].c_str());
        if (r.passed)
            continue;
        std::printf("%s %s: %s\n", wanted ? "FAILS" : "fails", pages[i].c_str(),
                    r.reported ? (r.reason.empty() ? "subtests failed" : r.reason.c_str())
                               : r.reason.c_str());
        for (const auto& f : r.failures)
            std::printf("    %s\n", f.c_str());
    }
    std::printf("pages: %zu, passing: %d (%d of the %zu of passing.txt, %zu beyond it); %.0f s\n",
                pages.size(), passed, listedPassed, listed.size(), newly.size(), seconds);

    if (const char* write = std::getenv("NIMBO_WPT2D_WRITE")) {
        // Recorded pages this run left out stay recorded.
        std::set<std::string> lines(newly.begin(), newly.end());
        const std::set<std::string> run(pages.begin(), pages.end());
        for (const auto& page : recorded)
            if (!run.count(page))
                lines.insert(page);
        std::ofstream out(write);
        out << "# Pages of wpt-2dcontext that pass beyond its passing.txt.\n";
        for (const auto& page : lines)
            out << page << "\n";
    }
    if (filter)
        return;
    for (std::size_t i = 0; i < pages.size(); i++) {
        if (listed.count(pages[i]) || recorded.count(pages[i])) {
            EXPECT_TRUE(results[i].passed) << pages[i] << " passed before and fails now";
        }
    }
}

} // namespace
