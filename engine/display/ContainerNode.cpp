/*
 * Keeps a container's ordered child list and the links that go with it: the parent pointer, the
 * subtree depths and the stage notifications. Adding goes through addChildAt, which first detaches
 * the child from its old parent, then inserts it, links it and lets the active sort mode correct
 * its place. Removal runs the same links backwards. Sort modes 1 and 2 keep the list ordered by y,
 * either by a full stable sort when the mode is set or by moving one child. The list holds plain
 * pointers, and the destructor detaches children without deleting them.
 */
#include <algorithm>
#include <cmath>

#include "engine/display/DisplayNode.h"

namespace nimbo {

namespace {

// NaN keys sort last, so a script's NaN cannot break the sort's ordering.
bool keyLess(float a, float b) {
    return !std::isnan(a) && (std::isnan(b) || a < b);
}

// Whether a belongs strictly before b in sort mode 1 (ascending y) or 2.
bool yBefore(std::int32_t mode, const DisplayNode* a, const DisplayNode* b) {
    return mode == 1 ? a->y < b->y : a->y > b->y;
}

// Walks with its own stack instead of recursion, so a very deep tree cannot exhaust the call
// stack. With depth 0, top gets 0, its children 1 and their children 2.
void setSubtreeDepth(DisplayNode* top, std::int32_t depth) {
    std::vector<std::pair<DisplayNode*, std::int32_t>> stack{{top, depth}};
    while (!stack.empty()) {
        auto [n, d] = stack.back();
        stack.pop_back();
        n->depth = d;
        if (n->isContainer())
            for (DisplayNode* c : static_cast<ContainerNode*>(n)->children)
                stack.push_back({c, d + 1});
    }
}

} // namespace

ContainerNode::~ContainerNode() {
    std::vector<DisplayNode*> list;
    // Emptying the member first means that callbacks run from the loop find no children here.
    list.swap(children);
    for (DisplayNode* c : list) {
        c->parent = nullptr;
        setSubtreeDepth(c, 0);
        // The subtree is no longer under the stage.
        if (c->onStage)
            c->onRemovedFromStage();
    }
}

void ContainerNode::setSortBySortValue(bool on) {
    sortBySortValue = on;
    if (on && !children.empty())
        sortBySortValueNow();
}

void ContainerNode::onAddedToStage() {
    onStage = true;
    for (DisplayNode* c : children)
        c->onAddedToStage();
}

void ContainerNode::onRemovedFromStage() {
    onStage = false;
    for (DisplayNode* c : children)
        c->onRemovedFromStage();
}

// r is both input and output: a rectangle with positive size seeds the union, anything else counts
// as empty. Seed {0,0,10,10} and child bounds {20,5,10,10} give {0,0,30,15}.
void ContainerNode::measureChildren(DisplayRect& r) {
    bool any = r.width > 0 && r.height > 0;
    float minX = r.x, minY = r.y, maxX = r.x + r.width, maxY = r.y + r.height;
    for (DisplayNode* c : children) {
        DisplayRect b = c->getMatrix().transformBounds(c->getBounds(true));
        // Written as negated tests so that NaN sizes are skipped along with zero and negative
        // ones.
        if (!(b.width > 0) || !(b.height > 0))
            continue;
        if (!any) {
            minX = b.x;
            minY = b.y;
            maxX = b.x + b.width;
            maxY = b.y + b.height;
            any = true;
        } else {
            minX = std::min(minX, b.x);
            minY = std::min(minY, b.y);
            maxX = std::max(maxX, b.x + b.width);
            maxY = std::max(maxY, b.y + b.height);
        }
    }
    r = any ? DisplayRect{minX, minY, maxX - minX, maxY - minY} : DisplayRect{};
}

bool ContainerNode::addChildAt(DisplayNode* child, std::int32_t index) {
    if (!child)
        return false;
    // The walk starts at this node, so a node can become neither its own child nor a child of its
    // descendant; such a cycle would make parent and subtree walks endless.
    for (DisplayNode* p = this; p; p = p->parent)
        if (p == child)
            return false;
    if (child->parent == this) {
        removeChild(child);
    } else if (child->parent) {
        static_cast<ContainerNode*>(child->parent)->removeChild(child);
    }
    // Tested after the detach, so a child can still be moved within a full container.
    if (children.size() >= kMaxChildren)
        return false;
    // The index counts positions in the list without the child: moving A in [A,B,C] to index 2
    // gives [B,C,A]. Negative or too large indexes append.
    std::size_t pos = index >= 0 && static_cast<std::size_t>(index) <= children.size()
                          ? static_cast<std::size_t>(index)
                          : children.size();
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(pos), child);
    child->parent = this;
    setSubtreeDepth(child, depth + 1);
    // In sort modes 1 and 2 the y order overrides the requested index.
    repositionChild(child);
    setDirty(true);
    if (onStage)
        child->onAddedToStage();
    childrenChanged();
    return true;
}

