/*
 * Puts a page's layers together into one premultiplied picture, either in the screen's drawable
 * with GL or in a memory frame with pixman. compose() is the GL way: it sets the state that
 * quad(), fill(), picture(), over() and faded() rely on, then puts the old state back. walkGroup()
 * splits the layers for both ways, and each group that must fade as a whole is first composed on a
 * surface of its own. A canvas already in the drawable stays there, with the rest blended under
 * and over it, unless groups are given. keep() and kept() carry its picture over to later frames.
 */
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
    // Alpha sits in the lowest byte and red in the highest, so the shift runs 24, 16, 8 for red,
    // green and blue.
    const unsigned a = rgba & 0xFF;
    for (int i = 0; i < 3; i++) {
        const unsigned c = (rgba >> (24 - 8 * i)) & 0xFF;
        // Adding 127 before the division rounds to the nearest value instead of down: 255 at alpha
        // 128 gives 32767 / 255 = 128, and 200 gives 25727 / 255 = 100.
        out[i] = static_cast<std::uint8_t>((c * a + 127) / 255);
    }
    out[3] = static_cast<std::uint8_t>(a);
}

// Sets the blending for a picture drawn on top of what is there. The result is premultiplied
// whichever alpha the picture has; an opaque one simply replaces what it covers.
void blendOver(CompositeLayer::Alpha alpha) {
    if (alpha == CompositeLayer::OPAQUE) {
        GLStateCache::disable(GL_BLEND);
        return;
    }
    GLStateCache::enable(GL_BLEND);
    // Only the colour factor depends on the kind of alpha: straight colours are multiplied by
    // their alpha here, premultiplied ones already were. The alpha channel takes GL_ONE in both
    // cases, as scaling it by itself would store 0.25 for a half-transparent pixel over nothing,
    // not 0.5.
    GLStateCache::blendFuncSeparate(alpha == CompositeLayer::STRAIGHT ? GL_SRC_ALPHA : GL_ONE,
                                    GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

// What is drawn goes under what the drawable holds, as far as that lets
// it through.
void blendUnder() {
    GLStateCache::enable(GL_BLEND);
    // The source must be premultiplied, since it is scaled only by what the drawable leaves open.
    // Over a drawable alpha of 0.25 it adds three quarters of itself; where the alpha is already 1
    // it adds nothing, so things must be drawn from the nearest to the farthest.
    GLStateCache::blendFuncSeparate(GL_ONE_MINUS_DST_ALPHA, GL_ONE, GL_ONE_MINUS_DST_ALPHA, GL_ONE);
}

// A colour with its alpha faded by `opacity`.
std::uint32_t fadedColour(std::uint32_t rgba, float opacity) {
    if (opacity >= 1)
        return rgba;
    // Only the alpha byte changes because the colour is still straight here; premultiplied()
    // scales the rest later. 0xFF000080 at 0.5 becomes 0xFF000040.
    const auto a = static_cast<std::uint32_t>(std::lround((rgba & 0xFF) * std::clamp(opacity, 0.0f, 1.0f)));
    return (rgba & 0xFFFFFF00u) | a;
}

// Asks whether the layer shows anything besides its background, wherever its pixels are held.
// walkGroup() needs this to tell a layer that can fade on its own.
bool hasPicture(const CompositeLayer& layer) {
    return layer.texture || layer.pixels || layer.inDrawable || layer.keptFromDrawable;
}

// The group right under `group` that holds the layer of `layerGroup`; -2
// when the layer is in `group` itself (or, named wrongly, in none under
// it).
int childGroup(const std::vector<CompositeGroup>& groups, int layerGroup, int group) {
    // Climbs from the layer's group through the parents and remembers the last group passed before
    // `group`. With group 1 inside group 0 and group 0 on the page (-1), a layer of group 1 gives
    // 0 when asked for the page and 1 when asked for group 0. The parents must lead to `group` or
    // to an index outside the list, or the climb has no end.
    int child = -2;
    for (int g = layerGroup; g != group; g = groups[static_cast<std::size_t>(g)].parent) {
        // Checked before the loop's step uses g as an index, so a climb that misses `group` ends
        // here and the layer is treated as one of `group` itself.
        if (g < 0 || static_cast<std::size_t>(g) >= groups.size())
            return -2;
        child = g;
    }
    return child;
}

// The opacity of the groups from `layerGroup` up to `group` (not counted).
float fadeBetween(const std::vector<CompositeGroup>& groups, int layerGroup, int group) {
    // Nested fades multiply: a group at 0.5 inside one at 0.5 shows its layer at 0.25. A layer in
    // no group keeps 1.
    float opacity = 1;
    for (int g = layerGroup; g >= 0 && g != group && static_cast<std::size_t>(g) < groups.size();
         g = groups[static_cast<std::size_t>(g)].parent)
        opacity *= groups[static_cast<std::size_t>(g)].opacity;
    return opacity;
}

// Walks layers [begin, end) of `group` in painting order: a layer of the
// group itself, or one that is all a faded group under it holds and has
// one thing to show (a background or a picture, which fade alone as their
// group does), goes to `layer` (index, opacity); a run of layers of a
// group under it to `run` (that group, begin, end).
template <typename Layer, typename Run>
void walkGroup(const std::vector<CompositeLayer>& layers, const std::vector<CompositeGroup>& groups,
               int group, std::size_t begin, std::size_t end, Layer&& layer, Run&& run) {
    for (std::size_t i = begin; i < end;) {
        const int child = childGroup(groups, layers[i].group, group);
        std::size_t j = i + 1;
        // Takes in the neighbours that lie under the same child group, however deep. Layers of one
        // group that are parted by another layer become separate runs, since joining them would
        // change the painting order.
        while (child != -2 && j < end && childGroup(groups, layers[j].group, group) == child)
            j++;
        const CompositeLayer& first = layers[i];
        // A lone layer with both a background and a picture still goes to `run`. Faded one by one
        // at 0.5, an opaque picture would let its own background show through and the two would
        // cover 0.75 of what is below; faded together they cover 0.5.
        if (child == -2)
            layer(i, 1.0f);
        else if (j == i + 1 && (!(first.background & 0xFF) || !hasPicture(first)))
            layer(i, fadeBetween(groups, first.group, group));
        else
            run(child, i, j);
        i = j;
    }
}

// The boxes of layers [begin, end) together, within `whole`.
ScreenMetrics::Rect bounds(const std::vector<CompositeLayer>& layers, std::size_t begin, std::size_t end,
                           const ScreenMetrics::Rect& whole) {
    // Starts inside out, with the near edges at the far side, so the first real box sets all four.
    // If no layer has an area the edges stay crossed and the size comes out as 0, which callers
    // take as nothing to draw.
    int x0 = whole.x + whole.width, y0 = whole.y + whole.height, x1 = whole.x, y1 = whole.y;
    for (std::size_t i = begin; i < end; i++) {
        const ScreenMetrics::Rect& b = layers[i].box;
        if (b.width <= 0 || b.height <= 0)
            continue;
        x0 = std::min(x0, b.x);
        y0 = std::min(y0, b.y);
        x1 = std::max(x1, b.x + b.width);
        y1 = std::max(y1, b.y + b.height);
    }
    x0 = std::max(x0, whole.x);
    y0 = std::max(y0, whole.y);
    x1 = std::min(x1, whole.x + whole.width);
    y1 = std::min(y1, whole.y + whole.height);
    return {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

// Positions arrive as clip coordinates from quad(), so the vertex stage only passes them on. The
// two attributes are the same as the quad's: a place and a texture coordinate.
const char* kFadeVertexSource =
    "attribute vec4 a_position; attribute vec2 a_coord; varying vec2 v_coord; void main() { gl_Position = "
    "a_position; v_coord = a_coord; }";
// Premultiplied out, whatever the picture's alpha.
const char* kFadeFragmentSource =
    "precision mediump float; varying vec2 v_coord; uniform sampler2D texture; uniform float u_opacity; "
    "uniform float u_straight; uniform float u_opaque; void main() { vec4 c = texture2D(texture, v_coord); "
    "c.a = max(c.a, u_opaque); c.rgb *= mix(1.0, c.a, u_straight); gl_FragColor = c * u_opacity; }";

} // namespace

// GL names belong to the context they were made in, so that context is made current for the
// deletions and the caller's is put back afterwards. With nothing ever created, the current
// context is left alone.
PageCompositor::~PageCompositor() {
    if (!quadBuffer_ && !colourTexture_ && !keptTexture_ && !fadeProgram_ && targets_.empty())
        return;
    GLContext* before = GLContext::current();
    GLContext::makeCurrent(screen_);
    if (quadBuffer_)
        GLStateCache::deleteBuffer(quadBuffer_);
    if (colourTexture_)
        GLStateCache::deleteTexture(colourTexture_);
    if (keptTexture_)
        GLStateCache::deleteTexture(keptTexture_);
    if (fadeProgram_)
        glDeleteProgram(fadeProgram_);
    for (const Target& target : targets_) {
        GLStateCache::deleteFramebuffer(target.framebuffer);
        GLStateCache::deleteTexture(target.texture);
    }
    if (before && before != screen_)
        GLContext::makeCurrent(before);
}

void PageCompositor::picture(const CompositeLayer& layer) {
    // The last argument is true only when the texture has exactly the box's size, so that each
    // texel falls on one pixel.
    quad(layer.texture, layer.box, layer.topRowFirst,
         layer.textureWidth == layer.box.width && layer.textureHeight == layer.box.height);
}

// Draws the texture over the box with whatever program and blending are set. It relies on
// compose() having set the viewport to the whole drawable and pointed the attributes at
// quadBuffer_. An empty box or a texture of 0 draws nothing, which is how a missing picture passes
// through harmlessly.
void PageCompositor::quad(GLuint texture, const ScreenMetrics::Rect& box, bool topRowFirst,
                          bool texelForPixel) {
    if (box.width <= 0 || box.height <= 0 || !texture)
        return;
    const double w = ScreenMetrics::getPixelWidth(), h = ScreenMetrics::getPixelHeight();
    if (w <= 0 || h <= 0)
        return;
    // Maps drawable pixels to -1..1: in a drawable 800 wide, a box at 200 with width 400 runs from
    // -0.5 to 0.5.
    const auto ndc = [](double at, double size) { return static_cast<GLfloat>(2 * at / size - 1); };
    const GLfloat x0 = ndc(box.x, w), x1 = ndc(static_cast<double>(box.x) + box.width, w);
    const GLfloat y0 = ndc(box.y, h), y1 = ndc(static_cast<double>(box.y) + box.height, h);
    // Texture coordinate 0 is the first row stored. If that is the top row the box's upper edge
    // takes 0, otherwise it takes 1.
    const GLfloat top = topRowFirst ? 0.0f : 1.0f, bottom = 1 - top;
    // Top-left, bottom-left, top-right, bottom-right.
    const GLfloat vertices[16] = {x0, y1, 0, top, x0, y0, 0, bottom, x1, y1, 1, top, x1, y0, 1, bottom};
    GLStateCache::bindTexture(GL_TEXTURE_2D, texture);
    GLStateCache::bindBuffer(GL_ARRAY_BUFFER, quadBuffer_);
    // Each quad replaces the buffer's whole contents, while the buffer object stays the same, so
    // the attribute pointers set once in compose() remain good.
    glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STREAM_DRAW);
    drawTexturedQuad(texelForPixel);
}

// Draws a plain colour as a quad of a one-texel texture, so it needs no program of its own. The
// caller chooses the blending, over or under; the texel is premultiplied for either. A colour with
// alpha 0 is skipped.
void PageCompositor::fill(std::uint32_t rgba, const ScreenMetrics::Rect& box) {
    if (!(rgba & 0xFF))
        return;
    GLStateCache::bindTexture(GL_TEXTURE_2D, colourTexture_);
    // The texel is uploaded only when the colour changes. colourTexel_ must match what the texture
    // holds, so nothing else may write to that texture without updating it.
    if (rgba != colourTexel_) {
        std::uint8_t texel[4];
        premultiplied(rgba, texel);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        colourTexel_ = rgba;
    }
    quad(colourTexture_, box, false);
}

// Copies the canvas's part of the drawable to a texture. It reads the framebuffer that is bound,
// so the default one must be bound and nothing may have been painted on the canvas yet.
void PageCompositor::keep(const ScreenMetrics::Rect& box) {
    const int pw = ScreenMetrics::getPixelWidth(), ph = ScreenMetrics::getPixelHeight();
    const int x0 = std::max(box.x, 0), y0 = std::max(box.y, 0);
    const int x1 = std::min(box.x + box.width, pw), y1 = std::min(box.y + box.height, ph);
    // Cleared first, so a box wholly outside the drawable leaves no picture rather than the one
    // from an earlier frame.
    keptValid_ = false;
    if (x1 <= x0 || y1 <= y0)
        return;
    if (!keptTexture_) {
        keptTexture_ = GLStateCache::genTexture();
        GLStateCache::bindTexture(GL_TEXTURE_2D, keptTexture_);
        // Linear, because kept() may show the copy at another size. The default minifying filter
        // would also ask for mipmaps, which this texture doesn't have.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        keptWidth_ = keptHeight_ = 0;
    }
    GLStateCache::bindTexture(GL_TEXTURE_2D, keptTexture_);
    const int w = x1 - x0, h = y1 - y0;
    // Storage is made anew only when the size changes; otherwise the copy goes into the storage
    // already there.
    if (w != keptWidth_ || h != keptHeight_) {
        glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, x0, y0, w, h, 0);
        keptWidth_ = w;
        keptHeight_ = h;
    } else {
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x0, y0, w, h);
    }
    // Both are needed later: the whole box as asked for, and the part of it inside the drawable. A
    // box at x = -10 with width 100 keeps a part at 0 with width 90.
    keptBox_ = box;
    keptPart_ = {x0, y0, w, h};
    keptValid_ = true;
}

