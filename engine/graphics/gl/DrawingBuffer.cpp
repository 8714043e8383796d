/*
 * Draws one texture as a quad onto a context's default framebuffer. Building a DrawingBuffer makes
 * its context current, uploads one of two fixed quads and reads the viewport limit. draw() then
 * finds the canvas box, swaps in a clipped quad when the box goes past that limit, and draws with
 * the program that getBlitProgram keeps on the root context. Most state changes go through
 * GLStateCache, so its record stays in step with GL. The destructors delete GL names without
 * switching context, so a context that knows those names must already be current.
 */
#include "engine/graphics/gl/DrawingBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/gl/TexturedQuad.h"
#include "engine/runtime/base/Logger.h"

namespace nimbo {

namespace {

const char* kVertexSource =
    "attribute vec4 a_position; attribute vec2 a_coord; varying vec2 v_coord; void main() { gl_Position = "
    "a_position; v_coord = a_coord; }";
const char* kFragmentSource =
    "precision mediump float; varying vec2 v_coord; uniform sampler2D texture; void main() { gl_FragColor = "
    "texture2D(texture, v_coord); }";

// x, y, u, v per vertex, drawn as a strip.
const GLfloat kQuadFlipped[16] = {-1, 1, 0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1};
// The two quads differ only in v: at the top edge (y = 1) the flipped one reads v = 0 and the
// upright one v = 1.
const GLfloat kQuadUpright[16] = {-1, 1, 0, 1, -1, -1, 0, 0, 1, 1, 1, 1, 1, -1, 1, 0};

} // namespace

// --- BlitProgram ------------------------------------------------------------------

BlitProgram::~BlitProgram() {
    // GL only marks a shader for deletion while a program still has it attached, so the program
    // goes first.
    if (program_)
        glDeleteProgram(program_);
    if (vertexShader_)
        glDeleteShader(vertexShader_);
    if (fragmentShader_)
        glDeleteShader(fragmentShader_);
}

bool BlitProgram::build() {
    // getBlitProgram calls this once, when it creates the object, so a failed build is not tried
    // again and draw() keeps returning early.
    if (usable_)
        return true;
    vertexShader_ = DrawingBuffer::createShader(GL_VERTEX_SHADER, kVertexSource);
    if (!vertexShader_) {
        Logger::log(LOG_ERROR, "DrawingBuffer create GL_VERTEX_SHADER failed");
        return false;
    }
    fragmentShader_ = DrawingBuffer::createShader(GL_FRAGMENT_SHADER, kFragmentSource);
    if (!fragmentShader_) {
        Logger::log(LOG_ERROR, "DrawingBuffer create GL_FRAGMENT_SHADER failed");
        return false;
    }
    program_ = glCreateProgram();
    if (!program_) {
        Logger::log(LOG_ERROR, "DrawingBuffer create program failed");
        return false;
    }
    glAttachShader(program_, vertexShader_);
    glAttachShader(program_, fragmentShader_);
    glLinkProgram(program_);
    GLint linked = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (linked != 1) {
        Logger::log(LOG_ERROR, "DrawingBuffer linkProgram failed");
        return false;
    }
    position_ = glGetAttribLocation(program_, "a_position");
    coord_ = glGetAttribLocation(program_, "a_coord");
    // glGetAttribLocation answers -1 for a name that is not an active attribute. Both locations
    // must be found, because setup() and draw() cast them to unsigned once usable() is true.
    usable_ = position_ >= 0 && coord_ >= 0;
    if (!usable_)
        Logger::log(LOG_ERROR, "DrawingBuffer linkProgram failed");
    return usable_;
}

// --- DrawingBuffer ----------------------------------------------------------------

GLuint DrawingBuffer::createShader(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    if (!shader)
        return 0;
    const GLint length = static_cast<GLint>(std::strlen(source));
    glShaderSource(shader, 1, &source, &length);
    glCompileShader(shader);
    GLint compiled = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != 1) {
        // Zeroed, so the message prints as an empty string when GL writes no log.
        char log[201] = {0};
        GLsizei written = 0;
        glGetShaderInfoLog(shader, 200, &written, log);
        Logger::log(LOG_WARNING, "DrawingBuffer::createShader fail: %s", log);
        // Deleted here because the caller gets 0 and has no name left to delete.
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

DrawingBuffer::DrawingBuffer(GLContext* context, bool flip) : context_(context), flip_(flip) {
    setup();
}

DrawingBuffer::~DrawingBuffer() {
    if (quadBuffer_)
        GLStateCache::deleteBuffer(quadBuffer_);
    if (clippedQuadBuffer_)
        GLStateCache::deleteBuffer(clippedQuadBuffer_);
}

void DrawingBuffer::setup() {
    // Has to come first: getBlitProgram may compile the program, and the names and state below go
    // to whichever context is current.
    GLContext::makeCurrent(context_);
    BlitProgram* blit = context_->getBlitProgram();
    quadBuffer_ = GLStateCache::genBuffer();
    GLStateCache::bindBuffer(GL_ARRAY_BUFFER, quadBuffer_);
    // Both quads are 16 floats, 64 bytes, so one size serves either. The choice is made here once,
    // and a later change of flip needs a new DrawingBuffer.
    glBufferData(GL_ARRAY_BUFFER, sizeof kQuadFlipped, flip_ ? kQuadFlipped : kQuadUpright, GL_STATIC_DRAW);
    // The largest width and height GL takes for a viewport, which draw() compares with the canvas
    // box.
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport_);
    GLStateCache::clearColor(0, 0, 0, 0);
    GLStateCache::enable(GL_CULL_FACE);
    GLStateCache::cullFace(GL_BACK);
    GLStateCache::disable(GL_DEPTH_TEST);
    GLStateCache::disable(GL_SCISSOR_TEST);
    GLStateCache::disable(GL_STENCIL_TEST);
    GLStateCache::disable(GL_BLEND);
    if (blit && blit->usable()) {
        GLStateCache::enableVertexAttribArray(static_cast<GLuint>(blit->positionLocation()));
        GLStateCache::enableVertexAttribArray(static_cast<GLuint>(blit->coordLocation()));
    }
    GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, context_->getDefaultFramebuffer());
}

