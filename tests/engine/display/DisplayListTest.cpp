// The display list's registry: id tables and stale ids, the node factory,
// deferred release of collected script objects, a second init, bitmap data
// with its users, filter records with their uniforms and their nodes, and
// render buffers on a real headless GL context.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/display/DisplayList.h"
#include "engine/display/DisplayNode.h"
#include "engine/display/DisplayResources.h"
#include "engine/display/GraphicsNode.h"
#include "engine/display/NodeHandle.h"
#include "engine/display/NodeTypes.h"
#include "engine/display/RenderBuffer.h"
#include "engine/graphics/GLTestContext.h"

using namespace nimbo;

namespace {

// init and destroy bracket the test body. Two of the tests call destroy themselves, so TearDown
// then runs it a second time with no list left.
class DisplayListTest : public ::testing::Test {
protected:
    void SetUp() override { DisplayList::init(); }
    void TearDown() override { DisplayList::destroy(); }
};

TEST(DisplayIdTableTest, IdsAreSlotsUntilReusedThenStaleIdsFail) {
    DisplayIdTable table;
    // The table stores plain pointers, so the array serves as a supply of distinct addresses and
    // its values are not read.
    int objects[300];
    std::vector<std::int32_t> ids;
    for (int i = 0; i < 3; i++)
        ids.push_back(table.add(&objects[i]));
    EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(table.lookup(0), nullptr);
    EXPECT_EQ(table.lookup(-5), nullptr);
    EXPECT_EQ(table.lookup(4), nullptr);
    table.remove(2);
    EXPECT_EQ(table.lookup(2), nullptr);
    EXPECT_EQ(table.add(&objects[3]), 4) << "fresh slots first while few are free";

    // Free more than 100, so slots come back; the old id of a reused slot
    // stays dead.
    std::vector<std::int32_t> many;
    // This adds 106 entries in fresh slots. Together with slot 2, removed earlier, 107 slots are
    // free after the removals, which is past the 100 needed before reuse begins.
    for (int i = 4; i < 110; i++)
        many.push_back(table.add(&objects[i]));
    for (std::int32_t id : many)
        table.remove(id);
    std::int32_t reused = table.add(&objects[200]);
    // Slot 2 was freed first and comes back first. The bits above the index mask differ from those
    // of the old id, so id 2 misses although its slot is occupied again.
    EXPECT_EQ(reused & DisplayIdTable::kIndexMask, 2);
    EXPECT_NE(reused, 2);
    EXPECT_EQ(table.lookup(2), nullptr);
    EXPECT_EQ(table.lookup(reused), &objects[200]);
    table.remove(2); // a stale id removes nothing
    EXPECT_EQ(table.lookup(reused), &objects[200]);
}

TEST_F(DisplayListTest, FactoryMakesEveryBuiltKindAndRefusesOthers) {
    // Pairs of factory type and expected kind. Types 0 and 13 share kind 0x100; what sets 13 apart
    // is its role as the list's root, checked below.
    struct {
        std::int32_t type, kind;
    } cases[] = {{0, 0x100}, {1, 1}, {8, 3}, {9, 0x101}, {11, 5}, {12, 6}, {13, 0x100}, {14, 0x102}};
    for (auto c : cases) {
        auto* h = new NodeHandle(c.type);
        // This must be an ASSERT, because the lines below dereference the node.
        ASSERT_NE(h->node, nullptr) << c.type;
        EXPECT_EQ(h->node->kind, c.kind) << c.type;
        EXPECT_EQ(h->node->handle, h);
        EXPECT_EQ(DisplayList::node(h->getNodeId()), h->node);
        // A type 13 node becomes the current list's root while it is constructed, and it counts as
        // on stage without having a parent.
        if (c.type == 13) {
            EXPECT_EQ(DisplayList::current()->root, h->node);
            EXPECT_TRUE(h->node->onStage);
        }
        // The container holds a separate graphics node. That node has its own id in the table and
        // carries the container's id as graphicsId, which is how drawing on it can reach the
        // container.
        if (c.type == 9) {
            auto* g = static_cast<ContainerGraphicsNode*>(h->node)->graphics();
            EXPECT_EQ(g->graphicsId, h->getNodeId());
            EXPECT_NE(g->id, h->getNodeId());
            // Cleared by hand, so that drawRect must be what sets it again.
            h->node->cacheStale = false;
            g->drawRect(0, 0, 5, 5);
            EXPECT_TRUE(h->node->cacheStale) << "drawing marks the container";
            DisplayRect content;
            h->node->measureContent(content);
            EXPECT_FLOAT_EQ(content.width, 5);
        }
        // A type 8 node is itself the graphics node, so here graphicsId and the node's own id are
        // the same.
        if (c.type == 8)
            EXPECT_EQ(static_cast<GraphicsNode*>(h->node)->graphicsId, h->getNodeId());
        h->decRef();
    }
    // A type the factory does not build still yields a usable handle: no node, id -1, and a decRef
    // that has nothing to queue.
    for (std::int32_t type : {2, 3, 6, -1, 99}) {
        auto* h = new NodeHandle(type);
        EXPECT_EQ(h->node, nullptr);
        EXPECT_EQ(h->getNodeId(), -1);
        h->decRef();
    }
    DisplayList::current()->releaseLists().flush();
}

TEST_F(DisplayListTest, CollectedObjectsLiveUntilTheFlush) {
    auto* stage = new NodeHandle(13);
    auto* child = new NodeHandle(1);
    static_cast<ContainerNode*>(stage->node)->addChildAt(child->node, -1);
    // The id and the node pointer are saved now, because the handle must not be used once its last
    // reference is dropped.
    std::int32_t childId = child->getNodeId();
    DisplayNode* childNode = child->node;

    child->decRef(); // collected mid-frame
    EXPECT_EQ(DisplayList::node(childId), childNode) << "still drawable in this frame";
    // The flush destroys the node and also unlinks it from its parent; without the unlinking, the
    // stage's children would hold a dangling pointer.
    DisplayList::current()->releaseLists().flush();
    EXPECT_EQ(DisplayList::node(childId), nullptr);
    EXPECT_TRUE(static_cast<ContainerNode*>(stage->node)->children.empty());

    // Destroyed by command: the handle reports -1, and collecting it later
    // is harmless.
    auto* other = new NodeHandle(0);
    // Destroying by id clears the handle's node pointer as well, so the later decRef has no second
    // node to destroy.
    DisplayList::destroyNode(other->getNodeId(), DisplayList::current());
    EXPECT_EQ(other->node, nullptr);
    EXPECT_EQ(other->getNodeId(), -1);
    other->decRef();

    stage->decRef();
    DisplayList::destroy();
    // Without a display list, collection destroys at once.
    auto* lone = new NodeHandle(0);
    // Read before the release, since the handle is gone afterwards. The lookup below also shows
    // that ids can be queried while no display list exists.
    std::int32_t loneId = lone->getNodeId();
    lone->decRef();
    EXPECT_EQ(DisplayList::node(loneId), nullptr);
}

// Covers what a second init does to state tied to the first list, compared with the custom fonts,
// which survive init and are cleared by destroy.
TEST_F(DisplayListTest, ASecondInitTearsTheFirstListDown) {
    auto* data = new NativeBitmapData();
    std::int32_t id = data->nativeId();
    EXPECT_GT(id, 0);
    auto* handle = new NodeHandle(0);
    std::int32_t nodeId = handle->getNodeId();
    handle->decRef(); // queued on the first list
    DisplayList* first = DisplayList::current();
    // The entry is made before the second init. The size of 1 checked afterwards shows init keeps
    // it, and the empty map after destroy shows where it goes.
    DisplayList::customFonts()["a"] = "b";
    DisplayList::init();
    EXPECT_NE(DisplayList::current(), nullptr);
    (void)first;
    EXPECT_EQ(DisplayList::node(nodeId), nullptr) << "the first list's queue was flushed";
    EXPECT_EQ(data->nativeId(), -1) << "its bitmap data went with it";
    EXPECT_EQ(DisplayList::customFonts().size(), 1u);
    // The script object outlives its native entry here, so its release has to work with an id that
    // is already -1.
    data->decRef();
    DisplayList::destroy();
    EXPECT_TRUE(DisplayList::customFonts().empty());
}

TEST_F(DisplayListTest, BitmapDataUsersAreMarkedWhenItGoes) {
    DisplayList* list = DisplayList::current();
    auto* data = new NativeBitmapData();
    auto* stage = new NodeHandle(13);
    auto* bitmap = new NodeHandle(1);
    auto* bm = static_cast<BitmapNode*>(bitmap->node);
    // The first size pair and the later one are both 100 by 50, so the natural size is 100 by 50
    // whichever pair is used; the mesh test tells them apart.
    const float region[11] = {0, 0, 100, 50, 0, 0, 100, 50, 128, 64, 0};
    bm->setRegion(region);
    bm->setBitmapData(data->nativeId());
    EXPECT_EQ(bm->getWidth(), 100);
    EXPECT_EQ(bm->getHeight(), 50);
    // The type 13 parent is on stage, so adding the bitmap under it registers the bitmap's id as a
    // user of the data.
    static_cast<ContainerNode*>(stage->node)->addChildAt(bm, -1);
    EXPECT_EQ(data->entry()->users, (std::vector<std::int32_t>{bm->id}));
    bm->setBitmapData(data->nativeId()); // the same data: no new registration
    EXPECT_EQ(data->entry()->users.size(), 1u);

    std::vector<std::uint8_t> bytes{1, 2, 3, 4};
    // The bytes end up in the entry's compressed record and the source type becomes 2.
    data->addCompressedTextureData(bytes.data(), bytes.size(), 4, 4, 0, 0x8C00);
    EXPECT_EQ(data->entry()->sourceType, 2);
    EXPECT_EQ(data->entry()->compressed->bytes, bytes);
    // With type 3 the second argument is stored as the alpha source id; setting type -1 afterwards
    // returns the entry to having no source.
    data->entry()->setSource(3, 7);
    EXPECT_EQ(data->entry()->alphaSourceId, 7);
    data->entry()->setSource(-1, 0);
    EXPECT_EQ(data->entry()->sourceType, -1);

    // Both flags are cleared so the destruction must set them: the bitmap is found through the
    // data's user list, and the stage through the bitmap's parent link.
    bm->cacheStale = false;
    stage->node->cacheStale = false;
    list->destroyBitmapData(data->nativeId()); // command 172
    EXPECT_TRUE(bm->cacheStale);
    EXPECT_TRUE(stage->node->cacheStale);
    // The region is still set, but without bitmap data the natural size is 0.
    EXPECT_EQ(bm->getWidth(), 0);
    EXPECT_EQ(data->nativeId(), -1);
    data->addCompressedTextureData(bytes.data(), bytes.size(), 4, 4, 0, 0); // no entry: nothing

    // Quad batches keep quads only with bitmap data, and every quad counts
    // in the bounds.
    auto* batch = new NodeHandle(11);
    auto* qb = static_cast<QuadBatchNode*>(batch->node);
    // Ten floats a quad: source rectangle, destination rectangle, then texture size. The
    // destinations span (10, 10) to (14, 14) and (-5, 2) to (-2, 5), so their union starts at (-5,
    // 2) and measures 19 by 12.
    const float quads[20] = {0, 0, 4, 4, 10, 10, 4, 4, 16, 16, 0, 0, 4, 4, -5, 2, 3, 3, 16, 16};
    // The id 12345 belongs to no bitmap data, so the quads are dropped rather than kept for later.
    qb->setQuads(12345, quads, 2);
    EXPECT_TRUE(qb->quads.empty());
    auto* data2 = new NativeBitmapData();
    qb->setQuads(data2->nativeId(), quads, 2);
    ASSERT_EQ(qb->quads.size(), 2u);
    DisplayRect r;
    qb->measureContent(r);
    EXPECT_FLOAT_EQ(r.x, -5);
    EXPECT_FLOAT_EQ(r.y, 2);
    EXPECT_FLOAT_EQ(r.width, 19);
    EXPECT_FLOAT_EQ(r.height, 12);

    // Collected bitmap data is destroyed by the flush, not before.
    std::int32_t id2 = data2->nativeId();
    data2->decRef();
    EXPECT_NE(list->bitmapData(id2), nullptr);
    list->releaseLists().flush();
    EXPECT_EQ(list->bitmapData(id2), nullptr);
    // The batch was not told to change its data, yet entry() gives null instead of a pointer to
    // the destroyed entry.
    EXPECT_EQ(qb->entry(), nullptr);

    // These releases are queued on the live list, which TearDown then destroys. The first bitmap
    // data already lost its entry above.
    for (NodeHandle* h : {batch, bitmap, stage})
        h->decRef();
    data->decRef();
}

TEST_F(DisplayListTest, FilterRecordsUniformsAndTheirNodes) {
    auto* filter = new NativeFilter();
    FilterRecord* rec = filter->record;
    // The trailing space matters: a name counts when a space ends it, so this text gives two
    // uniforms, numbered 0 and 1 in order.
    rec->setSources("v", "f", "uColor uMatrix ");
    ASSERT_EQ(rec->ranges.size(), 2u);
    EXPECT_EQ(rec->names.at("uColor"), 0);
    EXPECT_EQ(rec->names.at("uMatrix"), 1);
    struct {
        const char* text;
        std::size_t ranges;
    } names[] = {{"uColor uMatrix", 1}, {"uColor", 0}, {"", 0}, {"a b c ", 3}};
    // One record is reused for the whole table, so each call has to replace the former ranges;
    // appending would make the last case 4 instead of 3.
    FilterRecord scratch;
    for (auto n : names) {
        scratch.setUniformNames(n.text);
        EXPECT_EQ(scratch.ranges.size(), n.ranges) << n.text;
    }

    // The data is a run of counts, each followed by its values: 1 then 0.5, and 2 then 3, 4. The
    // first range therefore starts at index 1 and the second at index 3, past its own count at
    // index 2.
    const double data[] = {1, 0.5, 2, 3, 4};
    ASSERT_TRUE(rec->setUniformData(data, 5));
    EXPECT_EQ(rec->ranges[0].start, 1);
    EXPECT_EQ(rec->ranges[0].count, 1);
    EXPECT_EQ(rec->ranges[1].start, 3);
    EXPECT_EQ(rec->ranges[1].count, 2);
    const double two[] = {7, 8}, three[] = {7, 8, 9};
    // Values are written in place over indexes 3 and 4, leaving the counts alone. Three values do
    // not fit a range of two, and index 5 names no range; both calls leave the data unchanged.
    EXPECT_TRUE(rec->setUniformValues(1, two, 2));
    EXPECT_FALSE(rec->setUniformValues(1, three, 3));
    EXPECT_FALSE(rec->setUniformValues(5, two, 2));
    EXPECT_EQ(rec->uniformData, (std::vector<double>{1, 0.5, 2, 7, 8}));
    EXPECT_TRUE(rec->setUniformData(data, 5));
    EXPECT_FALSE(rec->setUniformData(data, 4)) << "length error";
    EXPECT_EQ(rec->uniformData.size(), 5u);

    // Counts that run past the data leave the later ranges empty.
    const double bad[] = {1, 0.5, 1e9, 3, 4};
    // The count 1e9 sits at index 2 with two values behind it. The call still succeeds, but the
    // range gets count 0, so a later write of two values is refused instead of running past the
    // end.
    ASSERT_TRUE(rec->setUniformData(bad, 5));
    EXPECT_EQ(rec->ranges[1].count, 0);
    EXPECT_FALSE(rec->setUniformValues(1, two, 2));

    // Destroying a record (command 142) detaches it from its nodes.
    auto* node = new NodeHandle(0);
    // The same id twice gives two slots holding one record, so detaching has to clear every
    // matching slot and not stop at the first.
    std::int32_t ids[] = {rec->id, rec->id};
    node->node->setFilters(ids, 2);
    rec->setPadding(1, 1, 1, 1);
    EXPECT_EQ(node->node->filters[0], rec);
    DisplayList::destroyFilter(rec->id);
    EXPECT_EQ(filter->record, nullptr);
    EXPECT_EQ(filter->nativeId(), -1);
    // The slots stay in the list as null, so code that walks a node's filters, such as measure
    // below, has to skip null entries.
    EXPECT_EQ(node->node->filters, (std::vector<FilterRecord*>{nullptr, nullptr}));
    EXPECT_FLOAT_EQ(node->node->measure().width, 0);
    filter->decRef();

    // A collected filter is destroyed by the flush.
    auto* f2 = new NativeFilter();
    std::int32_t id2 = f2->nativeId();
    f2->decRef();
    EXPECT_NE(DisplayList::filter(id2), nullptr);
    DisplayList::current()->releaseLists().flush();
    EXPECT_EQ(DisplayList::filter(id2), nullptr);
    node->decRef();
}

// The display list is destroyed before the base TearDown, so that remaining buffers can delete
// their GL objects while the context is still there.
class RenderBufferTest : public gfxtest::RawGLTest {
protected:
    void TearDown() override {
        DisplayList::destroy();
        gfxtest::RawGLTest::TearDown();
    }
};

TEST_F(RenderBufferTest, ResizeRulesTextureFramebufferAndStencil) {
    DisplayList::init();
    auto* owner = new NativeRenderBuffer();
    RenderBuffer* rb = owner->buffer;
    EXPECT_EQ(DisplayList::renderBuffer(owner->nativeId()), rb);
    // Construction makes no GL objects; the first resize does.
    EXPECT_EQ(rb->texture, 0u);
    // A size of 0 is raised to 3, so even this call ends with a real texture and a complete
    // framebuffer.
    rb->resize(0, 0);
    EXPECT_EQ(rb->width, 3);
    EXPECT_EQ(rb->height, 3);
    ASSERT_NE(rb->texture, 0u);
    ASSERT_NE(rb->framebuffer, 0u);
    // The status is that of the bound framebuffer. The test has bound none, so this relies on
    // resize leaving its own one bound.
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

    rb->attachStencil();
    ASSERT_NE(rb->depthStencil, 0u);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    GLuint texture = rb->texture, framebuffer = rb->framebuffer;
    // The GL names survive a resize, so ids held elsewhere stay valid. The stencil does not, and
    // must be attached again, which gives it the new width of 16.
    rb->resize(16, 8);
    EXPECT_EQ(rb->texture, texture);
    EXPECT_EQ(rb->framebuffer, framebuffer);
    EXPECT_EQ(rb->depthStencil, 0u) << "dropped at a new size";
    rb->attachStencil();
    GLint w = 0;
    glBindRenderbuffer(GL_RENDERBUFFER, rb->depthStencil);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
    EXPECT_EQ(w, 16);

    // Draw into it and read the colour back.
    glBindFramebuffer(GL_FRAMEBUFFER, rb->framebuffer);
    glViewport(0, 0, 16, 8);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    std::uint8_t px[4] = {};
    // Pixel (3, 3) lies outside the first 3 by 3 size, so reading green there shows that the
    // texture storage really grew.
    glReadPixels(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(px[1], 255);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    std::int32_t id = owner->nativeId();
    owner->decRef();
    EXPECT_NE(DisplayList::renderBuffer(id), nullptr);
    // Deleting the texture is a GL call, so the flush has to run while the context is current. The
    // saved texture name then no longer refers to a texture.
    DisplayList::current()->releaseLists().flush();
    EXPECT_EQ(DisplayList::renderBuffer(id), nullptr);
    EXPECT_EQ(glIsTexture(texture), GL_FALSE);
}

} // namespace
