#pragma once
// The display-list renderer on a real screen GL context (Mesa llvmpipe
// through headless EGL) of 128 x 128 pixels at scale 1, with the runtime's
// image system and image cache, a display list, and helpers that build
// nodes through the list's native API and read pixels top-down.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/display/DisplayList.h"
#include "engine/display/DisplayNode.h"
#include "engine/display/DisplayResources.h"
#include "engine/display/NodeTypes.h"
#include "engine/display/OpenGLRenderer.h"
#include "engine/graphics/GLTestContext.h"
#include "engine/graphics/GraphicsTestSupport.h"
#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/image/Image.h"
#include "engine/graphics/image/ImageCache.h"
#include "engine/graphics/image/ImageCodec.h"
#include "engine/graphics/image/ImageSystem.h"
#include "engine/runtime/core/NativeContext.h"

namespace rendertest {

using namespace nimbo;
using Pixels = std::vector<std::uint8_t>;

class RendererGLTest : public ::testing::Test {
protected:
    static constexpr int kSize = 128;

    void SetUp() override {
        platform::GLDisplay::preferBackend(platform::GLBackendKind::Headless);
        ScreenMetrics::reset(nullptr);
        ScreenMetrics::setViewGeometry(kSize, kSize, 1);
        ScreenMetrics::setCanvasWidth(kSize);
        ScreenMetrics::setCanvasHeight(kSize);
        runtime_ = std::make_unique<NativeContext>();
        auto screen = GLContextIOS::create();
        ASSERT_TRUE(screen) << "no EGL/GLES2 context";
        GLContextIOS* s = screen.get();
        runtime_->glContext = std::move(screen);
        runtime_->imageCache = std::make_unique<ImageCache>(runtime_.get());
        runtime_->imageSystem = std::make_unique<ImageSystem>(runtime_.get());
        layer_.setBounds(kSize, kSize);
        layer_.setContentsScale(1);
        ASSERT_TRUE(s->attachDrawable(&layer_));
        // Graphics are rasterised on the runtime's shared 2D context.
        runtime_->shared2dContext.adopt(
            new Shared2dContext(std::make_unique<GLContext>(s, GLContext::kShared2dAttributes)));
        DisplayList::init();
        list_ = DisplayList::current();
        renderer_ = std::make_unique<OpenGLRenderer>(list_, runtime_.get());
        renderer_->init();
        renderer_->resize(kSize, kSize);
    }
    void TearDown() override {
        for (Image* i : images_)
            i->decRef();
        for (BitmapDataRef* r : refs_)
            r->release();
        renderer_.reset();
        DisplayList::destroy();
        // The shared 2D context is a child of the screen context: it goes first.
        runtime_->shared2dContext.reset();
        runtime_.reset();
        ScreenMetrics::reset(nullptr);
        platform::EAGLContext::setCurrentContext(nullptr);
    }