void DrawingBuffer::draw() {
    GLContext::makeCurrent(context_);
    BlitProgram* blit = context_->getBlitProgram();
    if (!blit || !blit->usable() || !quadBuffer_)
        return;
    // The screen context may also be drawn on by a WebGL context: whatever
    // this draw changes of the record is put back afterwards.
    GLStateCache::Saved saved;
    GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, context_->getDefaultFramebuffer());
    // The canvas shows at its style box, as the page laid it out; the rest of
    // the drawable is cleared.
    ScreenMetrics::Rect box = ScreenMetrics::canvasBox();
    // Metrics that place no canvas yet: the whole drawable shows it. A box
    // the page sized to nothing shows nothing.
    if (box.width <= 0 || box.height <= 0) {
        box = ScreenMetrics::hasSizedBox() ? ScreenMetrics::Rect{0, 0, 0, 0}
                                           : ScreenMetrics::Rect{0, 0, ScreenMetrics::getPixelWidth(),
                                                                 ScreenMetrics::getPixelHeight()};
    }
    // A box larger than GL's viewport takes (a page's lengths of millions of
    // points) is drawn as the part of it the drawable shows, with the
    // texture's part under it; a box wholly outside shows nothing.
    GLuint quad = quadBuffer_;
    // The offsets are checked as well as the sizes, so a small box placed very far away also takes
    // the clipping path.
    const bool fits = box.width <= maxViewport_[0] && box.height <= maxViewport_[1] &&
                      std::abs(box.x) <= maxViewport_[0] && std::abs(box.y) <= maxViewport_[1];
    if (!fits) {
        const ScreenMetrics::Rect whole = box;
        const int x0 = std::max(whole.x, 0), y0 = std::max(whole.y, 0);
        const int x1 = std::min(whole.x + whole.width, ScreenMetrics::getPixelWidth());
        const int y1 = std::min(whole.y + whole.height, ScreenMetrics::getPixelHeight());
        box = x1 > x0 && y1 > y0 ? ScreenMetrics::Rect{x0, y0, x1 - x0, y1 - y0}
                                 : ScreenMetrics::Rect{0, 0, 0, 0};
        // Gives the fraction of the box at which a drawable pixel lies. With a box at x = -9000,
        // 20000 wide, on a drawable 1000 wide, x0 = 0 and x1 = 1000, so u0 = 9000 / 20000 = 0.45
        // and u1 = 10000 / 20000 = 0.5. The subtraction and division are done in double and
        // narrowed to float last.
        const auto part = [](int from, int at, int size) {
            return static_cast<GLfloat>((static_cast<double>(at) - from) / size);
        };
        const GLfloat u0 = part(whole.x, x0, whole.width), u1 = part(whole.x, x1, whole.width);
        GLfloat v0 = part(whole.y, y0, whole.height), v1 = part(whole.y, y1, whole.height);
        // v0 belongs to the bottom edge and v1 to the top. For a flipped texture they are
        // mirrored: a bottom edge at 0.25 of the box samples v = 0.75.
        if (flip_) {
            v0 = 1 - v0;
            v1 = 1 - v1;
        }
        // Top-left, bottom-left, top-right, bottom-right, as the whole quad.
        const GLfloat clipped[16] = {-1, 1, u0, v1, -1, -1, u0, v0, 1, 1, u1, v1, 1, -1, u1, v0};
        // Created the first time a box has to be clipped, then refilled on each later clipped
        // draw.
        if (!clippedQuadBuffer_)
            clippedQuadBuffer_ = GLStateCache::genBuffer();
        quad = clippedQuadBuffer_;
        GLStateCache::bindBuffer(GL_ARRAY_BUFFER, quad);
        glBufferData(GL_ARRAY_BUFFER, sizeof clipped, clipped, GL_STREAM_DRAW);
    }
    GLStateCache::viewport(box.x, box.y, box.width, box.height);
    GLStateCache::disable(GL_DEPTH_TEST);
    // glClear is bounded by the scissor but not by the viewport, so with the scissor off the clear
    // below reaches the drawable outside the box too, even when the box is 0 by 0.
    GLStateCache::disable(GL_SCISSOR_TEST);
    GLStateCache::disable(GL_STENCIL_TEST);
    GLStateCache::disable(GL_BLEND);
    GLStateCache::disable(GL_CULL_FACE);
    GLStateCache::activeTexture(GL_TEXTURE0);
    GLStateCache::bindTexture(GL_TEXTURE_2D, texture_);
    // vertexAttribPointer takes the buffer bound at the time of the call, so the quad is bound
    // before the two pointers are set.
    GLStateCache::bindBuffer(GL_ARRAY_BUFFER, quad);
    GLStateCache::useProgram(blit->program());
    const auto position = static_cast<GLuint>(blit->positionLocation());
    const auto coord = static_cast<GLuint>(blit->coordLocation());
    GLStateCache::vertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
    // Each vertex is four floats, 16 bytes; u and v start after x and y, at byte 8.
    GLStateCache::vertexAttribPointer(coord, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
    GLStateCache::enableVertexAttribArray(position);
    GLStateCache::enableVertexAttribArray(coord);
    glClear(GL_COLOR_BUFFER_BIT);
    // True when the texture's known size equals the viewport's. An unknown size of 0, 0 cannot
    // match a box that has any area.
    drawTexturedQuad(linearWidth_ == box.width && linearHeight_ == box.height);
    saved.restore();
}

} // namespace nimbo
