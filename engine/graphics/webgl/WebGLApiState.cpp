// The WebGL operations that bind objects, set GL state, set uniforms and
// constant attributes, attach and delete objects and draw. Each keeps the
// context's own records and the state record in step with what it sends to GL.
#include <GLES3/gl31.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/graphics/CanvasElement.h"
#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/image/ImageCache.h"
#include "engine/graphics/webgl/ShaderRewrite.h"
#include "engine/graphics/webgl/ShaderSourceCheck.h"
#include "engine/graphics/webgl/ShaderValidator.h"
#include "engine/graphics/webgl/WebGLExtension.h"
#include "engine/graphics/webgl/WebGLRenderingContext.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/core/NativeContext.h"

namespace nimbo {

namespace {

bool validAlignment(GLint v) {
    return v == 1 || v == 2 || v == 4 || v == 8;
}

bool validTextureTarget(GLenum target, int version) {
    return target == GL_TEXTURE_2D || target == GL_TEXTURE_CUBE_MAP ||
           (version >= 2 && (target == GL_TEXTURE_3D || target == GL_TEXTURE_2D_ARRAY));
}

} // namespace

// --- helpers ------------------------------------------------------------------------------

bool WebGLRenderingContext::drawsToScreenDefault() const {
    if (!glContext_ || glContext_->getParent())
        return false;
    // The screen is placed by the screen canvas's metrics: a canvas that is
    // not (yet) the screen canvas draws in its own pixels from the origin.
    if (canvas() && !canvas()->isScreenCanvas())
        return false;
    const GLStateCache* record = glContext_->stateCache();
    return record && record->framebuffer() == defaultFramebuffer_;
}

void WebGLRenderingContext::markScreenContent() {
    if (!glContext_ || boundFramebuffer)
        return;
    multisample_.dirty = true;
    if (!glContext_->getParent()) {
        glContext_->setDrawn(true);
        return;
    }
    // Its own drawing buffer was drawn: the next shown frame ends this one.
    glContext_->setDrawn(true);
    // A context drawing into its own texture while the screen shows that
    // texture: the screen has something new to show.
    GLContext* screen = glContext_->root();
    if (screen && screen->owner() == this)
        screen->setDrawn(true);
}

bool WebGLRenderingContext::startNextFrame() {
    // A canvas outside the document is never shown, so nothing ends its frame.
    const bool shown = !glContext_ || !glContext_->getParent() || !canvas() || canvas()->inDocument();
    if (!shown || preservesDrawingBuffer() || !glContext_)
        return true;
    // A canvas of the page's composed picture keeps showing what it drew
    // until it draws again, while another layer may change meanwhile.
    GLContext* screen = glContext_->getParent() ? glContext_->root() : nullptr;
    if (screen && screen->composesPage() && colorTexture_)
        keepShownPicture();
    glContext_->clearDefaultFramebuffer(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT,
                                        defaultFramebuffer_, drawingBufferClearAlpha());
    multisample_.dirty = true;
    return true;
}

void WebGLRenderingContext::registerTexture(WebGLTexture* texture) {
    if (ImageCache* cache = ImageCache::of(runtime_))
        cache->addTexture(texture, glContext_);
}

bool WebGLRenderingContext::checkArray(const char* operation, const void* values, GLsizei count,
                                       GLsizei unit) {
    if (count < 0) {
        error(operation, "GL_INVALID_VALUE", "negative count");
        return false;
    }
    // WebGL takes whole vectors (or matrices) only, at least one.
    if (unit > 0 && (count == 0 || count % unit != 0)) {
        error(operation, "GL_INVALID_VALUE", "array length is not a whole number of vectors");
        return false;
    }
    if (count > 0 && !values) {
        error(operation, "GL_INVALID_VALUE", "no array");
        return false;
    }
    return true;
}

// GL ES takes an attribute or index "pointer" without a bound buffer as an
// address in client memory, which script would then choose. WebGL has no
// client arrays, so such draws are refused. The record knows which attributes
// are enabled and which buffer each was pointed into (a deleted buffer clears
// that), so no GL query is needed.
bool WebGLRenderingContext::programReady(const char* operation) {
    if (currentProgram && currentProgram->isLinked()) {
        if (currentProgram->fragCoordLocation >= 0)
            updateFragCoordMap(*currentProgram);
        return true;
    }
    error(operation, "GL_INVALID_OPERATION",
          currentProgram ? "the program's last link failed" : "no program in use");
    return false;
}

void WebGLRenderingContext::updateFragCoordMap(WebGLProgram& program) {
    // gl_FragCoord counts the drawable's pixels; a canvas drawn straight
    // into the screen sits in it placed and scaled, and its shaders read
    // their own pixels as they do in a browser.
    std::array<float, 4> map{0, 0, 1, 1};
    if (drawsToScreenDefault())
        map = ScreenMetrics::pixelsToCanvas();
    if (map == program.fragCoordMap)
        return;
    program.fragCoordMap = map;
    glUniform4f(program.fragCoordLocation, map[0], map[1], map[2], map[3]);
}

bool WebGLRenderingContext::arraysInBuffers(const char* operation, bool indexed) {
    const GLStateCache* record = GLStateCache::current();
    if (!record)
        return true;
    if (indexed && record->elementArrayBuffer() == 0) {
        error(operation, "GL_INVALID_OPERATION", "no ELEMENT_ARRAY_BUFFER is bound");
        return false;
    }
    const std::int32_t n = record->vertexAttribCount();
    for (std::int32_t i = 0; i < n; ++i) {
        const GLStateCache::VertexAttrib& a = record->vertexAttrib(i);
        if (a.enabled && a.buffer == 0) {
            error(operation, "GL_INVALID_OPERATION", "an enabled vertex attribute has no buffer");
            return false;
        }
    }
    return true;
}

// --- binding --------------------------------------------------------------------------------

void WebGLRenderingContext::activeTexture(GLenum unit) {
    makeCurrent();
    GLStateCache::activeTexture(unit);
}

bool WebGLRenderingContext::usable(const char* operation, const WebGLObject* object) {
    if (!object || !object->isDeleted())
        return true;
    error(operation, "GL_INVALID_OPERATION", "the object was deleted");
    return false;
}

void WebGLRenderingContext::bindBuffer(GLenum target, WebGLBuffer* buffer) {
    makeCurrent();
    if (!usable("bindBuffer", buffer))
        return;
    if (bindBufferTarget(target, buffer))
        return;
    if (buffer && (target == GL_ARRAY_BUFFER || target == GL_ELEMENT_ARRAY_BUFFER)) {
        if (buffer->target() && buffer->target() != target) {
            error("bindBuffer", "GL_INVALID_OPERATION", "the buffer holds the other kind of data");
            return;
        }
        buffer->setTarget(target);
    }
    const GLuint name = buffer ? buffer->name() : 0;
    if (target == GL_ARRAY_BUFFER) {
        boundArrayBuffer = buffer;
        GLStateCache::bindBuffer(target, name);
    } else if (target == GL_ELEMENT_ARRAY_BUFFER) {
        vertexArrayState().elementArrayBuffer = buffer;
        GLStateCache::bindBuffer(target, name);
    } else {
        // GL reports the bad target; nothing to record.
        glBindBuffer(target, name);
    }
}

void WebGLRenderingContext::bindFramebuffer(GLenum target, WebGLFramebuffer* framebuffer) {
    makeCurrent();
    if (bindFramebufferTarget(target, framebuffer))
        return;
    if (target != GL_FRAMEBUFFER) {
        error("bindFramebuffer", "GL_INVALID_ENUM", "invalid target");
        return;
    }
    if (!usable("bindFramebuffer", framebuffer))
        return;
    if (!glContext_)
        return;
    const GLuint name = framebuffer ? framebuffer->name() : defaultFramebuffer_;
    boundFramebuffer = framebuffer;
    GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, name);
    GLContext::applyViewportAndScissor(glContext_, false);
    if (!hasAlpha())
        applyColorMask();
}

