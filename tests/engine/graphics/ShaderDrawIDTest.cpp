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

// gl_FragCoord read in the canvas's pixels: the map's uniform is declared
// where every directive GL wants first is behind it, whatever block holds
// one, and the page's line numbers stay.
#define NIMBO_MAP_DECL(line)                                                                                 \
    "#ifdef GL_FRAGMENT_PRECISION_HIGH\nuniform highp vec4 webgl_FragCoordMap;\n#else\n"                     \
    "uniform mediump vec4 webgl_FragCoordMap;\n#endif\n#line " #line "\n"
#define NIMBO_MAPPED                                                                                         \
    "(vec4((gl_FragCoord.xy - webgl_FragCoordMap.xy) * webgl_FragCoordMap.zw, gl_FragCoord.zw))"

struct FragCase {
    const char* what;
    const char* source;
    const char* expected;
};

const FragCase kFragCases[] = {
    {"no gl_FragCoord: as it is", "void main() { gl_FragColor = vec4(1); }",
     "void main() { gl_FragColor = vec4(1); }"},
    {"no directive: declared first", "void main() { gl_FragColor = gl_FragCoord; }",
     NIMBO_MAP_DECL(1) "void main() { gl_FragColor = " NIMBO_MAPPED "; }"},
    {"after the version", "#version 300 es\nout vec4 o;\nvoid main() { o = gl_FragCoord * 2.0; }",
     "#version 300 es\n" NIMBO_MAP_DECL(2) "out vec4 o;\nvoid main() { o = " NIMBO_MAPPED " * 2.0; }"},
    {"after the block an extension directive is in",
     "#ifdef GL_OES_standard_derivatives\n#extension GL_OES_standard_derivatives : enable\n#endif\n"
     "#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#endif\nvoid main() { float y = "
     "gl_FragCoord.y; }",
     "#ifdef GL_OES_standard_derivatives\n#extension GL_OES_standard_derivatives : "
     "enable\n#endif\n" NIMBO_MAP_DECL(4) "#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp "
                                          "float;\n#endif\nvoid main() { float y = " NIMBO_MAPPED ".y; }"},
    {"whole words only, and the invariant declaration keeps the built-in",
     "invariant gl_FragCoord;\nvec4 gl_FragCoords; vec4 v = gl_FragCoord;",
     NIMBO_MAP_DECL(1) "invariant gl_FragCoord;\nvec4 gl_FragCoords; vec4 v = " NIMBO_MAPPED ";"},
};

TEST(ShaderFragCoord, TheMapStandsInEachRead) {
    for (const FragCase& c : kFragCases)
        EXPECT_EQ(nimbo::mapFragCoord(c.source), c.expected) << c.what;
}

// The statements that zero a shader's unset globals open main's body on the
// line of its brace; "main" in a comment, a directive, a prototype or a
// nested block is not its definition.
TEST(ShaderStartOfMain, StatementsOpenTheDefinitionOnItsLine) {
    const struct {
        const char* what;
        const char* source;
        const char* expected;
    } cases[] = {
        {"the definition", "float g;\nvoid main(void)\n{\n  gl_FragColor = vec4(g);\n}",
         "float g;\nvoid main(void)\n{g = float(0.0);\n  gl_FragColor = vec4(g);\n}"},
        {"comments, a directive and a prototype before it",
         "// main() {\n/* main() { */\n#define CALL main() {\nvoid main();\nvoid main() {}",
         "// main() {\n/* main() { */\n#define CALL main() {\nvoid main();\nvoid main() {g = float(0.0);}"},
        {"a member named main inside another block", "struct S { float main; };\nvoid main() { }",
         "struct S { float main; };\nvoid main() {g = float(0.0); }"},
        {"no main: as it is", "float g;", "float g;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nimbo::startMainWith(c.source, "g = float(0.0);"), c.expected) << c.what;
    EXPECT_EQ(nimbo::startMainWith("void main() {}", ""), "void main() {}") << "nothing to add";
}

} // namespace
