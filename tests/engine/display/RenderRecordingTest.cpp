// What the traversal records, without GL: draw merging, upload segments,
// mid-frame flushes, command-buffer growth, clipping and blend commands,
// and refused meshes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/display/DisplayList.h"
#include "engine/display/DisplayNode.h"
#include "engine/display/DisplayResources.h"
#include "engine/display/NodeTypes.h"
#include "engine/display/Renderer.h"
#include "engine/graphics/GraphicsTestSupport.h"

using namespace nimbo;

namespace {

using Op = RenderCommandBuffer::Op;

// Counts executions and keeps the opcodes of every executed buffer.
class RecordingRenderer : public Renderer {
public:
    using Renderer::Renderer;
    // Each execution adds one entry, so a traversal that flushes midway leaves two entries for a
    // single frame() call.
    std::vector<std::vector<std::int32_t>> frames;

protected:
    // Takes the place of the GL execution, so these tests need no context. Word 0 holds the bound
    // of the walk and the first opcode sits at word 1.
    void executeCommands() override {
        std::vector<std::int32_t> ops;
        for (std::int32_t i = 1; i < commands.intAt(0);) {
            const std::int32_t op = commands.intAt(i);
            ops.push_back(op);
            // Words per command, indexed by opcode and counting the opcode word itself: a
            // three-word command at word 1 moves i to 4. If a command's layout changes, its entry
            // must change too, or operands are read as opcodes. A zero entry would leave i in
            // place, so the walk relies on those opcodes not being recorded.
            static const int len[] = {3, 4, 2, 0, 4, 4, 5, 1, 1, 1, 2, 2, 4, 0,
                                      3, 3, 0, 0, 0, 5, 4, 3, 3, 4, 4, 2, 3, 3};
            i += len[op];
        }
        frames.push_back(ops);
    }
};

class RenderRecordingTest : public ::testing::Test {
protected:
    // The list comes first because the renderer is built on it. The bitmap data names image 1
    // though the fixture loads none, which is enough while commands are recorded and not executed.
    // The root has no parent to announce it, so onAddedToStage is called by hand.
    void SetUp() override {
        DisplayList::init();
        list_ = DisplayList::current();
        renderer_ = std::make_unique<RecordingRenderer>(list_);
        renderer_->resize(100, 100);
        BitmapDataRef* ref = list_->createBitmapData();
        ref->entry->setSource(BitmapDataEntry::SOURCE_IMAGE, 1);
        refs_.push_back(ref);
        data_ = ref->entry->id;
        root_ = new ContainerNode();
        list_->root = root_;
        root_->onAddedToStage();
    }
    // The renderer is destroyed before the list whose pointer it was given.
    void TearDown() override {
        for (BitmapDataRef* r : refs_)
            r->release();
        renderer_.reset();
        DisplayList::destroy();
    }
    BitmapNode* sprite(float x = 0, float y = 0) {
        auto* b = new BitmapNode();
        b->setBitmapData(data_);
        // Source rectangle, target rectangle, then texture size: a 10 x 10 piece of a 64 x 64
        // texture drawn at its own size.
        const float region[11] = {0, 0, 10, 10, 0, 0, 10, 10, 64, 64, 0};
        b->setRegion(region);
        b->setX(x);
        b->setY(y);
        // Appending keeps the drawing order equal to the order of the sprite() calls, which the
        // merge test depends on.
        root_->addChildAt(b, static_cast<std::int32_t>(root_->children.size()));
        return b;
    }
    // The command buffer and arrays stay readable after endFrame, and the tests inspect them then.
    void frame() {
        renderer_->beginFrame();
        renderer_->clear();
        renderer_->renderNode(root_, Matrix{});
        renderer_->endFrame();
    }
    // Call frame() first, since back() on an empty vector is undefined. After a mid-frame flush
    // this returns only the last part.
    std::vector<std::int32_t> ops() const { return renderer_->frames.back(); }

