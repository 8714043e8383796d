// nimbo_native.require runs only the game's own files.
#include "ApiFixture.h"

#include "engine/runtime/api/ModulePaths.h"
#include "platform/foundation/Bundle.h"

#include <filesystem>
#include <fstream>

using namespace nimbo;
using apitest::ApiFixture;
namespace fs = std::filesystem;

namespace {

struct RequireCall {
    const char* name;
    const char* path; // "$" stands for the test's directory
    bool runs;
};

// Builds a directory tree with three permitted places and one outside them. Each script in it sets
// the global ran, so whether a file was executed can be read back from script.
class Require : public ApiFixture, public ::testing::WithParamInterface<RequireCall> {
protected:
    void SetUp() override {
        // Comes first because the eval at the end needs the running context.
        ApiFixture::SetUp();
        // The process id keeps test processes running at the same time out of each other's files.
        dir = fs::temp_directory_path() / ("nimbo-require-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        for (const char* d : {"lib/games/site", "preload", "bundle/game", "outside"})
            fs::create_directories(dir / d);
        write("lib/games/site/ok.js", "ran = 'cache';");
        write("preload/p.js", "ran = 'preload';");
        write("bundle/game/b.js", "ran = 'bundle';");
        write("outside/evil.js", "ran = 'outside';");
        write("lib/x.js", "ran = 'library';");
        // Not a script; the test checks that none of its text turns up in a log line.
        write("outside/secret.txt", "hunter2 and more");
        fs::create_symlink(dir / "outside/evil.js", dir / "lib/games/site/link.js");
        // The resource path is process-wide, so the old one is kept for TearDown to restore.
        oldBundle = platform::Bundle::main().resourcePath();
        platform::Bundle::setMainResourcePath(dir / "bundle");
        RuntimeOptions::set("cachePath", (dir / "lib").string());
        // Given with a trailing slash, unlike cachePath, so both spellings of a directory are
        // covered.
        RuntimeOptions::set("preloadPath", (dir / "preload").string() + "/");
        eval("var ran = 'nothing';");
    }
    void TearDown() override {
        platform::Bundle::setMainResourcePath(oldBundle);
        fs::remove_all(dir);
        ApiFixture::TearDown();
    }
    void write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }

    fs::path dir;
    fs::path oldBundle;
};

TEST_P(Require, OnlyTheGamesFilesRun) {
    std::string path = GetParam().path;
    // For the empty path, path[0] is the terminating null character, which std::string permits, so
    // that case passes through unchanged.
    if (path[0] == '$')
        path = dir.string() + path.substr(1);
    eval("nimbo_native.require('" + path + "')"); // the paths hold no quotes
    if (GetParam().runs) {
        EXPECT_NE(eval("ran"), "nothing") << path;
    } else {
        EXPECT_EQ(eval("ran"), "nothing") << path;
        bool refused = false;
        for (auto& line : log.lines()) {
            EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
            refused |= line.find("is not a file of the game, refused.") != std::string::npos;
        }
        EXPECT_TRUE(refused);
    }
}

// The refused scripts really exist, so they fail for their place and not for being absent. From
// lib/games/site three steps up lead to the test's directory, and so to outside/evil.js; the link
// has an allowed path but a target outside. lib/x.js lies under cachePath, yet only its games
// directory counts.
INSTANTIATE_TEST_SUITE_P(
    Paths, Require,
    ::testing::Values(RequireCall{"cache_file", "$/lib/games/site/ok.js", true},
                      RequireCall{"preload_file", "$/preload/p.js", true},
                      RequireCall{"bundle_relative", "game/b.js", true},
                      RequireCall{"bundle_absolute", "$/bundle/game/b.js", true},
                      RequireCall{"outside_absolute", "$/outside/evil.js", false},
                      RequireCall{"non_script_outside", "$/outside/secret.txt", false},
                      RequireCall{"climbs_out_of_cache", "$/lib/games/site/../../../outside/evil.js", false},
                      RequireCall{"relative_climbs_out", "../outside/evil.js", false},
                      RequireCall{"link_out_of_cache", "$/lib/games/site/link.js", false},
                      RequireCall{"system_file", "/etc/passwd", false},
                      RequireCall{"library_outside_games", "$/lib/x.js", false},
                      RequireCall{"empty", "", false}),
    [](const auto& info) { return info.param.name; });

} // namespace
