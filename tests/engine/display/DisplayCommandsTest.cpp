// The display list's command buffer, fed hand-built word buffers: the
// header, each command's target and kind matching, the exact length of every
// variable-length command (a skipped command must not desynchronise the
// reader), undefined opcodes, and buffers whose counts or strings run past
// the bytes actually given.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/display/DisplayCommands.h"
#include "engine/display/DisplayList.h"
#include "engine/display/DisplayNode.h"
#include "engine/display/DisplayResources.h"
#include "engine/display/GraphicsNode.h"
#include "engine/display/NodeTypes.h"
#include "engine/display/ParticleNode.h"
#include "engine/display/TextNode.h"
#include "engine/graphics/GraphicsTestSupport.h"

using namespace nimbo;

namespace {

// Copies the bytes instead of casting the pointer, which would break the aliasing rules. It relies
// on float being four bytes wide, and the result is the raw pattern, so bits(5) is 0x40A00000 and
// not 5.
std::uint32_t bits(float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
}

// A command buffer as the script writes it: words 0 and 1, then commands.
struct Words {
    // The two zero words hold the header's place, so an offset into w is already an offset into
    // the finished buffer. d() relies on that for its parity test. Word 0 stays 0 and done() fills
    // word 1.
    std::vector<std::uint32_t> w{0, 0};

    // Appends the two words that open a command, opcode then target id. The appenders return *this
    // so that a command's operands can be chained in reading order; nothing here checks that their
    // number fits the opcode.
    Words& op(std::int32_t opcode, std::int32_t id) { return i(opcode).i(id); }
    Words& i(std::int32_t v) {
        w.push_back(static_cast<std::uint32_t>(v));
        return *this;
    }
    Words& f(float v) {
        w.push_back(bits(v));
        return *this;
    }
    // NUL-terminated, padded to whole words.
    Words& s(const std::string& text) {
        // The extra word guarantees a terminator even when the length is a multiple of four: "v"
        // takes 1 word, "frag" takes 2 and an empty string 1. The vector starts zeroed, so the NUL
        // and the padding need no separate write.
        std::vector<std::uint32_t> words(text.size() / 4 + 1, 0);
        std::memcpy(words.data(), text.data(), text.size());
        w.insert(w.end(), words.begin(), words.end());
        return *this;
    }
    // A double block: starts at an even word offset.
    Words& d(const std::vector<double>& values) {
        // Parity is counted from the start of the buffer, header included. Opcode, id and count
        // straight after the header end at offset 5, so one pad word puts the doubles at 6. The
        // pad is non-zero so that a reader taking it for data gets visibly wrong doubles.
        if (w.size() % 2)
            w.push_back(0xDEADBEEF);
        for (double v : values) {
            // Splits the double into two words in memory order, so the reader can take the eight
            // bytes back as they lie.
            std::uint32_t two[2];
            std::memcpy(two, &v, 8);
            w.push_back(two[0]);
            w.push_back(two[1]);
        }
        return *this;
    }
    // Stores the total length in words, header included, so a lone three-word command gives 5. It
    // returns a copy that a test may alter; words pushed onto that copy afterwards are not counted
    // until word 1 is set again.
    std::vector<std::uint32_t> done() {
        w[1] = static_cast<std::uint32_t>(w.size());
        return w;
    }
};

// Gives each test a fresh display list and a heap-backed way to run buffers against it. Nodes are
// remembered by id and not by pointer, because a test may destroy one by command before TearDown
// gets to it, as happens to b in TreeMasksAndDestruction; the pointer would then dangle.
class DisplayCommandsTest : public ::testing::Test {
protected:
    // The list must exist before any node is built: node constructors take no list argument, yet
    // commands and DisplayList::node() find the new nodes by id.
    void SetUp() override {
        DisplayList::init();
        list_ = DisplayList::current();
    }
    // Nodes go first, while list_ is still there to look them up; destroy() then ends the list
    // itself.
    void TearDown() override {
        for (std::int32_t id : nodes_)
            DisplayList::destroyNode(id, list_);
        DisplayList::destroy();
    }

    // Builds a node that TearDown will destroy. Tests that use plain new take on that duty
    // themselves, by a destroy command or by delete.
    template <class T> T* make() {
        T* n = new T();
        nodes_.push_back(n->id);
        return n;
    }
    // Runs `words` from a heap block of exactly `bytes` bytes (all of them by
    // default), so that a read past the end is a real out-of-bounds read.
    void run(const std::vector<std::uint32_t>& words, std::size_t bytes = SIZE_MAX) {
        // SIZE_MAX stands for "the whole vector", which leaves 0 free to mean a buffer that is
        // really empty.
        if (bytes == SIZE_MAX)
            bytes = words.size() * 4;
        // An empty buffer still gets one byte of storage, so the reader receives a valid pointer
        // with length 0 and has to go by the length.
        auto block = std::make_unique<std::uint8_t[]>(bytes ? bytes : 1);
        // An empty vector may return a null data(), which must not reach memcpy. The smaller of
        // the two sizes keeps the copy inside both blocks when a test hands over fewer bytes than
        // the words take up.
        if (!words.empty())
            std::memcpy(block.get(), words.data(), std::min(bytes, words.size() * 4));
        DisplayList::executeCommands(list_, block.get(), bytes);
    }

