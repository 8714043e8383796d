// The reader of the display list's command buffer. Each command is located,
// its whole length found from its operands, its target looked up and its
// kind checked before anything is changed; a target that does not match
// makes the command a no-op, but the reader still steps over all of it.
//
// Word 1 only says how long the script meant the buffer to be: every read is
// also bounded by the bytes actually handed over, so a command whose
// operands (counts, strings, double blocks) run past the end stops the
// buffer with an error instead of reading foreign memory.
#include "engine/display/DisplayCommands.h"

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "engine/display/DisplayList.h"
#include "engine/display/DisplayNode.h"
#include "engine/display/DisplayResources.h"
#include "engine/display/GraphicsNode.h"
#include "engine/display/NodeTypes.h"
#include "engine/display/ParticleNode.h"
#include "engine/display/TextNode.h"
#include "engine/runtime/base/Logger.h"

// The words are copied straight into native integers and floats with no byte swapping, so a
// big-endian build would misread opcodes and lengths alike.
static_assert(std::endian::native == std::endian::little, "command words are read as little-endian");

namespace nimbo {

namespace {

// A view over the buffer, addressed by word index from its start; it owns nothing, so the bytes
// must outlive it. Except for string, the accessors do no bounds check. They rely on
// executeCommands having proved that the whole command fits before execute reads its operands.
class CommandReader {
public:
    CommandReader(const void* bytes, std::size_t words)
        : bytes_(static_cast<const unsigned char*>(bytes)), end_(words) {}

    std::size_t end() const { return end_; }
    // Copying through memcpy permits a buffer of any alignment and avoids reading the bytes
    // through a pointer of the wrong type.
    std::int32_t i(std::size_t at) const {
        std::int32_t v;
        std::memcpy(&v, bytes_ + at * 4, 4);
        return v;
    }
    std::uint32_t u(std::size_t at) const { return static_cast<std::uint32_t>(i(at)); }
    float f(std::size_t at) const {
        float v;
        std::memcpy(&v, bytes_ + at * 4, 4);
        return v;
    }
    // Only the exact value 1 is true; 0, 2 and -1 all read as false.
    bool flag(std::size_t at) const { return i(at) == 1; }
    // `n` consecutive words copied out (the buffer need not be aligned).
    template <class T> std::vector<T> block(std::size_t at, std::size_t n) const {
        static_assert(sizeof(T) == 4);
        std::vector<T> out(n);
        if (n)
            std::memcpy(out.data(), bytes_ + at * 4, n * 4);
        return out;
    }
    // n counts doubles while at counts words, so the block covers 2 * n words. The caller must
    // have checked that range.
    std::vector<double> doubles(std::size_t at, std::size_t n) const {
        std::vector<double> out(n);
        if (n)
            std::memcpy(out.data(), bytes_ + at * 4, n * 8);
        return out;
    }
    // The NUL-terminated string starting at word `at`, or false when no NUL
    // comes before the end; `words` is how many words it occupies.
    bool string(std::size_t at, std::string& out, std::size_t& words) const {
        if (at >= end_)
            return false;
        const char* s = reinterpret_cast<const char*>(bytes_ + at * 4);
        // The search for the terminator stops at the last byte of the buffer, so an unterminated
        // string is reported instead of being read past the end.
        const std::size_t limit = (end_ - at) * 4;
        const void* nul = std::memchr(s, 0, limit);
        if (!nul)
            return false;
        const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nul) - s);
        out.assign(s, n);
        // The terminator takes part in the rounding up to whole words: 3 characters occupy 1 word,
        // 4 characters occupy 2, and an empty string still occupies 1.
        words = n / 4 + 1;
        return true;
    }

private:
    const unsigned char* bytes_;
    std::size_t end_;
};

