// When a 2D context's recorded frame reaches its picture besides a read: at
// the end of a tick (canvas elements only), before an image drawn in it shows
// another picture, and when its element's size is set (reset).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "SharedCanvasFixture.h"
#include "engine/graphics/CanvasElement.h"
#include "engine/runtime/base/Base64.h"

using namespace nimbo;
using canvas2dtest::kSize;

namespace {

class Element : public ScriptObject, public CanvasElement {
public:
    ScriptObject* canvasObject() override { return this; }
    bool isScreenCanvas() const override { return false; }
    std::uint32_t canvasWidth() const override { return kSize; }
    std::uint32_t canvasHeight() const override { return kSize; }
    void clearRenderingContext(RenderingContext*) override {}
};

std::string solidDataURL(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> px(4 * 4 * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = r;
        px[i + 1] = g;
        px[i + 2] = b;
        px[i + 3] = 255;
    }
    std::size_t length = 0;
    std::uint8_t* png = ImageCodec::encodePNG(false, px.data(), 4, 4, &length, 4);
    std::string url = "data:image/png;base64," + Base64::encode(png, length);
    std::free(png);
    return url;
}

class CanvasFrameEnds : public canvas2dtest::SharedCanvasTest {
protected:
    void SetUp() override {
        SharedCanvasTest::SetUp();
        element_.addRef();
    }
    CanvasRenderingContext2D* makeOnElement() { return new CanvasRenderingContext2D(&element_, shared_); }
    static std::uint32_t pixel(CanvasRenderingContext2D* c, int x, int y) {
        std::uint8_t px[4] = {};
        EXPECT_TRUE(c->getImageData(x, y, 1, 1, px, sizeof px));
        return std::uint32_t(px[0]) << 24 | std::uint32_t(px[1]) << 16 | std::uint32_t(px[2]) << 8 | px[3];
    }
    Element element_;
};

} // namespace

// The tick ends the frames of canvas elements' contexts on its shared
// context; a context without an element (the display list's) keeps its frame
// open for the takeTexture that hands its picture over.
TEST_F(CanvasFrameEnds, TheTickEndsTheFramesOfCanvasElementsOnly) {
    CanvasRenderingContext2D* onElement = makeOnElement();
    CanvasRenderingContext2D* without = make();
    for (CanvasRenderingContext2D* c : {onElement, without}) {
        c->setFillStyle(0x00FF00FFu);
        c->fillRect(0, 0, 8, 8);
        EXPECT_TRUE(c->frameOpen());
    }
    EXPECT_EQ(CanvasRenderingContext2D::openFrameCount(), 1u);
    CanvasRenderingContext2D::endOpenFrames(nullptr); // no such shared context: nothing ends
    EXPECT_TRUE(onElement->frameOpen());
    CanvasRenderingContext2D::endOpenFrames(shared_);
    EXPECT_FALSE(onElement->frameOpen());
    EXPECT_TRUE(without->frameOpen());
    EXPECT_EQ(CanvasRenderingContext2D::openFrameCount(), 0u);
    // Ended, the drawing is in the picture; the next draw opens a new frame.
    EXPECT_EQ(pixel(onElement, 4, 4), 0x00FF00FFu);
    onElement->fillRect(8, 8, 8, 8);
    EXPECT_EQ(CanvasRenderingContext2D::openFrameCount(), 1u);
    onElement->decRef();
    EXPECT_EQ(CanvasRenderingContext2D::openFrameCount(), 0u) << "a context that goes leaves the list";
    without->decRef();
}

// An image drawn and then given another picture (loaded at once here: there
// is no worker pool) or disposed leaves the picture of the draw in a canvas
// not read in between.
TEST_F(CanvasFrameEnds, ADrawKeepsThePictureOfItsCall) {
    struct Case {
        const char* what;
        void (*change)(Image*);
        std::uint32_t drawnAfter; // what a draw after the change leaves
    };
    const Case cases[] = {
        {"a new picture", [](Image* image) { image->loadByBase64(solidDataURL(0, 0, 255)); }, 0x0000FFFFu},
        {"disposed", [](Image* image) { image->releasePixels(); }, 0u},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto* image = new Image();
        image->loadByBase64(solidDataURL(255, 0, 0));
        ASSERT_TRUE(image->isLoaded());
        CanvasRenderingContext2D* c = makeOnElement();
        c->drawImageScaled(image, 0, 0, 16, 16);
        k.change(image);
        c->drawImageScaled(image, 16, 0, 16, 16);
        EXPECT_EQ(pixel(c, 8, 8), 0xFF0000FFu);
        EXPECT_EQ(pixel(c, 24, 8), k.drawnAfter);
        c->decRef();
        image->decRef();
    }
}

// The element's size set: the picture is cleared, the recording dropped, the
// state and every clip gone, whatever frame they were made in.
TEST_F(CanvasFrameEnds, ResetClearsThePictureStateAndClips) {
    CanvasRenderingContext2D* c = makeOnElement();
    c->setFillStyle(0xFF0000FFu);
    c->fillRect(0, 0, kSize, kSize);
    c->translate(10, 10);
    c->setGlobalAlpha(0.5f);
    c->rect(0, 0, 4, 4);
    c->clip(); // on the bottom state
    EXPECT_EQ(pixel(c, 40, 40), 0xFF0000FFu);
    c->save();
    c->rect(0, 0, 8, 8);
    c->clip();
    c->fillRect(0, 0, kSize, kSize); // recorded, dropped
    c->reset();
    EXPECT_EQ(c->saveDepth(), 0u);
    EXPECT_EQ(c->state().fill.color, 0x000000FFu);
    EXPECT_EQ(c->state().globalAlpha, 1.0f);
    EXPECT_EQ(c->state().transform[4], 0.0f);
    EXPECT_EQ(pixel(c, 40, 40), 0u);
    c->fillRect(0, 0, kSize, kSize);
    EXPECT_EQ(pixel(c, 40, 40), 0x000000FFu) << "no clip left";
    EXPECT_EQ(pixel(c, 2, 2), 0x000000FFu);
    c->decRef();
}
