/*
 * Owns the lifetime of display objects: it creates and tears down the current list, resolves ids
 * through process-wide tables and destroys nodes, filters, render buffers and bitmap data. Objects
 * to be released are queued in DisplayReleaseLists, and flush passes them to the destroy
 * functions. Those tolerate ids that no longer resolve, so an object queued twice or already gone
 * does no harm. The list itself holds only the bitmap table and the queues, while nodes, filters
 * and render buffers are found without it.
 */
#include "engine/display/DisplayList.h"

#include <algorithm>

#include "engine/display/DisplayNode.h"
#include "engine/display/DisplayResources.h"
#include "engine/display/NodeHandle.h"
#include "engine/display/NodeTypes.h"
#include "engine/display/RenderBuffer.h"
#include "engine/runtime/core/NativeContext.h"

namespace nimbo {

// --- release lists ---------------------------------------------------------------------------------

DisplayReleaseLists::~DisplayReleaseLists() {
    flush();
}

void DisplayReleaseLists::queueBitmapData(BitmapDataRef* ref) {
    if (!ref)
        return;
    ref->retain();
    bitmapData_.push_back(ref);
}

void DisplayReleaseLists::flush() {
    // Destroying one object can queue others (a node's cache), so each list is
    // taken whole before it is walked.
    std::vector<BitmapDataRef*> refs;
    refs.swap(bitmapData_);
    for (BitmapDataRef* ref : refs) {
        // The entry may already have been destroyed while the reference lived on. The queue's own
        // count keeps `ref` valid through the destroy call and is given back only afterwards.
        if (ref->entry && owner_)
            owner_->destroyBitmapData(ref->entry->id);
        ref->release();
    }
    std::vector<std::int32_t> ids;
    // Nodes go before render buffers on purpose: a dying node queues its cache's buffer on the
    // current list, and when that is this list the buffer is picked up further down in the same
    // pass.
    ids.swap(nodes_);
    for (std::int32_t id : ids)
        DisplayList::destroyNode(id, owner_);
    ids.clear();
    ids.swap(filters_);
    for (std::int32_t id : ids)
        DisplayList::destroyFilter(id);
    ids.clear();
    ids.swap(renderBuffers_);
    for (std::int32_t id : ids)
        DisplayList::destroyRenderBuffer(id);
    // Anything queued while flushing goes in the same flush.
    if (pending())
        flush();
}

// --- the display list ------------------------------------------------------------------------------------

DisplayList::DisplayList() : release_(this) {}

DisplayList::~DisplayList() {
    release_.flush();
    std::vector<std::int32_t> ids;
    // The ids are collected first so that the table is not changed while it is being walked.
    bitmapTable_.forEach([&](void* e) { ids.push_back(static_cast<BitmapDataEntry*>(e)->id); });
    for (std::int32_t id : ids)
        destroyBitmapData(id);
}

void DisplayList::init() {
    if (current_) {
        // A second init: the first list and renderer go, as at a teardown,
        // but the custom fonts stay.
        delete current_;
        // Cleared before the renderer hook runs, so the hook sees no current list.
        current_ = nullptr;
        if (rendererDestroy)
            rendererDestroy();
    }
    current_ = new DisplayList();
    // The hook runs after current_ is set and can therefore reach the new list.
    if (rendererInit)
        rendererInit();
    if (NativeContext* ctx = NativeContext::current())
        ctx->displayListReady = true;
}

void DisplayList::destroy() {
    // Also takes effect without a list: the fonts are cleared and the renderer hook below still
    // runs.
    customFonts().clear();
    if (current_) {
        // Nodes destroyed by the flush may queue more (their caches): the list
        // stays current until it is gone.
        delete current_;
        current_ = nullptr;
    }
    if (rendererDestroy)
        rendererDestroy();
}

DisplayIdTable& DisplayList::nodes() {
    // Built on first use and shared by successive lists, so a node's id stays valid when the list
    // is replaced.
    static DisplayIdTable table;
    return table;
}

DisplayIdTable& DisplayList::filters() {
    static DisplayIdTable table;
    return table;
}

DisplayIdTable& DisplayList::renderBuffers() {
    static DisplayIdTable table;
    return table;
}

DisplayNode* DisplayList::node(std::int32_t id) {
    return nodes().get<DisplayNode>(id);
}
FilterRecord* DisplayList::filter(std::int32_t id) {
    return filters().get<FilterRecord>(id);
}
RenderBuffer* DisplayList::renderBuffer(std::int32_t id) {
    return renderBuffers().get<RenderBuffer>(id);
}

std::map<std::string, std::string>& DisplayList::customFonts() {
    static std::map<std::string, std::string> fonts;
    return fonts;
}

std::vector<DisplayTicker*>& DisplayList::tickers() {
    static std::vector<DisplayTicker*> list;
    return list;
}

void DisplayList::tickAll(float dt) {
    // A ticker may remove itself (or others) while ticking: walk a copy.
    std::vector<DisplayTicker*> copy = tickers();
    // Each pointer is looked up in the live list before it is used. If A removes B while [A, B, C]
    // is walked, B is skipped and C still ticks; a ticker added meanwhile waits for the next call.
    for (DisplayTicker* t : copy)
        if (std::find(tickers().begin(), tickers().end(), t) != tickers().end())
            t->tick(dt);
}

void DisplayList::destroyNode(std::int32_t id, DisplayList* list) {
    DisplayNode* n = node(id);
    if (!n)
        return;
    // The bitmap entry lists its users by node id, so this one is struck off while the node can
    // still name its entry. Without a list there is no table to look in.
    if (n->kind == DisplayNode::KIND_BITMAP && list) {
        auto* bitmap = static_cast<BitmapNode*>(n);
        if (BitmapDataEntry* e = bitmap->entry())
            list->unregisterBitmapUser(e->id, id);
    }
    // The node's destructor takes the id out of the table.
    delete n;
}

void DisplayList::destroyFilter(std::int32_t id) {
    FilterRecord* f = filter(id);
    if (!f)
        return;
    // The owner holds a plain pointer back to the record, which would dangle if it were not
    // cleared before the delete.
    if (f->owner)
        static_cast<NativeFilter*>(f->owner)->record = nullptr;
    delete f;
}

void DisplayList::destroyRenderBuffer(std::int32_t id) {
    RenderBuffer* rb = renderBuffer(id);
    if (!rb)
        return;
    if (rb->owner)
        static_cast<NativeRenderBuffer*>(rb->owner)->buffer = nullptr;
    delete rb;
}

BitmapDataRef* DisplayList::createBitmapData() {
    auto* entry = new BitmapDataEntry();
    entry->id = bitmapTable_.add(entry);
    entry->ref->retain();
    return entry->ref;
}

void DisplayList::destroyBitmapData(std::int32_t id) {
    BitmapDataEntry* e = bitmapData(id);
    if (!e)
        return;
    // Users are stored as ids, so a node that has died since is simply not found. The others lose
    // their pixels, which makes their caches and those above them stale.
    for (std::int32_t user : e->users)
        if (DisplayNode* n = node(user))
            n->setDirty(true);
    // The id stops resolving before the memory goes.
    bitmapTable_.remove(id);
    delete e;
}

void DisplayList::registerBitmapUser(std::int32_t entryId, std::int32_t nodeId) {
    if (BitmapDataEntry* e = bitmapData(entryId))
        e->addUser(nodeId);
}

void DisplayList::unregisterBitmapUser(std::int32_t entryId, std::int32_t nodeId) {
    if (BitmapDataEntry* e = bitmapData(entryId))
        e->removeUser(nodeId);
}

} // namespace nimbo
