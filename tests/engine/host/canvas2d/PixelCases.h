#pragma once
// The tables of page cases the 2D canvas tests read back with getImageData:
// a script that answers pixels as "r,g,b,a" (several joined by ';') and the
// pixels wanted, compared number by number within a tolerance; and the page
// of the cases that draw on fresh canvases made by script.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "engine/host/webgl/WebGLPageFixture.h"

namespace canvas2dtest {

// `make()` gives a fresh 300 x 200 context of a canvas made by script,
// `px(ctx, x, y)` a pixel as "r,g,b,a", `pxs(ctx, [[x, y], ...])` several
// joined by ';'. A page's own helpers follow in the same file.
inline constexpr const char* kScriptCanvasHelpers = R"JS(
function make() {
    var c = document.createElement('canvas');
    c.width = 300;
    c.height = 200;
    return c.getContext('2d');
}
function px(ctx, x, y) { return Array.prototype.join.call(ctx.getImageData(x, y, 1, 1).data); }
function pxs(ctx, points) { return points.map(function (p) { return px(ctx, p[0], p[1]); }).join(';'); }
)JS";

// The page those cases run in: a 300 x 200 canvas in the corner and the
// shared helpers with the page's own after them.
class ScriptCanvasPage : public webgltest::WebGLPage {
protected:
    // Serves the helpers as "helpers.js", opens the page and ticks until the
    // page's helpers have set `ready`.
    void startScriptCanvasPage(const char* pageHelpers) {
        server.put("/helpers.js", std::string(kScriptCanvasHelpers) + pageHelpers, 200,
                   "application/javascript");
        ASSERT_NO_FATAL_FAILURE(
            startPage("<html><body style=\"margin:0\"><canvas id=\"stage\" width=\"300\" height=\"200\">"
                      "</canvas><script src=\"helpers.js\"></script></body></html>"));
        ASSERT_TRUE(runUntil("typeof ready === 'boolean'")) << scriptErrors();
    }
};

struct PixelCase {
    const char* what;
    const char* script; // answers "r,g,b,a" (several joined by ';')
    const char* want;
    int tolerance;
};

// The numbers of "1,2,3;4,5" in order ("false" counts as 0).
inline std::vector<int> numbers(const std::string& text) {
    std::vector<int> out;
    std::string item;
    std::string cleaned = text;
    for (char& c : cleaned)
        if (c == ';')
            c = ',';
    std::stringstream all(cleaned);
    while (std::getline(all, item, ','))
        out.push_back(std::atoi(item.c_str()));
    return out;
}

// `got`, what the case's script answered, has the wanted numbers, each
// within the case's tolerance.
inline void expectPixels(const PixelCase& c, const std::string& got) {
    const std::vector<int> g = numbers(got), w = numbers(c.want);
    bool same = g.size() == w.size();
    for (std::size_t i = 0; same && i < g.size(); i++)
        same = std::abs(g[i] - w[i]) <= c.tolerance;
    EXPECT_TRUE(same) << c.what << "\n  got  " << got << "\n  want " << c.want << " within " << c.tolerance;
}

} // namespace canvas2dtest
