/*
 * Each test gets a fresh runtime, screen context and shared 2D context from SetUp, and TearDown
 * takes them apart in dependency order. A test draws the same scene on separate canvases from
 * make(), optionally using picture() as the source image, then compares the byte vectors that
 * pixels() returns.
 */
#pragma once
// 2D contexts on a shared 2D context of a headless screen context, with a
// runtime context whose image system finds images by id, for the tests that
// compare pictures drawn in two ways.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/graphics/GLTestContext.h"
#include "engine/graphics/GraphicsTestSupport.h"
#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/canvas2d/CanvasRenderingContext2D.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/image/Image.h"
#include "engine/graphics/image/ImageCodec.h"
#include "engine/graphics/image/ImageSystem.h"
#include "engine/graphics/text/FontCache.h"
#include "engine/runtime/core/NativeContext.h"

namespace canvas2dtest {

using namespace nimbo;

constexpr int kSize = 64;

class SharedCanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::GLDisplay::preferBackend(platform::GLBackendKind::Headless);
        ScreenMetrics::reset(nullptr);
        runtime_ = std::make_unique<NativeContext>();
        runtime_->imageSystem = std::make_unique<ImageSystem>(runtime_.get());
        screen_ = GLContextIOS::create();
        // A fatal failure here leaves SetUp early with shared_ still null; gtest runs TearDown
        // even so, hence its null checks.
        ASSERT_TRUE(screen_);
        shared_ =
            new Shared2dContext(std::make_unique<GLContext>(screen_.get(), GLContext::kShared2dAttributes));
    }
    // The image and shared context are released first, while the screen context that shared_ was
    // built from still exists.
    void TearDown() override {
        if (image_)
            image_->decRef();
        if (shared_)
            shared_->decRef();
        // The text layer's caches go with the GL contexts, as at a runtime stop.
        FontCache::clear();
        screen_.reset();
        runtime_.reset();
        GLContext::makeCurrent(nullptr);
        platform::EAGLContext::setCurrentContext(nullptr);
        ScreenMetrics::reset(nullptr);
    }
    // The fixture keeps no pointer to the result, so releasing it is up to the test.
    CanvasRenderingContext2D* make() {
        auto* c = new CanvasRenderingContext2D(nullptr, shared_);
        c->resize(kSize, kSize);
        return c;
    }
    static std::vector<std::uint8_t> pixels(CanvasRenderingContext2D* c) {
        // Four bytes per pixel: a 64 x 64 canvas gives 16384. The cast comes first so the product
        // is computed in size_t.
        std::vector<std::uint8_t> px(static_cast<std::size_t>(c->width()) * c->height() * 4);
        EXPECT_TRUE(c->getImageData(0, 0, c->width(), c->height(), px.data(), px.size()));
        return px;
    }
    // TearDown releases only the picture held in image_, so call this at most once per test.
    Image* picture() {
        std::vector<std::uint8_t> px(8 * 8 * 4);
        // Bytes wrap modulo 256: index 19 gives 254, index 20 gives 11. As 13 is odd, all 256
        // values differ, so no two pixels share a colour and a shifted or flipped draw shows.
        for (std::size_t i = 0; i < px.size(); i++)
            px[i] = static_cast<std::uint8_t>(i * 13 + 7);
        // Overwrites every fourth byte, the alpha, to make the picture opaque.
        for (std::size_t i = 3; i < px.size(); i += 4)
            px[i] = 255;
        image_ = gfxtest::loadedImage(px, 8, 8);
        EXPECT_TRUE(image_);
        return image_;
    }

    std::unique_ptr<NativeContext> runtime_;
    std::unique_ptr<GLContextIOS> screen_;
    Shared2dContext* shared_ = nullptr;
    Image* image_ = nullptr;
};

} // namespace canvas2dtest
