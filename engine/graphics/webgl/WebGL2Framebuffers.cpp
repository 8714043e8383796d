// WebGL 2's framebuffers: separate read and draw framebuffers, blits,
// multisampled and sized renderbuffers, layers of volume textures as
// attachments, the read buffer, clears of one draw buffer, read-back into
// pixel pack buffers and with the pack settings, and what a format can be
// stored with.
//
// The page's pack settings and pack buffer reach GL only for the length of a
// read-back that uses them, as the unpack ones do for uploads.
#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "engine/graphics/CanvasElement.h"
#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/webgl/WebGL2Formats.h"
#include "engine/graphics/webgl/WebGL2RenderingContext.h"
#include "engine/graphics/webgl/WebGLExtension.h"

namespace nimbo {

namespace {

// GL_FRAMEBUFFER counts as the draw framebuffer wherever a single one is meant; the functions
// below turn it into GL_DRAW_FRAMEBUFFER before they pass it to GL.
bool framebufferTarget(GLenum target) {
    return target == GL_FRAMEBUFFER || target == GL_READ_FRAMEBUFFER || target == GL_DRAW_FRAMEBUFFER;
}

// The size of the image at `point` (0 x 0 when nothing is there).
void attachmentSize(const WebGLFramebuffer& fb, GLenum point, GLsizei& width, GLsizei& height) {
    // Zeroed first, so that an empty point, or a texture level without a record, ends as 0 x 0.
    // Blits and read-backs then find no source pixel inside and write nothing.
    width = height = 0;
    const WebGLObject* object = fb.attached(point);
    // A dynamic_cast of a null pointer gives null, so an empty point falls through both branches
    // without a test of its own.
    if (const auto* rb = dynamic_cast<const WebGLRenderbuffer*>(object)) {
        width = rb->width;
        height = rb->height;
    } else if (const auto* texture = dynamic_cast<const WebGLTexture*>(object)) {
        if (const WebGLTexture::Level* l =
                texture->levelOf(fb.attachedTexTarget(point), fb.attachedLevel(point))) {
            width = l->width;
            height = l->height;
        }
    }
}

// The destination pixels along one axis whose centres map into the source
// [0, size): WebGL 2 leaves the others as they were, where GL ES 3 would
// write whatever it made of the pixels outside. Coordinates are 64-bit, as
// the rectangle's sides may be up to 2^31 long.
void blitAxis(std::int64_t s0, std::int64_t s1, std::int64_t d0, std::int64_t d1, std::int64_t size,
              std::int64_t& lo, std::int64_t& hi) {
    // A destination given backwards (d0 > d1) means a mirrored blit; the range is put in order
    // here and the mirroring lives on in the sign of the scale.
    lo = std::min(d0, d1);
    hi = std::max(d0, d1);
    // A side of no length has no scale, and the division below would be by zero or map everything
    // to one place. The range stays the whole destination, which is itself empty when d0 equals
    // d1.
    if (s0 == s1 || d0 == d1)
        return;
    // Destination pixels per source pixel, then the places where the source's edges 0 and size
    // land. With source -2 to 6, destination 0 to 16 and size 4, the scale is 2, atZero is 0 + 2 *
    // 2 = 4 and atSize is 0 + 6 * 2 = 12, so pixels 4 to 11 are kept.
    const double scale = static_cast<double>(d1 - d0) / static_cast<double>(s1 - s0);
    const double atZero = static_cast<double>(d0) + static_cast<double>(-s0) * scale;
    const double atSize = static_cast<double>(d0) + static_cast<double>(size - s0) * scale;
    std::int64_t first, end;
    if (scale > 0) { // centres in [atZero, atSize)
        // Pixel p has its centre at p + 0.5, so p is inside from atZero - 0.5 rounded up. The end
        // is exclusive: for edges 4 and 12 this gives ceil(3.5) = 4 and ceil(11.5) = 12.
        first = static_cast<std::int64_t>(std::ceil(atZero - 0.5));
        end = static_cast<std::int64_t>(std::ceil(atSize - 0.5));
    } else { // centres in (atSize, atZero]
        // Mirrored, the source's edge 0 lands at the upper end, so the closed side of the interval
        // is the upper one, and floor + 1 takes the place of ceil. Source 0 to 4 onto 4 to 0 with
        // size 2 gives atZero 4 and atSize 2, so first is 2 and end is 4.
        first = static_cast<std::int64_t>(std::floor(atSize - 0.5)) + 1;
        end = static_cast<std::int64_t>(std::floor(atZero - 0.5)) + 1;
    }
    // The intersection may come out with lo >= hi when no centre falls inside; the caller takes
    // that as an empty range.
    lo = std::max(lo, first);
    hi = std::min(hi, end);
}

} // namespace

// The answer depends on the extensions enabled at the time of the call, so it can change for one
// format during a page's life. The 16-bit float rows with both flags pass with either extension;
// the 32-bit ones and GL_R11F_G11F_B10F need kEXTColorBufferFloat.
bool WebGL2RenderingContext::renderable(const WebGL2Format& format) const {
    return format.has(WebGL2Format::kRenderable) ||
           (format.has(WebGL2Format::kFloatRenderable) &&
            extensionEnabled(WebGLExtensionObject::kEXTColorBufferFloat)) ||
           (format.has(WebGL2Format::kHalfFloatRenderable) &&
            extensionEnabled(WebGLExtensionObject::kColorBufferHalfFloat));
}

// The two formats named first have no row in the table and would be refused by the lookup. The
// rest must be sized as well as renderable: GL_RGBA is renderable, yet it is no renderbuffer
// format.
bool WebGL2RenderingContext::renderbufferFormat(GLenum format) const {
    if (format == GL_STENCIL_INDEX8 || format == GL_DEPTH_STENCIL)
        return true;
    const WebGL2Format* f = webgl2Format(format);
    return f && f->has(WebGL2Format::kSized) && renderable(*f);
}

// glCheckFramebufferStatus goes by what the driver can render to and knows nothing of the
// extensions the page has enabled, so the callers ask this beside it. All colour points are looked
// at, drawn into or not. An image whose format has no row does not count as unrenderable.
bool WebGL2RenderingContext::unrenderableColour(const WebGLFramebuffer& fb) const {
    for (GLenum point = GL_COLOR_ATTACHMENT0; point < GL_COLOR_ATTACHMENT0 + kColorPoints; ++point) {
        const WebGLObject* image = fb.attached(point);
        const WebGL2Format* f =
            image
                ? webgl2Format(internalFormatOf(image, fb.attachedTexTarget(point), fb.attachedLevel(point)))
                : nullptr;
        if (f && !renderable(*f))
            return true;
    }
    return false;
}

// --- binding --------------------------------------------------------------------------------------

bool WebGL2RenderingContext::bindFramebufferTarget(GLenum target, WebGLFramebuffer* framebuffer) {
    // True means the call is settled here, be it by a binding or by an error; false leaves the
    // rest of the binding to the caller.
    if (!framebufferTarget(target)) {
        error("bindFramebuffer", "GL_INVALID_ENUM", "invalid target");
        return true;
    }
    if (target == GL_FRAMEBUFFER) {
        readFramebuffer_ = framebuffer;
        return false; // WebGL 1's, for both
    }
    if (!usable("bindFramebuffer", framebuffer) || !getGLContext())
        return true;
    // A null framebuffer stands for the drawing buffer, whose GL name need not be 0: it may itself
    // be a framebuffer object.
    const GLuint name = framebuffer ? framebuffer->name() : defaultFramebuffer();
    // Viewport, scissor and colour mask concern drawing only, so a new read framebuffer leaves
    // them alone.
    if (target == GL_READ_FRAMEBUFFER) {
        readFramebuffer_ = framebuffer;
        GLStateCache::bindFramebuffer(GL_READ_FRAMEBUFFER, name);
        return true;
    }
    // The record is changed before the viewport, scissor and mask are applied anew, so that they
    // are worked out for the framebuffer now drawn into and not for the one before it.
    boundFramebuffer = framebuffer;
    GLStateCache::bindFramebuffer(GL_DRAW_FRAMEBUFFER, name);
    GLContext::applyViewportAndScissor(getGLContext(), false);
    if (!hasAlpha())
        applyColorMask();
    return true;
}

// GL_FRAMEBUFFER gets the draw framebuffer, like GL_DRAW_FRAMEBUFFER. Null means that the drawing
// buffer is bound there, which callers must handle before they use the result. The pointer is only
// borrowed from the context's binding.
WebGLFramebuffer* WebGL2RenderingContext::framebufferFor(GLenum target) const {
    return target == GL_READ_FRAMEBUFFER ? readFramebuffer_.get() : boundFramebuffer.get();
}

// --- blits ------------------------------------------------------------------------------------------

namespace {

// A multisampled renderbuffer resolved into a single-sampled one of the same
// format and size, bound as the read framebuffer while it lives; the GL's
// bindings are put back as the state record has them when it goes.
class ResolvedRead {
public:
    // GL's read framebuffer must already have the multisampled image as its read buffer, since the
    // blit below reads through that binding. Only the draw binding is diverted up to then; were
    // the read one switched earlier, the new image would be copied onto itself. The calls go
    // straight to GL past the state record, which is why the names to restore are handed in.
    ResolvedRead(const WebGLRenderbuffer& image, GLuint readFramebuffer, GLuint drawFramebuffer,
                 GLuint renderbuffer)
        : read_(readFramebuffer), draw_(drawFramebuffer), renderbuffer_(renderbuffer) {
        glGenRenderbuffers(1, &image_);
        glBindRenderbuffer(GL_RENDERBUFFER, image_);
        glRenderbufferStorage(GL_RENDERBUFFER, image.internalFormat, image.width, image.height);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, image_);
        // The whole image, whatever the page's scissor box.
        const GLboolean scissoring = glIsEnabled(GL_SCISSOR_TEST);
        if (scissoring)
            glDisable(GL_SCISSOR_TEST);
        // A resolve in GL ES 3 asks for the same format and the same rectangle on both sides,
        // which the storage made above ensures.
        glBlitFramebuffer(0, 0, image.width, image.height, 0, 0, image.width, image.height,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        if (scissoring)
            glEnable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
        // The draw binding goes back at once, because the caller's own blit is to draw there. Only
        // the read and renderbuffer bindings stay diverted for the object's life.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw_);
    }
    ~ResolvedRead() {
        // Bindings are restored before the deletes: deleting a bound framebuffer or renderbuffer
        // makes GL bind 0 in its place, and the state record would no longer match.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, read_);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteRenderbuffers(1, &image_);
    }
    // The object owns two GL names, and a copy would delete them a second time.
    ResolvedRead(const ResolvedRead&) = delete;
    ResolvedRead& operator=(const ResolvedRead&) = delete;

private:
    // These three are borrowed names, kept only to be bound again. The two below are created and
    // deleted here.
    GLuint read_, draw_, renderbuffer_;
    GLuint image_ = 0, framebuffer_ = 0;
};

} // namespace

void WebGL2RenderingContext::blitFramebuffer(GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0,
                                             GLint dstY0, GLint dstX1, GLint dstY1, GLbitfield mask,
                                             GLenum filter) {
    // Runs in four stages: the page's arguments and both framebuffers are judged, a multisampled
    // image bound for the drawing buffer is resolved, the destination is cut to what has a source
    // pixel, and then GL blits, under a temporary scissor box if something was cut. Errors found
    // in the first two stages return before GL has drawn into the page's destination. The cut is
    // worked out in the page's coordinates, so it has to come before the destination is mapped to
    // the screen.
    makeCurrent();
    const char* op = "blitFramebuffer";
    if ((mask & ~GLbitfield(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)) != 0) {
        error(op, "GL_INVALID_VALUE", "invalid mask");
        return;
    }
    if (filter != GL_NEAREST && filter != GL_LINEAR) {
        error(op, "GL_INVALID_ENUM", "invalid filter");
        return;
    }
    if (filter == GL_LINEAR && (mask & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)) != 0) {
        error(op, "GL_INVALID_OPERATION", "depth and stencil are blitted NEAREST");
        return;
    }
    // GL ES 3 takes the sides' lengths as 32-bit integers.
    for (const std::int64_t side : {std::int64_t(srcX1) - srcX0, std::int64_t(srcY1) - srcY0,
                                    std::int64_t(dstX1) - dstX0, std::int64_t(dstY1) - dstY0})
        if (side > INT32_MAX || side < -std::int64_t(INT32_MAX)) {
            // The sides are subtracted in 64 bits: from -2^31 to 2^31 - 1 is 2^32 - 1, which a
            // 32-bit integer cannot hold. Past this check the plain int differences of the
            // destination further down cannot overflow.
            error(op, "GL_INVALID_VALUE", "a side of a rectangle is longer than 2^31 - 1");
            return;
        }
    // Null stands for the drawing buffer on either side, and only framebuffer objects are checked
    // for completeness. A colour image whose extension the page has not enabled counts as
    // incomplete even where the driver would take it.
    WebGLFramebuffer* read = readFramebuffer_.get();
    WebGLFramebuffer* draw = boundFramebuffer.get();
    if ((read && (unrenderableColour(*read) ||
                  glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)) ||
        (draw && (unrenderableColour(*draw) ||
                  glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE))) {
        error(op, "GL_INVALID_FRAMEBUFFER_OPERATION", "the read or draw framebuffer is incomplete");
        return;
    }
    // An image both read and drawn: the result would depend on the order.
    if (read && draw && (mask & GL_COLOR_BUFFER_BIT)) {
        // The same object is not enough for a refusal: face, level and layer must agree too, so
        // level 0 of a texture can be blitted into its level 1. With no read image the loop does
        // not run, and draw buffers set to NONE are passed over.
        const GLenum source = read->readBuffer;
        WebGLObject* from = source == GL_NONE ? nullptr : read->attached(source);
        for (std::size_t i = 0; from && i < draw->drawBuffers.size(); ++i) {
            const GLenum point = draw->drawBuffers[i];
            if (point != GL_NONE && draw->attached(point) == from &&
                draw->attachedTexTarget(point) == read->attachedTexTarget(source) &&
                draw->attachedLevel(point) == read->attachedLevel(source) &&
                draw->attachedLayer(point) == read->attachedLayer(source)) {
                error(op, "GL_INVALID_OPERATION", "the read image is one drawn into");
                return;
            }
        }
    }
    // Samples resolve only into their own format: Mesa takes an sRGB and a
    // linear format of the same sizes as one, GL ES 3 and WebGL do not.
    if (read && draw && (mask & GL_COLOR_BUFFER_BIT) && read->readBuffer != GL_NONE) {
        // For a texture the cast gives null and the loop is skipped, as it is for a renderbuffer
        // without samples.
        const auto* source = dynamic_cast<const WebGLRenderbuffer*>(read->attached(read->readBuffer));
        for (std::size_t i = 0; source && source->samples > 0 && i < draw->drawBuffers.size(); ++i) {
            const GLenum point = draw->drawBuffers[i];
            if (point == GL_NONE || !draw->attached(point))
                continue;
            // GL is asked what each image really holds. GL_RGBA8 and GL_SRGB8_ALPHA8 agree in the
            // four sizes and in the component type, and only the last query, the colour encoding,
            // tells them apart.
            for (GLenum pname :
                 {GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE,
                  GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE,
                  GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING}) {
                GLint from = 0, to = 0;
                glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, read->readBuffer, pname, &from);
                glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, point, pname, &to);
                if (from != to) {
                    error(op, "GL_INVALID_OPERATION", "samples resolve only into an image of their format");
                    return;
                }
            }
        }
    }
    if (read && draw && (mask & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT))) {
        for (GLenum point :
             {GLenum(GL_DEPTH_ATTACHMENT), GLenum(GL_STENCIL_ATTACHMENT), kDepthStencilAttachment}) {
            // The read image is tested for null first, since two empty points would otherwise
            // compare equal and refuse a valid blit.
            WebGLObject* from = read->attached(point);
            if (from && from == draw->attached(point)) {
                error(op, "GL_INVALID_OPERATION", "the read depth or stencil is the one drawn into");
                return;
            }
        }
    }
    // A multisampled colour image blitted to the drawing buffer: WebGL
    // takes it where its format is the one the drawing buffer shows (RGB8
    // without alpha, RGBA8 with it) and the rectangles are of one size,
    // whatever the GL keeps the drawing buffer in, and however the screen
    // scales it. The image is resolved first into one of its own format,
    // which the GL then blits as any single-sampled image.
    std::optional<ResolvedRead> resolved;
    // Exactly the colour bit, not merely among others: the resolved framebuffer has a colour
    // attachment only, so it could not serve as the source for depth or stencil.
    if (!draw && read && mask == GL_COLOR_BUFFER_BIT) {
        auto* image = read->readBuffer == GL_NONE
                          ? nullptr
                          : dynamic_cast<WebGLRenderbuffer*>(read->attached(read->readBuffer));
        if (image && image->samples > 0) {
            // The copy is made in the image's own format, so this test settles what the final blit
            // reads: GL_RGBA8 for a canvas with alpha, GL_RGB8 for one without.
            if (image->internalFormat != GLenum(hasAlpha() ? GL_RGBA8 : GL_RGB8)) {
                error(op, "GL_INVALID_OPERATION",
                      "the multisampled image's format is not the drawing buffer's");
                return;
            }
            // The sides are compared with their signs, so a mirrored blit is refused as well: 0 to
            // 4 onto 4 to 0 gives 4 against -4.
            if (std::int64_t(srcX1) - srcX0 != std::int64_t(dstX1) - dstX0 ||
                std::int64_t(srcY1) - srcY0 != std::int64_t(dstY1) - dstY0) {
                error(op, "GL_INVALID_OPERATION", "a multisampled image is blitted at its own size");
                return;
            }
            // Built only once the checks have passed, and kept to the end of the function, so that
            // both blit calls below read the resolved copy. Its destructor then restores the
            // bindings on whichever return is taken. The page's renderbuffer is passed along
            // because making the copy binds another.
            resolved.emplace(*image, read->name(), defaultFramebuffer(),
                             boundRenderbuffer ? boundRenderbuffer->name() : 0);
        }
    }
    // Only destination pixels whose source lies inside the read framebuffer
    // change: a scissor box keeps GL from the others.
    GLsizei readWidth = static_cast<GLsizei>(std::min<std::uint32_t>(width(), INT32_MAX));
    // The canvas gives its size as unsigned 32-bit; capping it first keeps the cast to a signed
    // GLsizei from turning negative.
    GLsizei readHeight = static_cast<GLsizei>(std::min<std::uint32_t>(height(), INT32_MAX));
    if (read) {
        // One image gives the size of the source: the colour read buffer when colour is blitted,
        // otherwise the first depth or stencil point with something attached. If none is found the
        // size stays 0 x 0 and the blit counts as empty.
        GLenum point = (mask & GL_COLOR_BUFFER_BIT) ? read->readBuffer : GLenum(GL_NONE);
        if (point == GL_NONE)
            for (GLenum p :
                 {kDepthStencilAttachment, GLenum(GL_DEPTH_ATTACHMENT), GLenum(GL_STENCIL_ATTACHMENT)})
                if (point == GL_NONE && read->attached(p))
                    point = p;
        attachmentSize(*read, point, readWidth, readHeight);
    }
    std::int64_t xLo, xHi, yLo, yHi;
    // The ranges come back in the page's destination coordinates, low end first, whichever way
    // round the rectangles were given.
    blitAxis(srcX0, srcX1, dstX0, dstX1, readWidth, xLo, xHi);
    blitAxis(srcY0, srcY1, dstY0, dstY1, readHeight, yLo, yHi);
    // Nothing inside: GL still judges the call, with nothing to write.
    const bool empty = xLo >= xHi || yLo >= yHi;
    // If the whole destination has a source, the scissor state need not be touched at all, and the
    // blit takes the short way below.
    const bool clipped = empty || xLo > std::min(dstX0, dstX1) || xHi < std::max(dstX0, dstX1) ||
                         yLo > std::min(dstY0, dstY1) || yHi < std::max(dstY0, dstY1);
    // A box of a quarter of the 32-bit range holds any framebuffer GL makes.
    const auto limit = [](std::int64_t v) {
        // With both ends held to 2^29 either way, a width is at most 2^29 - (-2^29) = 2^30, which
        // still fits an int.
        return static_cast<int>(std::clamp<std::int64_t>(v, -(1 << 29), 1 << 29));
    };
    ScreenMetrics::Rect box{limit(xLo), limit(yLo), limit(xHi) - limit(xLo), limit(yHi) - limit(yLo)};
    // The drawing buffer on the screen is placed and scaled there.
    if (!draw && drawsToScreenDefault()) {
        // From here on the destination is in screen pixels. The scissor box must go through the
        // same mapping, or it would cut the picture in the wrong place; an empty one is left out,
        // as its width is forced to zero later anyway.
        const ScreenMetrics::Rect r = ScreenMetrics::mapToPixels(dstX0, dstY0, dstX1 - dstX0, dstY1 - dstY0);
        dstX0 = r.x;
        dstY0 = r.y;
        dstX1 = r.x + r.width;
        dstY1 = r.y + r.height;
        if (!empty)
            box = ScreenMetrics::mapToPixels(box.x, box.y, box.width, box.height);
        markScreenContent();
    }
    if (!clipped) {
        glBlitFramebuffer(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter);
        return;
    }
    // The scissor state is asked of GL itself and put back from the same values at the end, so the
    // state record stays true without being told.
    const GLboolean scissoring = glIsEnabled(GL_SCISSOR_TEST);
    GLint kept[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_SCISSOR_BOX, kept);
    std::int64_t x0 = box.x, y0 = box.y, x1 = std::int64_t(box.x) + box.width,
                 y1 = std::int64_t(box.y) + box.height;
    // A box without width lets GL check the call and raise its errors while no pixel changes.
    if (empty)
        x1 = x0;
    // The page's own scissor still applies, so the two boxes are intersected. A page box at x 10
    // with width 20 and a cut of 0 to 16 leaves 10 to 16, a width of 6.
    if (scissoring) {
        x0 = std::max<std::int64_t>(x0, kept[0]);
        y0 = std::max<std::int64_t>(y0, kept[1]);
        x1 = std::min<std::int64_t>(x1, std::int64_t(kept[0]) + kept[2]);
        y1 = std::min<std::int64_t>(y1, std::int64_t(kept[1]) + kept[3]);
    }
    // Boxes that do not meet give a negative difference, which glScissor would refuse with an
    // error, leaving the old box in force. Zero cuts everything instead.
    glScissor(static_cast<GLint>(x0), static_cast<GLint>(y0),
              static_cast<GLsizei>(std::max<std::int64_t>(x1 - x0, 0)),
              static_cast<GLsizei>(std::max<std::int64_t>(y1 - y0, 0)));
    if (!scissoring)
        glEnable(GL_SCISSOR_TEST);
    glBlitFramebuffer(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter);
    // Bypassing the state record: GL is put back as the record has it.
    if (!scissoring)
        glDisable(GL_SCISSOR_TEST);
    glScissor(kept[0], kept[1], kept[2], kept[3]);
}

