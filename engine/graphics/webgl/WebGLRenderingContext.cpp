#include "engine/graphics/webgl/WebGLRenderingContext.h"

#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/image/ImageCodec.h"
#include "engine/graphics/image/TempImageFiles.h"
#include "engine/graphics/webgl/CanvasElement.h"
#include "engine/graphics/webgl/WebGLClasses.h"
#include "engine/graphics/webgl/WebGLExtension.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/core/NativeContext.h"

namespace nimbo {

namespace {

struct ExtensionRow {
    const char* device;
    const char* webgl;
    int id;
};

// In the order getSupportedExtensions answers them.
const ExtensionRow kExtensions[] = {
    {"GL_IMG_texture_compression_pvrtc", "WEBGL_compressed_texture_pvrtc", WebGLExtensionObject::kCompressedPVRTC},
    {"GL_OES_compressed_ETC1_RGB8_texture", "WEBGL_compressed_texture_etc1", WebGLExtensionObject::kCompressedETC1},
    {"GL_OES_texture_float", "OES_texture_float", WebGLExtensionObject::kTextureFloat},
    {"GL_OES_standard_derivatives", "OES_standard_derivatives", WebGLExtensionObject::kStandardDerivatives},
};

constexpr GLenum kPvrtcFormats[] = {0x8C00, 0x8C01, 0x8C02, 0x8C03};  // RGB 4bpp, RGB 2bpp, RGBA 4bpp, RGBA 2bpp

GLContext* screenOf(NativeContext* runtime) {
    return runtime ? dynamic_cast<GLContext*>(runtime->glContext.get()) : nullptr;
}

// Bytes per pixel of a read-back format and type; 0 when unknown.
std::size_t bytesPerPixel(GLenum format, GLenum type) {
    int channels = 0;
    switch (format) {
    case GL_ALPHA:
    case GL_LUMINANCE: channels = 1; break;
    case GL_LUMINANCE_ALPHA: channels = 2; break;
    case GL_RGB: channels = 3; break;
    case GL_RGBA: channels = 4; break;
    default: return 0;
    }
    switch (type) {
    case GL_UNSIGNED_BYTE: return static_cast<std::size_t>(channels);
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
    case GL_UNSIGNED_SHORT_5_6_5: return 2;
    case GL_HALF_FLOAT_OES: return static_cast<std::size_t>(channels) * 2;
    case GL_FLOAT: return static_cast<std::size_t>(channels) * 4;
    default: return 0;
    }
}

} // namespace

// --- construction ---------------------------------------------------------------------

WebGLRenderingContext::WebGLRenderingContext(CanvasElement* canvas, std::int32_t attributes)
    : RenderingContext(canvas, KIND_WEBGL), attributes_(attributes) {
    if (canvas) {
        if (canvas->isScreenCanvas()) attachGLContext(screenOf(runtime_));
        resize(canvas->canvasWidth(), canvas->canvasHeight());
    } else {
        attachGLContext(screenOf(runtime_));
    }
}

WebGLRenderingContext::~WebGLRenderingContext() {
    if (glContext_ && glContext_->state) GLContext::makeCurrent(glContext_);
    colorTexture_.reset();
    currentProgram.reset();
    boundArrayBuffer.reset();
    boundElementArrayBuffer.reset();
    boundRenderbuffer.reset();
    boundFramebuffer.reset();
    if (glContext_) {
        if (glContext_->owner() == this) glContext_->setOwner(nullptr);
        if (ownsGLContext_) delete glContext_;
        glContext_ = nullptr;
    }
    extensions_.reset();
}

void WebGLRenderingContext::createJSObject(JSContextRef ctx) {
    makeJSObject(ctx, WebGLClasses::renderingContext, this);
}

void WebGLRenderingContext::attachGLContext(GLContext* context) {
    if (glContext_) return;
    bool owns = false;
    if (!context) {
        GLContext* screen = screenOf(runtime_);
        if (!screen) {
            Logger::log(LOG_ERROR, "WebGL: no screen GL context to draw with");
            return;
        }
        const int mode = runtime_ ? runtime_->runtimeMode : 0;
        if (mode == 1 || screen->owner()) {
            auto* child = new GLContext(screen, attributes_);
            if (!child->isValid()) {
                Logger::log(LOG_ERROR, "WebGL: a GL context for the canvas could not be created");
                delete child;
                return;
            }
            context = child;
            owns = true;
        } else {
            context = screen;
        }
    }
    if (!context->isValid()) {
        Logger::log(LOG_ERROR, "WebGL: the GL context is unusable");
        return;
    }
    context->setOwner(this);
    glContext_ = context;
    ownsGLContext_ = owns;

    GLContext::makeCurrent(glContext_);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewportDims_);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
    defaultFramebuffer_ = glContext_->getDefaultFramebuffer();
    unpackPremultiplyAlpha = false;
    clearDepthValue = 1;
    clearStencilValue = 0;
    depthMaskValue = true;
    RenderingContext::viewport[0] = RenderingContext::viewport[1] = RenderingContext::scissor[0] = RenderingContext::scissor[1] = 0;
    RenderingContext::viewport[2] = RenderingContext::scissor[2] = ScreenMetrics::getPixelWidth();
    RenderingContext::viewport[3] = RenderingContext::scissor[3] = ScreenMetrics::getPixelHeight();
    GLContext::makeCurrent(glContext_);

