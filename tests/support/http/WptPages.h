#pragma once
// Runs pages of a Web Platform Tests folder in nimbo-run, the way a game page
// runs: the folder is served whole from a loopback server and the pages are
// loaded as web games. One engine process runs a stretch of pages one after
// another: when a page's harness has finished, the page reports its
// subtests through the engine's external interface and goes on to the next
// page of its stretch (a page load in the same process, as a game that sets
// location.href); stretches are shared among a few workers. A page that
// gives no report within its bound, or ends its process, has its process
// ended and the stretch goes on from the page after it.
//
// What reports a page's results is supplied around the page, as the WPT
// runners of browsers do: prepended to /resources/testharnessreport.js, a
// completion callback (and setup({output: false}), so that testharness.js
// draws no table of results into the page).
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace nimbotest {

struct WptResult {
    bool reported = false;
    // The harness finished without error and every subtest passed.
    bool passed = false;
    std::string reason; // why there is no report, or the harness's status
    std::vector<std::string> failures;
};

struct WptRun {
    std::filesystem::path root;     // served as /
    std::vector<std::string> pages; // paths under root, without the leading slash
    std::string program;            // nimbo-run
    std::vector<std::string> environment;
    int idleSeconds = 45;
    int jobs = 2;
    std::size_t stretch = 50;
    std::filesystem::path logs; // engine-<worker>.log files: each page's time, the engine's stderr
};

// One result per page, in the order of run.pages.
std::vector<WptResult> runWptPages(const WptRun& run);

// The lines of a list file, without comments (#) and blank lines.
std::set<std::string> readWptList(const std::filesystem::path& file);

} // namespace nimbotest
