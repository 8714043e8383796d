// One scene built through the display list's native API and read back: two
// sprites from one image, a nine-slice panel, a masked container, a blurred
// and a glowing node, a textured mesh and a vector-graphics node. The picture is also written to
// NIMBO_SCENE_PNG when that is set, for a person to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "RendererFixture.h"
#include "engine/display/GraphicsNode.h"

using namespace rendertest;

namespace {

using DisplaySceneTest = RendererGLTest;

FilterRecord* filterOf(std::int32_t kind, const char* names, std::vector<double> data, float pad) {
    auto* f = new FilterRecord();
    f->kind = kind;
    f->setUniformNames(names);
    EXPECT_TRUE(f->setUniformData(data.data(), data.size()));
    f->setPadding(pad, pad, pad, pad);
    return f;
}

TEST_F(DisplaySceneTest, SceneRendersAndReadsBackAsExpected) {
    const std::int32_t atlas = bitmapData(quadrantImage(16, 16));
    const std::int32_t white = bitmapData(solidImage(8, 8, 255, 255, 255));
    ContainerNode* s = stage();

    // Sprites: the red and the blue quadrant of the atlas, 16 x 16 each.
    BitmapNode* red = bitmap(atlas, 0, 0, 8, 8, 16, 16);
    red->setWidth(16);
    red->setHeight(16);
    red->setX(4);
    red->setY(4);
    add(s, red);
    BitmapNode* blue = bitmap(atlas, 0, 8, 8, 8, 16, 16);
    blue->setWidth(16);
    blue->setHeight(16);
    blue->setX(24);
    blue->setY(4);
    add(s, blue);

    // Nine-slice panel: the whole atlas stretched to 40 x 24 with a 4-pixel
    // border; its corners keep their colours.
    BitmapNode* panel = bitmap(atlas, 0, 0, 16, 16, 16, 16);
    panel->setGrid(4, 4, 8, 8);
    panel->setWidth(40);
    panel->setHeight(24);
    panel->setX(44);
    panel->setY(4);
    add(s, panel);

    // Masked container: a white 30 x 30 square masked by a 10 x 10 square.
    auto* masked = new ContainerNode();
    masked->setX(4);
    masked->setY(40);
    BitmapNode* square = bitmap(white, 0, 0, 8, 8, 8, 8);
    square->setWidth(30);
    square->setHeight(30);
    masked->addChildAt(square, 0);
    add(s, masked);
    BitmapNode* mask = bitmap(white, 0, 0, 8, 8, 8, 8);
    mask->setWidth(10);
    mask->setHeight(10);
    mask->setX(14);
    mask->setY(50);
    add(s, mask);
    masked->setMask(mask);

    // Blurred node: a 12 x 12 white square blurred sideways.
    FilterRecord* blur = filterOf(FilterRecord::KIND_BLUR, "blur ", {2, 8, 0}, 8);
    BitmapNode* blurred = bitmap(white, 0, 0, 8, 8, 8, 8);
    blurred->setWidth(12);
    blurred->setHeight(12);
    blurred->setX(50);
    blurred->setY(44);
    const std::int32_t blurIds[] = {blur->id};
    blurred->setFilters(blurIds, 1);
    add(s, blurred);

    // Glowing node: a red square with a green glow around it.
    FilterRecord* glow = filterOf(FilterRecord::KIND_GLOW,
                                  "dist angle color alpha blurX blurY strength inner knockout hideObject ",
                                  {1, 0, 1, 0, 4, 0, 1, 0, 1, 1, 1, 1, 6, 1, 6, 1, 2, 1, 0, 1, 1, 1, 0}, 8);
    BitmapNode* glowing = bitmap(atlas, 0, 0, 8, 8, 16, 16);
    glowing->setWidth(12);
    glowing->setHeight(12);
    glowing->setX(94);
    glowing->setY(44);
    const std::int32_t glowIds[] = {glow->id};
    glowing->setFilters(glowIds, 1);
    add(s, glowing);

    // Mesh: a triangle over the whole atlas.
    auto* mesh = new MeshNode();
    mesh->setBitmapData(atlas);
    const float region[11] = {0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0};
    mesh->setRegion(region);
    const float vertices[] = {0, 0, 32, 0, 0, 32};
    const float uvs[] = {0, 0, 1, 0, 0, 1};
    const float indices[] = {0, 1, 2};
    mesh->setList(MeshNode::VERTICES, vertices, 6);
    mesh->setList(MeshNode::UVS, uvs, 6);
    mesh->setList(MeshNode::INDICES, indices, 3);
    mesh->setWidth(16);
    mesh->setHeight(16);
    mesh->setX(4);
    mesh->setY(80);
    add(s, mesh);

    // Graphics: a yellow 20 x 4 bar along the top of a half-transparent blue
    // 10 x 10 square's height, the square beside it.
    auto* shapes = new GraphicsNode();
    shapes->beginFill(0xffff00, 1);
    shapes->drawRect(0, 0, 20, 4);
    shapes->endFill();
    shapes->beginFill(0x0000ff, 0.5f);
    shapes->drawRect(24, 0, 10, 10);
    shapes->endFill();
    shapes->setX(60);
    shapes->setY(84);
    add(s, shapes);

    render();
    ASSERT_TRUE(renderer_->lastExecutionOk());
    const Pixels picture = screenPixels();
    if (const char* path = std::getenv("NIMBO_SCENE_PNG")) {
        writePicture(picture, path);
    }

    const Pixels none = rgba(0, 0, 0, 0);
    struct Case {
        const char* what;
        int x, y;
        Pixels expected;
        int tolerance;
    } cases[] = {
        {"red sprite", 12, 12, rgba(255, 0, 0, 255), 2},
        {"blue sprite", 32, 12, rgba(0, 0, 255, 255), 2},
        {"between sprites", 22, 12, none, 0},
        {"panel top-left corner", 45, 5, rgba(255, 0, 0, 255), 2},
        {"panel top-right corner", 82, 5, rgba(0, 255, 0, 255), 2},
        {"panel bottom-left corner", 45, 26, rgba(0, 0, 255, 255), 2},
        {"panel bottom-right corner", 82, 26, rgba(255, 255, 255, 255), 2},
        {"inside the mask", 18, 54, rgba(255, 255, 255, 255), 2},
        {"masked away", 6, 42, none, 0},
        {"masked away below", 30, 66, none, 0},
        // 8 of the 11 samples of the centre fall inside the square.
        {"blur centre", 56, 50, rgba(185, 185, 185, 185), 15},
        {"blur above stays clear", 56, 40, none, 0},
        {"glowing node itself", 100, 50, rgba(255, 0, 0, 255), 30},
        {"mesh inside the triangle", 8, 84, rgba(255, 0, 0, 255), 2},
        {"mesh outside the triangle", 34, 110, none, 0},
        {"graphics bar", 64, 85, rgba(255, 255, 0, 255), 3},
        {"graphics below the bar", 64, 92, none, 3},
        {"graphics half-transparent square", 89, 89, rgba(0, 0, 128, 128), 3},
        {"graphics gap", 82, 89, none, 3},
    };
    auto at = [&](int x, int y) {
        const std::size_t i = (static_cast<std::size_t>(y) * kSize + x) * 4;
        return Pixels(picture.begin() + static_cast<std::ptrdiff_t>(i),
                      picture.begin() + static_cast<std::ptrdiff_t>(i) + 4);
    };
    for (const Case& c : cases)
        EXPECT_TRUE(near(at(c.x, c.y), c.expected, c.tolerance)) << c.what << ": " << str(at(c.x, c.y));
    // The blur spreads sideways: partly covered beside the square, not above.
    const Pixels side = at(47, 50);
    EXPECT_GT(side[3], 10) << "blur side: " << str(side);
    EXPECT_LT(side[3], 250) << "blur side: " << str(side);
    // The glow colours the pixels just outside the red square green.
    const Pixels halo = at(92, 50);
    EXPECT_GT(halo[1], 20) << "glow halo: " << str(halo);
    EXPECT_EQ(halo[0], 0) << "glow halo: " << str(halo);

    blurred->setFilters(nullptr, 0);
    glowing->setFilters(nullptr, 0);
    delete blur;
    delete glow;
}

} // namespace

namespace {

TEST_F(DisplaySceneTest, AnUnknownPathCommandEndsThatPathWithAnError) {
    auto* g = new GraphicsNode();
    g->beginFill(0xff0000, 1);
    g->drawRect(0, 0, 10, 10);
    g->endFill();
    // A second path whose commands hold a code that is no command, and a
    // command cut short at the end.
    auto bad = std::make_unique<GraphicsPath>(GraphicsPath::SOLID_FILL);
    bad->color = 0x00ff00ff;
    bad->commands = {1, 0, 0, 2, 10, 0, 9, 2, 10, 10, 2};
    g->paths.push_back(std::move(bad));
    g->changed = 1;
    add(stage(), g);
    gfxtest::LogCapture log;
    render();
    EXPECT_TRUE(log.contains("updatePath graphic PathCommand error"));
    EXPECT_TRUE(renderer_->lastExecutionOk());
    EXPECT_TRUE(near(pixel(5, 5), rgba(255, 0, 0, 255), 2)) << str(pixel(5, 5));
}

} // namespace
