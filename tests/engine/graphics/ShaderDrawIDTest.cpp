// WEBGL_multi_draw's gl_DrawID on a GL without GL_ANGLE_multi_draw: the
// directive goes, the uniform the engine sets stands for the built-in in
// vertex shaders, line numbers after it stay as the page wrote them.
#include <gtest/gtest.h>

#include "engine/graphics/webgl/ShaderSourceCheck.h"

namespace {

struct Case {
    const char* what;
    const char* source;
    bool vertex;
    const char* expected;
};

const Case kCases[] = {
    {"the uniform follows the last directive, the lines after keep their numbers",
     "#extension GL_ANGLE_multi_draw : require\n#extension GL_OES_standard_derivatives : enable\n"
     "void main() { gl_Position = vec4(float(gl_DrawID)); }",
     true,
     "\n#extension GL_OES_standard_derivatives : enable\nuniform int webgl_DrawID;\n#line 3\n"
     "void main() { gl_Position = vec4(float(webgl_DrawID)); }"},
    {"whole words only", "#extension GL_ANGLE_multi_draw : enable\nint gl_DrawIDs; int x = gl_DrawID;", true,
     "\nuniform int webgl_DrawID;\n#line 2\nint gl_DrawIDs; int x = webgl_DrawID;"},
    {"a fragment shader loses the directive and keeps the name (GL refuses it there)",
     "#extension GL_ANGLE_multi_draw : require\nint x = gl_DrawID;", false, "\n#line 2\nint x = gl_DrawID;"},
    {"no directive: as it is (GL refuses the name)", "int x = gl_DrawID;", true, "int x = gl_DrawID;"},
    {"another extension's directive alone: as it is", "#extension GL_ANGLE_multi_drawing : enable\nint x;",
     true, "#extension GL_ANGLE_multi_drawing : enable\nint x;"},
};

TEST(ShaderDrawID, TheUniformStandsForTheBuiltIn) {
    for (const Case& c : kCases)
        EXPECT_EQ(nimbo::emulateDrawID(c.source, c.vertex), c.expected) << c.what;
}

} // namespace