    // A loaded image of w x h RGBA pixels (straight alpha, rows top-down).
    Image* image(int w, int h, const Pixels& rgba) {
        std::size_t length = 0;
        std::unique_ptr<std::uint8_t, void (*)(void*)> png(
            ImageCodec::encodePNG(false, rgba.data(), w, h, &length, 4), std::free);
        EXPECT_TRUE(png);
        auto* img = new Image();
        EXPECT_TRUE(img->loadInfoFromMemory(png.get(), length));
        img->fireLoadEvent(true);
        images_.push_back(img);
        return img;
    }
    // A w x h picture whose four quadrants are red, green, blue and white.
    Image* quadrantImage(int w, int h) {
        Pixels p(static_cast<std::size_t>(w) * h * 4);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                std::uint8_t* q = &p[(static_cast<std::size_t>(y) * w + x) * 4];
                const int k = (y >= h / 2) * 2 + (x >= w / 2);
                const std::uint8_t c[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
                q[0] = c[k][0], q[1] = c[k][1], q[2] = c[k][2], q[3] = 255;
            }
        return image(w, h, p);
    }
    Image* solidImage(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
        Pixels p(static_cast<std::size_t>(w) * h * 4);
        for (std::size_t i = 0; i < p.size(); i += 4)
            p[i] = r, p[i + 1] = g, p[i + 2] = b, p[i + 3] = a;
        return image(w, h, p);
    }
    // Bitmap data showing an image; the id of its entry.
    std::int32_t bitmapData(Image* img) {
        BitmapDataRef* ref = list_->createBitmapData();
        ref->entry->setSource(BitmapDataEntry::SOURCE_IMAGE, static_cast<std::int32_t>(img->getId()));
        refs_.push_back(ref);
        return ref->entry->id;
    }
    std::int32_t renderBufferData(std::int32_t renderBufferId) {
        BitmapDataRef* ref = list_->createBitmapData();
        ref->entry->setSource(BitmapDataEntry::SOURCE_RENDER_BUFFER, renderBufferId);
        refs_.push_back(ref);
        return ref->entry->id;
    }
    // A bitmap of the source rectangle (sx, sy, sw, sh) of a tw x th texture.
    BitmapNode* bitmap(std::int32_t data, float sx, float sy, float sw, float sh, float tw, float th) {
        auto* b = new BitmapNode();
        b->setBitmapData(data);
        const float region[11] = {sx, sy, sw, sh, 0, 0, sw, sh, tw, th, 0};
        b->setRegion(region);
        return b;
    }
    ContainerNode* stage() {
        if (!list_->root) {
            auto* root = new ContainerNode();
            list_->root = root;
            root->onAddedToStage();
        }
        return static_cast<ContainerNode*>(list_->root);
    }
    void add(ContainerNode* parent, DisplayNode* child) {
        parent->addChildAt(child, static_cast<std::int32_t>(parent->children.size()));
    }
    void render(DisplayNode* node = nullptr) {
        renderer_->beginFrame();
        renderer_->clear();
        renderer_->renderNode(node ? node : list_->root, Matrix{});
        renderer_->endFrame();
    }
    // The RGBA bytes of (x, y) counted from the top-left.
    Pixels pixel(int x, int y) {
        Pixels p(4, 0);
        EXPECT_TRUE(renderer_->getPixels(x, kSize - 1 - y, 1, 1, p.data(), p.size()));
        return p;
    }
    // The whole screen, rows top-down.
    Pixels screenPixels() {
        Pixels p(static_cast<std::size_t>(kSize) * kSize * 4, 0);
        EXPECT_TRUE(renderer_->getPixels(0, 0, kSize, kSize, p.data(), p.size()));
        Pixels flipped(p.size());
        const std::size_t row = static_cast<std::size_t>(kSize) * 4;
        for (int y = 0; y < kSize; y++)
            std::copy_n(&p[static_cast<std::size_t>(kSize - 1 - y) * row], row,
                        &flipped[static_cast<std::size_t>(y) * row]);
        return flipped;
    }
    // Writes a screen picture four times larger, over dark grey so that white
    // and clear differ, as a PNG to look at.
    static void writePicture(const Pixels& picture, const char* path) {
        constexpr int k = 4;
        Pixels big(static_cast<std::size_t>(kSize * k) * kSize * k * 4);
        for (int y = 0; y < kSize * k; y++)
            for (int x = 0; x < kSize * k; x++) {
                const std::uint8_t* p = &picture[(static_cast<std::size_t>(y / k) * kSize + x / k) * 4];
                std::uint8_t* q = &big[(static_cast<std::size_t>(y) * kSize * k + x) * 4];
                for (int c = 0; c < 3; c++)
                    q[c] = static_cast<std::uint8_t>(p[c] + 64 * (255 - p[3]) / 255);
                q[3] = 255;
            }
        std::size_t length = 0;
        std::unique_ptr<std::uint8_t, void (*)(void*)> png(
            ImageCodec::encodePNG(false, big.data(), kSize * k, kSize * k, &length, 4), std::free);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.get()), static_cast<std::streamsize>(length));
    }

    std::unique_ptr<NativeContext> runtime_;
    platform::EAGLLayer layer_;
    DisplayList* list_ = nullptr;
    std::unique_ptr<OpenGLRenderer> renderer_;
    std::vector<Image*> images_;
    std::vector<BitmapDataRef*> refs_;
};

inline Pixels rgba(int r, int g, int b, int a) {
    return Pixels{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b),
                  static_cast<std::uint8_t>(a)};
}

inline bool near(const Pixels& a, const Pixels& b, int tolerance) {
    return a.size() == b.size() && gfxtest::maxDiff(a.data(), b.data(), a.size()) <= tolerance;
}

inline std::string str(const Pixels& p) {
    std::string s;
    for (auto v : p)
        s += std::to_string(v) + " ";
    return s;
}

} // namespace rendertest
