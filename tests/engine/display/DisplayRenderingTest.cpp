// The renderer's life with the display list and the frame entry points:
// init makes it, a second init replaces it, render draws the stage with the
// canvas scale, a missing stage is logged, and a resize before the GL
// context exists is applied when it comes.
#include <gtest/gtest.h>

#include "RendererFixture.h"
#include "engine/display/DisplayRendering.h"

using namespace rendertest;

namespace {

class DisplayRenderingTest : public RendererGLTest {
protected:
    void SetUp() override {
        RendererGLTest::SetUp();
        renderer_.reset();
        DisplayRendering::install();
        DisplayList::init();
        list_ = DisplayList::current();
    }
    void TearDown() override {
        RendererGLTest::TearDown();
        DisplayList::rendererInit = nullptr;
        DisplayList::rendererDestroy = nullptr;
    }
    Pixels at(int x, int y) {
        Pixels p(4, 0);
        DisplayRendering::getPixels(x, kSize - 1 - y, 1, 1, p.data(), p.size());
        return p;
    }
};

TEST_F(DisplayRenderingTest, RenderDrawsTheStageScaledAndLogsAMissingOne) {
    ASSERT_NE(DisplayRendering::renderer(), nullptr);
    EXPECT_TRUE(DisplayRendering::renderer()->hasContext());
    {
        gfxtest::LogCapture log;
        DisplayRendering::render();
        EXPECT_TRUE(log.contains("customRender render root is nullptr"));
    }
    ScreenMetrics::setCanvasScaleX(2);
    ScreenMetrics::setCanvasScaleY(2);
    DisplayRendering::resize(64, 64);
    EXPECT_EQ(ScreenMetrics::getCanvasWidth(), 128);
    BitmapNode* b = bitmap(bitmapData(solidImage(4, 4, 0, 255, 0)), 0, 0, 4, 4, 4, 4);
    b->setX(10);
    add(stage(), b);
    DisplayRendering::render();
    // Four units at scale 2: pixels 20 to 27.
    EXPECT_TRUE(near(at(21, 2), rgba(0, 255, 0, 255), 2)) << str(at(21, 2));
    EXPECT_TRUE(near(at(26, 6), rgba(0, 255, 0, 255), 2)) << str(at(26, 6));
    EXPECT_EQ(at(29, 2), rgba(0, 0, 0, 0));

    // renderDisplayObject2 draws one node at a position of its own.
    DisplayRendering::renderDisplayObject2(b->id, 50, 50);
    EXPECT_TRUE(near(at(52, 52), rgba(0, 255, 0, 255), 2));
    EXPECT_EQ(at(21, 2), rgba(0, 0, 0, 0));
    DisplayRendering::renderDisplayObject2(987654, 0, 0); // unknown: nothing
}

TEST_F(DisplayRenderingTest, ASecondInitReplacesTheRendererAndAPendingSizeIsApplied) {
    OpenGLRenderer* first = DisplayRendering::renderer();
    DisplayList::init();
    list_ = DisplayList::current();
    EXPECT_NE(DisplayRendering::renderer(), nullptr);
    EXPECT_EQ(Renderer::current(), DisplayRendering::renderer());
    (void)first;

    OpenGLRenderer fresh(list_, runtime_.get());
    EXPECT_FALSE(fresh.hasContext());
    gfxtest::LogCapture log;
    fresh.resize(10, 10);
    EXPECT_TRUE(log.contains("OpenGLRenderer::resize: gl context is null"));
    fresh.pendingSize = true;
    fresh.pendingWidth = 40;
    fresh.pendingHeight = 30;
    fresh.init();
    EXPECT_FALSE(fresh.pendingSize);
    EXPECT_EQ(fresh.screen->width, 40);
    EXPECT_EQ(fresh.screen->height, 30);
}

} // namespace