void WebGLRenderingContext::bindRenderbuffer(GLenum target, WebGLRenderbuffer* renderbuffer) {
    makeCurrent();
    if (target != GL_RENDERBUFFER) {
        error("bindRenderbuffer", "GL_INVALID_ENUM", "invalid target");
        return;
    }
    if (!usable("bindRenderbuffer", renderbuffer))
        return;
    boundRenderbuffer = renderbuffer;
    if (renderbuffer && renderbuffer->name() != 0)
        renderbuffer->everBound = true;
    GLStateCache::bindRenderbuffer(GL_RENDERBUFFER, renderbuffer ? renderbuffer->name() : 0);
}

void WebGLRenderingContext::bindTexture(GLenum target, WebGLTexture* texture) {
    makeCurrent();
    if (!validTextureTarget(target, version())) {
        error("bindTexture", "GL_INVALID_ENUM", "invalid target");
        return;
    }
    if (texture && static_cast<GLint>(texture->name()) < 0) {
        error("bindTexture", "GL_INVALID_VALUE", "texture id inValid");
        return;
    }
    if (!usable("bindTexture", texture))
        return;
    // A texture is a 2D texture or a cube map for life, from its first bind.
    if (texture && texture->bindTarget != 0 && texture->bindTarget != target) {
        error("bindTexture", "GL_INVALID_OPERATION", "texture was bound to another target");
        return;
    }
    if (texture && texture->name() != 0)
        texture->bindTarget = target;
    const GLuint name = texture ? texture->name() : 0;
    GLStateCache::recordBoundTextureObject(target, texture);
    glBindTexture(target, name);
    GLStateCache::recordBoundTexture(target, name);
    if (ImageCache* cache = ImageCache::of(runtime_))
        cache->onTextureBound(texture);
}

void WebGLRenderingContext::useProgram(WebGLProgram* program) {
    makeCurrent();
    if (program && !program->refusedLink().empty()) {
        error("useProgram", "GL_INVALID_OPERATION", "program did not link");
        return;
    }
    if (!usable("useProgram", program) || programChangeRefused("useProgram", nullptr))
        return;
    if (program && !program->isLinked()) {
        // GL refuses it too; the program in use stays.
        error("useProgram", "GL_INVALID_OPERATION", "program is not linked");
        return;
    }
    ObjectRef<WebGLProgram> previous = currentProgram;
    currentProgram = program;
    GLStateCache::useProgram(program ? program->name() : 0);
    if (previous.get() != program)
        deleteProgramLeftInUse(previous.get());
}

// A program the page deleted while it was in use is deleted in GL only once
// the page has let go of it. Deleting it in GL at once would leave its fate
// to GL's own "in use" rule, which the engine's drawing between the page's
// calls breaks: the engine's own program replaces it for a moment, GL then
// frees it, and putting the page's program back names a program that is gone.
void WebGLRenderingContext::deleteProgramLeftInUse(WebGLProgram* program) {
    if (!program || !program->isDeleted() || !program->name())
        return;
    glDeleteProgram(program->name());
    program->releaseShaders();
    program->dropName();
}

// --- state ------------------------------------------------------------------------------------

void WebGLRenderingContext::blendColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    makeCurrent();
    glBlendColor(red, green, blue, alpha);
}

void WebGLRenderingContext::blendEquation(GLenum mode) {
    makeCurrent();
    if (!blendEquationAllowed(mode)) {
        error("blendEquation", "GL_INVALID_ENUM", "invalid mode");
        return;
    }
    glBlendEquation(mode);
}

void WebGLRenderingContext::blendEquationSeparate(GLenum modeRGB, GLenum modeAlpha) {
    makeCurrent();
    if (!blendEquationAllowed(modeRGB) || !blendEquationAllowed(modeAlpha)) {
        error("blendEquationSeparate", "GL_INVALID_ENUM", "invalid mode");
        return;
    }
    glBlendEquationSeparate(modeRGB, modeAlpha);
}

namespace {

// WebGL refuses a constant colour factor together with a constant alpha
// factor (source against destination).
bool constantColourWithAlpha(GLenum src, GLenum dst) {
    const auto colour = [](GLenum f) { return f == GL_CONSTANT_COLOR || f == GL_ONE_MINUS_CONSTANT_COLOR; };
    const auto alpha = [](GLenum f) { return f == GL_CONSTANT_ALPHA || f == GL_ONE_MINUS_CONSTANT_ALPHA; };
    return (colour(src) && alpha(dst)) || (alpha(src) && colour(dst));
}

// The factors of GL ES 2: a GL ES 3.2 driver underneath takes more (the
// second source's), which WebGL 1 refuses; SRC_ALPHA_SATURATE is a source
// factor only.
bool blendFactor(GLenum f, bool source) {
    switch (f) {
    case GL_ZERO:
    case GL_ONE:
    case GL_SRC_COLOR:
    case GL_ONE_MINUS_SRC_COLOR:
    case GL_DST_COLOR:
    case GL_ONE_MINUS_DST_COLOR:
    case GL_SRC_ALPHA:
    case GL_ONE_MINUS_SRC_ALPHA:
    case GL_DST_ALPHA:
    case GL_ONE_MINUS_DST_ALPHA:
    case GL_CONSTANT_COLOR:
    case GL_ONE_MINUS_CONSTANT_COLOR:
    case GL_CONSTANT_ALPHA:
    case GL_ONE_MINUS_CONSTANT_ALPHA:
        return true;
    case GL_SRC_ALPHA_SATURATE:
        return source;
    default:
        return false;
    }
}

} // namespace

void WebGLRenderingContext::blendFunc(GLenum sfactor, GLenum dfactor) {
    makeCurrent();
    if (!blendFactor(sfactor, true) || !blendFactor(dfactor, false)) {
        error("blendFunc", "GL_INVALID_ENUM", "invalid blend factor");
        return;
    }
    if (constantColourWithAlpha(sfactor, dfactor)) {
        error("blendFunc", "GL_INVALID_OPERATION", "constant colour and constant alpha factors together");
        return;
    }
    GLStateCache::blendFunc(sfactor, dfactor);
}

void WebGLRenderingContext::blendFuncSeparate(GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha,
                                              GLenum dstAlpha) {
    makeCurrent();
    if (!blendFactor(srcRGB, true) || !blendFactor(dstRGB, false) || !blendFactor(srcAlpha, true) ||
        !blendFactor(dstAlpha, false)) {
        error("blendFuncSeparate", "GL_INVALID_ENUM", "invalid blend factor");
        return;
    }
    if (constantColourWithAlpha(srcRGB, dstRGB)) {
        error("blendFuncSeparate", "GL_INVALID_OPERATION",
              "constant colour and constant alpha factors together");
        return;
    }
    GLStateCache::blendFuncSeparate(srcRGB, dstRGB, srcAlpha, dstAlpha);
}

void WebGLRenderingContext::clearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    makeCurrent();
    GLStateCache::clearColor(red, green, blue, alpha);
}

void WebGLRenderingContext::clearDepth(GLfloat depth) {
    makeCurrent();
    clearDepthValue = depth;
    glClearDepthf(depth);
}

void WebGLRenderingContext::clearStencil(GLint s) {
    makeCurrent();
    clearStencilValue = s;
    glClearStencil(s);
}

void WebGLRenderingContext::colorMask(bool red, bool green, bool blue, bool alpha) {
    makeCurrent();
    pageColorMask_[0] = red;
    pageColorMask_[1] = green;
    pageColorMask_[2] = blue;
    pageColorMask_[3] = alpha;
    applyColorMask();
}

void WebGLRenderingContext::applyColorMask() {
    const bool* m = pageColorMask_;
    GLStateCache::colorMask(m[0], m[1], m[2], m[3] && (hasAlpha() || boundFramebuffer));
}

void WebGLRenderingContext::cullFace(GLenum mode) {
    makeCurrent();
    GLStateCache::cullFace(mode);
}

void WebGLRenderingContext::depthFunc(GLenum func) {
    makeCurrent();
    glDepthFunc(func);
}

void WebGLRenderingContext::depthMask(bool flag) {
    makeCurrent();
    depthMaskValue = flag;
    glDepthMask(flag ? GL_TRUE : GL_FALSE);
}

void WebGLRenderingContext::depthRange(GLfloat zNear, GLfloat zFar) {
    makeCurrent();
    if (zNear > zFar) {
        error("depthRange", "GL_INVALID_OPERATION", "near beyond far");
        return;
    }
    glDepthRangef(zNear, zFar);
}

