/*
 * Draws a fading logo quad into the screen framebuffer with direct GL calls. Each draw that gets
 * past the early exits advances timer_ by dt, and timer_, alpha_ and running_ together decide the
 * opacity and when the show is over; onGameRunning and onResume change these fields for the next
 * draw to act on. The GL objects are made by the first draw that finds no logo texture, and a
 * failure there keeps the splash off for the life of the object. Around the quad, draw reads the
 * earlier bindings, capabilities and viewport from the GLStateCache record and sets them again.
 */
#include "engine/graphics/NimboSplash.h"

#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/image/ImageCodec.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "platform/gl/TextureSampling.h"

#include <algorithm>

namespace nimbo {

namespace {

// The built-in logo (engine/graphics/resources/nimbo-logo.png), embedded
// at build time.
const unsigned char kLogoPng[] = {
#include "engine/graphics/NimboLogo.inc"
};

// The blit program's vertex shader: the quad arrives in clip space.
const char* const kVertexShader =
    "attribute vec4 a_position; attribute vec2 a_coord; varying vec2 v_coord; void main() { gl_Position = "
    "a_position; v_coord = a_coord; }";

// The sampler is never assigned, so it keeps GL's initial value 0 and reads texture unit 0; draw
// has to bind the logo there. All four channels are scaled by u_alpha, so colour fades along with
// opacity.
const char* const kFragmentShader = "precision mediump float; varying vec2 v_coord; uniform sampler2D "
                                    "texture; uniform float u_alpha; void main() { "
                                    "gl_FragColor = texture2D(texture, v_coord) * u_alpha; }";

// Returns 0 when the shader cannot be created or compiled; a shader that failed to compile is
// deleted here, so the caller has nothing to clean up.
GLuint compile(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    if (!shader)
        return 0;
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

void setCapability(GLenum cap, bool on) {
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}

} // namespace

const unsigned char* NimboSplash::logoPng(std::size_t* length) {
    if (length)
        *length = sizeof kLogoPng;
    return kLogoPng;
}

// The option is read once, here. Without bit 0 timer_ stays at -1, which draw takes as idle, so
// with the value 2 nothing shows until a resume after a pause.
NimboSplash::NimboSplash() : mode_(RuntimeOptions::getInt("nimbo.logo", 0)) {
    if (mode_ & 1)
        timer_ = 0;
}

NimboSplash::~NimboSplash() {
    releaseGL();
}

const char* NimboSplash::fragmentShaderSource() const {
    return kFragmentShader;
}

// Sets the level the fade starts from. If the game runs at timer_ 0.5, the logo still finishes its
// fade-in and hold up to 2, then alpha_ drops by dt per draw and reaches zero about a second
// later.
void NimboSplash::onGameRunning() {
    alpha_ = 1;
    running_ = true;
}

void NimboSplash::onResume() {
    if (!(mode_ & 2)) {
        // The GL objects may have been lost in the background.
        releaseGL();
        return;
    }
    if (!paused_)
        return;
    alpha_ = 1;
    // 5 lies past kHoldEnd, so the fade-in and hold are skipped and the logo starts fading at
    // once. The background is no longer cleared, which leaves the game's picture visible around
    // it.
    timer_ = 5;
    clearBackground_ = false;
    paused_ = false;
    quadLeft_ = -1;
    quadBottom_ = -1;
}

void NimboSplash::releaseGL() {
    if (logoTexture_)
        glDeleteTextures(1, &logoTexture_);
    if (vertexBuffer_)
        glDeleteBuffers(1, &vertexBuffer_);
    if (program_)
        glDeleteProgram(program_);
    if (vertexShader_)
        glDeleteShader(vertexShader_);
    if (fragmentShader_)
        glDeleteShader(fragmentShader_);
    // Zeroed names make a second call harmless and tell draw, through logoTexture_, to build
    // everything again.
    logoTexture_ = vertexBuffer_ = program_ = vertexShader_ = fragmentShader_ = 0;
    positionLocation_ = coordLocation_ = alphaLocation_ = -1;
}

bool NimboSplash::createGL() {
    // Shared exit for each failed step: releaseGL skips names that are still 0, so it can be
    // called however far creation got.
    auto fail = [this](const char* message) {
        Logger::log(LOG_ERROR, "%s", message);
        Logger::log(LOG_ERROR, "NimboSplash: the logo is not shown");
        releaseGL();
        failed_ = true;
        return false;
    };
    int width = 0, height = 0;
    std::uint8_t* pixels = ImageCodec::decodeMemory(kLogoPng, sizeof kLogoPng, &width, &height,
                                                    GL_UNSIGNED_BYTE, 4, true, false);
    if (!pixels)
        return fail("NimboSplash decode logo failed");
    glGenTextures(1, &logoTexture_);
    glBindTexture(GL_TEXTURE_2D, logoTexture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // glTexImage2D has copied the pixels by the time it returns, so they can be freed at once.
    ImageCodec::freePixels(pixels);
    platform::setTextureSampling(GL_LINEAR);
    logoWidth_ = width;
    logoHeight_ = height;

    vertexShader_ = compile(GL_VERTEX_SHADER, kVertexShader);
    if (!vertexShader_)
        return fail("NimboSplash create GL_VERTEX_SHADER failed");
    fragmentShader_ = compile(GL_FRAGMENT_SHADER, fragmentShaderSource());
    if (!fragmentShader_)
        return fail("NimboSplash create GL_FRAGMENT_SHADER failed");
    program_ = glCreateProgram();
    if (!program_)
        return fail("NimboSplash create program failed");
    glAttachShader(program_, vertexShader_);
    glAttachShader(program_, fragmentShader_);
    glLinkProgram(program_);
    GLint linked = GL_FALSE;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE)
        return fail("NimboSplash linkProgram failed");

    glGenBuffers(1, &vertexBuffer_);
    positionLocation_ = glGetAttribLocation(program_, "a_position");
    coordLocation_ = glGetAttribLocation(program_, "a_coord");
    alphaLocation_ = glGetUniformLocation(program_, "u_alpha");
    // Only the attributes are required. A fragment shader without u_alpha gives location -1, which
    // glUniform1f silently ignores.
    if (positionLocation_ < 0 || coordLocation_ < 0)
        return fail("NimboSplash linkProgram failed");

    const float W = static_cast<float>(ScreenMetrics::getPixelWidth());
    const float H = static_cast<float>(ScreenMetrics::getPixelHeight());
    // Clip space is 2 units wide, so 0.6 is 30 % of the width. At 1920x1080 the width is 0.6 *
    // 1080 / 1920 = 0.3375 units, or 324 pixels, 30 % of 1080; the factor W / H in the height
    // undoes the stretch of clip space. With an unknown screen size the divisions are skipped and
    // the quad keeps its earlier size.
    if (W > 0 && H > 0) {
        // 30 % of the shorter side wide, aspect kept, centred.
        quadWidth_ = W < H ? 0.6f : 0.6f * H / W;
        quadHeight_ = quadWidth_ * static_cast<float>(logoHeight_) / static_cast<float>(logoWidth_) * W / H;
    }
    quadLeft_ = -quadWidth_ / 2;
    quadBottom_ = -quadHeight_ / 2;
    return true;
}

void NimboSplash::draw(RuntimeGLContext* screen, float dt) {
    lastDrawnAlpha_ = -1;
    if (mode_ == 0 || failed_) {
        releaseGL();
        return;
    }
    // alpha_ starts at 0, so without the test of running_ the splash would count as faded at its
    // very first draw.
    const bool faded = alpha_ <= 0 && running_;
    if (timer_ < 0 || faded) {
        // With bit 1 the objects stay for the next resume; otherwise they go as soon as the show
        // is over.
        if (!(mode_ & 2))
            releaseGL();
        return;
    }
    // Tests the time before this frame's step, so the frame that crosses kHoldEnd is still drawn
    // with the full alpha_.
    if (timer_ >= kHoldEnd)
        alpha_ -= dt;
    timer_ += dt;
    if (!screen)
        return;

    screen->makeCurrent();
    auto* gl = dynamic_cast<GLContext*>(screen);
    const GLStateCache* record = GLStateCache::current();
    // Without a record for the context, a default-constructed one supplies the values to go back
    // to.
    GLStateCache fallback;
    if (!record)
        record = &fallback;
    const GLuint keptArrayBuffer = record->arrayBuffer();
    const GLuint keptFramebuffer = record->framebuffer();
    const GLuint keptTexture = record->unit(0).names[GLStateCache::SLOT_2D];
    const GLuint keptProgram = record->program();
    const bool keptBlend = record->capability(GLStateCache::CAP_BLEND);
    const bool keptStencil = record->capability(GLStateCache::CAP_STENCIL_TEST);
    const bool keptDepth = record->capability(GLStateCache::CAP_DEPTH_TEST);
    const GLint* keptViewport = record->viewportBox();
    const std::int32_t keptUnit = record->activeUnit();
    // Unit 0 must be active before createGL and the logo's bind, since both act on the active unit
    // and the shader samples unit 0.
    if (keptUnit != 0)
        glActiveTexture(GL_TEXTURE0);

    if (!logoTexture_) {
        if (!createGL()) {
            if (keptUnit != 0)
                glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(keptUnit));
            glBindTexture(GL_TEXTURE_2D, keptTexture);
            return;
        }
        // createGL has just centred the quad; after a resume it belongs in the bottom-left corner,
        // so the position is set again.
        if (!clearBackground_) {
            quadLeft_ = -1;
            quadBottom_ = -1;
        }
    }
    // The locations are known only once the program is linked, so the attributes are saved here
    // and not with the rest of the state.
    const GLint positionLoc = positionLocation_, coordLoc = coordLocation_;
    const int attribCount = record->vertexAttribCount();
    const GLStateCache::VertexAttrib noAttrib;
    const GLStateCache::VertexAttrib keptPosition =
        positionLoc < attribCount ? record->vertexAttrib(positionLoc) : noAttrib;
    const GLStateCache::VertexAttrib keptCoord =
        coordLoc < attribCount ? record->vertexAttrib(coordLoc) : noAttrib;

