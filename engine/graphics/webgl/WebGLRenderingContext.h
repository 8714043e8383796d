#pragma once
// The WebGL 1 context of a canvas, on OpenGL ES 2. It renders straight into
// the screen GL context (the page's main canvas, the display-list renderer) or,
// when the screen is not available to it, into a child GL context whose
// framebuffer has a colour texture of its own that other contexts can sample
// and that can be shown on the screen.
//
// Misuse is logged at ERROR as "WebGL.%s: Error(%s): %s" and the call is
// skipped; nothing is thrown to script, but the error is kept for getError as
// WebGL requires (a refused call must not look like a success). Main thread
// only.
#include <GLES2/gl2.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/graphics/RenderingContext.h"
#include "engine/graphics/batch/WebGLConstants.h"
#include "engine/graphics/webgl/WebGLObjects.h"
#include "engine/graphics/webgl/WebGLValue.h"

namespace nimbo {

class GLContext;
class GLStateCache;
class Image;
class WebGLExtensionObject;
struct WebGLExtensionRow;

// The colour format (RGBA, RGB, 0 for none) and storage type (UNSIGNED_BYTE,
// FLOAT, HALF_FLOAT_OES) of a framebuffer attachment: a renderbuffer, or a
// texture's level `texLevel` of `texTarget`.
GLenum colorFormatOf(const WebGLObject* object, GLenum texTarget, GLint texLevel = 0);
GLenum colorTypeOf(const WebGLObject* object, GLenum texTarget, GLint texLevel = 0);
// The internal format the page gave the attachment (0 for none).
GLenum internalFormatOf(const WebGLObject* object, GLenum texTarget, GLint texLevel = 0);
// A side of a power of two (0 and negative sides are not).
inline bool powerOfTwo(GLsizei n) {
    return n > 0 && (n & (n - 1)) == 0;
}
// The bytes of compressed data a width x height image of `format` takes;
// false for a format whose blocks are not known here.
bool compressedImageSize(GLenum format, GLsizei width, GLsizei height, std::size_t& bytes);

class WebGLRenderingContext : public RenderingContext {
public:
    // The display-list renderer's attribute value: alpha, antialias and
    // stencil, and a drawing buffer that is preserved. The renderer clears
    // at the start of each frame it renders, and a game that stops
    // rendering (its stage did not change) keeps its last picture, on the
    // screen and for nrGetPixels.
    static constexpr std::int32_t kRendererAttributes = 11 | 16;

    // A screen canvas's context (and a context without canvas) attaches the
    // screen GL context at once; any other attaches on its first call.
    WebGLRenderingContext(CanvasElement* canvas, std::int32_t attributes);
    ~WebGLRenderingContext() override;

    void createJSObject(JSContextRef ctx) override;

    // --- RenderingContext --------------------------------------------------------------
    // Clamped to the device's texture limit (logged); a child's colour texture
    // and stencil buffer follow the size.
    void resize(std::uint32_t width, std::uint32_t height) override;
    std::string toDataURL(const PictureFormat& format = {}) override;
    bool readPicture(std::vector<std::uint8_t>& rgba, int& width, int& height) override;
    // Attaches a GL context first when there is none.
    void makeCurrent() override;
    void copyToTexture(GLuint texture, GLenum target, GLint level, GLenum internalFormat) override;
    void copySubToTexture(GLuint texture, GLenum target, GLint level, GLint xoffset, GLint yoffset) override;
    WebGLTexture* getSnapshotTexture() override;

    virtual int version() const { return 1; }
    virtual void noop() {}
    // With null: the screen GL context, unless the runtime is a mini-game or
    // the screen already has an owner, in which case a new child of it.
    virtual void attachGLContext(GLContext* context);

    // Shows this context's picture on the screen (see the WebGL API).
    void drawToDrawingBuffer();

    // A temporary PNG (file type 0) or JPEG file of the given canvas
    // rectangle, scaled to the destination size; the path, or empty when the
    // file could not be written (logged).
    std::string toTempFilePathSync(int x, int y, int width, int height, int destWidth, int destHeight,
                                   int fileType, float quality);
    // glReadPixels into a caller's array of kind `destinationKind` (the typed
    // array kinds: 1 bytes, 2 16-bit, 4 float, 5 refused) holding
    // `destinationLength` bytes. Refused (logged) when the kind does not fit
    // the type or the array is too short.
    bool readPixelsInto(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                        void* destination, int destinationKind, std::size_t destinationLength);

    // Extension id of a WebGL name (vendor prefixes allowed), 29 for none.
    int findExtension(const std::string& name);
    // A new extension object (one reference for the caller), or null with a
    // WARNING.
    WebGLExtensionObject* getExtension(const std::string& name);
    std::vector<std::string> getSupportedExtensions();
    // Whether the page enabled the extension (getExtension answered it):
    // until then its constants, functions and shader directive are refused.
    // One WebGL 2 has in its core is on there.
    bool extensionEnabled(int id) const;
    // Whether getExtension answered it (what a shader's directive needs).
    bool pageEnabled(int id) const;
    const std::vector<GLenum>& enabledCompressedFormats() const { return compressedFormats_; }

    // ======================================================================================
    // The WebGL 1 API. Every operation makes the context current first. Plain
    // native values in, plain values out; a refused call logs
    // "WebGL.%s: Error(%s): %s" and does nothing. Arrays arrive as a pointer
    // and an element count (uniforms, vertex attributes) or as a view with its
    // byte length (uploads, read-back). Objects are native pointers, null for
    // the script's null. Uniform setters take raw GL locations: the script's
    // locations are GL location + 1 (see uniformLocationToGL).
    // ======================================================================================