// Returns the layer as an ordinary textured one that shows the kept copy. The copy's lowest row
// comes first, as in the drawable. Without a valid copy the texture is 0 and no picture is drawn.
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
        // Scales the kept part along with the box. A box once at -10 with width 100 had its part
        // at 0 with width 90; if the box is now at 20 with width 200, the scale is 2 and the part
        // runs from 20 + 10 * 2 = 40 to 20 + 100 * 2 = 220.
        const double sx = static_cast<double>(now.width) / was.width;
        const double sy = static_cast<double>(now.height) / was.height;
        const auto at = [](double v) { return static_cast<int>(std::lround(v)); };
        // The edges are rounded, and the size is taken from them, so the far edge isn't moved by a
        // second rounding of the width.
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

// Composes the page without GL. It returns null when it can't: for a canvas held in the drawable,
// for alpha that isn't premultiplied, for a texture without pixels or of another size than its
// box, or when an image can't be made. Otherwise the result is width * 4 bytes a row, top row
// first, in frame_, which the compositor owns and the next call overwrites.
const std::uint8_t* PageCompositor::composeInMemory(const std::vector<CompositeLayer>& layers,
                                                    const std::vector<CompositeGroup>& groups,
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
    // A box counts its rows from the drawable's bottom; an image's rows run
    // from its top, and a group's image starts at (x, y) of the frame.
    struct Image {
        pixman_image_t* image;
        int x, y;
    };
    // In a frame 600 high, a box at y = 100 with height 50 has its top at row 450.
    const auto top = [height](const ScreenMetrics::Rect& box) { return height - box.y - box.height; };
    const auto fill = [&top](const Image& to, pixman_op_t op, std::uint32_t rgba,
                             const ScreenMetrics::Rect& box) {
        std::uint8_t c[4];
        premultiplied(rgba, c);
        // pixman's colours have 16 bits a channel, and 257 spreads a byte over the full range: 255
        // * 257 = 65535.
        const pixman_color_t colour = {
            static_cast<std::uint16_t>(c[0] * 257), static_cast<std::uint16_t>(c[1] * 257),
            static_cast<std::uint16_t>(c[2] * 257), static_cast<std::uint16_t>(c[3] * 257)};
        const pixman_box32_t rect = {box.x - to.x, top(box) - to.y, box.x + box.width - to.x,
                                     top(box) + box.height - to.y};
        pixman_image_fill_boxes(op, to.image, &colour, 1, &rect);
    };
    // `picture` over `to` at `box`, faded by `opacity`.
    const auto composite = [&top](const Image& to, pixman_op_t op, pixman_image_t* picture,
                                  const ScreenMetrics::Rect& box, float opacity) {
        pixman_image_t* mask = nullptr;
        // The fade is given as a solid mask whose alpha scales the whole premultiplied picture. At
        // full opacity no mask is needed.
        if (opacity < 1) {
            const auto a = static_cast<std::uint16_t>(std::lround(std::clamp(opacity, 0.0f, 1.0f) * 65535));
            const pixman_color_t alpha = {0, 0, 0, a};
            mask = pixman_image_create_solid_fill(&alpha);
        }
        pixman_image_composite32(op, picture, mask, to.image, 0, 0, 0, 0, box.x - to.x, top(box) - to.y,
                                 box.width, box.height);
        if (mask)
            pixman_image_unref(mask);
    };
    const ScreenMetrics::Rect whole{0, 0, width, height};
    const Image page{frame, 0, 0};
    // Over transparent black a picture is itself: the lowest, with nothing
    // under it, is copied, and clears only what lies outside it.
    const bool copyFirst = !layers.empty() && layers[0].pixels && layers[0].group < 0 &&
                           !(background & 0xFF) && !(layers[0].background & 0xFF);
    if (!copyFirst) {
        fill(page, PIXMAN_OP_SRC, background, whole);
    } else {
        const ScreenMetrics::Rect& b = layers[0].box;
        // The strips below, above, left and right of the box. For a box at (100, 50) of 200 x 300
        // in an 800 x 600 frame they are 800 x 50, 800 x 250, 100 x 300 and 500 x 300. A box that
        // reaches past an edge gives a strip of negative size, which is skipped.
        const ScreenMetrics::Rect around[4] = {{0, 0, width, b.y},
                                               {0, b.y + b.height, width, height - b.y - b.height},
                                               {0, b.y, b.x, b.height},
                                               {b.x + b.width, b.y, width - b.x - b.width, b.height}};
        for (const ScreenMetrics::Rect& r : around) {
            if (r.width > 0 && r.height > 0)
                fill(page, PIXMAN_OP_SRC, 0, r);
        }
    }
    bool drawn = true;
    const auto layer = [&](const Image& to, std::size_t i, float opacity) {
        const CompositeLayer& l = layers[i];
        if (l.background & 0xFF)
            fill(to, PIXMAN_OP_OVER, fadedColour(l.background, opacity), l.box);
        if (!l.pixels || l.box.width <= 0 || l.box.height <= 0)
            return;
        // Rows stored bottom-up are read from the last with a negative
        // stride.
        const int stride = l.box.width * 4;
        auto* first = const_cast<std::uint8_t*>(l.pixels);
        // For a picture 4 wide and 3 high the stride is 16, so reading starts at byte 32 and goes
        // on to 16 and 0.
        if (l.pixelsBottomUp)
            first += static_cast<std::size_t>(stride) * static_cast<std::size_t>(l.box.height - 1);
        pixman_image_t* picture = pixman_image_create_bits(PIXMAN_a8b8g8r8, l.box.width, l.box.height,
                                                           reinterpret_cast<std::uint32_t*>(first),
                                                           l.pixelsBottomUp ? -stride : stride);
        if (!picture) {
            drawn = false;
            return;
        }
        // The copied picture must use SRC: its box was not cleared, so frame_ may still hold an
        // earlier frame there, and OVER would blend with it.
        composite(to, i == 0 && copyFirst ? PIXMAN_OP_SRC : PIXMAN_OP_OVER, picture, l.box, opacity);
        pixman_image_unref(picture);
    };
    // A faded group is composed on a transparent image of its layers'
    // boxes, shown faded.
    const auto group = [&](const auto& self, const Image& to, int g, std::size_t begin,
                           std::size_t end) -> void {
        walkGroup(
            layers, groups, g, begin, end, [&](std::size_t i, float opacity) { layer(to, i, opacity); },
            [&](int child, std::size_t b, std::size_t e) {
                const ScreenMetrics::Rect box = bounds(layers, b, e, whole);
                if (box.width <= 0 || box.height <= 0)
                    return;
                // Given no bits, pixman allocates them and clears them to zero, so the group
                // starts transparent.
                pixman_image_t* image =
                    pixman_image_create_bits(PIXMAN_a8b8g8r8, box.width, box.height, nullptr, 0);
                if (!image) {
                    drawn = false;
                    return;
                }
                // The image's place in the frame goes along with it, so the layers inside can keep
                // using their page boxes.
                self(self, Image{image, box.x, top(box)}, child, b, e);
                composite(to, PIXMAN_OP_OVER, image, box, groups[static_cast<std::size_t>(child)].opacity);
                pixman_image_unref(image);
            });
    };
    group(group, page, -1, 0, layers.size());
    pixman_image_unref(frame);
    // A picture or group that failed left a gap, so the whole frame is refused instead of being
    // returned incomplete.
    return drawn ? frame_.data() : nullptr;
}

