/*
 * Runs part of a canvas's WebGL 2 interface: a range draw, buffer read-back, framebuffer
 * invalidation, and the unsigned and non-square uniform setters, all on top of the WebGL 1 context
 * it derives from. The calls a page makes here first make the context current, because both the
 * checks and the GL calls act on the current context. Arguments are then tested, and a refused
 * call records its error under the call's name and returns before GL changes anything. Draws end
 * in the inherited drawElements, while the others go straight to OpenGL ES 3.
 */
#include "engine/graphics/webgl/WebGL2RenderingContext.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/graphics/webgl/ShaderValidator.h"
#include "engine/graphics/webgl/WebGLClasses.h"
#include "engine/runtime/base/RuntimeOptions.h"

namespace nimbo {

WebGL2RenderingContext::WebGL2RenderingContext(CanvasElement* canvas, std::int32_t attributes)
    : WebGLRenderingContext(canvas, attributes) {
    prepareShaderValidator(true);
    // Name 0 is GL's own default transform feedback object, so this record stands for it and no GL
    // object is generated.
    defaultFeedback_.adopt(new WebGLTransformFeedback(0, this));
}

// The prototype is filled before the object is made, and both steps use the same class, so the new
// object finds the WebGL 2 functions on its prototype.
void WebGL2RenderingContext::createJSObject(JSContextRef ctx) {
    // The class's prototype is made again when nothing held it.
    fillPrototype(ctx, WebGLClasses::renderingContext2, WebGLClasses::context2Functions(),
                  &WebGLClasses::packCalls);
    makeJSObject(ctx, WebGLClasses::renderingContext2, this);
}

void WebGL2RenderingContext::drawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count,
                                               GLenum type, GLintptr offset) {
    makeCurrent();
    // Equal bounds pass, as a range of one index. After this test start and end are dropped: no
    // index is compared with them here, and GL is not told of the range.
    if (end < start) {
        error("drawRangeElements", "GL_INVALID_VALUE", "end is before start");
        return;
    }
    drawElements(mode, count, type, offset);
}

// Copies by mapping the range for reading. All range checks come before the map, so a refused call
// leaves the destination untouched.
void WebGL2RenderingContext::getBufferSubData(GLenum target, GLintptr srcByteOffset,
                                              const WebGLArrayView& destination, std::uint64_t dstOffset,
                                              std::uint64_t length) {
    makeCurrent();
    const char* op = "getBufferSubData";
    const bool known = target == GL_ARRAY_BUFFER || target == GL_ELEMENT_ARRAY_BUFFER ||
                       target == GL_PIXEL_PACK_BUFFER || target == GL_PIXEL_UNPACK_BUFFER ||
                       target == GL_COPY_READ_BUFFER || target == GL_COPY_WRITE_BUFFER ||
                       target == GL_UNIFORM_BUFFER || target == GL_TRANSFORM_FEEDBACK_BUFFER;
    if (!known) {
        error(op, "GL_INVALID_ENUM", "invalid target");
        return;
    }
    if (target == GL_TRANSFORM_FEEDBACK_BUFFER && boundFeedback().active) {
        error(op, "GL_INVALID_OPERATION", "transform feedback is active");
        return;
    }
    WebGLBuffer* buffer = boundBufferOf(target);
    // The size query, map and unmap below name the buffer only by its target, so this object has
    // to stay in scope until the function ends.
    LazyBinding lazy(*this, target);
    if (!buffer || buffer->name() == 0) {
        error(op, "GL_INVALID_OPERATION", "no buffer is bound to the target");
        return;
    }
    // The floor of 1 keeps the division below from dividing by zero; a kind with no element size
    // is counted in bytes.
    const std::size_t element = std::max<std::size_t>(NativeValue::elementSize(destination.kind), 1);
    const std::uint64_t elements = destination.byteLength / element;
    // The sign is tested here because the offset is cast to unsigned further down. An offset equal
    // to the element count passes and leaves nothing to copy.
    if (srcByteOffset < 0 || dstOffset > elements) {
        error(op, "GL_INVALID_VALUE", "negative source offset or destination offset past the view");
        return;
    }
    // With a 16-byte view of 4-byte elements, dstOffset 1 and length 0, elements is 4, count is 3
    // and bytes is 12. The subtraction cannot wrap, since dstOffset is at most elements by now.
    const std::uint64_t count = length == 0 ? elements - dstOffset : length;
    if (count > elements - dstOffset) {
        error(op, "GL_INVALID_VALUE", "the length runs past the view");
        return;
    }
    const std::uint64_t bytes = count * element;
    GLint64 size = 0;
    glGetBufferParameteri64v(target, GL_BUFFER_SIZE, &size);
    // Subtracting from the size, rather than adding offset and bytes, keeps a huge offset from
    // overflowing the sum. In a 16-byte buffer at offset 8, 12 bytes are refused because only 8
    // remain.
    if (static_cast<std::uint64_t>(srcByteOffset) > static_cast<std::uint64_t>(size) ||
        bytes > static_cast<std::uint64_t>(size) - static_cast<std::uint64_t>(srcByteOffset)) {
        error(op, "GL_INVALID_VALUE", "the range runs past the buffer's end");
        return;
    }
    // GL treats mapping zero bytes as an error, so an empty copy ends here, after its arguments
    // have been checked.
    if (bytes == 0)
        return;
    const void* mapped =
        glMapBufferRange(target, srcByteOffset, static_cast<GLsizeiptr>(bytes), GL_MAP_READ_BIT);
    if (!mapped) {
        error(op, "GL_OUT_OF_MEMORY", "the buffer could not be read");
        return;
    }
    // The map already starts at srcByteOffset, so only the destination needs an offset, scaled
    // from elements to bytes.
    std::memcpy(static_cast<std::uint8_t*>(destination.data) + dstOffset * element, mapped,
                static_cast<std::size_t>(bytes));
    glUnmapBuffer(target);
}

