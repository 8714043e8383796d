// What the WebGL extensions add to the context: instanced drawing, vertex
// array objects, losing and restoring the context, and the parameters,
// hints and modes that only an enabled extension lets through (the table of
// extensions is in WebGLExtension.cpp).
#include <GLES3/gl3.h>

#include <GLES2/gl2ext.h>

#include <algorithm>

#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/image/ImageCache.h"
#include "engine/graphics/image/ImageCodec.h"
#include "engine/graphics/webgl/WebGLExtension.h"
#include "engine/graphics/webgl/WebGLRenderingContext.h"

namespace nimbo {

namespace {

// These parameter names are matched in extensionParameter, which answers each of them only while
// the extension that brings it is enabled.
constexpr GLenum kVertexArrayBinding = 0x85B5;
constexpr GLenum kDerivativeHint = 0x8B8B;
constexpr GLenum kMaxAnisotropy = 0x84FF;
constexpr GLenum kUnmaskedVendor = 0x9245;
constexpr GLenum kUnmaskedRenderer = 0x9246;

} // namespace

// --- vertex arrays -------------------------------------------------------------------------------

WebGLVertexArrayState& WebGLRenderingContext::vertexArrayState() {
    // The reference follows the binding at the time of the call, so it must be fetched again after
    // bindVertexArray or a reset rather than kept.
    return boundVertexArray_ ? boundVertexArray_->state : defaultVertexArray_;
}

void WebGLRenderingContext::adoptGLState(GLStateCache* record) {
    GLStateCache::parkWebGL2State();
    adoptVertexArrays(record);
}

void WebGLRenderingContext::adoptVertexArrays(GLStateCache* record) {
    // Another user of this GL context (the display list's renderer, another
    // WebGL context on the screen) bound its own vertex array and divisors:
    // this context's are put back before it draws.
    if (record->vertexArray() != 0)
        GLStateCache::bindVertexArray(0);
    // The condition covers both halves of the "or": if nobody is recorded as vertex array user and
    // this context has set no divisors of its own, n is 0 and the loop is skipped. Otherwise every
    // attribute is compared.
    const std::int32_t n =
        record->vertexArrayUser() || !defaultDivisors_.empty() ? record->vertexAttribCount() : 0;
    // This runs while vertex array 0 is bound, because divisors belong to whichever array is
    // bound. Doing it after this context's own array is bound again would overwrite that array's
    // divisors instead.
    for (std::int32_t i = 0; i < n; ++i) {
        // defaultDivisors_ only reaches up to the highest index ever set, and anything past its
        // end counts as 0. With three entries, attribute 5 is wanted at divisor 0.
        const GLuint wanted = static_cast<std::size_t>(i) < defaultDivisors_.size() ? defaultDivisors_[i] : 0;
        if (record->vertexAttrib(i).divisor != wanted)
            GLStateCache::vertexAttribDivisor(static_cast<GLuint>(i), wanted);
    }
    if (boundVertexArray_ && boundVertexArray_->name())
        GLStateCache::bindVertexArray(boundVertexArray_->name());
    // The record remembers who used vertex arrays last, which makes the next adoptVertexArrays
    // compare the divisors. dropVertexArrays takes the entry out again.
    record->setVertexArrayUser(this);
}

WebGLVertexArrayObject* WebGLRenderingContext::createVertexArray() {
    makeCurrent();
    if (!glContext_)
        return nullptr;
    auto* object = new WebGLVertexArrayObject(GLStateCache::genVertexArray(), this);
    // The id ties the object to the present life of the context. restoreContext takes a new id,
    // after which objects stamped with the old one no longer match.
    object->setContextId(objectsId());
    // Registration lets dropVertexArrays find the object and delete its GL name on a reset;
    // forgetVertexArray takes it out of the set.
    vertexArrays_.insert(object);
    return object;
}

void WebGLRenderingContext::deleteVertexArray(WebGLVertexArrayObject* array) {
    makeCurrent();
    if (!array || array->isDeleted())
        return;
    // The comparison is made before the name is taken, and unbinding comes before the GL delete.
    // Going through bindVertexArray(nullptr) moves both boundVertexArray_ and the state cache to
    // the default array, so neither still refers to the name when it disappears.
    const bool bound = boundVertexArray_.get() == array;
    const GLuint name = array->takeName();
    if (bound)
        bindVertexArray(nullptr);
    if (name)
        GLStateCache::deleteVertexArray(name);
    // The buffers it held go with it.
    array->state = WebGLVertexArrayState{};
}

bool WebGLRenderingContext::isVertexArray(WebGLVertexArrayObject* array) {
    makeCurrent();
    // A name that was created but never bound is not yet a vertex array, as with glIsVertexArray;
    // bindVertexArray is what sets everBound.
    return array && !array->isDeleted() && array->everBound;
}

void WebGLRenderingContext::bindVertexArray(WebGLVertexArrayObject* array) {
    makeCurrent();
    // A deleted array raises an error and leaves the current binding as it was. Null is valid and
    // selects the default array.
    if (array && array->isDeleted()) {
        error("bindVertexArrayOES", "GL_INVALID_OPERATION", "the vertex array was deleted");
        return;
    }
    if (array)
        array->everBound = true;
    boundVertexArray_ = array;
    GLStateCache::bindVertexArray(array ? array->name() : 0);
}

void WebGLRenderingContext::forgetVertexArray(WebGLVertexArrayObject* array) {
    vertexArrays_.erase(array);
    // The name is taken out of the object, so when deleteVertexArray or dropVertexArrays has
    // already had it, there is nothing left to delete and the GL context is not switched.
    if (const GLuint name = array->takeName()) {
        makeCurrent();
        GLStateCache::deleteVertexArray(name);
    }
}

// The GL context must already be current, because names are deleted here without a makeCurrent;
// resetState sees to that. Afterwards boundVertexArray_ is empty, but GL is told so only by the
// bindVertexArray(nullptr) that follows there.
void WebGLRenderingContext::dropVertexArrays() {
    boundVertexArray_.reset();
    for (WebGLVertexArrayObject* array : vertexArrays_) {
        // The objects can outlive this call in the page's hands, so each is cut off from the
        // context and emptied of its state, not just removed from the set.
        array->detachOwner();
        if (const GLuint name = array->takeName())
            GLStateCache::deleteVertexArray(name);
        array->state = WebGLVertexArrayState{};
    }
    vertexArrays_.clear();
    // The record is shared with other users of the GL context, so it must not go on naming this
    // one once its arrays are gone.
    if (GLStateCache* record = GLStateCache::current(); record && record->vertexArrayUser() == this)
        record->setVertexArrayUser(nullptr);
}

// --- instancing ------------------------------------------------------------------------------------

void WebGLRenderingContext::vertexAttribDivisor(GLuint index, GLuint divisor) {
    makeCurrent();
    const GLStateCache* record = GLStateCache::current();
    if (!record || index >= static_cast<GLuint>(record->vertexAttribCount())) {
        error("vertexAttribDivisorANGLE", "GL_INVALID_VALUE", "index out of range");
        return;
    }
    GLStateCache::vertexAttribDivisor(index, divisor);
    // Only the default array's divisors are copied here. A vertex array object keeps its own in
    // GL, while array 0 is shared with other users and has to be put back by adoptVertexArrays.
    if (!boundVertexArray_) {
        // The list grows on demand: setting index 3 on an empty list gives four entries, with 0
        // for indices 0 to 2.
        if (defaultDivisors_.size() <= index)
            defaultDivisors_.resize(index + 1, 0);
        defaultDivisors_[index] = divisor;
    }
}

bool WebGLRenderingContext::instancesAllowed(const char* operation, GLsizei count, GLsizei instances) {
    if (count < 0 || instances < 0) {
        error(operation, "GL_INVALID_VALUE", "negative count or instance count");
        return false;
    }
    // Some attribute the program reads must advance per vertex, or the draw
    // has no vertices to speak of; WebGL 1 refuses it (WebGL 2 does not).
    const GLStateCache* record = GLStateCache::current();
    // With no program there are no attributes to judge, so the call passes here; the draw methods
    // ask programReady next.
    if (!record || !currentProgram || version() >= 2)
        return true;
    const std::uint64_t used = currentProgram->attributeLocations();
    // attributeLocations is a 64-bit mask with one bit per location, hence the limit of 64 on the
    // shift. With mask 5 the program reads attributes 0 and 2; divisors 1 and 0 on those two are
    // enough to allow the draw.
    for (std::int32_t i = 0; i < record->vertexAttribCount() && i < 64; ++i) {
        if ((used >> i & 1) && record->vertexAttrib(i).divisor == 0)
            return true;
    }
    error(operation, "GL_INVALID_OPERATION", "no enabled vertex attribute has divisor 0");
    return false;
}

bool WebGLRenderingContext::instancedAttribsInRange(const char* operation, GLsizei instances) {
    const GLStateCache* record = GLStateCache::current();
    if (!record || !currentProgram || instances <= 0)
        return true;
    // An attribute that advances per instance must hold a value for every
    // instance drawn (GL would read past its buffer's end).
    const std::uint64_t used = currentProgram->attributeLocations();
    bool inRange = true;
    bool rebound = false;
    for (std::int32_t i = 0; inRange && i < record->vertexAttribCount() && i < 64; ++i) {
        const GLStateCache::VertexAttrib& a = record->vertexAttrib(i);
        // Only attributes that the program reads, that are enabled, that advance per instance and
        // that come from a buffer matter here. Per-vertex attributes are left to other checks.
        if (!(used >> i & 1) || !a.enabled || a.divisor == 0 || a.buffer == 0)
            continue;
        std::int64_t component = 4;
        if (a.type == GL_BYTE || a.type == GL_UNSIGNED_BYTE)
            component = 1;
        else if (a.type == GL_SHORT || a.type == GL_UNSIGNED_SHORT || a.type == GL_HALF_FLOAT ||
                 a.type == GL_HALF_FLOAT_OES)
            component = 2;
        const std::int64_t element = component * a.size;
        // A stride of 0 means tightly packed in GL, so the step is then the element's own size.
        const std::int64_t stride = a.stride ? a.stride : element;
        // This is the index of the last element read, as the attribute moves on once every divisor
        // instances. Ten instances with divisor 3 read elements 0 to 3, since (10 - 1) / 3 is 3.
        const std::int64_t last = (static_cast<std::int64_t>(instances) - 1) / a.divisor;
        // With a buffer bound, the attribute's pointer is really a byte offset into that buffer.
        const auto offset = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(a.pointer));
        // GL is called directly rather than through the state cache, so the record still holds the
        // page's own array buffer, and the rebinding after the loop can restore it from there.
        glBindBuffer(GL_ARRAY_BUFFER, a.buffer);
        rebound = true;
        GLint size = 0;
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
        // The last element needs only its own bytes, not a full stride. Three floats, tightly
        // packed at offset 0, with last 3, need 0 + 3 * 12 + 12 = 48 bytes. The sum is done in 64
        // bits so that large instance counts do not wrap.
        inRange = offset + last * stride + element <= size;
    }
    if (rebound)
        glBindBuffer(GL_ARRAY_BUFFER, record->arrayBuffer());
    if (!inRange)
        error(operation, "GL_INVALID_OPERATION", "an instanced attribute reads past the end of its buffer");
    return inRange;
}

