// The renderer drawing on a real headless GL context: sprites, render-buffer
// targets shown upright, scissor and stencil clipping, blend modes, filters,
// and bad command buffers, read-backs and textures refused without harm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "RendererFixture.h"
#include "engine/display/RenderBuffer.h"
#include "engine/graphics/webgl/WebGLObjects.h"
#include "engine/graphics/webgl/WebGLRenderingContext.h"

using namespace rendertest;

namespace {

using OpenGLRendererTest = RendererGLTest;

// The image has a red, green, blue and white quadrant, in reading order. Drawn at twice its size,
// each quadrant covers 16 x 16 pixels, so the first four probes hit one colour each. The second
// sprite shows only the green region and, with no size set, covers 8 x 8 pixels from (50, 10);
// (54, 22) lies below it and (45, 14) to its left.
TEST_F(OpenGLRendererTest, SpritesShowTheirRegionScaledAndPlaced) {
    const std::int32_t data = bitmapData(quadrantImage(16, 16));
    BitmapNode* whole = bitmap(data, 0, 0, 16, 16, 16, 16);
    whole->setWidth(32);
    whole->setHeight(32);
    add(stage(), whole);
    BitmapNode* green = bitmap(data, 8, 0, 8, 8, 16, 16);
    green->setX(50);
    green->setY(10);
    add(stage(), green);
    render();
    struct Case {
        int x, y;
        Pixels expected;
    } cases[] = {
        {4, 4, rgba(255, 0, 0, 255)},       {28, 4, rgba(0, 255, 0, 255)},  {4, 28, rgba(0, 0, 255, 255)},
        {28, 28, rgba(255, 255, 255, 255)}, {54, 14, rgba(0, 255, 0, 255)}, {54, 22, rgba(0, 0, 0, 0)},
        {45, 14, rgba(0, 0, 0, 0)},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(near(pixel(c.x, c.y), c.expected, 2))
            << c.x << "," << c.y << ": " << str(pixel(c.x, c.y));
    // Neighbouring quads with the same texture go into one draw call, even though they show
    // different regions at different scales.
    EXPECT_EQ(renderer_->lastDrawCalls(), 1) << "both sprites share one texture";
    EXPECT_TRUE(renderer_->lastExecutionOk());
}

// Draws the image into a 16 x 16 render buffer, then shows that buffer as a bitmap at (20, 20). GL
// counts rows from the bottom, so a missing flip would swap red and blue: (23, 23) is local (3, 3)
// and must be red, (23, 33) is local (3, 13) and must be blue.
TEST_F(OpenGLRendererTest, ARenderBufferShownAsBitmapDataIsUpright) {
    const std::int32_t data = bitmapData(quadrantImage(16, 16));
    BitmapNode* source = bitmap(data, 0, 0, 16, 16, 16, 16);
    auto* rb = new RenderBuffer();
    renderer_->activeBuffer(rb->id, 16, 16);
    render(source);
    // Buffer id 0 sends drawing back to the screen; without this the stage below would be drawn
    // into the buffer it is meant to show.
    renderer_->activeBuffer(0, 0, 0);
    BitmapNode* shown = bitmap(renderBufferData(rb->id), 0, 0, 16, 16, 16, 16);
    shown->setX(20);
    shown->setY(20);
    add(stage(), shown);
    render();
    EXPECT_TRUE(near(pixel(23, 23), rgba(255, 0, 0, 255), 2)) << str(pixel(23, 23));
    EXPECT_TRUE(near(pixel(23, 33), rgba(0, 0, 255, 255), 2)) << str(pixel(23, 33));
    EXPECT_TRUE(near(pixel(33, 23), rgba(0, 255, 0, 255), 2)) << str(pixel(33, 23));
    // The source node was rendered directly and never added to the stage, so the test deletes it
    // itself.
    delete source;
}

TEST_F(OpenGLRendererTest, ClipRectanglesCutBothByScissorAndByStencil) {
    const std::int32_t data = bitmapData(solidImage(4, 4, 255, 0, 0));
    // Scissor: an axis-aligned clip.
    auto* scissored = new ContainerNode();
    scissored->setX(10);
    scissored->setY(10);
    // The child is 40 x 40, but the clip keeps only pixels 10 to 29 on both axes: (28, 28) is red
    // while (32, 12) and (12, 32) stay empty.
    scissored->setClipRect(0, 0, 20, 20);
    BitmapNode* a = bitmap(data, 0, 0, 4, 4, 4, 4);
    a->setWidth(40);
    a->setHeight(40);
    scissored->addChildAt(a, 0);
    add(stage(), scissored);
    // Stencil: a clip nested in a clip; the sibling after it must land where
    // it belongs (the draw offset comes back after the pop).
    auto* outer = new ContainerNode();
    outer->setX(60);
    outer->setY(10);
    outer->setClipRect(0, 0, 60, 60);
    auto* inner = new ContainerNode();
    inner->setX(5);
    inner->setY(5);
    // The inner clip starts at (60 + 5, 10 + 5) and is 10 wide and high, so pixels 65 to 74 across
    // and 15 to 24 down remain. (74, 24) is its last pixel; (76, 16) and (66, 26) are inside the
    // outer clip but outside this one.
    inner->setClipRect(0, 0, 10, 10);
    BitmapNode* b = bitmap(data, 0, 0, 4, 4, 4, 4);
    b->setWidth(40);
    b->setHeight(40);
    inner->addChildAt(b, 0);
    outer->addChildAt(inner, 0);
    BitmapNode* after = bitmap(data, 0, 0, 4, 4, 4, 4);
    // Inside the outer clip only, this lands at (60 + 40, 10 + 40) = (100, 50). If the inner
    // container's offset of 5 were left over after the pop, (101, 51) would be missed.
    after->setX(40);
    after->setY(40);
    outer->addChildAt(after, 1);
    add(stage(), outer);
    render();
    struct Case {
        int x, y;
        bool red;
    } cases[] = {
        {12, 12, true},  {28, 28, true},  {32, 12, false}, {12, 32, false}, // scissor
        {66, 16, true},  {74, 24, true},  {76, 16, false}, {66, 26, false}, // stencil
        {101, 51, true}, {98, 48, false},                                   // after the nested clip
    };
    for (const Case& c : cases)
        EXPECT_TRUE(near(pixel(c.x, c.y), c.red ? rgba(255, 0, 0, 255) : rgba(0, 0, 0, 0), 2))
            << c.x << "," << c.y << ": " << str(pixel(c.x, c.y));
}

// Two independent checks in one frame. Additive blending of (200, 0, 0) and (0, 100, 0) must give
// (200, 100, 0), where normal blending would let the opaque green hide the red. The colour
// transform must turn a red sprite black, showing that the uniform values reach the filter's
// program.
TEST_F(OpenGLRendererTest, AddBlendAndColourTransformFilter) {
    const std::int32_t red = bitmapData(solidImage(4, 4, 200, 0, 0));
    const std::int32_t green = bitmapData(solidImage(4, 4, 0, 100, 0));
    BitmapNode* under = bitmap(red, 0, 0, 4, 4, 4, 4);
    under->setWidth(20);
    under->setHeight(20);
    add(stage(), under);
    BitmapNode* over = bitmap(green, 0, 0, 4, 4, 4, 4);
    over->setWidth(20);
    over->setHeight(20);
    over->setBlendMode(1);
    add(stage(), over);
    // A zero matrix with colorAdd (0, 0, 0, 1): opaque black.
    auto* filter = new FilterRecord();
    filter->kind = FilterRecord::KIND_COLOR_TRANSFORM;
    filter->setUniformNames("matrix colorAdd ");
    // Uniform data is a flat list in the order of the names, each uniform as its count followed by
    // its values: 16 and sixteen zeros for matrix, then 4 and four values for colorAdd. Hence the
    // resize to 17, which is the count plus the matrix.
    std::vector<double> values = {16};
    values.resize(17, 0.0);
    values.insert(values.end(), {4, 0, 0, 0, 1});
    ASSERT_TRUE(filter->setUniformData(values.data(), values.size()));
    BitmapNode* black = bitmap(red, 0, 0, 4, 4, 4, 4);
    black->setX(40);
    black->setWidth(20);
    black->setHeight(20);
    const std::int32_t ids[] = {filter->id};
    black->setFilters(ids, 1);
    add(stage(), black);
    render();
    EXPECT_TRUE(near(pixel(10, 10), rgba(200, 100, 0, 255), 2)) << str(pixel(10, 10));
    EXPECT_TRUE(near(pixel(50, 10), rgba(0, 0, 0, 255), 2)) << str(pixel(50, 10));
    // The node stays on the stage after the test body, so it has to let go of the filter before
    // the filter is deleted.
    black->setFilters(nullptr, 0);
    delete filter;
}

// Each case records a proper frame with one quad, appends words that break one rule of the command
// format, and expects execution to stop with a logged error. The rules cover known opcodes,
// complete operands, counts within what was uploaded, and uploads within the vertex array. One
// quad is uploaded, so a draw of 5000 reaches far past it.
TEST_F(OpenGLRendererTest, MalformedCommandBuffersStopWithAnError) {
    const std::int32_t data = bitmapData(solidImage(4, 4, 255, 0, 0));
    BitmapNode* b = bitmap(data, 0, 0, 4, 4, 4, 4);
    add(stage(), b);
    struct Case {
        const char* name;
        std::vector<std::int32_t> tail;
    } cases[] = {
        {"unknown opcode", {3, 1, 1}},
        {"opcode above the table", {99}},
        {"truncated draw", {1, data}},
        {"draw past the uploaded quads", {1, data, 5000, 0}},
        {"negative count", {1, data, -4, 0}},
        {"vertex upload past the array", {14, 1, Renderer::kVertexFloats + 5}},
    };
    for (const Case& c : cases) {
        // The frame is opened and closed by hand, not through render(), so that the extra words
        // can be pushed after the valid commands and before endFrame runs them.
        renderer_->beginFrame();
        renderer_->renderNode(stage(), Matrix{});
        for (std::int32_t w : c.tail)
            renderer_->commands.push(w);
        // Truncation: the frame's end is where the words stop.
        gfxtest::LogCapture log;
        renderer_->endFrame();
        EXPECT_FALSE(renderer_->lastExecutionOk()) << c.name;
        EXPECT_TRUE(log.contains("openGLRender")) << c.name;
    }
    // A well-formed frame afterwards draws normally.
    render();
    // The error must not stick: the flag and the GL state have to recover with the next good
    // frame.
    EXPECT_TRUE(renderer_->lastExecutionOk());
    EXPECT_TRUE(near(pixel(1, 1), rgba(255, 0, 0, 255), 2));
}

TEST_F(OpenGLRendererTest, ReadBackAndTexturesRefuseBadInput) {
    std::vector<std::uint8_t> small(15, 0);
    gfxtest::LogCapture log;
    // A 2 x 2 read needs 2 * 2 * 4 = 16 bytes, one more than the buffer has.
    EXPECT_FALSE(renderer_->getPixels(0, 0, 2, 2, small.data(), small.size()));
    EXPECT_FALSE(renderer_->getPixels(0, 0, -1, 2, small.data(), small.size()));
    // 65536 * 65536 * 4 is 2 to the power 34, which is 0 in 32-bit arithmetic and would then seem
    // to fit any buffer. The size therefore has to be worked out in a wider type or checked before
    // multiplying.
    EXPECT_FALSE(renderer_->getPixels(0, 0, 65536, 65536, small.data(), small.size()));
    // The accepted case fits exactly: 2 * 1 * 4 = 8 bytes.
    EXPECT_TRUE(renderer_->getPixels(0, 0, 2, 1, small.data(), 8));

    // An image id the image system does not hold: no texture, nothing drawn.
    BitmapDataRef* ref = list_->createBitmapData();
    ref->entry->setSource(BitmapDataEntry::SOURCE_IMAGE, 987654);
    refs_.push_back(ref);
    // Three ways to have no texture: an entry whose image cannot be found, a negative id, and an
    // id that no entry has.
    EXPECT_FALSE(renderer_->getTexture(ref->entry->id));
    EXPECT_FALSE(renderer_->getTexture(-1));
    EXPECT_FALSE(renderer_->getTexture(123456));
    add(stage(), bitmap(ref->entry->id, 0, 0, 4, 4, 4, 4));
    render();
    // A missing texture is not an execution error; the node is left out and the rest of the frame
    // still runs.
    EXPECT_TRUE(renderer_->lastExecutionOk());
    EXPECT_EQ(pixel(1, 1), rgba(0, 0, 0, 0));
}

// One white quad at half alpha gives 128 in every channel. A second draw of the same quad would
// raise that to about 192, and a lost quad would leave 0, so the exact value proves each sampled
// quad was drawn once.
TEST_F(OpenGLRendererTest, ManySegmentsAndAFlushDrawEveryQuadOnce) {
    const std::int32_t data = bitmapData(solidImage(4, 4, 255, 255, 255));
    // 17,000 quads: five upload segments and one mid-frame execution. Each
    // of the first 16384 covers one pixel of the screen, the rest lie off it;
    // half-transparent, so a quad drawn twice would show.
    auto* s = new ContainerNode();
    s->setAlpha(0.5f);
    add(stage(), s);
    for (int i = 0; i < 17000; i++) {
        BitmapNode* b = bitmap(data, 0, 0, 4, 4, 4, 4);
        b->setWidth(1);
        b->setHeight(1);
        // Quad i sits at column i % 128 and row i / 128, so quad 4096 is pixel (0, 32) and quad
        // 16383 is (127, 127). The pixel loop below uses the same formula.
        b->setX(i < 16384 ? static_cast<float>(i % 128) : -5.0f);
        b->setY(i < 16384 ? static_cast<float>(i / 128) : -5.0f);
        add(s, b);
    }
    // The counter runs on over the renderer's life, so only the difference belongs to this frame.
    const std::int32_t before = renderer_->executions;
    render();
    EXPECT_EQ(renderer_->executions - before, 2);
    // The samples sit on both sides of a multiple of 4096 and at the last quads on the screen,
    // where an error at a segment or flush boundary would show.
    for (int i : {0, 4095, 4096, 8200, 16381, 16382, 16383}) {
        const Pixels p = pixel(i % 128, i / 128);
        EXPECT_TRUE(near(p, rgba(128, 128, 128, 128), 2)) << i << ": " << str(p);
    }
}

} // namespace

namespace {

// Counts one opcode in the recorded commands by walking from command to command. len gives each
// command's length in words, the opcode included, and has to follow any change to the command
// format. It is meant for well-formed buffers only: entries of 0 mark codes without a length, on
// which the walk would not advance.
std::int32_t countOps(const RenderCommandBuffer& c, std::int32_t wanted) {
    static const int len[] = {3, 4, 2, 0, 4, 4, 5, 1, 1, 1, 2, 2, 4, 0,
                              3, 3, 0, 0, 0, 5, 4, 3, 3, 4, 4, 2, 3, 3};
    std::int32_t n = 0;
    // Word 0 holds the end of the used words, so the commands start at 1. Stepping by length keeps
    // an operand that happens to equal the wanted opcode from being counted.
    for (std::int32_t i = 1; i < c.intAt(0); i += len[c.intAt(i)])
        n += c.intAt(i) == wanted;
    return n;
}

// In the first frame the child is drawn into the container's target and the target onto the stage;
// in the second only the target is drawn, so DRAW falls from 1 to 0 while the picture stays the
// same. The child starts at x 10 + 4 = 14 and y 20, which leaves (12, 22) empty, and red above
// blue shows that the target is upright.
TEST_F(OpenGLRendererTest, ACachedContainerIsDrawnFromItsTargetUntilItChanges) {
    const std::int32_t data = bitmapData(quadrantImage(16, 16));
    auto* cached = new ContainerNode();
    cached->setX(10);
    cached->setY(20);
    BitmapNode* b = bitmap(data, 0, 0, 16, 16, 16, 16);
    b->setX(4);
    cached->addChildAt(b, 0);
    cached->setCacheEnabled(true);
    add(stage(), cached);
    for (int frame = 0; frame < 2; frame++) {
        render();
        const RenderCommandBuffer& c = renderer_->commands;
        EXPECT_EQ(countOps(c, RenderCommandBuffer::DRAW_TARGET), 1) << frame;
        EXPECT_EQ(countOps(c, RenderCommandBuffer::DRAW), frame == 0 ? 1 : 0)
            << "children drawn in frame " << frame;
        EXPECT_TRUE(near(pixel(16, 22), rgba(255, 0, 0, 255), 2)) << frame << ": " << str(pixel(16, 22));
        EXPECT_TRUE(near(pixel(16, 32), rgba(0, 0, 255, 255), 2)) << frame << ": " << str(pixel(16, 32));
        EXPECT_TRUE(near(pixel(26, 22), rgba(0, 255, 0, 255), 2)) << frame << ": " << str(pixel(26, 22));
        EXPECT_EQ(pixel(12, 22), rgba(0, 0, 0, 0)) << frame;
    }
    b->setX(8); // marks the container stale
    render();
    // The count is what proves the repaint. With the child at 8 the image now starts at x 18, so
    // (19, 22) lies just inside its new left edge.
    EXPECT_EQ(countOps(renderer_->commands, RenderCommandBuffer::DRAW), 1);
    EXPECT_TRUE(near(pixel(19, 22), rgba(255, 0, 0, 255), 2)) << str(pixel(19, 22));
}

TEST_F(OpenGLRendererTest, TileFillQuadBatchAndSmoothing) {
    const std::int32_t data = bitmapData(quadrantImage(2, 2));
    // A 2 x 2 frame tiled over 5 x 3: 6 quads, the last column and row cut.
    BitmapNode* tiled = bitmap(data, 0, 0, 2, 2, 2, 2);
    tiled->setFillMode(1);
    tiled->setWidth(5);
    tiled->setHeight(3);
    // Without smoothing each texel keeps its pure colour; interpolation would blend neighbours in
    // an image only two texels wide.
    tiled->smoothing = false;
    add(stage(), tiled);
    // A quad batch of two quads from the same texture.
    auto* batch = new QuadBatchNode();
    // Ten floats per quad: source rectangle, destination rectangle, texture size. The first puts
    // the red texel at x 0 to 3, the second the white one at 6 to 9. With the batch at x 20, (21,
    // 1) is red, (27, 2) is white and (25, 2) falls in the gap.
    const float quads[] = {0, 0, 1, 1, 0, 0, 4, 4, 2, 2, 1, 1, 1, 1, 6, 0, 4, 4, 2, 2};
    batch->setQuads(data, quads, 2);
    batch->smoothing = false;
    batch->setX(20);
    add(stage(), batch);
    render();
    // Both nodes turn smoothing off for the same texture, so one command is enough. The setting
    // stays with the texture, which is why the second render records none.
    EXPECT_EQ(countOps(renderer_->commands, RenderCommandBuffer::SMOOTHING), 1) << "recorded once";
    // Six tiles and two batch quads make 8 quads of four vertices each, so 32 is expected here.
    EXPECT_EQ(renderer_->vertices[0], 8 * 4.0f);
    struct Case {
        int x, y;
        Pixels expected;
    } cases[] = {
        {0, 0, rgba(255, 0, 0, 255)},      {1, 0, rgba(0, 255, 0, 255)}, {2, 0, rgba(255, 0, 0, 255)},
        {4, 0, rgba(255, 0, 0, 255)},      {5, 0, rgba(0, 0, 0, 0)},     {0, 1, rgba(0, 0, 255, 255)},
        {0, 2, rgba(255, 0, 0, 255)},      {0, 3, rgba(0, 0, 0, 0)},     {21, 1, rgba(255, 0, 0, 255)},
        {27, 2, rgba(255, 255, 255, 255)}, {25, 2, rgba(0, 0, 0, 0)},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(near(pixel(c.x, c.y), c.expected, 2))
            << c.x << "," << c.y << ": " << str(pixel(c.x, c.y));
    render();
    EXPECT_EQ(countOps(renderer_->commands, RenderCommandBuffer::SMOOTHING), 0) << "unchanged: not again";
}

// The renderer feeds the attributes, projectionVector and uSampler by name, while tint comes from
// the filter's own uniform data. White times (0, 1, 0.5) gives (0, 255, 128), so the colour shows
// that the custom program ran and received its values.
TEST_F(OpenGLRendererTest, ACustomFilterDrawsWithItsOwnProgramAndUniforms) {
    const std::int32_t data = bitmapData(solidImage(4, 4, 255, 255, 255));
    auto* filter = new FilterRecord();
    filter->kind = FilterRecord::KIND_CUSTOM;
    filter->setSources(R"(attribute vec2 aVertexPosition;
attribute vec2 aTextureCoord;
uniform vec2 projectionVector;
varying vec2 vTextureCoord;
void main(void) {
    gl_Position = vec4(aVertexPosition / projectionVector + vec2(-1.0, 1.0), 0.0, 1.0);
    vTextureCoord = aTextureCoord;
})",
                       R"(precision mediump float;
varying vec2 vTextureCoord;
uniform sampler2D uSampler;
uniform vec3 tint;
void main(void) {
    gl_FragColor = vec4(texture2D(uSampler, vTextureCoord).rgb * tint, 1.0);
})",
                       "tint ");
    // The leading 3 is the number of values that follow for tint, not part of the colour.
    const double values[] = {3, 0.0, 1.0, 0.5};
    ASSERT_TRUE(filter->setUniformData(values, 4));
    BitmapNode* b = bitmap(data, 0, 0, 4, 4, 4, 4);
    b->setWidth(10);
    b->setHeight(10);
    const std::int32_t ids[] = {filter->id};
    b->setFilters(ids, 1);
    add(stage(), b);
    // Taken after setSources and before the first frame: compiling happens on first use, and two
    // frames may add only one program.
    const std::size_t programs = renderer_->programs()->programs.size();
    render();
    render();
    EXPECT_EQ(renderer_->programs()->programs.size(), programs + 1) << "compiled once, kept for the filter";
    EXPECT_TRUE(near(pixel(5, 5), rgba(0, 255, 128, 255), 2)) << str(pixel(5, 5));