// Draws one layer on top, background first. An opacity below 1 comes from walkGroup() only for a
// layer with a background or a picture, not both, so fading each by itself is right. If the fade
// program can't be had, the picture is drawn unfaded.
void PageCompositor::over(const CompositeLayer& layer, float opacity) {
    blendOver(CompositeLayer::PREMULTIPLIED);
    fill(fadedColour(layer.background, opacity), layer.box);
    if (opacity < 1 && faded(layer.texture, layer.box, layer.topRowFirst, layer.alpha, opacity))
        return;
    blendOver(layer.alpha);
    picture(layer);
}

// Draws a texture with its opacity scaled and returns false, having drawn nothing, if the program
// can't be built. It sets its own blending and leaves the blit program in use again, as the other
// drawing methods expect.
bool PageCompositor::faded(GLuint texture, const ScreenMetrics::Rect& box, bool topRowFirst,
                           CompositeLayer::Alpha alpha, float opacity) {
    BlitProgram* blit = screen_->getBlitProgram();
    if (!fadeProgram_ && !fadeFailed_) {
        // Assumed failed until the link succeeds, so a program that won't build is tried once and
        // not again for every faded layer.
        fadeFailed_ = true;
        const GLuint vertex = DrawingBuffer::createShader(GL_VERTEX_SHADER, kFadeVertexSource);
        const GLuint fragment = DrawingBuffer::createShader(GL_FRAGMENT_SHADER, kFadeFragmentSource);
        const GLuint program = vertex && fragment ? glCreateProgram() : 0;
        if (program) {
            glAttachShader(program, vertex);
            glAttachShader(program, fragment);
            // Where the blit program takes them: the quad's pointers serve
            // both.
            glBindAttribLocation(program, static_cast<GLuint>(blit->positionLocation()), "a_position");
            glBindAttribLocation(program, static_cast<GLuint>(blit->coordLocation()), "a_coord");
            // Attribute locations take effect only at linking, so both must be bound before this.
            glLinkProgram(program);
            GLint linked = 0;
            glGetProgramiv(program, GL_LINK_STATUS, &linked);
            if (linked == 1) {
                fadeProgram_ = program;
                fadeOpacity_ = glGetUniformLocation(program, "u_opacity");
                fadeStraight_ = glGetUniformLocation(program, "u_straight");
                fadeOpaque_ = glGetUniformLocation(program, "u_opaque");
                fadeFailed_ = false;
            } else {
                glDeleteProgram(program);
            }
        }
        // The shaders are no longer needed by name; GL keeps an attached one alive until its
        // program goes.
        if (vertex)
            glDeleteShader(vertex);
        if (fragment)
            glDeleteShader(fragment);
    }
    if (!fadeProgram_)
        return false;
    GLStateCache::useProgram(fadeProgram_);
    // Uniforms keep their values from draw to draw, so all three are set each time. A straight red
    // at alpha 0.5 shown at 0.5 is first premultiplied to (0.5, 0, 0, 0.5) and then scaled to
    // (0.25, 0, 0, 0.25). The sampler is never set and stays at unit 0, which compose() makes
    // active.
    glUniform1f(fadeOpacity_, std::clamp(opacity, 0.0f, 1.0f));
    glUniform1f(fadeStraight_, alpha == CompositeLayer::STRAIGHT ? 1.0f : 0.0f);
    glUniform1f(fadeOpaque_, alpha == CompositeLayer::OPAQUE ? 1.0f : 0.0f);
    blendOver(CompositeLayer::PREMULTIPLIED);
    quad(texture, box, topRowFirst);
    GLStateCache::useProgram(blit->program());
    return true;
}

