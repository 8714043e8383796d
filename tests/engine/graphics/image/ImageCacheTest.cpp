// The image cache on real GL (Mesa llvmpipe through headless EGL): textures
// uploaded from PNG files written with libpng, given up under memory pressure
// and loaded again once drawn, checked by drawing them and reading the pixels
// back. GL cannot be made to run out of memory on demand, so that one answer
// comes through the cache's error-query seam.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics/GLTestContext.h"
#include "engine/graphics/GraphicsTestSupport.h"
#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/image/Image.h"
#include "engine/graphics/image/ImageCache.h"
#include "engine/graphics/webgl/WebGLObjects.h"
#include "support/TempDir.h"

using namespace nimbo;
using namespace gfxtest;

namespace {

using Pixels = std::vector<std::uint8_t>;

// Four opaque quadrants, rows top first as the file stores them.
Pixels quadrants(int w, int h) {
    static const std::uint8_t colours[4][4] = {
        {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    Pixels px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int q = (y >= h / 2) * 2 + (x >= w / 2);
            std::copy_n(colours[q], 4, &px[(static_cast<size_t>(y) * w + x) * 4]);
        }
    return px;
}

bool writePng(const std::string& path, int w, int h, const Pixels& rgba) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

Pixels fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Pixels(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Draws the texture bound on unit 0 over an offscreen w x h target with
// nearest sampling, so that each pixel shows one texel: rows come back
// bottom first, which is the order the texture's rows were uploaded in.
class Sampler {
public:
    Sampler(int w, int h) : w_(w), h_(h) {
        const char* vs = "attribute vec2 a_pos; varying vec2 v_uv;"
                         "void main() { v_uv = a_pos * 0.5 + 0.5; gl_Position = vec4(a_pos, 0.0, 1.0); }";
        const char* fs = "precision mediump float; uniform sampler2D u_tex; varying vec2 v_uv;"
                         "void main() { gl_FragColor = texture2D(u_tex, v_uv); }";
        program_ = glCreateProgram();
        for (auto [type, src] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
            GLuint s = glCreateShader(type);
            glShaderSource(s, 1, &src, nullptr);
            glCompileShader(s);
            glAttachShader(program_, s);
            glDeleteShader(s);
        }
        glBindAttribLocation(program_, 0, "a_pos");
        glLinkProgram(program_);
        const GLfloat quad[] = {-1, -1, 1, -1, 1, 1, -1, 1};
        const GLushort indices[] = {0, 1, 2, 0, 2, 3};
        vbo_ = GLStateCache::genBuffer();
        ibo_ = GLStateCache::genBuffer();
        GLStateCache::bindBuffer(GL_ARRAY_BUFFER, vbo_);
        glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
        GLStateCache::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
        // The target texture is GL's own: the cache never sees it.
        glGenTextures(1, &target_);
        GLuint bound = GLStateCache::getBoundTexture(GL_TEXTURE0, GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, target_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, bound);
        fbo_ = GLStateCache::genFramebuffer();
        GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
    }
    ~Sampler() {
        glDeleteProgram(program_);
        GLStateCache::deleteBuffer(vbo_);
        GLStateCache::deleteBuffer(ibo_);
        GLStateCache::deleteFramebuffer(fbo_);
        glDeleteTextures(1, &target_);
    }
    bool complete() const {
        GLint linked = 0;
        glGetProgramiv(program_, GL_LINK_STATUS, &linked);
        return linked && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }

    // Through the cache (which counts as drawing with its bound texture), or
    // straight through the state record when `cache` is null.
    Pixels draw(ImageCache* cache) {
        GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, fbo_);
        GLStateCache::viewport(0, 0, w_, h_);
        GLStateCache::useProgram(program_);
        GLStateCache::bindBuffer(GL_ARRAY_BUFFER, vbo_);
        GLStateCache::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glUniform1i(glGetUniformLocation(program_, "u_tex"), 0);
        glClearColor(0.5f, 0.5f, 0.5f, 0.5f);
        glClear(GL_COLOR_BUFFER_BIT);
        if (cache)
            cache->drawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, 0);
        else
            GLStateCache::drawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
        Pixels out(static_cast<size_t>(w_) * h_ * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w_, h_, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }

private:
    int w_, h_;
    GLuint program_ = 0, vbo_ = 0, ibo_ = 0, fbo_ = 0, target_ = 0;
};

Pixels zeros(int w, int h) {
    return Pixels(static_cast<size_t>(w) * h * 4, 0);
}

// Exact colours through nearest sampling; one step of slack for the rasteriser.
constexpr int kTolerance = 1;

#define EXPECT_PIXELS(expected, actual, tolerance)                                                           \
    do {                                                                                                     \
        const Pixels& e_ = (expected);                                                                       \
        const Pixels& a_ = (actual);                                                                         \
        ASSERT_EQ(e_.size(), a_.size());                                                                     \
        EXPECT_LE(maxDiff(e_.data(), a_.data(), e_.size()), (tolerance));                                    \
    } while (0)

class ImageCacheTest : public ::testing::Test {
protected:
    static constexpr int kW = 4, kH = 4;

    void SetUp() override {
        platform::GLDisplay::preferBackend(platform::GLBackendKind::Headless);
        ScreenMetrics::reset(nullptr);
        screen_ = std::make_unique<GLContext>(nullptr, GLContext::kScreenAttributes);
        ASSERT_TRUE(screen_->isValid()) << "no EGL/GLES2 context";
        cache_ = std::make_unique<ImageCache>(nullptr);
        cache_->setScreenContext(screen_.get());
        clockNow_ = 1000000;
        cache_->setClock([this] { return clockNow_; });
        picturePath_ = (dir_ / "picture.png").string();
        picture_ = quadrants(kW, kH);
        ASSERT_TRUE(writePng(picturePath_, kW, kH, picture_));
        sampler_ = std::make_unique<Sampler>(kW, kH);
        ASSERT_TRUE(sampler_->complete());
    }
    void TearDown() override {
        GLContext::makeCurrent(screen_.get());
        textures_.clear();
        images_.clear();
        sampler_.reset();
        cache_.reset();
        screen_.reset();
        GLContext::makeCurrent(nullptr);
        platform::EAGLContext::setCurrentContext(nullptr);
    }

    // A texture as WebGL's createTexture makes it: registered, owned by the
    // context current now.
    WebGLTexture* newTexture() {
        auto* texture = new WebGLTexture(GLStateCache::genTexture());
        textures_.emplace_back().adopt(texture);
        cache_->addTexture(texture);
        return texture;
    }
    // WebGL bindTexture, with nearest sampling so one pixel shows one texel.
    void bind(WebGLTexture* texture) {
        GLStateCache::bindTexture(GL_TEXTURE_2D, texture ? texture->name() : 0);
        cache_->onTextureBound(texture);
        if (!texture)
            return;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    Image* fileImage(const std::string& path) {
        auto* image = new Image();
        images_.emplace_back().adopt(image);
        EXPECT_TRUE(image->loadInfoFromFile(path));
        return image;
    }
    Image* memoryImage(const std::string& path) {
        auto* image = new Image();
        images_.emplace_back().adopt(image);
        const Pixels bytes = fileBytes(path);
        EXPECT_TRUE(image->loadInfoFromMemory(bytes.data(), bytes.size()));
        return image;
    }
    void upload(Image* image, GLenum type = GL_UNSIGNED_BYTE) {
        cache_->uploadImage(GL_TEXTURE_2D, 0, GL_RGBA, type, image, false, false);
    }
    // What the texture holds, without counting as a draw.
    Pixels contents(WebGLTexture* texture) {
        bind(texture);
        return sampler_->draw(nullptr);
    }
    // One low-memory episode: the state turns on (a pass runs) and off.
    void lowMemoryEpisode() {
        cache_->setLowMemory(true);
        cache_->setLowMemory(false);
    }

    nimbotest::TempDir dir_;
    std::unique_ptr<GLContext> screen_;
    std::unique_ptr<ImageCache> cache_;
    std::unique_ptr<Sampler> sampler_;
    std::vector<ObjectRef<WebGLTexture>> textures_;
    std::vector<ObjectRef<Image>> images_;
    std::int64_t clockNow_ = 0;
    std::string picturePath_;
    Pixels picture_;
};

TEST_F(ImageCacheTest, FileTextureIsReleasedUnderLowMemoryAndReloadedAfterItIsDrawn) {
    WebGLTexture* texture = newTexture();
    bind(texture);
    upload(fileImage(picturePath_));
    EXPECT_EQ(texture->sourcePath(), picturePath_);
    EXPECT_EQ(texture->width(), kW);
    EXPECT_PIXELS(picture_, contents(texture), kTolerance);

    // Never drawn since its upload: given up in the pass low memory starts.
    cache_->setLowMemory(true);
    EXPECT_TRUE(texture->isLost());
    EXPECT_TRUE(texture->isPlaceholder());
    EXPECT_FALSE(texture->isQueued());
    EXPECT_PIXELS(zeros(kW, kH), contents(texture), 0);

    // Drawing it asks for it back; the state staying on runs no second pass.
    bind(texture);
    EXPECT_PIXELS(zeros(kW, kH), sampler_->draw(cache_.get()), 0);
    EXPECT_FALSE(texture->isLost());
    EXPECT_TRUE(texture->isQueued());
    cache_->setLowMemory(true);
    EXPECT_TRUE(texture->isPlaceholder());
    EXPECT_EQ(cache_->queueLength(), 1u);

    // The next time low memory sets in, the pass loads it from its file.
    cache_->setLowMemory(false);
    cache_->setLowMemory(true);
    EXPECT_FALSE(texture->isPlaceholder());
    EXPECT_FALSE(texture->isLost());
    EXPECT_EQ(cache_->queueLength(), 0u);
    EXPECT_PIXELS(picture_, contents(texture), kTolerance);
}

TEST_F(ImageCacheTest, CollectSparesDrawnAndMemoryTextures) {
    WebGLTexture* drawn = newTexture();
    bind(drawn);
    upload(fileImage(picturePath_));
    sampler_->draw(cache_.get());

    WebGLTexture* fromMemory = newTexture();
    bind(fromMemory);
    upload(memoryImage(picturePath_));
    EXPECT_FALSE(fromMemory->hasSource());

    WebGLTexture* idle = newTexture();
    bind(idle);
    upload(fileImage(picturePath_));

    lowMemoryEpisode();
    lowMemoryEpisode();
    EXPECT_PIXELS(picture_, contents(drawn), kTolerance);
    EXPECT_PIXELS(picture_, contents(fromMemory), kTolerance);
    EXPECT_PIXELS(zeros(kW, kH), contents(idle), 0);
    EXPECT_FALSE(drawn->isLost() || drawn->isPlaceholder());
    EXPECT_FALSE(fromMemory->isLost() || fromMemory->isPlaceholder());

    // A new upload of memory pixels forgets the file an earlier one came from.
    bind(idle);
    upload(memoryImage(picturePath_));
    EXPECT_FALSE(idle->hasSource());
    lowMemoryEpisode();
    EXPECT_PIXELS(picture_, contents(idle), kTolerance);
}

TEST_F(ImageCacheTest, PassStopsOnceTheBudgetSinceThePreviousPassIsSpent) {
    std::vector<WebGLTexture*> textures;
    for (int i = 0; i < 3; ++i) {
        textures.push_back(newTexture());
        bind(textures.back());
        upload(fileImage(picturePath_));
    }
    // A pass with nothing queued only records its time.
    clockNow_ += 60 * 1000;
    cache_->restorePending();

    // Exactly 15 ms is still within the budget: all three are released.
    clockNow_ += ImageCache::kPassBudgetMicros;
    cache_->setLowMemory(true);
    EXPECT_EQ(cache_->queueLength(), 0u);
    for (WebGLTexture* t : textures)
        EXPECT_TRUE(t->isPlaceholder());

    // Drawn again, all three wait for a reload; more than 15 ms after the
    // last pass, one reload is done and the rest stay queued.
    for (WebGLTexture* t : textures) {
        bind(t);
        sampler_->draw(cache_.get());
    }
    cache_->setLowMemory(false);
    clockNow_ += ImageCache::kPassBudgetMicros + 1;
    cache_->setLowMemory(true);
    EXPECT_EQ(cache_->queueLength(), 2u);
    EXPECT_PIXELS(picture_, contents(textures[0]), kTolerance);
    EXPECT_TRUE(textures[1]->isPlaceholder() && textures[1]->isQueued());

    // The budget is counted from the end of that pass: the next one, with no
    // time gone by, finishes the queue.
    cache_->setLowMemory(false);
    cache_->setLowMemory(true);
    EXPECT_EQ(cache_->queueLength(), 0u);
    EXPECT_PIXELS(picture_, contents(textures[1]), kTolerance);
    EXPECT_PIXELS(picture_, contents(textures[2]), kTolerance);
}

TEST_F(ImageCacheTest, OutOfMemoryLeavesAPlaceholderThatIsReloadedLater) {
    LogCapture log;
    int failures = 0;
    cache_->setErrorQuery([&]() -> GLenum {
        const GLenum real = glGetError();
        if (failures > 0) {
            --failures;
            return GL_OUT_OF_MEMORY;
        }
        return real;
    });

    WebGLTexture* texture = newTexture();
    bind(texture);
    failures = 1;
    upload(fileImage(picturePath_));
    EXPECT_TRUE(texture->isPlaceholder());
    EXPECT_FALSE(texture->isLost());
    EXPECT_EQ(texture->texFrameStamp(), ImageCache::kUseMark);
    EXPECT_PIXELS(zeros(kW, kH), contents(texture), 0);

    // Drawn, then a pass that runs out of memory again keeps the placeholder.
    bind(texture);
    sampler_->draw(cache_.get());
    failures = 1;
    lowMemoryEpisode();
    EXPECT_TRUE(log.contains("WARNING:restore  still out of memory " + picturePath_));
    EXPECT_TRUE(texture->isPlaceholder());
    EXPECT_FALSE(texture->isLost());
    EXPECT_FALSE(texture->isQueued());
    EXPECT_PIXELS(zeros(kW, kH), contents(texture), 0);

    // With memory back, drawn again and one more pass: the picture.
    bind(texture);
    sampler_->draw(cache_.get());
    lowMemoryEpisode();
    EXPECT_FALSE(texture->isPlaceholder());
    EXPECT_PIXELS(picture_, contents(texture), kTolerance);

    // An upload of memory pixels is checked as well; there is no file to
    // reload from, so it is reported and holds a defined 1 x 1 texel.
    WebGLTexture* fromMemory = newTexture();
    bind(fromMemory);
    failures = 1;
    upload(memoryImage(picturePath_));
    EXPECT_TRUE(log.contains("WARNING:ImageCache: out of memory uploading image"));
    EXPECT_FALSE(fromMemory->isPlaceholder());
    EXPECT_PIXELS(zeros(kW, kH), contents(fromMemory), 0);
}

TEST_F(ImageCacheTest, RemovalForgetsTheTextureEverywhere) {
    WebGLTexture* kept = newTexture();
    WebGLTexture* texture = newTexture();
    bind(texture);
    upload(fileImage(picturePath_));
    cache_->setLowMemory(true);
    bind(texture);
    sampler_->draw(cache_.get());
    ASSERT_EQ(cache_->queueLength(), 1u);
    ASSERT_EQ(cache_->boundTexture(), texture);

    cache_->removeTexture(texture);
    EXPECT_EQ(cache_->boundTexture(), nullptr);
    EXPECT_EQ(cache_->queueLength(), 0u);
    EXPECT_EQ(cache_->registry(), std::vector<WebGLTexture*>{kept});
    // Nothing is bound for the cache now: an upload records nothing and a
    // draw touches no texture.
    upload(fileImage(picturePath_), GL_UNSIGNED_SHORT_4_4_4_4);
    EXPECT_EQ(texture->type(), static_cast<GLenum>(GL_UNSIGNED_BYTE));
    EXPECT_TRUE(texture->isPlaceholder());
    sampler_->draw(cache_.get());
    EXPECT_FALSE(texture->isQueued());
    EXPECT_EQ(cache_->queueLength(), 0u);

    // A texture that is destroyed leaves the registry, the queue and the
    // bound record through the WebGL hook.
    bind(kept);
    upload(fileImage(picturePath_));
    cache_->setLowMemory(false);
    cache_->setLowMemory(true);
    bind(kept);
    sampler_->draw(cache_.get());
    ASSERT_EQ(cache_->queueLength(), 1u);
    textures_.front().reset();
    EXPECT_TRUE(cache_->registry().empty());
    EXPECT_EQ(cache_->queueLength(), 0u);
    EXPECT_EQ(cache_->boundTexture(), nullptr);
    cache_->setLowMemory(false);
    cache_->setLowMemory(true);
}

TEST_F(ImageCacheTest, QueueNeverHoldsATextureTwiceOrAfterItIsGone) {
    // Uploaded again while waiting in the queue: it leaves the queue, so the
    // next collect queues it once.
    WebGLTexture* texture = newTexture();
    bind(texture);
    upload(fileImage(picturePath_));
    cache_->collect();
    ASSERT_EQ(cache_->queueLength(), 1u);
    upload(fileImage(picturePath_));
    EXPECT_EQ(cache_->queueLength(), 0u);
    EXPECT_FALSE(texture->isQueued());
    cache_->collect();
    EXPECT_EQ(cache_->queueLength(), 1u);
    cache_->restorePending();
    EXPECT_TRUE(texture->isPlaceholder());

    // A texture the cache never registered (a snapshot) can still be queued
    // by a draw after an upload that ran out of memory; destroying it takes
    // it out of the queue.
    auto* snapshot = new WebGLTexture(GLStateCache::genTexture());
    bind(snapshot);
    cache_->setErrorQuery([] { return static_cast<GLenum>(GL_OUT_OF_MEMORY); });
    upload(fileImage(picturePath_));
    cache_->setErrorQuery(nullptr);
    sampler_->draw(cache_.get());
    ASSERT_EQ(cache_->queueLength(), 1u);
    snapshot->decRef();
    EXPECT_EQ(cache_->queueLength(), 0u);
    EXPECT_EQ(cache_->boundTexture(), nullptr);
    cache_->setLowMemory(true);
}

TEST_F(ImageCacheTest, OtherWritesStopReloadsFromTheFile) {
    WebGLTexture* texture = newTexture();
    bind(texture);
    upload(fileImage(picturePath_));
    cache_->setLowMemory(true);
    bind(texture);
    sampler_->draw(cache_.get());
    ASSERT_TRUE(texture->isQueued());

    // The game writes its own pixels into the released texture.
    const Pixels own = quadrants(kW, kH);
    Pixels swapped(own.rbegin(), own.rend());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, swapped.data());
    cache_->onTextureContentReplaced(texture, GL_TEXTURE_2D, 0);
    EXPECT_FALSE(texture->hasSource());
    EXPECT_FALSE(texture->isQueued() || texture->isLost() || texture->isPlaceholder());
    EXPECT_EQ(cache_->queueLength(), 0u);

    // Neither a reload nor a release may undo them.
    lowMemoryEpisode();
    lowMemoryEpisode();
    EXPECT_PIXELS(swapped, contents(texture), kTolerance);
}

TEST_F(ImageCacheTest, UploadTakesTheSizeThatDecoded) {
    // The file shrinks between its header being read and the upload.
    Image* image = fileImage(picturePath_);
    const Pixels small = quadrants(2, 2);
    ASSERT_TRUE(writePng(picturePath_, 2, 2, small));
    WebGLTexture* texture = newTexture();
    bind(texture);
    upload(image);
    EXPECT_EQ(texture->width(), 2);
    EXPECT_EQ(texture->height(), 2);
    Sampler sampler(2, 2);
    ASSERT_TRUE(sampler.complete());
    EXPECT_PIXELS(small, sampler.draw(nullptr), kTolerance);
}

TEST_F(ImageCacheTest, FileThatNoLongerDecodesLeavesTheTextureLost) {
    LogCapture log;
    WebGLTexture* texture = newTexture();
    bind(texture);
    upload(fileImage(picturePath_));
    cache_->setLowMemory(true);
    bind(texture);
    sampler_->draw(cache_.get());

    std::ofstream(picturePath_, std::ios::binary | std::ios::trunc) << "not a picture any more";
    cache_->setLowMemory(false);
    cache_->setLowMemory(true);
    EXPECT_TRUE(log.contains("WARNING:restore failed: " + picturePath_));
    EXPECT_TRUE(texture->isLost());
    EXPECT_TRUE(texture->isPlaceholder());
    EXPECT_FALSE(texture->isQueued());
    EXPECT_PIXELS(zeros(kW, kH), contents(texture), 0);

    // Once the file is good again, a draw and a pass bring the picture back.
    ASSERT_TRUE(writePng(picturePath_, kW, kH, picture_));
    bind(texture);
    sampler_->draw(cache_.get());
    cache_->setLowMemory(false);
    cache_->setLowMemory(true);
    EXPECT_FALSE(texture->isLost() || texture->isPlaceholder());
    EXPECT_PIXELS(picture_, contents(texture), kTolerance);
}

TEST_F(ImageCacheTest, UploadsAndReloadsRunOnTheTexturesOwnContext) {
    // A decoy texture bound on the screen context, where the upload must not land.
    GLuint decoy = GLStateCache::genTexture();
    GLStateCache::bindTexture(GL_TEXTURE_2D, decoy);
    const Pixels yellow = {255, 255, 0, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, yellow.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    auto child = std::make_unique<GLContext>(screen_.get(), 0);
    ASSERT_TRUE(child->isValid());
    WebGLTexture* texture = newTexture();
    EXPECT_EQ(cache_->contextFor(texture), child.get());
    bind(texture);
    upload(fileImage(picturePath_));
    EXPECT_EQ(GLContext::current(), child.get());
    EXPECT_EQ(gfxtest::getInt(GL_TEXTURE_BINDING_2D), static_cast<GLint>(texture->name()));

    GLContext::makeCurrent(screen_.get());
    EXPECT_EQ(gfxtest::getInt(GL_TEXTURE_BINDING_2D), static_cast<GLint>(decoy));
    Pixels yellowAll;
    for (int i = 0; i < kW * kH; ++i)
        yellowAll.insert(yellowAll.end(), yellow.begin(), yellow.end());
    EXPECT_PIXELS(yellowAll, sampler_->draw(nullptr), 0);
    GLStateCache::bindTexture(GL_TEXTURE_2D, texture->name());
    EXPECT_PIXELS(picture_, sampler_->draw(nullptr), kTolerance);
    GLStateCache::bindTexture(GL_TEXTURE_2D, decoy);

    // The pass runs with the screen context current; the release happens on
    // the child, and the screen's binding and current context stay as they were.
    cache_->setLowMemory(true);
    EXPECT_TRUE(texture->isPlaceholder());
    EXPECT_EQ(GLContext::current(), screen_.get());
    EXPECT_EQ(gfxtest::getInt(GL_TEXTURE_BINDING_2D), static_cast<GLint>(decoy));
    EXPECT_EQ(GLStateCache::getBoundTexture(GL_TEXTURE0, GL_TEXTURE_2D), decoy);
    EXPECT_PIXELS(yellowAll, sampler_->draw(nullptr), 0);
    EXPECT_PIXELS(zeros(kW, kH), contents(texture), 0);
    sampler_->draw(cache_.get());
    GLStateCache::bindTexture(GL_TEXTURE_2D, decoy);

    // With its context gone, the texture is reloaded on the screen context,
    // which shares it.
    child.reset();
    GLContext::makeCurrent(screen_.get());
    EXPECT_EQ(cache_->contextFor(texture), screen_.get());
    cache_->setLowMemory(false);
    cache_->setLowMemory(true);
    EXPECT_FALSE(texture->isPlaceholder());
    EXPECT_EQ(gfxtest::getInt(GL_TEXTURE_BINDING_2D), static_cast<GLint>(decoy));
    EXPECT_PIXELS(picture_, contents(texture), kTolerance);
    GLStateCache::deleteTexture(decoy);
}

TEST_F(ImageCacheTest, UploadKeepsTightRowsWhateverTheUnpackAlignment) {
    // 3 x 2 texels of 16 bits: 6-byte rows that GL would pad to 8 under the
    // default alignment of 4, reading past the decoded pixels.
    const int w = 3, h = 2;
    Pixels px = quadrants(w, h);
    const std::string path = (dir_ / "odd.png").string();
    ASSERT_TRUE(writePng(path, w, h, px));
    Sampler sampler(w, h);
    ASSERT_TRUE(sampler.complete());
    ASSERT_EQ(GLStateCache::current()->unpackAlignment(), 4);

    WebGLTexture* texture = newTexture();
    bind(texture);
    upload(fileImage(path), GL_UNSIGNED_SHORT_4_4_4_4);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(gfxtest::getInt(GL_UNPACK_ALIGNMENT), 4);
    EXPECT_EQ(GLStateCache::current()->unpackAlignment(), 4);
    // Four bits a channel: these colours survive exactly.
    EXPECT_PIXELS(px, sampler.draw(nullptr), kTolerance);

    LogCapture log;
    const GLint limit = screen_->maxTextureSize();
    ImageCache::texImage2D(screen_.get(), GL_TEXTURE_2D, 0, GL_RGBA, limit + 1, 1, 0, GL_RGBA,
                           GL_UNSIGNED_BYTE, nullptr);
    while (glGetError() != GL_NO_ERROR) {
    }
    EXPECT_TRUE(log.contains("WARNING:The size of textrue(" + std::to_string(limit + 1) +
                             ",1) exceeds the limitted size(" + std::to_string(limit) + ") of this device."));
}

} // namespace