    // A filter whose program does not compile draws nothing, every frame,
    // without compiling again.
    auto* broken = new FilterRecord();
    broken->kind = FilterRecord::KIND_CUSTOM;
    // The vertex source is the working one from above, so the failure comes from the fragment
    // shader alone.
    broken->setSources(filter->vertexSource, "void main(void) { broken }", "tint ");
    const std::int32_t brokenIds[] = {broken->id};
    b->setFilters(brokenIds, 1);
    {
        gfxtest::LogCapture log;
        render();
        EXPECT_TRUE(log.contains("COMPILATION_FAILED"));
    }
    // A fresh capture, opened after the first has closed, sees only the second frame. No message
    // there means the failed result was remembered.
    gfxtest::LogCapture quiet;
    render();
    EXPECT_FALSE(quiet.contains("COMPILATION_FAILED"));
    EXPECT_EQ(pixel(5, 5), rgba(0, 0, 0, 0));
    EXPECT_TRUE(renderer_->lastExecutionOk());
    b->setFilters(nullptr, 0);
    delete filter;
    delete broken;
}

} // namespace

namespace {

// Draws the same colour image plain and through a colour transform, since both programs have to
// apply the mask. The mask's red channel supplies the alpha and the output is premultiplied: with
// mask 128, (200, 100, 50) becomes about (100, 50, 25) at alpha 128. The transformed copy is
// black, so only its alpha follows the mask.
TEST_F(OpenGLRendererTest, AlphaMaskTexturesGiveTheAlphaAndDiscardEmptyTexels) {
    const std::int32_t colour = bitmapData(solidImage(30, 10, 200, 100, 50));
    // Mask columns: 0 (discarded), 1/255 (kept), 128.
    Pixels m(30 * 10 * 4);
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 30; x++) {
            std::uint8_t* p = &m[static_cast<std::size_t>(y * 30 + x) * 4];
            // Only red varies from column to column, while alpha is 255 throughout; a mask read
            // from the alpha channel would hide nothing.
            p[0] = static_cast<std::uint8_t>(x < 10 ? 0 : x < 20 ? 1 : 128);
            p[3] = 255;
        }
    const std::int32_t mask = bitmapData(image(30, 10, m));
    BitmapNode* plain = bitmap(colour, 0, 0, 30, 10, 30, 10);
    add(stage(), plain);
    BitmapNode* transformed = bitmap(colour, 0, 0, 30, 10, 30, 10);
    transformed->setY(20);
    add(stage(), transformed);
    auto* filter = new FilterRecord();
    filter->kind = FilterRecord::KIND_COLOR_TRANSFORM;
    filter->setUniformNames("matrix colorAdd ");
    std::vector<double> values = {16};
    values.resize(17, 0.0);
    values.insert(values.end(), {4, 0, 0, 0, 1});
    ASSERT_TRUE(filter->setUniformData(values.data(), values.size()));
    const std::int32_t ids[] = {filter->id};
    transformed->setFilters(ids, 1);