// The nine capabilities of WebGL 1; GL drivers take more (desktop ones among
// them) without complaint.
bool WebGLRenderingContext::isCapability(GLenum capability) {
    switch (capability) {
    case GL_BLEND:
    case GL_CULL_FACE:
    case GL_DEPTH_TEST:
    case GL_DITHER:
    case GL_POLYGON_OFFSET_FILL:
    case GL_SAMPLE_ALPHA_TO_COVERAGE:
    case GL_SAMPLE_COVERAGE:
    case GL_SCISSOR_TEST:
    case GL_STENCIL_TEST:
        return true;
    default:
        return false;
    }
}

void WebGLRenderingContext::disable(GLenum capability) {
    makeCurrent();
    if (capability == GL_RASTERIZER_DISCARD && version() >= 2) {
        discardsPrimitives = false;
        GLStateCache::setRasterizerDiscard(false);
        return;
    }
    if (!isCapability(capability)) {
        error("disable", "GL_INVALID_ENUM", "invalid capability");
        return;
    }
    GLStateCache::disable(capability);
}

void WebGLRenderingContext::enable(GLenum capability) {
    makeCurrent();
    if (capability == GL_RASTERIZER_DISCARD && version() >= 2) {
        discardsPrimitives = true;
        GLStateCache::setRasterizerDiscard(true);
        return;
    }
    if (!isCapability(capability)) {
        error("enable", "GL_INVALID_ENUM", "invalid capability");
        return;
    }
    GLStateCache::enable(capability);
}

void WebGLRenderingContext::disableVertexAttribArray(GLuint index) {
    makeCurrent();
    GLStateCache::disableVertexAttribArray(index);
}

void WebGLRenderingContext::enableVertexAttribArray(GLuint index) {
    makeCurrent();
    GLStateCache::enableVertexAttribArray(index);
}

void WebGLRenderingContext::frontFace(GLenum mode) {
    makeCurrent();
    GLStateCache::frontFace(mode);
}

void WebGLRenderingContext::generateMipmap(GLenum target) {
    makeCurrent();
    if (generateMipmapRules(target))
        return;
    if (target != GL_TEXTURE_2D && target != GL_TEXTURE_CUBE_MAP) {
        error("generateMipmap", "GL_INVALID_ENUM", "invalid target");
        return;
    }
    WebGLTexture* texture = boundTexture(target);
    if (!texture || texture->name() == 0) {
        error("generateMipmap", "GL_INVALID_OPERATION", "no texture bound to the target");
        return;
    }
    // Mipmaps need a level 0 whose sides are powers of two (and, for a cube,
    // six like square faces).
    const GLenum first =
        target == GL_TEXTURE_2D ? GLenum(GL_TEXTURE_2D) : GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X);
    const WebGLTexture::Level* base = texture->levelOf(first, 0);
    bool ok = base && base->width > 0 && (base->width & (base->width - 1)) == 0 &&
              (base->height & (base->height - 1)) == 0 && base->height > 0;
    for (GLenum face = first + 1;
         ok && target == GL_TEXTURE_CUBE_MAP && face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; ++face) {
        const WebGLTexture::Level* l = texture->levelOf(face, 0);
        ok = l && l->width == base->width && l->height == base->height &&
             l->internalFormat == base->internalFormat && l->type == base->type;
    }
    if (!ok) {
        error("generateMipmap", "GL_INVALID_OPERATION", "level 0 is missing or not a power of two in size");
        return;
    }
    if (isDepthFormat(base->internalFormat)) {
        error("generateMipmap", "GL_INVALID_OPERATION", "a depth texture has no mipmaps");
        return;
    }
    // EXT_sRGB leaves sRGB mipmaps to the page, though GL ES 3 would make them.
    if (isSRGBFormat(base->internalFormat)) {
        error("generateMipmap", "GL_INVALID_OPERATION", "an sRGB texture has no generated mipmaps");
        return;
    }
    glGenerateMipmap(target);
    texture->fillMipmaps();
}

void WebGLRenderingContext::hint(GLenum target, GLenum mode) {
    // Hints change nothing on the devices this runs on; GL is not asked.
    // Names WebGL does not know are still refused.
    makeCurrent();
    constexpr GLenum kDerivativeHint = 0x8B8B;
    const bool derivatives =
        target == kDerivativeHint && extensionEnabled(WebGLExtensionObject::kStandardDerivatives);
    if ((target != GL_GENERATE_MIPMAP_HINT && !derivatives) ||
        (mode != GL_FASTEST && mode != GL_NICEST && mode != GL_DONT_CARE)) {
        error("hint", "GL_INVALID_ENUM", "invalid target or mode");
        return;
    }
    if (derivatives)
        derivativeHint_ = mode;
}

void WebGLRenderingContext::lineWidth(GLfloat width) {
    makeCurrent();
    if (std::isnan(width)) {
        error("lineWidth", "GL_INVALID_VALUE", "width is not a number");
        return;
    }
    glLineWidth(width);
}

void WebGLRenderingContext::pixelStorei(GLenum pname, GLint param) {
    makeCurrent();
    if (pixelStore(pname, param))
        return;
    switch (pname) {
    case GL_PACK_ALIGNMENT:
    case GL_UNPACK_ALIGNMENT:
        if (validAlignment(param))
            GLStateCache::pixelStorei(pname, param);
        else
            error("pixelStorei", "GL_INVALID_VALUE", "alignment must be 1, 2, 4 or 8");
        break;
    case webgl::UNPACK_FLIP_Y_WEBGL:
        unpackFlipY = param != 0;
        break;
    case webgl::UNPACK_PREMULTIPLY_ALPHA_WEBGL:
        unpackPremultiplyAlpha = param != 0;
        break;
    case kUnpackColorspaceConversion:
        // Kept and answered: pictures are uploaded as decoded either way.
        if (param == GL_NONE || param == kBrowserDefault)
            unpackColorspaceConversion = static_cast<GLenum>(param);
        else
            error("pixelStorei", "GL_INVALID_VALUE", "invalid colorspace conversion");
        break;
    default:
        error("pixelStorei", "GL_INVALID_ENUM", "invalid parameter name");
        break;
    }
}

void WebGLRenderingContext::polygonOffset(GLfloat factor, GLfloat units) {
    makeCurrent();
    glPolygonOffset(factor, units);
}

void WebGLRenderingContext::sampleCoverage(GLfloat value, bool invert) {
    makeCurrent();
    glSampleCoverage(value, invert ? GL_TRUE : GL_FALSE);
}

void WebGLRenderingContext::stencilFunc(GLenum func, GLint ref, GLuint mask) {
    makeCurrent();
    GLStateCache::stencilFunc(func, ref, mask);
}

void WebGLRenderingContext::stencilFuncSeparate(GLenum face, GLenum func, GLint ref, GLuint mask) {
    makeCurrent();
    glStencilFuncSeparate(face, func, ref, mask);
    GLStateCache::recordStencilFuncSeparate(face, func, ref, mask);
}

void WebGLRenderingContext::stencilMask(GLuint mask) {
    makeCurrent();
    GLStateCache::stencilMask(mask);
}

void WebGLRenderingContext::stencilMaskSeparate(GLenum face, GLuint mask) {
    makeCurrent();
    GLStateCache::stencilMaskSeparate(face, mask);
}

void WebGLRenderingContext::stencilOp(GLenum fail, GLenum zfail, GLenum zpass) {
    makeCurrent();
    GLStateCache::stencilOp(fail, zfail, zpass);
}

void WebGLRenderingContext::stencilOpSeparate(GLenum face, GLenum fail, GLenum zfail, GLenum zpass) {
    makeCurrent();
    glStencilOpSeparate(face, fail, zfail, zpass);
    GLStateCache::recordStencilOpSeparate(face, fail, zfail, zpass);
}

bool WebGLRenderingContext::textureBound(const char* operation, GLenum target) {
    if (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z)
        target = GL_TEXTURE_CUBE_MAP;
    if (target != GL_TEXTURE_2D && target != GL_TEXTURE_CUBE_MAP)
        return true; // GL names the bad target
    const GLStateCache* record = GLStateCache::current();
    const GLenum unit = record ? static_cast<GLenum>(record->activeUnit()) : 0;
    if (GLStateCache::getBoundTexture(unit, target) != 0)
        return true;
    error(operation, "GL_INVALID_OPERATION", "no texture is bound to the target");
    return false;
}

