/*
 * Holds the state and transform logic shared by display nodes. Property setters store a value,
 * mark the local matrix for rebuilding where scale or skew changed, and call setDirty so that
 * cached drawings containing the node are renewed. Matrices are worked out on demand: getMatrix
 * builds the local one, and getGlobalMatrix composes the chain from the topmost ancestor down.
 * Nodes, masks, filters and handles refer to each other by plain pointers, so the destructor and
 * the link setters always cut both sides.
 */
#include "engine/display/DisplayNode.h"

#include <algorithm>
#include <cmath>

#include "engine/display/DisplayList.h"
#include "engine/display/DisplayResources.h"
#include "engine/display/NodeHandle.h"
#include "engine/display/RenderBuffer.h"
#include "engine/runtime/base/Logger.h"

namespace nimbo {

namespace {

constexpr float kPi = 3.14159265358979f;

// fmod by 360 in float, then wrapped into (-180, 180] in double.
float normaliseDegrees(float value) {
    // std::fmod keeps the sign of the input: 270 becomes -90, -270 becomes 90, 540 becomes 180,
    // and -180 stays as it is.
    double r = std::fmod(value, 360.0f);
    if (r > 180)
        r -= 360;
    else if (r < -180)
        r += 360;
    return static_cast<float>(r);
}

bool isFullTurnOrZero(float v) {
    // An exact comparison; angles that are merely close go through sine and cosine.
    return v == 0 || v == DisplayNode::kTwoPi;
}

} // namespace

DisplayNode::DisplayNode(std::int32_t k) : kind(k) {
    id = DisplayList::nodes().add(this);
}

DisplayNode::~DisplayNode() {
    // Unregistered first, so the id no longer leads here while the rest is taken apart.
    DisplayList::nodes().remove(id);
    if (handle)
        handle->forgetNode();
    detachLinks();
    releaseCache();
    // Slots can be null, for ids that were unknown or records that were forgotten.
    for (FilterRecord* f : filters)
        if (f)
            f->removeUser(this);
    filters.clear();
    if (DisplayList* list = DisplayList::current())
        if (list->root == this)
            list->root = nullptr;
}

void DisplayNode::detachLinks() {
    if (mask) {
        // The back link is cleared only if it still points here, so a newer pairing is left alone.
        if (mask->maskedNode == this)
            mask->maskedNode = nullptr;
        mask = nullptr;
    }
    if (maskedNode) {
        if (maskedNode->mask == this) {
            maskedNode->mask = nullptr;
            // The partner has to be drawn again without its mask.
            maskedNode->setDirty(true);
        }
        maskedNode = nullptr;
    }
    if (parent)
        static_cast<ContainerNode*>(parent)->forgetChild(this);
}

// --- virtual slots ----------------------------------------------------------------------------------

void DisplayNode::setMatrix(float a, float b, float c, float d, float tx, float ty) {
    matrix.a = a;
    matrix.b = b;
    matrix.c = c;
    matrix.d = d;
    // The offset goes to x and y because getMatrix copies those into the matrix on each call.
    x = tx;
    y = ty;
    // Marks the matrix as current, so the given values are used as they are and not rebuilt from
    // the scale and skew derived below.
    matrixDirty = false;
    hasTransform = !(a == 1 && b == 0 && c == 0 && d == 1);
    // A negative determinant means the axes are mirrored, a sign the square roots would lose.
    float det = a * d - b * c;
    scaleX = b == 0 ? a : std::sqrt(a * a + b * b) * (det < 0 ? -1.0f : 1.0f);
    scaleY = c == 0 ? d : std::sqrt(c * c + d * d) * (det < 0 ? -1.0f : 1.0f);
    // Measures the y axis from its upright position: c = 0, d = 1 gives pi/2 - pi/2 = 0. A quarter
    // turn with c = -1, d = 0 gives pi - pi/2 = pi/2.
    skewX = std::atan2(d, c) + (d >= 0 ? -kPi / 2 : kPi / 2);
    skewY = std::atan2(b, a);
    // For a = -1, b = 0 the sign is already in scaleX, so the pi from atan2 is brought back to 0.
    if (a < 0)
        skewY -= kPi;
    skewXDeg = normaliseDegrees(skewX * 180 / kPi);
    skewYDeg = normaliseDegrees(skewY * 180 / kPi);
    rotation = skewYDeg;
}

void DisplayNode::setWidth(float w) {
    width = w;
    // A new size changes the node's own drawing, so its cache is marked along with those above it.
    setDirty(true);
}

void DisplayNode::setHeight(float h) {
    height = h;
    setDirty(true);
}

float DisplayNode::getWidth() {
    return width;
}
float DisplayNode::getHeight() {
    return height;
}

void DisplayNode::setSortValue(float v) {
    sortValue = v;
    if (parent && parent->isContainer()) {
        auto* p = static_cast<ContainerNode*>(parent);
        // Reorders the siblings at once, but only if the parent has sorting by this value switched
        // on.
        if (!p->children.empty() && p->sortBySortValue)
            p->sortBySortValueNow();
    }
}

void DisplayNode::setSortBySortValue(bool on) {
    sortBySortValue = on;
}
void DisplayNode::onAddedToStage() {
    onStage = true;
}
void DisplayNode::onRemovedFromStage() {
    onStage = false;
}
void DisplayNode::measureContent(DisplayRect&) {}
void DisplayNode::measureChildren(DisplayRect&) {}

// --- property writes ----------------------------------------------------------------------------------

void DisplayNode::setX(float v) {
    x = v;
    // Moving a node leaves its own cache usable; only the caches that contain it become stale. The
    // matrix needs no flag, as getMatrix reads x and y each time.
    setDirty(false);
}

void DisplayNode::setY(float v) {
    y = v;
    setDirty(false);
    // Under parent sort modes other than 0 and 3 the child's place depends on y, so the container
    // is told. The container check guards the cast.
    if (parent && parent->sortMode != 0 && parent->sortMode != 3 && parent->isContainer())
        static_cast<ContainerNode*>(parent)->repositionChild(this);
}

void DisplayNode::setRotation(float degrees) {
    if (degrees == rotation)
        return;
    // Adds the difference to both skews, so an existing slant survives: going from 10 to 40
    // degrees turns each axis by 30 more.
    float delta = (degrees - rotation) * kDegToRad;
    skewX += delta;
    skewY += delta;
    rotation = degrees;
    matrixDirty = true;
    updateHasTransform();
    setDirty(false);
}

void DisplayNode::setScaleX(float v) {
    scaleX = v;
    matrixDirty = true;
    updateHasTransform();
    setDirty(false);
}

void DisplayNode::setScaleY(float v) {
    scaleY = v;
    matrixDirty = true;
    updateHasTransform();
    setDirty(false);
}

void DisplayNode::setSkewX(float degrees) {
    if (degrees == skewXDeg)
        return;
    // The degrees are kept as given and the radians are normalised: 370 stays 370 here, while
    // skewX holds the equivalent of 10 degrees.
    skewXDeg = degrees;
    skewX = normaliseDegrees(degrees) * kDegToRad;
    matrixDirty = true;
    updateHasTransform();
    setDirty(false);
}

void DisplayNode::setSkewY(float degrees) {
    if (degrees == skewYDeg)
        return;
    skewYDeg = degrees;
    skewY = normaliseDegrees(degrees) * kDegToRad;
    matrixDirty = true;
    updateHasTransform();
    setDirty(false);
}

void DisplayNode::setAlpha(float v) {
    alpha = v;
    setDirty(false);
}

void DisplayNode::setAnchorX(float v) {
    anchorX = v;
    setDirty(false);
}

void DisplayNode::setAnchorY(float v) {
    anchorY = v;
    setDirty(false);
}

void DisplayNode::setBlendMode(std::int32_t v) {
    blendMode = v;
    setDirty(false);
}

void DisplayNode::setVisible(bool v) {
    visible = v;
    setDirty(false);
}

void DisplayNode::setClipRect(float rx, float ry, float w, float h) {
    clipRect = DisplayRect{rx, ry, w, h};
    setDirty(true);
}

void DisplayNode::setViewRect(float rx, float ry, float w, float h) {
    viewRect = DisplayRect{rx, ry, w, h};
    setDirty(true);
}

bool DisplayNode::isSelfOrAncestorOf(const DisplayNode* node) const {
    // Starts at the node itself, so a node counts as containing itself and setMask refuses it as
    // its own mask.
    for (const DisplayNode* p = node; p; p = p->parent)
        if (p == this)
            return true;
    return false;
}

void DisplayNode::setMask(DisplayNode* m) {
    // Drawing a mask draws its whole subtree: a mask that holds the node it
    // masks would draw that node again, without end.
    if (m && m->isSelfOrAncestorOf(this)) {
        // Masking a node by itself is dropped without a message. In both refused cases `m` becomes
        // null, which also removes the mask the node had.
        if (m != this)
            Logger::log(LOG_ERROR, "setMask: node %d cannot be masked by %d, which contains it", id, m->id);
        m = nullptr;
    }
    // One mask per node and one masked node per mask: both sides are cut
    // before a new pair is made, so no link outlives its partner.
    if (mask && mask != m) {
        if (mask->maskedNode == this)
            mask->maskedNode = nullptr;
        mask = nullptr;
    }
    if (m) {
        // A mask in use elsewhere is taken over, and its former node is marked for redrawing
        // without it.
        if (m->maskedNode && m->maskedNode != this) {
            DisplayNode* former = m->maskedNode;
            former->mask = nullptr;
            former->setDirty(true);
        }
        mask = m;
        m->maskedNode = this;
    }
    setDirty(true);
}

void DisplayNode::setFilters(const std::int32_t* ids, std::size_t count) {
    for (FilterRecord* f : filters)
        if (f)
            f->removeUser(this);
    // One slot per id, so positions match the caller's array; an id that does not resolve leaves a
    // null slot.
    filters.assign(count, nullptr);
    for (std::size_t i = 0; i < count; i++) {
        FilterRecord* f = DisplayList::filter(ids[i]);
        filters[i] = f;
        if (f)
            f->addUser(this);
    }
    setDirty(true);
}

void DisplayNode::forgetFilter(const FilterRecord* record) {
    // The slot is emptied, not erased, which keeps the other filters in place.
    for (FilterRecord*& f : filters)
        if (f == record)
            f = nullptr;
    setDirty(true);
}

void DisplayNode::setCacheEnabled(bool on) {
    if (on == cacheEnabled)
        return;
    if (on) {
        // Only the flag is set here; no buffer is created yet.
        cacheStale = true;
        cacheEnabled = true;
    } else {
        releaseCache();
        cacheEnabled = false;
    }
}

void DisplayNode::releaseCache() {
    if (!cache)
        return;
    // With a current list the buffer waits for the next flush. Without one nothing would flush it,
    // so it is destroyed at once.
    if (DisplayList* list = DisplayList::current())
        list->releaseLists().queueRenderBuffer(cache->renderBufferId);
    else
        DisplayList::destroyRenderBuffer(cache->renderBufferId);
    delete cache;
    cache = nullptr;
}

// --- matrices ----------------------------------------------------------------------------------------------

void DisplayNode::computeLocalMatrix() {
    // Writes exact zeros for b and c, which lets Matrix::concat and Matrix::inverted take their
    // short paths.
    if (isFullTurnOrZero(skewX) && isFullTurnOrZero(skewY)) {
        matrix.a = scaleX;
        matrix.b = 0;
        matrix.c = 0;
        matrix.d = scaleY;
    } else {
        // skewY turns the x axis and skewX the y axis; equal values make a plain rotation.
        matrix.a = scaleX * std::cos(skewY);
        matrix.b = scaleX * std::sin(skewY);
        matrix.c = -scaleY * std::sin(skewX);
        matrix.d = scaleY * std::cos(skewX);
    }
}

const Matrix& DisplayNode::getMatrix() {
    if (matrixDirty) {
        matrixDirty = false;
        computeLocalMatrix();
    }
    matrix.tx = x;
    matrix.ty = y;
    return matrix;
}

Matrix DisplayNode::applyOffset(const Matrix& g) {
    // One positive dimension is enough to make the view rectangle count. With its origin at (20,
    // 0) and the anchor at (5, 5) the shift is (-25, -5), so content at (25, 5) lands on the
    // node's position.
    if (viewRect.width > 0 || viewRect.height > 0)
        offsetMatrix = Matrix::translation(-viewRect.x - anchorX, -viewRect.y - anchorY);
    else if (anchorX != 0 || anchorY != 0)
        offsetMatrix = Matrix::translation(-anchorX, -anchorY);
    else
        return g;
    return Matrix::concat(g, offsetMatrix);
}

const Matrix& DisplayNode::getGlobalMatrix() {
    // Walked from the top without recursion, so deep trees do not deepen the
    // native stack; every ancestor's global matrix is refreshed on the way.
    std::vector<DisplayNode*> chain;
    for (DisplayNode* p = parent; p; p = p->parent)
        chain.push_back(p);
    Matrix g;
    // The chain was gathered from the parent upwards, so it is walked in reverse to have each
    // ancestor's result ready for its child.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        DisplayNode* p = *it;
        g = p->applyOffset(Matrix::concat(g, p->getMatrix()));
        p->globalMatrix = g;
    }
    // Recomputed on each call; the returned reference is to a member that the next call
    // overwrites.
    globalMatrix = applyOffset(Matrix::concat(g, getMatrix()));
    return globalMatrix;
}