namespace {

// Whether the framebuffer object (`object`) or the drawing buffer can have
// the attachment; INVALID_OPERATION is for a colour point past the GL's.
const char* attachmentRefused(bool object, GLenum attachment, GLint colorPoints) {
    // The drawing buffer is named by whole planes (COLOR, DEPTH, STENCIL), a framebuffer object by
    // attachment points; neither accepts the other's names.
    if (!object)
        return attachment == GL_COLOR || attachment == GL_DEPTH || attachment == GL_STENCIL
                   ? nullptr
                   : "GL_INVALID_ENUM";
    if (attachment == GL_DEPTH_ATTACHMENT || attachment == GL_STENCIL_ATTACHMENT ||
        attachment == GL_DEPTH_STENCIL_ATTACHMENT)
        return nullptr;
    // With 8 colour points, COLOR_ATTACHMENT7 is accepted, 8 to 31 give INVALID_OPERATION, and
    // anything beyond 31 is no colour point at all and falls through to INVALID_ENUM.
    if (attachment >= GL_COLOR_ATTACHMENT0 && attachment <= GL_COLOR_ATTACHMENT0 + 31)
        return attachment < GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(colorPoints) ? nullptr
                                                                                    : "GL_INVALID_OPERATION";
    return "GL_INVALID_ENUM";
}

} // namespace

// Takes the whole framebuffer as the rectangle and leaves every check to the call below.
void WebGL2RenderingContext::invalidateFramebuffer(GLenum target, const std::vector<GLenum>& attachments) {
    makeCurrent();
    GLsizei width = 0, height = 0;
    framebufferSize(width, height);
    invalidateSubFramebuffer(target, attachments, 0, 0, width, height);
}

void WebGL2RenderingContext::invalidateSubFramebuffer(GLenum target, const std::vector<GLenum>& attachments,
                                                      GLint x, GLint y, GLsizei width, GLsizei height) {
    makeCurrent();
    // Both entry points report under this one name.
    const char* op = "invalidateFramebuffer";
    if (target != GL_FRAMEBUFFER && target != GL_DRAW_FRAMEBUFFER && target != GL_READ_FRAMEBUFFER) {
        error(op, "GL_INVALID_ENUM", "invalid target");
        return;
    }
    const bool object = boundFramebuffer.get() != nullptr;
    // The whole list is checked before GL sees it, so one bad attachment refuses them all.
    for (GLenum attachment : attachments) {
        if (const char* refused = attachmentRefused(object, attachment, maxColorAttachments())) {
            error(op, refused, "the bound framebuffer has no such attachment");
            return;
        }
    }
    if (width < 0 || height < 0) {
        error(op, "GL_INVALID_VALUE", "negative width or height");
        return;
    }
    if (object && !attachments.empty())
        glInvalidateSubFramebuffer(target, static_cast<GLsizei>(attachments.size()), attachments.data(), x, y,
                                   width, height);
}