bool WebGLRenderingContext::anisotropyParameter(const char* op, GLenum target, GLenum pname, GLfloat value) {
    if (pname != kTextureMaxAnisotropy || !extensionEnabled(WebGLExtensionObject::kTextureFilterAnisotropic))
        return false;
    // WebGL 2's 3D and 2D array textures filter anisotropically too.
    const bool volume = version() >= 2 && (target == GL_TEXTURE_3D || target == GL_TEXTURE_2D_ARRAY);
    if (target != GL_TEXTURE_2D && target != GL_TEXTURE_CUBE_MAP && !volume)
        error(op, "GL_INVALID_ENUM", "invalid target");
    else if (!(volume ? boundTexture3D(target) : boundTexture(target)))
        error(op, "GL_INVALID_OPERATION", "no texture bound to the target");
    else if (!(value >= 1))
        error(op, "GL_INVALID_VALUE", "the anisotropy is below 1");
    else
        glTexParameterf(target, pname, value);
    return true;
}

void WebGLRenderingContext::texParameterf(GLenum target, GLenum pname, GLfloat param) {
    makeCurrent();
    if (anisotropyParameter("texParameterf", target, pname, param))
        return;
    // A float beyond the integers (or NaN) names no value: it fails the
    // check instead of overflowing the conversion.
    const GLint value = param >= -2147483648.0f && param < 2147483648.0f ? static_cast<GLint>(param) : -1;
    if (!textureParameter("texParameterf", target, pname, value))
        return;
    glTexParameterf(target, pname, param);
}

bool WebGLRenderingContext::textureParameter(const char* op, GLenum target, GLenum pname, GLint param) {
    if (bool allowed = false; textureParameterRules(op, target, pname, param, allowed))
        return allowed;
    if (target != GL_TEXTURE_2D && target != GL_TEXTURE_CUBE_MAP) {
        error(op, "GL_INVALID_ENUM", "invalid target");
        return false;
    }
    bool valid = false;
    switch (pname) {
    case GL_TEXTURE_MIN_FILTER:
        valid = param == GL_NEAREST || param == GL_LINEAR || param == GL_NEAREST_MIPMAP_NEAREST ||
                param == GL_LINEAR_MIPMAP_NEAREST || param == GL_NEAREST_MIPMAP_LINEAR ||
                param == GL_LINEAR_MIPMAP_LINEAR;
        break;
    case GL_TEXTURE_MAG_FILTER:
        valid = param == GL_NEAREST || param == GL_LINEAR;
        break;
    case GL_TEXTURE_WRAP_S:
    case GL_TEXTURE_WRAP_T:
        valid = param == GL_REPEAT || param == GL_CLAMP_TO_EDGE || param == GL_MIRRORED_REPEAT;
        break;
    default:
        error(op, "GL_INVALID_ENUM", "invalid parameter name");
        return false;
    }
    if (!valid) {
        error(op, "GL_INVALID_ENUM", "invalid parameter value");
        return false;
    }
    WebGLTexture* texture = boundTexture(target);
    if (!texture) {
        error(op, "GL_INVALID_OPERATION", "no texture bound to the target");
        return false;
    }
    const auto value = static_cast<GLenum>(param);
    switch (pname) {
    case GL_TEXTURE_MIN_FILTER:
        texture->minFilter = value;
        break;
    case GL_TEXTURE_MAG_FILTER:
        texture->magFilter = value;
        break;
    case GL_TEXTURE_WRAP_S:
        texture->wrapS = value;
        break;
    default:
        texture->wrapT = value;
        break;
    }
    return true;
}

void WebGLRenderingContext::texParameteri(GLenum target, GLenum pname, GLint param) {
    makeCurrent();
    if (anisotropyParameter("texParameteri", target, pname, static_cast<GLfloat>(param)))
        return;
    if (!textureParameter("texParameteri", target, pname, param))
        return;
    glTexParameteri(target, pname, param);
}

GLsizei WebGLRenderingContext::attribComponentSize(GLenum type, bool integer) const {
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
        return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
        return 2;
    case GL_FLOAT:
        return integer ? 0 : 4;
    // WebGL 2 reads 32-bit integers, and as floats halves and the packed
    // 10-bit forms too.
    case GL_INT:
    case GL_UNSIGNED_INT:
        return version() >= 2 ? 4 : 0;
    case GL_HALF_FLOAT:
        return version() >= 2 && !integer ? 2 : 0;
    case GL_INT_2_10_10_10_REV:
    case GL_UNSIGNED_INT_2_10_10_10_REV:
        return version() >= 2 && !integer ? 4 : 0;
    default:
        return 0;
    }
}

void WebGLRenderingContext::vertexAttribPointer(GLuint index, GLint size, GLenum type, bool normalized,
                                                GLsizei stride, GLintptr offset) {
    makeCurrent();
    if (stride < 0 || offset < 0) {
        error("vertexAttribPointer", "GL_INVALID_VALUE", "negative stride or offset");
        return;
    }
    // Everything GL could refuse is refused here first: the state record is
    // written by the call, and draws trust it to say which buffer an
    // attribute reads. Without a buffer GL would take the offset as a
    // client-memory address.
    if (size < 1 || size > 4 || stride > 255) {
        error("vertexAttribPointer", "GL_INVALID_VALUE", "size must be 1 to 4 and stride at most 255");
        return;
    }
    const GLsizei component = attribComponentSize(type, false);
    if (component == 0) {
        error("vertexAttribPointer", "GL_INVALID_ENUM", "invalid type");
        return;
    }
    if ((type == GL_INT_2_10_10_10_REV || type == GL_UNSIGNED_INT_2_10_10_10_REV) && size != 4) {
        error("vertexAttribPointer", "GL_INVALID_OPERATION", "a packed type needs size 4");
        return;
    }
    if (stride % component != 0 || offset % component != 0) {
        error("vertexAttribPointer", "GL_INVALID_OPERATION",
              "stride or offset is not a multiple of the type's size");
        return;
    }
    // Without a buffer only offset 0 is taken (it detaches the attribute
    // from any buffer); draws refuse an enabled attribute without one.
    if ((!boundArrayBuffer || boundArrayBuffer->name() == 0) && offset != 0) {
        error("vertexAttribPointer", "GL_INVALID_OPERATION", "no ARRAY_BUFFER is bound");
        return;
    }
    // The state record's attribute table has GL's limit; GL is asked only
    // without one.
    const GLStateCache* record = GLStateCache::current();
    GLint maxAttribs = record ? record->vertexAttribCount() : 0;
    if (maxAttribs <= 0)
        glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &maxAttribs);
    if (index >= static_cast<GLuint>(maxAttribs)) {
        error("vertexAttribPointer", "GL_INVALID_VALUE", "index out of range");
        return;
    }
    auto& attribBuffers = vertexArrayState().attribBuffers;
    if (attribBuffers.size() < static_cast<std::size_t>(maxAttribs))
        attribBuffers.resize(maxAttribs);
    attribBuffers[index] = boundArrayBuffer;
    GLStateCache::vertexAttribPointer(index, size, type, normalized ? GL_TRUE : GL_FALSE, stride,
                                      reinterpret_cast<const void*>(offset));
}

void WebGLRenderingContext::setRectangle(bool isViewport, GLint x, GLint y, GLsizei width, GLsizei height) {
    makeCurrent();
    const char* operation = isViewport ? "viewport" : "scissor";
    if (width < 0 || height < 0) {
        error(operation, "GL_INVALID_VALUE", "negative width or height");
        return;
    }
    std::int32_t* record = isViewport ? RenderingContext::viewport : RenderingContext::scissor;
    record[0] = x;
    record[1] = y;
    record[2] = width;
    record[3] = height;
    const bool mapped = drawsToScreenDefault();
    if (mapped) {
        const ScreenMetrics::Rect r = ScreenMetrics::mapToPixels(x, y, width, height);
        x = r.x;
        y = r.y;
        width = r.width;
        height = r.height;
    }
    if (isViewport)
        GLStateCache::viewport(x, y, width, height);
    else
        GLStateCache::scissor(x, y, width, height);
    if (glContext_ && glContext_->owner() == this) {
        if (isViewport)
            glContext_->setViewportAppliedScaled(mapped);
        else
            glContext_->setScissorAppliedScaled(mapped);
    }
}

