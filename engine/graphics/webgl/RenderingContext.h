#pragma once
// Base of the 2D and WebGL canvas contexts: ties a context to its canvas,
// gives it a process-wide id and declares what the runtime and the other
// context kind use (resize, data URL, making current, copying the canvas into
// a texture of another context).
#include <GLES2/gl2.h>

#include <cstdint>
#include <string>

#include "engine/runtime/script/ScriptObject.h"

namespace nimbo {

class CanvasElement;
class NativeContext;
class WebGLTexture;

class RenderingContext : public ScriptObject {
public:
    enum Kind : std::int32_t { KIND_2D = 0, KIND_WEBGL = 1 };

    ~RenderingContext() override;

    virtual void resize(std::uint32_t width, std::uint32_t height) = 0;
    // "data:image/png;base64," and the PNG of the canvas; empty on failure.
    virtual std::string toDataURL() = 0;
    virtual void makeCurrent() = 0;
    virtual void copyToTexture(GLuint texture, GLenum target, GLint level, GLenum internalFormat) = 0;
    virtual void copySubToTexture(GLuint texture, GLenum target, GLint level, GLint xoffset, GLint yoffset) = 0;
    // A new texture (one reference for the caller) holding the canvas picture.
    virtual WebGLTexture* getSnapshotTexture() = 0;

    // Retains the new element and releases the old one.
    void setCanvas(CanvasElement* canvas);
    CanvasElement* canvas() const { return canvas_; }
    std::int32_t kind() const { return kind_; }
    std::int32_t id() const { return id_; }
    NativeContext* runtimeContext() const { return runtime_; }

    // The script's viewport and scissor box, in canvas coordinates.
    std::int32_t viewport[4] = {0, 0, 0, 0};
    std::int32_t scissor[4] = {0, 0, 0, 0};

    // The next id (tests that count from a known start).
    static std::int32_t peekNextId();

protected:
    RenderingContext(CanvasElement* canvas, std::int32_t kind);

    NativeContext* runtime_ = nullptr;
    CanvasElement* canvas_ = nullptr;
    std::int32_t kind_;
    std::int32_t id_;
};

} // namespace nimbo