// --- renderbuffers ----------------------------------------------------------------------------------

void WebGL2RenderingContext::renderbufferStorageMultisample(GLenum target, GLsizei samples,
                                                            GLenum internalFormat, GLsizei width,
                                                            GLsizei height) {
    // Plain renderbufferStorage comes through here too, with 0 samples. Enum errors are looked for
    // first, then values, then the state of the context, and the renderbuffer's record is written
    // last, so a refused call leaves the old record standing.
    makeCurrent();
    const char* op = samples == 0 ? "renderbufferStorage" : "renderbufferStorageMultisample";
    if (target != GL_RENDERBUFFER) {
        error(op, "GL_INVALID_ENUM", "invalid target");
        return;
    }
    if (!renderbufferFormat(internalFormat)) {
        error(op, "GL_INVALID_ENUM", "invalid internalformat");
        return;
    }
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    if (samples < 0 || width < 0 || height < 0 || width > maxSize || height > maxSize) {
        error(op, "GL_INVALID_VALUE", "negative samples or size, or a size beyond the device's");
        return;
    }
    const WebGL2Format* f = webgl2Format(internalFormat);
    // The row is null for GL_STENCIL_INDEX8 and GL_DEPTH_STENCIL, which are not in the table;
    // neither is an integer format in the table's sense, so both may have samples.
    if (samples > 0 && f && f->has(WebGL2Format::kInteger)) {
        error(op, "GL_INVALID_OPERATION", "integer formats take no samples");
        return;
    }
    // WebGL's unsized DEPTH_STENCIL is stored, and asked about, as GL's sized one.
    const GLenum storage = internalFormat == GL_DEPTH_STENCIL ? GLenum(GL_DEPTH24_STENCIL8) : internalFormat;
    // GL lists a format's sample counts from the highest down, so asking for a single value gives
    // the maximum. Without samples the query is skipped and the test below compares 0 with 0.
    GLint maxSamples = 0;
    if (samples > 0)
        glGetInternalformativ(GL_RENDERBUFFER, storage, GL_SAMPLES, 1, &maxSamples);
    if (samples > maxSamples) {
        error(op, "GL_INVALID_OPERATION", "more samples than the format has");
        return;
    }
    if (!boundRenderbuffer || boundRenderbuffer->name() == 0) {
        error(op, "GL_INVALID_OPERATION", "no renderbuffer bound");
        return;
    }
    // With 0 samples this GL call does the same as glRenderbufferStorage, so one call serves both
    // entry points.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, storage, width, height);
    if (samples == 0 && (!f || !f->has(WebGL2Format::kInteger)))
        clearRenderbuffer(boundRenderbuffer->name(), storage);
    // The record keeps the format as the page named it, not the sized one given to GL. Blits and
    // read-backs later take size, format and samples from here without asking GL.
    boundRenderbuffer->internalFormat = internalFormat;
    boundRenderbuffer->width = width;
    boundRenderbuffer->height = height;
    boundRenderbuffer->samples = samples;
}