// Paints layers [begin, end) of a group into the framebuffer now bound, and leaves that same
// framebuffer bound. Each run of a child group is composed in the target for its depth and then
// drawn back faded. Groups at one depth can share a target, since each is drawn back before the
// next begins.
void PageCompositor::drawGroup(const std::vector<CompositeLayer>& layers,
                               const std::vector<CompositeGroup>& groups, int group, std::size_t begin,
                               std::size_t end, std::size_t depth) {
    const int pw = ScreenMetrics::getPixelWidth(), ph = ScreenMetrics::getPixelHeight();
    const ScreenMetrics::Rect whole{0, 0, pw, ph};
    walkGroup(
        layers, groups, group, begin, end, [&](std::size_t i, float opacity) { over(layers[i], opacity); },
        [&](int child, std::size_t b, std::size_t e) {
            const ScreenMetrics::Rect box = bounds(layers, b, e, whole);
            if (box.width <= 0 || box.height <= 0)
                return;
            if (targets_.size() <= depth)
                targets_.resize(depth + 1);
            Target& target = targets_[depth];
            if (!target.framebuffer) {
                target.framebuffer = GLStateCache::genFramebuffer();
                target.texture = GLStateCache::genTexture();
                GLStateCache::bindTexture(GL_TEXTURE_2D, target.texture);
                // The target is shown texel for pixel, so nothing needs smoothing.
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            }
            GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
            // Targets have the drawable's size, not the box's, so the viewport and the coordinates
            // quad() works out are right for them too.
            if (target.width != pw || target.height != ph) {
                GLStateCache::bindTexture(GL_TEXTURE_2D, target.texture);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pw, ph, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
                glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture,
                                       0);
                target.width = pw;
                target.height = ph;
            }
            // Taken before the recursion: a deeper group may enlarge targets_ and move its
            // elements, after which `target` must not be used.
            const GLuint texture = target.texture;
            GLStateCache::enable(GL_SCISSOR_TEST);
            // Clearing the box is enough, since it encloses all the layers of the run as far as
            // they lie in the drawable.
            GLStateCache::scissor(box.x, box.y, box.width, box.height);
            GLStateCache::clearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            GLStateCache::disable(GL_SCISSOR_TEST);
            drawGroup(layers, groups, child, b, e, depth + 1);
            // Back to where this group's layers belong: the drawable at depth 0, otherwise the
            // target one level up.
            GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, depth == 0 ? screen_->getDefaultFramebuffer()
                                                                     : targets_[depth - 1].framebuffer);
            GLStateCache::enable(GL_SCISSOR_TEST);
            // The quad covers the whole target, but outside the box it may hold pixels of earlier
            // groups, so the scissor keeps those out. It is set again because nested groups change
            // it.
            GLStateCache::scissor(box.x, box.y, box.width, box.height);
            if (!faded(texture, whole, false, CompositeLayer::PREMULTIPLIED,
                       groups[static_cast<std::size_t>(child)].opacity)) {
                blendOver(CompositeLayer::PREMULTIPLIED);
                quad(texture, whole, false);
            }
            GLStateCache::disable(GL_SCISSOR_TEST);
        });
}