    glBindFramebuffer(GL_FRAMEBUFFER, gl ? gl->getDefaultFramebuffer() : 0);
    int pixelWidth = ScreenMetrics::getPixelWidth(), pixelHeight = ScreenMetrics::getPixelHeight();
    // Until the screen metrics are known, the context's own size serves for the viewport.
    if ((pixelWidth <= 0 || pixelHeight <= 0) && gl) {
        pixelWidth = gl->width;
        pixelHeight = gl->height;
    }
    glViewport(0, 0, pixelWidth, pixelHeight);
    if (clearBackground_) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    if (!keptBlend)
        glEnable(GL_BLEND);
    if (keptStencil)
        glDisable(GL_STENCIL_TEST);
    if (keptDepth)
        glDisable(GL_DEPTH_TEST);

    const float l = quadLeft_, b = quadBottom_, w = quadWidth_, h = quadHeight_;
    // Four corners of x, y, u, v in strip order: bottom-left, top-left, bottom-right, top-right. v
    // is 0 at the top edge because the first row uploaded lies at v = 0. A vertex takes 16 bytes,
    // with the texture coordinates at byte 8.
    const float vertices[16] = {l, b, 0, 1, l, b + h, 0, 0, l + w, b, 1, 1, l + w, b + h, 1, 0};
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
    glBindTexture(GL_TEXTURE_2D, logoTexture_);
    glUseProgram(program_);
    glEnableVertexAttribArray(static_cast<GLuint>(positionLoc));
    glEnableVertexAttribArray(static_cast<GLuint>(coordLoc));
    glVertexAttribPointer(static_cast<GLuint>(positionLoc), 2, GL_FLOAT, GL_FALSE, 16, nullptr);
    glVertexAttribPointer(static_cast<GLuint>(coordLoc), 2, GL_FLOAT, GL_FALSE, 16,
                          reinterpret_cast<const void*>(8));
    // Uses the advanced timer: 0.25 gives opacity 0.25, 1.5 gives 1, and anything past 2 takes
    // alpha_.
    float u = alpha_;
    if (timer_ <= kFadeInEnd)
        u = timer_;
    else if (timer_ <= kHoldEnd)
        u = 1;
    // A fade that has run past zero shows nothing rather than a negative
    // colour.
    u = std::clamp(u, 0.0f, 1.0f);
    glUniform1f(alphaLocation_, u);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    lastDrawnAlpha_ = u;