void WebGLRenderingContext::drawArraysInstanced(GLenum mode, GLint first, GLsizei count, GLsizei instances) {
    makeCurrent();
    const char* op = "drawArraysInstancedANGLE";
    if (first < 0) {
        error(op, "GL_INVALID_VALUE", "negative first");
        return;
    }
    if (!instancesAllowed(op, count, instances))
        return;
    // The order decides which error the page sees, since the first refusal ends the chain. The
    // first four checks return true when the draw may go on, the last three return true when it
    // must be refused, hence the mixed negations.
    if (!programReady(op) || !arraysInBuffers(op, false) || !instancedAttribsInRange(op, instances) ||
        !framebufferUsable(op) || drawFeedback(op) || floatBlendRefused(op) || drawBufferWithoutOutput(op))
        return;
    // These guards change GL state for the draw and must live until after it; NoneDrawBuffer puts
    // the colour mask back in its destructor, at the end of the method.
    BlackForUnsamplable black(*this);
    NoneDrawBuffer none(*this);
    GLStateCache::drawArraysInstanced(mode, first, count, instances);
    markScreenContent();
}

void WebGLRenderingContext::drawElementsInstanced(GLenum mode, GLsizei count, GLenum type, GLintptr offset,
                                                  GLsizei instances) {
    makeCurrent();
    const char* op = "drawElementsInstancedANGLE";
    if (!instancesAllowed(op, count, instances))
        return;
    // No instance reads no index: the draw does nothing, and nothing is wrong with it.
    if (instances == 0 && count >= 0 && offset >= 0 && indexSize(type) != 0)
        return;
    if (!indicesAllowed(op, count, type, offset))
        return;
    if (!programReady(op) || !instancedAttribsInRange(op, instances) || !framebufferUsable(op) ||
        drawFeedback(op) || floatBlendRefused(op) || drawBufferWithoutOutput(op))
        return;
    BlackForUnsamplable black(*this);
    NoneDrawBuffer none(*this);
    FixedIndexRestart restart(*this);
    GLStateCache::drawElementsInstanced(mode, count, type, reinterpret_cast<const void*>(offset), instances);
    markScreenContent();
}