    // Asking for both textures first makes sure the entries have the texture objects that are
    // linked on the next step.
    ASSERT_TRUE(renderer_->getTexture(colour));
    ASSERT_TRUE(renderer_->getTexture(mask));
    list_->bitmapData(colour)->texture->setAlphaMask(list_->bitmapData(mask)->texture);
    EXPECT_NE(renderer_->getTexture(colour).alphaMask, 0u);
    render();
    struct Case {
        int x, y;
        Pixels expected;
    } cases[] = {
        {5, 5, rgba(0, 0, 0, 0)},  {15, 5, rgba(1, 0, 0, 1)},  {25, 5, rgba(100, 50, 25, 128)},
        {5, 25, rgba(0, 0, 0, 0)}, {15, 25, rgba(0, 0, 0, 1)}, {25, 25, rgba(0, 0, 0, 128)},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(near(pixel(c.x, c.y), c.expected, 2))
            << c.x << "," << c.y << ": " << str(pixel(c.x, c.y));
    transformed->setFilters(nullptr, 0);
    delete filter;
}

} // namespace

namespace {

// Extreme values pass setUniformData and setPadding unchanged, so the limits have to hold while
// drawing. Converting a float such as 1e30 to an integer is undefined in C++, so clamping must
// come before the conversion. The oversized target is logged, yet the frame still counts as
// executed.
TEST_F(OpenGLRendererTest, AbsurdFilterRadiiAndPaddingDrawWithinBounds) {
    const std::int32_t data = bitmapData(solidImage(4, 4, 255, 255, 255));
    auto* blur = new FilterRecord();
    blur->kind = FilterRecord::KIND_BLUR;
    blur->setUniformNames("blur ");
    const double values[] = {2, 1e30, -1e30};
    ASSERT_TRUE(blur->setUniformData(values, 3));
    blur->setPadding(1e9f, 1e9f, 1e9f, 1e9f);
    BitmapNode* b = bitmap(data, 0, 0, 4, 4, 4, 4);
    // The same filter listed twice makes a chain of two, so the limits are also met by a pass that
    // works on another pass's result.
    const std::int32_t ids[] = {blur->id, blur->id};
    b->setFilters(ids, 2);
    add(stage(), b);
    gfxtest::LogCapture log;
    render();
    EXPECT_TRUE(renderer_->lastExecutionOk());
    EXPECT_TRUE(log.contains("offscreen target side"));
    b->setFilters(nullptr, 0);
    delete blur;
}

} // namespace