    DisplayList* list_ = nullptr;
    std::vector<std::int32_t> nodes_;
};

// Covers where reading ends: at the length in word 1, at a buffer too short to hold a header, and
// at an opcode the reader does not know. An unknown opcode has no known length, so there is no
// next command to skip to.
TEST_F(DisplayCommandsTest, HeaderAndUndefinedOpcodes) {
    DisplayNode* n = make<ContainerNode>();
    // L = 2: nothing after the header is read, even with words there.
    std::vector<std::uint32_t> shortBuffer = {0, 2, CMD_X, static_cast<std::uint32_t>(n->id), bits(5)};
    run(shortBuffer);
    EXPECT_EQ(n->x, 0);
    // These two have no expectation of their own. They pass if the reader returns without touching
    // a length word that is not there.
    run({}, 0);
    run({0}, 4);

    // The reader stops at an undefined opcode; what came before stays.
    for (std::int32_t undefinedOp : {1,   6,   100, 109, 113, 119, 123, 129, 130, 132, 133,
                                     138, 139, 141, 143, 147, 181, 900, 902, 905, 999, -1}) {
        SCOPED_TRACE(undefinedOp);
        // Cleared each round, since the previous opcode left x at 10 and would hide a command that
        // was never run.
        n->x = n->y = 0;
        gfxtest::LogCapture log;
        // The bad opcode sits between two good commands. x becoming 10 shows that the first ran,
        // and y staying 0 rather than 7 shows that the reader did not go on past the bad one.
        run(Words().op(CMD_X, n->id).f(10).op(undefinedOp, n->id).op(CMD_Y, n->id).f(7).done());
        EXPECT_EQ(n->x, 10);
        EXPECT_EQ(n->y, 0);
        EXPECT_TRUE(log.contains("ERROR:undefined cmd id: " + std::to_string(undefinedOp) + " \n"));
    }
}

// Table-driven: each case writes its commands for one node and then inspects the fields they
// should have set. To cover another property, add a row; the loop below supplies the node, the
// trailing command and the run.
TEST_F(DisplayCommandsTest, NodePropertyCommands) {
    struct Case {
        const char* name;
        std::function<void(Words&, std::int32_t id)> write;
        std::function<bool(DisplayNode&)> check;
    };
    // Expected values are picked so that swapped operands show. The matrix 2, 0, 0, 2, 7, 8 must
    // give scaleX 2, x 7 and y 8. A visible value of 2 must hide the node. Tint 0x7F112233 loses
    // its top byte and has its outer colour bytes exchanged, giving 0x332211.
    const std::vector<Case> cases = {
        {"x", [](Words& w, int id) { w.op(CMD_X, id).f(3.5f); }, [](DisplayNode& n) { return n.x == 3.5f; }},
        {"y", [](Words& w, int id) { w.op(CMD_Y, id).f(-2); }, [](DisplayNode& n) { return n.y == -2; }},
        {"rotation", [](Words& w, int id) { w.op(CMD_ROTATION, id).f(90); },
         [](DisplayNode& n) { return n.rotation == 90 && n.matrixDirty; }},
        {"scale", [](Words& w, int id) { w.op(CMD_SCALE_X, id).f(2).op(CMD_SCALE_Y, id).f(3); },
         [](DisplayNode& n) { return n.scaleX == 2 && n.scaleY == 3; }},
        {"skew", [](Words& w, int id) { w.op(CMD_SKEW_X, id).f(10).op(CMD_SKEW_Y, id).f(20); },
         [](DisplayNode& n) { return n.skewXDeg == 10 && n.skewYDeg == 20; }},
        {"alpha", [](Words& w, int id) { w.op(CMD_ALPHA, id).f(0.25f); },
         [](DisplayNode& n) { return n.alpha == 0.25f; }},
        {"size", [](Words& w, int id) { w.op(CMD_WIDTH, id).f(40).op(CMD_HEIGHT, id).f(30); },
         [](DisplayNode& n) { return n.width == 40 && n.height == 30 && n.cacheStale; }},
        {"anchor", [](Words& w, int id) { w.op(CMD_ANCHOR_X, id).f(4).op(CMD_ANCHOR_Y, id).f(6); },
         [](DisplayNode& n) { return n.anchorX == 4 && n.anchorY == 6; }},
        {"visible only for 1", [](Words& w, int id) { w.op(CMD_VISIBLE, id).i(2); },
         [](DisplayNode& n) { return !n.visible; }},
        {"matrix", [](Words& w, int id) { w.op(CMD_MATRIX, id).f(2).f(0).f(0).f(2).f(7).f(8); },
         [](DisplayNode& n) { return n.scaleX == 2 && n.x == 7 && n.y == 8; }},
        {"blend", [](Words& w, int id) { w.op(CMD_BLEND_MODE, id).i(1); },
         [](DisplayNode& n) { return n.blendMode == 1; }},
        {"clip", [](Words& w, int id) { w.op(CMD_CLIP_RECT, id).f(1).f(2).f(3).f(4); },
         [](DisplayNode& n) { return n.clipRect.width == 3 && n.clipRect.height == 4 && n.cacheStale; }},
        {"view", [](Words& w, int id) { w.op(CMD_VIEW_RECT, id).f(1).f(2).f(3).f(4); },
         [](DisplayNode& n) { return n.viewRect.x == 1 && n.viewRect.y == 2 && n.cacheStale; }},
        {"cache", [](Words& w, int id) { w.op(CMD_CACHE, id).i(1); },
         [](DisplayNode& n) { return n.cacheEnabled; }},
        {"sort value",
         [](Words& w, int id) { w.op(CMD_SORT_VALUE, id).f(9).op(CMD_SORT_BY_SORT_VALUE, id).i(1); },
         [](DisplayNode& n) { return n.sortValue == 9 && n.sortBySortValue; }},
        // Red 0x11, green 0x22, blue 0x33: stored with red in the low byte.
        {"tint swaps red and blue", [](Words& w, int id) { w.op(CMD_TINT, id).i(0x7F112233); },
         [](DisplayNode& n) { return n.tint == 0x332211u; }},
        // An unknown mask id links nothing but still marks the node.
        {"unknown mask still dirty", [](Words& w, int id) { w.op(CMD_MASK, id).i(987654); },
         [](DisplayNode& n) { return n.mask == nullptr && n.cacheStale; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new node for each case keeps one case's values from satisfying the next one's check.
        // It is a BitmapNode because the trailing command sets fillMode, which is read from that
        // type.
        BitmapNode* n = make<BitmapNode>();
        Words w;
        c.write(w, n->id);
        // A trailing command proves the reader advanced by the right length.
        w.op(CMD_FILL_MODE, n->id).i(2);
        run(w.done());
        EXPECT_TRUE(c.check(*n));
        EXPECT_EQ(n->fillMode, 2);
    }
}

// Runs in stages on one tree, each relying on the order and links the previous stage left, so
// steps cannot be moved freely. The second half turns to nodes that own other nodes, where
// destruction has to follow ownership and not just the id named.
TEST_F(DisplayCommandsTest, TreeMasksAndDestruction) {
    ContainerNode* parent = make<ContainerNode>();
    DisplayNode* a = make<BitmapNode>();
    DisplayNode* b = make<BitmapNode>();
    DisplayNode* leaf = make<BitmapNode>();
    // Adding a to leaf must do nothing, or a would leave parent. With a at 0 and b at 1 the swap
    // then gives b, a, the order the sort further down has to undo.
    run(Words()
            .op(CMD_ADD_CHILD_AT, parent->id)
            .i(a->id)
            .i(0)
            .op(CMD_ADD_CHILD_AT, parent->id)
            .i(b->id)
            .i(1)
            .op(CMD_ADD_CHILD_AT, leaf->id)
            .i(a->id)
            .i(0) // a leaf is no container
            .op(CMD_SWAP_CHILDREN, parent->id)
            .i(0)
            .i(1)
            .done());
    ASSERT_EQ(parent->children, (std::vector<DisplayNode*>{b, a}));

    // Removing a node that is not a child still marks the container.
    parent->cacheStale = false;
    run(Words().op(CMD_REMOVE_CHILD, parent->id).i(leaf->id).done());
    EXPECT_EQ(parent->children.size(), 2u);
    EXPECT_TRUE(parent->cacheStale);

    // The children stand as b, a here. Giving b the higher sort value means an ascending sort has
    // to move them, so a sort that did nothing would fail. The removal that follows names an
    // unknown id and must leave the list as sorted.
    b->sortValue = 5;
    run(Words().op(CMD_SORT_NOW, parent->id).op(CMD_REMOVE_CHILD, parent->id).i(987654).done());
    EXPECT_EQ(parent->children, (std::vector<DisplayNode*>{a, b}));

    // A mask is linked from both ends, mask on the masked node and maskedNode on the mask. The id
    // -1 removes it.
    run(Words().op(CMD_MASK, a->id).i(leaf->id).done());
    EXPECT_EQ(a->mask, leaf);
    EXPECT_EQ(leaf->maskedNode, a);
    run(Words().op(CMD_MASK, a->id).i(-1).done());
    EXPECT_EQ(a->mask, nullptr);

    // The id is copied first because b dangles once the buffer has run. Within that buffer the
    // CMD_X for the destroyed id must be skipped and the one for a still applied.
    const std::int32_t bId = b->id;
    run(Words().op(CMD_DESTROY_NODE, bId).op(CMD_X, bId).f(3).op(CMD_X, a->id).f(4).done());
    EXPECT_EQ(DisplayList::node(bId), nullptr);
    EXPECT_EQ(parent->children, (std::vector<DisplayNode*>{a}));
    EXPECT_EQ(a->x, 4);

    // The graphics a container or a text field draws with go only with
    // their owner.
    auto* cg = new ContainerGraphicsNode();
    auto* text = new TextNode();
    const std::int32_t cgId = cg->id, textId = text->id;
    const std::int32_t ownedId = cg->graphics()->id;
    run(Words()
            .op(CMD_TEXT_PROPERTY, textId)
            .i(1)
            .i(TextNode::BACKGROUND)
            .i(1)
            .op(CMD_TEXT_PROPERTY, textId)
            .i(1)
            .i(TextNode::TEXT)
            .s("Hi")
            .done());
    // The field's graphics nodes are looked up only after layout and placement, with a background
    // and some text set, so that there is something to find.
    text->layoutIfNeeded();
    text->place();
    std::vector<std::int32_t> textGraphics;
    // Searches by id, since the test holds no pointer to the field's graphics. A graphics node
    // whose graphicsId equals textId belongs to the field. The limit of ownedId + 64 leaves room
    // for ids handed out after the container's own graphics.
    for (std::int32_t id = 1; id < ownedId + 64; id++)
        if (DisplayNode* g = DisplayList::node(id))
            if (g->kind == DisplayNode::KIND_GRAPHICS && static_cast<GraphicsNode*>(g)->graphicsId == textId)
                textGraphics.push_back(id);
    ASSERT_FALSE(textGraphics.empty());
    Words w;
    // These commands name the owned graphics directly and must be refused. The fill and rectangle
    // that follow are addressed to the container and have to land in its still living graphics as
    // one path.
    for (std::int32_t id : textGraphics)
        w.op(CMD_DESTROY_NODE, id);
    w.op(CMD_DESTROY_NODE, ownedId)
        .op(CMD_BEGIN_FILL, cgId)
        .i(0xFF)
        .f(1)
        .op(CMD_DRAW_RECT, cgId)
        .f(0)
        .f(0)
        .f(4)
        .f(4);
    run(w.done());
    // An assertion that ends the test here, because the next line reads through the pointer and
    // would touch freed memory if the node had gone.
    ASSERT_EQ(DisplayList::node(ownedId), cg->graphics());
    EXPECT_EQ(cg->graphics()->paths.size(), 1u);
    for (std::int32_t id : textGraphics)
        EXPECT_NE(DisplayList::node(id), nullptr);
    run(Words().op(CMD_DESTROY_NODE, cgId).op(CMD_DESTROY_NODE, textId).done());
    EXPECT_EQ(DisplayList::node(cgId), nullptr);
    EXPECT_EQ(DisplayList::node(ownedId), nullptr);
    EXPECT_EQ(DisplayList::node(textId), nullptr);

    // Made a child of its own container by its id, the owned graphics still
    // go with the container, and the container's list does not keep them
    // (the sanitizers saw the list walked after they were deleted).
    auto* cg2 = new ContainerGraphicsNode();
    // Both ids are taken before the run, as cg2 and its graphics are gone afterwards and can be
    // asked for only by id.
    const std::int32_t cg2Id = cg2->id, owned2Id = cg2->graphics()->id;
    run(Words().op(CMD_ADD_CHILD_AT, cg2Id).i(owned2Id).i(0).done());
    ASSERT_EQ(cg2->children, (std::vector<DisplayNode*>{cg2->graphics()}));
    run(Words().op(CMD_DESTROY_NODE, cg2Id).done());
    EXPECT_EQ(DisplayList::node(cg2Id), nullptr);
    EXPECT_EQ(DisplayList::node(owned2Id), nullptr);
}

TEST_F(DisplayCommandsTest, SkippedVariableLengthCommandsKeepTheReaderInStep) {
    // Every variable-length command, once naming a freed id and once a node
    // of the wrong kind; the command after it must still be read.
    DisplayNode* probe = make<ContainerNode>();
    DisplayNode* wrongKind = make<ContainerNode>();
    // Built and deleted directly, which leaves an id that was once valid and now names no node.
    auto* gone = new BitmapNode();
    const std::int32_t freed = gone->id;
    delete gone;

    // Operand counts must agree with what each command declares, since these rows are the
    // reference for the lengths. Two gradient stops need 2 * 2 + 6 = 10 words, and two quads need
    // 2 * 10 = 20 floats. Change a count and the words after it must change too.
    const std::vector<std::pair<const char*, std::function<void(Words&, std::int32_t)>>> commands = {
        {"filters", [](Words& w, int id) { w.op(CMD_FILTERS, id).i(3).i(1).i(2).i(3); }},
        {"mesh", [](Words& w, int id) { w.op(CMD_MESH_VERTICES, id).i(4).f(0).f(0).f(1).f(1); }},
        {"text property",
         [](Words& w, int id) { w.op(CMD_TEXT_PROPERTY, id).i(2).i(TextNode::TEXT).s("abcd"); }},
        {"gradient",
         [](Words& w, int id) {
             w.op(CMD_BEGIN_GRADIENT_FILL, id).i(0).i(2);
             for (int k = 0; k < 10; k++)
                 w.i(k);
         }},
        {"quads",
         [](Words& w, int id) {
             w.op(CMD_QUADS, id).i(1).i(2);
             for (int k = 0; k < 20; k++)
                 w.f(1);
         }},
        {"uniform values",
         [](Words& w, int id) {
             w.op(CMD_FILTER_UNIFORM_VALUES, id).i(0).i(2).d({1, 2});
         }},
        {"filter sources",
         [](Words& w, int id) { w.op(CMD_FILTER_SOURCES, id).i(4).s("v").s("frag").s("u "); }},
        {"uniform data",
         [](Words& w, int id) {
             w.op(CMD_FILTER_UNIFORM_DATA, id).i(3).d({1, 5, 6});
         }},
        {"particle parameters", [](Words& w, int id) { w.op(CMD_PARTICLE_PARAMETERS, id).i(2).f(0).f(1); }},
        {"particle start", [](Words& w, int id) { w.op(CMD_PARTICLE_START, id).i(2).f(0).f(1); }},
        {"bitmap source -1", [](Words& w, int id) { w.op(CMD_BITMAP_SOURCE, id).i(-1); }},
        {"bitmap source", [](Words& w, int id) { w.op(CMD_BITMAP_SOURCE, id).i(0).i(5); }},
    };
    // Four ways to miss: a freed id, a plain container, zero and a negative number. The last two
    // must not be used as an index without a check.
    for (std::int32_t target : {freed, wrongKind->id, 0, -3}) {
        for (const auto& [name, write] : commands) {
            // One or two words before the command, so that double blocks are
            // met at both parities.
            for (int lead = 0; lead < 2; lead++) {
                SCOPED_TRACE(std::string(name) + " target " + std::to_string(target) + " lead " +
                             std::to_string(lead));
                // The round before left 42 here, which would pass for success.
                probe->x = 0;
                Words w;
                if (lead)
                    w.op(CMD_Y, probe->id).f(1);
                // The lead command is three words long, so it moves this one from offset 2 to
                // offset 5. For the uniform data row the doubles then start at 8 with no pad,
                // where without the lead they start at 6 after one.
                write(w, target);
                w.op(CMD_X, probe->id).f(42);
                gfxtest::LogCapture log;
                run(w.done());
                EXPECT_EQ(probe->x, 42);
                // Many operands are zero, so a reader that stops too early inside a command is
                // likely to take a zero for the next opcode and log exactly this line.
                EXPECT_FALSE(log.contains("ERROR:undefined cmd id: 0 \n"));
            }
        }
    }
}

// Follows one bitmap data entry from setting its sources, through use by a bitmap node, to
// destruction while both a reference and a node still point at it.
TEST_F(DisplayCommandsTest, BitmapDataSourcesAndDestruction) {
    BitmapDataRef* ref = list_->createBitmapData();
    BitmapDataEntry* e = ref->entry;
    DisplayNode* probe = make<ContainerNode>();
    // -1 takes three words, any other field four.
    run(Words().op(CMD_BITMAP_SOURCE, e->id).i(0).i(17).op(CMD_X, probe->id).f(1).done());
    EXPECT_EQ(e->sourceType, 0);
    EXPECT_EQ(e->sourceId, 17);
    // Field 3 sets the alpha source. The -1 that follows carries no value word and resets type and
    // id to -1, yet leaves the alpha source at 9. If the reader took a fourth word for it, the
    // CMD_X after it would be misread and x would not become 2.
    run(Words()
            .op(CMD_BITMAP_SOURCE, e->id)
            .i(3)
            .i(9)
            .op(CMD_BITMAP_SOURCE, e->id)
            .i(-1)
            .op(CMD_X, probe->id)
            .f(2)
            .done());
    EXPECT_EQ(e->alphaSourceId, 9);
    EXPECT_EQ(e->sourceType, -1);
    EXPECT_EQ(e->sourceId, -1);
    EXPECT_EQ(probe->x, 2);

    BitmapNode* b = make<BitmapNode>();
    run(Words().op(CMD_BITMAP_DATA, b->id).i(e->id).op(CMD_GRID, b->id).f(1).f(2).f(3).f(4).done());
    EXPECT_EQ(b->entry(), e);
    EXPECT_TRUE(b->useGrid);
    // A grid of negative width switches the grid off again, which is why the node had to have one
    // first.
    run(Words().op(CMD_GRID, b->id).f(0).f(0).f(-1).f(4).op(CMD_SMOOTHING, b->id).i(0).done());
    EXPECT_FALSE(b->useGrid);
    EXPECT_FALSE(b->smoothing);

    // Saved because e dangles after the run. Destroying the entry clears the pointer in both the
    // reference and the bitmap node, and the later source command finds no target. The reference
    // object outlives its entry and still has to be released.
    const std::int32_t entryId = e->id;
    run(Words().op(CMD_DESTROY_BITMAP_DATA, entryId).op(CMD_BITMAP_SOURCE, entryId).i(0).i(1).done());
    EXPECT_EQ(list_->bitmapData(entryId), nullptr);
    EXPECT_EQ(ref->entry, nullptr);
    EXPECT_EQ(b->entry(), nullptr);
    ref->release();
}

// One buffer carries all the commands, so a wrong length in any of them also spoils those behind
// it. The final CMD_X on b catches an error in the last one.
TEST_F(DisplayCommandsTest, MeshQuadsAndRegions) {
    BitmapDataRef* ref = list_->createBitmapData();
    const std::int32_t data = ref->entry->id;
    MeshNode* m = make<MeshNode>();
    QuadBatchNode* q = make<QuadBatchNode>();
    BitmapNode* b = make<BitmapNode>();
    Words w;
    // The count is in floats, not points: 4 here means the two corners (0, 0) and (8, 8). Indices
    // are sent and kept as floats as well.
    w.op(CMD_MESH_VERTICES, m->id).i(4).f(0).f(0).f(8).f(8);
    w.op(CMD_MESH_UVS, m->id).i(2).f(0.5f).f(1);
    w.op(CMD_MESH_INDICES, m->id).i(3).f(0).f(1).f(2);
    w.op(CMD_MESH_BITMAP_DATA, m->id).i(data);
    // Ten floats make a quad, so the values 0 to 19 split into 0 to 9 and 10 to 19. The second
    // quad must therefore begin with 10 and end with 19.
    w.op(CMD_QUADS, q->id).i(data).i(2);
    for (int k = 0; k < 20; k++)
        w.f(static_cast<float>(k));
    // A region is eleven floats, here 1 to 11. The checks read the first as sourceX and the tenth
    // as textureHeight, which would show a shift by one.
    w.op(CMD_TEXTURE_REGION, b->id);
    for (int k = 0; k < 11; k++)
        w.f(static_cast<float>(k + 1));
    w.op(CMD_TEXTURE_REGION, q->id); // quad batches have no region: skipped
    for (int k = 0; k < 11; k++)
        w.f(99);
    w.op(CMD_X, b->id).f(5);
    run(w.done());
    EXPECT_EQ(m->vertices, (std::vector<float>{0, 0, 8, 8}));
    EXPECT_EQ(m->uvs, (std::vector<float>{0.5f, 1}));
    EXPECT_EQ(m->indices, (std::vector<float>{0, 1, 2}));
    EXPECT_EQ(m->entry(), ref->entry);
    ASSERT_EQ(q->quads.size(), 2u);
    EXPECT_EQ(q->quads[1].quad.v[0], 10);
    EXPECT_EQ(q->quads[1].quad.v[9], 19);
    EXPECT_EQ(b->region.sourceX(), 1);
    EXPECT_EQ(b->region.textureHeight(), 10);
    EXPECT_EQ(b->x, 5);
    ref->release();
}

TEST_F(DisplayCommandsTest, GraphicsCommandsReachGraphicsAndContainerGraphics) {
    auto* g = make<GraphicsNode>();
    auto* cg = make<ContainerGraphicsNode>();
    // The same drawing goes to a graphics node and to a container. The container's id is not that
    // of a graphics node, so its commands have to be passed on to the graphics it owns, and both
    // must end up equal.
    for (std::int32_t id : {g->id, cg->id}) {
        run(Words()
                .op(CMD_BEGIN_FILL, id)
                .i(0xFF0000)
                .f(1)
                .op(CMD_DRAW_RECT, id)
                .f(0)
                .f(0)
                .f(10)
                .f(20)
                .op(CMD_END_FILL, id)
                .op(CMD_LINE_STYLE, id)
                .i(2)
                .i(0x00FF00)
                .f(0.5f)
                .op(CMD_MOVE_TO, id)
                .f(0)
                .f(0)
                .op(CMD_LINE_TO, id)
                .f(30)
                .f(5)
                .op(CMD_CURVE_TO, id)
                .f(1)
                .f(1)
                .f(2)
                .f(2)
                .op(CMD_CUBIC_CURVE_TO, id)
                .f(1)
                .f(1)
                .f(2)
                .f(2)
                .f(3)
                .f(3)
                .op(CMD_DRAW_CIRCLE, id)
                .f(5)
                .f(5)
                .f(2)
                .op(CMD_DRAW_ELLIPSE, id)
                .f(0)
                .f(0)
                .f(4)
                .f(2)
                .op(CMD_DRAW_ROUND_RECT, id)
                .f(0)
                .f(0)
                .f(4)
                .f(4)
                .f(1)
                .f(1)
                .op(CMD_DRAW_ARC, id)
                .f(5)
                .f(5)
                .f(3)
                .f(0)
                .f(3)
                .i(1)
                .done());
    }
    GraphicsNode* owned = cg->graphics();
    for (GraphicsNode* node : {static_cast<GraphicsNode*>(g), owned}) {
        // Two paths result from all those commands: the rectangle goes into the fill, and after
        // the line style the moves, curves and shapes share one stroke. Fill colour 0xFF0000 with
        // alpha 1 is stored as 0xFF0000FF, alpha in the top byte and red in the lowest. The box
        // must be at least as wide as the line from x 0 to x 30.
        ASSERT_EQ(node->paths.size(), 2u);
        EXPECT_EQ(node->paths[0]->kind, GraphicsPath::SOLID_FILL);
        EXPECT_EQ(node->paths[0]->color, 0xFF0000FFu);
        EXPECT_EQ(node->paths[1]->kind, GraphicsPath::STROKE);
        EXPECT_EQ(node->paths[1]->thickness, 2);
        EXPECT_GE(node->box.width, 30);
    }
    // A bitmap is no graphics target; 148 and 165 on the real ones.
    DisplayNode* b = make<BitmapNode>();
    run(Words()
            .op(CMD_DRAW_RECT, b->id)
            .f(0)
            .f(0)
            .f(1)
            .f(1)
            .op(CMD_GRAPHICS_DROP_TEXTURE, g->id)
            .op(CMD_GRAPHICS_CLEAR, cg->id)
            .done());
    EXPECT_EQ(g->changed, 1);
    EXPECT_TRUE(owned->paths.empty());

    // Gradient: type, stop count c, then 2 c + 6 words.
    Words w;
    // Two stops give 2 * 2 + 6 = 10 words, numbered from 100 so that the first stored word shows
    // whether the copy began after the type and the count.
    w.op(CMD_BEGIN_GRADIENT_FILL, g->id).i(1).i(2);
    for (std::uint32_t k = 0; k < 10; k++)
        w.i(static_cast<std::int32_t>(k + 100));
    w.op(CMD_DRAW_RECT, g->id).f(0).f(0).f(5).f(5);
    run(w.done());
    ASSERT_EQ(g->paths.back()->kind, GraphicsPath::GRADIENT_FILL);
    EXPECT_EQ(g->paths.back()->gradientType, 1);
    EXPECT_EQ(g->paths.back()->gradient.front(), 100u);
}

// The record is made with plain new and freed by the CMD_DESTROY_FILTER at the end, as TearDown
// destroys only nodes.
TEST_F(DisplayCommandsTest, FilterCommands) {
    auto* f = new FilterRecord();
    const std::int32_t id = f->id;
    DisplayNode* n = make<BitmapNode>();
    // Strings of 1, 4 and 0 bytes take 1, 2 and 1 words: 7 words in all.
    Words w;
    // Opcode, id and kind take three words and the strings 1 + 2 + 1, hence seven on top of the
    // header. The size check tests the helper before the reader's result is relied on.
    w.op(CMD_FILTER_SOURCES, id).i(FilterRecord::KIND_CUSTOM).s("v").s("frag").s("");
    ASSERT_EQ(w.w.size(), 2u + 7u);
    // Replaces the sources set just before, so the record must hold the second set. The two
    // space-ended names yield two uniform ranges.
    w.op(CMD_FILTER_SOURCES, id).i(FilterRecord::KIND_CUSTOM).s("vs").s("fs").s("uColor uMatrix ");
    w.op(CMD_FILTER_PADDING, id).f(0).f(2).f(0).f(0);
    // The unknown second id must keep its slot as a null entry, so positions in the node's list
    // still match those sent.
    w.op(CMD_FILTERS, n->id).i(2).i(id).i(987654);
    run(w.done());
    EXPECT_EQ(f->kind, FilterRecord::KIND_CUSTOM);
    EXPECT_EQ(f->vertexSource, "vs");
    EXPECT_EQ(f->fragmentSource, "fs");
    EXPECT_EQ(f->ranges.size(), 2u);
    EXPECT_TRUE(f->hasPadding);
    EXPECT_EQ(f->paddingBottom, 2);
    EXPECT_EQ(n->filters, (std::vector<FilterRecord*>{f, nullptr}));

    // Uniform data at both parities of the double block.
    for (int lead = 0; lead < 2; lead++) {
        SCOPED_TRACE(lead);
        Words u;
        if (lead)
            u.op(CMD_X, n->id).f(1);
        // The block alternates a length with that many values: 1 then 0.5, and 2 then two more.
        // The values command for index 1 replaces those last two with 7 and 8, giving 1, 0.5, 2,
        // 7, 8. The next one brings three values for a range of two and must change nothing, yet
        // be passed over in full.
        u.op(CMD_FILTER_UNIFORM_DATA, id).i(5).d({1, 0.5, 2, 3, lead ? 4.5 : 4});
        u.op(CMD_FILTER_UNIFORM_VALUES, id).i(1).i(2).d({7, 8});
        u.op(CMD_FILTER_UNIFORM_VALUES, id).i(1).i(3).d({9, 9, 9}); // wrong count: skipped
        u.op(CMD_Y, n->id).f(static_cast<float>(lead + 10));
        run(u.done());
        EXPECT_EQ(f->uniformData, (std::vector<double>{1, 0.5, 2, 7, 8}));
        EXPECT_EQ(n->y, lead + 10);
    }
    {
        gfxtest::LogCapture log;
        // Four doubles where the filter expects five: the block is refused as a whole and the old
        // data stays.
        run(Words().op(CMD_FILTER_UNIFORM_DATA, id).i(4).d({1, 1, 1, 1}).done());
        EXPECT_TRUE(log.contains("ERROR:filter uniform data length error !"));
        EXPECT_EQ(f->uniformData.size(), 5u);
    }
    // The node's slot turns null when its filter goes, so it never holds a pointer to freed
    // memory. The padding command that follows has no target left.
    run(Words().op(CMD_DESTROY_FILTER, id).op(CMD_FILTER_PADDING, id).f(1).f(1).f(1).f(1).done());
    EXPECT_EQ(DisplayList::filter(id), nullptr);
    EXPECT_EQ(n->filters[0], nullptr);
}

TEST_F(DisplayCommandsTest, TextAndParticleCommands) {
    auto* t = make<TextNode>();
    auto* p = make<ParticleNode>();
    DisplayNode* other = make<BitmapNode>();
    // The first number counts the value words after the property number: "Hello" with its NUL
    // fills two, whereas "Hi" in the tree test fills one. The width is only compared with 0, as
    // its exact size depends on the font.
    run(Words().op(CMD_TEXT_PROPERTY, t->id).i(2).i(TextNode::TEXT).s("Hello").done());
    EXPECT_GT(t->textWidth(), 0);
    // Cleared beforehand so that the flag seen afterwards must come from the commands.
    t->cacheStale = false;
    run(Words().op(CMD_TEXT_EDITING, t->id).i(1).op(CMD_TEXT_REFRESH, t->id).done());
    EXPECT_TRUE(t->cacheStale);

    // Parameters come as (index, value) pairs of floats: 10 particles living
    // 1000 ms, so one is emitted every 100 ms and the node starts ticking.
    Words w;
    // Four floats make two pairs, (3, 10) and (10, 1000): index 3 sets the particle count and
    // index 10 the lifetime. The interval is 1000 / 10 = 100.
    w.op(CMD_PARTICLE_START, p->id).i(4).f(3).f(10).f(10).f(1000);
    run(w.done());
    EXPECT_EQ(p->emissionInterval, 100);
    EXPECT_TRUE(p->running);
    EXPECT_TRUE(p->isTicking());
    run(Words().op(CMD_PARTICLE_STOP, p->id).i(1).done());
    EXPECT_FALSE(p->running);
    EXPECT_FALSE(p->isTicking());
    EXPECT_TRUE(p->particles().empty());

    // Particle commands on another kind: logged, skipped, reading goes on.
    gfxtest::LogCapture log;
    run(Words()
            .op(CMD_PARTICLE_PARAMETERS, other->id)
            .i(2)
            .f(0)
            .f(1)
            .op(CMD_PARTICLE_START, 987654)
            .i(0)
            .op(CMD_X, other->id)
            .f(6)
            .done());
    EXPECT_TRUE(log.contains("ERROR:error: cmdbuffer mdIndex = 901 error \n"));
    EXPECT_TRUE(log.contains("ERROR:error: cmdbuffer mdIndex = 904 error \n"));
    EXPECT_EQ(other->x, 6);
}

// Each case starts with a good command and goes wrong after it. A length has to be checked against
// the bytes left before it is used, even where the target is the wrong kind for the command, as
// the bitmap is for a mesh.
TEST_F(DisplayCommandsTest, TruncatedBuffersStopInsideTheBytesGiven) {
    DisplayNode* n = make<BitmapNode>();
    const std::int32_t id = n->id;
    // Each buffer is cut or lies about its counts; what fits before the bad
    // command runs, the bad one and everything after it do not.
    struct Case {
        const char* name;
        std::vector<std::uint32_t> words;
        // Kept apart from the word vector because two cases end short of the last word or in the
        // middle of it.
        std::size_t bytes;
    };
    // The return type is deduced as Words by value, so the chain's result is copied out before the
    // temporary it refers to is gone. Each case thus gets its own buffer with x set to 9.
    auto lead = [&] { return Words().op(CMD_X, id).f(9); };
    std::vector<Case> cases;
    {
        // Eight words, of which the last is withheld: the reader gets 28 bytes while word 1 claims
        // 1000 words. y must stay 0, as its operand is the part that is missing.
        auto w = lead().op(CMD_Y, id).f(3).done();
        w[1] = 1000; // L beyond the array
        cases.push_back({"L past the end, last command cut", w, w.size() * 4 - 4});
    }
    {
        auto w = lead().op(CMD_MESH_VERTICES, id).i(0x7FFFFFFF).f(1).done();
        cases.push_back({"count past the end", w, w.size() * 4});
    }
    {
        auto w = lead().op(CMD_FILTERS, id).i(-1).done();
        cases.push_back({"negative count", w, w.size() * 4});
    }
    {
        // 0x1999999A is 429496730, and ten words for each quad make 4294967300, which is 2^32 + 4.
        // In 32 bits that wraps to a mere 4, so the size must be worked out in a wider type or the
        // count bounded first.
        auto w = lead().op(CMD_QUADS, id).i(1).i(0x1999999A).done();
        cases.push_back({"quad count overflowing 32 bits", w, w.size() * 4});
    }
    {
        auto w = lead().op(CMD_FILTER_SOURCES, id).i(4).s("v").done();
        // Four non-zero bytes at the very end, so a search for the terminator would run off the
        // block. The length word is set again because done() had already counted without it.
        w.push_back(0x41414141); // a string without its NUL
        w[1] = static_cast<std::uint32_t>(w.size());
        cases.push_back({"string without NUL", w, w.size() * 4});
    }
    {
        // Three doubles are announced and two sent. They start at offset 8, so no pad word makes
        // up part of the gap.
        auto w = lead().op(CMD_FILTER_UNIFORM_DATA, id).i(3).d({1, 2}).done();
        cases.push_back({"double block short", w, w.size() * 4});
    }
    {
        auto w = lead().op(CMD_MATRIX, id).f(1).f(0).done();
        cases.push_back({"fixed command short", w, w.size() * 4});
    }
    {
        auto w = lead().op(CMD_BITMAP_SOURCE, id).done();
        // Drops the id and leaves the opcode as the last word, while the length still claims the
        // missing one: 7 against the 6 present.
        w.pop_back();
        w[1] = static_cast<std::uint32_t>(w.size() + 1);
        cases.push_back({"id word missing", w, w.size() * 4});
    }
    {
        // One byte short of 32, so the last float is incomplete. x must stay at 9 from the lead
        // command and not become 5.
        auto w = lead().op(CMD_X, id).f(5).done();
        cases.push_back({"odd byte length", w, w.size() * 4 - 1});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One node serves all cases, so both fields are cleared to keep an earlier 9 from passing.
        n->x = 0;
        n->y = 0;
        gfxtest::LogCapture log;
        run(c.words, c.bytes);
        EXPECT_EQ(n->x, 9);
        EXPECT_EQ(n->y, 0);
        bool reported = false;
        // rfind with position 0 tests for a prefix without searching the rest of the line. One
        // matching line is enough, and the text after the prefix is left open.
        for (const std::string& line : log.lines())
            reported |= line.rfind("ERROR:display commands:", 0) == 0;
        EXPECT_TRUE(reported);
    }
}

} // namespace
