// Runs every page of the Web Platform Tests' Web Audio folder (wpt-webaudio
// in the shared/ folder beside the source tree, unchanged) in nimbo-run, the
// way a game page runs (support/http/WptPages.h), two engine processes at a
// time, with the output on OpenAL Soft's wave-file writer where the pages
// start a realtime context (so that they run the same with or without a
// sound card).
//
// The pages, in path order, are run in two halves (every other page), one
// case each, which CTest runs side by side. Every page of this directory's passing.txt must
// pass; a page that passes and is not listed is printed as newly passing.
// ChromiumPagesPassOrHaveAReason holds the list against Chromium's.
// NIMBO_WPTAUDIO_WRITE=<file> writes the list anew from the run (each half
// replaces its own pages in the file, or in passing.txt while the file is
// not there yet; run the program itself for that, whose cases run one after
// the other); NIMBO_WPTAUDIO_FILTER=<text> runs only the pages whose
// path holds the text (and checks nothing).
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

#include "support/TempDir.h"
#include "support/http/WptPages.h"

namespace {

namespace fs = std::filesystem;

void runHalf(int half) {
    const fs::path root = WPTAUDIO_ROOT;
    ASSERT_TRUE(fs::is_directory(root / "webaudio"))
        << root << " is missing: the shared/ folder must lie beside the source tree";
    std::vector<std::string> pages;
    for (const auto& entry : fs::recursive_directory_iterator(root / "webaudio")) {
        const fs::path page = entry.path().lexically_relative(root);
        // A file under a resources/ folder is a page's helper (one a test
        // page loads in a frame), never a test of its own: run alone it
        // reports nothing and was waited for to the idle bound.
        if (entry.is_regular_file() && page.extension() == ".html" &&
            std::find(page.begin(), page.end(), fs::path("resources")) == page.end())
            pages.push_back(page.generic_string());
    }
    std::sort(pages.begin(), pages.end());
    ASSERT_EQ(pages.size(), 235u);
    // Every other page, so that each half holds its share of the slow
    // folders.
    std::vector<std::string> share;
    for (std::size_t i = static_cast<std::size_t>(half); i < pages.size(); i += 2)
        share.push_back(pages[i]);
    pages.swap(share);
    const std::set<std::string> ours(pages.begin(), pages.end());
    const char* filter = std::getenv("NIMBO_WPTAUDIO_FILTER");
    if (filter)
        pages.erase(std::remove_if(pages.begin(), pages.end(),
                                   [&](const std::string& p) { return p.find(filter) == std::string::npos; }),
                    pages.end());
    if (pages.empty())
        return;

    // The realtime output goes to a wave file no one reads.
    nimbotest::TempDir scratch;
    const fs::path conf = scratch / "alsoft.conf";
    std::ofstream(conf) << "[general]\ndrivers = wave\n[wave]\nfile = " << (scratch / "out.wav").string()
                        << "\n";

    nimbotest::WptRun run;
    run.root = root;
    run.pages = pages;
    run.program = NIMBO_RUN_PATH;
    run.environment = {"ALSOFT_CONF=" + conf.string(), "ALSOFT_DRIVERS=wave"};
    run.idleSeconds = WPTAUDIO_IDLE;
    run.logs = fs::current_path() / "wptaudio-logs" / ("half" + std::to_string(half));
    const auto started = std::chrono::steady_clock::now();
    const std::vector<nimbotest::WptResult> results = nimbotest::runWptPages(run);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    const std::set<std::string> listed = nimbotest::readWptList(WPTAUDIO_PASSING);
    int passed = 0;
    std::vector<std::string> passing;
    for (std::size_t i = 0; i < pages.size(); i++) {
        const nimbotest::WptResult& r = results[i];
        passed += r.passed;
        if (r.passed) {
            passing.push_back(pages[i]);
            if (!listed.count(pages[i]))
                std::printf("newly passing: %s\n", pages[i].c_str());
            continue;
        }
        std::printf("%s %s: %s\n", listed.count(pages[i]) ? "FAILS" : "fails", pages[i].c_str(),
                    r.reported ? (r.reason.empty() ? "subtests failed" : r.reason.c_str())
                               : r.reason.c_str());
        for (const auto& f : r.failures)
            std::printf("    %s\n", f.c_str());
    }
    std::printf("pages: %zu, passing: %d (%zu listed); %.0f s\n", pages.size(), passed, listed.size(),
                seconds);
    if (const char* write = std::getenv("NIMBO_WPTAUDIO_WRITE")) {
        std::set<std::string> all = fs::exists(write) ? nimbotest::readWptList(write) : listed;
        for (const auto& page : ours)
            all.erase(page);
        all.insert(passing.begin(), passing.end());
        std::ofstream out(write);
        out << "# Pages of wpt-webaudio that pass in nimbo-run.\n";
        for (const auto& page : all)
            out << page << "\n";
    }
    if (filter)
        return;
    for (std::size_t i = 0; i < pages.size(); i++)
        if (listed.count(pages[i])) {
            EXPECT_TRUE(results[i].passed) << pages[i] << " passed before and fails now";
        }
}

// The pages headless Chromium passes (chromium-passing.txt, written by
// chromium-list.py beside it) are the reference: each is on the engine's
// list or in differences.txt, under a "## " line that gives the reason the
// engine differs there; a page listed there that the engine now passes
// leaves it.
TEST(WptWebAudio, ChromiumPagesPassOrHaveAReason) {
    const std::set<std::string> chromium = nimbotest::readWptList(WPTAUDIO_CHROMIUM);
    const std::set<std::string> listed = nimbotest::readWptList(WPTAUDIO_PASSING);
    ASSERT_GT(chromium.size(), 200u);
    std::set<std::string> differing;
    std::ifstream in(WPTAUDIO_DIFFERENCES);
    ASSERT_TRUE(in) << WPTAUDIO_DIFFERENCES;
    std::string reason;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0) {
            reason = line.substr(3);
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;
        EXPECT_FALSE(reason.empty()) << line << " has no reason above it";
        EXPECT_TRUE(chromium.count(line)) << line << " does not pass in Chromium: it needs no reason";
        EXPECT_FALSE(listed.count(line)) << line << " passes in the engine: take it out of differences.txt";
        differing.insert(line);
    }
    for (const auto& page : chromium)
        EXPECT_TRUE(listed.count(page) || differing.count(page))
            << page << " passes in Chromium: the engine must pass it, or differences.txt says why not";
}

TEST(WptWebAudio, FirstHalfPassesAsRecorded) {
    runHalf(0);
}

TEST(WptWebAudio, SecondHalfPassesAsRecorded) {
    runHalf(1);
}

} // namespace