// --- multi-draw -------------------------------------------------------------------------------------

namespace {

// Sets the program's gl_DrawID for each draw and puts it back to 0 (what a
// single draw sees) at the end.
class DrawIds {
public:
    // A location of -1 stands for no program or no gl_DrawID in it; set and the destructor then do
    // nothing.
    explicit DrawIds(const WebGLProgram* program) : location_(program ? program->drawIdLocation : -1) {}
    ~DrawIds() {
        // The reset is needed only if an id was set, so a call with no draws leaves the uniform
        // alone. glUniform1i writes to the current program, which must therefore still be the one
        // given to the constructor.
        if (location_ >= 0 && set_)
            glUniform1i(location_, 0);
    }
    // A copy would write the uniform a second time when it is destroyed, perhaps in the middle of
    // the draws.
    DrawIds(const DrawIds&) = delete;
    DrawIds& operator=(const DrawIds&) = delete;
    void set(GLsizei id) {
        if (location_ < 0)
            return;
        glUniform1i(location_, id);
        set_ = true;
    }

private:
    GLint location_;
    bool set_ = false;
};

// The draws of one multi-draw call, gl_DrawID counting them; the instanced
// forms need ANGLE_instanced_arrays in WebGL 1.
template <class DrawOne>
void drawEach(WebGLRenderingContext& gl, const char* op, bool instanced, GLsizei drawcount,
              DrawOne&& drawOne) {
    gl.makeCurrent();
    if (instanced && gl.version() < 2 && !gl.extensionEnabled(WebGLExtensionObject::kInstancedArrays)) {
        gl.error(op, "GL_INVALID_OPERATION", "ANGLE_instanced_arrays is not enabled");
        return;
    }
    DrawIds ids(gl.currentProgram.get());
    // Each draw goes through the ordinary method with all its checks, so one refused draw does not
    // stop those after it. A drawcount of 0 or less draws nothing.
    for (GLsizei i = 0; i < drawcount; ++i) {
        ids.set(i);
        drawOne(static_cast<std::size_t>(i));
    }
}

} // namespace