namespace {

TEST_F(OpenGLRendererTest, CompressedTexturesTakeTheirAlphaMaskFromAnotherEntry) {
    constexpr GLenum kEtc1 = 0x8D64; // ETC1_RGB8_OES
    // glGetString needs a current context and returns null without one, which the check below
    // treats like a missing extension.
    renderer_->context()->makeCurrent();
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!extensions || !std::strstr(extensions, "GL_OES_compressed_ETC1_RGB8_texture"))
        GTEST_SKIP() << "no ETC1 on this GL";
    // Builds an entry from a single 8-byte ETC1 block, which covers 4 x 4 pixels. The entry takes
    // over the allocated data, and the renderer drops it after the upload.
    auto compressed = [&](std::vector<std::uint8_t> block) {
        BitmapDataRef* ref = list_->createBitmapData();
        ref->entry->setSource(BitmapDataEntry::SOURCE_COMPRESSED, 1);
        ref->entry->compressed =
            new CompressedTextureData{std::move(block), 4, 4, 0, static_cast<std::int32_t>(kEtc1)};
        refs_.push_back(ref);
        return ref->entry;
    };
    // An all-zero block decodes to (2, 2, 2); an all-ones base colour to white.
    BitmapDataEntry* colour = compressed({0, 0, 0, 0, 0, 0, 0, 0});
    BitmapDataEntry* mask = compressed({0xff, 0xff, 0xff, 0, 0, 0, 0, 0});
    // This source type keeps the entry's own compressed bytes and names another entry as its alpha
    // mask. It is set after the helper has run, because the helper sets the plain compressed type.
    colour->setSource(3, mask->id);
    BitmapNode* b = bitmap(colour->id, 0, 0, 4, 4, 4, 4);
    add(stage(), b);
    render();
    EXPECT_EQ(colour->compressed, nullptr) << "the bytes go once uploaded";
    // No node shows the mask entry, so its texture must have been loaded through the colour entry.
    // The white mask gives full alpha, hence the 255 expected below.
    EXPECT_NE(renderer_->getTexture(colour->id).alphaMask, 0u);
    EXPECT_TRUE(near(pixel(1, 1), rgba(2, 2, 2, 255), 2)) << str(pixel(1, 1));
}

} // namespace

