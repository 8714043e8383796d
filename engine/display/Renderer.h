#pragma once
// The display-list renderer. The traversal walks the node tree once a frame
// and records a vertex array, an index array and a word-coded command
// buffer; OpenGLRenderer then executes the buffer on a WebGL context of its
// own, uploading vertices in segments of at most 4096 quads and issuing one
// indexed draw per run of quads that share a texture. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/display/DisplayMath.h"

namespace nimbo {

class BitmapDataEntry;
class DisplayList;
class DisplayNode;
class FilterRecord;
class GraphicsNode;
class RenderBuffer;
class TextNode;
struct TextureRegion;

// One drawing target with the drawing state inherited down the tree.
struct RenderTarget {
    float width = 3, height = 3;
    Matrix matrix;
    Matrix savedMatrix;
    float alpha = 1;
    std::uint32_t tint = 0xFFFFFF; // byte 0 red, byte 1 green, byte 2 blue
    bool scissorActive = false;
    std::int32_t stencilDepth = 0;
    FilterRecord* filter = nullptr;
    RenderBuffer* renderBuffer = nullptr;
    std::int32_t id = 0;
    float pendingX = 0, pendingY = 0;
    bool stencilOn = false;
    bool scissorOn = false;
    DisplayRect scissor;
};

class RenderCommandBuffer {
public:
    enum Op : std::int32_t {
        CLEAR = 0,
        DRAW = 1,
        BLEND = 2,
        BIND_TARGET = 4,
        RESIZE_TARGET = 5,
        SCISSOR_ON = 6,
        SCISSOR_OFF = 7,
        STENCIL_ON = 8,
        STENCIL_OFF = 9,
        STENCIL_PUSH = 10,
        STENCIL_POP = 11,
        CLEAR_BUFFERS = 12,
        UPLOAD_VERTICES = 14,
        DRAW_TARGET = 15,
        DRAW_FILTERED = 19,
        DRAW_TARGET_FILTERED = 20,
        DRAW_TEXT = 21,
        DRAW_GRAPHICS = 22,
        DRAW_TEXT_FILTERED = 23,
        DRAW_GRAPHICS_FILTERED = 24,
        CUSTOM_INDICES = 25,
        UPLOAD_INDICES = 26,
        SMOOTHING = 27,
    };
    static constexpr std::int32_t kInitialCapacity = 2000;
    static constexpr std::int32_t kGrowthCap = 800000;

    RenderCommandBuffer();

    void reset() {
        lastDraw = 0;
        pendingUpload = 0;
        placeholder = 0;
        position = 1;
    }
    void push(std::int32_t w) {
        ensure(1);
        words[static_cast<std::size_t>(position++)] = static_cast<std::uint32_t>(w);
    }
    void pushFloat(float f);
    // Merges into the previous draw when it is the last command and has the
    // same key.
    void pushDraw(std::int32_t key, std::int32_t type, std::int32_t count);
    void ensure(std::int32_t more);

    std::int32_t intAt(std::int32_t i) const {
        return static_cast<std::int32_t>(words[static_cast<std::size_t>(i)]);
    }
    float floatAt(std::int32_t i) const;
    void setInt(std::int32_t i, std::int32_t v) {
        words[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(v);
    }

    std::int32_t lastDraw = 0;
    std::int32_t pendingUpload = 0;
    std::int32_t placeholder = 0;
    std::vector<std::uint32_t> words;
    std::int32_t position = 1;
    std::int32_t capacity = kInitialCapacity;
    std::int32_t limit = kInitialCapacity - 10;
};

class Renderer {
public:
    static constexpr std::int32_t kVertexFloats = 327650;
    static constexpr std::int32_t kIndexCount = 800000;
    static constexpr std::int32_t kQuadsPerSegment = 4096;
    static constexpr std::int32_t kMaxTargetSide = 4096;

