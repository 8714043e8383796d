// Feeds arbitrary bytes to the display list's command reader as one nrUpdate
// buffer, over a fresh display list with one node of every kind, two filters
// and two bitmap data entries. The bytes sit in an exactly sized heap block,
// so AddressSanitizer sees any read past them; word 1 (the length the buffer
// claims) is taken from the input like everything else.
//
// Real ids change from run to run (the id tables are process-wide and reuse
// slots with a new generation), so a word 0x7F0000nn in the input stands for
// the id of object nn (nodes, then filters, then bitmap data, then the
// graphics node owned by the container with graphics); the seed
// corpus uses them so that commands reach live targets.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/display/DisplayList.h"
#include "engine/display/DisplayNode.h"
#include "engine/display/DisplayResources.h"
#include "engine/display/GraphicsNode.h"
#include "engine/display/NodeTypes.h"
#include "engine/display/ParticleNode.h"
#include "engine/display/TextNode.h"
#include "engine/runtime/base/Logger.h"

namespace {

constexpr std::uint32_t kSymbol = 0x7F000000u;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nimbo;
    static bool quiet = (Logger::setMinLevel(LOG_ALWAYS), true); // the messages are expected
    (void)quiet;

    DisplayList::init();
    DisplayList* list = DisplayList::current();
    std::vector<std::int32_t> ids;
    std::vector<std::int32_t> nodeIds;
    auto node = [&](DisplayNode* n) {
        ids.push_back(n->id);
        nodeIds.push_back(n->id);
    };
    node(new ContainerNode());
    node(new ContainerNode());
    node(new BitmapNode());
    node(new TextNode());
    node(new GraphicsNode());
    auto* containerGraphics = new ContainerGraphicsNode();
    node(containerGraphics);
    node(new ParticleNode());
    node(new QuadBatchNode());
    node(new MeshNode());
    node(new MeasuredContainerNode());
    std::vector<std::int32_t> filterIds;
    for (int k = 0; k < 2; k++) {
        auto* f = new FilterRecord();
        ids.push_back(f->id);
        filterIds.push_back(f->id);
    }
    std::vector<BitmapDataRef*> refs;
    for (int k = 0; k < 2; k++) {
        refs.push_back(list->createBitmapData());
        ids.push_back(refs.back()->entry->id);
    }
    // Last, the graphics node the container draws with: it has an id of its
    // own but belongs to the container.
    ids.push_back(containerGraphics->graphics()->id);

    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(bytes.get(), data, size);
    for (std::size_t at = 0; at + 4 <= size; at += 4) {
        std::uint32_t w;
        std::memcpy(&w, bytes.get() + at, 4);
        if ((w & 0xFFFFFF00u) == kSymbol && (w & 0xFF) < ids.size()) {
            std::int32_t id = ids[w & 0xFF];
            std::memcpy(bytes.get() + at, &id, 4);
        }
    }
    DisplayList::executeCommands(list, bytes.get(), size);

    for (std::int32_t id : nodeIds)
        DisplayList::destroyNode(id, list);
    for (std::int32_t id : filterIds)
        DisplayList::destroyFilter(id);
    DisplayList::destroy();
    for (BitmapDataRef* r : refs)
        r->release();
    return 0;
}
