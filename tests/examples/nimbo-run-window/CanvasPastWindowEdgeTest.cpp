// A WebGL canvas wider than nimbo-run's window (640 x 256 in a window 512
// wide): its drawing buffer is its own size, as a browser's is however the
// page shows it, so reading it back past the window's edge (readPixels,
// copyTexImage2D, drawImage, toDataURL) finds what the page drew there; the
// window shows the canvas placed as the page lays it out, cut at the edge.
// A canvas that fits the window draws straight into it instead (the other
// window tests' pages), which this page must not take: drawn so, the part
// past the edge would not exist.
#include "PageInWindow.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

class CanvasPastWindowEdge : public nimbotest::PageInWindow, public ::testing::WithParamInterface<int> {};

TEST_P(CanvasPastWindowEdge, KeepsEveryPixelOfItsDrawingBufferAndShowsItPlaced) {
    const int version = GetParam();
    std::string page = nimbotest::readFile(std::string(MOUSE_RECORDS_DIR) + "/canvas-past-edge.html");
    ASSERT_FALSE(page.empty());
    const std::string search = version == 2 ? "'?webgl2'" : "''";
    for (std::size_t at; (at = page.find("location.search")) != std::string::npos;)
        page.replace(at, 15, search);
    ASSERT_NO_FATAL_FAILURE(open(page));

    // Colours are exact: cleared, never blended or filtered. Rows of GL's
    // reads count from the canvas's bottom, of the 2D canvas's from its top:
    // both sides are one colour from top to bottom.
    const std::string red = "255,0,0,255", green = "0,255,0,255";
    const std::vector<std::string> expected = {
        "version " + std::to_string(version),
        "size 640x256",
        "readPixels " + red + " " + green + " " + green,
        "copyTexImage2D " + green + " " + green,
        "drawImage " + red + " " + green,
        "toDataURL 640x256 " + red + " " + green,
        "error 0",
    };
    EXPECT_EQ(nimbotest::recorded(run), expected) << run.err();

    // The window (512 x 320, the canvas at its top left) shows the red half
    // and the part of the green half that fits, as it did when the canvas
    // drew straight into it.
    const struct {
        const char* what;
        int x, y;
        std::uint32_t rgb;
    } probes[] = {{"the red half", 100, 100, 0xFF0000},
                  {"the green half up to the window's edge", 500, 100, 0x00FF00},
                  {"the green half's top row", 400, 0, 0x00FF00},
                  {"the green half's bottom row", 400, 255, 0x00FF00}};
    std::string seen;
    const bool shown = run.waitUntil([&] {
        seen.clear();
        for (const auto& p : probes) {
            const std::uint32_t got = nimbotest::pixelAt(dpy, window, p.x, p.y);
            if (got != p.rgb) {
                char line[160];
                std::snprintf(line, sizeof line, "%s at %d,%d: %06X\n", p.what, p.x, p.y, got);
                seen += line;
            }
        }
        return seen.empty();
    });
    EXPECT_TRUE(shown) << seen;
}

INSTANTIATE_TEST_SUITE_P(WebGLVersions, CanvasPastWindowEdge, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "WebGL" + std::to_string(info.param);
                         });

} // namespace
