#pragma once
// The page's picture on the screen when there is more to it than one canvas
// filling its box over black: every canvas the page shows, in CSS's painting
// order, each at its box with its own background colour under its
// transparent pixels, composited with its alpha over the page's background;
// the canvases under an element faded by opacity are composed as one
// picture, faded as a whole over what is under it. One pass into the screen context's default framebuffer,
// borrowing the screen's state record and putting back what it changed.
#include <GLES2/gl2.h>

#include <cstdint>
#include <vector>

#include "engine/graphics/ScreenMetrics.h"
#include "engine/runtime/api/NimboNativeServices.h"

namespace nimbo {

class GLContext;

// An element faded by opacity: the group it is in (-1: none) and its
// opacity.
using CompositeGroup = NimboNativeServices::PageGroup;

struct CompositeLayer {
    // Its picture (0: none, as for a canvas without a context).
    GLuint texture = 0;
    // The drawable holds the picture already (a WebGL canvas that drew
    // straight into the screen in this frame); at most one layer does. The
    // compositor keeps a copy of it for the frames that follow.
    bool inDrawable = false;
    // The picture is the copy kept of the last one the drawable held for
    // this layer (the canvas that draws straight into the screen drew
    // nothing in this frame, which cleared the drawable); `texture` is
    // unused.
    bool keptFromDrawable = false;
    // Where it shows, in drawable pixels (rows counted from the bottom).
    ScreenMetrics::Rect box{0, 0, 0, 0};
    // The texture's first row is the picture's top (a 2D canvas's).
    bool topRowFirst = false;
    // The texture's size (filtered linearly; 0 x 0: unknown).
    int textureWidth = 0, textureHeight = 0;
    enum Alpha { PREMULTIPLIED, STRAIGHT, OPAQUE };
    Alpha alpha = PREMULTIPLIED;
    // 0xRRGGBBAA under the picture (0: none).
    std::uint32_t background = 0;
    // The picture in memory too, when it is there (a 2D canvas drawn on the
    // CPU, or read back): premultiplied RGBA rows of the texture's size, the
    // picture's top row last when `pixelsBottomUp`.
    const std::uint8_t* pixels = nullptr;
    bool pixelsBottomUp = false;
    // The innermost faded element it is under (an index in the groups, -1:
    // none).
    int group = -1;
};

class PageCompositor {
public:
    explicit PageCompositor(GLContext* screen) : screen_(screen) {}
    ~PageCompositor();
    PageCompositor(const PageCompositor&) = delete;
    PageCompositor& operator=(const PageCompositor&) = delete;

    // Paints `layers` (bottom first, those of a group together) over
    // `background` (0xRRGGBBAA) into the screen's default framebuffer.
    // Layers below one the drawable holds go under it (and the background
    // under them all); the others over.
    void compose(const std::vector<CompositeLayer>& layers, const std::vector<CompositeGroup>& groups,
                 std::uint32_t background);
    // The same picture composed in memory, when every layer's picture is in
    // memory at its size in its box (2D canvases): RGBA rows of `width` x
    // `height`, the top row first, to be shown as they are (no upload, no GL
    // pass). Null (nothing done) otherwise. The rows stay until the next
    // call.
    const std::uint8_t* composeInMemory(const std::vector<CompositeLayer>& layers,
                                        const std::vector<CompositeGroup>& groups, std::uint32_t background,
                                        int width, int height);
    // The copy of the drawable's canvas is another canvas's picture now.
    void forgetKept() { keptValid_ = false; }

private:
    void quad(GLuint texture, const ScreenMetrics::Rect& box, bool topRowFirst, bool texelForPixel = false);
    void picture(const CompositeLayer& layer);
    void fill(std::uint32_t rgba, const ScreenMetrics::Rect& box);
    // A layer's background and picture over what is drawn, faded by
    // `opacity`.
    void over(const CompositeLayer& layer, float opacity);
    // `texture` shown in `box` faded by `opacity`, its alpha as `alpha`
    // says, through the fading program (made on first use). False when
    // that cannot be made.
    bool faded(GLuint texture, const ScreenMetrics::Rect& box, bool topRowFirst, CompositeLayer::Alpha alpha,
               float opacity);
    // Layers [begin, end) of `group` over what the framebuffer of `depth`
    // holds; a faded group under it is composed in the framebuffer of the
    // next depth first.
    void drawGroup(const std::vector<CompositeLayer>& layers, const std::vector<CompositeGroup>& groups,
                   int group, std::size_t begin, std::size_t end, std::size_t depth);
    // Copies what the drawable holds in `box` (within the drawable) into
    // the kept texture.
    void keep(const ScreenMetrics::Rect& box);
    // `layer` as the kept copy shows it: its texture and the part of its
    // box the copy covers.
    CompositeLayer kept(const CompositeLayer& layer) const;

    GLContext* screen_;
    GLuint quadBuffer_ = 0;
    // One texel of the colour being filled.
    GLuint colourTexture_ = 0;
    std::uint32_t colourTexel_ = 0;
    // The picture composed in memory.
    std::vector<std::uint8_t> frame_;
    // The copy of the drawable's canvas: its texture, the canvas's box when
    // it was taken, the part of that box it holds, and the texture's size.
    GLuint keptTexture_ = 0;
    // The fading program, and its uniforms' places.
    GLuint fadeProgram_ = 0;
    GLint fadeOpacity_ = -1, fadeStraight_ = -1, fadeOpaque_ = -1;
    bool fadeFailed_ = false;
    // The framebuffers faded groups are composed in, one for each depth of
    // nesting, the drawable's size.
    struct Target {
        GLuint framebuffer = 0, texture = 0;
        int width = 0, height = 0;
    };
    std::vector<Target> targets_;
    bool keptValid_ = false;
    ScreenMetrics::Rect keptBox_{0, 0, 0, 0}, keptPart_{0, 0, 0, 0};
    int keptWidth_ = 0, keptHeight_ = 0;
};

} // namespace nimbo