    // --- the calls of the command table ---------------------------------------------------
    // Declared from their rows in engine/graphics/batch/GLBatchCommands.txt,
    // which say what each takes and does beyond GL: state, drawing, uniforms
    // and constant attributes, shaders and programs, making and deleting
    // objects, texture copies and uploads of images, framebuffer attachments.
#include "engine/graphics/batch/WebGLDeclarations.inc"
    static bool isCapability(GLenum capability);
    // A script location (GL location + 1, 0 for null) as GL takes it (-1 for
    // null, which GL ignores).
    static GLint uniformLocationToGL(GLint scriptLocation) {
        return scriptLocation - 1;
    }
    void shaderSource(WebGLShader* shader, const std::string& source);
    // The script's create functions (the same objects; named as script sees them).
    WebGLBuffer* createBuffer() {
        return newBuffer();
    }
    WebGLFramebuffer* createFramebuffer() {
        return newFramebuffer();
    }
    WebGLProgram* createProgram() {
        return newProgram();
    }
    WebGLRenderbuffer* createRenderbuffer() {
        return newRenderbuffer();
    }
    WebGLShader* createShader(GLenum type) {
        return newShader(type);
    }
    WebGLTexture* createTexture() {
        return newTexture();
    }
    // glFinish: waits until GL is done.
    void finish();
    void flush();

    // Per-call memory budgets: one buffer, one texture level.
    static constexpr std::size_t kMaxBufferBytes = std::size_t{256} << 20;
    static constexpr std::uint64_t kMaxTextureUploadBytes = std::uint64_t{256} << 20;

    // --- buffers -----------------------------------------------------------------------------
    // A size (script number, truncated; NaN and negative sizes are refused).
    void bufferData(GLenum target, double size, GLenum usage);
    // The bytes of a typed array or ArrayBuffer.
    void bufferData(GLenum target, const void* data, std::size_t byteLength, GLenum usage);
    // Native vertex and index uploads.
    void bufferDataRaw(GLenum target, GLsizeiptr size, const void* data, GLenum usage);
    void bufferSubData(GLenum target, GLintptr offset, const void* data, std::size_t byteLength);

