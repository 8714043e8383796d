/*
 * Keeps the state of the container, bitmap, mesh and quad batch nodes and works out their bounds
 * and quads. Setters store a value and mark what depends on it, such as the dirty state, the grid
 * quads or a measuring parent's box, and that is rebuilt later when it is measured or prepared for
 * drawing. Bitmap data is found by id in the current display list and held through a counted
 * reference, so every use goes through entry(), which may be null. Quads hold ten floats: source
 * rectangle, destination rectangle, then texture width and height.
 */
#include "engine/display/NodeTypes.h"

#include <algorithm>
#include <cmath>

#include "engine/display/DisplayList.h"
#include "engine/display/DisplayResources.h"
#include "engine/display/GraphicsNode.h"

namespace nimbo {

namespace {

// Returns a reference already retained for the caller, who must pass it to BitmapDataHolder::reset
// or release it. An unknown id or no current list gives null, which clears the holder when passed
// on.
BitmapDataRef* lookupRef(std::int32_t id) {
    DisplayList* list = DisplayList::current();
    BitmapDataEntry* e = list ? list->bitmapData(id) : nullptr;
    if (!e)
        return nullptr;
    e->ref->retain();
    return e->ref;
}

// Grows the running box by b. The first box is taken whole, because the zeros the caller starts
// with would otherwise pull the result to the origin. Boxes {10, 10, 20, 20} and {40, 5, 10, 10}
// give a minimum of 10, 5 and a maximum of 50, 30.
void unite(bool& any, float& minX, float& minY, float& maxX, float& maxY, const DisplayRect& b) {
    if (!any) {
        minX = b.x;
        minY = b.y;
        maxX = b.x + b.width;
        maxY = b.y + b.height;
        any = true;
        return;
    }
    minX = std::min(minX, b.x);
    minY = std::min(minY, b.y);
    maxX = std::max(maxX, b.x + b.width);
    maxY = std::max(maxY, b.y + b.height);
}

} // namespace

// --- bitmap-data holder ----------------------------------------------------------------------------------

BitmapDataEntry* BitmapDataHolder::entry() const {
    return ref_ ? ref_->entry : nullptr;
}

// Takes over the caller's reference without retaining it again. The old one is released last, so
// passing the ref already held works: the caller's extra reference keeps it alive through the
// release.
void BitmapDataHolder::reset(BitmapDataRef* ref) {
    BitmapDataRef* old = ref_;
    ref_ = ref;
    if (old)
        old->release();
}

// --- containers
// ----------------------------------------------------------------------------------------------

ContainerGraphicsNode::ContainerGraphicsNode()
    : ContainerNode(KIND_CONTAINER_GRAPHICS), graphics_(new GraphicsNode()) {
    graphics_->graphicsId = id;
    // Not a child, but linked upwards so that drawing into the graphics marks
    // the container's cached image stale.
    graphics_->parent = this;
    // The graphics node sits one level below the container, like a child, although it is not in
    // the child list.
    graphics_->depth = depth + 1;
}

ContainerGraphicsNode::~ContainerGraphicsNode() {
    // A script may have put the graphics node under another container by its
    // id; then its own destructor leaves that one. Put under this container,
    // it leaves the list here: the base destructor walks the list after the
    // graphics node is deleted.
    if (graphics_->parent == this) {
        children.erase(std::remove(children.begin(), children.end(), graphics_), children.end());
        graphics_->parent = nullptr;
    }
    // Deleted directly because the container owns the graphics node; it is never handed out to a
    // release queue here.
    delete graphics_;
}

void ContainerGraphicsNode::measureContent(DisplayRect& r) {
    if (graphics_)
        graphics_->measureContent(r);
}

// Unites the boxes of direct bitmap and mesh children in this container's coordinates, and keeps
// the result until the bounds are marked stale again. Other kinds of children, and those without
// bitmap data, do not count. With nothing to count the box is empty.
void MeasuredContainerNode::measureContent(DisplayRect& r) {
    if (boundsStale) {
        boundsStale = false;
        bool any = false;
        float minX = 0, minY = 0, maxX = 0, maxY = 0;
        for (DisplayNode* c : children) {
            DisplayRect box;
            if (c->kind == KIND_BITMAP) {
                auto* b = static_cast<BitmapNode*>(c);
                if (!b->entry())
                    continue;
                // Uses the region's full frame size, not a width or height set on the bitmap node.
                box = DisplayRect{0, 0, b->region.frameWidth(), b->region.frameHeight()};
            } else if (c->kind == KIND_MESH) {
                auto* m = static_cast<MeshNode*>(c);
                if (!m->entry() || m->vertices.size() < 2)
                    continue;
                // Starts inside out so that the first vertex sets all four edges. Vertices are x,
                // y pairs: (0, 0), (30, 10) and (5, 40) give a box 30 wide and 40 high. An
                // unpaired last value is skipped by the loop condition.
                float x0 = 999999, y0 = 999999, x1 = -999999, y1 = -999999;
                for (std::size_t i = 0; i + 1 < m->vertices.size(); i += 2) {
                    x0 = std::min(x0, m->vertices[i]);
                    x1 = std::max(x1, m->vertices[i]);
                    y0 = std::min(y0, m->vertices[i + 1]);
                    y1 = std::max(y1, m->vertices[i + 1]);
                }
                box = DisplayRect{x0, y0, x1 - x0, y1 - y0};
            } else {
                continue;
            }
            // The box is in the child's own coordinates until its matrix is applied; only then can
            // it be united with its siblings.
            unite(any, minX, minY, maxX, maxY, c->getMatrix().transformBounds(box));
        }
        cachedBox = any ? DisplayRect{minX, minY, maxX - minX, maxY - minY} : DisplayRect{};
    }
    r = cachedBox;
}

// --- bitmap
// ------------------------------------------------------------------------------------------------------

BitmapNode::BitmapNode() : DisplayNode(KIND_BITMAP) {
    // -1 means that no size was set, and the getters then follow the region's frame. Any other
    // value, zero included, is returned as it is.
    width = -1;
    height = -1;
}

// The body runs before the bitmap holder is destroyed, so the entry's id can still be read to drop
// this node from the data's users.
BitmapNode::~BitmapNode() {
    DisplayList* list = DisplayList::current();
    if (list && entry())
        list->unregisterBitmapUser(entry()->id, id);
}

void BitmapNode::setWidth(float w) {
    width = w;
    setDirty(true);
    gridStale = true;
}

void BitmapNode::setHeight(float h) {
    height = h;
    setDirty(true);
    gridStale = true;
}

float BitmapNode::getWidth() {
    if (width != -1)
        return width;
    return entry() ? region.frameWidth() : 0;
}

float BitmapNode::getHeight() {
    if (height != -1)
        return height;
    return entry() ? region.frameHeight() : 0;
}

// A bitmap node is listed as a user of its data only while on stage. The pair of data id and node
// id must match the one given when it is removed.
void BitmapNode::onAddedToStage() {
    onStage = true;
    DisplayList* list = DisplayList::current();
    if (list && entry())
        list->registerBitmapUser(entry()->id, id);
}

void BitmapNode::onRemovedFromStage() {
    onStage = false;
    DisplayList* list = DisplayList::current();
    if (list && entry())
        list->unregisterBitmapUser(entry()->id, id);
}

void BitmapNode::measureContent(DisplayRect& r) {
    r = DisplayRect{0, 0, getWidth(), getHeight()};
}

void BitmapNode::setBitmapData(std::int32_t dataId) {
    BitmapDataEntry* old = entry();
    // Setting the same id keeps the reference and the user registration, and only asks for a
    // redraw and new grid quads.
    if (old && old->id == dataId) {
        setDirty(true);
        gridStale = true;
        return;
    }
    BitmapDataRef* next = lookupRef(dataId);
    // The registration moves from the old data to the new before the holder changes, because old
    // is a plain pointer and the reset may release the last reference behind it.
    if (onStage) {
        DisplayList* list = DisplayList::current();
        if (list && old)
            list->unregisterBitmapUser(old->id, id);
        if (list && next)
            list->registerBitmapUser(next->entry->id, id);
    }
    bitmap.reset(next);
    setDirty(true);
    gridStale = true;
}

void BitmapNode::setGrid(float gx, float gy, float gw, float gh) {
    // A negative width or height switches the grid off. Zero is a valid size, which buildGridQuads
    // widens to one unit.
    if (gw < 0 || gh < 0) {
        useGrid = false;
    } else {
        grid = DisplayRect{gx, gy, gw, gh};
        useGrid = true;
    }
    setDirty(true);
    gridStale = true;
}

// gridStale is left alone because buildGridQuads does not read the fill mode.
void BitmapNode::setFillMode(std::int32_t mode) {
    fillMode = mode;
    setDirty(false);
}

// Copies exactly 11 floats and marks nothing: the dirty state and gridStale stay as they were.
void BitmapNode::setRegion(const float values[11]) {
    std::copy(values, values + 11, region.v.begin());
}

// Splits the region into up to nine quads around the grid rectangle, so that corners keep their
// size while edges and centre stretch. With a 60 by 60 source, no trimming, a grid of {20, 20, 20,
// 20} and a width of 100, the source columns are 20, 20, 20 wide and the drawn ones 20, 60, 20,
// starting at 0, 20 and 80.
void BitmapNode::buildGridQuads() {
    gridQuads.clear();
    gridQuads.reserve(9);
    gridQuadCount = 0;
    const TextureRegion& g = region;
    float sx = g.sourceX(), sy = g.sourceY(), sw = g.sourceWidth(), sh = g.sourceHeight();
    float ox = g.offsetX(), oy = g.offsetY(), tw = g.textureWidth(), th = g.textureHeight();
    // Takes off the margin trimmed from the frame, which keeps its size when stretched. A frame of
    // 64 with a source of 60, drawn 100 wide, leaves W at 96.
    float W = getWidth() - (g.frameWidth() - sw);
    float H = getHeight() - (g.frameHeight() - sh);
    // The grid is given in frame coordinates; subtracting the offset moves it into the trimmed
    // source.
    float L0 = grid.x - ox, T0 = grid.y - oy;
    float mw = grid.width == 0 ? 1 : grid.width;
    float mh = grid.height == 0 ? 1 : grid.height;
    // An empty grid at or past the source's edge is moved back by one, so that the one-unit middle
    // strip still lies in the source. With sw 60 and L0 60, l becomes 59 and r becomes 0.
    float l = (grid.width == 0 && L0 >= sw) ? L0 - 1 : L0;
    float t = (grid.height == 0 && T0 >= sh) ? T0 - 1 : T0;
    float r = sw - l - mw;
    float b = sh - t - mh;
    // When the fixed borders alone need more room than there is, the whole source is drawn as one
    // stretched quad. Borders of 20 and 20 do not fit a width of 30.
    if (t + b > H || l + r > W) {
        gridQuads.push_back(Quad{{sx, sy, sw, sh, ox, oy, W, H, tw, th}});
        gridQuadCount = 1;
        return;
    }
    const float srcX[3] = {sx, sx + l, sx + l + mw}, srcW[3] = {l, mw, r};
    const float dstX[3] = {ox, ox + L0, ox + W - r}, dstW[3] = {L0, W - L0 - r, r};
    const float srcY[3] = {sy, sy + t, sy + t + mh}, srcH[3] = {t, mh, b};
    const float dstY[3] = {oy, oy + T0, oy + H - b}, dstH[3] = {T0, H - T0 - b, b};
    for (int row = 0; row < 3; row++) {
        // Rows and columns without source pixels are skipped, so a grid touching an edge yields
        // fewer than nine quads. The negated test also rejects NaN.
        if (!(srcH[row] > 0))
            continue;
        for (int col = 0; col < 3; col++) {
            if (!(srcW[col] > 0))
                continue;
            gridQuads.push_back(Quad{{srcX[col], srcY[row], srcW[col], srcH[row], dstX[col], dstY[row],
                                      dstW[col], dstH[row], tw, th}});
        }
    }
    gridQuadCount = static_cast<std::int32_t>(gridQuads.size());
    gridStale = false;
}

// --- mesh
// ----------------------------------------------------------------------------------------------------------

MeshNode::MeshNode() : DisplayNode(KIND_MESH) {
    width = -1;
    height = -1;
}

// Only the direct parent is told, and the kind check is what makes the cast valid.
void MeshNode::parentBoundsStale() {
    if (parent && parent->kind == KIND_MEASURED_CONTAINER)
        static_cast<MeasuredContainerNode*>(parent)->markBoundsStale();
}

void MeshNode::setMatrix(float a, float b, float c, float d, float tx, float ty) {
    DisplayNode::setMatrix(a, b, c, d, tx, ty);
    // A measuring parent unites its children's boxes after applying their matrices, so moving the
    // mesh makes its cached box stale.
    parentBoundsStale();
}

// The parent's box is not marked, since it is measured from a mesh's vertices and matrix, not from
// its set size.
void MeshNode::setWidth(float w) {
    width = w;
    setDirty(true);
    geometryChanged = true;
}

void MeshNode::setHeight(float h) {
    height = h;
    setDirty(true);
    geometryChanged = true;
}

float MeshNode::getWidth() {
    if (width != -1)
        return width;
    // Falls back on the trimmed source size, where a bitmap node uses the frame size.
    return entry() ? region.sourceWidth() : 0;
}

float MeshNode::getHeight() {
    if (height != -1)
        return height;
    return entry() ? region.sourceHeight() : 0;
}

void MeshNode::measureContent(DisplayRect& r) {
    r = DisplayRect{0, 0, getWidth(), getHeight()};
}

// Replaces one of the three lists with a copy of n floats, so the caller keeps its array. Any
// value of which other than VERTICES or UVS selects the indices.
void MeshNode::setList(List which, const float* values, std::size_t n) {
    std::vector<float>& list = which == VERTICES ? vertices : which == UVS ? uvs : indices;
    list.assign(values, values + n);
    setDirty(true);
    geometryChanged = true;
    parentBoundsStale();
}

// An unknown id leaves the mesh without data, and prepareDraw then makes no record.
void MeshNode::setBitmapData(std::int32_t dataId) {
    bitmap.reset(lookupRef(dataId));
    setDirty(true);
    geometryChanged = true;
}

// Rebuilds the draw records as one quad covering the whole region. Without bitmap data the list
// stays empty and geometryChanged keeps its value.
void MeshNode::prepareDraw() {
    drawRecords.clear();
    setDirty(true);
    BitmapDataEntry* e = entry();
    if (!e)
        return;
    const TextureRegion& g = region;
    // Scales offset and size alike from the frame to the node's size. A width of 200 over a frame
    // of 100 gives 2, so an offset of 4 becomes 8 and a source width of 90 is drawn 180 wide.
    float sx = getWidth() / g.frameWidth(), sy = getHeight() / g.frameHeight();
    drawRecords.push_back(QuadRecord{
        e->id,
        Quad{{g.sourceX(), g.sourceY(), g.sourceWidth(), g.sourceHeight(), g.offsetX() * sx, g.offsetY() * sy,
              g.sourceWidth() * sx, g.sourceHeight() * sy, g.textureWidth(), g.textureHeight()}}});
    setDirty(true);
    geometryChanged = false;
}

// --- quad batch
// ----------------------------------------------------------------------------------------------------

void QuadBatchNode::measureContent(DisplayRect& r) {
    // Every quad counts, not only the last one.
    if (quads.empty()) {
        // An empty batch reports the size set on the node itself.
        r = DisplayRect{0, 0, width, height};
        return;
    }
    bool any = false;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    // Values 4 to 7 of a quad are its destination rectangle, the part that matters for bounds.
    for (const QuadRecord& q : quads)
        unite(any, minX, minY, maxX, maxY, DisplayRect{q.quad.v[4], q.quad.v[5], q.quad.v[6], q.quad.v[7]});
    r = DisplayRect{minX, minY, maxX - minX, maxY - minY};
}

// Replaces the whole batch; values must hold count times ten floats, so the third quad starts at
// index 20. The bitmap is set before the loop because addQuad takes the data id from it.
void QuadBatchNode::setQuads(std::int32_t bitmapDataId, const float* values, std::size_t count) {
    quads.clear();
    setDirty(true);
    bitmap.reset(lookupRef(bitmapDataId));
    for (std::size_t i = 0; i < count; i++)
        addQuad(values + i * 10);
}

void QuadBatchNode::addQuad(const float values[10]) {
    BitmapDataEntry* e = entry();
    // Without bitmap data there is no id to record, so the quad is dropped and the batch stays
    // unchanged.
    if (!e)
        return;
    QuadRecord rec;
    rec.bitmapDataId = e->id;
    std::copy(values, values + 10, rec.quad.v.begin());
    quads.push_back(rec);
    setDirty(true);
}

} // namespace nimbo