void ContainerNode::removeChild(DisplayNode* child) {
    auto it = std::find(children.begin(), children.end(), child);
    if (it != children.end()) {
        children.erase(it);
        child->parent = nullptr;
        setSubtreeDepth(child, 0);
        if (child->onStage)
            child->onRemovedFromStage();
        childrenChanged();
    }
    setDirty(true);
}

// Unlike removeChild, this leaves the depth alone and sends no stage notification, and it clears
// the parent even when the child was not in the list.
void ContainerNode::forgetChild(DisplayNode* child) {
    auto it = std::find(children.begin(), children.end(), child);
    if (it != children.end())
        children.erase(it);
    child->parent = nullptr;
    setDirty(true);
    childrenChanged();
}

bool ContainerNode::swapChildren(std::int32_t i, std::int32_t j) {
    if (sortMode != 0)
        return false;
    if (i < 0 || j < 0 || static_cast<std::size_t>(i) >= children.size() ||
        static_cast<std::size_t>(j) >= children.size())
        return false;
    std::swap(children[static_cast<std::size_t>(i)], children[static_cast<std::size_t>(j)]);
    setDirty(true);
    return true;
}

void ContainerNode::setSortMode(std::int32_t mode) {
    sortMode = mode;
    if (children.empty())
        return;
    // Stable sorting keeps the list order of equal keys. Mode 2 swaps the arguments of keyLess,
    // which also puts NaN first: 5, NaN, 9 becomes NaN, 9, 5.
    if (mode == 1)
        std::stable_sort(children.begin(), children.end(),
                         [](const DisplayNode* a, const DisplayNode* b) { return keyLess(a->y, b->y); });
    else if (mode == 2)
        std::stable_sort(children.begin(), children.end(),
                         [](const DisplayNode* a, const DisplayNode* b) { return keyLess(b->y, a->y); });
    else if (mode == 3)
        sortBySortValueNow();
}

void ContainerNode::sortBySortValueNow() {
    std::stable_sort(children.begin(), children.end(), [](const DisplayNode* a, const DisplayNode* b) {
        return keyLess(a->sortValue, b->sortValue);
    });
}

// Assumes the other children are already in order and moves just this one. In mode 1, y values 1,
// 3, 5 and a child with 2 at the end give k = 1 and the order 1, 2, 3, 5. Equal keys do not cause
// a move.
void ContainerNode::repositionChild(DisplayNode* child) {
    if (sortMode != 1 && sortMode != 2)
        return;
    auto it = std::find(children.begin(), children.end(), child);
    if (it == children.end())
        return;
    std::size_t i = static_cast<std::size_t>(it - children.begin());
    std::size_t n = children.size();
    if (i > 0 && yBefore(sortMode, child, children[i - 1])) {
        // Just after the last earlier child that does not come after it.
        std::size_t k = i;
        while (k > 0 && yBefore(sortMode, child, children[k - 1]))
            k--;
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
        children.insert(children.begin() + static_cast<std::ptrdiff_t>(k), child);
    } else if (i + 1 < n && yBefore(sortMode, children[i + 1], child)) {
        // Just before the first later child that does not come before it.
        std::size_t k = i + 1;
        while (k < n && yBefore(sortMode, children[k], child))
            k++;
        // Since k is greater than i, inserting first leaves index i valid for the erase.
        children.insert(children.begin() + static_cast<std::ptrdiff_t>(k), child);
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

} // namespace nimbo