// A null instances pointer selects the plain form. The other arrays, and instances when given,
// must hold at least drawcount entries. The instanced name can be passed in both cases because
// drawEach uses it only in the error for instanced calls.
void WebGLRenderingContext::multiDrawArrays(GLenum mode, const GLint* firsts, const GLsizei* counts,
                                            const GLsizei* instances, GLsizei drawcount) {
    drawEach(*this, "multiDrawArraysInstancedWEBGL", instances != nullptr, drawcount, [&](std::size_t i) {
        if (instances)
            drawArraysInstanced(mode, firsts[i], counts[i], instances[i]);
        else
            drawArrays(mode, firsts[i], counts[i]);
    });
}

void WebGLRenderingContext::multiDrawElements(GLenum mode, const GLsizei* counts, GLenum type,
                                              const GLint* offsets, const GLsizei* instances,
                                              GLsizei drawcount) {
    drawEach(*this, "multiDrawElementsInstancedWEBGL", instances != nullptr, drawcount, [&](std::size_t i) {
        if (instances)
            drawElementsInstanced(mode, counts[i], type, offsets[i], instances[i]);
        else
            drawElements(mode, counts[i], type, offsets[i]);
    });
}

// --- draw buffers -----------------------------------------------------------------------------------

GLint WebGLRenderingContext::maxDrawBuffers() {
    // A negative value marks a limit not yet asked for; it is queried once and then kept. The
    // local starts at 1, so a query that writes nothing still gives a usable limit.
    if (maxDrawBuffers_ < 0) {
        GLint value = 1;
        glGetIntegerv(GL_MAX_DRAW_BUFFERS, &value);
        maxDrawBuffers_ = std::clamp<GLint>(value, 1, kColorPoints);
    }
    return maxDrawBuffers_;
}

