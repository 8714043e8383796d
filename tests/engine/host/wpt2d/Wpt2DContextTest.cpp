// Runs every page of the Web Platform Tests' 2D canvas folder (wpt-2dcontext
// in the shared/ folder beside the source tree, unchanged) in nimbo-run, the
// way a game page runs (support/http/WptPages.h), two engine processes at a
// time.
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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/http/WptPages.h"

namespace {

namespace fs = std::filesystem;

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

    nimbotest::WptRun run;
    run.root = root;
    run.pages = pages;
    run.program = std::getenv("NIMBO_WPT2D_RUN") ? std::getenv("NIMBO_WPT2D_RUN") : NIMBO_RUN_PATH;
    run.idleSeconds = WPT2D_IDLE;
    if (const char* j = std::getenv("NIMBO_WPT2D_JOBS"))
        run.jobs = std::max(1, std::atoi(j));
    run.logs = fs::current_path() / "wpt2d-logs";
    const auto started = std::chrono::steady_clock::now();
    const std::vector<nimbotest::WptResult> results = nimbotest::runWptPages(run);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    const std::set<std::string> listed = nimbotest::readWptList(root / "passing.txt");
    const std::set<std::string> recorded = nimbotest::readWptList(WPT2D_RECORD);
    int passed = 0, listedPassed = 0;
    std::vector<std::string> newly;
    for (std::size_t i = 0; i < pages.size(); i++) {
        const nimbotest::WptResult& r = results[i];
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