namespace {

TEST_F(OpenGLRendererTest, ViewRectScrollsAndQuadPatternReturnsAfterAMeshFrame) {
    const std::int32_t data = bitmapData(quadrantImage(16, 16));
    // The view rectangle (8, 8, 8, 8) shows the white quadrant at the
    // container's position.
    auto* view = new ContainerNode();
    view->setX(30);
    view->setY(30);
    // The rectangle picks the part of the content to show and moves its corner to the container's
    // origin. Pixel (32, 32) is thus image point (2 + 8, 2 + 8) = (10, 10), in the white quadrant,
    // and (40, 32) is already past the 8 visible pixels.
    view->setViewRect(8, 8, 8, 8);
    view->addChildAt(bitmap(data, 0, 0, 16, 16, 16, 16), 0);
    add(stage(), view);
    auto* mesh = new MeshNode();
    mesh->setBitmapData(data);
    const float region[11] = {0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0};
    mesh->setRegion(region);
    const float vertices[] = {0, 0, 16, 0, 16, 16, 0, 16};
    const float uvs[] = {0, 0, 1, 0, 1, 1, 0, 1};
    const float indices[] = {0, 1, 2, 0, 2, 3};
    // The counts passed to setList are numbers of floats, not of points or triangles: four points
    // give 8, two triangles give 6.
    mesh->setList(MeshNode::VERTICES, vertices, 8);
    mesh->setList(MeshNode::UVS, uvs, 8);
    mesh->setList(MeshNode::INDICES, indices, 6);
    mesh->setX(60);
    add(stage(), mesh);
    render();
    EXPECT_TRUE(near(pixel(32, 32), rgba(255, 255, 255, 255), 2)) << str(pixel(32, 32));
    EXPECT_EQ(pixel(40, 32), rgba(0, 0, 0, 0));
    EXPECT_TRUE(near(pixel(62, 2), rgba(255, 0, 0, 255), 2)) << str(pixel(62, 2));
    // Without the mesh the next frame draws from the static quad pattern
    // again, which must have come back into the index buffer.
    stage()->removeChild(mesh);
    // Once removed from the stage the mesh belongs to the test, which deletes it only after the
    // parent has let go of it.
    delete mesh;
    render();
    EXPECT_TRUE(near(pixel(32, 32), rgba(255, 255, 255, 255), 2)) << str(pixel(32, 32));
    EXPECT_EQ(pixel(62, 2), rgba(0, 0, 0, 0));
}

// Destroying the buffer that is the current target must also reset the target. No activeBuffer(0,
// 0, 0) is called here, so the blue square can reach the screen in the second frame only if the
// renderer falls back by itself.
TEST_F(OpenGLRendererTest, ADestroyedActiveBufferSendsTheStageToTheScreen) {
    add(stage(), bitmap(bitmapData(solidImage(4, 4, 0, 0, 255)), 0, 0, 4, 4, 4, 4));
    auto* rb = new RenderBuffer();
    renderer_->activeBuffer(rb->id, 8, 8);
    render();
    EXPECT_EQ(pixel(1, 1), rgba(0, 0, 0, 0)) << "drawn into the buffer, not the screen";
    DisplayList::destroyRenderBuffer(rb->id);
    render();
    EXPECT_TRUE(near(pixel(1, 1), rgba(0, 0, 255, 255), 2)) << str(pixel(1, 1));
}

} // namespace

namespace {

TEST_F(OpenGLRendererTest, ASecondInitStartsOverOnAFreshContext) {
    add(stage(), bitmap(bitmapData(solidImage(4, 4, 0, 255, 0)), 0, 0, 4, 4, 4, 4));
    render();
    // The stage and its bitmap were made before this call and are kept; only the renderer starts
    // again, so the size is given once more before drawing.
    renderer_->init();
    renderer_->resize(kSize, kSize);
    // Textures made on the first context stay valid: the GL context is shared.
    render();
    EXPECT_TRUE(renderer_->lastExecutionOk());
    EXPECT_TRUE(near(pixel(1, 1), rgba(0, 255, 0, 255), 2)) << str(pixel(1, 1));
}

} // namespace