// Fixed command lengths in words, opcode and id included; 0 for commands
// whose length depends on their operands, -1 for opcodes that do not exist.
int fixedLength(std::int32_t op) {
    switch (op) {
    case CMD_SORT_NOW:
    case CMD_DESTROY_NODE:
    case CMD_GRAPHICS_DROP_TEXTURE:
    case CMD_END_FILL:
    case CMD_GRAPHICS_CLEAR:
    case CMD_TEXT_REFRESH:
    case CMD_DESTROY_BITMAP_DATA:
    case CMD_DESTROY_FILTER:
        return 2;
    case CMD_REMOVE_CHILD:
    case CMD_SORT_MODE:
    case CMD_X:
    case CMD_Y:
    case CMD_ROTATION:
    case CMD_SCALE_X:
    case CMD_SCALE_Y:
    case CMD_SKEW_X:
    case CMD_SKEW_Y:
    case CMD_ALPHA:
    case CMD_WIDTH:
    case CMD_HEIGHT:
    case CMD_ANCHOR_X:
    case CMD_ANCHOR_Y:
    case CMD_VISIBLE:
    case CMD_BLEND_MODE:
    case CMD_MASK:
    case CMD_CACHE:
    case CMD_SORT_VALUE:
    case CMD_SORT_BY_SORT_VALUE:
    case CMD_TINT:
    case CMD_SMOOTHING:
    case CMD_FILL_MODE:
    case CMD_BITMAP_DATA:
    case CMD_MESH_BITMAP_DATA:
    case CMD_PARTICLE_BITMAP_DATA:
    case CMD_TEXT_EDITING:
    case CMD_PARTICLE_STOP:
        return 3;
    case CMD_ADD_CHILD_AT:
    case CMD_SWAP_CHILDREN:
    case CMD_BEGIN_FILL:
    case CMD_MOVE_TO:
    case CMD_LINE_TO:
        return 4;
    case CMD_LINE_STYLE:
    case CMD_DRAW_CIRCLE:
        return 5;
    case CMD_GRID:
    case CMD_CLIP_RECT:
    case CMD_VIEW_RECT:
    case CMD_DRAW_RECT:
    case CMD_DRAW_ELLIPSE:
    case CMD_CURVE_TO:
    case CMD_FILTER_PADDING:
        return 6;
    case CMD_MATRIX:
    case CMD_DRAW_ROUND_RECT:
    case CMD_CUBIC_CURVE_TO:
    case CMD_DRAW_ARC:
        return 8;
    // Opcode, id and the 11 region values that execute copies out as one block.
    case CMD_TEXTURE_REGION:
        return 13;
    case CMD_FILTERS:
    case CMD_MESH_VERTICES:
    case CMD_MESH_UVS:
    case CMD_MESH_INDICES:
    case CMD_QUADS:
    case CMD_BEGIN_GRADIENT_FILL:
    case CMD_TEXT_PROPERTY:
    case CMD_BITMAP_SOURCE:
    case CMD_FILTER_UNIFORM_VALUES:
    case CMD_FILTER_SOURCES:
    case CMD_FILTER_UNIFORM_DATA:
    case CMD_PARTICLE_PARAMETERS:
    case CMD_PARTICLE_START:
        return 0;
    default:
        return -1;
    }
}

// What a variable-length command holds besides its length.
struct Variable {
    std::size_t length = 0;  // words, opcode and id included
    std::size_t data = 0;    // first word of the counted data (double block: after padding)
    std::uint32_t count = 0; // the count word
};

// The three strings of command 174, from word `at` on; false when one has no
// NUL before the end. `end` is the first word after them.
bool filterStrings(const CommandReader& r, std::size_t at, std::string (*out)[3], std::size_t& end) {
    std::string scratch;
    for (int k = 0; k < 3; k++) {
        std::size_t words = 0;
        if (!r.string(at, out ? (*out)[k] : scratch, words))
            return false;
        at += words;
    }
    end = at;
    return true;
}