bool WebGL2RenderingContext::renderbufferStorageRules(GLenum target, GLenum internalFormat, GLsizei width,
                                                      GLsizei height) {
    // True tells the caller that the call has been dealt with, errors included, so nothing more is
    // to be done for it.
    renderbufferStorageMultisample(target, 0, internalFormat, width, height);
    return true;
}

WebGLValue WebGL2RenderingContext::getInternalformatParameter(GLenum target, GLenum internalFormat,
                                                              GLenum pname) {
    // The same format test as for storage is used, so a page can ask about exactly the formats it
    // could store. Errors give null, which differs from the empty list of a format without
    // samples.
    makeCurrent();
    const char* op = "getInternalformatParameter";
    if (target != GL_RENDERBUFFER) {
        error(op, "GL_INVALID_ENUM", "invalid target");
        return WebGLValue::null();
    }
    if (pname != GL_SAMPLES) {
        error(op, "GL_INVALID_ENUM", "invalid parameter name");
        return WebGLValue::null();
    }
    if (!renderbufferFormat(internalFormat)) {
        error(op, "GL_INVALID_ENUM", "invalid internalformat");
        return WebGLValue::null();
    }
    const WebGL2Format* f = webgl2Format(internalFormat);
    // Storage refuses samples for integer formats, so the list is empty here, whatever the driver
    // itself could offer.
    if (f && f->has(WebGL2Format::kInteger))
        return WebGLValue::int32Array({});
    const GLenum sized = internalFormat == GL_DEPTH_STENCIL ? GLenum(GL_DEPTH24_STENCIL8) : internalFormat;
    GLint count = 0;
    // Asked in two steps: how many counts there are, then that many values. A count of 0 skips the
    // second query, as there is no room to write into.
    glGetInternalformativ(GL_RENDERBUFFER, sized, GL_NUM_SAMPLE_COUNTS, 1, &count);
    std::vector<GLint> samples(static_cast<std::size_t>(std::max(count, 0)));
    if (count > 0)
        glGetInternalformativ(GL_RENDERBUFFER, sized, GL_SAMPLES, count, samples.data());
    return WebGLValue::int32Array(std::vector<std::int32_t>(samples.begin(), samples.end()));
}