void WebGLRenderingContext::viewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    setRectangle(true, x, y, width, height);
}

void WebGLRenderingContext::scissor(GLint x, GLint y, GLsizei width, GLsizei height) {
    setRectangle(false, x, y, width, height);
}

// --- uniforms and constant attributes -------------------------------------------------------

void WebGLRenderingContext::uniform1f(GLint location, GLfloat x) {
    makeCurrent();
    if (location == -1)
        return; // null: nothing, without error
    glUniform1f(location, x);
}
void WebGLRenderingContext::uniform2f(GLint location, GLfloat x, GLfloat y) {
    makeCurrent();
    if (location == -1)
        return; // null: nothing, without error
    glUniform2f(location, x, y);
}
void WebGLRenderingContext::uniform3f(GLint location, GLfloat x, GLfloat y, GLfloat z) {
    makeCurrent();
    if (location == -1)
        return; // null: nothing, without error
    glUniform3f(location, x, y, z);
}
void WebGLRenderingContext::uniform4f(GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
    makeCurrent();
    if (location == -1)
        return; // null: nothing, without error
    glUniform4f(location, x, y, z, w);
}
void WebGLRenderingContext::uniform1i(GLint location, GLint x) {
    makeCurrent();
    if (location == -1)
        return; // null: nothing, without error
    glUniform1i(location, x);
}
void WebGLRenderingContext::uniform2i(GLint location, GLint x, GLint y) {
    makeCurrent();
    if (location == -1)
        return; // null: nothing, without error
    glUniform2i(location, x, y);
}
void WebGLRenderingContext::uniform3i(GLint location, GLint x, GLint y, GLint z) {
    makeCurrent();
    if (location == -1)
        return; // null: nothing, without error
    glUniform3i(location, x, y, z);
}
void WebGLRenderingContext::uniform4i(GLint location, GLint x, GLint y, GLint z, GLint w) {
    makeCurrent();
    if (location == -1)
        return; // null: nothing, without error
    glUniform4i(location, x, y, z, w);
}