GLint WebGLRenderingContext::maxColorAttachments() {
    if (maxColorAttachments_ < 0) {
        GLint value = 1;
        glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &value);
        // The lower bound keeps attachments from falling below draw buffers, because buffer i is
        // always attachment i. maxDrawBuffers is itself at most kColorPoints, so the clamp's
        // bounds are never reversed.
        maxColorAttachments_ = std::clamp<GLint>(value, maxDrawBuffers(), kColorPoints);
    }
    return maxColorAttachments_;
}

void WebGLRenderingContext::drawBuffers(const std::vector<GLenum>& buffers) {
    makeCurrent();
    const char* op = "drawBuffersWEBGL";
    if (!boundFramebuffer) {
        if (buffers.size() != 1 || (buffers[0] != GL_BACK && buffers[0] != GL_NONE)) {
            error(op, "GL_INVALID_OPERATION", "the drawing buffer takes BACK or NONE alone");
            return;
        }
        // The choice for the drawing buffer is only remembered, with no GL call; NoneDrawBuffer
        // carries out NONE at each draw by masking colour.
        defaultDrawBuffer_ = buffers[0];
        return;
    }
    if (buffers.size() > static_cast<std::size_t>(maxDrawBuffers())) {
        error(op, "GL_INVALID_VALUE", "more buffers than MAX_DRAW_BUFFERS_WEBGL");
        return;
    }
    // The whole list is checked before anything is stored, so a refused call changes nothing. NONE
    // followed by COLOR_ATTACHMENT1 passes, while COLOR_ATTACHMENT1 alone fails at i = 0.
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        if (buffers[i] != GL_NONE && buffers[i] != GL_COLOR_ATTACHMENT0 + i) {
            error(op, "GL_INVALID_OPERATION", "buffer i must be COLOR_ATTACHMENTi_WEBGL or NONE");
            return;
        }
    }
    boundFramebuffer->drawBuffers = buffers;
    glDrawBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
}

// True means that the draw must be refused and the error has been raised.
bool WebGLRenderingContext::drawBufferWithoutOutput(const char* op) {
    // Nothing is drawn while primitives are discarded (WebGL 2).
    if (!currentProgram || !extensionEnabled(WebGLExtensionObject::kDrawBuffers) || discardsPrimitives)
        return false;
    if (const GLStateCache* record = GLStateCache::current()) {
        // With all four colour channels masked off, no output is missed. This reads the page's own
        // mask, because the draw methods run this check before NoneDrawBuffer changes it.
        const bool* mask = record->colorMaskValue();
        if (!mask[0] && !mask[1] && !mask[2] && !mask[3])
            return false;
    }
    // The drawing buffer is one colour attachment too.
    if (!boundFramebuffer) {
        if (defaultDrawBuffer_ == GL_NONE || (currentProgram->fragmentOutputs & 1u))
            return false;
        error(op, "GL_INVALID_OPERATION", "the drawing buffer has no fragment output");
        return true;
    }
    for (GLint i = 0; i < maxDrawBuffers(); ++i) {
        const GLenum buffer = boundFramebuffer->drawBuffer(static_cast<std::size_t>(i));
        if (buffer == GL_NONE || !boundFramebuffer->attached(buffer))
            continue;
        // Bit i of fragmentOutputs stands for output i. With a mask of 1 and attachments 0 and 1
        // both active, i = 0 passes and i = 1 refuses the draw.
        if (!(currentProgram->fragmentOutputs & (1u << i))) {
            error(op, "GL_INVALID_OPERATION", "an active draw buffer has no fragment output");
            return true;
        }
    }
    return false;
}

WebGLRenderingContext::FixedIndexRestart::FixedIndexRestart(const WebGLRenderingContext& gl)
    : on_(gl.version() >= 2) {
    // WebGL 2 always restarts a strip at the highest index of the type, 65535 for unsigned short.
    // In WebGL 1 that is an ordinary index, so the capability is switched on only for the length
    // of a draw.
    if (on_)
        glEnable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
}

