// What Mesa's llvmpipe does where WebGL conformance pages fail for its sake,
// shown by plain GL ES programs (programs/) that use no engine code. Each
// case passes while the driver behaves so and says what a failure means: the
// driver changed, and the pages recorded as failing for it should be run
// again (their lines in tests/engine/host/conformance/expected*.txt).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace {

struct Pixel {
    int x, y, r, g, b, a;
};

struct ScissorRun {
    std::string renderer;
    int samples = -1;
    int wrong = -1;
    std::vector<Pixel> pixels;
};

// Runs the scissor program in `mode` ("clear" or "draw") and reads its report.
ScissorRun runScissor(const char* mode) {
    ScissorRun run;
    const std::vector<std::string> argv = {GL_LIMIT_SCISSOR_MULTISAMPLE, mode};
    nimbotest::ChildProcess program;
    EXPECT_TRUE(program.start(argv));
    EXPECT_TRUE(program.waitForExit());
    EXPECT_TRUE(WIFEXITED(program.status()) && WEXITSTATUS(program.status()) == 0) << program.err();
    for (const std::string& line : program.outLines()) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "renderer") {
            std::getline(in >> std::ws, run.renderer);
        } else if (word == "samples") {
            in >> run.samples;
        } else if (word == "wrong") {
            in >> run.wrong;
        } else if (word == "pixel") {
            Pixel p{};
            in >> p.x >> p.y >> p.r >> p.g >> p.b >> p.a;
            run.pixels.push_back(p);
        }
    }
    return run;
}

// conformance/rendering/gl-scissor-test.html, its antialias: true half: a
// 16 x 16 canvas scissored to one pixel of the diagonal at a time. A clear
// keeps to the box; a drawn quad also covers half the samples of the pixels
// left and right of the box (rows either side of it too), so after the
// resolve those 30 pixels are half green, half transparent: exactly the
// page's 30 failed checks. Chromium's SwiftShader keeps the draw to the box.
TEST(GLLimits, MultisampledDrawLeaksPastTheScissorBoxOnLlvmpipe) {
    const ScissorRun clear = runScissor("clear");
    if (clear.renderer.rfind("llvmpipe", 0) != 0)
        GTEST_SKIP() << "the limit is llvmpipe's; this GL is " << clear.renderer;
    ASSERT_EQ(clear.samples, 4);
    EXPECT_EQ(clear.wrong, 0) << "a scissored clear of a multisampled buffer leaves the box";

    const ScissorRun draw = runScissor("draw");
    ASSERT_EQ(draw.samples, 4);
    ASSERT_EQ(draw.wrong, 30)
        << "llvmpipe no longer draws a multisampled quad past its scissor box as it did: run "
           "conformance/rendering/gl-scissor-test.html again and update its lines in expected.txt and "
           "expected-webgl2.txt";
    ASSERT_EQ(draw.pixels.size(), 30u);
    for (const Pixel& p : draw.pixels) {
        SCOPED_TRACE(testing::Message() << "pixel " << p.x << "," << p.y);
        // Beside a box of the diagonal, in its row.
        EXPECT_EQ(std::abs(p.x - p.y), 1);
        // Two of four samples green: 255 * 2 / 4, rounded either way.
        EXPECT_NEAR(p.g, 128, 1);
        EXPECT_NEAR(p.a, 128, 1);
        EXPECT_EQ(p.r, 0);
        EXPECT_EQ(p.b, 0);
    }
}

} // namespace