    explicit Renderer(DisplayList* list);
    virtual ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The renderer alive now (text measuring and render-buffer creation reach
    // it through here); null outside its lifetime.
    static Renderer* current() { return current_; }

    virtual void renderNode(DisplayNode* node, const Matrix& m);
    virtual void clear();
    virtual void beginFrame();
    virtual void endFrame();
    virtual void resize(float w, float h);
    virtual void init();

    // --- traversal ----------------------------------------------------------------------------
    std::int32_t drawNode(DisplayNode* node, RenderTarget* target, float ox, float oy);
    // Null (logged) when the target does not fit the pixel budget.
    RenderTarget* createTarget(float width, float height);
    // Counts `pixels` against this frame's budget and the total (where they
    // replace `replacing` pixels held before); false (logged with `what`)
    // when they do not fit, and nothing is counted.
    bool takeFramePixels(std::int64_t pixels, std::int64_t replacing, const char* what);
    void setTarget(RenderTarget* target);
    void freeTarget(RenderTarget* target);

    // --- writers --------------------------------------------------------------------------------
    void emitQuad(bool rotated, float sx, float sy, float sw, float sh, float offX, float offY, float dw,
                  float dh, float tw, float th);
    // False (logged) when the mesh cannot be written: indices outside the
    // vertex list, a uv list longer than the vertices, or more than a frame.
    bool emitMesh(const std::vector<float>& vertices, const std::vector<float>& uvs,
                  const std::vector<float>& indices, bool rotated, float sx, float sy, float sw, float sh,
                  float offX, float offY, float dw, float dh, float tw, float th);
    void recordBlend(std::int32_t mode);

    RenderCommandBuffer commands;
    std::vector<float> vertices;
    std::int32_t vertexPosition = 1;
    std::int32_t segmentCounter = 1;
    std::vector<std::uint16_t> indices;
    std::int32_t indexPosition = 1;
    std::int32_t blendMode = 0;
    RenderTarget* target = nullptr;
    std::unique_ptr<RenderTarget> screen;
    std::int32_t quadsPerSegment = kQuadsPerSegment;
    float drawOffsetX = 0, drawOffsetY = 0;
    std::int32_t frameVertexFloats = 1;
    std::int32_t frameIndices = 1;
    DisplayList* displayList;
    // Frames executed (a flush inside a frame counts one more).
    std::int32_t executions = 0;

protected:
    // Executes the recorded frame (nothing in the recording-only base).
    virtual void executeCommands() {}
    // Replays a graphics node's paths into its texture (nothing without a 2D
    // context); clears the changed flag either way.
    virtual void rasterizeGraphics(GraphicsNode* g);
    // Draws a text field's placed text into its texture; false when nothing
    // was made (nothing to draw, or no 2D context).
    virtual bool rasterizeText(TextNode* t);

private:
    void openSegment();
    void patchSegment();
    void checkSegment(std::int32_t floats);
    void flush();
    std::uint32_t packColor() const;
    void drawBitmap(DisplayNode* node);
    void drawRegion(BitmapDataEntry* entry, bool smoothing, bool smoothingStep, bool flip, bool rotated,
                    float sx, float sy, float sw, float sh, float offX, float offY, float dw, float dh,
                    float tw, float th);
    void recordDraw(std::int32_t key, std::int32_t type, std::int32_t count);
    void recordSmoothing(BitmapDataEntry* entry, bool smoothing);
    std::int32_t drawGraphics(GraphicsNode* g, std::int32_t id, float ox, float oy);
    std::int32_t drawQuadBatch(DisplayNode* node);
    std::int32_t drawMesh(DisplayNode* node);
    std::int32_t drawText(TextNode* text, float ox, float oy);
    void drawParticles(DisplayNode* node, float ox, float oy);
    std::int32_t drawChildren(DisplayNode* node, RenderTarget* t, float ox, float oy);
    std::int32_t drawPlainOrClipped(DisplayNode* child, RenderTarget* t, float ox, float oy);
    std::int32_t drawFilterPass(DisplayNode* child, RenderTarget* t, float ox, float oy);
    std::int32_t drawComposite(DisplayNode* child, RenderTarget* t, float ox, float oy);
    std::int32_t drawClipped(DisplayNode* child, RenderTarget* t, float ox, float oy);
    void drawTargetTexture(RenderTarget* source);
    void filterPass(FilterRecord* filter, RenderTarget* source);
    void pushStencil(float x, float y, float w, float h);
    void popStencil(float x, float y, float w, float h);
    void fullQuad(float x, float y, float w, float h);

    static inline Renderer* current_ = nullptr;
    bool midFrame_ = false;
    // Offscreen pixels made or redrawn since the frame began.
    std::int64_t framePixels_ = 0;
    // The masks whose drawing is under way, outermost first.
    std::vector<const DisplayNode*> masksDrawing_;

public:
    // Smoothing state of each bitmap-data entry's texture (entries not listed
    // are smoothed, as textures are made).
    std::unordered_map<std::int32_t, bool> smoothingStates;
};

} // namespace nimbo