WebGLRenderingContext::FixedIndexRestart::~FixedIndexRestart() {
    if (on_)
        glDisable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
}

WebGLRenderingContext::NoneDrawBuffer::NoneDrawBuffer(WebGLRenderingContext& gl) {
    if (gl.boundFramebuffer || gl.defaultDrawBuffer_ != GL_NONE)
        return;
    const GLStateCache* record = GLStateCache::current();
    if (!record)
        return;
    // The page's mask is saved before it is overwritten, and masked_ tells the destructor that
    // there is something to restore. Only colour is held back; depth and stencil are still
    // written.
    std::copy(record->colorMaskValue(), record->colorMaskValue() + 4, mask_);
    masked_ = true;
    GLStateCache::colorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
}

WebGLRenderingContext::NoneDrawBuffer::~NoneDrawBuffer() {
    if (masked_)
        GLStateCache::colorMask(mask_[0], mask_[1], mask_[2], mask_[3]);
}

// --- what enabled extensions let through -------------------------------------------------------------

bool WebGLRenderingContext::extensionParameter(GLenum pname, WebGLValue& out) {
    // False means that the parameter is not let through, and out is then left untouched.
    switch (pname) {
    case kVertexArrayBinding:
        if (!extensionEnabled(WebGLExtensionObject::kVertexArrayObject))
            return false;
        out = WebGLValue::object(boundVertexArray_.get());
        return true;
    case kDerivativeHint:
        if (!extensionEnabled(WebGLExtensionObject::kStandardDerivatives))
            return false;
        out = WebGLValue::number(derivativeHint_);
        return true;
    case kMaxAnisotropy: {
        if (!extensionEnabled(WebGLExtensionObject::kTextureFilterAnisotropic))
            return false;
        GLfloat value = 1;
        glGetFloatv(pname, &value);
        out = WebGLValue::number(value);
        return true;
    }
    case GL_MAX_DRAW_BUFFERS:
    case GL_MAX_COLOR_ATTACHMENTS:
        if (!extensionEnabled(WebGLExtensionObject::kDrawBuffers))
            return false;
        out = WebGLValue::number(pname == GL_MAX_DRAW_BUFFERS ? maxDrawBuffers() : maxColorAttachments());
        return true;
    case kUnmaskedVendor:
    case kUnmaskedRenderer: {
        if (!extensionEnabled(WebGLExtensionObject::kDebugRendererInfo))
            return false;
        const auto* text =
            reinterpret_cast<const char*>(glGetString(pname == kUnmaskedVendor ? GL_VENDOR : GL_RENDERER));
        // glGetString can return null, which must not reach the string value.
        out = WebGLValue::string(text ? text : "");
        return true;
    }
    default:
        break;
    }
    // DRAW_BUFFERi_WEBGL, up to MAX_DRAW_BUFFERS_WEBGL.
    if (pname >= GL_DRAW_BUFFER0 && pname < GL_DRAW_BUFFER0 + kColorPoints &&
        extensionEnabled(WebGLExtensionObject::kDrawBuffers)) {
        const auto i = static_cast<std::size_t>(pname - GL_DRAW_BUFFER0);
        if (i >= static_cast<std::size_t>(maxDrawBuffers()))
            return false;
        // The drawing buffer has a single draw buffer, so every index above 0 reads as NONE there.
        out = WebGLValue::number(boundFramebuffer ? boundFramebuffer->drawBuffer(i)
                                 : i == 0         ? defaultDrawBuffer_
                                                  : GLenum(GL_NONE));
        return true;
    }
    return false;
}

bool WebGLRenderingContext::blendEquationAllowed(GLenum mode) const {
    if (mode == GL_FUNC_ADD || mode == GL_FUNC_SUBTRACT || mode == GL_FUNC_REVERSE_SUBTRACT)
        return true;
    return (mode == GL_MIN || mode == GL_MAX) && extensionEnabled(WebGLExtensionObject::kBlendMinmax);
}