// Whole vectors only: a trailing partial vector is not sent. A negative count
// is refused, so GL is never told to read more than the array holds.
#define NIMBO_UNIFORM_V(NAME, N, TYPE, GLCALL)                                                               \
    void WebGLRenderingContext::NAME(GLint location, const TYPE* values, GLsizei count) {                    \
        makeCurrent();                                                                                       \
        if (!checkArray(#NAME, values, count, (N)))                                                          \
            return;                                                                                          \
        if (location == -1)                                                                                  \
            return;                                                                                          \
        GLCALL(location, count / (N), values);                                                               \
    }
NIMBO_UNIFORM_V(uniform1fv, 1, GLfloat, glUniform1fv)
NIMBO_UNIFORM_V(uniform2fv, 2, GLfloat, glUniform2fv)
NIMBO_UNIFORM_V(uniform3fv, 3, GLfloat, glUniform3fv)
NIMBO_UNIFORM_V(uniform4fv, 4, GLfloat, glUniform4fv)
NIMBO_UNIFORM_V(uniform1iv, 1, GLint, glUniform1iv)
NIMBO_UNIFORM_V(uniform2iv, 2, GLint, glUniform2iv)
NIMBO_UNIFORM_V(uniform3iv, 3, GLint, glUniform3iv)
NIMBO_UNIFORM_V(uniform4iv, 4, GLint, glUniform4iv)
#undef NIMBO_UNIFORM_V

#define NIMBO_UNIFORM_MATRIX(NAME, N, GLCALL)                                                                \
    void WebGLRenderingContext::NAME(GLint location, bool transpose, const GLfloat* values, GLsizei count) { \
        makeCurrent();                                                                                       \
        if (!checkArray(#NAME, values, count, (N) * (N)))                                                    \
            return;                                                                                          \
        if (transpose && version() < 2) {                                                                    \
            error(#NAME, "GL_INVALID_VALUE", "transpose must be false");                                     \
            return;                                                                                          \
        }                                                                                                    \
        if (location == -1)                                                                                  \
            return;                                                                                          \
        GLCALL(location, count / ((N) * (N)), transpose ? GL_TRUE : GL_FALSE, values);                       \
    }
NIMBO_UNIFORM_MATRIX(uniformMatrix2fv, 2, glUniformMatrix2fv)
NIMBO_UNIFORM_MATRIX(uniformMatrix3fv, 3, glUniformMatrix3fv)
NIMBO_UNIFORM_MATRIX(uniformMatrix4fv, 4, glUniformMatrix4fv)
#undef NIMBO_UNIFORM_MATRIX

bool WebGLRenderingContext::attribIndexOk(const char* operation, GLuint index) {
    // Not left to GL: drivers may take more attributes than they announce.
    GLint count = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &count);
    if (index < static_cast<GLuint>(count)) {
        // Every caller sets a value of floats.
        floatValueSet(index);
        return true;
    }
    error(operation, "GL_INVALID_VALUE", "no such vertex attribute");
    return false;
}

void WebGLRenderingContext::vertexAttrib1f(GLuint index, GLfloat x) {
    makeCurrent();
    if (attribIndexOk("vertexAttrib1f", index))
        glVertexAttrib1f(index, x);
}
void WebGLRenderingContext::vertexAttrib2f(GLuint index, GLfloat x, GLfloat y) {
    makeCurrent();
    if (attribIndexOk("vertexAttrib2f", index))
        glVertexAttrib2f(index, x, y);
}
void WebGLRenderingContext::vertexAttrib3f(GLuint index, GLfloat x, GLfloat y, GLfloat z) {
    makeCurrent();
    if (attribIndexOk("vertexAttrib3f", index))
        glVertexAttrib3f(index, x, y, z);
}
void WebGLRenderingContext::vertexAttrib4f(GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
    makeCurrent();
    if (attribIndexOk("vertexAttrib4f", index))
        glVertexAttrib4f(index, x, y, z, w);
}

#define NIMBO_VERTEX_ATTRIB_V(NAME, N, GLCALL)                                                               \
    void WebGLRenderingContext::NAME(GLuint index, const GLfloat* values, GLsizei count) {                   \
        makeCurrent();                                                                                       \
        if (!attribIndexOk(#NAME, index))                                                                    \
            return;                                                                                          \
        if (values && count >= (N))                                                                          \
            GLCALL(index, values);                                                                           \
        else                                                                                                 \
            error(#NAME, "GL_INVALID_VALUE", "array too short");                                             \
    }
NIMBO_VERTEX_ATTRIB_V(vertexAttrib1fv, 1, glVertexAttrib1fv)
NIMBO_VERTEX_ATTRIB_V(vertexAttrib2fv, 2, glVertexAttrib2fv)
NIMBO_VERTEX_ATTRIB_V(vertexAttrib3fv, 3, glVertexAttrib3fv)
NIMBO_VERTEX_ATTRIB_V(vertexAttrib4fv, 4, glVertexAttrib4fv)
#undef NIMBO_VERTEX_ATTRIB_V

// --- shaders and programs -----------------------------------------------------------------------

void WebGLRenderingContext::attachShader(WebGLProgram* program, WebGLShader* shader) {
    makeCurrent();
    if (!program || !shader) {
        Logger::log(LOG_ERROR, "%s attachShader error", "attachShader");
        return;
    }
    if (!program->attachShader(shader))
        Logger::log(LOG_ERROR, "%s attachShader error", "attachShader");
    glAttachShader(program->name(), shader->name());
}

void WebGLRenderingContext::detachShader(WebGLProgram* program, WebGLShader* shader) {
    makeCurrent();
    if (!program || !shader) {
        Logger::log(LOG_ERROR, "%s detachShader error", "detachShader");
        return;
    }
    // Detaching may let GL delete a deleted shader: its name is read first.
    const GLuint name = shader->name();
    if (!program->detachShader(shader))
        Logger::log(LOG_ERROR, "%s detachShader error", "detachShader");
    glDetachShader(program->name(), name);
}

void WebGLRenderingContext::bindAttribLocation(WebGLProgram* program, GLuint index, const std::string& name) {
    makeCurrent();
    if (!program)
        return;
    if (const char* why = checkShaderName(name, maxIdentifierLength(version()))) {
        error("bindAttribLocation", "GL_INVALID_VALUE", why);
        return;
    }
    if (isReservedShaderName(name)) {
        error("bindAttribLocation", "GL_INVALID_OPERATION", "names beginning with webgl_ are reserved");
        return;
    }
    glBindAttribLocation(program->name(), index, name.c_str());
    // The program's shaders are not known yet: the name its GLSL ES 1.00
    // shaders give the driver is bound too (no page's shader has it).
    if (const std::string renamed = driverShaderName(name); renamed != name)
        glBindAttribLocation(program->name(), index, renamed.c_str());
}

namespace {

// The limits a shader's built-in constants show, as getParameter answers
// them.
const ShaderLimits& shaderLimits() {
    // The same GL for every context of the process.
    static const ShaderLimits limits = [] {
        ShaderLimits l;
        int vertexOutputs = l.maxVertexOutputVectors * 4, fragmentInputs = l.maxFragmentInputVectors * 4;
        const std::pair<GLenum, int*> asked[] = {
            {GL_MAX_VERTEX_ATTRIBS, &l.maxVertexAttribs},
            {GL_MAX_VERTEX_UNIFORM_VECTORS, &l.maxVertexUniformVectors},
            {GL_MAX_VARYING_VECTORS, &l.maxVaryingVectors},
            {GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, &l.maxVertexTextureImageUnits},
            {GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &l.maxCombinedTextureImageUnits},
            {GL_MAX_TEXTURE_IMAGE_UNITS, &l.maxTextureImageUnits},
            {GL_MAX_FRAGMENT_UNIFORM_VECTORS, &l.maxFragmentUniformVectors},
            {GL_MAX_VERTEX_OUTPUT_COMPONENTS, &vertexOutputs},
            {GL_MAX_FRAGMENT_INPUT_COMPONENTS, &fragmentInputs},
            {GL_MIN_PROGRAM_TEXEL_OFFSET, &l.minProgramTexelOffset},
            {GL_MAX_PROGRAM_TEXEL_OFFSET, &l.maxProgramTexelOffset},
        };
        // A limit the GL does not answer (left 0) keeps its default.
        for (const auto& [name, value] : asked) {
            GLint v = 0;
            glGetIntegerv(name, &v);
            if (v != 0)
                *value = v;
        }
        // The shading language counts these in vectors.
        l.maxVertexOutputVectors = vertexOutputs / 4;
        l.maxFragmentInputVectors = fragmentInputs / 4;
        return l;
    }();
    return limits;
}

} // namespace

void WebGLRenderingContext::compileShader(WebGLShader* shader) {
    makeCurrent();
    if (!shader)
        return;
    // The driver sees the shader extensions the page enabled, and no other.
    std::vector<std::string_view> allowed;
    for (const WebGLExtensionRow* row = webglExtensionRows(); row->name; ++row)
        if (row->directive && pageEnabled(row->id))
            allowed.emplace_back(row->directive);
    shader->compiledSource =
        hideShaderExtensions(hoistExtensionDirectives(shader->source()), allowed, version() >= 2);
    if (pageEnabled(WebGLExtensionObject::kMultiDraw))
        shader->compiledSource = emulateDrawID(shader->compiledSource, shader->type() == GL_VERTEX_SHADER);
    if (shader->type() == GL_FRAGMENT_SHADER)
        shader->compiledSource = mapFragCoord(shader->compiledSource);
    // Without GL_EXT_draw_buffers a shader writes one colour output; the GL
    // has more either way, so the rule is kept here.
    const bool fragment = shader->type() == GL_FRAGMENT_SHADER;
    const bool drawBuffersAllowed = fragment && pageEnabled(WebGLExtensionObject::kDrawBuffers);
    shader->drawBuffersEnabled =
        drawBuffersAllowed && shaderEnablesExtension(shader->source(), "GL_EXT_draw_buffers");
    ShaderValidation validation;
    validation.fragment = fragment;
    validation.webglVersion = version();
    // WebGL 2 has draw buffers in its core: its GLSL ES 1.00 shaders see
    // the context's count too (writing more than gl_FragData[0] still needs
    // the extension, which WebGL 2 does not offer).
    validation.drawBuffers = drawBuffersAllowed || version() >= 2 ? maxDrawBuffers() : 1;
    validation.limits = shaderLimits();
    // The front end checks the text as the driver gets it: a global moved
    // into main is one the shading language takes.
    ShaderRewrite rewritten = applyShaderVariableRules(
        shader->compiledSource, shaderLanguageVersion(shader->source()), !fragment,
        validation.limits.maxVaryingVectors,
        fragment ? validation.limits.maxFragmentUniformVectors : validation.limits.maxVertexUniformVectors);
    shader->compiledSource = std::move(rewritten.text);
    std::string refusal = std::move(rewritten.refusal);
    if (refusal.empty())
        refusal = validateShader(shader->source(), shader->compiledSource, validation);
    if (refusal.empty() && fragment && !shader->drawBuffersEnabled &&
        fragDataIndexedBeyondZero(shader->source()))
        refusal = "ERROR: 0:0: 'gl_FragData' : index other than 0 without GL_EXT_draw_buffers\n";
    if (!refusal.empty()) {
        // The driver is given a text of its own that fails, so that its
        // record of the shader (and of a program linked with it) is a failed
        // compile like any other.
        shader->compiledSource.clear();
        shader->es300 = false;
        shader->refusal = std::move(refusal);
        static const GLchar* const kRefused = "#error refused before compiling\n";
        glShaderSource(shader->name(), 1, &kRefused, nullptr);
        glCompileShader(shader->name());
        return;
    }
    shader->refusal.clear();
    shader->compiledSource = renameDriverWords(shader->compiledSource);
    // A shader naming the extension (its directive, or its macro, which the
    // GL cannot define in GLSL ES 1.00) reaches the driver in GLSL ES 3.00.
    shader->es300 = fragment && version() == 1 && pageEnabled(WebGLExtensionObject::kShaderTextureLod) &&
                    extensions().textureLodIn300 &&
                    shaderNamesWord(shader->compiledSource, "GL_EXT_shader_texture_lod");
    if (shader->es300)
        shader->compiledSource =
            translateToEs300(shader->compiledSource, false, shader->drawBuffersEnabled ? maxDrawBuffers() : 1,
                             validation.limits.maxVaryingVectors);
    const GLchar* chars = shader->compiledSource.c_str();
    const GLint length = static_cast<GLint>(shader->compiledSource.size());
    glShaderSource(shader->name(), 1, &chars, &length);
    glCompileShader(shader->name());
}

namespace {

// Vertex attribute locations an active attribute of this type takes.
GLint attributeSlots(GLenum type) {
    switch (type) {
    case GL_FLOAT_MAT2:
        return 2;
    case GL_FLOAT_MAT3:
        return 3;
    case GL_FLOAT_MAT4:
        return 4;
    default:
        return 1;
    }
}

} // namespace

void WebGLRenderingContext::linkProgram(WebGLProgram* program) {
    makeCurrent();
    if (!program || programChangeRefused("linkProgram", program))
        return;
    // Feedback varyings of a GLSL ES 1.00 vertex shader reach the driver as
    // its text named them, others as the page did (a link before may have
    // given the renamed ones).
    if (std::any_of(program->feedbackVaryings.begin(), program->feedbackVaryings.end(),
                    [](const std::string& name) { return driverShaderName(name) != name; })) {
        const WebGLShader* v = program->vertexShader();
        const bool renamed = v && shaderLanguageVersion(v->compiledSource) == 100;
        std::vector<std::string> given;
        for (const std::string& name : program->feedbackVaryings)
            given.push_back(renamed ? driverShaderName(name) : name);
        std::vector<const char*> names;
        for (const std::string& name : given)
            names.push_back(name.c_str());
        glTransformFeedbackVaryings(program->name(), static_cast<GLsizei>(names.size()), names.data(),
                                    program->feedbackMode);
    }
    linkWithTwins(*program);
    program->countLink();
    program->setRefusedLink({});
    GLint linked = 0;
    glGetProgramiv(program->name(), GL_LINK_STATUS, &linked);
    program->setLinked(linked != 0);
    if (!linked)
        return;
    if (const WebGLShader* v = program->vertexShader(), *f = program->fragmentShader(); v && f) {
        std::string why = f->es300 ? invarianceMismatch(v->source(), f->source())
                                   : uniformBlockMismatch(v->compiledSource, f->compiledSource,
                                                          shaderLanguageVersion(v->compiledSource));
        if (!why.empty()) {
            program->setRefusedLink(std::move(why));
            program->setLinked(false);
            return;
        }
    }
    // GL ES lets two attributes share a location (bindAttribLocation can
    // ask for it); WebGL does not: such a program does not link.
    GLint count = 0;
    glGetProgramiv(program->name(), GL_ACTIVE_ATTRIBUTES, &count);
    std::vector<std::string> owner(64);
    for (GLint i = 0; i < count; ++i) {
        std::string name;
        GLint size = 0;
        GLenum type = 0;
        if (!GLStateCache::getActiveAttrib(program->name(), static_cast<GLuint>(i), name, size, type))
            continue;
        const GLint location = glGetAttribLocation(program->name(), name.c_str());
        if (location < 0)
            continue;
        for (GLint k = 0; k < attributeSlots(type) * std::max(size, 1); ++k) {
            const auto slot = static_cast<std::size_t>(location + k);
            if (slot >= owner.size())
                owner.resize(slot + 1);
            if (!owner[slot].empty()) {
                program->setRefusedLink("attributes " + owner[slot] + " and " + name + " share location " +
                                        std::to_string(slot));
                program->setLinked(false);
                return;
            }
            owner[slot] = name;
        }
    }
    std::uint64_t used = 0;
    for (std::size_t slot = 0; slot < owner.size() && slot < 64; ++slot)
        if (!owner[slot].empty())
            used |= std::uint64_t{1} << slot;
    program->setAttributeLocations(used);
    program->fragmentOutputs = fragmentOutputs(*program);
    program->drawIdLocation = glGetUniformLocation(program->name(), kDrawIDUniform);
    program->fragCoordLocation = glGetUniformLocation(program->name(), kFragCoordUniform);
    program->fragCoordMap = {}; // GL starts a linked program's uniforms at 0
    program->hiddenUniforms.clear();
    for (const GLchar* name : {kDrawIDUniform, kFragCoordUniform}) {
        GLuint index = GL_INVALID_INDEX;
        glGetUniformIndices(program->name(), 1, &name, &index);
        if (index != GL_INVALID_INDEX)
            program->hiddenUniforms.push_back(index);
    }
    std::sort(program->hiddenUniforms.begin(), program->hiddenUniforms.end());
}

void WebGLRenderingContext::linkWithTwins(WebGLProgram& program) {
    WebGLShader* v = program.vertexShader();
    const WebGLShader* f = program.fragmentShader();
    if (!v || !f || !f->es300 || v->es300 || v->compiledSource.empty()) {
        glLinkProgram(program.name());
        return;
    }
    // The page's vertex shader keeps its own compile for other programs;
    // this one links its twin in GLSL ES 3.00, made once per text.
    std::string text = translateToEs300(v->compiledSource, true, 1, shaderLimits().maxVaryingVectors);
    if (!v->twin || v->twinSource != text) {
        if (!v->twin)
            v->twin = glCreateShader(GL_VERTEX_SHADER);
        v->twinSource = std::move(text);
        const GLchar* chars = v->twinSource.c_str();
        const GLint length = static_cast<GLint>(v->twinSource.size());
        glShaderSource(v->twin, 1, &chars, &length);
        glCompileShader(v->twin);
    }
    // A shader the page deleted lives while a program holds it: one holds
    // it while this one lets it go for the link.
    GLuint holder = 0;
    if (v->isDeleted()) {
        holder = glCreateProgram();
        glAttachShader(holder, v->name());
    }
    glDetachShader(program.name(), v->name());
    glAttachShader(program.name(), v->twin);
    glLinkProgram(program.name());
    glDetachShader(program.name(), v->twin);
    glAttachShader(program.name(), v->name());
    if (holder)
        glDeleteProgram(holder);
}

std::uint32_t WebGLRenderingContext::fragmentOutputs(const WebGLProgram& program) {
    // gl_FragData writes every draw buffer (the array is whole to GL), and so
    // does gl_FragColor where the shader enabled GL_EXT_draw_buffers; without
    // it gl_FragColor is the first output alone.
    const std::uint32_t all = (1u << maxDrawBuffers()) - 1;
    GLint count = 0;
    glGetProgramInterfaceiv(program.name(), GL_PROGRAM_OUTPUT, GL_ACTIVE_RESOURCES, &count);
    std::uint32_t outputs = 0;
    for (GLint i = 0; i < count; ++i) {
        char name[32] = {};
        glGetProgramResourceName(program.name(), GL_PROGRAM_OUTPUT, static_cast<GLuint>(i), sizeof name,
                                 nullptr, name);
        const std::string_view text(name);
        if (text.rfind("gl_FragData", 0) == 0 || text.rfind("webgl_FragData", 0) == 0) {
            outputs |= all;
        } else if (text == "gl_FragColor") {
            outputs |= program.fragmentShader() && program.fragmentShader()->drawBuffersEnabled ? all : 1u;
        } else {
            // A GLSL ES 3.00 output: its location, one buffer per element.
            const GLenum props[] = {GL_LOCATION, GL_ARRAY_SIZE};
            GLint values[2] = {-1, 1};
            glGetProgramResourceiv(program.name(), GL_PROGRAM_OUTPUT, static_cast<GLuint>(i), 2, props, 2,
                                   nullptr, values);
            for (GLint k = 0; values[0] >= 0 && k < std::max(values[1], 1) && values[0] + k < 32; ++k)
                outputs |= (1u << (values[0] + k)) & all;
        }
    }
    return outputs;
}

void WebGLRenderingContext::shaderSource(WebGLShader* shader, const std::string& source) {
    makeCurrent();
    if (!shader)
        return;
    if (const char* why = checkShaderSource(source)) {
        error("shaderSource", "GL_INVALID_VALUE", why);
        return;
    }
    // Kept until compileShader, which gives the driver what passes.
    shader->setSource(source);
}

void WebGLRenderingContext::validateProgram(WebGLProgram* program) {
    makeCurrent();
    if (program)
        glValidateProgram(program->name());
}

// --- deleting objects -----------------------------------------------------------------------------
// A bound record is cleared last: its reference may be the object's last one.

void WebGLRenderingContext::deleteBuffer(WebGLBuffer* buffer) {
    makeCurrent();
    if (!buffer)
        return;
    if (!buffer->isDeleted())
        bufferDeleted(buffer);
    const GLuint name = buffer->takeName();
    if (name)
        GLStateCache::deleteBuffer(name);
    if (boundArrayBuffer.get() == buffer)
        boundArrayBuffer.reset();
    else if (vertexArrayState().elementArrayBuffer.get() == buffer)
        vertexArrayState().elementArrayBuffer.reset();
}

void WebGLRenderingContext::deleteFramebuffer(WebGLFramebuffer* framebuffer) {
    makeCurrent();
    if (!framebuffer)
        return;
    const GLuint name = framebuffer->takeName();
    if (name)
        GLStateCache::deleteFramebuffer(name);
    if (boundFramebuffer.get() == framebuffer)
        bindFramebuffer(GL_FRAMEBUFFER, nullptr);
}

void WebGLRenderingContext::deleteProgram(WebGLProgram* program) {
    makeCurrent();
    if (!program || program->isDeleted())
        return;
    program->markDeleted();
    // WebGL keeps a program in use until another one is used (useProgram
    // lets it go).
    if (currentProgram.get() != program)
        deleteProgramLeftInUse(program);
}

void WebGLRenderingContext::deleteRenderbuffer(WebGLRenderbuffer* renderbuffer) {
    makeCurrent();
    if (!renderbuffer)
        return;
    const GLuint name = renderbuffer->takeName();
    // Through the record, so that no later re-application binds the dead name.
    if (name)
        GLStateCache::deleteRenderbuffer(name);
    if (boundFramebuffer) {
        boundFramebuffer->detach(renderbuffer);
        attachDepthStencil();
    }
    if (boundRenderbuffer.get() == renderbuffer)
        boundRenderbuffer.reset();
}

void WebGLRenderingContext::deleteShader(WebGLShader* shader) {
    makeCurrent();
    if (!shader || shader->isDeleted())
        return;
    // GL keeps an attached shader until the last program lets it go.
    glDeleteShader(shader->name());
    shader->markDeleted();
    if (shader->attachCount() <= 0)
        shader->dropName();
}

void WebGLRenderingContext::deleteTexture(WebGLTexture* texture) {
    makeCurrent();
    if (!texture)
        return;
    const GLuint name = texture->takeName();
    if (!name)
        return;
    GLStateCache::deleteTexture(name);
    // The unit records hold references: keep the object alive until it has
    // left the registry.
    ObjectRef<WebGLTexture> hold(texture);
    if (boundFramebuffer)
        boundFramebuffer->detach(texture);
    GLStateCache::forgetTexture(texture);
    NativeContext* owner = texture->runtimeContext() ? texture->runtimeContext() : runtime_;
    if (ImageCache* cache = ImageCache::of(owner))
        cache->removeTexture(texture);
}

// --- making objects -----------------------------------------------------------------------------------

namespace {

// An object remembers the context that made it: WebGL refuses it in any other.
template <class T> T* madeHere(T* object, std::int32_t contextId) {
    object->setContextId(contextId);
    return object;
}

} // namespace

WebGLBuffer* WebGLRenderingContext::newBuffer() {
    makeCurrent();
    GLuint name = 0;
    glGenBuffers(1, &name);
    return madeHere(new WebGLBuffer(name), objectsId());
}

WebGLFramebuffer* WebGLRenderingContext::newFramebuffer() {
    makeCurrent();
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    return madeHere(new WebGLFramebuffer(name), objectsId());
}

WebGLProgram* WebGLRenderingContext::newProgram() {
    makeCurrent();
    return madeHere(new WebGLProgram(glCreateProgram()), objectsId());
}

WebGLRenderbuffer* WebGLRenderingContext::newRenderbuffer() {
    makeCurrent();
    GLuint name = 0;
    glGenRenderbuffers(1, &name);
    return madeHere(new WebGLRenderbuffer(name), objectsId());
}

WebGLShader* WebGLRenderingContext::newShader(GLenum type) {
    makeCurrent();
    if (type != GL_VERTEX_SHADER && type != GL_FRAGMENT_SHADER) {
        error("createShader", "GL_INVALID_ENUM", "no such shader type");
        return nullptr;
    }
    return madeHere(new WebGLShader(glCreateShader(type), type), objectsId());
}

WebGLTexture* WebGLRenderingContext::newTexture() {
    makeCurrent();
    GLuint name = 0;
    glGenTextures(1, &name);
    auto* texture = madeHere(new WebGLTexture(name), objectsId());
    registerTexture(texture);
    return texture;
}

// --- drawing ---------------------------------------------------------------------------------------------

void WebGLRenderingContext::clear(GLbitfield mask) {
    makeCurrent();
    if (!framebufferUsable("clear") || clearRefused2(mask))
        return;
    NoneDrawBuffer none(*this);
    markScreenContent();
    // On the screen's own framebuffer the canvas covers only its box: a clear
    // reaches no further, as the canvas of a page does not.
    const GLStateCache* record = GLStateCache::current();
    const ScreenMetrics::Rect canvas = ScreenMetrics::canvasBox();
    // A box the page sized to nothing covers nothing.
    const bool empty = canvas.width <= 0 || canvas.height <= 0;
    const bool partOfScreen = empty ? ScreenMetrics::hasSizedBox()
                                    : canvas.x > 0 || canvas.y > 0 ||
                                          canvas.x + canvas.width < ScreenMetrics::getPixelWidth() ||
                                          canvas.y + canvas.height < ScreenMetrics::getPixelHeight();
    if (partOfScreen && drawsToScreenDefault() && record &&
        !record->capability(GLStateCache::CAP_SCISSOR_TEST)) {
        const GLint* saved = record->scissorBox();
        const GLint box[4] = {saved[0], saved[1], saved[2], saved[3]};
        GLStateCache::scissor(canvas.x, canvas.y, std::max(canvas.width, 0), std::max(canvas.height, 0));
        GLStateCache::enable(GL_SCISSOR_TEST);
        glClear(mask);
        GLStateCache::disable(GL_SCISSOR_TEST);
        GLStateCache::scissor(box[0], box[1], box[2], box[3]);
        return;
    }
    glClear(mask);
}

void WebGLRenderingContext::drawArrays(GLenum mode, GLint first, GLsizei count) {
    makeCurrent();
    if (first < 0 || count < 0) {
        error("drawArrays", "GL_INVALID_VALUE", "negative first or count");
        return;
    }
    if (!programReady("drawArrays") || !arraysInBuffers("drawArrays", false) ||
        !framebufferUsable("drawArrays") || drawFeedback("drawArrays") || floatBlendRefused("drawArrays") ||
        drawBufferWithoutOutput("drawArrays"))
        return;
    BlackForUnsamplable black(*this);
    NoneDrawBuffer none(*this);
    GLStateCache::drawArrays(mode, first, count);
    markScreenContent();
}

bool WebGLRenderingContext::indicesAllowed(const char* op, GLsizei count, GLenum type, GLintptr offset) {
    if (count < 0 || offset < 0) {
        error(op, "GL_INVALID_VALUE", "negative count or offset");
        return false;
    }
    const std::int64_t size = indexSize(type);
    if (size == 0) {
        error(op, "GL_INVALID_ENUM", "type must be UNSIGNED_BYTE or UNSIGNED_SHORT");
        return false;
    }
    if (offset % size != 0) {
        error(op, "GL_INVALID_OPERATION", "offset is not a multiple of the index size");
        return false;
    }
    if (!arraysInBuffers(op, true))
        return false;
    // GL ES reads past the end of the index buffer without a word; WebGL
    // refuses the draw.
    GLint bufferSize = 0;
    glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &bufferSize);
    if (count > 0 &&
        static_cast<std::int64_t>(offset) + static_cast<std::int64_t>(count) * size > bufferSize) {
        error(op, "GL_INVALID_OPERATION", "the indices reach past the end of the index buffer");
        return false;
    }
    return true;
}

void WebGLRenderingContext::drawElements(GLenum mode, GLsizei count, GLenum type, GLintptr offset) {
    makeCurrent();
    if (!indicesAllowed("drawElements", count, type, offset))
        return;
    if (!programReady("drawElements") || !framebufferUsable("drawElements") || drawFeedback("drawElements") ||
        floatBlendRefused("drawElements") || drawBufferWithoutOutput("drawElements"))
        return;
    BlackForUnsamplable black(*this);
    NoneDrawBuffer none(*this);
    FixedIndexRestart restart(*this);
    if (ImageCache* cache = ImageCache::of(runtime_))
        cache->drawElements(mode, count, type, offset);
    else
        GLStateCache::drawElements(mode, count, type, reinterpret_cast<const void*>(offset));
    markScreenContent();
}

void WebGLRenderingContext::finish() {
    makeCurrent();
    glFinish();
}

void WebGLRenderingContext::flush() {
    makeCurrent();
    glFlush();
}

// --- canvas size
// ----------------------------------------------------------------------------------------------

void WebGLRenderingContext::setWidth(std::int32_t width) {
    if (width < 0) {
        error("setWidth", "GL_INVALID_VALUE", "negative width");
        return;
    }
    if (!canvas_ || !canvas_->setCanvasWidth(static_cast<std::uint32_t>(width)))
        resize(static_cast<std::uint32_t>(width), height_);
}

void WebGLRenderingContext::setHeight(std::int32_t height) {
    if (height < 0) {
        error("setHeight", "GL_INVALID_VALUE", "negative height");
        return;
    }
    if (!canvas_ || !canvas_->setCanvasHeight(static_cast<std::uint32_t>(height)))
        resize(width_, static_cast<std::uint32_t>(height));
}

} // namespace nimbo