// --- attachments --------------------------------------------------------------------------------------

void WebGL2RenderingContext::framebufferTextureLayer(GLenum target, GLenum attachment, WebGLTexture* texture,
                                                     GLint level, GLint layer) {
    // GL and the framebuffer's own record are both changed at the end, after the checks, and must
    // stay in step: later queries, blits and clears look at the record to learn what is attached.
    makeCurrent();
    const char* op = "framebufferTextureLayer";
    if (!framebufferTarget(target)) {
        error(op, "GL_INVALID_ENUM", "invalid target");
        return;
    }
    WebGLFramebuffer* fb = framebufferFor(target);
    if (!fb) {
        error(op, "GL_INVALID_OPERATION", "no framebuffer object bound");
        return;
    }
    // The range of colour points goes by the device's limit, so a point GL has a name for but the
    // device lacks is an invalid enum here.
    const bool colour = attachment >= GL_COLOR_ATTACHMENT0 &&
                        attachment < GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(maxColorAttachments());
    if (!colour && attachment != GL_DEPTH_ATTACHMENT && attachment != GL_STENCIL_ATTACHMENT &&
        attachment != kDepthStencilAttachment) {
        error(op, "GL_INVALID_ENUM", "invalid attachment");
        return;
    }
    if (!usable(op, texture))
        return;
    // A null texture detaches what is at the point; level and layer then mean nothing and are not
    // judged.
    if (texture) {
        const GLenum kind = texture->bindTarget;
        if (kind != GL_TEXTURE_3D && kind != GL_TEXTURE_2D_ARRAY) {
            error(op, "GL_INVALID_OPERATION", "the texture is no 3D or 2D array texture");
            return;
        }
        // For a 3D texture the layer is a slice of its depth, so the 3D size limits it as well. An
        // array texture has a layer limit of its own.
        GLint maxSize = 0, maxLayers = 0;
        glGetIntegerv(kind == GL_TEXTURE_3D ? GL_MAX_3D_TEXTURE_SIZE : GL_MAX_TEXTURE_SIZE, &maxSize);
        glGetIntegerv(kind == GL_TEXTURE_3D ? GL_MAX_3D_TEXTURE_SIZE : GL_MAX_ARRAY_TEXTURE_LAYERS,
                      &maxLayers);
        GLint levels = 1;
        // Counts the halvings from the largest size down to 1, plus the base level. A limit of
        // 2048 is halved 11 times and gives 12 levels, so 0 to 11 are valid.
        for (GLint s = maxSize; s > 1; s >>= 1)
            ++levels;
        if (level < 0 || level >= levels || layer < 0 || layer >= maxLayers) {
            error(op, "GL_INVALID_VALUE", "level or layer out of range");
            return;
        }
    }
    const GLenum glTarget =
        target == GL_READ_FRAMEBUFFER ? GLenum(GL_READ_FRAMEBUFFER) : GLenum(GL_DRAW_FRAMEBUFFER);
    const GLuint name = texture ? texture->name() : 0;
    // One attachment of the page may stand for more than one point in GL, so GL gets a call for
    // each of them, while the record below is given the attachment as the page named it.
    for (const GLenum point : glDepthStencilPoints(attachment))
        glFramebufferTextureLayer(glTarget, point, name, level, layer);
    recordAttachment(*fb, attachment, texture, texture ? texture->bindTarget : 0, level, layer);
}