bool WebGLRenderingContext::floatBlendRefused(const char* op) {
    // 32-bit float colour blends only where EXT_float_blend is offered (a
    // page rendering into floats has it without asking, as in browsers),
    // though the GL underneath may blend them anyway.
    if (!boundFramebuffer || offered(WebGLExtensionObject::kFloatBlend) || !glIsEnabled(GL_BLEND))
        return false;
    // Any draw buffer that is 32-bit float, not only the first.
    bool float32 = false;
    for (GLenum point : boundFramebuffer->drawBuffers) {
        // NONE and points with nothing attached have no image and cannot count as float. Once one
        // 32-bit float image is found, the remaining ones are not queried.
        const WebGLObject* image = point == GL_NONE ? nullptr : boundFramebuffer->attached(point);
        float32 = float32 || (image && colorTypeOf(image, boundFramebuffer->attachedTexTarget(point),
                                                   boundFramebuffer->attachedLevel(point)) == GL_FLOAT);
    }
    if (!float32)
        return false;
    error(op, "GL_INVALID_OPERATION", "blending into 32-bit floats needs EXT_float_blend");
    return true;
}

GLint WebGLRenderingContext::driverInternalFormat(GLint internalFormat, GLenum type) {
    // GL ES 3 renders into floats of a sized format only; WebGL 1's RGBA
    // floats are colour-renderable where WEBGL_color_buffer_float is offered.
    if (internalFormat == GL_RGBA && type == GL_FLOAT && offered(WebGLExtensionObject::kColorBufferFloat))
        return GL_RGBA32F;
    // GL ES 3 takes WebGL 2's formats as they are.
    if (version() >= 2)
        return internalFormat;
    return static_cast<GLint>(ImageCodec::storageFormat(static_cast<GLenum>(internalFormat)));
}

bool WebGLRenderingContext::floatTypeEnabled(GLenum type) const {
    return (type == GL_FLOAT && extensionEnabled(WebGLExtensionObject::kTextureFloat)) ||
           (type == GL_HALF_FLOAT_OES && extensionEnabled(WebGLExtensionObject::kTextureHalfFloat));
}

// The size is in bytes, and 0 means that the type is not accepted, so callers must test for it.
// Unsigned int gives 4 only with its extension enabled.
std::int64_t WebGLRenderingContext::indexSize(GLenum type) const {
    switch (type) {
    case GL_UNSIGNED_BYTE:
        return 1;
    case GL_UNSIGNED_SHORT:
        return 2;
    case GL_UNSIGNED_INT:
        return extensionEnabled(WebGLExtensionObject::kElementIndexUint) ? 4 : 0;
    default:
        return 0;
    }
}

// --- losing and restoring the context ------------------------------------------------------------

bool WebGLRenderingContext::loseContext() {
    if (lost_) {
        error("loseContext", "GL_INVALID_OPERATION", "the context is lost already");
        return false;
    }
    // Losing the context only sets flags; the GL objects and state stay until restoreContext
    // clears them through resetState.
    lost_ = true;
    lostErrorPending_ = true;
    // What was refused before the loss is no longer asked about.
    pendingError_ = GL_NO_ERROR;
    return true;
}

bool WebGLRenderingContext::restoreContext(bool allowed) {
    if (!lost_ || !allowed) {
        error("restoreContext", "GL_INVALID_OPERATION",
              lost_ ? "the page did not ask for the context back" : "the context is not lost");
        return false;
    }
    lost_ = false;
    lostErrorPending_ = false;
    // The objects made so far belong to the context that was lost: a new id
    // makes them another context's, refused here from now on.
    objectsId_ = takeNextId();
    if (extensions_) {
        for (auto it = extensions_->objects.begin(); it != extensions_->objects.end();) {
            // The lose-context extension survives, so the page can go on using the object that it
            // loses and restores the context with.
            if (it->first == WebGLExtensionObject::kLoseContext) {
                ++it;
                continue;
            }
            // The object is marked and detached before release, which may free it; the pointer is
            // not used after that. erase returns the next entry, so the loop does not advance by
            // itself here.
            it->second->markLost();
            it->second->detachContext();
            it->second->release();
            it = extensions_->objects.erase(it);
        }
    }
    compressedFormats_.clear();
    derivativeHint_ = GL_DONT_CARE;
    defaultDrawBuffer_ = GL_BACK;
    resetState();
    // Cleared after resetState, so that errors raised by the calls in there are not reported to
    // the page. The loops below drain GL's and the cache's errors for the same reason, and GL may
    // hold more than one.
    pendingError_ = GL_NO_ERROR;
    if (glContext_) {
        makeCurrent();
        while (glGetError() != GL_NO_ERROR) {
        }
        while (GLStateCache::takePageError() != GL_NO_ERROR) {
        }
    }
    return true;
}

