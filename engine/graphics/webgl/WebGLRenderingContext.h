#pragma once
// The WebGL 1 context of a canvas, on OpenGL ES 2. It renders straight into
// the screen GL context (the page's main canvas, the display-list renderer) or,
// when the screen is not available to it, into a child GL context whose
// framebuffer has a colour texture of its own that other contexts can sample
// and that can be shown on the screen.
//
// Misuse is logged at ERROR as "WebGL.%s: Error(%s): %s" and the call is
// skipped; nothing is thrown to script. Main thread only.
#include <GLES2/gl2.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/graphics/webgl/RenderingContext.h"
#include "engine/graphics/webgl/WebGLObjects.h"

namespace nimbo {

class GLContext;
class WebGLExtensionObject;

class WebGLRenderingContext : public RenderingContext {
public:
    // The display-list renderer's attribute value.
    static constexpr std::int32_t kRendererAttributes = 11;

    // A screen canvas's context (and a context without canvas) attaches the
    // screen GL context at once; any other attaches on its first call.
    WebGLRenderingContext(CanvasElement* canvas, std::int32_t attributes);
    ~WebGLRenderingContext() override;

    void createJSObject(JSContextRef ctx) override;

    // --- RenderingContext --------------------------------------------------------------
    // Clamped to the device's texture limit (logged); a child's colour texture
    // and stencil buffer follow the size.
    void resize(std::uint32_t width, std::uint32_t height) override;
    std::string toDataURL() override;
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
    const std::vector<GLenum>& enabledCompressedFormats() const { return compressedFormats_; }

    // The WebGL bindTexture and framebufferTexture2D the context itself uses.
    void bindTexture(GLenum target, WebGLTexture* texture);
    void framebufferTexture2D(GLenum target, GLenum attachment, GLenum texTarget, WebGLTexture* texture, GLint level);
    // texImage2D from raw bytes (or none), with the texture-size warning.
    void texImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                    GLenum format, GLenum type, const void* pixels);

    // "WebGL.%s: Error(%s): %s" at ERROR.
    static void error(const char* operation, const char* glError, const char* reason);

    GLContext* getGLContext() const { return glContext_; }
    bool ownsGLContext() const { return ownsGLContext_; }
    std::int32_t attributes() const { return attributes_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    GLuint defaultFramebuffer() const { return defaultFramebuffer_; }
    WebGLTexture* colorTexture() const { return colorTexture_.get(); }
    GLint maxTextureSize() const { return maxTextureSize_; }
    const GLint* maxViewportDims() const { return maxViewportDims_; }

    // WebGL state answered by getParameter and used by the API.
    bool unpackPremultiplyAlpha = false;
    bool unpackFlipY = false;
    GLfloat clearDepthValue = 1;
    GLint clearStencilValue = 0;
    bool depthMaskValue = true;
    ObjectRef<WebGLProgram> currentProgram;
    ObjectRef<WebGLBuffer> boundArrayBuffer;
    ObjectRef<WebGLBuffer> boundElementArrayBuffer;
    ObjectRef<WebGLRenderbuffer> boundRenderbuffer;
    ObjectRef<WebGLFramebuffer> boundFramebuffer;

private:
    struct ExtensionRegistry {
        std::set<std::string> device;
        std::set<std::string> supported;
        std::vector<std::string> supportedList;
    };
    ExtensionRegistry& extensions();
    void attachColorTexture();
    // Pixels of a rectangle of the current framebuffer (RGBA, rows bottom-up),
    // malloc'ed; null (logged) when they cannot be had.
    std::uint8_t* readRect(int x, int y, int width, int height, const char* operation);
    // The whole picture into `texture`, the texture bound before bound again:
    // a child context's framebuffer is copied by `copyFramebuffer(w, h)`; the
    // screen's is read back, turned top row first and handed to
    // `upload(w, h, pixels)`. Defined where copyToTexture is.
    template <class CopyFramebuffer, class Upload>
    void copyPicture(GLuint texture, GLenum target, const char* operation, CopyFramebuffer&& copyFramebuffer,
                     Upload&& upload);
    bool onScreen() const;

    std::unique_ptr<ExtensionRegistry> extensions_;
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
};

} // namespace nimbo
