#pragma once
// The WebGL 2 context of a canvas: the WebGL 1 context (every call, rule and
// record of it) on the same OpenGL ES 3 context, with what WebGL 2 changes
// and adds. The extensions WebGL 2 has in its core (vertex arrays,
// instancing, draw buffers, depth textures, ...) are on without being asked
// and are not offered; their calls are the context's own. Main thread only.
#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/graphics/webgl/WebGLObjects.h"
#include "engine/graphics/webgl/WebGLRenderingContext.h"

namespace nimbo {

struct WebGL2Format;

class WebGL2RenderingContext : public WebGLRenderingContext {
public:
    WebGL2RenderingContext(CanvasElement* canvas, std::int32_t attributes);
    ~WebGL2RenderingContext() override;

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
    // uniform1uiv to uniform4uiv (`size` values a vector).
    void uniformuiv(GLint location, GLsizei size, const GLuint* values, GLsizei count);
    GLint getFragDataLocation(WebGLProgram* program, const std::string& name);
    void uniformMatrix2x3fv(GLint location, bool transpose, const GLfloat* values, GLsizei count);
    void uniformMatrix3x2fv(GLint location, bool transpose, const GLfloat* values, GLsizei count);
    void uniformMatrix2x4fv(GLint location, bool transpose, const GLfloat* values, GLsizei count);
    void uniformMatrix4x2fv(GLint location, bool transpose, const GLfloat* values, GLsizei count);
    void uniformMatrix3x4fv(GLint location, bool transpose, const GLfloat* values, GLsizei count);
    void uniformMatrix4x3fv(GLint location, bool transpose, const GLfloat* values, GLsizei count);