void DisplayNode::globalToLocalPoint(float px, float py, float& ox, float& oy) {
    // If the global matrix is axis-aligned with a zero scale, its inverse is all zeros and finite
    // points map to (0, 0).
    inverseGlobalMatrix = getGlobalMatrix().inverted();
    inverseGlobalMatrix.apply(px, py, ox, oy);
}

Matrix DisplayNode::getMaskMatrix(DisplayNode* masked, const Matrix& maskGlobal) {
    Matrix r = maskGlobal;
    Matrix inv = masked->getGlobalMatrix().inverted();
    // Mask space goes to global space and from there into the masked node's space.
    if (inv.a != 0 && inv.d != 0)
        return Matrix::concat(inv, r);
    r = Matrix{};
    // Without a usable inverse, local matrices are composed from the mask upwards until the masked
    // node's depth is reached. Each view offset is applied before the matrix of its own node, and
    // maskGlobal plays no part.
    for (DisplayNode* q = this; q && q->depth > masked->depth; q = q->parent) {
        if (q->viewRect.width > 0 || q->viewRect.height > 0)
            r = Matrix::concat(Matrix::translation(-q->viewRect.x, -q->viewRect.y), r);
        r = Matrix::concat(q->getMatrix(), r);
    }
    return r;
}

void DisplayNode::setDirty(bool self) {
    if (self)
        cacheStale = true;
    // Stops at the first ancestor already stale, relying on the ones above it having been marked
    // then. Clearing an ancestor's flag while a node between stays stale would stop later changes
    // from reaching it.
    for (DisplayNode* p = parent; p && !p->cacheStale; p = p->parent)
        p->cacheStale = true;
    // A masked node's drawing depends on its mask, so this walk starts at the masked node itself
    // and not at its parent.
    for (DisplayNode* p = maskedNode; p && !p->cacheStale; p = p->parent)
        p->cacheStale = true;
}

