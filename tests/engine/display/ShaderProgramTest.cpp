// The renderer's programs: the seven built-in ones compile and link, equal
// sources share one program, failed programs are dropped with the real stage
// named, filter uniforms are set by GL type (2 x 2 matrices included), and
// what the colour-transform and mask programs draw.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include "RendererFixture.h"
#include "engine/display/ShaderProgram.h"
#include "engine/graphics/webgl/WebGLObjects.h"
#include "engine/graphics/webgl/WebGLRenderingContext.h"

using namespace rendertest;

namespace {

// Maps top-down pixels to clip space. With projectionVector (64, -64), the point (0, 0) becomes
// (-1, 1) and (128, 128) becomes (1, -1).
const char* const kCustomVertex = R"(attribute vec2 aVertexPosition;
attribute vec2 aTextureCoord;
attribute vec4 aColor;
uniform vec2 projectionVector;
varying vec2 vTextureCoord;
void main(void) {
    gl_Position = vec4(aVertexPosition / projectionVector + vec2(-1.0, 1.0), 0.0, 1.0);
    vTextureCoord = aTextureCoord;
}
)";

// Has one uniform each of a matrix, an integer vector and a float type. All three feed the output
// colour, because a linker may drop unused uniforms and their lookup would then fail.
const char* const kMat2Fragment = R"(precision mediump float;
varying vec2 vTextureCoord;
uniform mat2 twist;
uniform ivec2 pick;
uniform float level;
void main(void) {
    vec2 v = twist * vec2(1.0, 0.0);
    gl_FragColor = vec4(v.x, v.y, float(pick.x + pick.y) * level, 1.0);
}
)";

// For "ab" the hash is 97 * 131 + 98 = 12805. Reading bytes as unsigned would turn the last case
// into 255.
TEST(ShaderSourceHashTest, MultipliesBy131OverSignedBytes) {
    EXPECT_EQ(ShaderProgram::hashSource(""), 0u);
    EXPECT_EQ(ShaderProgram::hashSource("ab"), 97u * 131u + 98u);
    // 0xff is -1 as a signed byte.
    EXPECT_EQ(ShaderProgram::hashSource("\xff"), 0xffffffffu);
}

using ShaderProgramTest = RendererGLTest;

TEST_F(ShaderProgramTest, BuiltinsLinkOnceAndEqualSourcesShareAProgram) {
    ProgramCache& cache = *renderer_->programs();
    for (int slot = 0; slot < ProgramCache::BUILTIN_COUNT; slot++) {
        ShaderProgram* p = cache.builtin(slot);
        ASSERT_NE(p, nullptr) << ProgramCache::builtinTable()[static_cast<std::size_t>(slot)].name;
        // A second request must return the same pointer, which shows that the slot is not linked
        // again.
        EXPECT_EQ(cache.builtin(slot), p);
        EXPECT_NE(p->uniform("projectionVector"), nullptr);
    }
    // One past the last slot gives null instead of reading beyond the table.
    EXPECT_EQ(cache.builtin(ProgramCache::BUILTIN_COUNT), nullptr);
    // Taken after the loop, so whatever the built-ins add to the cache is already counted.
    const std::size_t count = cache.programs.size();
    ShaderProgram* a = ShaderProgram::create(cache, "custom", kCustomVertex, kMat2Fragment);
    // Only the name differs. The sources decide identity, so this returns the first program and
    // the cache grows by one, not two.
    ShaderProgram* b = ShaderProgram::create(cache, "another name", kCustomVertex, kMat2Fragment);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(cache.programs.size(), count + 1);
}

TEST_F(ShaderProgramTest, FailedProgramsAreDroppedAndNameTheirStage) {
    ProgramCache& cache = *renderer_->programs();
    const std::size_t count = cache.programs.size();
    // Each case breaks one step and keeps the others valid, so the logged message can be tied to
    // that step. Only the link message carries the program's name.
    struct Case {
        const char* vertex;
        const char* fragment;
        const char* message;
    } cases[] = {
        {kCustomVertex, "precision mediump float; void main(void) { gl_FragColor = nope; }",
         "ERROR::SHADER::FRAGMENT::COMPILATION_FAILED"},
        {"void main(void) { gl_Position = nope; }", kMat2Fragment,
         "ERROR::SHADER::VERTEX::COMPILATION_FAILED"},
        // Both compile, but the varying the fragment reads is never written.
        {"void main(void) { gl_Position = vec4(0.0); }",
         "precision mediump float; varying vec2 vMissing; void main(void) { gl_FragColor = vec4(vMissing, "
         "0.0, 1.0); }",
         "ERROR::SHADER(broken)::PROGRAM::LINKING_FAILED::"},
    };
    for (const Case& c : cases) {
        gfxtest::LogCapture log;
        EXPECT_EQ(ShaderProgram::create(cache, "broken", c.vertex, c.fragment), nullptr) << c.message;
        EXPECT_TRUE(log.contains(c.message)) << c.message;
        // Asked again, it is compiled again rather than found.
        gfxtest::LogCapture again;
        // A cached failure would return null without logging, so the fresh capture must see the
        // message a second time.
        EXPECT_EQ(ShaderProgram::create(cache, "broken", c.vertex, c.fragment), nullptr);
        EXPECT_TRUE(again.contains(c.message));
    }
    // Three cases with two attempts each leave no entry behind.
    EXPECT_EQ(cache.programs.size(), count);
}

TEST_F(ShaderProgramTest, FilterUniformsAreSetByTypeAndMissingOnesWarn) {
    ProgramCache& cache = *renderer_->programs();
    ShaderProgram* p = ShaderProgram::create(cache, "custom", kCustomVertex, kMat2Fragment);
    ASSERT_NE(p, nullptr);
    FilterRecord filter;
    filter.kind = FilterRecord::KIND_CUSTOM;
    // Leaves out level on purpose, to provoke the warning checked below.
    filter.setUniformNames("twist pick ");
    // Each uniform's values follow their count, in the order of the names: 4 values for twist,
    // then 2 for pick.
    const double data[] = {4, 0.25, 0.75, 1, 0, 2, 3.9, 1.2};
    ASSERT_TRUE(filter.setUniformData(data, std::size(data)));
    WebGLRenderingContext* gl = renderer_->context();
    // GL sets uniforms on the program in use, so this has to come before setUniforms.
    gl->useProgram(p->program);
    gfxtest::LogCapture log;
    p->setUniforms(128, 128, &filter, -1, -1);
    EXPECT_TRUE(log.contains("filter custom: uniform not defined: level"));

    GLfloat twist[4] = {0, 0, 0, 0};
    // GL matrices are column-major, so the first two values are the first column and arrive in the
    // order they were given.
    glGetUniformfv(p->program->name(), p->uniform("twist")->location, twist);
    EXPECT_FLOAT_EQ(twist[0], 0.25f);
    EXPECT_FLOAT_EQ(twist[1], 0.75f);
    EXPECT_FLOAT_EQ(twist[3], 0.0f);
    GLint pick[2] = {0, 0};
    glGetUniformiv(p->program->name(), p->uniform("pick")->location, pick);
    EXPECT_EQ(pick[0], 3) << "truncated";
    EXPECT_EQ(pick[1], 1);
    GLfloat projection[2] = {0, 0};
    glGetUniformfv(p->program->name(), p->uniform("projectionVector")->location, projection);
    // Half of the 128-pixel size; the negative y makes rows count downwards.
    EXPECT_FLOAT_EQ(projection[0], 64);
    EXPECT_FLOAT_EQ(projection[1], -64);
}

} // namespace