    // --- textures ------------------------------------------------------------------------------
    // Uploads of every format of WebGL 2's tables. Pixels come from a view
    // (null: storage without pixels), or, while a pixel unpack buffer is
    // bound, from `offset` bytes into it (a view is then INVALID_OPERATION,
    // and an offset without a buffer too). The unpack settings (row length,
    // image height, skipped pixels, rows and images, alignment) say where
    // each row starts; FLIP_Y and PREMULTIPLY apply to 2D uploads from
    // memory as WebGL 1's (see unpackRows), and refuse 3D ones.
    void texImage2DView(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                        GLint border, GLenum format, GLenum type, const WebGLArrayView& view);
    void texImage2DOffset(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                          GLint border, GLenum format, GLenum type, GLintptr offset);
    void texSubImage2DView(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                           GLsizei height, GLenum format, GLenum type, const WebGLArrayView& view);
    void texSubImage2DOffset(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                             GLsizei height, GLenum format, GLenum type, GLintptr offset);
    void texImage3DView(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                        GLsizei depth, GLint border, GLenum format, GLenum type, const WebGLArrayView& view);
    void texImage3DOffset(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                          GLsizei depth, GLint border, GLenum format, GLenum type, GLintptr offset);
    void texSubImage3DView(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                           GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type,
                           const WebGLArrayView& view);
    void texSubImage3DOffset(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                             GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type,
                             GLintptr offset);
    // Immutable storage of `levels` levels of a sized format; the texture
    // takes no texImage after it (INVALID_OPERATION).
    void texStorage2D(GLenum target, GLsizei levels, GLenum internalFormat, GLsizei width, GLsizei height);
    void texStorage3D(GLenum target, GLsizei levels, GLenum internalFormat, GLsizei width, GLsizei height,
                      GLsizei depth);
    void copyTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLint x,
                           GLint y, GLsizei width, GLsizei height);
    // Where a compressed upload's bytes come from: a view (WebGL 2 refuses it
    // while a pixel unpack buffer is bound), or `imageSize` bytes at `offset`
    // in the bound pixel unpack buffer (refused while none is).
    struct CompressedSource {
        CompressedSource(const WebGLArrayView& bytes) : view(&bytes) {}
        CompressedSource(GLsizei size, GLintptr at) : imageSize(size), offset(at) {}
        const WebGLArrayView* view = nullptr;
        GLsizei imageSize = 0;
        GLintptr offset = 0;
    };
    using WebGLRenderingContext::compressedTexImage2D;
    using WebGLRenderingContext::compressedTexSubImage2D;
    void compressedTexImage2D(GLenum target, GLint level, GLenum internalFormat, GLsizei width,
                              GLsizei height, GLint border, const CompressedSource& source);
    void compressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                 GLsizei height, GLenum format, const CompressedSource& source);
    void compressedTexImage3D(GLenum target, GLint level, GLenum internalFormat, GLsizei width,
                              GLsizei height, GLsizei depth, GLint border, const CompressedSource& source);
    void compressedTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                                 GLsizei width, GLsizei height, GLsizei depth, GLenum format,
                                 const CompressedSource& source);
    // The WebGL 1 format a picture (image, canvas, video) is decoded in for
    // a WebGL 2 upload of this combination, 0 when the engine's pictures
    // cannot give it (INVALID_OPERATION is recorded then).
    GLenum pictureFormatOf(const char* op, GLint internalFormat, GLenum format, GLenum type) override;
    // The picture of an image or canvas as unpremultiplied RGBA rows, top
    // row first, for the uploads the engine's script converts itself
    // (formats of more than 8 bits a channel, integer formats, parts of a
    // picture, 3D textures). False when it has none yet (an image not loaded).
    bool pictureRGBA(Image* image, CanvasElement* canvas, std::vector<std::uint8_t>& rgba, int& width,
                     int& height);

    // --- framebuffers ---------------------------------------------------------------------------
    void blitFramebuffer(GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0,
                         GLint dstX1, GLint dstY1, GLbitfield mask, GLenum filter);
    // Sized colour, depth and stencil formats; samples up to the format's
    // most (integer formats none). renderbufferStorage is this with 0.
    void renderbufferStorageMultisample(GLenum target, GLsizei samples, GLenum internalFormat, GLsizei width,
                                        GLsizei height);
    // SAMPLES of a renderbuffer format: the counts it takes, most first.
    WebGLValue getInternalformatParameter(GLenum target, GLenum internalFormat, GLenum pname);
    void framebufferTextureLayer(GLenum target, GLenum attachment, WebGLTexture* texture, GLint level,
                                 GLint layer);
    void readBuffer(GLenum source);
    // One draw buffer (COLOR, with its index) or the depth and stencil
    // buffers, in the kind of values they hold (INVALID_OPERATION for
    // another); `count` values given.
    void clearBufferfv(GLenum buffer, GLint drawbuffer, const GLfloat* values, std::size_t count);
    void clearBufferiv(GLenum buffer, GLint drawbuffer, const GLint* values, std::size_t count);
    void clearBufferuiv(GLenum buffer, GLint drawbuffer, const GLuint* values, std::size_t count);
    void clearBufferfi(GLenum buffer, GLint drawbuffer, GLfloat depth, GLint stencil);
    // Read-back into a view, or (view null) into the pixel pack buffer at
    // `offset`, with the pack settings; only pixels inside the read
    // framebuffer are written.
    bool readPixels2(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                     const WebGLArrayView* view, GLintptr offset);
    // Bytes from the buffer bound to `readTarget` into the one bound to
    // `writeTarget`: both bound (INVALID_OPERATION), ranges inside both and
    // not overlapping in one buffer (INVALID_VALUE), index data only into
    // and from index buffers (INVALID_OPERATION).
    void copyBufferSubData(GLenum readTarget, GLenum writeTarget, GLintptr readOffset, GLintptr writeOffset,
                           GLsizeiptr size);
    // The buffer bound to a target of WebGL 2's (null when none or no such target).
    WebGLBuffer* boundBufferOf(GLenum target);

    // --- samplers -------------------------------------------------------------------------------
    WebGLSampler* createSampler();
    void deleteSampler(WebGLSampler* sampler);
    bool isSampler(WebGLSampler* sampler);
    void bindSampler(GLuint unit, WebGLSampler* sampler);
    void samplerParameteri(WebGLSampler* sampler, GLenum pname, GLint param);
    void samplerParameterf(WebGLSampler* sampler, GLenum pname, GLfloat param);
    WebGLValue getSamplerParameter(WebGLSampler* sampler, GLenum pname);

    // --- the program interface: uniform buffers, integer attributes -------------------------
    // UNIFORM_BUFFER or TRANSFORM_FEEDBACK_BUFFER at `index` (and the
    // generic point): a range must be aligned as the target needs.
    void bindBufferBase(GLenum target, GLuint index, WebGLBuffer* buffer);
    void bindBufferRange(GLenum target, GLuint index, WebGLBuffer* buffer, GLintptr offset, GLsizeiptr size);
    WebGLValue getIndexedParameter(GLenum target, GLuint index);
    GLuint getUniformBlockIndex(WebGLProgram* program, const std::string& blockName);
    void uniformBlockBinding(WebGLProgram* program, GLuint blockIndex, GLuint binding);
    WebGLValue getActiveUniformBlockParameter(WebGLProgram* program, GLuint blockIndex, GLenum pname);
    std::optional<std::string> getActiveUniformBlockName(WebGLProgram* program, GLuint blockIndex);
    std::optional<std::vector<GLuint>> getUniformIndices(WebGLProgram* program,
                                                         const std::vector<std::string>& names);
    WebGLValue getActiveUniforms(WebGLProgram* program, const std::vector<GLuint>& indices, GLenum pname);
    void vertexAttribIPointer(GLuint index, GLint size, GLenum type, GLsizei stride, GLintptr offset);
    void vertexAttribI4i(GLuint index, GLint x, GLint y, GLint z, GLint w);
    void vertexAttribI4ui(GLuint index, GLuint x, GLuint y, GLuint z, GLuint w);
    void vertexAttribI4iv(GLuint index, const GLint* values, std::size_t count);
    void vertexAttribI4uiv(GLuint index, const GLuint* values, std::size_t count);

    // --- transform feedback, queries, fences -----------------------------------------------
    WebGLTransformFeedback* createTransformFeedback();
    void deleteTransformFeedback(WebGLTransformFeedback* feedback);
    bool isTransformFeedback(WebGLTransformFeedback* feedback);
    void bindTransformFeedback(GLenum target, WebGLTransformFeedback* feedback);
    void beginTransformFeedback(GLenum primitiveMode);
    void endTransformFeedback();
    void pauseTransformFeedback();
    void resumeTransformFeedback();
    void transformFeedbackVaryings(WebGLProgram* program, const std::vector<std::string>& varyings,
                                   GLenum bufferMode);
    std::optional<WebGLActiveInfo> getTransformFeedbackVarying(WebGLProgram* program, GLuint index);
    WebGLQuery* createQuery();
    void deleteQuery(WebGLQuery* query);
    bool isQuery(WebGLQuery* query);
    void beginQuery(GLenum target, WebGLQuery* query);
    void endQuery(GLenum target);
    WebGLQuery* getQuery(GLenum target, GLenum pname);
    // A result is available once the page is back in the event loop after endQuery.
    WebGLValue getQueryParameter(WebGLQuery* query, GLenum pname);
    WebGLSync* fenceSync(GLenum condition, GLbitfield flags);
    bool isSync(WebGLSync* sync);
    void deleteSync(WebGLSync* sync);
    // Waits no time (MAX_CLIENT_WAIT_TIMEOUT_WEBGL is 0); signalled only
    // once the page is back in the event loop after fenceSync.
    GLenum clientWaitSync(WebGLSync* sync, GLbitfield flags, std::uint64_t timeout);
    void waitSync(WebGLSync* sync, GLbitfield flags, std::int64_t timeout);
    WebGLValue getSyncParameter(WebGLSync* sync, GLenum pname);
    // A transform feedback or query object made here goes.
    void forgetContainer(WebGLContainerObject* object);
    bool drawRefused2(const char* op) override;
    bool vertexAttrib2(GLuint index, GLenum pname, WebGLValue& out) override;
    void floatValueSet(GLuint index) override;
    void bufferDeleted(WebGLBuffer* buffer) override;
    bool programChangeRefused(const char* op, WebGLProgram* program) override;

    // --- the WebGL 1 rules WebGL 2 changes --------------------------------------------------
    WebGLTexture* checkTexImage(const char* op, GLenum target, GLint level, GLenum internalFormat,
                                GLsizei width, GLsizei height, GLint border, GLenum format,
                                GLenum type) override;
    WebGLTexture* checkTexSubImage(const char* op, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                   GLsizei width, GLsizei height, GLenum format, GLenum type) override;
    GLenum framebufferStatus(bool askGL) override;
    bool pixelStore(GLenum pname, GLint param) override;
    bool bindFramebufferTarget(GLenum target, WebGLFramebuffer* framebuffer) override;
    bool renderbufferStorageRules(GLenum target, GLenum internalFormat, GLsizei width,
                                  GLsizei height) override;
    bool framebufferAttachmentParameter2(GLenum target, GLenum attachment, GLenum pname,
                                         WebGLValue& out) override;
    bool clearRefused2(GLbitfield mask) override;
    GLenum enterFramebufferTarget(GLenum target) override;
    void leaveFramebufferTarget() override;
    bool parameter2(GLenum pname, WebGLValue& out) override;
    bool bindBufferTarget(GLenum target, WebGLBuffer* buffer) override;
    bool generateMipmapRules(GLenum target) override;
    GLuint unitSampler(int unit) const override {
        const auto u = static_cast<std::size_t>(unit);
        return u < samplers_.size() && samplers_[u] ? samplers_[u]->name() : 0;
    }
    bool textureParameterRules(const char* op, GLenum target, GLenum pname, GLint param,
                               bool& allowed) override;
    bool texParameter2(GLenum target, GLenum pname, WebGLValue& out) override;
    void bindLazily(GLenum target, bool on) override;
    void adoptGLState(GLStateCache* record) override;

    // Where rows of client pixels start (WebGL 2's unpack and pack settings;
    // the GL's own stay at 0 but while an upload reads a buffer).
    struct PixelStore {
        GLint rowLength = 0, imageHeight = 0, skipPixels = 0, skipRows = 0, skipImages = 0;
    };
    const PixelStore& unpackStore() const { return unpack_; }

    // Whether getContext('webgl2') answers a context: on, as in browsers,
    // unless the host's option "webgl2" turns it off (pages then fall back
    // to WebGL 1, as on a browser without WebGL 2).
    static bool enabled();

