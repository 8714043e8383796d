// Display nodes: matrices against hand-computed values, rotation and skew,
// anchors and view rectangles, dirty propagation, children with insertion,
// re-parenting, cycles and swaps, the sort modes, masks, and bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "engine/display/DisplayList.h"
#include "engine/display/DisplayNode.h"
#include "engine/display/DisplayResources.h"
#include "engine/display/NodeTypes.h"

using namespace nimbo;

namespace {

constexpr float kPi = 3.14159265f;

// The expected list must hold six values in the order a, b, c, d, tx, ty. The absolute tolerance
// suits entries that should be 0 but come out of sin and cos slightly off.
void expectMatrix(const Matrix& m, std::vector<float> want, float tol = 1e-5f) {
    const float got[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
    for (int i = 0; i < 6; i++)
        EXPECT_NEAR(got[i], want[static_cast<std::size_t>(i)], tol) << "component " << i;
}

void expectRect(const DisplayRect& r, float x, float y, float w, float h) {
    EXPECT_FLOAT_EQ(r.x, x);
    EXPECT_FLOAT_EQ(r.y, y);
    EXPECT_FLOAT_EQ(r.width, w);
    EXPECT_FLOAT_EQ(r.height, h);
}

// Lists the y values in child order, which is the sort key in modes 1 and 2.
std::vector<float> ys(const ContainerNode& c) {
    std::vector<float> out;
    for (DisplayNode* n : c.children)
        out.push_back(n->y);
    return out;
}

// The fixture owns the nodes through nodes_, while the tests work with raw pointers. Parent, child
// and mask links do not own anything here.
class DisplayNodeTest : public ::testing::Test {
protected:
    void SetUp() override { DisplayList::init(); }
    void TearDown() override {
        // Nodes go before the list is destroyed, because their destructors still take them out of
        // the id table and unlink them from other nodes.
        nodes_.clear();
        DisplayList::destroy();
    }
    // The returned pointer stays valid until its entry in nodes_ is reset. Tests destroy a node
    // early that way, and the entry remains as null.
    template <class T = ContainerNode> T* make() {
        auto* n = new T();
        nodes_.emplace_back(n);
        return n;
    }
    std::vector<std::unique_ptr<DisplayNode>> nodes_;
};

TEST(MatrixTest, ConcatInvertAndBounds) {
    // m1 scales by 2 and 3 and moves by (10, 20); m2 is a quarter turn that moves by (5, 6). The
    // combined translation is 2 * 5 + 10 = 20 and 3 * 6 + 20 = 38.
    Matrix m1{2, 0, 0, 3, 10, 20};
    Matrix m2{0, 1, -1, 0, 5, 6};
    // m2 first, then m1: (x, y) -> m1(m2(x, y)).
    Matrix c = Matrix::concat(m1, m2);
    expectMatrix(c, {0, 3, -2, 0, 20, 38});
    float x, y;
    // x is 0 * 1 - 2 * 2 + 20 = 16 and y is 3 * 1 + 0 * 2 + 38 = 41.
    c.apply(1, 2, x, y);
    EXPECT_FLOAT_EQ(x, 16);
    EXPECT_FLOAT_EQ(y, 41);

    expectMatrix(Matrix::concat(c, c.inverted()), {1, 0, 0, 1, 0, 0});
    // The translation is undone in scaled units: -6 / 2 = -3 and -8 / 4 = -2.
    expectMatrix(Matrix{2, 0, 0, 4, 6, 8}.inverted(), {0.5f, 0, 0, 0.25f, -3, -2});
    // Singular: zero when axis-aligned, identity otherwise.
    expectMatrix(Matrix{0, 0, 0, 4, 6, 8}.inverted(), {0, 0, 0, 0, 0, 0});
    // The determinant is 1 * 4 - 2 * 2 = 0, and b and c are not 0, so this takes the identity
    // case.
    expectMatrix(Matrix{1, 2, 2, 4, 6, 8}.inverted(), {1, 0, 0, 1, 0, 0});

    // Scale 0 at (3, 4) and (3.5, 4): empty integer boxes.
    expectRect(Matrix{0, 0, 0, 0, 3, 4}.transformBounds({0, 0, 10, 10}), 3, 4, 0, 0);
    // The box grows outward to whole numbers: 3.5 goes down to 3 on the left and up to 4 on the
    // right, giving width 1, while y is already whole and gives height 0.
    expectRect(Matrix{0, 0, 0, 0, 3.5f, 4}.transformBounds({0, 0, 10, 10}), 3, 4, 1, 0);
    // A quarter turn sends (x, y) to (-y, x), so y from 0 to 5 becomes x from -5 to 0, and width
    // and height trade places.
    expectRect(Matrix{0, 1, -1, 0, 0, 0}.transformBounds({0, 0, 10, 5}), -5, 0, 5, 10);
    // NaN never reaches an int conversion.
    float nan = std::numeric_limits<float>::quiet_NaN();
    expectRect(Matrix{nan, 0, 0, nan, 0, 0}.transformBounds({0, 0, 1, 1}), 0, 0, 0, 0);

    // One unit is added on each side: the left edge is 2 - 1 = 1, the width 4 + 2 = 6, and the
    // area 6 * 7 = 42.
    PaddedBounds p = Matrix{}.transformBoundsPadded({2, 3, 4, 5});
    EXPECT_FLOAT_EQ(p.left, 1);
    EXPECT_FLOAT_EQ(p.top, 2);
    EXPECT_FLOAT_EQ(p.width, 6);
    EXPECT_FLOAT_EQ(p.area, 42);
    // An empty box keeps area 0; padding it first would have given 2 * 7 = 14.
    EXPECT_FLOAT_EQ(Matrix{}.transformBoundsPadded({2, 3, 0, 5}).area, 0);

    Matrix pre{1, 0, 0, 1, 5, 5};
    // The given matrix acts on a point before the existing one, so the translation is 1 + 5 = 6.
    // The opposite order would give 2 * 5 + 1 = 11.
    pre.prepend(2, 0, 0, 2, 1, 1);
    expectMatrix(pre, {2, 0, 0, 2, 6, 6});
}

TEST_F(DisplayNodeTest, RotationSkewAndSetMatrix) {
    auto* n = make();
    n->setX(7);
    n->setY(8);
    // Rotation is stored as two equal skew angles in radians, and the matrix is built from those.
    // setSkewX below therefore changes one axis and leaves the other at 90 degrees.
    n->setRotation(90);
    EXPECT_NEAR(n->skewX, kPi / 2, 1e-6f);
    EXPECT_NEAR(n->skewY, kPi / 2, 1e-6f);
    expectMatrix(n->getMatrix(), {0, 1, -1, 0, 7, 8});
    EXPECT_TRUE(n->hasTransform);

    n->setSkewX(10);
    EXPECT_NEAR(n->skewX, 10 * kPi / 180, 1e-6f);
    EXPECT_NEAR(n->skewY, kPi / 2, 1e-6f);

    // Angles are wrapped into the range from -180 to 180 degrees before conversion: 200 - 360 =
    // -160 and -190 + 360 = 170. The degrees field keeps the number as it was given.
    struct {
        float in, radians;
    } skews[] = {{200, -160}, {360, 0}, {-190, 170}, {45, 45}};
    for (auto s : skews) {
        n->setSkewX(s.in);
        EXPECT_NEAR(n->skewX, s.radians * kPi / 180, 1e-5f) << s.in;
        EXPECT_FLOAT_EQ(n->skewXDeg, s.in);
    }

    // This matrix could equally be read as a half turn. The decomposition picks two negative
    // scales with no rotation, and code reading the parts back depends on that choice.
    n->setMatrix(-1, 0, 0, -1, 5, 6);
    EXPECT_FLOAT_EQ(n->scaleX, -1);
    EXPECT_FLOAT_EQ(n->scaleY, -1);
    EXPECT_NEAR(n->skewX, 0, 1e-6f);
    EXPECT_NEAR(n->skewY, 0, 1e-6f);
    EXPECT_NEAR(n->rotation, 0, 1e-5f);
    EXPECT_FLOAT_EQ(n->x, 5);
    EXPECT_FLOAT_EQ(n->y, 6);
    expectMatrix(n->getMatrix(), {-1, 0, 0, -1, 5, 6});

    // A rotated and scaled matrix decomposes into what rebuilds it.
    float c = std::cos(0.5f), s = std::sin(0.5f);
    // The columns have lengths 2 and 3 and share the angle 0.5 rad, about 28.65 degrees.
    n->setMatrix(2 * c, 2 * s, -3 * s, 3 * c, 1, 2);
    EXPECT_NEAR(n->scaleX, 2, 1e-5f);
    EXPECT_NEAR(n->scaleY, 3, 1e-5f);
    EXPECT_NEAR(n->rotation, 0.5f * 180 / kPi, 1e-3f);
    // Marking the matrix dirty makes getMatrix rebuild it from scale, skew and position, so the
    // check covers the decomposition and not just the values passed in.
    n->matrixDirty = true;
    expectMatrix(n->getMatrix(), {2 * c, 2 * s, -3 * s, 3 * c, 1, 2});
}

TEST_F(DisplayNodeTest, GlobalMatrixWithAnchorsAndViewRects) {
    auto* parent = make();
    auto* child = make();
    parent->setX(100);
    parent->setScaleX(2);
    parent->addChildAt(child, -1);
    // The child sits at (0, 0) in its parent, so its content point (10, 10) lands there and then
    // goes through the parent: 2 * 0 + 100 = 100.
    child->setAnchorX(10);
    child->setAnchorY(10);
    float x, y;
    // The anchor point of the content lands on the node's position.
    child->getGlobalMatrix().apply(10, 10, x, y);
    EXPECT_FLOAT_EQ(x, 100);
    EXPECT_FLOAT_EQ(y, 0);
    // The inverse trip must undo the anchor as well as the matrices, which brings (100, 0) back to
    // (10, 10).
    child->globalToLocalPoint(100, 0, x, y);
    EXPECT_FLOAT_EQ(x, 10);
    EXPECT_FLOAT_EQ(y, 10);

    auto* viewed = make();
    // A view rectangle scrolls the content: its corner (5, 5) is drawn at the node's origin.
    viewed->setViewRect(5, 5, 20, 20);
    viewed->getGlobalMatrix().apply(5, 5, x, y);
    EXPECT_FLOAT_EQ(x, 0);
    EXPECT_FLOAT_EQ(y, 0);

    // A parent's anchor moves its children too.
    parent->setAnchorX(1);
    child->setAnchorX(0);
    child->setAnchorY(0);
    // The parent's anchor is subtracted before its scale applies: (0 - 1) * 2 + 100 = 98.
    child->getGlobalMatrix().apply(0, 0, x, y);
    EXPECT_FLOAT_EQ(x, 98);
}

TEST_F(DisplayNodeTest, DirtyMarksWalkUpAndStopAtTheFirstStaleAncestor) {
    auto* top = make();
    auto* mid = make();
    auto* leaf = make();
    auto* masked = make();
    top->addChildAt(mid, 0);
    mid->addChildAt(leaf, 0);
    // The masked node is not an ancestor of the leaf, so a change to the leaf has to reach it
    // through the mask link.
    masked->setMask(leaf);
    for (DisplayNode* n : {top, mid, leaf, masked})
        n->cacheStale = false;

    leaf->setX(3); // transform change: own cache stays valid
    EXPECT_FALSE(leaf->cacheStale);
    EXPECT_TRUE(mid->cacheStale);
    EXPECT_TRUE(top->cacheStale);
    EXPECT_TRUE(masked->cacheStale);

    for (DisplayNode* n : {top, mid, leaf, masked})
        n->cacheStale = false;
    // Setting the flag by hand, with top left fresh, builds a state that shows where the walk
    // ends. The early stop relies on a stale node's ancestors having been marked already when it
    // became stale.
    mid->cacheStale = true;
    // A clip changes the leaf's own picture, unlike a move, so its own cache becomes stale too.
    leaf->setClipRect(0, 0, 1, 1);
    EXPECT_TRUE(leaf->cacheStale);
    EXPECT_FALSE(top->cacheStale) << "the walk stops at an ancestor already stale";
}

TEST_F(DisplayNodeTest, ChildrenInsertReparentRefuseCyclesAndCheckSwaps) {
    auto* a = make();
    auto* b = make();
    auto* c = make();
    auto* d = make();
    a->addChildAt(b, 0);
    a->addChildAt(c, 7);  // past the end: appended
    a->addChildAt(d, -1); // appended
    ASSERT_EQ(a->children, (std::vector<DisplayNode*>{b, c, d}));
    EXPECT_EQ(b->depth, 1);

    // A node under its own child, or under itself, would make a cycle.
    EXPECT_FALSE(b->addChildAt(a, 0));
    EXPECT_FALSE(a->addChildAt(a, 0));
    EXPECT_EQ(a->parent, nullptr);

    // Adding a parented node takes it from its former parent.
    EXPECT_TRUE(b->addChildAt(d, 0));
    EXPECT_EQ(a->children, (std::vector<DisplayNode*>{b, c}));
    EXPECT_EQ(d->parent, b);
    // Depth counts the links up to the top: a is 0, b is 1, so d under b is 2.
    EXPECT_EQ(d->depth, 2);

    // Two children remain, so index 2 is one past the end. Both bad calls leave the order alone.
    EXPECT_FALSE(a->swapChildren(0, 2));
    EXPECT_FALSE(a->swapChildren(-1, 0));
    EXPECT_TRUE(a->swapChildren(0, 1));
    EXPECT_EQ(a->children, (std::vector<DisplayNode*>{c, b}));

    // Destroying a child takes it out of the list; destroying a container
    // leaves its children parentless, not destroyed.
    std::int32_t cid = c->id;
    // reset destroys the node but keeps the entry in the vector, so the loop can go on safely
    // without leaving at the match.
    for (auto& p : nodes_)
        if (p.get() == c)
            p.reset();
    EXPECT_EQ(DisplayList::node(cid), nullptr);
    EXPECT_EQ(a->children, (std::vector<DisplayNode*>{b}));
    for (auto& p : nodes_)
        if (p.get() == b)
            p.reset();
    // The node d survives because nodes_ owns it. It loses its parent pointer, which would
    // otherwise dangle, and its depth returns to 0.
    EXPECT_EQ(d->parent, nullptr);
    EXPECT_EQ(d->depth, 0);
}

TEST_F(DisplayNodeTest, SortModesAndRepositioning) {
    auto* box = make();
    std::vector<DisplayNode*> kids;
    // Two children share the key 2, so the handling of equal keys can be seen.
    for (float y : {1.0f, 2.0f, 2.0f, 3.0f}) {
        auto* k = make();
        k->setY(y);
        box->addChildAt(k, -1);
        kids.push_back(k);
    }
    // Mode 1 keeps the children ascending by y, and from here on each setY moves the child to its
    // place at once.
    box->setSortMode(1);
    kids[3]->setY(2); // equal keys: stays after the others
    EXPECT_EQ(box->children.back(), kids[3]);
    kids[3]->setY(3);
    kids[0]->setY(2.5f); // moves to just before the child at 3
    EXPECT_EQ(ys(*box), (std::vector<float>{2, 2, 2.5f, 3}));
    EXPECT_EQ(box->children[2], kids[0]);
    kids[0]->setY(0);
    EXPECT_EQ(box->children.front(), kids[0]);

    // Mode 2 is the descending order by y.
    box->setSortMode(2);
    EXPECT_EQ(ys(*box), (std::vector<float>{3, 2, 2, 0}));
    auto* late = make();
    late->setY(2.5f);
    // The index 0 is overridden by the sort: 2.5 belongs between 3 and 2, so the new child ends up
    // second.
    box->addChildAt(late, 0); // insertion repositions in sorted modes
    EXPECT_EQ(ys(*box), (std::vector<float>{3, 2.5f, 2, 2, 0}));

    // Sort values, with NaN kept harmless.
    box->setSortMode(0);
    float values[] = {3, std::numeric_limits<float>::quiet_NaN(), 1, 2, 0};
    // The field is written directly, without the setter, and in mode 0, so that nothing reorders
    // the children while the loop indexes them.
    for (std::size_t i = 0; i < box->children.size(); i++)
        box->children[i]->sortValue = values[i];
    // Mode 3 sorts ascending by sortValue and places NaN last: 0, 1, 2, 3, NaN. NaN needs its own
    // rule because it compares false with everything, which breaks the ordering that standard
    // sorts require.
    box->setSortMode(3);
    EXPECT_FLOAT_EQ(box->children[0]->sortValue, 0);
    EXPECT_FLOAT_EQ(box->children[3]->sortValue, 3);
    EXPECT_TRUE(std::isnan(box->children[4]->sortValue));
    box->setSortMode(0);
    box->setSortBySortValue(true);
    // The child that held 0 now has 10. Its parent re-sorts to 1, 2, 3, 10, NaN, so it is found at
    // index 3 although the mode is 0.
    box->children[0]->setSortValue(10); // re-sorts the parent
    EXPECT_FLOAT_EQ(box->children[3]->sortValue, 10);
}

TEST_F(DisplayNodeTest, MaskLinksStayConsistentOnBothSides) {
    auto* n = make();
    auto* m1 = make();
    auto* m2 = make();
    // The link is stored twice, as mask on the node and maskedNode on the mask, and whatever
    // changes one side has to update the other.
    n->setMask(m1);
    EXPECT_EQ(n->mask, m1);
    EXPECT_EQ(m1->maskedNode, n);
    n->setMask(m2); // the former mask is released
    EXPECT_EQ(m1->maskedNode, nullptr);
    EXPECT_EQ(m2->maskedNode, n);

    auto* other = make();
    // Taking a mask that is in use detaches it from its former node first, so n ends up with none.
    other->setMask(m2); // a mask serves one node
    EXPECT_EQ(n->mask, nullptr);
    EXPECT_EQ(m2->maskedNode, other);

    for (auto& p : nodes_)
        if (p.get() == m2)
            p.reset();
    EXPECT_EQ(other->mask, nullptr);
    n->setMask(m1);
    // The destructor clears the link in this direction as well: here the masked node goes and its
    // mask is left behind.
    for (auto& p : nodes_)
        if (p.get() == n)
            p.reset();
    EXPECT_EQ(m1->maskedNode, nullptr);
    other->setMask(nullptr);
    EXPECT_EQ(other->mask, nullptr);
}

TEST_F(DisplayNodeTest, BoundsUniteChildrenAndAddFilterPadding) {
    auto* box = make();
    auto* a = make<MeasuredContainerNode>();
    box->addChildAt(a, -1);
    // Neither container has content of its own yet, so the bounds are empty.
    EXPECT_EQ(box->measure().width, 0);

    // Content of the children: mesh and bitmap children of a measured box.
    DisplayList* list = DisplayList::current();
    // The caller holds a reference here and gives it back with release at the end of the test.
    BitmapDataRef* ref = list->createBitmapData();
    auto* bm = make<BitmapNode>();
    const float region[11] = {0, 0, 20, 20, 0, 0, 20, 20, 64, 64, 0};
    bm->setRegion(region);
    bm->setBitmapData(ref->entry->id);
    bm->setX(10);
    a->addChildAt(bm, -1);
    expectRect(a->measure(), 10, 0, 20, 20);
    // Adding or removing children makes the measured box stale.
    auto* bm2 = make<BitmapNode>();
    bm2->setRegion(region);
    bm2->setBitmapData(ref->entry->id);
    bm2->setY(30);
    a->addChildAt(bm2, -1);
    // The two bitmaps cover (10, 0) to (30, 20) and (0, 30) to (20, 50), so the union is 30 by 50
    // from the origin. A box cached from the first measure would still say 20 by 20.
    expectRect(a->measure(), 0, 0, 30, 50);
    a->removeChild(bm);
    expectRect(a->measure(), 0, 30, 20, 20);

    box->setAnchorX(0);
    a->setX(5);
    // The inner box's bounds are carried through its own x of 5 into the outer box.
    expectRect(box->measure(), 5, 30, 20, 20);

    FilterRecord pad;
    pad.setPadding(4, 4, 4, 4);
    auto* plain = make<BitmapNode>();
    plain->setWidth(10);
    plain->setHeight(10);
    // The id 999 matches no filter and must not disturb the bounds. The padding of 4 on each side
    // turns 10 by 10 into 18 by 18 starting at -4.
    std::int32_t ids[] = {pad.id, 999};
    plain->setFilters(ids, 2);
    expectRect(plain->measure(), -4, -4, 18, 18);
    ref->release();
}

TEST_F(DisplayNodeTest, NineSliceQuads) {
    auto* bm = make<BitmapNode>();
    BitmapDataRef* ref = DisplayList::current()->createBitmapData();
    EXPECT_EQ(bm->getWidth(), 0) << "no bitmap data: natural size 0";
    const float region[11] = {0, 0, 30, 30, 0, 0, 30, 30, 128, 128, 0};
    bm->setRegion(region);
    bm->setBitmapData(ref->entry->id);
    EXPECT_EQ(bm->getWidth(), 30);
    // The centre size of 0 is treated as 1 source pixel, so the right and bottom parts keep 30 -
    // 10 - 1 = 19 pixels.
    bm->setGrid(10, 10, 0, 0);
    bm->setWidth(100);
    bm->setHeight(60);
    bm->buildGridQuads();
    ASSERT_EQ(bm->gridQuadCount, 9);
    EXPECT_FALSE(bm->gridStale);
    // Middle column and row: 100 - 10 - 19 and 60 - 10 - 19.
    const Quad& mid = bm->gridQuads[4];
    EXPECT_FLOAT_EQ(mid.v[0], 10); // source x
    EXPECT_FLOAT_EQ(mid.v[2], 1);  // source width
    EXPECT_FLOAT_EQ(mid.v[4], 10); // destination x
    EXPECT_FLOAT_EQ(mid.v[6], 71);
    EXPECT_FLOAT_EQ(mid.v[7], 31);
    // The last piece starts where the middle ends, at 10 + 71 = 81 and 10 + 31 = 41, and keeps its
    // source size of 19. The 128 is the texture width taken from the region.
    const Quad& last = bm->gridQuads[8];
    EXPECT_FLOAT_EQ(last.v[4], 81);
    EXPECT_FLOAT_EQ(last.v[5], 41);
    EXPECT_FLOAT_EQ(last.v[6], 19);
    EXPECT_FLOAT_EQ(last.v[8], 128);

    // The fixed parts need 10 + 19 = 29 in each direction, more than the 20 available, so one quad
    // stretches the whole 30 pixel source instead.
    bm->setWidth(20);
    bm->setHeight(20);
    bm->buildGridQuads();
    ASSERT_EQ(bm->gridQuadCount, 1);
    EXPECT_FLOAT_EQ(bm->gridQuads[0].v[6], 20);
    EXPECT_FLOAT_EQ(bm->gridQuads[0].v[2], 30);
    ref->release();
}

TEST_F(DisplayNodeTest, MeshesStageMembershipAndMaskMatrix) {
    BitmapDataRef* ref = DisplayList::current()->createBitmapData();
    auto* measured = make<MeasuredContainerNode>();
    auto* mesh = make<MeshNode>();
    measured->addChildAt(mesh, -1);
    // Source size (20 by 10) and full size (40 by 20) differ on purpose, so a mesh width of 20 can
    // come from the source size alone.
    const float region[11] = {0, 0, 20, 10, 2, 3, 40, 20, 64, 64, 0};
    mesh->setRegion(region);
    EXPECT_EQ(mesh->getWidth(), 0);
    mesh->setBitmapData(ref->entry->id);
    EXPECT_EQ(mesh->getWidth(), 20) << "a mesh's natural size is its source size";
    // Vertices are x, y pairs: x runs from -4 to 6 and y from 1 to 9, giving a 10 by 8 box.
    const float verts[] = {-4, 1, 6, 1, 6, 9};
    mesh->setList(MeshNode::VERTICES, verts, 6);
    auto content = [&] {
        DisplayRect r;
        measured->measureContent(r);
        return r;
    };
    expectRect(content(), -4, 1, 10, 8);
    mesh->setMatrix(1, 0, 0, 1, 10, 0); // a mesh's matrix makes the box stale
    expectRect(content(), 6, 1, 10, 8);
    // The whole bounds add the mesh's own (0, 0, 20, 10) at x = 10.
    expectRect(measured->measure(), 6, 0, 24, 10);

    // The requested size equals the full size of 40 by 20, so the scale is 1 and the offset and
    // source width reach the draw record unchanged.
    mesh->setWidth(40);
    mesh->setHeight(20);
    mesh->prepareDraw();
    ASSERT_EQ(mesh->drawRecords.size(), 1u);
    const Quad& q = mesh->drawRecords[0].quad;
    EXPECT_EQ(mesh->drawRecords[0].bitmapDataId, ref->entry->id);
    EXPECT_FLOAT_EQ(q.v[4], 2);  // offset x times 40 / 40
    EXPECT_FLOAT_EQ(q.v[6], 20); // source width times 1
    // prepareDraw clears the flag once its records match the geometry.
    EXPECT_FALSE(mesh->geometryChanged);

    // Adding a subtree to the stage reaches every level, and bitmaps register
    // with their data.
    auto* stage = make();
    // The flag is set by hand because a node made directly is not the list's root. Adding a
    // subtree passes it down.
    stage->onStage = true;
    auto* mid = make();
    auto* bm = make<BitmapNode>();
    bm->setBitmapData(ref->entry->id);
    mid->addChildAt(bm, -1);
    stage->addChildAt(mid, -1);
    EXPECT_TRUE(bm->onStage);
    EXPECT_EQ(ref->entry->users, (std::vector<std::int32_t>{bm->id}));
    // Removal undoes both effects for the whole subtree: the bitmap leaves the stage and its id
    // leaves the data's user list.
    stage->removeChild(mid);
    EXPECT_FALSE(bm->onStage);
    EXPECT_TRUE(ref->entry->users.empty());

    // The mask's matrix relative to the masked node.
    auto* masked = make();
    auto* maskNode = make();
    masked->setX(10);
    maskNode->setX(15);
    maskNode->setScaleX(2);
    masked->setMask(maskNode);
    // The result is the mask's global matrix seen from the masked node: x is 15 - 10 = 5, and the
    // scale of 2 stays.
    Matrix r = maskNode->getMaskMatrix(masked, maskNode->getGlobalMatrix());
    expectMatrix(r, {2, 0, 0, 1, 5, 0});
    ref->release();
}

TEST_F(DisplayNodeTest, BadNumbersStayHarmless) {
    float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    auto* box = make();
    auto* child = make<BitmapNode>();
    box->addChildAt(child, -1);
    child->setMatrix(nan, nan, nan, nan, nan, nan);
    child->setWidth(inf);
    child->setHeight(nan);
    child->setRotation(nan);
    child->setSkewX(inf);
    float x = 0, y = 0;
    // The matrix being inverted is full of NaN. The result is not checked; the call just has to
    // return.
    child->globalToLocalPoint(1, 2, x, y);
    DisplayRect r = box->measure();
    // Written as a negated comparison so that a width of 0 and a NaN width both pass.
    EXPECT_FALSE(r.width > 0) << "a NaN child adds nothing";
    box->setSortMode(1);
    child->setY(nan);
    auto* other = make();
    other->setY(1);
    // The sorted insertion has to compare against a NaN key. The resulting order is left open;
    // what counts is that neither child is lost or duplicated.
    box->addChildAt(other, -1);
    EXPECT_EQ(box->children.size(), 2u);

    auto* bm = make<BitmapNode>();
    bm->setGrid(nan, nan, nan, nan);
    bm->buildGridQuads();
    // Nine is the full grid, so a NaN grid must not produce more quads than that.
    EXPECT_LE(bm->gridQuadCount, 9);
}

TEST(DisplayTickerTest, TickersMayLeaveWhileTicking) {
    struct Counter : DisplayTicker {
        int ticks = 0;
        float last = 0;
        bool leave = false;
        void tick(float dt) override {
            ticks++;
            last = dt;
            if (leave) {
                auto& list = DisplayList::tickers();
                // The ticker removes itself from the list that tickAll is going through at that
                // moment, so tickAll must not rely on iterators or a size taken before the call.
                list.erase(std::find(list.begin(), list.end(), this));
            }
        }
    } a, b;
    b.leave = true;
    DisplayList::tickers().push_back(&a);
    DisplayList::tickers().push_back(&b);
    // Both tickers run in this pass and b leaves during it. The second pass reaches a alone, hence
    // 2 ticks against 1.
    DisplayList::tickAll(0.5f);
    DisplayList::tickAll(0.25f);
    EXPECT_EQ(a.ticks, 2);
    EXPECT_FLOAT_EQ(a.last, 0.25f);
    EXPECT_EQ(b.ticks, 1);
    // The tickers are locals while the list is static, so it must be emptied before they go out of
    // scope or it would keep a pointer to a.
    DisplayList::tickers().clear();
}

} // namespace
