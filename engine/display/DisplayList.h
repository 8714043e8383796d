#pragma once
// The one display list of a run, with its deferred release lists and its
// bitmap-data table, and the process-wide id tables of nodes, filters and
// render buffers. Script objects collected in the middle of a frame only
// queue their native objects here; the flush at the end of the frame (or the
// teardown) destroys them. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/display/DisplayIdTable.h"

namespace nimbo {

class BitmapDataEntry;
struct BitmapDataRef;
class DisplayList;
class DisplayNode;
class FilterRecord;
class RenderBuffer;

class DisplayReleaseLists {
public:
    explicit DisplayReleaseLists(DisplayList* owner) : owner_(owner) {}
    ~DisplayReleaseLists();

    void queueBitmapData(BitmapDataRef* ref); // holds its own count until the flush
    void queueNode(std::int32_t id) { nodes_.push_back(id); }
    void queueFilter(std::int32_t id) { filters_.push_back(id); }
    void queueRenderBuffer(std::int32_t id) { renderBuffers_.push_back(id); }
    void flush();
    std::size_t pending() const {
        return bitmapData_.size() + nodes_.size() + filters_.size() + renderBuffers_.size();
    }

private:
    std::vector<BitmapDataRef*> bitmapData_;
    std::vector<std::int32_t> nodes_;
    std::vector<std::int32_t> filters_;
    std::vector<std::int32_t> renderBuffers_;
    DisplayList* owner_;
};

// A per-frame ticker (particle systems).
class DisplayTicker {
public:
    virtual ~DisplayTicker() = default;
    virtual void tick(float dt) = 0;
};

class DisplayList {
public:
    // --- the run's display list ------------------------------------------------------------------
    // Creates the display list; a list left by an earlier call is torn down
    // first (its queued objects are destroyed).
    static void init();
    static void destroy();
    static bool isInitialised() { return current_ != nullptr; }
    static DisplayList* current() { return current_; }
    // The renderer's part of init and teardown, set by whoever owns it.
    static inline std::function<void()> rendererInit;
    static inline std::function<void()> rendererDestroy;

    // --- process-wide tables ---------------------------------------------------------------------
    static DisplayIdTable& nodes();
    static DisplayIdTable& filters();
    static DisplayIdTable& renderBuffers();
    static DisplayNode* node(std::int32_t id);
    static FilterRecord* filter(std::int32_t id);
    static RenderBuffer* renderBuffer(std::int32_t id);
    static std::map<std::string, std::string>& customFonts();
    static std::vector<DisplayTicker*>& tickers();
    static void tickAll(float dt);

    // --- editing -----------------------------------------------------------------------------------
    // Runs one command buffer of nrUpdate (the format is in DisplayCommands.h).
    // Reads stay inside `byteLength` whatever the buffer claims.
    static void executeCommands(DisplayList* list, const void* bytes, std::size_t byteLength);

    // --- destruction -------------------------------------------------------------------------------
    static void destroyNode(std::int32_t id, DisplayList* list);
    static void destroyFilter(std::int32_t id);
    static void destroyRenderBuffer(std::int32_t id);

    DisplayList();
    // Flushes the release lists, then destroys the bitmap data still in the
    // table, so that references held by script or nodes lead to no entry.
    ~DisplayList();
    DisplayList(const DisplayList&) = delete;
    DisplayList& operator=(const DisplayList&) = delete;

    // --- bitmap data ------------------------------------------------------------------------------------
    // A new entry; the returned reference carries one count for the caller.
    BitmapDataRef* createBitmapData();
    BitmapDataEntry* bitmapData(std::int32_t id) const { return bitmapTable_.get<BitmapDataEntry>(id); }
    void destroyBitmapData(std::int32_t id);
    void registerBitmapUser(std::int32_t entryId, std::int32_t nodeId);
    void unregisterBitmapUser(std::int32_t entryId, std::int32_t nodeId);

    DisplayReleaseLists& releaseLists() { return release_; }

    DisplayNode* root = nullptr;

private:
    static inline DisplayList* current_ = nullptr;
    // Declared first so that it outlives the release lists.
    DisplayIdTable bitmapTable_;
    DisplayReleaseLists release_;
};

} // namespace nimbo