bool WebGL2RenderingContext::framebufferAttachmentParameter2(GLenum target, GLenum attachment, GLenum pname,
                                                             WebGLValue& out) {
    const char* op = "getFramebufferAttachmentParameter";
    // Set to null up front, so that an error path need only raise its error and return. The
    // function returns true throughout: the query is settled here, and the caller takes the answer
    // from out.
    out = WebGLValue::null();
    if (!framebufferTarget(target)) {
        error(op, "GL_INVALID_ENUM", "invalid target");
        return true;
    }
    WebGLFramebuffer* fb = framebufferFor(target);
    // Without a framebuffer object the question is about the drawing buffer, which has other
    // attachment names, so it leaves before the checks of attachment points.
    if (!fb) {
        out = drawingBufferAttachmentParameter(attachment, pname);
        return true;
    }
    const bool colour = attachment >= GL_COLOR_ATTACHMENT0 &&
                        attachment < GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(maxColorAttachments());
    if (!colour && attachment != GL_DEPTH_ATTACHMENT && attachment != GL_STENCIL_ATTACHMENT &&
        attachment != kDepthStencilAttachment) {
        error(op, "GL_INVALID_ENUM", "invalid attachment");
        return true;
    }
    GLenum point = attachment;
    if (attachment == kDepthStencilAttachment) {
        // The combined point makes sense only when depth and stencil hold the same object. Two
        // empty points also agree and pass as nothing attached. Past this test the depth point can
        // speak for both.
        if (fb->attached(GL_DEPTH_ATTACHMENT) != fb->attached(GL_STENCIL_ATTACHMENT)) {
            error(op, "GL_INVALID_OPERATION", "depth and stencil are not one image");
            return true;
        }
        point = GL_DEPTH_ATTACHMENT;
    }
    // An object deleted while attached to a framebuffer that was not bound
    // then stays attached to it, as in GL.
    WebGLObject* object = fb->attached(point);
    const bool texture = dynamic_cast<WebGLTexture*>(object) != nullptr;
    // Type and name are answered before the test for an empty point, because these two have an
    // answer when nothing is attached: NONE and null.
    if (pname == GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE) {
        out = WebGLValue::number(!object ? GL_NONE : texture ? GL_TEXTURE : GL_RENDERBUFFER);
        return true;
    }
    if (pname == GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME) {
        if (object)
            out = WebGLValue::object(object);
        return true;
    }
    if (!object) {
        error(op, "GL_INVALID_OPERATION", "nothing is attached there");
        return true;
    }
    // Sorts the parameter names before GL sees them: the texture ones need a texture, the
    // component type needs a single depth or stencil point, and an unlisted name is refused here
    // and not left for GL to complain about.
    switch (pname) {
    case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL:
    case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE:
    case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LAYER:
        if (!texture) {
            error(op, "GL_INVALID_ENUM", "a renderbuffer has no texture parameters");
            return true;
        }
        break;
    case GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE:
        if (attachment == kDepthStencilAttachment) {
            error(op, "GL_INVALID_OPERATION", "no one component type for depth and stencil");
            return true;
        }
        break;
    case GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE:
    case GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE:
    case GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE:
    case GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE:
    case GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE:
    case GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE:
    case GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING:
        break;
    default:
        error(op, "GL_INVALID_ENUM", "invalid parameter name");
        return true;
    }
    // GL holds what the record does, at the same points.
    GLint value = 0;
    // The point may be the depth one standing in for the combined attachment, and GL_FRAMEBUFFER
    // is asked about as the draw framebuffer, which is what framebufferFor chose.
    glGetFramebufferAttachmentParameteriv(target == GL_READ_FRAMEBUFFER ? GLenum(GL_READ_FRAMEBUFFER)
                                                                        : GLenum(GL_DRAW_FRAMEBUFFER),
                                          point, pname, &value);
    out = WebGLValue::number(value);
    return true;
}

// Answers without a single GL call, from the context's attributes alone. The type and name queries
// come before the test for presence, as they are valid for a buffer the page did not ask for; the
// sizes after it are not. A canvas without alpha gives 8 for red and 0 for alpha, and sizes of
// another buffer than the one named are 0.
WebGLValue WebGL2RenderingContext::drawingBufferAttachmentParameter(GLenum attachment, GLenum pname) {
    const char* op = "getFramebufferAttachmentParameter";
    if (attachment != GL_BACK && attachment != GL_DEPTH && attachment != GL_STENCIL) {
        error(op, "GL_INVALID_ENUM", "the drawing buffer has BACK, DEPTH and STENCIL only");
        return WebGLValue::null();
    }
    // The drawing buffer has what the page asked for, whatever the storage
    // under it holds: 8-bit colour, 24-bit depth, 8-bit stencil.
    const bool present = attachment == GL_BACK || (attachment == GL_DEPTH && wantsDepth()) ||
                         (attachment == GL_STENCIL && (getContextAttributes() & kStencilFlag) != 0);
    if (pname == GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE)
        return WebGLValue::number(present ? GL_FRAMEBUFFER_DEFAULT : GL_NONE);
    if (pname == GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME)
        return WebGLValue::null();
    if (!present) {
        error(op, "GL_INVALID_OPERATION", "the drawing buffer has no such buffer");
        return WebGLValue::null();
    }
    const bool back = attachment == GL_BACK;
    switch (pname) {
    case GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE:
    case GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE:
    case GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE:
        return WebGLValue::number(back ? 8 : 0);
    case GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE:
        return WebGLValue::number(back && hasAlpha() ? 8 : 0);
    case GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE:
        return WebGLValue::number(attachment == GL_DEPTH ? 24 : 0);
    case GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE:
        return WebGLValue::number(attachment == GL_STENCIL ? 8 : 0);
    case GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE:
        // Stencil values are plain integers; colour and depth are stored as fractions of the full
        // range, hence normalized.
        return WebGLValue::number(attachment == GL_STENCIL ? GL_UNSIGNED_INT : GL_UNSIGNED_NORMALIZED);
    case GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING:
        return WebGLValue::number(GL_LINEAR);
    default:
        error(op, "GL_INVALID_ENUM", "invalid parameter name for the drawing buffer");
        return WebGLValue::null();
    }
}

// --- the read buffer and clears of one buffer -----------------------------------------------------------

void WebGL2RenderingContext::readBuffer(GLenum source) {
    makeCurrent();
    WebGLFramebuffer* fb = readFramebuffer_.get();
    // Two kinds of refusal: a value that names no buffer at all is an invalid enum, one that names
    // a buffer this framebuffer lacks is an invalid operation. With 8 colour points,
    // GL_COLOR_ATTACHMENT0 + 9 passes here and fails the next test, while GL_COLOR_ATTACHMENT0 +
    // 32 fails at once.
    if (source != GL_BACK && source != GL_NONE &&
        !(source >= GL_COLOR_ATTACHMENT0 && source < GL_COLOR_ATTACHMENT0 + 32)) {
        error("readBuffer", "GL_INVALID_ENUM", "invalid source");
        return;
    }
    const bool allowed =
        fb ? source != GL_BACK && (source == GL_NONE ||
                                   source < GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(maxColorAttachments()))
           : source == GL_BACK || source == GL_NONE;
    if (!allowed) {
        error("readBuffer", "GL_INVALID_OPERATION", "the read framebuffer has no such buffer");
        return;
    }
    // A framebuffer object carries its own read buffer with it when it is bound elsewhere; the
    // drawing buffer's is kept in the context. The read-back looks at these records to refuse
    // NONE.
    if (fb)
        fb->readBuffer = source;
    else
        defaultReadBuffer_ = source;
    // The drawing buffer keeps reading its colour (the engine reads it too,
    // and a page's read with NONE is refused before GL sees it): from BACK
    // on the screen, from the first colour point of the framebuffer object
    // standing for it.
    glReadBuffer(fb ? source : defaultFramebuffer() ? GLenum(GL_COLOR_ATTACHMENT0) : GLenum(GL_BACK));
}

