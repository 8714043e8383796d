#pragma once
// The node kinds that hold their own content: containers with graphics or a
// measured box, bitmaps with texture regions, nine-slice grids and fill
// modes, meshes and quad batches.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/display/DisplayNode.h"

namespace nimbo {

class BitmapDataEntry;
struct BitmapDataRef;
class GraphicsNode;

// Source x, y, width, height; offset x, y; frame width, height; texture
// width, height; rotated (> 0).
struct TextureRegion {
    std::array<float, 11> v{};
    float sourceX() const { return v[0]; }
    float sourceY() const { return v[1]; }
    float sourceWidth() const { return v[2]; }
    float sourceHeight() const { return v[3]; }
    float offsetX() const { return v[4]; }
    float offsetY() const { return v[5]; }
    float frameWidth() const { return v[6]; }
    float frameHeight() const { return v[7]; }
    float textureWidth() const { return v[8]; }
    float textureHeight() const { return v[9]; }
    bool rotated() const { return v[10] > 0; }
};

// Source x, y, w, h; destination x, y, w, h; texture width, height.
struct Quad {
    std::array<float, 10> v{};
};

struct QuadRecord {
    std::int32_t bitmapDataId = 0;
    Quad quad;
};

// A node's counted hold on bitmap data.
class BitmapDataHolder {
public:
    ~BitmapDataHolder() { reset(nullptr); }
    BitmapDataEntry* entry() const;
    BitmapDataRef* ref() const { return ref_; }
    // Takes one count of `ref` (none clears), releasing the former one.
    void reset(BitmapDataRef* ref);

private:
    BitmapDataRef* ref_ = nullptr;
};

class ContainerGraphicsNode : public ContainerNode {
public:
    ContainerGraphicsNode();
    ~ContainerGraphicsNode() override;
    void measureContent(DisplayRect& r) override;
    GraphicsNode* graphics() const { return graphics_; }

private:
    GraphicsNode* graphics_;
};

class MeasuredContainerNode : public ContainerNode {
public:
    MeasuredContainerNode() : ContainerNode(KIND_MEASURED_CONTAINER) {}
    void measureContent(DisplayRect& r) override;
    void markBoundsStale() { boundsStale = true; }

    bool boundsStale = true;
    DisplayRect cachedBox;

protected:
    void childrenChanged() override { boundsStale = true; }
};

class BitmapNode : public DisplayNode {
public:
    BitmapNode();
    ~BitmapNode() override;

    void setWidth(float w) override;
    void setHeight(float h) override;
    float getWidth() override;
    float getHeight() override;
    void onAddedToStage() override;
    void onRemovedFromStage() override;
    void measureContent(DisplayRect& r) override;

    BitmapDataEntry* entry() const { return bitmap.entry(); }
    void setBitmapData(std::int32_t id);
    // A negative width or height turns the grid off.
    void setGrid(float gx, float gy, float gw, float gh);
    void setFillMode(std::int32_t mode);
    void setRegion(const float values[11]);
    void buildGridQuads();

    BitmapDataHolder bitmap;
    TextureRegion region;
    DisplayRect grid;
    bool useGrid = false;
    bool smoothing = true;
    std::vector<Quad> gridQuads;
    bool gridStale = true;
    std::int32_t gridQuadCount = 0;
    std::int32_t fillMode = 0;
};

class MeshNode : public DisplayNode {
public:
    enum List { VERTICES, UVS, INDICES };

    MeshNode();
    void setMatrix(float a, float b, float c, float d, float tx, float ty) override;
    void setWidth(float w) override;
    void setHeight(float h) override;
    float getWidth() override;
    float getHeight() override;
    void measureContent(DisplayRect& r) override;

    BitmapDataEntry* entry() const { return bitmap.entry(); }
    void setList(List which, const float* values, std::size_t n);
    void setBitmapData(std::int32_t id);
    void setRegion(const float values[11]) { std::copy(values, values + 11, region.v.begin()); }
    void prepareDraw();

    std::vector<float> vertices, uvs, indices;
    BitmapDataHolder bitmap;
    TextureRegion region;
    std::vector<QuadRecord> drawRecords;
    bool geometryChanged = true;

private:
    void parentBoundsStale();
};

class QuadBatchNode : public DisplayNode {
public:
    QuadBatchNode() : DisplayNode(KIND_QUAD_BATCH) {}
    // The union of every quad's destination rectangle; without quads
    // (0, 0, width, height).
    void measureContent(DisplayRect& r) override;

    BitmapDataEntry* entry() const { return bitmap.entry(); }

    // Command 171: the quads are replaced by `count` groups of ten floats.
    void setQuads(std::int32_t bitmapDataId, const float* values, std::size_t count);
    void addQuad(const float values[10]);

    BitmapDataHolder bitmap;
    std::vector<QuadRecord> quads;
    bool smoothing = true;
};

} // namespace nimbo