    // --- textures ----------------------------------------------------------------------------
    // texImage2D from raw bytes (or none), with the texture-size warning.
    void texImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                    GLint border, GLenum format, GLenum type, const void* pixels);
    // From a typed array (a null view allocates without data). The view must
    // hold every row GL reads, padded to UNPACK_ALIGNMENT.
    void texImage2DFromArray(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                             GLint border, GLenum format, GLenum type, const WebGLArrayView& view);
    void texSubImage2DFromArray(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                GLsizei height, GLenum format, GLenum type, const WebGLArrayView& view);
    // From another canvas: its rendering context copies its picture into the
    // texture bound to `target`.
    void texImage2D_canvas(GLenum target, GLint level, GLint internalFormat, GLenum format, GLenum type,
                           CanvasElement* canvas);
    void texSubImage2D_canvas(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLenum format,
                              GLenum type, CanvasElement* canvas);
    // The data length must match the compressed format's size. With
    // `unpackBuffer` (WebGL 2) `data` is an offset into that buffer.
    void compressedTexImage2D(GLenum target, GLint level, GLenum internalFormat, GLsizei width,
                              GLsizei height, GLint border, const void* data, std::size_t byteLength,
                              GLuint unpackBuffer = 0);
    void compressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                 GLsizei height, GLenum format, const void* data, std::size_t byteLength,
                                 GLuint unpackBuffer = 0);

    // --- framebuffers and renderbuffers ----------------------------------------------------
    GLenum checkFramebufferStatus(GLenum target);
    // The three attach (framebufferRenderbuffer, framebufferTexture2D and
    // this one) only while a framebuffer object other than the context's
    // default framebuffer is bound: the default one belongs to the screen or
    // holds the canvas's colour texture.
    void framebufferRenderbufferName(GLenum target, GLenum attachment, GLenum renderbufferTarget,
                                     GLuint renderbuffer);
    // Records what the page attached at a point of `fb`. WebGL 2's
    // DEPTH_STENCIL_ATTACHMENT is its depth and stencil points both, where
    // WebGL 1 keeps it a point of its own.
    void recordAttachment(WebGLFramebuffer& fb, GLenum attachment, WebGLObject* object, GLenum texTarget = 0,
                          GLint level = 0, GLint layer = 0);
    // The GL points a WebGL 2 depth or stencil point stands for: the
    // depth-stencil one is both.
    static std::vector<GLenum> glDepthStencilPoints(GLenum attachment);
    // What is attached to the bound framebuffer object (null with the WebGL
    // error when the question has no answer).
    WebGLValue getFramebufferAttachmentParameter(GLenum target, GLenum attachment, GLenum pname);
    static constexpr GLenum kDepthStencilAttachment = 0x821A;
    // Colour points WebGL names (COLOR_ATTACHMENT0 to 15_WEBGL).
    static constexpr GLenum kColorPoints = 16;

    // --- the rules WebGL adds to GL ES for textures and framebuffers -----------------------
    // The texture bound to `target` on the active unit (a cube face counts as
    // the cube map); null when none is.
    WebGLTexture* boundTexture(GLenum target) const;
    // The texture bound to a 3D or 2D array target (WebGL 2's) on the active
    // unit.
    WebGLTexture* boundTexture3D(GLenum target) const;
    // The checks before a texture level is (re)defined: target, bound
    // texture, format and type, level, size, border, sizes that are not a
    // power of two. The bound texture, or null (logged, recorded). A copy
    // passes type 0 (its format is the internal format).
    virtual WebGLTexture* checkTexImage(const char* op, GLenum target, GLint level, GLenum internalFormat,
                                        GLsizei width, GLsizei height, GLint border, GLenum format,
                                        GLenum type);
    // The level, size and border of a 2D or cube face level, as both WebGL
    // versions check them: false (logged, recorded) when one is out of range.
    bool checkLevelSize(const char* op, GLenum target, GLint level, GLsizei width, GLsizei height,
                        GLint border);
    // The defined level of the texture bound to `target` that a sub-image
    // call writes `width` x `height` into at (xoffset, yoffset), with the
    // checks both WebGL versions make; null (logged, recorded) when one
    // fails. A missing level counts as in range below the largest texture's
    // levels, a cube face's own largest where `cubeLimit` says so.
    const WebGLTexture::Level* subImageLevel(const char* op, GLenum target, GLint level, GLint xoffset,
                                             GLint yoffset, GLsizei width, GLsizei height, bool cubeLimit,
                                             WebGLTexture*& texture);
    // DEPTH_COMPONENT or DEPTH_STENCIL (WEBGL_depth_texture's formats).
    static bool isDepthFormat(GLenum format) {
        return format == GL_DEPTH_COMPONENT || format == kDepthStencilFormat;
    }
    static constexpr GLenum kDepthStencilFormat = 0x84F9;
    static constexpr GLenum kUnsignedInt248 = 0x84FA;
    // A depth texture takes no pixels: only storage of level 0 of a 2D
    // texture (INVALID_OPERATION, logged, otherwise). True when refused.
    bool depthPixelsRefused(const char* op, GLenum format);
    // The checks before part of a level is replaced: the level exists, the
    // rectangle lies in it, format and type are the level's (a copy passes
    // type 0 and checks no format).
    virtual WebGLTexture* checkTexSubImage(const char* op, GLenum target, GLint level, GLint xoffset,
                                           GLint yoffset, GLsizei width, GLsizei height, GLenum format,
                                           GLenum type);
    // WebGL's status of the bound framebuffer object (COMPLETE for the
    // drawing buffer); GL is asked only when WebGL finds nothing wrong.
    virtual GLenum framebufferStatus(bool askGL);
    // What WebGL 2 adds to WebGL 1's calls: each answers whether it took the
    // call (pixelStorei's names, getParameter's names, bindBuffer's
    // targets, generateMipmap); WebGL 1 takes none.
    virtual bool pixelStore(GLenum, GLint) {
        return false;
    }
    virtual bool parameter2(GLenum, WebGLValue&) {
        return false;
    }
    virtual bool bindBufferTarget(GLenum, WebGLBuffer*) {
        return false;
    }
    virtual bool generateMipmapRules(GLenum) {
        return false;
    }
    // The sampler object bound to a texture unit (WebGL 2), 0 for none.
    virtual GLuint unitSampler(int) const {
        return 0;
    }
    virtual bool bindFramebufferTarget(GLenum, WebGLFramebuffer*) {
        return false;
    }
    virtual bool renderbufferStorageRules(GLenum, GLenum, GLsizei, GLsizei) {
        return false;
    }
    // getFramebufferAttachmentParameter by WebGL 2's rules (read and draw
    // targets, the drawing buffer's BACK, DEPTH and STENCIL, the sizes).
    virtual bool framebufferAttachmentParameter2(GLenum, GLenum, GLenum, WebGLValue&) {
        return false;
    }
    // WebGL 2 refuses a clear of colour while a draw buffer holds integers
    // (INVALID_OPERATION recorded); true when refused.
    virtual bool clearRefused2(GLbitfield) {
        return false;
    }
    // READ_FRAMEBUFFER and DRAW_FRAMEBUFFER (WebGL 2) as WebGL 1's calls
    // take them: while it lives, the framebuffer the target names is the
    // bound one and `target()` is FRAMEBUFFER.
    virtual GLenum enterFramebufferTarget(GLenum target) {
        return target;
    }
    virtual void leaveFramebufferTarget() {}
    class FramebufferTarget {
    public:
        FramebufferTarget(WebGLRenderingContext& gl, GLenum target)
            : gl_(gl), target_(gl.enterFramebufferTarget(target)) {}
        ~FramebufferTarget() { gl_.leaveFramebufferTarget(); }
        FramebufferTarget(const FramebufferTarget&) = delete;
        FramebufferTarget& operator=(const FramebufferTarget&) = delete;
        GLenum target() const { return target_; }

    private:
        WebGLRenderingContext& gl_;
        GLenum target_;
    };
    virtual bool textureParameterRules(const char*, GLenum, GLenum, GLint, bool&) {
        return false;
    }
    virtual bool texParameter2(GLenum, GLenum, WebGLValue&) {
        return false;
    }
    // Around GL's calls on a buffer target: a target whose binding the
    // context keeps off GL (WebGL 2's pixel buffers) is bound for the call.
    virtual void bindLazily(GLenum, bool) {}
    // WebGL 2's checks of a draw (uniform buffers, attribute kinds,
    // transform feedback); true when refused (the error recorded).
    virtual bool drawRefused2(const char*) {
        return false;
    }
    // getVertexAttrib's WebGL 2 answers; false for WebGL 1's.
    virtual bool vertexAttrib2(GLuint, GLenum, WebGLValue&) {
        return false;
    }
    // The page deleted the buffer: WebGL 2's bindings of the context let it go.
    virtual void bufferDeleted(WebGLBuffer*) {}
    // The attribute's current value is floats again (vertexAttrib*f).
    virtual void floatValueSet(GLuint) {}
    // A running transform feedback refuses useProgram (program null) and
    // the link of the program it captures from; true when refused.
    virtual bool programChangeRefused(const char*, WebGLProgram*) {
        return false;
    }
    class LazyBinding {
    public:
        LazyBinding(WebGLRenderingContext& gl, GLenum target) : gl_(gl), target_(target) {
            gl_.bindLazily(target_, true);
        }
        ~LazyBinding() { gl_.bindLazily(target_, false); }
        LazyBinding(const LazyBinding&) = delete;
        LazyBinding& operator=(const LazyBinding&) = delete;

    private:
        WebGLRenderingContext& gl_;
        GLenum target_;
    };
    // The WebGL 1 format a picture (image, canvas, video) is decoded in for
    // an upload of this internal format, format and type; 0 (the error
    // recorded) when pictures cannot give it. WebGL 1's is the format.
    virtual GLenum pictureFormatOf(const char*, GLint, GLenum format, GLenum) {
        return format;
    }
    // The GL context was another user's (another WebGL context, which may
    // have left WebGL 2 state bound): this context's state is made GL's again.
    virtual void adoptGLState(GLStateCache* record);
    // False (INVALID_FRAMEBUFFER_OPERATION) when the bound framebuffer can
    // be neither drawn to nor read.
    bool framebufferUsable(const char* op);
    // The size of the bound framebuffer: the drawing buffer's, or its colour
    // attachment's (0 x 0 when that is not known).
    void framebufferSize(GLsizei& width, GLsizei& height) const;
    // The colour format of the bound framebuffer (RGBA, RGB or 0).
    GLenum framebufferColorFormat() const;
    // The type its colour is stored in: UNSIGNED_BYTE, or FLOAT or
    // HALF_FLOAT_OES for a float colour buffer.
    GLenum framebufferColorType() const;
    static constexpr GLenum kFramebufferAttachmentComponentType = 0x8211;
    static constexpr GLenum kFramebufferAttachmentColorEncoding = 0x8210;
    // EXT_sRGB's formats: SRGB_EXT and SRGB_ALPHA_EXT for textures (stored
    // as GL ES 3's SRGB8 and SRGB8_ALPHA8), SRGB8_ALPHA8_EXT for renderbuffers.
    static constexpr GLenum kSRGB = 0x8C40, kSRGBAlpha = 0x8C42, kSRGB8Alpha8 = 0x8C43;
    static bool isSRGBFormat(GLenum format) {
        return format == kSRGB || format == kSRGBAlpha;
    }
    // An sRGB texture format while EXT_sRGB is enabled.
    bool srgbFormatEnabled(GLenum format) const;
    // True (INVALID_OPERATION) when a copy into this level (and layer) of
    // the texture would read the very image it writes.
    bool copyFeedback(const char* op, WebGLTexture* texture, GLenum target, GLint level, GLint layer = 0);
    // Clears new renderbuffer storage (colour 0, depth 1, stencil 0), GL state kept.
    void clearRenderbuffer(GLuint renderbuffer, GLenum storage);
    // GL's depth and stencil attachment points set again from WebGL's three.
    void attachDepthStencil();
    // texParameter's checks; the value is kept on the bound texture.
    bool textureParameter(const char* op, GLenum target, GLenum pname, GLint param);
    // The checks of a copy from the bound framebuffer into a texture level
    // of `internalFormat`: a complete framebuffer whose colour has the
    // channels the format needs, and not the level itself.
    bool copyAllowed(const char* op, WebGLTexture* texture, GLenum target, GLint level, GLenum internalFormat,
                     GLint layer = 0);
    // A copy's source rectangle cut to the bound framebuffer (pixels outside
    // it are not read, and their destination keeps what it had), with the
    // destination offset moved along, all in GL's pixels; false when
    // nothing is left to copy.
    bool clipCopy(GLint& x, GLint& y, GLsizei& width, GLsizei& height, GLint& xoffset, GLint& yoffset) const;
    // True (INVALID_OPERATION) when the program samples a texture that is
    // attached to the framebuffer it draws into.
    bool drawFeedback(const char* op);
    // While it lives, every bound texture WebGL cannot sample is replaced on
    // its unit by opaque black, as WebGL samples it.
    class BlackForUnsamplable {
    public:
        explicit BlackForUnsamplable(WebGLRenderingContext& gl);
        ~BlackForUnsamplable();
        BlackForUnsamplable(const BlackForUnsamplable&) = delete;
        BlackForUnsamplable& operator=(const BlackForUnsamplable&) = delete;

    private:
        struct Replaced {
            GLenum unit, target;
            GLuint name;
        };
        std::vector<Replaced> replaced_;
    };

    // --- what extensions add ------------------------------------------------------------------
    void vertexAttribDivisor(GLuint index, GLuint divisor);
    void drawArraysInstanced(GLenum mode, GLint first, GLsizei count, GLsizei instances);
    void drawElementsInstanced(GLenum mode, GLsizei count, GLenum type, GLintptr offset, GLsizei instances);
    // WEBGL_multi_draw: `drawcount` draws one after another, the program's
    // gl_DrawID counting them; `instances` null for the forms that take
    // none (the instanced forms need ANGLE_instanced_arrays enabled in
    // WebGL 1). Each draw is checked as its single form is.
    void multiDrawArrays(GLenum mode, const GLint* firsts, const GLsizei* counts, const GLsizei* instances,
                         GLsizei drawcount);
    void multiDrawElements(GLenum mode, const GLsizei* counts, GLenum type, const GLint* offsets,
                           const GLsizei* instances, GLsizei drawcount);
    WebGLVertexArrayObject* createVertexArray();
    void deleteVertexArray(WebGLVertexArrayObject* array);
    bool isVertexArray(WebGLVertexArrayObject* array);
    // Null binds the default vertex array.
    void bindVertexArray(WebGLVertexArrayObject* array);
    // A vertex array's last reference went: its GL name is deleted here.
    void forgetVertexArray(WebGLVertexArrayObject* array);
    // The index buffer and attribute buffers of the bound vertex array.
    WebGLVertexArrayState& vertexArrayState();
    // WEBGL_draw_buffers: where the fragment outputs go. The drawing buffer
    // takes BACK or NONE alone; a framebuffer object COLOR_ATTACHMENTi or
    // NONE at place i, no more than MAX_DRAW_BUFFERS_WEBGL of them.
    void drawBuffers(const std::vector<GLenum>& buffers);
    // The GL's limits (at most 16, the constants WebGL names).
    GLint maxDrawBuffers();
    GLint maxColorAttachments();
    // COLOR_ATTACHMENT0, or another colour point WEBGL_draw_buffers enabled.
    bool isColorAttachment(GLenum attachment);
    // The colour points a framebuffer object may have.
    GLint colorAttachmentPoints();

    // --- read-back -----------------------------------------------------------------------------
    // Into a typed array of the kind the type needs, holding every row GL
    // writes, padded to PACK_ALIGNMENT. False when refused.
    bool readPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                    const WebGLArrayView& view);

    // --- queries -----------------------------------------------------------------------------
    std::int32_t getContextAttributes() const {
        return attributes_;
    }
    // Attribute flags the script's getContext passes (alpha 1, antialias 2,
    // depth 4, stencil 8, preserveDrawingBuffer 16).
    static constexpr std::int32_t kAlphaFlag = 1;
    static constexpr std::int32_t kAntialiasFlag = 2;
    // A canvas's drawing buffer asked for antialiased (and the GL can make
    // it so): the page draws into a multisampled framebuffer standing for
    // the default one, resolved into the canvas's picture before that is
    // shown, read or copied. The renderer of the display list draws
    // straight into the screen as it always did.
    bool multisampled() const {
        return canvas() && (attributes_ & kAntialiasFlag) != 0;
    }
    // Resolves what the page drew since the last time (nothing when the
    // drawing buffer is not multisampled); the current GL context stays.
    void resolvePicture() override;
    static constexpr std::int32_t kPreserveDrawingBufferFlag = 16;
    bool hasAlpha() const {
        return (attributes_ & kAlphaFlag) != 0;
    }
    // A drawing buffer without alpha is one whose alpha is 1 everywhere, as
    // a GL buffer without alpha reads (DST_ALPHA blends as 1): it is cleared
    // with alpha 1 and GL writes no alpha into it, whatever mask the page
    // sets (the page's mask is kept for its own framebuffers and answered).
    GLfloat drawingBufferClearAlpha() const {
        return hasAlpha() ? 0.0f : 1.0f;
    }
    void applyColorMask();
    bool pageColorMask_[4] = {true, true, true, true};
    static constexpr std::int32_t kDepthFlag = 4;
    static constexpr std::int32_t kStencilFlag = 8;
    bool wantsDepth() const {
        return (attributes_ & kDepthFlag) != 0;
    }
    bool preservesDrawingBuffer() const {
        return (attributes_ & kPreserveDrawingBufferFlag) != 0;
    }
    // Set when the page asked for premultipliedAlpha: false: the drawing
    // buffer's colours are then not multiplied by alpha.
    static constexpr std::int32_t kUnpremultipliedFlag = 32;
    bool premultipliedAlpha() const {
        return (attributes_ & kUnpremultipliedFlag) == 0;
    }
    // After the screen showed the picture: without preserveDrawingBuffer the
    // drawing buffer is cleared (colour, depth and stencil) for the next
    // frame, as a browser does after compositing; the page's own GL state
    // (clear values, masks, scissor) is left as it was.
    bool startNextFrame() override;
    GLenum getError();
    bool isEnabled(GLenum capability);
    bool isContextLost() const {
        return lost_;
    }
    // WEBGL_lose_context. Losing is at once: from then on every call does
    // nothing and answers as a lost context does, getError answers
    // CONTEXT_LOST_WEBGL once. False (INVALID_OPERATION) when already lost.
    bool loseContext();
    // The restore, once the page prevented the default of the
    // webglcontextlost event (`allowed`; INVALID_OPERATION otherwise, and
    // when the context is not lost): the context starts again as a new one
    // (default state, an empty drawing buffer, no extension enabled but
    // WEBGL_lose_context), and the objects made before are another
    // context's. The events are the engine's script's (canvas-contexts.js).
    bool restoreContext(bool allowed);
    // The id the context's objects carry: the context's, a new one after
    // every restore.
    std::int32_t objectsId() const {
        return objectsId_;
    }
    std::optional<WebGLActiveInfo> getActiveAttrib(WebGLProgram* program, GLuint index);
    std::optional<WebGLActiveInfo> getActiveUniform(WebGLProgram* program, GLuint index);
    GLint getAttribLocation(WebGLProgram* program, const std::string& name);
    // The script's location: GL location + 1, 0 (null) when absent.
    GLint getUniformLocation(WebGLProgram* program, const std::string& name);
    // The raw GL location, -1 when absent.
    GLint getUniformLocationByName(WebGLProgram* program, const std::string& name);
    GLint getBufferParameter(GLenum target, GLenum pname);
    GLint getRenderbufferParameter(GLenum target, GLenum pname);
    // Null (with the WebGL error) when there is no answer.
    WebGLValue getTexParameter(GLenum target, GLenum pname);
    static constexpr GLenum kTextureMaxAnisotropy = 0x84FE;
    // MAX_CLIENT_WAIT_TIMEOUT_WEBGL (WebGL 2).
    static constexpr GLenum kMaxClientWaitTimeout = 0x9247;
    GLint getProgramParameter(WebGLProgram* program, GLenum pname);
    GLint getShaderParameter(WebGLShader* shader, GLenum pname);
    std::string getProgramInfoLog(WebGLProgram* program);
    std::string getShaderInfoLog(WebGLShader* shader);
    WebGLShaderPrecisionFormat getShaderPrecisionFormat(GLenum shaderType, GLenum precisionType);
    GLintptr getVertexAttribOffset(GLuint index, GLenum pname);
    // Null (with INVALID_VALUE or INVALID_ENUM) for an index or name WebGL
    // does not know.
    WebGLValue getVertexAttrib(GLuint index, GLenum pname);
    // The uniform's value by its type: number, boolean, typed array or
    // array of booleans; null when the location is not the program's.
    WebGLValue getUniform(WebGLProgram* program, GLint location);
    // The program's attached shaders; an empty list for null.
    std::vector<WebGLShader*> getAttachedShaders(WebGLProgram* program);
    WebGLValue getParameter(GLenum pname);
    bool isBuffer(WebGLBuffer* buffer);
    bool isFramebuffer(WebGLFramebuffer* framebuffer);
    bool isProgram(WebGLProgram* program);
    bool isRenderbuffer(WebGLRenderbuffer* renderbuffer);
    bool isShader(WebGLShader* shader);
    bool isTexture(WebGLTexture* texture);

    // --- canvas --------------------------------------------------------------------------------
    // Through the canvas element when there is one, else resize.
    void setWidth(std::int32_t width);
    void setHeight(std::int32_t height);

    // "WebGL.%s: Error(%s): %s" at ERROR; the error ("GL_INVALID_ENUM",
    // "GL_INVALID_VALUE", "GL_INVALID_OPERATION", ...) is recorded for
    // getError when none is waiting there yet.
    void error(const char* operation, const char* glError, const char* reason);
    // Records an error for getError without a log line (the first one stays
    // until it is read).
    void recordError(GLenum error) {
        if (pendingError_ == GL_NO_ERROR)
            pendingError_ = error;
    }

    GLContext* getGLContext() const {
        return glContext_;
    }
    bool ownsGLContext() const {
        return ownsGLContext_;
    }
    std::int32_t attributes() const {
        return attributes_;
    }
    std::uint32_t width() const {
        return width_;
    }
    std::uint32_t height() const {
        return height_;
    }
    GLuint defaultFramebuffer() const {
        return defaultFramebuffer_;
    }
    WebGLTexture* colorTexture() const {
        return colorTexture_.get();
    }
    // What the page's picture shows of the canvas: the drawing buffer once
    // drawn in this frame, else the picture shown last (a canvas that skips
    // frames keeps showing it, as a browser's compositor does).
    WebGLTexture* composedTexture() const;
    GLint maxTextureSize() const {
        return maxTextureSize_;
    }
    const GLint* maxViewportDims() const {
        return maxViewportDims_;
    }

    // WebGL state answered by getParameter and used by the API.
    bool unpackPremultiplyAlpha = false;
    static constexpr GLenum kUnpackColorspaceConversion = webgl::UNPACK_COLORSPACE_CONVERSION_WEBGL;
    static constexpr GLenum kBrowserDefault = webgl::BROWSER_DEFAULT_WEBGL;
    GLenum unpackColorspaceConversion = kBrowserDefault;
    bool unpackFlipY = false;
    // Copies `rows` rows of `row` bytes from `in` (rows `inStride` apart) to
    // `out` (rows `outStride` apart) as an upload from memory takes them:
    // turned over for UNPACK_FLIP_Y_WEBGL, colours multiplied by alpha for
    // UNPACK_PREMULTIPLY_ALPHA_WEBGL where the pixels have alpha (RGBA or
    // LUMINANCE_ALPHA bytes, 4444 or 5551 shorts).
    void unpackRows(const std::uint8_t* in, std::size_t inStride, std::uint8_t* out, std::size_t outStride,
                    std::size_t row, std::size_t rows, GLenum format, GLenum type) const;
    // RASTERIZER_DISCARD (WebGL 2): the GL's is off while another user of
    // the GL context draws.
    bool discardsPrimitives = false;
    GLfloat clearDepthValue = 1;
    GLint clearStencilValue = 0;
    bool depthMaskValue = true;
    ObjectRef<WebGLProgram> currentProgram;
    ObjectRef<WebGLBuffer> boundArrayBuffer;
    ObjectRef<WebGLRenderbuffer> boundRenderbuffer;
    ObjectRef<WebGLFramebuffer> boundFramebuffer;