    if (glContext_->getParent()) {
        GLuint name = GLStateCache::genTexture();
        if (!name) {
            Logger::log(LOG_ERROR, "WebGL: the canvas colour texture could not be created");
            return;
        }
        colorTexture_.adopt(new WebGLTexture(name));
        registerTexture(colorTexture_.get());
        GLStateCache::activeTexture(GL_TEXTURE0);
        bindTexture(GL_TEXTURE_2D, colorTexture_.get());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        bindTexture(GL_TEXTURE_2D, nullptr);
        attachColorTexture();
    }
}

void WebGLRenderingContext::attachColorTexture() {
    if (!colorTexture_ || !glContext_) return;
    // The script starts with nothing bound: the colour texture is bound only
    // while it is being (re)allocated.
    makeCurrent();
    const GLStateCache* record = GLStateCache::current();
    const GLuint previous =
        GLStateCache::getBoundTexture(record ? static_cast<GLenum>(record->activeUnit()) : 0, GL_TEXTURE_2D);
    bindTexture(GL_TEXTURE_2D, colorTexture_.get());
    texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), 0, GL_RGBA,
               GL_UNSIGNED_BYTE, nullptr);
    colorTexture_->setUploadInfo(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, false, false,
                                 static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
    // Straight to GL: the WebGL call attaches only to a framebuffer object the
    // script bound, and this is the context's own default framebuffer.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTexture_->name(), 0);
    if (previous != colorTexture_->name()) {
        GLStateCache::recordBoundTextureObject(GL_TEXTURE_2D, nullptr);
        GLStateCache::bindTexture(GL_TEXTURE_2D, previous);
    }
}

void WebGLRenderingContext::makeCurrent() {
    if (!glContext_) attachGLContext(nullptr);
    if (glContext_) GLContext::makeCurrent(glContext_);
}

bool WebGLRenderingContext::onScreen() const { return glContext_ && !glContext_->getParent(); }

// --- sizing --------------------------------------------------------------------------------

void WebGLRenderingContext::resize(std::uint32_t width, std::uint32_t height) {
    if (width == width_ && height == height_) return;
    if (!glContext_) {
        width_ = width;
        height_ = height;
        return;
    }
    const auto limit = static_cast<std::uint32_t>(maxTextureSize_ > 0 ? maxTextureSize_ : glContext_->maxTextureSize());
    if (limit > 0 && (width > limit || height > limit)) {
        Logger::log(LOG_WARNING, "CanvasResize(%d, %d) exceeds the limitted size(%d) of this device.",
                    static_cast<int>(width), static_cast<int>(height), static_cast<int>(limit));
        if (width > limit) width = limit;
        if (height > limit) height = limit;
    }
    width_ = width;
    height_ = height;
    if (glContext_->getParent()) {
        glContext_->setViewportSize(static_cast<int>(width), static_cast<int>(height));
        attachColorTexture();
        glContext_->resizeDepthStencil(static_cast<int>(width), static_cast<int>(height));
    }
}

// --- read-back --------------------------------------------------------------------------------

std::uint8_t* WebGLRenderingContext::readRect(int x, int y, int width, int height, const char* operation) {
    if (width <= 0 || height <= 0) return nullptr;
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    auto* pixels = static_cast<std::uint8_t*>(std::malloc(bytes));
    if (!pixels) {
        Logger::log(LOG_ERROR, "WebGL.%s: no memory for %dx%d pixels", operation, width, height);
        return nullptr;
    }
    // Rows of RGBA bytes are always 4-aligned.
    const GLint pack = GLStateCache::current() ? GLStateCache::current()->packAlignment() : 4;
    if (pack > 4) GLStateCache::pixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    if (pack > 4) GLStateCache::pixelStorei(GL_PACK_ALIGNMENT, pack);
    return pixels;
}