namespace {

// The kind of values a colour attachment takes: 'f' (fixed or floating
// point), 'i' or 'u'.
char colourKind(const WebGLObject* object, GLenum texTarget, GLint level) {
    // Normalized formats, float formats and formats without a row all come out as 'f', since the
    // table marks only true integer formats.
    const GLenum format = internalFormatOf(object, texTarget, level);
    const WebGL2Format* f = webgl2Format(format);
    if (!f || !f->has(WebGL2Format::kInteger))
        return 'f';
    // The table has no flag for the sign, so it is told from the client types: GL_RGBA16UI takes
    // GL_UNSIGNED_SHORT and is 'u', GL_RGBA16I takes GL_SHORT and is 'i'. GL_RGB10_A2UI takes a
    // packed type only and has to be named.
    return f->takes(GL_UNSIGNED_BYTE) || f->takes(GL_UNSIGNED_SHORT) || f->takes(GL_UNSIGNED_INT) ||
                   format == GL_RGB10_A2UI
               ? 'u'
               : 'i';
}

} // namespace

bool WebGL2RenderingContext::clearRefused2(GLbitfield mask) {
    // True means that the clear is refused and its error raised. A plain clear writes float
    // values, for which GL leaves the result undefined in an integer buffer. Clears without
    // colour, and those of the drawing buffer, need no look at the attachments.
    WebGLFramebuffer* fb = boundFramebuffer.get();
    if (!fb || !(mask & GL_COLOR_BUFFER_BIT))
        return false;
    for (const GLenum point : fb->drawBuffers) {
        WebGLObject* image = point != GL_NONE ? fb->attached(point) : nullptr;
        if (image && colourKind(image, fb->attachedTexTarget(point), fb->attachedLevel(point)) != 'f') {
            error("clear", "GL_INVALID_OPERATION", "a draw buffer holds integers");
            return true;
        }
    }
    return false;
}

bool WebGL2RenderingContext::clearBufferAllowed(const char* op, GLenum buffer, GLint drawbuffer, char kind,
                                                std::size_t values) {
    // The kind is a letter for the values the entry point brings, in the letters of colourKind so
    // that the two can be compared below. A kind of 0 marks a pairing the entry point does not
    // have, and it fits no buffer.
    const bool colour = buffer == GL_COLOR;
    const bool known = colour || buffer == GL_DEPTH || buffer == GL_STENCIL || buffer == GL_DEPTH_STENCIL;
    const bool fits = colour ? kind != 0
                             : (buffer == GL_DEPTH && kind == 'f') || (buffer == GL_STENCIL && kind == 'i') ||
                                   (buffer == GL_DEPTH_STENCIL && kind == 's');
    if (!known || !fits) {
        error(op, "GL_INVALID_ENUM", "invalid buffer for this clear");
        return false;
    }
    // Only colour has several draw buffers; for depth and stencil the index has to be 0.
    if (drawbuffer < 0 || (colour && drawbuffer >= maxDrawBuffers()) || (!colour && drawbuffer != 0)) {
        error(op, "GL_INVALID_VALUE", "invalid draw buffer");
        return false;
    }
    // GL reads four values for a colour and one for depth or stencil straight from the pointer, so
    // a shorter array would be read past its end.
    if (values < (colour ? 4u : 1u)) {
        error(op, "GL_INVALID_VALUE", "too few values");
        return false;
    }
    if (!framebufferUsable(op))
        return false;
    if (colour) {
        WebGLFramebuffer* fb = boundFramebuffer.get();
        // A slot set to NONE, or with nothing attached, has no kind to clash with and is let
        // through, as the clear has nothing to write there. The drawing buffer holds normalized
        // colour, so its slot 0 takes 'f' only: clearBufferiv on it is refused, as 'i' differs
        // from 'f'.
        const GLenum point = fb ? fb->drawBuffer(static_cast<std::size_t>(drawbuffer)) : GLenum(GL_NONE);
        WebGLObject* image = fb && point != GL_NONE ? fb->attached(point) : nullptr;
        const char has =
            image ? colourKind(image, fb->attachedTexTarget(point), fb->attachedLevel(point)) : 'f';
        if ((fb || drawbuffer == 0) && has != kind && (image || !fb)) {
            error(op, "GL_INVALID_OPERATION", "the buffer holds another kind of values");
            return false;
        }
    }
    // Comes last, so that a refused clear does not count as new content on the screen.
    markScreenContent();
    return true;
}

void WebGL2RenderingContext::clearBufferfv(GLenum buffer, GLint drawbuffer, const GLfloat* values,
                                           std::size_t count) {
    makeCurrent();
    // Float values suit colour and depth. For other buffers the kind is 0, which the check turns
    // into an invalid enum.
    if (clearBufferAllowed("clearBufferfv", buffer, drawbuffer,
                           buffer == GL_COLOR   ? 'f'
                           : buffer == GL_DEPTH ? 'f'
                                                : 0,
                           count))
        glClearBufferfv(buffer, drawbuffer, values);
}
void WebGL2RenderingContext::clearBufferiv(GLenum buffer, GLint drawbuffer, const GLint* values,
                                           std::size_t count) {
    makeCurrent();
    // Signed integers serve both colour and stencil, so one letter will do; for depth the check
    // wants 'f' and refuses it.
    if (clearBufferAllowed("clearBufferiv", buffer, drawbuffer, 'i', count))
        glClearBufferiv(buffer, drawbuffer, values);
}
void WebGL2RenderingContext::clearBufferuiv(GLenum buffer, GLint drawbuffer, const GLuint* values,
                                            std::size_t count) {
    makeCurrent();
    // Unsigned values exist for colour alone.
    if (clearBufferAllowed("clearBufferuiv", buffer, drawbuffer, buffer == GL_COLOR ? 'u' : 0, count))
        glClearBufferuiv(buffer, drawbuffer, values);
}
void WebGL2RenderingContext::clearBufferfi(GLenum buffer, GLint drawbuffer, GLfloat depth, GLint stencil) {
    makeCurrent();
    // Depth and stencil come as two arguments and not as an array, so there is no length to check
    // and the count is simply the 1 that is asked for.
    if (clearBufferAllowed("clearBufferfi", buffer, drawbuffer, 's', 1))
        glClearBufferfi(buffer, drawbuffer, depth, stencil);
}

// --- read-back ------------------------------------------------------------------------------------------

