#include "engine/graphics/gl/PageCompositor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <pixman.h>

#include "engine/graphics/gl/DrawingBuffer.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/gl/TexturedQuad.h"

namespace nimbo {

namespace {

// A colour's premultiplied bytes, red first.
void premultiplied(std::uint32_t rgba, std::uint8_t out[4]) {
    const unsigned a = rgba & 0xFF;
    for (int i = 0; i < 3; i++) {
        const unsigned c = (rgba >> (24 - 8 * i)) & 0xFF;
        out[i] = static_cast<std::uint8_t>((c * a + 127) / 255);
    }
    out[3] = static_cast<std::uint8_t>(a);
}

void blendOver(CompositeLayer::Alpha alpha) {
    if (alpha == CompositeLayer::OPAQUE) {
        GLStateCache::disable(GL_BLEND);
        return;
    }
    GLStateCache::enable(GL_BLEND);
    GLStateCache::blendFuncSeparate(alpha == CompositeLayer::STRAIGHT ? GL_SRC_ALPHA : GL_ONE,
                                    GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

// What is drawn goes under what the drawable holds, as far as that lets
// it through.
void blendUnder() {
    GLStateCache::enable(GL_BLEND);
    GLStateCache::blendFuncSeparate(GL_ONE_MINUS_DST_ALPHA, GL_ONE, GL_ONE_MINUS_DST_ALPHA, GL_ONE);
}

} // namespace

PageCompositor::~PageCompositor() {
    if (!quadBuffer_ && !colourTexture_ && !keptTexture_)
        return;
    GLContext* before = GLContext::current();
    GLContext::makeCurrent(screen_);
    if (quadBuffer_)
        GLStateCache::deleteBuffer(quadBuffer_);
    if (colourTexture_)
        GLStateCache::deleteTexture(colourTexture_);
    if (keptTexture_)
        GLStateCache::deleteTexture(keptTexture_);
    if (before && before != screen_)
        GLContext::makeCurrent(before);
}

void PageCompositor::picture(const CompositeLayer& layer) {
    quad(layer.texture, layer.box, layer.topRowFirst,
         layer.textureWidth == layer.box.width && layer.textureHeight == layer.box.height);
}

void PageCompositor::quad(GLuint texture, const ScreenMetrics::Rect& box, bool topRowFirst,
                          bool texelForPixel) {
    if (box.width <= 0 || box.height <= 0 || !texture)
        return;
    const double w = ScreenMetrics::getPixelWidth(), h = ScreenMetrics::getPixelHeight();
    if (w <= 0 || h <= 0)
        return;
    const auto ndc = [](double at, double size) { return static_cast<GLfloat>(2 * at / size - 1); };
    const GLfloat x0 = ndc(box.x, w), x1 = ndc(static_cast<double>(box.x) + box.width, w);
    const GLfloat y0 = ndc(box.y, h), y1 = ndc(static_cast<double>(box.y) + box.height, h);
    const GLfloat top = topRowFirst ? 0.0f : 1.0f, bottom = 1 - top;
    // Top-left, bottom-left, top-right, bottom-right.
    const GLfloat vertices[16] = {x0, y1, 0, top, x0, y0, 0, bottom, x1, y1, 1, top, x1, y0, 1, bottom};
    GLStateCache::bindTexture(GL_TEXTURE_2D, texture);
    GLStateCache::bindBuffer(GL_ARRAY_BUFFER, quadBuffer_);
    glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STREAM_DRAW);
    drawTexturedQuad(texelForPixel);
}

void PageCompositor::fill(std::uint32_t rgba, const ScreenMetrics::Rect& box) {
    if (!(rgba & 0xFF))
        return;
    GLStateCache::bindTexture(GL_TEXTURE_2D, colourTexture_);
    if (rgba != colourTexel_) {
        std::uint8_t texel[4];
        premultiplied(rgba, texel);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        colourTexel_ = rgba;
    }
    quad(colourTexture_, box, false);
}

void PageCompositor::keep(const ScreenMetrics::Rect& box) {
    const int pw = ScreenMetrics::getPixelWidth(), ph = ScreenMetrics::getPixelHeight();
    const int x0 = std::max(box.x, 0), y0 = std::max(box.y, 0);
    const int x1 = std::min(box.x + box.width, pw), y1 = std::min(box.y + box.height, ph);
    keptValid_ = false;
    if (x1 <= x0 || y1 <= y0)
        return;
    if (!keptTexture_) {
        keptTexture_ = GLStateCache::genTexture();
        GLStateCache::bindTexture(GL_TEXTURE_2D, keptTexture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        keptWidth_ = keptHeight_ = 0;
    }
    GLStateCache::bindTexture(GL_TEXTURE_2D, keptTexture_);
    const int w = x1 - x0, h = y1 - y0;
    if (w != keptWidth_ || h != keptHeight_) {
        glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, x0, y0, w, h, 0);
        keptWidth_ = w;
        keptHeight_ = h;
    } else {
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x0, y0, w, h);
    }
    keptBox_ = box;
    keptPart_ = {x0, y0, w, h};
    keptValid_ = true;
}

CompositeLayer PageCompositor::kept(const CompositeLayer& layer) const {
    CompositeLayer shown = layer;
    shown.keptFromDrawable = false;
    shown.texture = keptValid_ ? keptTexture_ : 0;
    shown.topRowFirst = false;
    shown.textureWidth = keptWidth_;
    shown.textureHeight = keptHeight_;
    // The part kept, where the canvas's box is now (placed or sized again
    // since, the picture follows it).
    const ScreenMetrics::Rect& was = keptBox_;
    const ScreenMetrics::Rect& now = layer.box;
    if (was.width > 0 && was.height > 0 &&
        (was.x != now.x || was.y != now.y || was.width != now.width || was.height != now.height)) {
        const double sx = static_cast<double>(now.width) / was.width;
        const double sy = static_cast<double>(now.height) / was.height;
        const auto at = [](double v) { return static_cast<int>(std::lround(v)); };
        const int x0 = at(now.x + (keptPart_.x - was.x) * sx);
        const int y0 = at(now.y + (keptPart_.y - was.y) * sy);
        const int x1 = at(now.x + (keptPart_.x + keptPart_.width - was.x) * sx);
        const int y1 = at(now.y + (keptPart_.y + keptPart_.height - was.y) * sy);
        shown.box = {x0, y0, x1 - x0, y1 - y0};
    } else {
        shown.box = keptPart_;
    }
    return shown;
}

const std::uint8_t* PageCompositor::composeInMemory(const std::vector<CompositeLayer>& layers,
                                                    std::uint32_t background, int width, int height) {
    if (width <= 0 || height <= 0)
        return nullptr;
    for (const CompositeLayer& layer : layers) {
        if (layer.inDrawable || layer.keptFromDrawable || layer.alpha != CompositeLayer::PREMULTIPLIED)
            return nullptr;
        if (layer.texture && (!layer.pixels || layer.textureWidth != layer.box.width ||
                              layer.textureHeight != layer.box.height))
            return nullptr;
    }
    frame_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // RGBA bytes are pixman's a8b8g8r8 words on a little-endian machine, as
    // they are the drawable's.
    pixman_image_t* frame = pixman_image_create_bits(
        PIXMAN_a8b8g8r8, width, height, reinterpret_cast<std::uint32_t*>(frame_.data()), width * 4);
    if (!frame)
        return nullptr;
    // A box counts its rows from the drawable's bottom; the frame's rows
    // run from its top.
    const auto top = [height](const ScreenMetrics::Rect& box) { return height - box.y - box.height; };
    const auto fill = [frame, &top](pixman_op_t op, std::uint32_t rgba, const ScreenMetrics::Rect& box) {
        std::uint8_t c[4];
        premultiplied(rgba, c);
        const pixman_color_t colour = {
            static_cast<std::uint16_t>(c[0] * 257), static_cast<std::uint16_t>(c[1] * 257),
            static_cast<std::uint16_t>(c[2] * 257), static_cast<std::uint16_t>(c[3] * 257)};
        const pixman_box32_t rect = {box.x, top(box), box.x + box.width, top(box) + box.height};
        pixman_image_fill_boxes(op, frame, &colour, 1, &rect);
    };
    const ScreenMetrics::Rect whole{0, 0, width, height};
    // Over transparent black a picture is itself: the lowest, with nothing
    // under it, is copied, and clears only what lies outside it.
    const bool copyFirst =
        !layers.empty() && layers[0].pixels && !(background & 0xFF) && !(layers[0].background & 0xFF);
    if (!copyFirst) {
        fill(PIXMAN_OP_SRC, background, whole);
    } else {
        const ScreenMetrics::Rect& b = layers[0].box;
        const ScreenMetrics::Rect around[4] = {{0, 0, width, b.y},
                                               {0, b.y + b.height, width, height - b.y - b.height},
                                               {0, b.y, b.x, b.height},
                                               {b.x + b.width, b.y, width - b.x - b.width, b.height}};
        for (const ScreenMetrics::Rect& r : around) {
            if (r.width > 0 && r.height > 0)
                fill(PIXMAN_OP_SRC, 0, r);
        }
    }
    for (std::size_t i = 0; i < layers.size(); i++) {
        const CompositeLayer& layer = layers[i];
        if (layer.background & 0xFF)
            fill(PIXMAN_OP_OVER, layer.background, layer.box);
        if (!layer.pixels || layer.box.width <= 0 || layer.box.height <= 0)
            continue;
        // Rows stored bottom-up are read from the last with a negative
        // stride.
        const int stride = layer.box.width * 4;
        auto* first = const_cast<std::uint8_t*>(layer.pixels);
        if (layer.pixelsBottomUp)
            first += static_cast<std::size_t>(stride) * static_cast<std::size_t>(layer.box.height - 1);
        pixman_image_t* picture = pixman_image_create_bits(PIXMAN_a8b8g8r8, layer.box.width, layer.box.height,
                                                           reinterpret_cast<std::uint32_t*>(first),
                                                           layer.pixelsBottomUp ? -stride : stride);
        if (!picture) {
            pixman_image_unref(frame);
            return nullptr;
        }
        pixman_image_composite32(i == 0 && copyFirst ? PIXMAN_OP_SRC : PIXMAN_OP_OVER, picture, nullptr,
                                 frame, 0, 0, 0, 0, layer.box.x, top(layer.box), layer.box.width,
                                 layer.box.height);
        pixman_image_unref(picture);
    }
    pixman_image_unref(frame);
    return frame_.data();
}

void PageCompositor::compose(const std::vector<CompositeLayer>& layers, std::uint32_t background) {
    GLContext::makeCurrent(screen_);
    BlitProgram* blit = screen_->getBlitProgram();
    const GLStateCache* record = GLStateCache::current();
    if (!blit || !blit->usable() || !record)
        return;
    GLStateCache::Saved saved;
    const GLenum blend[4] = {record->blendSrcRGB(), record->blendDstRGB(), record->blendSrcAlpha(),
                             record->blendDstAlpha()};
    GLfloat clear[4];
    std::memcpy(clear, record->clearColorValue(), sizeof clear);
    bool mask[4];
    std::memcpy(mask, record->colorMaskValue(), sizeof mask);
    GLint scissor[4];
    std::memcpy(scissor, record->scissorBox(), sizeof scissor);
    GLint equation[2] = {GL_FUNC_ADD, GL_FUNC_ADD};
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &equation[0]);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &equation[1]);

    if (!quadBuffer_)
        quadBuffer_ = GLStateCache::genBuffer();
    if (!colourTexture_) {
        colourTexture_ = GLStateCache::genTexture();
        GLStateCache::activeTexture(GL_TEXTURE0);
        GLStateCache::bindTexture(GL_TEXTURE_2D, colourTexture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        colourTexel_ = 0;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &colourTexel_);
    }
    const int pw = ScreenMetrics::getPixelWidth(), ph = ScreenMetrics::getPixelHeight();
    const ScreenMetrics::Rect whole{0, 0, pw, ph};
    GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, screen_->getDefaultFramebuffer());
    GLStateCache::viewport(0, 0, pw, ph);
    GLStateCache::disable(GL_DEPTH_TEST);
    GLStateCache::disable(GL_STENCIL_TEST);
    GLStateCache::disable(GL_SCISSOR_TEST);
    GLStateCache::disable(GL_CULL_FACE);
    GLStateCache::colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBlendEquation(GL_FUNC_ADD);
    GLStateCache::activeTexture(GL_TEXTURE0);
    GLStateCache::useProgram(blit->program());
    const auto position = static_cast<GLuint>(blit->positionLocation());
    const auto coord = static_cast<GLuint>(blit->coordLocation());
    GLStateCache::bindBuffer(GL_ARRAY_BUFFER, quadBuffer_);
    GLStateCache::vertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
    GLStateCache::vertexAttribPointer(coord, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
    GLStateCache::enableVertexAttribArray(position);
    GLStateCache::enableVertexAttribArray(coord);

    const auto over = [this](const CompositeLayer& layer) {
        blendOver(CompositeLayer::PREMULTIPLIED);
        fill(layer.background, layer.box);
        blendOver(layer.alpha);
        picture(layer);
    };
    std::size_t held = layers.size();
    for (std::size_t i = 0; i < layers.size(); i++) {
        if (layers[i].inDrawable) {
            held = i;
            break;
        }
    }
    // The drawable's canvas in a frame where it drew nothing shows the copy
    // of the last picture it drew, kept before anything went over it.
    std::vector<CompositeLayer> withKept;
    const std::vector<CompositeLayer>* drawn = &layers;
    if (held < layers.size()) {
        keep(layers[held].box);
    } else {
        for (std::size_t i = 0; i < layers.size(); i++) {
            if (!layers[i].keptFromDrawable)
                continue;
            withKept = layers;
            withKept[i] = kept(layers[i]);
            drawn = &withKept;
            break;
        }
    }
    const std::vector<CompositeLayer>& shown = *drawn;
    if (held == layers.size()) {
        // Over transparent black a picture is itself: the lowest, with
        // nothing under it, is copied, and one that covers the drawable
        // leaves nothing to clear.
        const bool copyFirst = !shown.empty() && shown[0].texture && !(background & 0xFF) &&
                               !(shown[0].background & 0xFF) && shown[0].alpha != CompositeLayer::STRAIGHT;
        const ScreenMetrics::Rect& first = copyFirst ? shown[0].box : whole;
        if (!copyFirst || first.x > 0 || first.y > 0 || first.x + first.width < pw ||
            first.y + first.height < ph) {
            std::uint8_t c[4];
            premultiplied(background, c);
            GLStateCache::clearColor(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        for (std::size_t i = 0; i < shown.size(); i++) {
            if (i == 0 && copyFirst) {
                GLStateCache::disable(GL_BLEND);
                picture(shown[0]);
            } else {
                over(shown[i]);
            }
        }
    } else {
        const CompositeLayer& canvas = layers[held];
        const ScreenMetrics::Rect& b = canvas.box;
        // The drawable holds the canvas in its box and nothing around it;
        // an opaque canvas lets nothing through.
        GLStateCache::enable(GL_SCISSOR_TEST);
        GLStateCache::clearColor(0, 0, 0, 0);
        const ScreenMetrics::Rect around[4] = {{0, 0, pw, b.y},
                                               {0, b.y + b.height, pw, ph - b.y - b.height},
                                               {0, b.y, b.x, b.height},
                                               {b.x + b.width, b.y, pw - b.x - b.width, b.height}};
        for (const ScreenMetrics::Rect& r : around) {
            if (r.width <= 0 || r.height <= 0)
                continue;
            GLStateCache::scissor(r.x, r.y, r.width, r.height);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        if (canvas.alpha == CompositeLayer::OPAQUE && b.width > 0 && b.height > 0) {
            GLStateCache::colorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
            GLStateCache::clearColor(0, 0, 0, 1);
            GLStateCache::scissor(b.x, b.y, b.width, b.height);
            glClear(GL_COLOR_BUFFER_BIT);
            GLStateCache::colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        }
        GLStateCache::disable(GL_SCISSOR_TEST);
        blendUnder();
        fill(canvas.background, b);
        for (std::size_t i = held; i-- > 0;) {
            picture(layers[i]);
            fill(layers[i].background, layers[i].box);
        }
        fill(background, whole);
        for (std::size_t i = held + 1; i < layers.size(); i++)
            over(layers[i]);
    }

    GLStateCache::blendFuncSeparate(blend[0], blend[1], blend[2], blend[3]);
    glBlendEquationSeparate(static_cast<GLenum>(equation[0]), static_cast<GLenum>(equation[1]));
    GLStateCache::clearColor(clear[0], clear[1], clear[2], clear[3]);
    GLStateCache::colorMask(mask[0], mask[1], mask[2], mask[3]);
    GLStateCache::scissor(scissor[0], scissor[1], scissor[2], scissor[3]);
    saved.restore();
}

} // namespace nimbo