// --- bounds
// -----------------------------------------------------------------------------------------------------

const DisplayRect& DisplayNode::measure() {
    bounds = DisplayRect{};
    measureContent(bounds);
    measureChildren(bounds);
    // Padding comes last, so that it surrounds the content and children together.
    addFilterPadding(bounds);
    return bounds;
}

DisplayRect DisplayNode::getBounds(bool subtractAnchor) {
    // Works on a copy: the anchor shift does not reach the stored bounds.
    DisplayRect r = measure();
    if (subtractAnchor) {
        if (anchorX != 0)
            r.x -= anchorX;
        if (anchorY != 0)
            r.y -= anchorY;
    }
    return r;
}

void DisplayNode::addFilterPadding(DisplayRect& r) const {
    float t = 0, b = 0, l = 0, rr = 0;
    for (const FilterRecord* f : filters) {
        if (!f)
            continue;
        t += f->paddingTop;
        b += f->paddingBottom;
        l += f->paddingLeft;
        rr += f->paddingRight;
    }
    // Paddings are summed over the filters, and a negative total counts as zero. With 4 on the
    // left and 6 on the right, x = 0 and width = 100 become x = -4 and width = 110.
    float left = std::min(-l, 0.0f), top = std::min(-t, 0.0f);
    r.x += left;
    r.y += top;
    r.width += std::max(rr, 0.0f) - left;
    r.height += std::max(b, 0.0f) - top;
}

} // namespace nimbo