bool WebGL2RenderingContext::readPixels2(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                                         GLenum type, const WebGLArrayView* view, GLintptr offset) {
    // A null view means that the pixels go into the bound pack buffer at offset; otherwise they go
    // into the view. One of three ways does the reading: WebGL 1's readPixels for the simplest
    // case, readScreenPixels for a canvas drawn straight to the screen, and glReadPixels with the
    // page's pack settings for the rest. True is also returned when the rectangle is empty or lies
    // outside, with nothing written.
    makeCurrent();
    const char* op = "readPixels";
    const bool toBuffer = view == nullptr;
    const bool packBound = packBuffer_ && packBuffer_->name() != 0;
    // The destination must match the binding both ways round: an offset without a buffer has
    // nowhere to go, and an array while a buffer is bound is refused.
    if (toBuffer != packBound) {
        error(op, "GL_INVALID_OPERATION",
              toBuffer ? "no pixel pack buffer is bound" : "a pixel pack buffer is bound");
        return false;
    }
    // Before GL is asked anything of the read buffer: GL refuses even its
    // read format and type when there is none.
    if ((readFramebuffer_ ? readFramebuffer_->readBuffer : defaultReadBuffer_) == GL_NONE) {
        error(op, "GL_INVALID_OPERATION", "the read buffer is NONE");
        return false;
    }
    const bool plain = pack_.rowLength == 0 && pack_.skipPixels == 0 && pack_.skipRows == 0;
    // Bytes and floats of an unsized or 8-bit colour buffer: WebGL 1's
    // read-back (it places the screen canvas), when nothing asks for more.
    if (!toBuffer && plain && format == GL_RGBA && type == GL_UNSIGNED_BYTE && !readFramebuffer_ &&
        !boundFramebuffer)
        return readPixels(x, y, width, height, format, type, *view);
    // Depth, stencil and luminance are upload formats only.
    const bool readable = format != GL_DEPTH_COMPONENT && format != GL_DEPTH_STENCIL &&
                          format != GL_LUMINANCE && format != GL_LUMINANCE_ALPHA &&
                          type != GL_UNSIGNED_INT_24_8 && type != GL_FLOAT_32_UNSIGNED_INT_24_8_REV;
    if (!webgl2ClientFormat(format) || !webgl2ClientType(type) || !readable) {
        error(op, "GL_INVALID_ENUM", "invalid format or type");
        return false;
    }
    if (width < 0 || height < 0) {
        error(op, "GL_INVALID_VALUE", "negative width or height");
        return false;
    }
    if (readFramebuffer_ && (unrenderableColour(*readFramebuffer_) ||
                             glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)) {
        error(op, "GL_INVALID_FRAMEBUFFER_OPERATION", "the read framebuffer is incomplete");
        return false;
    }
    // RGBA in the buffer's kind (bytes, floats, signed or unsigned
    // integers), or the implementation's read format and type.
    GLint readFormat = 0, readType = 0;
    // Asked only now, because GL raises an error for these two queries while the read framebuffer
    // is incomplete, which the check above has ruled out.
    glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &readFormat);
    glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &readType);
    // The drawing buffer keeps this starting value; only an attachment of a framebuffer object is
    // asked for its real type.
    GLint componentType = GL_UNSIGNED_NORMALIZED;
    const GLenum source = readFramebuffer_ ? readFramebuffer_->readBuffer : GLenum(GL_BACK);
    if (readFramebuffer_ && source != GL_NONE)
        glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, source,
                                              GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, &componentType);
    // The pair goes by the kind of values and not by their size: an attachment of GL_RGBA8UI is
    // read as GL_RGBA_INTEGER with GL_UNSIGNED_INT, and one of GL_RGBA16F as GL_RGBA with
    // GL_FLOAT.
    const bool rgbaPair = componentType == GL_INT ? format == GL_RGBA_INTEGER && type == GL_INT
                          : componentType == GL_UNSIGNED_INT
                              ? format == GL_RGBA_INTEGER && type == GL_UNSIGNED_INT
                          : componentType == GL_FLOAT ? format == GL_RGBA && type == GL_FLOAT
                                                      : format == GL_RGBA && type == GL_UNSIGNED_BYTE;
    if (!rgbaPair && !(static_cast<GLenum>(readFormat) == format && static_cast<GLenum>(readType) == type)) {
        error(op, "GL_INVALID_OPERATION", "format and type are not a readable pair");
        return false;
    }
    const std::uint64_t pixel = webgl2PixelBytes(format, type);
    // Without a state record the 4 stands in, which is GL's initial pack alignment.
    const std::uint64_t align =
        static_cast<std::uint64_t>(GLStateCache::current() ? GLStateCache::current()->packAlignment() : 4);
    // A row length of 0 is the width: skipped pixels then run past it.
    if ((pack_.rowLength > 0 ? pack_.rowLength : width) < std::int64_t{width} + pack_.skipPixels) {
        // With a width of 10, 2 skipped pixels and no row length, 10 is less than 12 and the call
        // is refused; a row length of 12 or more would let it pass.
        error(op, "GL_INVALID_OPERATION", "PACK_ROW_LENGTH is less than the width and skipped pixels");
        return false;
    }
    const std::uint64_t rowPixels = static_cast<std::uint64_t>(pack_.rowLength > 0 ? pack_.rowLength : width);
    // A row is rounded up to the next multiple of the alignment: 5 pixels of 3 bytes are 15 bytes,
    // and with an alignment of 4 they take (15 + 3) / 4 * 4 = 16.
    const std::uint64_t stride = (rowPixels * pixel + align - 1) / align * align;
    // The last row counts only up to its last pixel, without the padding. Two such rows need 16 +
    // 15 = 31 bytes, so an array of 31 is long enough. An empty rectangle needs nothing, which
    // also keeps height - 1 from being taken of 0.
    const std::uint64_t needed =
        width == 0 || height == 0
            ? 0
            : (static_cast<std::uint64_t>(pack_.skipRows) + static_cast<std::uint64_t>(height) - 1) * stride +
                  (static_cast<std::uint64_t>(pack_.skipPixels) + static_cast<std::uint64_t>(width)) * pixel;
    std::uint8_t* base = nullptr;
    GLuint packName = 0;
    if (toBuffer) {
        if (offset < 0) {
            error(op, "GL_INVALID_VALUE", "negative offset");
            return false;
        }
        packName = packBuffer_->name();
        // Bound only for the time of the question. The page's pack buffer must not stay bound in
        // GL, or a later read by the engine into memory would take its pointer for an offset into
        // the buffer.
        glBindBuffer(GL_PIXEL_PACK_BUFFER, packName);
        GLint64 size = 0;
        glGetBufferParameteri64v(GL_PIXEL_PACK_BUFFER, GL_BUFFER_SIZE, &size);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        if (static_cast<std::uint64_t>(offset) + needed > static_cast<std::uint64_t>(size)) {
            error(op, "GL_INVALID_OPERATION", "the pixels run past the pack buffer's end");
            return false;
        }
        // While a pack buffer is bound, glReadPixels takes its pointer argument as a byte offset
        // into the buffer, so this is no address and must not be followed here.
        base = reinterpret_cast<std::uint8_t*>(offset);
    } else {
        // The view's element type has to be the one the pixel type calls for, so half floats need
        // an unsigned 16-bit array.
        if (view->isNull() || webgl2ViewKind(type) != view->kind) {
            error(op, "GL_INVALID_OPERATION", "the array is not of the type's kind");
            return false;
        }
        if (view->byteLength < needed) {
            error(op, "GL_INVALID_OPERATION", "the array is too short for the pixels");
            return false;
        }
        base = static_cast<std::uint8_t*>(view->data);
    }
    // Comes after the checks, so that an empty rectangle still raises the errors a full one would.
    if (width == 0 || height == 0)
        return true;
    // A screen canvas drawn straight into the screen sits where the page
    // placed it, scaled: its picture is read from there, into the rows the
    // pack settings choose.
    if (!readFramebuffer_ && format == GL_RGBA && type == GL_UNSIGNED_BYTE && drawsToScreenDefault() &&
        canvas() && canvas()->isScreenCanvas()) {
        // readScreenPixels is given an address and a stride but no pack settings, so the skipped
        // rows and pixels are added by hand. In the mapped case this counts from the start of the
        // mapping, which already begins at the page's offset.
        const std::uint64_t first = static_cast<std::uint64_t>(pack_.skipRows) * stride +
                                    static_cast<std::uint64_t>(pack_.skipPixels) * pixel;
        if (!toBuffer)
            return readScreenPixels(x, y, width, height, base + first, stride);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, packName);
        // Mapped for reading too: pixels outside the canvas keep the buffer's
        // bytes. The buffer is unbound while the screen is read into it.
        void* mapped = glMapBufferRange(GL_PIXEL_PACK_BUFFER, static_cast<GLintptr>(offset),
                                        static_cast<GLsizeiptr>(needed), GL_MAP_READ_BIT | GL_MAP_WRITE_BIT);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        // If the mapping fails nothing is read and the result is false. Only a buffer that was
        // mapped is unmapped, and it has to be bound again for that.
        const bool read = mapped && readScreenPixels(x, y, width, height,
                                                     static_cast<std::uint8_t*>(mapped) + first, stride);
        if (mapped) {
            glBindBuffer(GL_PIXEL_PACK_BUFFER, packName);
            glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
            glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        }
        return read;
    }
    // Only pixels inside the framebuffer are written: the rectangle is cut
    // to it and the skipped pixels and rows grow by what was cut.
    GLsizei fbWidth = 0, fbHeight = 0;
    if (readFramebuffer_) {
        attachmentSize(*readFramebuffer_, source, fbWidth, fbHeight);
    } else {
        framebufferSize(fbWidth, fbHeight);
    }
    // With x = -2, a width of 10 and a framebuffer 6 wide, x0 is 0 and x1 is min(8, 6) = 6. Six
    // columns are read and two more are skipped in memory, so each pixel lands where it would have
    // without the cut. The sums are 64-bit, as x + width may pass the 32-bit range.
    const std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{x} + width, fbWidth);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{y} + height, fbHeight);
    // The rectangle lies wholly outside: the page's memory keeps its bytes, and this is no error.
    if (x1 <= x0 || y1 <= y0)
        return true;
    // The drawing buffer's picture, resolved when it is drawn with samples.
    std::optional<ReadsResolvedPicture> resolved;
    // Has to live across glReadPixels, since it decides which image the read binding shows. A
    // framebuffer object is read directly and needs none.
    if (!readFramebuffer_)
        resolved.emplace(*this, true);
    // Always given in full, even where the page left it at 0: GL would otherwise take the cut
    // width as the row length and pack the rows too close together.
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(rowPixels));
    glPixelStorei(GL_PACK_SKIP_PIXELS, pack_.skipPixels + static_cast<GLint>(x0 - x));
    glPixelStorei(GL_PACK_SKIP_ROWS, pack_.skipRows + static_cast<GLint>(y0 - y));
    if (packName)
        glBindBuffer(GL_PIXEL_PACK_BUFFER, packName);
    glReadPixels(static_cast<GLint>(x0), static_cast<GLint>(y0), static_cast<GLsizei>(x1 - x0),
                 static_cast<GLsizei>(y1 - y0), format, type, base);
    // The buffer and the three settings go back to GL's defaults at once, because other reads in
    // the context count on them.
    if (packName)
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    if (resolved) {
        // Let go explicitly, so that the bind on the next line is the last word on the read
        // framebuffer and not the object's own clean-up at the end of the scope.
        resolved.reset();
        glBindFramebuffer(GL_READ_FRAMEBUFFER, defaultFramebuffer());
    }
    return true;
}

} // namespace nimbo