// Location -1 is GL's answer for a uniform it does not have, and it is skipped without an error,
// here and in the three setters after this one.
void WebGL2RenderingContext::uniform1ui(GLint location, GLuint x) {
    makeCurrent();
    if (location != -1)
        glUniform1ui(location, x);
}
void WebGL2RenderingContext::uniform2ui(GLint location, GLuint x, GLuint y) {
    makeCurrent();
    if (location != -1)
        glUniform2ui(location, x, y);
}
void WebGL2RenderingContext::uniform3ui(GLint location, GLuint x, GLuint y, GLuint z) {
    makeCurrent();
    if (location != -1)
        glUniform3ui(location, x, y, z);
}
void WebGL2RenderingContext::uniform4ui(GLint location, GLuint x, GLuint y, GLuint z, GLuint w) {
    makeCurrent();
    if (location != -1)
        glUniform4ui(location, x, y, z, w);
}

void WebGL2RenderingContext::uniformuiv(GLint location, GLsizei size, const GLuint* values, GLsizei count) {
    makeCurrent();
    static const char* const kNames[] = {"uniform1uiv", "uniform2uiv", "uniform3uiv", "uniform4uiv"};
    // The clamp only keeps the name lookup inside the table: size 2 picks entry 1, and a size
    // above 4 picks the last, matching the default case below.
    const char* op = kNames[std::clamp(size, 1, 4) - 1];
    // The array is checked even when the location is -1, so bad values are not hidden by a missing
    // uniform.
    if (!checkArray(op, values, count, size) || location == -1)
        return;
    // GL wants the number of vectors, not of values: 12 values at size 3 make 4 vectors.
    const GLsizei n = count / size;
    switch (size) {
    case 1:
        glUniform1uiv(location, n, values);
        break;
    case 2:
        glUniform2uiv(location, n, values);
        break;
    case 3:
        glUniform3uiv(location, n, values);
        break;
    default:
        glUniform4uiv(location, n, values);
        break;
    }
}

GLint WebGL2RenderingContext::getFragDataLocation(WebGLProgram* program, const std::string& name) {
    makeCurrent();
    if (!programUsable("getFragDataLocation", program))
        return -1;
    // Output locations are assigned at link time, so an unlinked program has none to give; -1 is
    // also GL's answer for an unknown name.
    if (!program->isLinked()) {
        error("getFragDataLocation", "GL_INVALID_OPERATION", "the program is not linked");
        return -1;
    }
    return glGetFragDataLocation(program->name(), name.c_str());
}

// SIZE is the floats in one matrix, so 12 values for a 2x3 uniform upload 2 matrices. The method's
// own name is turned into the string that errors carry.
#define NIMBO_UNIFORM_MATRIX(NAME, SIZE, GLCALL)                                                             \
    void WebGL2RenderingContext::NAME(GLint location, bool transpose, const GLfloat* values,                 \
                                      GLsizei count) {                                                       \
        makeCurrent();                                                                                       \
        if (!checkArray(#NAME, values, count, SIZE) || location == -1)                                       \
            return;                                                                                          \
        GLCALL(location, count / (SIZE), transpose ? GL_TRUE : GL_FALSE, values);                            \
    }
// The sizes are columns times rows, so a pair such as 2x3 and 3x2 shares one size; a wrong size
// here would miscount the matrices.
NIMBO_UNIFORM_MATRIX(uniformMatrix2x3fv, 6, glUniformMatrix2x3fv)
NIMBO_UNIFORM_MATRIX(uniformMatrix3x2fv, 6, glUniformMatrix3x2fv)
NIMBO_UNIFORM_MATRIX(uniformMatrix2x4fv, 8, glUniformMatrix2x4fv)
NIMBO_UNIFORM_MATRIX(uniformMatrix4x2fv, 8, glUniformMatrix4x2fv)
NIMBO_UNIFORM_MATRIX(uniformMatrix3x4fv, 12, glUniformMatrix3x4fv)
NIMBO_UNIFORM_MATRIX(uniformMatrix4x3fv, 12, glUniformMatrix4x3fv)
#undef NIMBO_UNIFORM_MATRIX

bool WebGL2RenderingContext::enabled() {
    // WebGL 2 stays on when the option is not set.
    return RuntimeOptions::getBool("webgl2", true);
}

} // namespace nimbo