// The length of the command at `p`; false when its operands run past the end.
bool variableLength(const CommandReader& r, std::int32_t op, std::size_t p, Variable& v) {
    // p must lie before the end, or this subtraction would wrap round to a huge value.
    const std::uint64_t room = r.end() - p;
    // The count word is itself an operand that may lie past the end, so it is checked before it is
    // read.
    auto countAt = [&](std::size_t at) -> bool {
        if (at >= r.end())
            return false;
        v.count = r.u(at);
        return true;
    };
    // Lengths are worked out in 64 bits because the count is any 32-bit value the script supplies.
    // Multiplied by 10 in 32 bits, a large count could wrap round to a small length and pass the
    // room check below.
    std::uint64_t length = 0;
    switch (op) {
    case CMD_FILTERS:
    case CMD_MESH_VERTICES:
    case CMD_MESH_UVS:
    case CMD_MESH_INDICES:
    case CMD_PARTICLE_PARAMETERS:
    case CMD_PARTICLE_START:
        if (!countAt(p + 2))
            return false;
        v.data = p + 3;
        length = std::uint64_t{v.count} + 3;
        break;
    case CMD_TEXT_PROPERTY:
        if (!countAt(p + 2))
            return false;
        // The word at p + 3 names the property and stands between the count and the data, hence 4
        // leading words instead of 3.
        v.data = p + 4;
        length = std::uint64_t{v.count} + 4;
        break;
    case CMD_QUADS:
        if (!countAt(p + 3))
            return false;
        v.data = p + 4;
        // Each quad takes 10 words after the 4 leading ones, so 3 quads make a command of 34
        // words.
        length = std::uint64_t{v.count} * 10 + 4;
        break;
    case CMD_BEGIN_GRADIENT_FILL:
        if (!countAt(p + 3))
            return false;
        v.data = p + 4;
        // After the 4 leading words come two words for each counted entry and 6 more that do not
        // depend on the count. A count of 2 gives 4 + 4 + 6 = 14 words, of which graphicsCommand
        // copies the last 10.
        length = std::uint64_t{v.count} * 2 + 10;
        break;
    case CMD_BITMAP_SOURCE:
        if (p + 2 >= r.end())
            return false;
        // A first operand of -1 ends the command there; any other value is followed by a second
        // operand. The length kept here later tells execute whether that second word may be read.
        length = r.i(p + 2) == -1 ? 3 : 4;
        break;
    case CMD_FILTER_UNIFORM_VALUES:
    case CMD_FILTER_UNIFORM_DATA: {
        // The values form has an extra operand at p + 2, which pushes its count one word further
        // on.
        const std::size_t countWord = op == CMD_FILTER_UNIFORM_VALUES ? p + 3 : p + 2;
        if (!countAt(countWord))
            return false;
        // Doubles start at an even word offset from the start of the buffer.
        v.data = countWord + 1;
        // Evenness is measured from the start of the buffer, not of the command, so the same
        // command can differ in length by a word with its position. With p = 2 and the data form,
        // the count is word 4 and the doubles move from word 5 to 6; two doubles then give a
        // length of 4 + 4 = 8. The padding word is counted even when the count is 0.
        if (v.data % 2)
            v.data++;
        length = (v.data - p) + std::uint64_t{v.count} * 2;
        break;
    }
    case CMD_FILTER_SOURCES: {
        std::size_t after = 0;
        // Word p + 2 holds the filter's kind, so the strings start at p + 3.
        if (!filterStrings(r, p + 3, nullptr, after))
            return false;
        length = after - p;
        break;
    }
    default:
        return false;
    }
    // This one test covers the data of the counted forms, including padding, so execute can copy
    // their blocks without further checks.
    if (length > room)
        return false;
    v.length = static_cast<std::size_t>(length);
    return true;
}

DisplayNode* container(std::int32_t id) {
    DisplayNode* n = DisplayList::node(id);
    return n && n->isContainer() ? n : nullptr;
}

// The cast is unchecked, so kind has to be the constant that belongs to T. An unknown id and a
// node of another kind both give null, which callers treat as nothing to do.
template <class T> T* ofKind(std::int32_t id, std::int32_t kind) {
    DisplayNode* n = DisplayList::node(id);
    return n && n->kind == kind ? static_cast<T*>(n) : nullptr;
}

// A container that has its own graphics is addressed by the container's id, and its drawing
// commands are passed on to the inner graphics node.
GraphicsNode* graphics(std::int32_t id) {
    DisplayNode* n = DisplayList::node(id);
    if (!n)
        return nullptr;
    if (n->kind == DisplayNode::KIND_GRAPHICS)
        return static_cast<GraphicsNode*>(n);
    if (n->kind == DisplayNode::KIND_CONTAINER_GRAPHICS)
        return static_cast<ContainerGraphicsNode*>(n)->graphics();
    return nullptr;
}