std::string WebGLRenderingContext::toDataURL() {
    makeCurrent();
    if (!glContext_) return "data:,";
    const int w = static_cast<int>(width_), h = static_cast<int>(height_);
    if (w <= 0 || h <= 0) {
        Logger::log(LOG_WARNING, "WebGL.toDataURL: the canvas is empty (%dx%d)", w, h);
        return "data:,";
    }
    // On the screen the canvas was drawn scaled and placed by the metrics:
    // read that region and give it back at the canvas size. Rows come
    // bottom-up from GL either way.
    int x = 0, y = 0, rw = w, rh = h;
    if (onScreen()) {
        const auto r = ScreenMetrics::mapToPixels(0, 0, w, h);
        x = r.x;
        y = r.y;
        rw = r.width;
        rh = r.height;
    }
    glFlush();
    std::uint8_t* pixels = readRect(x, y, rw, rh, "toDataURL");
    if (!pixels) {
        Logger::log(LOG_WARNING, "WebGL.toDataURL: nothing to read (%dx%d on the drawable)", rw, rh);
        return "data:,";
    }
    std::string url = ImageCodec::toDataURL(pixels, rw, rh, true, w, h);
    std::free(pixels);
    return url.empty() ? std::string("data:,") : url;
}

std::string WebGLRenderingContext::toTempFilePathSync(int x, int y, int width, int height, int destWidth,
                                                      int destHeight, int fileType, float quality) {
    makeCurrent();
    if (!glContext_) return {};
    const TempImageFiles::Path path = TempImageFiles::make(fileType ? ".jpg" : ".png");
    int rx = x, ry = y, rw = width, rh = height;
    if (onScreen()) {
        const auto r = ScreenMetrics::mapToPixels(x, y, width, height);
        rx = r.x;
        ry = r.y;
        rw = r.width;
        rh = r.height;
    }
    if (destWidth <= 0) destWidth = width;
    if (destHeight <= 0) destHeight = height;
    glFlush();
    std::uint8_t* pixels = readRect(rx, ry, rw, rh, "toTempFilePathSync");
    if (!pixels) {
        Logger::log(LOG_ERROR, "WebGL.toTempFilePathSync: nothing to read in %dx%d", rw, rh);
        return {};
    }
    const bool ok = ImageCodec::writeImageFile(path.disk.c_str(), pixels, rw, rh, true, destWidth, destHeight, 4,
                                               quality, fileType != 0);
    std::free(pixels);
    return ok ? path.script : std::string();
}

bool WebGLRenderingContext::readPixelsInto(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                                           GLenum type, void* destination, int destinationKind,
                                           std::size_t destinationLength) {
    makeCurrent();
    if (!destination) {
        error("readPixels", "GL_INVALID_VALUE", "no destination ArrayBufferView");
        return false;
    }
    int kind = 1;
    switch (type) {
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_HALF_FLOAT_OES: kind = 2; break;
    case GL_FLOAT: kind = 4; break;
    default: kind = 1; break;
    }
    if (destinationKind != kind || destinationKind == 5) {
        error("readPixels", "GL_INVALID_OPERATION", "ArrayBufferView was the wrong type for the pixel format");
        return false;
    }
    if (width < 0 || height < 0) {
        error("readPixels", "GL_INVALID_VALUE", "negative width or height");
        return false;
    }
    // GL writes every row it is asked for: the array must hold them all.
    std::size_t pixel = bytesPerPixel(format, type);
    if (pixel == 0) pixel = 4;
    const std::size_t align = static_cast<std::size_t>(
        GLStateCache::current() ? std::max(GLStateCache::current()->packAlignment(), 1) : 4);
    const std::size_t row = static_cast<std::size_t>(width) * pixel;
    const std::size_t stride = (row + align - 1) / align * align;
    const std::size_t needed = height == 0 ? 0 : stride * static_cast<std::size_t>(height - 1) + row;
    if (destinationLength < needed) {
        error("readPixels", "GL_INVALID_OPERATION", "ArrayBufferView not large enough for request");
        return false;
    }
    if (!glContext_) return false;
    glFlush();
    GLStateCache::readPixels(x, y, width, height, format, type, destination);
    return true;
}

// --- copies into other textures -----------------------------------------------------------

template <class CopyFramebuffer, class Upload>
void WebGLRenderingContext::copyPicture(GLuint texture, GLenum target, const char* operation,
                                        CopyFramebuffer&& copyFramebuffer, Upload&& upload) {
    makeCurrent();
    if (!glContext_) return;
    const GLStateCache* record = GLStateCache::current();
    const GLuint remembered =
        GLStateCache::getBoundTexture(record ? static_cast<GLenum>(record->activeUnit()) : 0, target);
    GLStateCache::bindTexture(target, texture);
    const int w = static_cast<int>(width_), h = static_cast<int>(height_);
    if (glContext_->getParent()) {
        copyFramebuffer(w, h);
    } else if (std::uint8_t* pixels = readRect(0, 0, w, h, operation)) {
        ImageCodec::flipRows(pixels, pixels, static_cast<std::size_t>(w) * 4, static_cast<std::size_t>(h));
        const GLint unpack = record ? record->unpackAlignment() : 4;
        if (unpack > 4) GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
        upload(w, h, pixels);
        if (unpack > 4) GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, unpack);
        std::free(pixels);
    }
    GLStateCache::bindTexture(target, remembered);
}

