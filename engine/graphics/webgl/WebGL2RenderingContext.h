#pragma once
// The WebGL 2 context of a canvas: the WebGL 1 context (every call, rule and
// record of it) on the same OpenGL ES 3 context, with what WebGL 2 changes
// and adds. The extensions WebGL 2 has in its core (vertex arrays,
// instancing, draw buffers, depth textures, ...) are on without being asked
// and are not offered; their calls are the context's own. Main thread only.
#include <vector>

#include "engine/graphics/webgl/WebGLRenderingContext.h"

namespace nimbo {

class WebGL2RenderingContext : public WebGLRenderingContext {
public:
    WebGL2RenderingContext(CanvasElement* canvas, std::int32_t attributes);

    void createJSObject(JSContextRef ctx) override;
    int version() const override { return 2; }

    // --- drawing ---------------------------------------------------------------------------
    // drawElements with the page's promise that the indices lie in
    // [start, end] (INVALID_VALUE when end is before start); the draw is
    // checked and drawn as drawElements is.
    void drawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                           GLintptr offset);

    // --- buffers -----------------------------------------------------------------------------
    // Bytes of the buffer bound to `target` (ARRAY_BUFFER or
    // ELEMENT_ARRAY_BUFFER) from `srcByteOffset` into the view, from its
    // element `dstOffset`, `length` elements (0: to the view's end). Refused
    // (INVALID_VALUE) when either range runs past its end, INVALID_OPERATION
    // without a buffer.
    void getBufferSubData(GLenum target, GLintptr srcByteOffset, const WebGLArrayView& destination,
                          std::uint64_t dstOffset, std::uint64_t length);

    // --- framebuffers ---------------------------------------------------------------------
    // The page no longer needs what these attachments of the bound
    // framebuffer hold. A framebuffer object's are let go in GL; the drawing
    // buffer's are kept (the engine composes it). INVALID_ENUM for a target
    // or attachment the bound framebuffer cannot have, INVALID_OPERATION for
    // a colour point past the GL's, INVALID_VALUE for a negative size.
    void invalidateFramebuffer(GLenum target, const std::vector<GLenum>& attachments);
    void invalidateSubFramebuffer(GLenum target, const std::vector<GLenum>& attachments, GLint x, GLint y,
                                  GLsizei width, GLsizei height);

    // --- uniforms --------------------------------------------------------------------------
    // GLSL ES 3.00's unsigned and non-square matrix uniforms, as WebGL 1's
    // setters take theirs: raw GL locations (-1 does nothing), whole
    // matrices, at least one.
    void uniform1ui(GLint location, GLuint x);
    void uniform2ui(GLint location, GLuint x, GLuint y);
    void uniform3ui(GLint location, GLuint x, GLuint y, GLuint z);
    void uniform4ui(GLint location, GLuint x, GLuint y, GLuint z, GLuint w);
    void uniformMatrix2x3fv(GLint location, bool transpose, const GLfloat* values, GLsizei count);
    void uniformMatrix3x2fv(GLint location, bool transpose, const GLfloat* values, GLsizei count);
    void uniformMatrix2x4fv(GLint location, bool transpose, const GLfloat* values, GLsizei count);
    void uniformMatrix4x2fv(GLint location, bool transpose, const GLfloat* values, GLsizei count);
    void uniformMatrix3x4fv(GLint location, bool transpose, const GLfloat* values, GLsizei count);
    void uniformMatrix4x3fv(GLint location, bool transpose, const GLfloat* values, GLsizei count);

    // Whether getContext('webgl2') answers a context: the host's option
    // "webgl2" (off until the context carries what the libraries that ask
    // for it call; they fall back to WebGL 1 meanwhile).
    static bool enabled();
};

} // namespace nimbo