private:
    // WebGL 2's calls follow the same rules, through the same helpers.
    friend class WebGL2RenderingContext;

    struct ExtensionRegistry {
        // The rows offered, in the table's order.
        std::vector<const WebGLExtensionRow*> supported;
        // The objects made so far (one retained reference each): an
        // extension is enabled once it has one.
        std::map<int, WebGLExtensionObject*> objects;
        // The GL's GLSL ES 1.00 lacks GL_EXT_shader_texture_lod: shaders
        // using it reach the driver in GLSL ES 3.00.
        bool textureLodIn300 = false;
    };
    ExtensionRegistry& extensions();
    // Lets the extension objects go; they no longer reach this context.
    void dropExtensions();
    // Deletes in GL a program the page deleted while it was in use, once it
    // is no longer (nothing for any other program).
    void deleteProgramLeftInUse(WebGLProgram* program);

    // The multisampled framebuffer the page draws into in place of the
    // drawing buffer (see multisampled), with its storage; `dirty` once
    // drawn or cleared since the last resolve.
    struct Multisample {
        GLuint framebuffer = 0, color = 0, depthStencil = 0;
        GLsizei samples = 0;
        bool dirty = false;
    };
    Multisample multisample_;
    // (Re)allocates its storage at the canvas's size, making it first; false
    // (logged, the flag dropped, the plain drawing buffer kept) when GL
    // cannot.
    bool allocateMultisampleBuffer();
    void deleteMultisampleBuffer();
    // While it lives, GL reads the resolved picture instead of the
    // multisampled buffer (always, or only while the page has no framebuffer
    // object of its own bound).
    class ReadsResolvedPicture {
    public:
        ReadsResolvedPicture(WebGLRenderingContext& gl, bool wholePicture);
        ~ReadsResolvedPicture();
        ReadsResolvedPicture(const ReadsResolvedPicture&) = delete;
        ReadsResolvedPicture& operator=(const ReadsResolvedPicture&) = delete;

    private:
        bool bound_ = false;
    };

    // A child's depth and stencil buffers at the canvas's size, with no
    // stencil unless the page asked for it.
    void resizeDepthStencil();
    // (Re)allocates the colour texture at the canvas's size (unless
    // `allocate` is false) and attaches it to the context's default
    // framebuffer, whichever framebuffer the page has bound.
    void attachColorTexture(bool allocate = true);
    // Clamps a canvas size to the largest drawing buffer GL can hold (logged).
    void clampToDrawingBufferLimit(std::uint32_t& width, std::uint32_t& height) const;
    // Pixels of a rectangle of the current framebuffer (RGBA, rows bottom-up),
    // malloc'ed; null (logged) when they cannot be had.
    std::uint8_t* readRect(int x, int y, int width, int height, const char* operation);
    std::uint8_t* readPicture(const char* operation, int& width, int& height, int& outWidth, int& outHeight);
    // The screen canvas's picture at the canvas size (rows bottom-up),
    // malloc'ed; null (logged) when it cannot be had.
    std::uint8_t* readScreenPicture(int width, int height, const char* operation);
    // readPixels of RGBA bytes on the screen's own framebuffer: the rectangle
    // in canvas pixels, read where the screen placed the canvas; pixels off
    // the canvas are left as they are. False when the picture could not be read.
    bool readScreenPixels(GLint x, GLint y, GLsizei width, GLsizei height, std::uint8_t* out,
                          std::size_t stride);
    // The whole picture into `texture`, the texture bound before bound again:
    // a child context's framebuffer is copied by `copyFramebuffer(w, h)`; the
    // screen's is read back, turned top row first and handed to
    // `upload(w, h, pixels)`. Defined where copyToTexture is.
    template <class CopyFramebuffer, class Upload>
    void copyPicture(GLuint texture, GLenum target, const char* operation, CopyFramebuffer&& copyFramebuffer,
                     Upload&& upload);
    // glReadPixels of the part of the rectangle that a framebuffer can hold,
    // into `destination` laid out with `stride` bytes per row.
    void readPixelsClipped(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                           void* destination, std::size_t pixel, std::size_t stride);
    // False (logged, recorded) when a level of this size is beyond the
    // device's limit or the per-call budget.
    bool textureSizeAllowed(const char* operation, GLint level, GLsizei width, GLsizei height, GLenum format,
                            GLenum type);
    bool onScreen() const;
    // False (logged, recorded) for an object the script deleted.
    bool usable(const char* operation, const WebGLObject* object);
    // False (logged, recorded) when no texture is bound to a texture target
    // on the active unit.
    bool textureBound(const char* operation, GLenum target);
    // False (logged, recorded) when no program is in use or its last link
    // failed: WebGL draws nothing then.
    bool programReady(const char* operation);
    // False (logged, recorded) for an attribute index beyond the device's.
    bool attribIndexOk(const char* operation, GLuint index);
    // The GL context is the screen's and its record has the default
    // framebuffer bound: script rectangles are then in canvas units.
    bool drawsToScreenDefault() const;
    // Gives the program's gl_FragCoord map the value this draw needs.
    void updateFragCoordMap(WebGLProgram& program);
    // Tells the frame loop that the screen got content this frame (only when
    // drawing to the screen without a framebuffer object bound).
    void markScreenContent();
    // Into the image cache of the runtime context (newTexture, the colour texture).
    void registerTexture(WebGLTexture* texture);
    // Viewport and scissor share everything but the GL call.
    void setRectangle(bool isViewport, GLint x, GLint y, GLsizei width, GLsizei height);
    // False (logged) when a draw would make GL read client memory: an
    // enabled attribute, or the indices, without a buffer behind them.
    bool arraysInBuffers(const char* operation, bool indexed);
    // Shared by the uniform and attribute vector setters.
    bool checkArray(const char* operation, const void* values, GLsizei count, GLsizei unit = 0);

    // Makes this context's vertex array and default divisors GL's again
    // after another user of the GL context had its own bound.
    void adoptVertexArrays(GLStateCache* record);
    void dropVertexArrays();
    // The bound framebuffer's own read format and type, as WebGL 1 names
    // them; false (INVALID_OPERATION) when it is incomplete.
    bool readFormatAndType(const char* op, GLenum& format, GLenum& type);
    // Answers of getParameter that an enabled extension adds.
    bool extensionParameter(GLenum pname, WebGLValue& out);
    // INVALID_OPERATION (true) for a draw into a framebuffer whose active
    // draw buffer has an attachment (the drawing buffer counts as one) the
    // program writes no output for (WEBGL_draw_buffers enabled, some colour
    // channel writable).
    bool drawBufferWithoutOutput(const char* op);
    // The draw buffers a linked program writes (bit i: buffer i).
    std::uint32_t fragmentOutputs(const WebGLProgram& program);
    // glLinkProgram, with the vertex shader's GLSL ES 3.00 twin in its
    // place where the fragment shader reached the driver in GLSL ES 3.00.
    void linkWithTwins(WebGLProgram& program);
    // While it lives, colour writes are off when the page set the drawing
    // buffer's draw buffer to NONE: GL's own stays BACK, as the engine
    // composes and clears that buffer.
    class NoneDrawBuffer {
    public:
        explicit NoneDrawBuffer(WebGLRenderingContext& gl);
        ~NoneDrawBuffer();
        NoneDrawBuffer(const NoneDrawBuffer&) = delete;
        NoneDrawBuffer& operator=(const NoneDrawBuffer&) = delete;

    private:
        bool masked_ = false;
        bool mask_[4] = {true, true, true, true};
    };
    // While it lives, a WebGL 2 context's element draw restarts its
    // primitive at the index type's largest value, as WebGL 2 always does;
    // GL ES 3 does so only while asked, and the engine's own drawing and
    // WebGL 1 contexts on the same GL context must not.
    class FixedIndexRestart {
    public:
        explicit FixedIndexRestart(const WebGLRenderingContext& gl);
        ~FixedIndexRestart();
        FixedIndexRestart(const FixedIndexRestart&) = delete;
        FixedIndexRestart& operator=(const FixedIndexRestart&) = delete;

    private:
        bool on_ = false;
    };
    bool blendEquationAllowed(GLenum mode) const;
    // INVALID_OPERATION (true) for a draw blending into a 32-bit float
    // colour buffer without EXT_float_blend.
    bool floatBlendRefused(const char* op);
    // The internal format GL is given for a WebGL one of this type.
    GLint driverInternalFormat(GLint internalFormat, GLenum type);
    // Whether the context offers the extension (enabled or not).
    bool offered(int id);
    // FLOAT or HALF_FLOAT_OES with its extension enabled.
    bool floatTypeEnabled(GLenum type) const;
    // texParameter of the anisotropy (true when it was that, done or refused).
    bool anisotropyParameter(const char* op, GLenum target, GLenum pname, GLfloat value);
    // Bytes of an index type (0 for a type WebGL refuses here).
    std::int64_t indexSize(GLenum type) const;
    // Bytes of one component of an attribute of this type (0 for a type the
    // call refuses): vertexAttribPointer's, or with `integer`
    // vertexAttribIPointer's.
    GLsizei attribComponentSize(GLenum type, bool integer) const;
    // The checks of an indexed draw's indices (shared by the instanced one).
    bool indicesAllowed(const char* op, GLsizei count, GLenum type, GLintptr offset);
    bool instancesAllowed(const char* op, GLsizei count, GLsizei instances);
    // False (INVALID_OPERATION) when an attribute the program reads per
    // instance has no value in its buffer for the last instance drawn.
    bool instancedAttribsInRange(const char* op, GLsizei instances);

    // The GL state of a new context, through the calls that keep WebGL's
    // record of it.
    void resetState();

    bool lost_ = false;
    bool lostErrorPending_ = false;
    std::int32_t objectsId_ = -1;
    std::unique_ptr<ExtensionRegistry> extensions_;
    WebGLVertexArrayState defaultVertexArray_;
    ObjectRef<WebGLVertexArrayObject> boundVertexArray_;
    std::set<WebGLVertexArrayObject*> vertexArrays_;
    // Divisors the page set on the default vertex array.
    std::vector<GLuint> defaultDivisors_;
    GLenum derivativeHint_ = GL_DONT_CARE;
    // The drawing buffer's draw buffer (BACK or NONE).
    GLenum defaultDrawBuffer_ = GL_BACK;
    GLint maxDrawBuffers_ = -1;
    GLint maxColorAttachments_ = -1;
    std::vector<GLenum> compressedFormats_;
    GLint maxViewportDims_[2] = {0, 0};
    GLint maxTextureSize_ = 0;
    GLContext* glContext_ = nullptr;
    bool ownsGLContext_ = false;
    std::int32_t attributes_;
    GLuint defaultFramebuffer_ = 0;
    std::uint32_t width_ = 1;
    std::uint32_t height_ = 1;
    ObjectRef<WebGLTexture> colorTexture_;
    // The texture of the picture last shown while the page's picture is
    // composed of layers: the drawing buffer's texture takes turns with it,
    // so the next frame starts on a cleared one at no copy's cost.
    ObjectRef<WebGLTexture> shownTexture_;
    // Gives the drawing buffer another texture and keeps the one shown as
    // shownTexture_.
    void keepShownPicture();
    // The first error of a refused call, answered (and cleared) by getError
    // before GL's own.
    GLenum pendingError_ = GL_NO_ERROR;
    static constexpr int kMaxLoggedErrors = 1000;
    int loggedErrors_ = 0;
    // Opaque black 1 x 1 textures (2D, cube, 3D, 2D array) drawn in place of
    // textures WebGL cannot sample; made when first needed.
    GLuint blackTextures_[4] = {0, 0, 0, 0};
};

} // namespace nimbo
