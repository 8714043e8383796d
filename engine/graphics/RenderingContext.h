#pragma once
// Base of the 2D and WebGL canvas contexts: ties a context to its canvas,
// gives it a process-wide id and declares what the runtime and the other
// context kind use (resize, data URL, making current, copying the canvas into
// a texture of another context).
#include <GLES2/gl2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics/image/ImageCodec.h"
#include "engine/runtime/script/ScriptObject.h"

namespace nimbo {

class CanvasElement;
class NativeContext;
class WebGLTexture;

// A registration of a context elsewhere (the command batch's id for it) that
// must not outlive the context: the context owns it and deletes it first
// thing in its destructor, so an id can never reach a destroyed context.
class RenderingContextEntry {
public:
    virtual ~RenderingContextEntry() = default;
};

class RenderingContext : public ScriptObject {
public:
    enum Kind : std::int32_t { KIND_2D = 0, KIND_WEBGL = 1 };

    ~RenderingContext() override;

    virtual void resize(std::uint32_t width, std::uint32_t height) = 0;
    // "data:image/png;base64," and the PNG of the canvas (or the picture in
    // the format asked for); "data:," on failure.
    virtual std::string toDataURL(const PictureFormat& format = {}) = 0;
    virtual void makeCurrent() = 0;
    virtual void copyToTexture(GLuint texture, GLenum target, GLint level, GLenum internalFormat) = 0;
    virtual void copySubToTexture(GLuint texture, GLenum target, GLint level, GLint xoffset,
                                  GLint yoffset) = 0;
    // The canvas picture as unpremultiplied RGBA rows, top row first, for
    // copies that convert it on the way (format, type, unpack settings).
    // False when this kind of context hands none out.
    virtual bool readPicture(std::vector<std::uint8_t>& /*rgba*/, int& /*width*/, int& /*height*/) {
        return false;
    }
    // A new texture (one reference for the caller) holding the canvas picture.
    virtual WebGLTexture* getSnapshotTexture() = 0;
    // The screen showed this context's picture: its drawing buffer starts the
    // next frame as the context's kind wants it. False leaves the screen
    // context's generic clear to the caller.
    virtual bool startNextFrame() { return false; }
    // The screen is about to show this context's picture: a drawing buffer
    // drawn with several samples a pixel gets them resolved into the
    // picture first.
    virtual void resolvePicture() {}

    // Retains the new element and releases the old one.
    void setCanvas(CanvasElement* canvas);
    CanvasElement* canvas() const { return canvas_; }
    std::int32_t kind() const { return kind_; }
    std::int32_t id() const { return id_; }
    NativeContext* runtimeContext() const { return runtime_; }

    // The context keeps only the newest entry; the previous one is deleted.
    void setBatchEntry(std::unique_ptr<RenderingContextEntry> entry);
    RenderingContextEntry* batchEntry() const { return batchEntry_.get(); }
    // Deletes the entry now (derived destructors call it before they tear
    // down what the entry's owner might still reach).
    void dropBatchEntry() { batchEntry_.reset(); }

    // The script's viewport and scissor box, in canvas coordinates.
    std::int32_t viewport[4] = {0, 0, 0, 0};
    std::int32_t scissor[4] = {0, 0, 0, 0};

    // The next id (tests that count from a known start).
    static std::int32_t peekNextId();
    // An id no context has (a context that starts again as a new one).
    static std::int32_t takeNextId();
    // Contexts alive in the process (a canvas dropped by script goes when
    // the collector takes its wrappers).
    static std::size_t liveCount();

protected:
    RenderingContext(CanvasElement* canvas, std::int32_t kind);

    NativeContext* runtime_ = nullptr;
    CanvasElement* canvas_ = nullptr;
    std::int32_t kind_;
    std::int32_t id_;
    std::unique_ptr<RenderingContextEntry> batchEntry_;
};

} // namespace nimbo