private:
    // The checks and the upload of one of the texImage/texSubImage calls.
    struct Upload {
        const char* op;
        GLenum target;
        GLint level;
        GLint internalFormat; // 0 for a sub-image
        GLint x, y, z;
        GLsizei width, height, depth;
        GLint border;
        GLenum format, type;
        bool sub, three;
    };
    void upload(const Upload& u, const WebGLArrayView* view, GLintptr offset);
    WebGLTexture* checkTexImage3D(const Upload& u);
    // A sampler's anisotropy, once the page enabled its extension; false for
    // any other parameter.
    bool samplerAnisotropy(WebGLSampler* sampler, GLenum pname, GLfloat value);
    bool checkStorage(const char* op, GLenum target, GLsizei levels, GLenum internalFormat, GLsizei width,
                      GLsizei height, GLsizei depth);
    // The bytes client pixels span with the unpack settings: through the
    // last pixel (`needed`), and from one row and image to the next.
    bool unpackedBytes(const Upload& u, std::uint64_t& needed, std::uint64_t& rowStride,
                       std::uint64_t& imageStride);
    WebGLFramebuffer* framebufferFor(GLenum target) const;
    // A format colour-renderable now: the float ones only once the page
    // enabled the extension that makes them so, as in browsers, though the
    // GL underneath renders into them without asking.
    bool renderable(const WebGL2Format& format) const;
    // A colour image of `fb` in a format that is not colour-renderable now:
    // the framebuffer is incomplete to WebGL whatever GL says.
    bool unrenderableColour(const WebGLFramebuffer& fb) const;
    // The formats a renderbuffer takes now: colour-renderable sized
    // formats, depth, stencil and depth-stencil ones.
    bool renderbufferFormat(GLenum format) const;
    bool clearBufferAllowed(const char* op, GLenum buffer, GLint drawbuffer, char kind, std::size_t values);
    WebGLValue drawingBufferAttachmentParameter(GLenum attachment, GLenum pname);
    ObjectRef<WebGLFramebuffer> readFramebuffer_;
    // The draw framebuffer while a WebGL 1 call acts on the read one.
    ObjectRef<WebGLFramebuffer> drawWhileReading_;
    bool reading_ = false;
    GLenum defaultReadBuffer_ = GL_BACK;
    PixelStore unpack_, pack_;
    // The bytes of a compressed upload (data, length and the GL buffer they
    // are read from, 0 for memory); false with the error recorded.
    bool compressedBytes(const char* op, const CompressedSource& source, const void*& data,
                         std::size_t& length, GLuint& buffer);
    ObjectRef<WebGLBuffer> unpackBuffer_, packBuffer_;
    // COPY_READ, COPY_WRITE, UNIFORM and TRANSFORM_FEEDBACK buffers (bound
    // on GL too: no draw reads them unasked).
    ObjectRef<WebGLBuffer> generic_[4];
    std::vector<ObjectRef<WebGLSampler>> samplers_;

    // The program interface (WebGL2Programs.cpp, WebGL2Feedback.cpp).
    std::vector<WebGLIndexedBinding>& indexedBindings(GLenum target);
    void bindIndexed(const char* op, GLenum target, GLuint index, WebGLBuffer* buffer, GLintptr offset,
                     GLsizeiptr size, bool ranged);
    bool bufferKindAllowed(const char* op, GLenum target, WebGLBuffer* buffer);
    bool programUsable(const char* op, WebGLProgram* program);
    bool blockIndexOk(const char* op, WebGLProgram* program, GLuint blockIndex);
    // The program's blocks and attribute kinds of its last link.
    WebGLProgram& programInterface(WebGLProgram& program);
    std::int64_t bufferSize(WebGLBuffer& buffer);
    void setValueKind(GLuint index, std::uint8_t kind);
    bool feedbackDrawRefused(const char* op);
    bool syncSignaled(WebGLSync& sync);
    bool programParameter2(GLenum pname, WebGLValue& out);
    void adoptProgramState();
    WebGLTransformFeedback& boundFeedback();
    std::vector<WebGLIndexedBinding> uniformBindings_;
    // The kind of each attribute's current value: 0 float, 1 int, 2 unsigned.
    std::vector<std::uint8_t> valueKinds_;
    ObjectRef<WebGLTransformFeedback> boundFeedback_;
    // Where TRANSFORM_FEEDBACK_BUFFER bindings live while no object is bound.
    ObjectRef<WebGLTransformFeedback> defaultFeedback_;
    std::array<ObjectRef<WebGLQuery>, 2> activeQueries_;
    std::set<WebGLContainerObject*> containers_;
};

} // namespace nimbo