    glUseProgram(keptProgram);
    auto restoreAttrib = [](GLint loc, const GLStateCache::VertexAttrib& a) {
        if (loc < 0)
            return;
        if (a.enabled) {
            // glVertexAttribPointer captures the buffer bound at that moment, so the attribute's
            // own buffer is bound first. The general array buffer binding can therefore only be
            // restored after both attributes.
            glBindBuffer(GL_ARRAY_BUFFER, a.buffer);
            glVertexAttribPointer(static_cast<GLuint>(loc), a.size, a.type, a.normalized ? GL_TRUE : GL_FALSE,
                                  a.stride, a.pointer);
        } else {
            glDisableVertexAttribArray(static_cast<GLuint>(loc));
        }
    };
    restoreAttrib(positionLoc, keptPosition);
    restoreAttrib(coordLoc, keptCoord);
    glBindBuffer(GL_ARRAY_BUFFER, keptArrayBuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, keptFramebuffer);
    // A recorded box with no area is not applied; the overlay's viewport then stays.
    if (keptViewport[2] > 0 && keptViewport[3] > 0)
        glViewport(keptViewport[0], keptViewport[1], keptViewport[2], keptViewport[3]);
    // Must come before the active unit is switched back, because the kept texture was read from
    // unit 0.
    glBindTexture(GL_TEXTURE_2D, keptTexture);
    if (clearBackground_) {
        const GLfloat* c = record->clearColorValue();
        glClearColor(c[0], c[1], c[2], c[3]);
    }
    if (keptUnit != 0)
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(keptUnit));
    setCapability(GL_BLEND, keptBlend);
    setCapability(GL_STENCIL_TEST, keptStencil);
    setCapability(GL_DEPTH_TEST, keptDepth);
}

} // namespace nimbo
