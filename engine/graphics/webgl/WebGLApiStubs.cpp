/*
 * Defines a large set of WebGLRenderingContext's calls so that each one runs makeCurrent() and
 * then ends, passing back a fixed default where a result is due. No argument is read, stored or
 * forwarded in these bodies, so the answers of the query methods don't depend on earlier setters,
 * binds or creations. Null stands for a created object, zero for a location, status or parameter,
 * false for a predicate, and an empty value for the rest. Callers therefore need to cope with
 * those defaults. The one function outside the context, the WebGLValue conversion at the end,
 * leaves makeCurrent() alone and returns a default NativeValue.
 */
#include "engine/graphics/webgl/WebGLRenderingContext.h"

namespace nimbo {

// The bind group treats null and non-null objects alike, because the pointers are not
// dereferenced. No binding is recorded in these bodies either, so a later getBufferParameter or
// getTexParameter gives the same result whatever was bound before it.
void WebGLRenderingContext::activeTexture(GLenum unit) { makeCurrent();  }
void WebGLRenderingContext::bindBuffer(GLenum target, WebGLBuffer* buffer) { makeCurrent();  }
void WebGLRenderingContext::bindFramebuffer(GLenum target, WebGLFramebuffer* framebuffer) { makeCurrent();  }
void WebGLRenderingContext::bindRenderbuffer(GLenum target, WebGLRenderbuffer* renderbuffer) { makeCurrent();  }
void WebGLRenderingContext::useProgram(WebGLProgram* program) { makeCurrent();  }
// The fixed-function state setters from here on return void and don't check their arguments. An
// out-of-range enum or a negative width passes through in the same way as a valid one, with no
// signal to the caller from the method itself.
void WebGLRenderingContext::blendColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) { makeCurrent();  }
void WebGLRenderingContext::blendEquation(GLenum mode) { makeCurrent();  }
void WebGLRenderingContext::blendEquationSeparate(GLenum modeRGB, GLenum modeAlpha) { makeCurrent();  }
void WebGLRenderingContext::blendFunc(GLenum sfactor, GLenum dfactor) { makeCurrent();  }
void WebGLRenderingContext::blendFuncSeparate(GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha) { makeCurrent();  }
void WebGLRenderingContext::clearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) { makeCurrent();  }
void WebGLRenderingContext::clearDepth(GLfloat depth) { makeCurrent();  }
void WebGLRenderingContext::clearStencil(GLint s) { makeCurrent();  }
void WebGLRenderingContext::colorMask(bool red, bool green, bool blue, bool alpha) { makeCurrent();  }
void WebGLRenderingContext::cullFace(GLenum mode) { makeCurrent();  }
void WebGLRenderingContext::depthFunc(GLenum func) { makeCurrent();  }
void WebGLRenderingContext::depthMask(bool flag) { makeCurrent();  }
void WebGLRenderingContext::depthRange(GLfloat zNear, GLfloat zFar) { makeCurrent();  }
// Neither this method nor enable() keeps the capability. For example, enable(GL_BLEND) followed by
// isEnabled(GL_BLEND) still yields false, since isEnabled returns a constant.
void WebGLRenderingContext::disable(GLenum capability) { makeCurrent();  }
void WebGLRenderingContext::enable(GLenum capability) { makeCurrent();  }
void WebGLRenderingContext::disableVertexAttribArray(GLuint index) { makeCurrent();  }
void WebGLRenderingContext::enableVertexAttribArray(GLuint index) { makeCurrent();  }
void WebGLRenderingContext::frontFace(GLenum mode) { makeCurrent();  }
void WebGLRenderingContext::generateMipmap(GLenum target) { makeCurrent();  }
void WebGLRenderingContext::hint(GLenum target, GLenum mode) { makeCurrent();  }
void WebGLRenderingContext::lineWidth(GLfloat width) { makeCurrent();  }
void WebGLRenderingContext::pixelStorei(GLenum pname, GLint param) { makeCurrent();  }
void WebGLRenderingContext::polygonOffset(GLfloat factor, GLfloat units) { makeCurrent();  }
void WebGLRenderingContext::sampleCoverage(GLfloat value, bool invert) { makeCurrent();  }
void WebGLRenderingContext::stencilFunc(GLenum func, GLint ref, GLuint mask) { makeCurrent();  }
void WebGLRenderingContext::stencilFuncSeparate(GLenum face, GLenum func, GLint ref, GLuint mask) { makeCurrent();  }
void WebGLRenderingContext::stencilMask(GLuint mask) { makeCurrent();  }
void WebGLRenderingContext::stencilMaskSeparate(GLenum face, GLuint mask) { makeCurrent();  }
void WebGLRenderingContext::stencilOp(GLenum fail, GLenum zfail, GLenum zpass) { makeCurrent();  }
void WebGLRenderingContext::stencilOpSeparate(GLenum face, GLenum fail, GLenum zfail, GLenum zpass) { makeCurrent();  }
void WebGLRenderingContext::texParameterf(GLenum target, GLenum pname, GLfloat param) { makeCurrent();  }
void WebGLRenderingContext::texParameteri(GLenum target, GLenum pname, GLint param) { makeCurrent();  }
// The offset is a pointer-sized integer, where the C API of OpenGL takes a const void*.
// getVertexAttribOffset returns the same type, so keep the two in step to avoid narrowing offsets
// on 64-bit builds.
void WebGLRenderingContext::vertexAttribPointer(GLuint index, GLint size, GLenum type, bool normalized, GLsizei stride, GLintptr offset) { makeCurrent();  }
void WebGLRenderingContext::viewport(GLint x, GLint y, GLsizei width, GLsizei height) { makeCurrent();  }
void WebGLRenderingContext::scissor(GLint x, GLint y, GLsizei width, GLsizei height) { makeCurrent();  }
// The scalar uniform setters take a plain GLint location, not an object. The lookups
// getUniformLocation and getUniformLocationByName both give 0, so a caller that feeds their result
// in here passes 0 for whichever uniform it asked for.
void WebGLRenderingContext::uniform2f(GLint location, GLfloat x, GLfloat y) { makeCurrent();  }
void WebGLRenderingContext::uniform3f(GLint location, GLfloat x, GLfloat y, GLfloat z) { makeCurrent();  }
void WebGLRenderingContext::uniform4f(GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w) { makeCurrent();  }
void WebGLRenderingContext::uniform1i(GLint location, GLint x) { makeCurrent();  }
void WebGLRenderingContext::uniform2i(GLint location, GLint x, GLint y) { makeCurrent();  }
void WebGLRenderingContext::uniform3i(GLint location, GLint x, GLint y, GLint z) { makeCurrent();  }
void WebGLRenderingContext::uniform4i(GLint location, GLint x, GLint y, GLint z, GLint w) { makeCurrent();  }
// In the vector forms neither the pointer nor the count is examined. The array is not read, so it
// need only stay valid as far as the caller's own use of it requires, and a null pointer with a
// non-zero count is accepted.
void WebGLRenderingContext::uniform1fv(GLint location, const GLfloat* values, GLsizei count) { makeCurrent();  }
void WebGLRenderingContext::uniform2fv(GLint location, const GLfloat* values, GLsizei count) { makeCurrent();  }
void WebGLRenderingContext::uniform3fv(GLint location, const GLfloat* values, GLsizei count) { makeCurrent();  }
void WebGLRenderingContext::uniform4fv(GLint location, const GLfloat* values, GLsizei count) { makeCurrent();  }
void WebGLRenderingContext::uniform1iv(GLint location, const GLint* values, GLsizei count) { makeCurrent();  }
void WebGLRenderingContext::uniform2iv(GLint location, const GLint* values, GLsizei count) { makeCurrent();  }
void WebGLRenderingContext::uniform3iv(GLint location, const GLint* values, GLsizei count) { makeCurrent();  }
void WebGLRenderingContext::uniform4iv(GLint location, const GLint* values, GLsizei count) { makeCurrent();  }
// The transpose flag sits between the location and the data here, while the GL C function puts
// count directly after the location. Match the argument order of this signature when adapting a
// glUniformMatrix call.
void WebGLRenderingContext::uniformMatrix2fv(GLint location, bool transpose, const GLfloat* values, GLsizei count) { makeCurrent();  }
void WebGLRenderingContext::uniformMatrix3fv(GLint location, bool transpose, const GLfloat* values, GLsizei count) { makeCurrent();  }
void WebGLRenderingContext::uniformMatrix4fv(GLint location, bool transpose, const GLfloat* values, GLsizei count) { makeCurrent();  }
void WebGLRenderingContext::vertexAttrib1f(GLuint index, GLfloat x) { makeCurrent();  }
void WebGLRenderingContext::vertexAttrib2f(GLuint index, GLfloat x, GLfloat y) { makeCurrent();  }
void WebGLRenderingContext::vertexAttrib3f(GLuint index, GLfloat x, GLfloat y, GLfloat z) { makeCurrent();  }
void WebGLRenderingContext::vertexAttrib4f(GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w) { makeCurrent();  }
void WebGLRenderingContext::vertexAttrib1fv(GLuint index, const GLfloat* values, GLsizei count) { makeCurrent();  }
void WebGLRenderingContext::vertexAttrib2fv(GLuint index, const GLfloat* values, GLsizei count) { makeCurrent();  }
void WebGLRenderingContext::vertexAttrib3fv(GLuint index, const GLfloat* values, GLsizei count) { makeCurrent();  }
void WebGLRenderingContext::vertexAttrib4fv(GLuint index, const GLfloat* values, GLsizei count) { makeCurrent();  }
// Attaching records no link between the two objects and takes no ownership. The caller's program
// and shader are left exactly as they were, so attach and detach may come in either order or be
// repeated.
void WebGLRenderingContext::attachShader(WebGLProgram* program, WebGLShader* shader) { makeCurrent();  }
void WebGLRenderingContext::detachShader(WebGLProgram* program, WebGLShader* shader) { makeCurrent();  }
void WebGLRenderingContext::bindAttribLocation(WebGLProgram* program, GLuint index, const std::string& name) { makeCurrent();  }
void WebGLRenderingContext::compileShader(WebGLShader* shader) { makeCurrent();  }
void WebGLRenderingContext::linkProgram(WebGLProgram* program) { makeCurrent();  }
// The source text arrives by const reference and is not copied, so a temporary string built from a
// literal is fine for the length of the call.
void WebGLRenderingContext::shaderSource(WebGLShader* shader, const std::string& source) { makeCurrent();  }
void WebGLRenderingContext::validateProgram(WebGLProgram* program) { makeCurrent();  }
// The delete group neither dereferences nor frees what it is given. The pointer is passed by
// value, so the caller's own variable keeps its old address after the call, and null or a repeated
// delete has no further effect.
void WebGLRenderingContext::deleteBuffer(WebGLBuffer* buffer) { makeCurrent();  }
void WebGLRenderingContext::deleteFramebuffer(WebGLFramebuffer* framebuffer) { makeCurrent();  }
void WebGLRenderingContext::deleteProgram(WebGLProgram* program) { makeCurrent();  }
void WebGLRenderingContext::deleteRenderbuffer(WebGLRenderbuffer* renderbuffer) { makeCurrent();  }
void WebGLRenderingContext::deleteShader(WebGLShader* shader) { makeCurrent();  }
void WebGLRenderingContext::deleteTexture(WebGLTexture* texture) { makeCurrent();  }
// The creation methods return null, so a caller must test the result before dereferencing it.
// Passing that null on to the bind, attach, delete or is* methods here is harmless, since they
// don't look at the pointer.
WebGLBuffer* WebGLRenderingContext::newBuffer() { makeCurrent(); return nullptr; }
WebGLFramebuffer* WebGLRenderingContext::newFramebuffer() { makeCurrent(); return nullptr; }
WebGLProgram* WebGLRenderingContext::newProgram() { makeCurrent(); return nullptr; }
WebGLRenderbuffer* WebGLRenderingContext::newRenderbuffer() { makeCurrent(); return nullptr; }
WebGLShader* WebGLRenderingContext::newShader(GLenum type) { makeCurrent(); return nullptr; }
WebGLTexture* WebGLRenderingContext::newTexture() { makeCurrent(); return nullptr; }
void WebGLRenderingContext::drawArrays(GLenum mode, GLint first, GLsizei count) { makeCurrent();  }
// As in vertexAttribPointer, the offset is an integer and not a pointer to client memory.
void WebGLRenderingContext::drawElements(GLenum mode, GLsizei count, GLenum type, GLintptr offset) { makeCurrent();  }
void WebGLRenderingContext::finish() { makeCurrent();  }
void WebGLRenderingContext::flush() { makeCurrent();  }
// The two bufferData overloads are told apart by argument count: three arguments select this
// size-only form, four select the one with data. An integer size converts implicitly to double
// here.
void WebGLRenderingContext::bufferData(GLenum target, double size, GLenum usage) { makeCurrent();  }
void WebGLRenderingContext::bufferData(GLenum target, const void* data, std::size_t byteLength, GLenum usage) { makeCurrent();  }
// Size comes before data here, the reverse of the four-argument bufferData, where the pointer
// precedes the byte length. Swapping one call for the other means swapping those two arguments as
// well.
void WebGLRenderingContext::bufferDataRaw(GLenum target, GLsizeiptr size, const void* data, GLenum usage) { makeCurrent();  }
void WebGLRenderingContext::bufferSubData(GLenum target, GLintptr offset, const void* data, std::size_t byteLength) { makeCurrent();  }
// The view is taken by const reference, so the caller must have an actual object to pass, unlike
// the image and canvas variants below, which take pointers and accept null. Its contents are not
// accessed.
void WebGLRenderingContext::texImage2DFromArray(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type, const WebGLArrayView& view) { makeCurrent();  }
void WebGLRenderingContext::texSubImage2DFromArray(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLenum type, const WebGLArrayView& view) { makeCurrent();  }
void WebGLRenderingContext::texImage2DFromImage(GLenum target, GLint level, GLint internalFormat, GLenum format, GLenum type, Image* image) { makeCurrent();  }
void WebGLRenderingContext::texSubImage2DFromImage(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLenum format, GLenum type, Image* image) { makeCurrent();  }
void WebGLRenderingContext::texImage2D_canvas(GLenum target, GLint level, GLint internalFormat, GLenum format, GLenum type, CanvasElement* canvas) { makeCurrent();  }
void WebGLRenderingContext::texSubImage2D_canvas(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLenum format, GLenum type, CanvasElement* canvas) { makeCurrent();  }
void WebGLRenderingContext::compressedTexImage2D(GLenum target, GLint level, GLenum internalFormat, GLsizei width, GLsizei height, GLint border, const void* data, std::size_t byteLength) { makeCurrent();  }
void WebGLRenderingContext::compressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, const void* data, std::size_t byteLength) { makeCurrent();  }
void WebGLRenderingContext::copyTexImage2D(GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y, GLsizei width, GLsizei height, GLint border) { makeCurrent();  }
void WebGLRenderingContext::copyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width, GLsizei height) { makeCurrent();  }
// Zero is not GL_FRAMEBUFFER_COMPLETE (0x8CD5), so a caller comparing against that constant takes
// its incomplete branch for any target.
GLenum WebGLRenderingContext::checkFramebufferStatus(GLenum target) { makeCurrent(); return 0; }
void WebGLRenderingContext::framebufferRenderbuffer(GLenum target, GLenum attachment, GLenum renderbufferTarget, WebGLRenderbuffer* renderbuffer) { makeCurrent();  }
// Takes a raw GL name where framebufferRenderbuffer takes an object pointer. The distinct method
// name also matters to overload resolution: with a shared name, a literal 0 would match both
// GLuint and a null pointer and be ambiguous.
void WebGLRenderingContext::framebufferRenderbufferName(GLenum target, GLenum attachment, GLenum renderbufferTarget, GLuint renderbuffer) { makeCurrent();  }
void WebGLRenderingContext::renderbufferStorage(GLenum target, GLenum internalFormat, GLsizei width, GLsizei height) { makeCurrent();  }
// False is returned and nothing is written through the view, so the memory behind it still holds
// whatever the caller put there. Check the result before using the pixels.
bool WebGLRenderingContext::readPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, const WebGLArrayView& view) { makeCurrent(); return false; }
bool WebGLRenderingContext::isEnabled(GLenum capability) { makeCurrent(); return false; }
// An empty optional is returned for any index, so test it before dereferencing. This agrees with
// getProgramParameter: a loop bounded by an active-uniform count of 0 makes no calls here at all.
std::optional<WebGLActiveInfo> WebGLRenderingContext::getActiveUniform(WebGLProgram* program, GLuint index) { makeCurrent(); return std::nullopt; }
// In GL, 0 is a valid location and -1 means not found. A caller testing for a negative value
// therefore treats any name as found, and two different names both map to location 0. The uniform
// lookups below behave the same way.
GLint WebGLRenderingContext::getAttribLocation(WebGLProgram* program, const std::string& name) { makeCurrent(); return 0; }
GLint WebGLRenderingContext::getUniformLocation(WebGLProgram* program, const std::string& name) { makeCurrent(); return 0; }
GLint WebGLRenderingContext::getUniformLocationByName(WebGLProgram* program, const std::string& name) { makeCurrent(); return 0; }
GLint WebGLRenderingContext::getBufferParameter(GLenum target, GLenum pname) { makeCurrent(); return 0; }
GLint WebGLRenderingContext::getRenderbufferParameter(GLenum target, GLenum pname) { makeCurrent(); return 0; }
GLint WebGLRenderingContext::getTexParameter(GLenum target, GLenum pname) { makeCurrent(); return 0; }
// Zero equals GL_FALSE, so a link-status query reads as not linked, and count queries read as
// none. getShaderParameter gives the same answer for compile status.
GLint WebGLRenderingContext::getProgramParameter(WebGLProgram* program, GLenum pname) { makeCurrent(); return 0; }
GLint WebGLRenderingContext::getShaderParameter(WebGLShader* shader, GLenum pname) { makeCurrent(); return 0; }
// The log is an empty string, not an error value. Code that prints it after seeing a zero link or
// compile status gets no text to show.
std::string WebGLRenderingContext::getProgramInfoLog(WebGLProgram* program) { makeCurrent(); return {}; }
std::string WebGLRenderingContext::getShaderInfoLog(WebGLShader* shader) { makeCurrent(); return {}; }
// The braces value-initialize the result, so its contents come from the type's own defaults and
// are the same for any pair of shader and precision types.
WebGLShaderPrecisionFormat WebGLRenderingContext::getShaderPrecisionFormat(GLenum shaderType, GLenum precisionType) { makeCurrent(); return {}; }
GLintptr WebGLRenderingContext::getVertexAttribOffset(GLuint index, GLenum pname) { makeCurrent(); return 0; }
// The result is a default WebGLValue whatever pname is asked for. Converting it with
// toNativeValue() then gives a default NativeValue.
WebGLValue WebGLRenderingContext::getParameter(GLenum pname) { makeCurrent(); return {}; }
// The is* predicates answer false without looking at the pointer, so null and non-null arguments
// can't be told apart by the result.
bool WebGLRenderingContext::isBuffer(WebGLBuffer* buffer) { makeCurrent(); return false; }
bool WebGLRenderingContext::isFramebuffer(WebGLFramebuffer* framebuffer) { makeCurrent(); return false; }
bool WebGLRenderingContext::isProgram(WebGLProgram* program) { makeCurrent(); return false; }
bool WebGLRenderingContext::isRenderbuffer(WebGLRenderbuffer* renderbuffer) { makeCurrent(); return false; }
bool WebGLRenderingContext::isShader(WebGLShader* shader) { makeCurrent(); return false; }
bool WebGLRenderingContext::isTexture(WebGLTexture* texture) { makeCurrent(); return false; }
// The new size is not stored by this body or by setHeight, and the two calls don't depend on each
// other's order.
void WebGLRenderingContext::setWidth(std::int32_t width) { makeCurrent();  }
void WebGLRenderingContext::setHeight(std::int32_t height) { makeCurrent();  }

// Const and independent of the object's contents: any two WebGLValue instances convert to the same
// default-constructed NativeValue. It needs no current context.
NativeValue WebGLValue::toNativeValue() const { return NativeValue(); }

} // namespace nimbo
