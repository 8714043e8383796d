#pragma once
// The display-list renderer on a WebGL context of its own: executes the
// recorded command buffer, owns the vertex and index buffers and the program
// cache, binds render buffers as offscreen targets and makes the textures of
// bitmap data. Main thread only.
#include <GLES2/gl2.h>

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "engine/display/Renderer.h"
#include "engine/display/ShaderProgram.h"

namespace nimbo {

class CanvasRenderingContext2D;
class NativeContext;
class WebGLBuffer;
class WebGLRenderingContext;
class WebGLTexture;

class OpenGLRenderer : public Renderer {
public:
    // A texture to draw with: a GL name in this renderer's context and the
    // alpha-mask texture of compressed images (0 when none).
    struct Texture {
        GLuint name = 0;
        GLuint alphaMask = 0;
        explicit operator bool() const { return name != 0; }
    };

    OpenGLRenderer(DisplayList* list, NativeContext* runtime);
    ~OpenGLRenderer() override;

    void beginFrame() override;
    void endFrame() override;
    void resize(float w, float h) override;
    void init() override;

    void setViewport(float w, float h);
    void activeBuffer(std::int32_t id, std::int32_t w, std::int32_t h);
    // RGBA bytes of the bound framebuffer; false (logged) when refused, e.g.
    // when the buffer cannot hold width x height pixels.
    bool getPixels(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, void* buffer,
                   std::size_t byteLength);
    Texture getTexture(std::int32_t key);
    // The 2D context that graphics (and text) are rasterised with; made with
    // the GL context on first use. Null when the runtime has no 2D context.
    CanvasRenderingContext2D* getTextContext();

    WebGLRenderingContext* context() const { return gl_; }
    ProgramCache* programs() const { return programs_.get(); }
    bool hasContext() const { return gl_ != nullptr; }
    // Draw calls issued by the last executed frame.
    std::int32_t lastDrawCalls() const { return lastDrawCalls_; }
    // False when the last executed buffer was stopped by a malformed command.
    bool lastExecutionOk() const { return lastExecutionOk_; }

    // A size left by a resize before the context existed.
    bool pendingSize = false;
    float pendingWidth = 0, pendingHeight = 0;

protected:
    void executeCommands() override;
    void rasterizeGraphics(GraphicsNode* g) override;
    bool rasterizeText(TextNode* t) override;

private:
    void useProgram(ShaderProgram* program, const FilterRecord* filter, float tw, float th);
    void bindTarget(std::int32_t id, float w, float h);
    void bindRenderBuffer(RenderBuffer* rb);
    void bindScreen();
    void drawQuads(const Texture& t, std::int32_t count, std::int32_t offset);
    void drawFiltered(const Texture& t, std::int32_t count, std::int32_t offset, FilterRecord* filter,
                      float w, float h);
    void bindTextures(const Texture& t);
    void applyBlend(std::int32_t mode);
    void uploadQuadPattern();
    // Deletes the buffers and programs and releases the WebGL context.
    void releaseGL();
    ShaderProgram* customProgram(FilterRecord* filter);
    Texture renderBufferTexture(std::int32_t id) const;

    NativeContext* runtime_;
    WebGLRenderingContext* gl_ = nullptr;
    WebGLBuffer* vertexBuffer_ = nullptr;
    WebGLBuffer* indexBuffer_ = nullptr;
    RenderBuffer* active_ = nullptr;
    std::int32_t activeId_ = 0;
    float viewportWidth_ = 0, viewportHeight_ = 0;
    RenderBuffer* bound_ = nullptr;
    std::int32_t boundId_ = 0;
    ShaderProgram* currentProgram_ = nullptr;
    std::unique_ptr<ProgramCache> programs_;
    GLenum blendSource_ = GL_ONE, blendDestination_ = GL_ONE_MINUS_SRC_ALPHA;
    bool quadPattern_ = false;
    bool customIndices_ = false;
    // Custom programs by filter id; a filter whose sources failed is
    // remembered so that it is not recompiled every frame.
    std::unordered_map<std::int32_t, ShaderProgram*> customPrograms_;
    CanvasRenderingContext2D* text_ = nullptr;
    std::int32_t lastDrawCalls_ = 0;
    bool lastExecutionOk_ = true;
};

} // namespace nimbo
