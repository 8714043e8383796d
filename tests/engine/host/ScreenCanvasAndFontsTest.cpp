// nimbo_native's screen-canvas attachment and font functions on the real
// engine host: a page served from a loopback HTTP server, headless EGL, real
// JavaScriptCore, fonts from Debian's DejaVu package read with FreeType.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "engine/graphics/text/FontCache.h"
#include "engine/host/GraphicsServices.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/services/dom/DomElements.h"
#include "platform/foundation/RunLoop.h"
#include "platform/quartz/DisplayLink.h"
#include "platform/uikit/UIView.h"
#include "support/RequiredTool.h"
#include "support/host/HostFixture.h"
#include "support/http/HttpServer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

using namespace nimbo;

namespace {

const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class ScreenCanvasAndFonts : public nimbotest::HostFixture {
protected:
    void startPage() {
        server.put("/index.html", "<html><body></body></html>");
        ASSERT_NO_FATAL_FAILURE(bind());
        host->startGame(server.url("/index.html"));
        platform::UIView::runPendingLayout();
        ASSERT_TRUE(pumpUntil([this] { return evalScript("typeof document") == "object"; }));
    }
    nimbotest::HttpServer server;
};

} // namespace

TEST(ScreenCanvasAttach, ReportsWhetherTheCanvasWasAttached) {
    NativeContext context;
    auto* first = new HTMLCanvasElement(nullptr, nullptr);
    auto* second = new HTMLCanvasElement(nullptr, nullptr);
    EXPECT_FALSE(attachScreenCanvas(nullptr, first));
    EXPECT_FALSE(attachScreenCanvas(&context, nullptr));

    EXPECT_TRUE(attachScreenCanvas(&context, first));
    EXPECT_EQ(context.screenCanvas.get(), first);
    EXPECT_TRUE(first->isScreenCanvas);
    // A screen canvas exists: the next one stays off the screen.
    EXPECT_FALSE(attachScreenCanvas(&context, second));
    EXPECT_EQ(context.screenCanvas.get(), first);
    EXPECT_FALSE(second->isScreenCanvas);

    // While the native display list draws, no canvas is attached, and the
    // call says so.
    NativeContext listContext;
    listContext.displayListReady = true;
    EXPECT_FALSE(attachScreenCanvas(&listContext, second));
    EXPECT_FALSE(listContext.screenCanvas);
    EXPECT_FALSE(second->isScreenCanvas);

    context.screenCanvas = nullptr;
    first->decRef();
    second->decRef();
}

TEST_F(ScreenCanvasAndFonts, TextHeightsAndFontLoadingFromScript) {
    NIMBO_REQUIRE_TOOL(std::filesystem::exists(kSans), "fonts-dejavu-core");
    ASSERT_NO_FATAL_FAILURE(startPage());
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, kSans.c_str(), 0, &face), 0);
    const double expected = static_cast<double>(face->ascender - face->descender) * 24 / face->units_per_EM;
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    const double height = std::stod(
        evalScript(("nimbo_native.getTextHeight('" + kSans + "', 'Hello', 24, true, false)").c_str()));
    EXPECT_NEAR(height, expected, 1e-3);
    // A family name no installed font answers to measures with the default
    // face (well-known names such as Helvetica may have metric-compatible
    // stand-ins installed).
    EXPECT_NEAR(
        std::stod(evalScript("nimbo_native.getTextHeight('Nimbo Missing Family', '', 24, false, false)")),
        expected, 1e-3);
    EXPECT_EQ(evalScript("nimbo_native.getTextHeight('Nimbo Missing Family', '', NaN, false, false)"), "0");
    // A path outside the game's packages maps to no disk file.
    EXPECT_EQ(evalScript(("nimbo_native.gameLoadFont('" + kSans + "')").c_str()),
              "{\"name\":\"\",\"path\":\"\"}");
    EXPECT_EQ(evalScript("nimbo_native.gameLoadFont('user://user/a.ttf')"), "{\"name\":\"\",\"path\":\"\"}");

    // The game's fonts go when it stops.
    EXPECT_GT(FontCache::entryCount(), 0u);
    EXPECT_GT(FontCache::customFontCount(), 0u);
    destroyHost();
    EXPECT_EQ(FontCache::entryCount(), 0u);
    EXPECT_EQ(FontCache::customFontCount(), 0u);
}