namespace nimbo {

// Lets code that knows only GL_FRAMEBUFFER work on the framebuffer of either target. When the read
// framebuffer is another than the draw one, it takes the draw place for a while, in the record and
// in GL. An unknown target, or a read target while a swap is already in force, comes back
// unchanged. leaveFramebufferTarget has to follow, or the page would go on drawing into its read
// framebuffer.
GLenum WebGL2RenderingContext::enterFramebufferTarget(GLenum target) {
    if (target == GL_DRAW_FRAMEBUFFER ||
        (target == GL_READ_FRAMEBUFFER && readFramebuffer_.get() == boundFramebuffer.get()))
        return GL_FRAMEBUFFER;
    if (target != GL_READ_FRAMEBUFFER || reading_)
        return target;
    // The read framebuffer is made the draw one for the call.
    reading_ = true;
    // The draw framebuffer is put aside before its place is overwritten; a null here is the
    // drawing buffer and is restored as such.
    drawWhileReading_ = boundFramebuffer;
    boundFramebuffer = readFramebuffer_;
    GLStateCache::bindFramebuffer(GL_DRAW_FRAMEBUFFER,
                                  readFramebuffer_ ? readFramebuffer_->name() : defaultFramebuffer());
    return GL_FRAMEBUFFER;
}

// Does nothing unless a swap is in force, so it may follow every enterFramebufferTarget, whatever
// that returned. The record is restored first, as the name to bind is taken from it.
void WebGL2RenderingContext::leaveFramebufferTarget() {
    if (!reading_)
        return;
    reading_ = false;
    boundFramebuffer = drawWhileReading_;
    drawWhileReading_ = nullptr;
    GLStateCache::bindFramebuffer(GL_DRAW_FRAMEBUFFER,
                                  boundFramebuffer ? boundFramebuffer->name() : defaultFramebuffer());
}

// The index buffer belongs to the current vertex array and not to the context, so it is looked up
// there. The slots of generic_ have a fixed order: copy read, copy write, uniform, transform
// feedback. Null means an empty binding or an unknown target, so a caller that must tell the two
// apart checks the target first.
WebGLBuffer* WebGL2RenderingContext::boundBufferOf(GLenum target) {
    switch (target) {
    case GL_ARRAY_BUFFER:
        return boundArrayBuffer.get();
    case GL_ELEMENT_ARRAY_BUFFER:
        return vertexArrayState().elementArrayBuffer.get();
    case GL_PIXEL_UNPACK_BUFFER:
        return unpackBuffer_.get();
    case GL_PIXEL_PACK_BUFFER:
        return packBuffer_.get();
    case GL_COPY_READ_BUFFER:
        return generic_[0].get();
    case GL_COPY_WRITE_BUFFER:
        return generic_[1].get();
    case GL_UNIFORM_BUFFER:
        return generic_[2].get();
    case GL_TRANSFORM_FEEDBACK_BUFFER:
        return generic_[3].get();
    default:
        return nullptr;
    }
}

void WebGL2RenderingContext::copyBufferSubData(GLenum readTarget, GLenum writeTarget, GLintptr readOffset,
                                               GLintptr writeOffset, GLsizeiptr size) {
    makeCurrent();
    const char* op = "copyBufferSubData";
    // Checked apart from the lookup, since boundBufferOf gives null for an unknown target and for
    // an empty one alike, and the two are different errors.
    const auto known = [](GLenum t) {
        return t == GL_ARRAY_BUFFER || t == GL_ELEMENT_ARRAY_BUFFER || t == GL_PIXEL_PACK_BUFFER ||
               t == GL_PIXEL_UNPACK_BUFFER || t == GL_COPY_READ_BUFFER || t == GL_COPY_WRITE_BUFFER ||
               t == GL_UNIFORM_BUFFER || t == GL_TRANSFORM_FEEDBACK_BUFFER;
    };
    if (!known(readTarget) || !known(writeTarget)) {
        error(op, "GL_INVALID_ENUM", "invalid target");
        return;
    }
    WebGLBuffer* from = boundBufferOf(readTarget);
    WebGLBuffer* to = boundBufferOf(writeTarget);
    if (!from || !to || from->name() == 0 || to->name() == 0) {
        error(op, "GL_INVALID_OPERATION", "no buffer bound to a target");
        return;
    }
    // Either both buffers hold indices or neither does; it is the buffers' own targets that count,
    // not the binding points named in the call.
    if ((from->target() == GL_ELEMENT_ARRAY_BUFFER) != (to->target() == GL_ELEMENT_ARRAY_BUFFER)) {
        error(op, "GL_INVALID_OPERATION", "index data goes only between index buffers");
        return;
    }
    if (readOffset < 0 || writeOffset < 0 || size < 0) {
        error(op, "GL_INVALID_VALUE", "negative offset or size");
        return;
    }
    // Both are held until the function returns, across the size queries and the copy, which all go
    // through these two targets in GL.
    const LazyBinding lazyRead(*this, readTarget);
    const LazyBinding lazyWrite(*this, writeTarget);
    GLint64 readSize = 0, writeSize = 0;
    glGetBufferParameteri64v(readTarget, GL_BUFFER_SIZE, &readSize);
    glGetBufferParameteri64v(writeTarget, GL_BUFFER_SIZE, &writeSize);
    if (readOffset + size > readSize || writeOffset + size > writeSize) {
        error(op, "GL_INVALID_VALUE", "a range runs past its buffer's end");
        return;
    }
    // Two ranges overlap when each begins before the other ends. With a size of 16, reading at 0
    // and writing at 16 only touch and are allowed, while writing at 8 is refused.
    if (from == to && readOffset < writeOffset + size && writeOffset < readOffset + size) {
        error(op, "GL_INVALID_VALUE", "the ranges overlap in one buffer");
        return;
    }
    // A copy of no bytes is valid and has passed the checks, but there is nothing for GL to do.
    if (size > 0)
        glCopyBufferSubData(readTarget, writeTarget, readOffset, writeOffset, size);
}

} // namespace nimbo