// The node commands of fixed length whose target is any node.
void nodeCommand(const CommandReader& r, std::int32_t op, std::size_t p, DisplayNode* n, DisplayList* list) {
    const std::size_t a = p + 2;
    switch (op) {
    case CMD_X:
        n->setX(r.f(a));
        break;
    case CMD_Y:
        n->setY(r.f(a));
        break;
    case CMD_ROTATION:
        n->setRotation(r.f(a));
        break;
    case CMD_SCALE_X:
        n->setScaleX(r.f(a));
        break;
    case CMD_SCALE_Y:
        n->setScaleY(r.f(a));
        break;
    case CMD_SKEW_X:
        n->setSkewX(r.f(a));
        break;
    case CMD_SKEW_Y:
        n->setSkewY(r.f(a));
        break;
    case CMD_ALPHA:
        n->setAlpha(r.f(a));
        break;
    case CMD_WIDTH:
        n->setWidth(r.f(a));
        break;
    case CMD_HEIGHT:
        n->setHeight(r.f(a));
        break;
    case CMD_ANCHOR_X:
        n->setAnchorX(r.f(a));
        break;
    case CMD_ANCHOR_Y:
        n->setAnchorY(r.f(a));
        break;
    case CMD_VISIBLE:
        n->setVisible(r.flag(a));
        break;
    case CMD_MATRIX:
        n->setMatrix(r.f(a), r.f(a + 1), r.f(a + 2), r.f(a + 3), r.f(a + 4), r.f(a + 5));
        break;
    case CMD_BLEND_MODE:
        n->setBlendMode(r.i(a));
        break;
    case CMD_CLIP_RECT:
        n->setClipRect(r.f(a), r.f(a + 1), r.f(a + 2), r.f(a + 3));
        break;
    case CMD_VIEW_RECT:
        n->setViewRect(r.f(a), r.f(a + 1), r.f(a + 2), r.f(a + 3));
        break;
    case CMD_MASK: {
        // Three outcomes: -1 removes the mask, a known id sets it, and an id with no node is
        // recorded as unknown instead of being taken for no mask.
        const std::int32_t maskId = r.i(a);
        if (maskId == -1)
            n->setMask(nullptr);
        else if (DisplayNode* m = DisplayList::node(maskId))
            n->setMask(m);
        else
            n->markMaskUnknown();
        break;
    }
    case CMD_CACHE:
        n->setCacheEnabled(r.flag(a));
        break;
    case CMD_SORT_VALUE:
        n->setSortValue(r.f(a));
        break;
    case CMD_SORT_BY_SORT_VALUE:
        n->setSortBySortValue(r.flag(a));
        break;
    case CMD_TINT: {
        const std::uint32_t rgb = r.u(a);
        // Swaps the first and third colour bytes and drops the top byte: 0x112233 becomes
        // 0x332211.
        n->setTint(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
        break;
    }
    case CMD_SMOOTHING:
        if (n->kind == DisplayNode::KIND_QUAD_BATCH)
            static_cast<QuadBatchNode*>(n)->smoothing = r.flag(a);
        else if (n->kind == DisplayNode::KIND_BITMAP)
            static_cast<BitmapNode*>(n)->smoothing = r.flag(a);
        // Runs for other kinds of node too, although they have no smoothing flag set here.
        n->setDirty(false);
        break;
    case CMD_DESTROY_NODE:
        // A graphics node drawn for a container or a text field has an id of
        // its own but lives and dies with its owner; destroying it alone
        // would leave the owner holding a freed node.
        if (n->kind == DisplayNode::KIND_GRAPHICS && static_cast<GraphicsNode*>(n)->graphicsId != n->id)
            break;
        DisplayList::destroyNode(n->id, list);
        break;
    default:
        break;
    }
}

void graphicsCommand(const CommandReader& r, std::int32_t op, std::size_t p, const Variable& v,
                     GraphicsNode* g) {
    const std::size_t a = p + 2;
    switch (op) {
    case CMD_GRAPHICS_DROP_TEXTURE:
        g->dropTexture();
        break;
    case CMD_BEGIN_FILL:
        g->beginFill(r.u(a), r.f(a + 1));
        break;
    case CMD_BEGIN_GRADIENT_FILL: {
        // Must match the length found in variableLength: two words per entry plus the 6 fixed
        // words that follow.
        const std::size_t words = std::size_t{v.count} * 2 + 6;
        std::vector<std::uint32_t> block = r.block<std::uint32_t>(v.data, words);
        g->beginGradientFill(r.i(a), static_cast<std::int32_t>(v.count), block.data(), words);
        break;
    }
    case CMD_END_FILL:
        g->endFill();
        break;
    case CMD_LINE_STYLE:
        g->lineStyle(r.i(a), r.u(a + 1), r.f(a + 2));
        break;
    case CMD_DRAW_RECT:
        g->drawRect(r.f(a), r.f(a + 1), r.f(a + 2), r.f(a + 3));
        break;
    case CMD_DRAW_ROUND_RECT:
        g->drawRoundRect(r.f(a), r.f(a + 1), r.f(a + 2), r.f(a + 3), r.f(a + 4), r.f(a + 5));
        break;
    case CMD_DRAW_CIRCLE:
        g->drawCircle(r.f(a), r.f(a + 1), r.f(a + 2));
        break;
    case CMD_DRAW_ELLIPSE:
        g->drawEllipse(r.f(a), r.f(a + 1), r.f(a + 2), r.f(a + 3));
        break;
    case CMD_MOVE_TO:
        g->moveTo(r.f(a), r.f(a + 1));
        break;
    case CMD_LINE_TO:
        g->lineTo(r.f(a), r.f(a + 1));
        break;
    case CMD_CURVE_TO:
        g->curveTo(r.f(a), r.f(a + 1), r.f(a + 2), r.f(a + 3));
        break;
    case CMD_CUBIC_CURVE_TO:
        g->cubicCurveTo(r.f(a), r.f(a + 1), r.f(a + 2), r.f(a + 3), r.f(a + 4), r.f(a + 5));
        break;
    case CMD_DRAW_ARC:
        g->drawArc(r.f(a), r.f(a + 1), r.f(a + 2), r.f(a + 3), r.f(a + 4), r.i(a + 5) == 1);
        break;
    case CMD_GRAPHICS_CLEAR:
        g->clear();
        break;
    default:
        break;
    }
}

bool isGraphicsCommand(std::int32_t op) {
    // The range test relies on the opcodes 152 to 165 all being drawing commands. A new opcode
    // given a number inside it would be routed to graphicsCommand and do nothing for other nodes.
    return op == CMD_GRAPHICS_DROP_TEXTURE || (op >= CMD_BEGIN_FILL && op <= CMD_GRAPHICS_CLEAR);
}

// Runs the command at `p` (already known to fit). The target's lookup and
// kind check come first; a mismatch changes nothing.
void execute(const CommandReader& r, std::int32_t op, std::size_t p, const Variable& v, DisplayList* list) {
    const std::int32_t id = r.i(p + 1);
    const std::size_t a = p + 2;
    if (isGraphicsCommand(op)) {
        if (GraphicsNode* g = graphics(id))
            graphicsCommand(r, op, p, v, g);
        return;
    }
    switch (op) {
    case CMD_REMOVE_CHILD:
        // Both the container and the child have to exist; if either lookup fails, nothing is
        // changed.
        if (DisplayNode* c = container(id))
            if (DisplayNode* child = DisplayList::node(r.i(a)))
                static_cast<ContainerNode*>(c)->removeChild(child);
        return;
    case CMD_ADD_CHILD_AT:
        if (DisplayNode* c = container(id))
            if (DisplayNode* child = DisplayList::node(r.i(a)))
                static_cast<ContainerNode*>(c)->addChildAt(child, r.i(a + 1));
        return;
    case CMD_SWAP_CHILDREN:
        if (DisplayNode* c = container(id))
            static_cast<ContainerNode*>(c)->swapChildren(r.i(a), r.i(a + 1));
        return;
    case CMD_SORT_MODE:
        if (DisplayNode* c = container(id))
            static_cast<ContainerNode*>(c)->setSortMode(r.i(a));
        return;
    case CMD_SORT_NOW:
        // Sorts once whatever sort mode is set, and leaves the mode as it was.
        if (DisplayNode* c = container(id))
            static_cast<ContainerNode*>(c)->sortBySortValueNow();
        return;
    case CMD_FILTERS:
        if (DisplayNode* n = DisplayList::node(id)) {
            // The ids are copied out because the buffer may be unaligned. A count of 0 still calls
            // setFilters, with a size of 0.
            std::vector<std::int32_t> ids = r.block<std::int32_t>(v.data, v.count);
            n->setFilters(ids.data(), ids.size());
        }
        return;
    case CMD_GRID:
        if (auto* b = ofKind<BitmapNode>(id, DisplayNode::KIND_BITMAP))
            b->setGrid(r.f(a), r.f(a + 1), r.f(a + 2), r.f(a + 3));
        return;
    case CMD_FILL_MODE:
        if (auto* b = ofKind<BitmapNode>(id, DisplayNode::KIND_BITMAP))
            b->setFillMode(r.i(a));
        return;
    case CMD_BITMAP_DATA:
        if (auto* b = ofKind<BitmapNode>(id, DisplayNode::KIND_BITMAP))
            b->setBitmapData(r.i(a));
        return;
    case CMD_MESH_VERTICES:
    case CMD_MESH_UVS:
    case CMD_MESH_INDICES:
        if (auto* m = ofKind<MeshNode>(id, DisplayNode::KIND_MESH)) {
            // The three lists share one layout, and the index list too is taken as float words,
            // not integers.
            std::vector<float> values = r.block<float>(v.data, v.count);
            const MeshNode::List which = op == CMD_MESH_VERTICES ? MeshNode::VERTICES
                                         : op == CMD_MESH_UVS    ? MeshNode::UVS
                                                                 : MeshNode::INDICES;
            m->setList(which, values.data(), values.size());
        }
        return;
    case CMD_MESH_BITMAP_DATA:
        if (auto* m = ofKind<MeshNode>(id, DisplayNode::KIND_MESH))
            m->setBitmapData(r.i(a));
        return;
    case CMD_TEXTURE_REGION: {
        DisplayNode* n = DisplayList::node(id);
        if (!n)
            return;
        std::vector<float> values = r.block<float>(a, 11);
        if (n->kind == DisplayNode::KIND_BITMAP)
            static_cast<BitmapNode*>(n)->setRegion(values.data());
        else if (n->kind == DisplayNode::KIND_MESH)
            static_cast<MeshNode*>(n)->setRegion(values.data());
        else if (n->kind == DisplayNode::KIND_PARTICLE)
            static_cast<ParticleNode*>(n)->setRegion(values.data());
        return;
    }
    case CMD_PARTICLE_BITMAP_DATA:
        if (auto* pn = ofKind<ParticleNode>(id, DisplayNode::KIND_PARTICLE))
            pn->setBitmapData(r.i(a));
        return;
    case CMD_QUADS:
        if (auto* q = ofKind<QuadBatchNode>(id, DisplayNode::KIND_QUAD_BATCH)) {
            std::vector<float> values = r.block<float>(v.data, std::size_t{v.count} * 10);
            q->setQuads(r.i(a), values.data(), v.count);
        }
        return;
    case CMD_TEXT_EDITING:
        if (auto* t = ofKind<TextNode>(id, DisplayNode::KIND_TEXT)) {
            t->setDirty(true);
            t->setEditing(r.flag(a));
        }
        return;
    case CMD_TEXT_REFRESH:
        if (auto* t = ofKind<TextNode>(id, DisplayNode::KIND_TEXT))
            t->refresh();
        return;
    case CMD_TEXT_PROPERTY:
        if (auto* t = ofKind<TextNode>(id, DisplayNode::KIND_TEXT)) {
            std::vector<std::int32_t> words = r.block<std::int32_t>(v.data, v.count);
            t->setDirty(true);
            t->setProperty(r.i(a + 1), words.data(), words.size());
        }
        return;
    case CMD_BITMAP_SOURCE:
        // When the command was only 3 words long, the word at a + 1 belongs to the next command or
        // lies past the end, so -1 is passed instead.
        if (BitmapDataEntry* e = list->bitmapData(id))
            e->setSource(r.i(a), v.length == 4 ? r.i(a + 1) : -1);
        return;
    case CMD_DESTROY_BITMAP_DATA:
        list->destroyBitmapData(id);
        return;
    case CMD_FILTER_PADDING:
        if (FilterRecord* f = DisplayList::filter(id))
            f->setPadding(r.f(a), r.f(a + 1), r.f(a + 2), r.f(a + 3));
        return;
    case CMD_DESTROY_FILTER:
        DisplayList::destroyFilter(id);
        return;
    case CMD_FILTER_UNIFORM_VALUES:
        if (FilterRecord* f = DisplayList::filter(id)) {
            std::vector<double> values = r.doubles(v.data, v.count);
            f->setUniformValues(r.i(a), values.data(), values.size());
        }
        return;
    case CMD_FILTER_SOURCES:
        if (FilterRecord* f = DisplayList::filter(id)) {
            std::string strings[3];
            std::size_t after = 0;
            // The result needs no check, since measuring the same words in variableLength already
            // succeeded.
            filterStrings(r, p + 3, &strings, after);
            f->kind = r.i(a);
            f->setSources(strings[0], strings[1], strings[2]);
        }
        return;
    case CMD_FILTER_UNIFORM_DATA:
        if (FilterRecord* f = DisplayList::filter(id)) {
            std::vector<double> values = r.doubles(v.data, v.count);
            f->setUniformData(values.data(), values.size());
        }
        return;
    case CMD_PARTICLE_PARAMETERS:
    case CMD_PARTICLE_START:
        if (auto* pn = ofKind<ParticleNode>(id, DisplayNode::KIND_PARTICLE)) {
            std::vector<std::int32_t> words = r.block<std::int32_t>(v.data, v.count);
            pn->setParameters(static_cast<int>(words.size()), words.data());
            // Starting is the parameter command plus one step: the parameters are stored first, so
            // start runs with the new ones.
            if (op == CMD_PARTICLE_START)
                pn->start();
        } else {
            Logger::log(LOG_ERROR, "error: cmdbuffer mdIndex = %d error \n", op);
        }
        return;
    case CMD_PARTICLE_STOP:
        if (auto* pn = ofKind<ParticleNode>(id, DisplayNode::KIND_PARTICLE))
            pn->stop(r.flag(a));
        return;
    default:
        // Takes the opcodes that apply to a node of any kind. Unknown opcodes do not get this far,
        // because executeCommands stops at them.
        if (DisplayNode* n = DisplayList::node(id))
            nodeCommand(r, op, p, n, list);
        return;
    }
}

} // namespace