// Composes the page in the screen's default framebuffer. With no usable blit program or no state
// record it returns before changing anything but the current context, and screen_ stays current
// afterwards in either case.
void PageCompositor::compose(const std::vector<CompositeLayer>& layers,
                             const std::vector<CompositeGroup>& groups, std::uint32_t background) {
    GLContext::makeCurrent(screen_);
    BlitProgram* blit = screen_->getBlitProgram();
    const GLStateCache* record = GLStateCache::current();
    if (!blit || !blit->usable() || !record)
        return;
    GLStateCache::Saved saved;
    // These values are copied before the calls below change them, and are put back by hand at the
    // end.
    const GLenum blend[4] = {record->blendSrcRGB(), record->blendDstRGB(), record->blendSrcAlpha(),
                             record->blendDstAlpha()};
    GLfloat clear[4];
    std::memcpy(clear, record->clearColorValue(), sizeof clear);
    bool mask[4];
    std::memcpy(mask, record->colorMaskValue(), sizeof mask);
    GLint scissor[4];
    std::memcpy(scissor, record->scissorBox(), sizeof scissor);
    GLint equation[2] = {GL_FUNC_ADD, GL_FUNC_ADD};
    // The equation is set straight through GL below, so the old one is asked of GL and not of the
    // record.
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
        // The texture starts with one transparent texel, so the recorded colour and the contents
        // agree from the start.
        colourTexel_ = 0;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &colourTexel_);
    }
    const int pw = ScreenMetrics::getPixelWidth(), ph = ScreenMetrics::getPixelHeight();
    const ScreenMetrics::Rect whole{0, 0, pw, ph};
    // keep() reads from this framebuffer. Scissor and colour mask also limit glClear, so both are
    // opened up before any clearing.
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
    // Each vertex is four floats, 16 bytes: the place at byte 0 and the texture coordinate at byte
    // 8.
    GLStateCache::vertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
    GLStateCache::vertexAttribPointer(coord, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
    GLStateCache::enableVertexAttribArray(position);
    GLStateCache::enableVertexAttribArray(coord);

    // The index of the first layer whose picture is already in the drawable. layers.size() stands
    // for none and selects the ordinary back-to-front way below.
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
        // Done in every frame that has such a canvas, even if this frame doesn't use the copy,
        // because a later frame without a new drawing may.
        keep(layers[held].box);
        // Faded groups are composed over the page's background, the
        // drawable's canvas from the copy just kept of it.
        if (!groups.empty()) {
            // The list is copied so that one layer can be replaced without touching the caller's.
            withKept = layers;
            withKept[held] = kept(layers[held]);
            drawn = &withKept;
            held = layers.size();
        }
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
        const bool copyFirst = !shown.empty() && shown[0].texture && shown[0].group < 0 &&
                               !(background & 0xFF) && !(shown[0].background & 0xFF) &&
                               shown[0].alpha != CompositeLayer::STRAIGHT;
        const ScreenMetrics::Rect& first = copyFirst ? shown[0].box : whole;
        if (!copyFirst || first.x > 0 || first.y > 0 || first.x + first.width < pw ||
            first.y + first.height < ph) {
            std::uint8_t c[4];
            premultiplied(background, c);
            GLStateCache::clearColor(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        if (copyFirst) {
            GLStateCache::disable(GL_BLEND);
            picture(shown[0]);
        }
        // Starts at 1 if the lowest layer was already copied, so it isn't painted twice.
        drawGroup(shown, groups, -1, copyFirst ? 1 : 0, shown.size(), 0);
    } else {
        const CompositeLayer& canvas = layers[held];
        const ScreenMetrics::Rect& b = canvas.box;
        // The drawable holds the canvas in its box and nothing around it;
        // an opaque canvas lets nothing through.
        GLStateCache::enable(GL_SCISSOR_TEST);
        GLStateCache::clearColor(0, 0, 0, 0);
        // Around the canvas the alpha must be 0, or old pixels there would hide what is drawn
        // underneath. Strips of no or negative size, from a box at or past an edge, are skipped.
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
            // Clears alpha alone to 1 and leaves the colours. blendUnder() then adds nothing
            // within the box, whatever alpha the canvas had left there.
            GLStateCache::colorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
            GLStateCache::clearColor(0, 0, 0, 1);
            GLStateCache::scissor(b.x, b.y, b.width, b.height);
            glClear(GL_COLOR_BUFFER_BIT);
            GLStateCache::colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        }
        GLStateCache::disable(GL_SCISSOR_TEST);
        blendUnder();
        fill(canvas.background, b);
        // Goes downwards from the canvas, and for each layer the picture comes before the
        // background, since whatever is drawn first hides what follows. With layers A, canvas, B
        // the order is the canvas's background, A's picture, A's background, the page's
        // background, and last B on top.
        for (std::size_t i = held; i-- > 0;) {
            picture(layers[i]);
            fill(layers[i].background, layers[i].box);
        }
        fill(background, whole);
        // Full opacity is right for all of these, because this branch is reached only when there
        // are no groups.
        for (std::size_t i = held + 1; i < layers.size(); i++)
            over(layers[i], 1);
    }

    GLStateCache::blendFuncSeparate(blend[0], blend[1], blend[2], blend[3]);
    glBlendEquationSeparate(static_cast<GLenum>(equation[0]), static_cast<GLenum>(equation[1]));
    GLStateCache::clearColor(clear[0], clear[1], clear[2], clear[3]);
    GLStateCache::colorMask(mask[0], mask[1], mask[2], mask[3]);
    // A record that never had a scissor box (-1 wide) keeps GL's own.
    if (scissor[2] >= 0 && scissor[3] >= 0)
        GLStateCache::scissor(scissor[0], scissor[1], scissor[2], scissor[3]);
    saved.restore();
}

} // namespace nimbo