    DisplayList* list_ = nullptr;
    std::unique_ptr<RecordingRenderer> renderer_;
    std::vector<BitmapDataRef*> refs_;
    std::int32_t data_ = 0;
    ContainerNode* root_ = nullptr;
};

TEST_F(RenderRecordingTest, SameBitmapDataMergesUntilAStateCommandComesBetween) {
    sprite();
    sprite(20);
    frame();
    EXPECT_EQ(ops(), (std::vector<std::int32_t>{Op::CUSTOM_INDICES, Op::UPLOAD_VERTICES, Op::UPLOAD_INDICES,
                                                Op::CLEAR, Op::DRAW}));
    // The one draw covers both quads: 4 triangles.
    const RenderCommandBuffer& c = renderer_->commands;
    // The draw's triangle count is two words after its opcode; merging raises that word instead of
    // adding a second DRAW.
    EXPECT_EQ(c.intAt(c.lastDraw + 2), 4);
    EXPECT_EQ(renderer_->vertices[0], 8.0f) << "vertex count in element 0";
    EXPECT_EQ(renderer_->indices[0], 4) << "triangle count in element 0";

    // The blend change comes before the third sprite only, so the first two still share one draw
    // and the third needs its own.
    sprite(40)->setBlendMode(1);
    frame();
    EXPECT_EQ(ops(), (std::vector<std::int32_t>{Op::CUSTOM_INDICES, Op::UPLOAD_VERTICES, Op::UPLOAD_INDICES,
                                                Op::CLEAR, Op::DRAW, Op::BLEND, Op::DRAW}));
}

TEST_F(RenderRecordingTest, QuadsBeyondOneSegmentOpenASecondAndFullArraysFlush) {
    // 4097 quads are 16388 vertices, one quad more than the first segment takes. The modulo keeps
    // x within 0 to 89, on the 100-wide stage.
    for (int i = 0; i < 4097; i++)
        sprite(static_cast<float>(i % 90), 0);
    frame();
    std::vector<std::int32_t> o = ops();
    EXPECT_EQ(std::count(o.begin(), o.end(), Op::UPLOAD_VERTICES), 2);
    ASSERT_EQ(renderer_->frames.size(), 1u);
    // The second segment's indices restart at 0.
    const RenderCommandBuffer& c = renderer_->commands;
    // That command is three words long, so its opcode is at lastDraw - 3 and this is its first
    // operand, the start of the segment's indices.
    const std::int32_t from = c.intAt(c.lastDraw - 2); // the 26 before the last draw
    EXPECT_EQ(renderer_->indices[static_cast<std::size_t>(from)], 0);

    // Quad 16383 would pass 327630 floats: the frame executes once in the middle
    // and the rest goes into a fresh one.
    for (int i = 4097; i < 16400; i++)
        sprite(static_cast<float>(i % 90), 0);
    // Drops the entry of the earlier frame, so the size check below counts only the executions of
    // this one.
    renderer_->frames.clear();
    frame();
    ASSERT_EQ(renderer_->frames.size(), 2u);
    auto drawn = [&](const std::vector<std::int32_t>& f) { return std::count(f.begin(), f.end(), Op::DRAW); };
    EXPECT_GE(drawn(renderer_->frames[0]) + drawn(renderer_->frames[1]), 2);
    // 16382 quads went out with the flush, which leaves 18 quads, or 72 vertices.
    EXPECT_EQ(renderer_->vertices[0], static_cast<float>((16400 - 16382) * 4))
        << "the fresh frame holds only the quads after the flush";
}

TEST_F(RenderRecordingTest, CommandBufferGrowsByHalfKeepingItsWords) {
    RenderCommandBuffer b;
    gfxtest::LogCapture log;
    for (int i = 0; i < 5000; i++)
        b.push(i);
    EXPECT_TRUE(log.contains("resize cmd buffer: 2000 -> 3000"));
    // 5000 pushed values plus word 0, which is also why value i is read back at i + 1.
    EXPECT_GE(b.capacity, 5001);
    for (int i = 0; i < 5000; i++)
        ASSERT_EQ(b.intAt(i + 1), i);
}

TEST_F(RenderRecordingTest, ClipsUseTheScissorUnlessRotatedOrNested) {
    auto* outer = new ContainerNode();
    root_->addChildAt(outer, 0);
    outer->setClipRect(0, 0, 50, 50);
    auto* inner = new ContainerNode();
    outer->addChildAt(inner, 0);
    inner->setClipRect(5, 5, 10, 10);
    auto* b = new BitmapNode();
    b->setBitmapData(data_);
    const float region[11] = {0, 0, 10, 10, 0, 0, 10, 10, 64, 64, 0};
    b->setRegion(region);
    inner->addChildAt(b, 0);
    frame();
    // The outer clip takes the scissor and the nested one the stencil. Leaving the outermost
    // stencil clip records STENCIL_OFF, not STENCIL_POP.
    EXPECT_EQ(ops(),
              (std::vector<std::int32_t>{Op::CUSTOM_INDICES, Op::UPLOAD_VERTICES, Op::UPLOAD_INDICES,
                                         Op::CLEAR, Op::SCISSOR_ON, Op::STENCIL_ON, Op::CLEAR_BUFFERS,
                                         Op::STENCIL_PUSH, Op::DRAW, Op::STENCIL_OFF, Op::SCISSOR_OFF}));
    // Rotated parent: the stencil even for the outer clip.
    outer->setRotation(30);
    frame();
    std::vector<std::int32_t> o = ops();
    EXPECT_EQ(std::count(o.begin(), o.end(), Op::SCISSOR_ON), 0);
    // Both clips now push. Only the inner one pops, because leaving the last stencil clip turns
    // the stencil off instead.
    EXPECT_EQ(std::count(o.begin(), o.end(), Op::STENCIL_PUSH), 2);
    EXPECT_EQ(std::count(o.begin(), o.end(), Op::STENCIL_POP), 1);
    EXPECT_EQ(renderer_->drawOffsetX, 0) << "the stencil path gives the draw offset back";
}

TEST_F(RenderRecordingTest, HiddenTransparentAndMaskNodesRecordNothing) {
    sprite()->setVisible(false);
    sprite()->setAlpha(0);
    BitmapNode* masked = sprite();
    BitmapNode* mask = sprite();
    masked->setMask(mask);
    // With the masked node hidden, a DRAW could only come from the mask being drawn as an ordinary
    // child.
    masked->setVisible(false);
    frame();
    EXPECT_EQ(ops(), (std::vector<std::int32_t>{Op::CUSTOM_INDICES, Op::UPLOAD_VERTICES, Op::UPLOAD_INDICES,
                                                Op::CLEAR}));
}

// A filter id that failed its lookup leaves an empty entry in the list.
TEST_F(RenderRecordingTest, EmptyFilterEntryDrawsTheNodeWithoutFiltering) {
    BitmapNode* s = sprite();
    // Set directly on the node, so the traversal itself has to get past the null entry and still
    // record the frame.
    s->filters = {nullptr};
    frame();
    std::vector<std::int32_t> o = ops();
    EXPECT_NE(std::find(o.begin(), o.end(), Op::CLEAR), o.end());
}

TEST_F(RenderRecordingTest, MeshesWithBadIndicesOrTooFewUvsAreRefused) {
    struct Case {
        const char* name;
        std::vector<float> vertices, uvs, indices;
        bool drawn;
    } cases[] = {
        {"good", {0, 0, 10, 0, 10, 10}, {0, 0, 1, 0, 1, 1}, {0, 1, 2}, true},
        {"index past the vertices", {0, 0, 10, 0, 10, 10}, {0, 0, 1, 0, 1, 1}, {0, 1, 3}, false},
        {"negative index", {0, 0, 10, 0, 10, 10}, {0, 0, 1, 0, 1, 1}, {0, -1, 2}, false},
        {"fractional index", {0, 0, 10, 0, 10, 10}, {0, 0, 1, 0, 1, 1}, {0, 1.5f, 2}, false},
        {"too few uvs", {0, 0, 10, 0, 10, 10}, {0, 0, 1, 0}, {0, 1, 2}, false},
        {"longer uv list is bounded", {0, 0, 10, 0, 10, 10}, {0, 0, 1, 0, 1, 1, 5, 5, 6, 6}, {0, 1, 2}, true},
    };
    for (const Case& c : cases) {
        // Starts each case with vertexPosition back at 1, so the check below sees only this mesh.
        renderer_->beginFrame();
        gfxtest::LogCapture log;
        const bool ok =
            renderer_->emitMesh(c.vertices, c.uvs, c.indices, false, 0, 0, 10, 10, 0, 0, 10, 10, 64, 64);
        EXPECT_EQ(ok, c.drawn) << c.name;
        // Element 0 is the count and a vertex takes 5 floats, so three vertices end at 1 + 3 * 5 =
        // 16. A refused mesh must leave the position at 1, with nothing half written. The longer
        // uv list also gives 16, as the vertices set the count.
        EXPECT_EQ(renderer_->vertexPosition, c.drawn ? 16 : 1) << c.name;
        renderer_->endFrame();
    }
    // A mesh larger than a frame's arrays.
    std::vector<float> big(2 * 70000, 0.0f), bigUv(2 * 70000, 0.0f), idx = {0, 1, 2};
    // 70000 vertices at 5 floats each are 350000 floats. Indices and uv count are valid, so size
    // alone causes the refusal.
    renderer_->beginFrame();
    EXPECT_FALSE(renderer_->emitMesh(big, bigUv, idx, false, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1));
    renderer_->endFrame();
}

TEST_F(RenderRecordingTest, ChildTintReplacesTheParentsAndAlphaMultiplies) {
    auto* parent = new ContainerNode();
    root_->addChildAt(parent, 0);
    parent->setTint(0x0000ff); // red
    parent->setAlpha(0.5f);
    auto* b = new BitmapNode();
    b->setBitmapData(data_);
    const float region[11] = {0, 0, 10, 10, 0, 0, 10, 10, 64, 64, 0};
    b->setRegion(region);
    b->setTint(0x00ff00); // green
    parent->addChildAt(b, 0);
    frame();
    // The first vertex fills elements 1 to 5 with its colour last, packed as four bytes in a float
    // slot, hence the memcpy. Red is the low byte and alpha the high one. Multiplying the two
    // tints would have given black instead of green.
    std::uint32_t color;
    std::memcpy(&color, &renderer_->vertices[5], 4);
    // Green at alpha 128, premultiplied.
    EXPECT_EQ(color, 0x80008000u);
}

} // namespace
