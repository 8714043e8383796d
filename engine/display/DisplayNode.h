#pragma once
// The base of every display-list node and the plain container. A node keeps
// its transform both as separate properties (position, rotation, scale, skew)
// and as a matrix rebuilt lazily from them; its cache flags tell the renderer
// which cached images must be redrawn, and a change walks up through the
// parents (and to the node it masks) only until it meets one already stale.
//
// Links between nodes (parent, children, mask partners) are kept consistent
// on both sides, so a destroyed node is never reachable from another.
// Main thread only.
#include <cstdint>
#include <vector>

#include "engine/display/DisplayMath.h"

namespace nimbo {

class FilterRecord;
class NodeHandle;
class RenderBuffer;

// The offscreen image of a node drawn through its bitmap cache.
struct NodeCache {
    RenderBuffer* renderBuffer = nullptr;
    std::int32_t renderBufferId = 0;
};

class DisplayNode {
public:
    enum Kind : std::int32_t {
        KIND_BITMAP = 1,
        KIND_TEXT = 2,
        KIND_GRAPHICS = 3,
        KIND_PARTICLE = 4,
        KIND_QUAD_BATCH = 5,
        KIND_MESH = 6,
        KIND_CONTAINER = 0x100,
        KIND_CONTAINER_GRAPHICS = 0x101,
        KIND_MEASURED_CONTAINER = 0x102,
    };
    static constexpr float kTwoPi = 6.2831855f;
    static constexpr float kDegToRad = 0.017453292f;

    explicit DisplayNode(std::int32_t kind);
    virtual ~DisplayNode();
    DisplayNode(const DisplayNode&) = delete;
    DisplayNode& operator=(const DisplayNode&) = delete;

    // --- virtual slots -----------------------------------------------------------------------
    virtual void setMatrix(float a, float b, float c, float d, float tx, float ty);
    virtual void setWidth(float w);
    virtual void setHeight(float h);
    virtual float getWidth();
    virtual float getHeight();
    virtual void setSortValue(float v);
    virtual void setSortBySortValue(bool on);
    virtual void onAddedToStage();
    virtual void onRemovedFromStage();
    virtual void measureContent(DisplayRect& r);
    virtual void measureChildren(DisplayRect& r);

    bool isContainer() const { return (kind & KIND_CONTAINER) != 0; }

    // --- property writes ----------------------------------------------------------------------
    void setX(float v);
    void setY(float v);
    void setRotation(float degrees);
    void setScaleX(float v);
    void setScaleY(float v);
    void setSkewX(float degrees);
    void setSkewY(float degrees);
    void setAlpha(float v);
    void setAnchorX(float v);
    void setAnchorY(float v);
    void setBlendMode(std::int32_t v);
    void setVisible(bool v);
    void setClipRect(float x, float y, float w, float h);
    void setViewRect(float x, float y, float w, float h);
    void setTint(std::uint32_t bgr) { tint = bgr; }
    // Null clears the mask. The former mask (if any) is released. The node
    // itself or one of its ancestors is refused as its mask (logged).
    void setMask(DisplayNode* m);
    bool isSelfOrAncestorOf(const DisplayNode* node) const;
    // An id that names no mask node leaves the links and marks the node dirty.
    void markMaskUnknown() { setDirty(true); }
    void setFilters(const std::int32_t* ids, std::size_t count);
    void setCacheEnabled(bool on);
    // Detaches a filter record that is going away.
    void forgetFilter(const FilterRecord* record);

    // --- matrices ------------------------------------------------------------------------------
    const Matrix& getMatrix();
    const Matrix& getGlobalMatrix();
    void globalToLocalPoint(float x, float y, float& ox, float& oy);
    Matrix getMaskMatrix(DisplayNode* masked, const Matrix& maskGlobal);

    void setDirty(bool self);

    // --- bounds --------------------------------------------------------------------------------
    const DisplayRect& measure();
    DisplayRect getBounds(bool subtractAnchor);
    void addFilterPadding(DisplayRect& r) const;

    // Releases the bitmap cache (its render buffer is queued for release).
    void releaseCache();

    // --- fields --------------------------------------------------------------------------------
    std::int32_t kind;
    std::int32_t id = 0;
    NodeHandle* handle = nullptr;
    bool visible = true;
    float width = 0, height = 0;
    float x = 0, y = 0;
    float rotation = 0;
    float scaleX = 1, scaleY = 1;
    float skewX = 0, skewY = 0;
    float skewXDeg = 0, skewYDeg = 0;
    float anchorX = 0, anchorY = 0;
    float alpha = 1;
    std::int32_t blendMode = 0;
    DisplayRect clipRect, viewRect;
    DisplayNode* mask = nullptr;
    DisplayNode* maskedNode = nullptr;
    std::vector<FilterRecord*> filters;
    std::int32_t depth = 0;
    DisplayNode* parent = nullptr;
    bool cacheEnabled = false;
    bool cacheStale = false;
    NodeCache* cache = nullptr;
    bool matrixDirty = false;
    Matrix matrix;
    bool hasTransform = false;
    float sortValue = 0;
    bool sortBySortValue = false;
    std::uint32_t tint = 0xFFFFFF;
    bool onStage = false;
    Matrix globalMatrix, inverseGlobalMatrix, offsetMatrix;
    DisplayRect bounds;
    std::int32_t sortMode = 0;

protected:
    void computeLocalMatrix();
    // g composed with this node's anchor and view offset (kept in offsetMatrix).
    Matrix applyOffset(const Matrix& g);
    void updateHasTransform() { hasTransform = !(scaleX == 1 && skewY == 0 && skewX == 0 && scaleY == 1); }
    // Unhooks this node from parent and mask partners; used by destructors.
    void detachLinks();
};

class ContainerNode : public DisplayNode {
public:
    // Commands that accept a larger child list are refused: the list is a
    // plain array walked every frame.
    static constexpr std::size_t kMaxChildren = 1u << 20;

    explicit ContainerNode(std::int32_t kind = KIND_CONTAINER) : DisplayNode(kind) {}
    ~ContainerNode() override;

    void setSortBySortValue(bool on) override;
    void onAddedToStage() override;
    void onRemovedFromStage() override;
    void measureChildren(DisplayRect& r) override;

    // A child that has a parent leaves it first; a node that is this
    // container or one of its ancestors is refused (it would make a cycle).
    bool addChildAt(DisplayNode* child, std::int32_t index);
    void removeChild(DisplayNode* child);
    // Out-of-range indices change nothing.
    bool swapChildren(std::int32_t i, std::int32_t j);
    void setSortMode(std::int32_t mode);
    void sortBySortValueNow();
    void repositionChild(DisplayNode* child);
    // A child that is going away (its destructor).
    void forgetChild(DisplayNode* child);

    std::vector<DisplayNode*> children;

protected:
    // Hook for containers that cache what their children contain.
    virtual void childrenChanged() {}
};

} // namespace nimbo