// Runs the commands in buffer order, looking up each target when its command is reached, so a
// command sees the effects of those before it. On an error the rest of the buffer is dropped, but
// commands already run stay in effect.
void DisplayList::executeCommands(DisplayList* list, const void* bytes, std::size_t byteLength) {
    // Eight bytes are the two header words; with fewer, reading word 1 would go past the end.
    if (!list || !bytes || byteLength < 8)
        return;
    // Trailing bytes that do not fill a word are ignored: 42 bytes give 10 words.
    const std::size_t available = byteLength / 4;
    CommandReader header(bytes, available);
    const std::uint32_t declared = header.u(1);
    if (declared > available)
        Logger::log(LOG_ERROR, "display commands: %u words declared, only %zu given", declared, available);
    // The smaller of the two lengths wins. With 10 words given, a declared 6 stops at word 6 and a
    // declared 20 is logged and stops at word 10. A declared length of 2 or less runs nothing,
    // since commands start at word 2.
    CommandReader r(bytes, declared < available ? declared : available);
    std::size_t p = 2;
    while (p < r.end()) {
        const std::int32_t op = r.i(p);
        const int fixed = fixedLength(op);
        if (fixed < 0) {
            Logger::log(LOG_ERROR, "undefined cmd id: %d \n", op);
            // Without a known length there is no way to find where the next command starts, so
            // reading cannot go on.
            return;
        }
        Variable v;
        if (fixed > 0) {
            // Compared with the remaining words by subtraction, which cannot wrap because p is
            // below the end here.
            if (static_cast<std::size_t>(fixed) > r.end() - p) {
                Logger::log(LOG_ERROR, "display commands: cmd id %d at word %zu runs past the end", op, p);
                return;
            }
            v.length = static_cast<std::size_t>(fixed);
        } else if (!variableLength(r, op, p, v)) {
            Logger::log(LOG_ERROR, "display commands: cmd id %d at word %zu runs past the end", op, p);
            return;
        }
        execute(r, op, p, v, list);
        // The step comes from the measured length and not from what execute did, so a skipped
        // command keeps the reader in place for the next one. Lengths are at least 2, so the loop
        // always moves forward.
        p += v.length;
    }
}

} // namespace nimbo