void WebGLRenderingContext::resetState() {
    makeCurrent();
    if (!glContext_)
        return;
    // The arrays go first and the default one is bound, so that the attribute loop below resets
    // the default array and not one of the page's.
    dropVertexArrays();
    bindVertexArray(nullptr);
    defaultVertexArray_ = WebGLVertexArrayState{};
    // Unbinding the array buffer before the attribute loop makes the null pointers set there refer
    // to no buffer, as in a new context.
    bindBuffer(GL_ARRAY_BUFFER, nullptr);
    bindBuffer(GL_ELEMENT_ARRAY_BUFFER, nullptr);
    bindFramebuffer(GL_FRAMEBUFFER, nullptr);
    bindRenderbuffer(GL_RENDERBUFFER, nullptr);
    useProgram(nullptr);
    if (const GLStateCache* record = GLStateCache::current()) {
        for (std::int32_t i = 0; i < record->vertexAttribCount(); ++i) {
            const auto index = static_cast<GLuint>(i);
            disableVertexAttribArray(index);
            // These are GL's initial values: attributes read (0, 0, 0, 1) and the pointer
            // describes four tightly packed floats.
            vertexAttrib4f(index, 0, 0, 0, 1);
            GLStateCache::vertexAttribPointer(index, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
            if (record->vertexAttrib(i).divisor != 0)
                GLStateCache::vertexAttribDivisor(index, 0);
        }
        // The units are walked downwards, which leaves unit 0 active at the end; the call after
        // the block sets it even when there is no record.
        for (std::int32_t unit = record->textureUnitCount() - 1; unit >= 0; --unit) {
            activeTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            bindTexture(GL_TEXTURE_2D, nullptr);
            bindTexture(GL_TEXTURE_CUBE_MAP, nullptr);
        }
    }
    defaultDivisors_.clear();
    activeTexture(GL_TEXTURE0);
    for (GLenum capability :
         {GL_BLEND, GL_CULL_FACE, GL_DEPTH_TEST, GL_POLYGON_OFFSET_FILL, GL_SAMPLE_ALPHA_TO_COVERAGE,
          GL_SAMPLE_COVERAGE, GL_SCISSOR_TEST, GL_STENCIL_TEST})
        disable(capability);
    // Dithering is the one capability of these that GL starts with switched on.
    enable(GL_DITHER);
    blendColor(0, 0, 0, 0);
    blendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    blendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
    clearColor(0, 0, 0, 0);
    clearDepth(1);
    clearStencil(0);
    colorMask(true, true, true, true);
    cullFace(GL_BACK);
    depthFunc(GL_LESS);
    depthMask(true);
    depthRange(0, 1);
    frontFace(GL_CCW);
    hint(GL_GENERATE_MIPMAP_HINT, GL_DONT_CARE);
    lineWidth(1);
    pixelStorei(GL_PACK_ALIGNMENT, 4);
    pixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // These unpack settings are WebGL's own and have no GL state behind them, so plain assignment
    // is enough.
    unpackFlipY = false;
    unpackPremultiplyAlpha = false;
    unpackColorspaceConversion = kBrowserDefault;
    polygonOffset(0, 0);
    sampleCoverage(1, false);
    for (GLenum face : {GL_FRONT, GL_BACK}) {
        stencilFuncSeparate(face, GL_ALWAYS, 0, ~0u);
        stencilMaskSeparate(face, ~0u);
        stencilOpSeparate(face, GL_KEEP, GL_KEEP, GL_KEEP);
    }
    // The scissor and the masks limit what a clear writes, so they have to be back at their
    // defaults, covering the full width and height, before the final clear.
    const auto w = static_cast<GLsizei>(width_), h = static_cast<GLsizei>(height_);
    viewport(0, 0, w, h);
    scissor(0, 0, w, h);
    // A restored context starts with an empty drawing buffer.
    clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

} // namespace nimbo