void WebGLRenderingContext::copyToTexture(GLuint texture, GLenum target, GLint level, GLenum internalFormat) {
    copyPicture(
        texture, target, "copyToTexture",
        [&](int w, int h) { glCopyTexImage2D(target, level, internalFormat, 0, 0, w, h, 0); },
        [&](int w, int h, const std::uint8_t* pixels) {
            glTexImage2D(target, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        });
}

void WebGLRenderingContext::copySubToTexture(GLuint texture, GLenum target, GLint level, GLint xoffset,
                                             GLint yoffset) {
    copyPicture(
        texture, target, "copySubToTexture",
        [&](int w, int h) { glCopyTexSubImage2D(target, level, xoffset, yoffset, 0, 0, w, h); },
        [&](int w, int h, const std::uint8_t* pixels) {
            glTexSubImage2D(target, 0, xoffset, yoffset, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        });
}

WebGLTexture* WebGLRenderingContext::getSnapshotTexture() {
    makeCurrent();
    if (!glContext_) return nullptr;
    const GLuint name = GLStateCache::genTexture();
    if (!name) return nullptr;
    auto* texture = new WebGLTexture(name);
    GLStateCache::activeTexture(GL_TEXTURE0);
    GLStateCache::bindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    GLStateCache::bindTexture(GL_TEXTURE_2D, 0);
    copyToTexture(name, GL_TEXTURE_2D, 0, GL_RGBA);
    return texture;
}

// --- screen -----------------------------------------------------------------------------------

void WebGLRenderingContext::drawToDrawingBuffer() {
    GLContext* screen = screenOf(runtime_);
    if (!screen) return;
    if (!screen->owner() && !glContext_) {
        attachGLContext(screen);
        return;
    }
    if (screen->owner() == this) return;
    // This context draws into a texture of its own (a child, or about to get
    // one): the screen shows that texture.
    makeCurrent();
    if (!colorTexture_) return;
    screen->setOwner(this);
    screen->setDrawingBufferTexture(colorTexture_->name(), false);
}

// --- extensions --------------------------------------------------------------------------------

WebGLRenderingContext::ExtensionRegistry& WebGLRenderingContext::extensions() {
    if (!extensions_) {
        makeCurrent();
        extensions_ = std::make_unique<ExtensionRegistry>();
        const char* list = glContext_ ? reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)) : nullptr;
        if (list) {
            std::string all(list);
            std::size_t start = 0;
            while (start <= all.size()) {
                const std::size_t space = all.find(' ', start);
                const std::size_t end = space == std::string::npos ? all.size() : space;
                if (end > start) extensions_->device.insert(all.substr(start, end - start));
                if (space == std::string::npos) break;
                start = space + 1;
            }
        }
        for (const auto& row : kExtensions) {
            if (extensions_->device.count(row.device)) {
                extensions_->supported.insert(row.webgl);
                extensions_->supportedList.emplace_back(row.webgl);
            }
        }
    }
    return *extensions_;
}

int WebGLRenderingContext::findExtension(const std::string& name) {
    std::string rest = name;
    for (const char* prefix : {"MOZ_", "OP_", "WEBKIT_"}) {
        if (rest.rfind(prefix, 0) == 0) {
            rest = rest.substr(std::strlen(prefix));
            break;
        }
    }
    if (extensions().supported.count(rest)) {
        for (const auto& row : kExtensions)
            if (rest == row.webgl) return row.id;
    }
    return WebGLExtensionObject::kNone;
}

WebGLExtensionObject* WebGLRenderingContext::getExtension(const std::string& name) {
    makeCurrent();
    const int id = findExtension(name);
    if (id == WebGLExtensionObject::kNone) {
        Logger::log(LOG_WARNING, "gl.getExtension(%s) not implemented!", name.c_str());
        return nullptr;
    }
    if (id == WebGLExtensionObject::kCompressedPVRTC) {
        for (GLenum format : kPvrtcFormats) {
            makeCurrent();
            bool present = false;
            for (GLenum f : compressedFormats_) present = present || f == format;
            if (!present) compressedFormats_.push_back(format);
        }
    }
    return new WebGLExtensionObject(this, id);
}

std::vector<std::string> WebGLRenderingContext::getSupportedExtensions() { return extensions().supportedList; }

// --- messages ------------------------------------------------------------------------------------

void WebGLRenderingContext::error(const char* operation, const char* glError, const char* reason) {
    Logger::log(LOG_ERROR, "WebGL.%s: Error(%s): %s", operation, glError, reason);
}

} // namespace nimbo
