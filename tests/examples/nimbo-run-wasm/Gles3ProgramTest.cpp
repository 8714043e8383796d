// An OpenGL ES 3 program compiled by Debian's emcc with -sMAX_WEBGL_VERSION=2
// (gles3/src/gles3.c, built into gles3/gles3.js by gles3/build-fixture.sh)
// run by the real nimbo-run, headless, on its page (gles3/page.html) served
// from 127.0.0.1. With the engine's WebGL 2 (on by default),
// emscripten_webgl_create_context with majorVersion 2 gives a context, the
// program draws through a vertex array, an instanced draw, a 3D texture, a
// uniform buffer and two render targets at once, and what it prints and the
// picture the run ends on are what headless Chromium printed and showed
// (gles3/chromium-gles3.*, made by gles3/make-reference.py). With WebGL 2
// turned off (the runtime option webgl2 false) it gets no context, as in
// Chromium with WebGL 2 off.
#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/TempDir.h"
#include "support/http/HttpServer.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 512, kHeight = 256;

const fs::path kDir = fs::path(NIMBO_GLES3_PROGRAM);

// Lines of a text file, without their line feeds.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The program's lines in a run's console records ("gles3: ..." as the
// page logs them).
std::vector<std::string> programLines(const nimbotest::ChildProcess& run) {
    const std::string prefix = "console {\"type\":\"log\",\"args\":{\"a\":[\"gles3: ";
    std::vector<std::string> out;
    for (const std::string& line : run.outLines())
        if (line.rfind(prefix, 0) == 0 && line.ends_with("\"]}}"))
            out.push_back(line.substr(prefix.size(), line.size() - prefix.size() - 4));
    return out;
}

// The version lines name the GL under WebGL ("(OpenGL ES 3.0 Chromium)" in
// Chromium): only what comes before it is WebGL's, and the same.
std::string webglPart(const std::string& line) {
    for (const char* head : {"version ", "shading "})
        if (line.rfind(head, 0) == 0) {
            const auto inner = line.find(" (", line.find("(WebGL"));
            return inner == std::string::npos ? line : line.substr(0, inner);
        }
    return line;
}

struct Case {
    const char* name;
    std::vector<std::string> options;
    // Chromium's lines (gles3/<reference>.txt) and, for a run that draws,
    // its picture (gles3/<reference>.png).
    const char* reference;
    bool draws;
};

class Gles3Program : public ::testing::TestWithParam<Case> {};

TEST_P(Gles3Program, PrintsAndShowsWhatChromiumDoes) {
    const Case& c = GetParam();
    nimbotest::TempDir tmp;
    nimbotest::HttpServer site;
    site.put("/page.html", nimbotest::fileText(kDir / "page.html"), 200, "text/html");
    site.put("/gles3.js", nimbotest::fileText(kDir / "gles3.js"), 200, "application/javascript");
    const std::string shot = (tmp / "screen.png").string();
    std::vector<std::string> argv = {NIMBO_RUN_PATH,
                                     site.url("/page.html"),
                                     "--headless",
                                     "--size",
                                     std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                     "--frames",
                                     "100000000",
                                     "--quit-on",
                                     "done",
                                     "--console",
                                     "--quiet",
                                     "--screenshot",
                                     shot,
                                     "--sandbox",
                                     (tmp / "sandbox").string()};
    for (const std::string& option : c.options) {
        argv.push_back("--option");
        argv.push_back(option);
    }
    nimbotest::ChildProcess run;
    ASSERT_TRUE(run.start(argv, {"ALSOFT_DRIVERS=none"}, {"NIMBO_HOME"}));
    ASSERT_TRUE(run.waitForExit()) << run.out() << run.err();
    EXPECT_TRUE(WIFEXITED(run.status()) && WEXITSTATUS(run.status()) == 0) << run.err();

    std::vector<std::string> got = programLines(run),
                             want = linesOf(nimbotest::fileText(kDir / (std::string(c.reference) + ".txt")));
    ASSERT_FALSE(want.empty());
    std::transform(got.begin(), got.end(), got.begin(), webglPart);
    std::transform(want.begin(), want.end(), want.begin(), webglPart);
    EXPECT_EQ(got, want) << run.out() << run.err();
    if (!c.draws)
        return;
    // The context the program drew through was WebGL 2, on both sides.
    EXPECT_NE(std::find(got.begin(), got.end(), "version OpenGL ES 3.0 (WebGL 2.0"), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), "context [object WebGL2RenderingContext]"), got.end());

    // The picture the run ended on against Chromium's screenshot of the
    // page: at most 1.2 % of the pixels more than 24 levels off in a colour
    // channel (the squares' edges lie on whole pixels and every texture is
    // sampled to the nearest texel, so none should be).
    int w = 0, h = 0, n = 0, rw = 0, rh = 0;
    stbi_uc* screen = stbi_load(shot.c_str(), &w, &h, &n, 4);
    stbi_uc* chromium = stbi_load((kDir / (std::string(c.reference) + ".png")).c_str(), &rw, &rh, &n, 4);
    ASSERT_TRUE(screen) << "no screenshot: " << run.out() << run.err();
    ASSERT_TRUE(chromium);
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);
    ASSERT_EQ(rw, kWidth);
    ASSERT_EQ(rh, kHeight);
    int off = 0, worst = 0;
    for (int i = 0; i < kWidth * kHeight; i++) {
        int d = 0;
        for (int k = 0; k < 3; k++)
            d = std::max(d, std::abs(screen[i * 4 + k] - chromium[i * 4 + k]));
        off += d > 24;
        worst = std::max(worst, d);
    }
    stbi_image_free(screen);
    stbi_image_free(chromium);
    const std::string kept = "/tmp/nimbo-gles3-" + std::string(c.name) + ".png";
    std::error_code ec;
    if (fs::copy_file(shot, kept, fs::copy_options::overwrite_existing, ec))
        std::printf("the screen saved to %s\n", kept.c_str());
    const double share = 100.0 * off / (kWidth * kHeight);
    std::printf("%.2f %% of the pixels off Chromium's by more than 24 levels (at most %d)\n", share, worst);
    EXPECT_LE(share, 1.2);
}

INSTANTIATE_TEST_SUITE_P(
    WebGL, Gles3Program,
    ::testing::Values(Case{"webgl2", {}, "chromium-gles3", true},
                      Case{"webgl1_only", {"webgl2=false"}, "chromium-gles3-no-webgl2", false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
