// WEBGL_multi_draw's gl_DrawID on a GL without GL_ANGLE_multi_draw: the
// directive goes, the uniform the engine sets stands for the built-in in
// vertex shaders, line numbers after it stay as the page wrote them.
#include <gtest/gtest.h>

#include "engine/graphics/webgl/ShaderRewrite.h"
#include "engine/graphics/webgl/ShaderSourceCheck.h"

namespace {

// Table-driven checks of the functions that rewrite or refuse shader source as plain text; none of
// these tests needs a GL context. A test walks its table, hands the source to one function and
// compares the whole returned string, so spaces, line breaks and #line directives count as much as
// the GLSL words. Where a rule can reject a shader, the result carries a refusal message, and the
// tests look only at whether it is empty. The tables share nothing and the tests can run in any
// order. The first table, built from this struct, covers gl_DrawID; its vertex flag decides
// whether the uniform is declared and the name replaced.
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
    // The label is streamed into the assertion, so a failure names its table row; the loop goes on
    // to the remaining rows after one fails.
    for (const Case& c : kCases)
        EXPECT_EQ(nimbo::emulateDrawID(c.source, c.vertex), c.expected) << c.what;
}

// gl_FragCoord read in the canvas's pixels: the map's uniform is declared
// where every directive GL wants first is behind it, whatever block holds
// one, and the page's line numbers stay.
#define NIMBO_MAP_DECL(line)                                                                                 \
    "#ifdef GL_FRAGMENT_PRECISION_HIGH\nuniform highp vec4 webgl_FragCoordMap;\n#else\n"                     \
    "uniform mediump vec4 webgl_FragCoordMap;\n#endif\n#line " #line "\n"
// The outer parentheses make a following ".y" or "* 2.0" apply to the whole vector. The map holds
// an offset in xy and a scale in zw: with a map of (20, 10, 0.5, 0.5), a fragment at (31, 15)
// reads (11 * 0.5, 5 * 0.5) = (5.5, 2.5). Depth and w pass through untouched. This text must match
// the engine's output character for character.
#define NIMBO_MAPPED                                                                                         \
    "(vec4((gl_FragCoord.xy - webgl_FragCoordMap.xy) * webgl_FragCoordMap.zw, gl_FragCoord.zw))"

// Unlike the first table there is no stage flag, because mapFragCoord takes the source alone.
struct FragCase {
    const char* what;
    const char* source;
    const char* expected;
};

// The argument of NIMBO_MAP_DECL is the page's line number just after the insertion point: 1 with
// no directive, 2 after a version line, 4 after a three-line block. The declaration goes behind
// the closing #endif of the block with the extension directive; inside it, the uniform would
// vanish whenever the macro is undefined. The later precision block does not push it further down,
// which is why the declaration spells out its own precision. In the last row "notinvariant" shows
// that the word before the name is matched whole too.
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
    {"an invariant declaration after other code on its line keeps the built-in too",
     "varying vec4 c; invariant  gl_FragCoord; vec4 v = gl_FragCoord;\nvec4 w = notinvariant gl_FragCoord;",
     NIMBO_MAP_DECL(1) "varying vec4 c; invariant  gl_FragCoord; vec4 v = " NIMBO_MAPPED
                       ";\nvec4 w = notinvariant " NIMBO_MAPPED ";"},
};

TEST(ShaderFragCoord, TheMapStandsInEachRead) {
    for (const FragCase& c : kFragCases)
        EXPECT_EQ(nimbo::mapFragCoord(c.source), c.expected) << c.what;
}

// GLSL ES 1.00 names the driver keeps as its own words: renamed in the
// driver's text (whole names only, in any place, directives too), and each
// part of a name a call gives or answers mapped between the two spellings.
TEST(ShaderDriverWords, RenamedForTheDriverAndBackForThePage) {
    // The first row has names that must change in a macro, a structure, a field and a uniform,
    // next to dmat2x, which only begins like one of the words and stays. In the second row the
    // same kind of name survives because the text opens with a "#version 300 es" line; the
    // function gets no language argument.
    const struct {
        const char* what;
        const char* source;
        const char* driver;
    } cases[] = {
        {"every kind of name, whole words only",
         "#define dmat3 x\nstruct dmat2 { vec4 dmat4x4; };\nuniform dmat2 u; vec4 dmat2x(){return "
         "u.dmat4x4;}",
         "#define webgl_dmat3 x\nstruct webgl_dmat2 { vec4 webgl_dmat4x4; };\nuniform webgl_dmat2 u; vec4 "
         "dmat2x(){return u.webgl_dmat4x4;}"},
        {"GLSL ES 3.00 keeps them (the driver takes them there)",
         "#version 300 es\nin vec4 dmat2;\nvoid main() { gl_Position = dmat2; }",
         "#version 300 es\nin vec4 dmat2;\nvoid main() { gl_Position = dmat2; }"},
        {"a text without them comes back as it is", "attribute vec4 mydmat2; // dmat",
         "attribute vec4 mydmat2; // dmat"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nimbo::renameDriverWords(c.source), c.driver) << c.what;
    // Each pair is checked in both directions, so the two functions must be exact inverses on
    // these names. The second pair shows that a name is taken apart at its dots and brackets:
    // dmat3x4 and dmat4 each get the prefix while u and the index stay. In the third, dmat22 and
    // xdmat2 merely contain a word and pass through unchanged.
    const struct {
        const char* page;
        const char* driver;
    } names[] = {{"dmat2", "webgl_dmat2"},
                 {"u.dmat3x4[2].dmat4", "u.webgl_dmat3x4[2].webgl_dmat4"},
                 {"dmat22.xdmat2", "dmat22.xdmat2"},
                 {"a_position", "a_position"}};
    for (const auto& n : names) {
        EXPECT_EQ(nimbo::driverShaderName(n.page), n.driver);
        EXPECT_EQ(nimbo::pageShaderName(n.driver), n.page);
    }
    // The engine's own names are no renamed page's.
    EXPECT_EQ(nimbo::pageShaderName(nimbo::kDrawIDUniform), nimbo::kDrawIDUniform);
    // The prefix alone is not enough to be mapped back: what follows it must be one of the renamed
    // words, and dmat5 is not.
    EXPECT_EQ(nimbo::pageShaderName("webgl_dmat5"), "webgl_dmat5");
}

// WebGL's rules for variables: what starts without a value starts at zero,
// a GLSL ES 1.00 global starting from another variable starts in main,
// structures nest at most four deep. Lines keep their numbers.
struct VariableCase {
    const char* what;
    const char* source;
    // Passed to the function as 100 or 300 next to the source; the first row has no version line
    // and still runs as 300.
    int language;
    // Matters for outputs: the row with "out vec4 o" expects them zeroed at the start of main
    // because it is a vertex shader.
    bool vertex;
    const char* expected; // null: refused
};

// Scalars, vectors and matrices take an initializer in place, while arrays need a loop and
// structures one assignment per field. A zeroing statement cannot stand inside a declaration, so
// "highp vec2 a[2], b = a[0];" is split after a, and the qualifier and type are repeated for b.
// Moved global initializers are blanked with as many spaces (" = c" becomes four), so columns hold
// as well as lines, and they run in main in declaration order. A global starting from a const
// stays put. A field under #ifdef is skipped, since assigning to it would not compile when the
// macro is undefined.
const VariableCase kVariableCases[] = {
    {"locals of the language's types start at zero, in the declaration",
     "void main() {\n vec2 a, b = a; int i; bool f; mat2x3 m; uvec2 u;\n}", 300, false,
     "void main() {\n vec2 a = vec2(0.0), b = a; int i = 0; bool f = false; mat2x3 m = mat2x3(0.0); uvec2 u "
     "= "
     "uvec2(0u);\n}"},
    {"an array is zeroed before the next variable of its declaration reads it",
     "void main() { highp vec2 a[2], b = a[0]; }", 100, false,
     "void main() { highp vec2 a[2]; for (int webgl_z0 = 0; webgl_z0 < (2); ++webgl_z0) { a[webgl_z0] = "
     "vec2(0.0); } highp vec2 b = a[0]; }"},
    {"structures field by field (their names may be ones the driver reads otherwise)",
     "struct S { vec4 v; int i; };\nstruct T { float f[2]; S s; };\nvoid main() { S s; T t; struct { bool "
     "b; } n; }",
     100, false,
     "struct S { vec4 v; int i; };\nstruct T { float f[2]; S s; };\nvoid main() { S s; s.v = vec4(0.0); s.i "
     "= "
     "0; T t; for (int webgl_z0 = 0; webgl_z0 < (2); ++webgl_z0) { t.f[webgl_z0] = 0.0; } t.s.v = vec4(0.0); "
     "t.s.i = 0; struct { bool b; } n; n.b = false; }"},
    {"a structure named as a later version's type, a declaration whose first declarator is left out",
     "struct uint { vec4 uint; };\nstruct F { uint uint; }, g;\nvoid main() { F f; float, a; }", 100, false,
     "struct uint { vec4 uint; };\nstruct F { uint uint; }, g;\nvoid main() { g.uint.uint = vec4(0.0); F f; "
     "f.uint.uint = vec4(0.0); float, a = 0.0; }"},
    {"a field in a conditional block the structure is not in is left",
     "struct G { vec3 p;\n#ifdef CLEAR\n vec3 c;\n#endif\n};\nvoid main() { G g; }", 100, false,
     "struct G { vec3 p;\n#ifdef CLEAR\n vec3 c;\n#endif\n};\nvoid main() { G g; g.p = vec3(0.0); }"},
    {"values, constants, loops and expressions stay",
     "void main() { const float c = 1.0; float x = c; for (int i = 0; i < 2; ++i) { x += 1.0; } x = x * "
     "x; }",
     100, false,
     "void main() { const float c = 1.0; float x = c; for (int i = 0; i < 2; ++i) { x += 1.0; } x = x * x; "
     "}"},
    {"globals: in the declaration, or at the start of main",
     "uniform float u;\nfloat g; bool a[3];\nstruct { vec4 v; } n;\nvoid main() {\n gl_FragColor = n.v;\n}",
     100, false,
     "uniform float u;\nfloat g = 0.0; bool a[3];\nstruct { vec4 v; } n;\nvoid main() { for (int webgl_z0 = "
     "0; webgl_z0 < (3); ++webgl_z0) { a[webgl_z0] = false; } n.v = vec4(0.0);\n gl_FragColor = n.v;\n}"},
    {"a global in a conditional block or after main is left to the driver",
     "#ifdef X\nfloat a[2];\n#endif\nvoid main() {}\nfloat b[2];", 100, false,
     "#ifdef X\nfloat a[2];\n#endif\nvoid main() {}\nfloat b[2];"},
    {"a vertex shader's outputs start at zero in main; uniform blocks and inputs are left",
     "#version 300 es\nin vec4 p;\nuniform B { float x; };\nout vec4 o;\nflat out int k[2];\nvoid main() "
     "{ gl_Position = p; }",
     300, true,
     "#version 300 es\nin vec4 p;\nlayout(std140) uniform B { float x; };\nout vec4 o;\nflat out int "
     "k[2];\nvoid "
     "main() { "
     "o = vec4(0.0); for (int webgl_z0 = 0; webgl_z0 < (2); ++webgl_z0) { k[webgl_z0] = 0; } gl_Position = "
     "p; }"},
    {"a global starting from another global or a uniform starts in main",
     "uniform float u;\nfloat c = 1.0;\nfloat f = c,\n h = u * 2.0;\nconst float k = 2.0;\nfloat g = k;\n"
     "void main() { }",
     100, false,
     "uniform float u;\nfloat c = 1.0;\nfloat f    ,\n h          ;\nconst float k = 2.0;\nfloat g = k;\n"
     "void main() { f = c; h = u * 2.0; }"},
    {"a global may not start from an input", "attribute vec4 p;\nfloat f = p.x;\nvoid main() {}", 100, true,
     nullptr},
    {"nor from gl_FragCoord", "vec4 v = gl_FragCoord;\nvoid main() {}", 100, false, nullptr},
    {"nor from a function of the shader's", "float g() { return 1.0; }\nfloat f = g();\nvoid main() {}", 100,
     true, nullptr},
    {"nor from a texture", "uniform sampler2D s;\nvec4 f = texture2D(s, vec2(0.0));\nvoid main() {}", 100,
     false, nullptr},
    {"nor assign", "float c = 1.0;\nfloat f = (c += 1.0);\nvoid main() {}", 100, false, nullptr},
    {"a uniform block is std140 whatever layout it has but packed or shared",
     "#version 300 es\nuniform A { float a; };\nlayout(row_major) uniform B { mat2 b; };\nlayout(std140) "
     "uniform C { float c; };\nvoid main() {}",
     300, false,
     "#version 300 es\nlayout(std140) uniform A { float a; };\nlayout(std140, row_major) uniform B { mat2 b; "
     "};\nlayout(std140) uniform C { float c; };\nvoid main() {}"},
    {"packed is refused", "#version 300 es\nlayout(packed) uniform A { float a; };\nvoid main() {}", 300,
     false, nullptr},
    {"shared is refused, as a default too", "#version 300 es\nlayout(shared) uniform;\nvoid main() {}", 300,
     false, nullptr},
    {"four nested structures are taken",
     "struct A { float x; };\nstruct B { A a; };\nstruct C { B b; };\nstruct D { C c; };\nuniform D d;\n"
     "void main() {}",
     100, false,
     "struct A { float x; };\nstruct B { A a; };\nstruct C { B b; };\nstruct D { C c; };\nuniform D d;\n"
     "void main() {}"},
    {"five are refused",
     "struct A { float x; };\nstruct B { A a; };\nstruct C { B b; };\nstruct D { C c; };\nstruct E { D d; "
     "};\nvoid main() {}",
     100, false, nullptr},
    {"five are refused where a structure is defined inside another",
     "struct A { float x; };\nstruct B { A a; };\nstruct C { B b; };\nstruct E { struct D { C c; } d; };\n"
     "void main() {}",
     100, false, nullptr},
};

TEST(ShaderVariableRules, ZeroedMovedOrRefused) {
    for (const VariableCase& c : kVariableCases) {
        const nimbo::ShaderRewrite r = nimbo::applyShaderVariableRules(c.source, c.language, c.vertex);
        // An accepted shader must have an empty refusal as well as the exact text. For a refused
        // one only the presence of a message is checked, so its wording can change without
        // touching the table.
        if (c.expected) {
            EXPECT_EQ(r.refusal, "") << c.what;
            EXPECT_EQ(r.text, c.expected) << c.what;
        } else {
            EXPECT_NE(r.refusal, "") << c.what;
        }
    }
}

// A program whose two shaders give a uniform block's member two precisions
// does not link; the defaults count as given.
TEST(ShaderVariableRules, UniformBlockMembersKeepTheirPrecision) {
    // No precision statement stands here, so f and i take the vertex stage's defaults, which are
    // highp for both float and int; only v is given as mediump.
    const char* vertex =
        "#version 300 es\nuniform B { mediump vec4 v; float f; int i; bool b; };\nvoid main() {}";
    // A fragment shader's int defaults to mediump and its float has no default, so the rows set
    // float with a precision statement. The first row matches on v through that statement and on f
    // and i explicitly. The second differs in v. The third agrees on v and f but leaves i at
    // mediump against the vertex shader's highp. The fourth declares block C, so no block is
    // common to both shaders and there is nothing to compare.
    struct LinkCase {
        const char* fragment;
        bool links;
    } cases[] = {
        {"#version 300 es\nprecision mediump float;\nuniform B { vec4 v; highp float f; highp int i; bool b; "
         "};",
         true},
        {"#version 300 es\nprecision mediump float;\nuniform B { highp vec4 v; highp float f; highp int i; "
         "};",
         false},
        {"#version 300 es\nprecision highp float;\nuniform B { mediump vec4 v; float f; int i; };", false},
        {"#version 300 es\nprecision highp float;\nuniform C { highp vec4 v; };", true},
    };
    // An empty string from uniformBlockMismatch means the two shaders agree, which is why
    // emptiness is compared with links.
    for (const LinkCase& c : cases)
        EXPECT_EQ(nimbo::uniformBlockMismatch(vertex, c.fragment, 300).empty(), c.links) << c.fragment;
}

// GLSL ES 1.00's packing of varyings into 8 vectors: whole rows, three
// columns, pairs, then single columns into the smallest free runs. Only
// varyings named beyond their declaration count.
TEST(ShaderVariableRules, VaryingsPackAsGLSLES100PacksThem) {
    // Builds a shader with count varyings v0, v1 and so on, and names each one in main, since an
    // unnamed one would not be counted. The array argument is the size as text: ("vec4", 1, "9")
    // gives "varying vec4 v0[9];" and a main that reads v0[0].
    const auto shader = [](const char* type, int count, const char* array = nullptr) {
        std::string s, use = "void main() {";
        for (int i = 0; i < count; ++i) {
            (((s += "varying ") += type) += " v") += std::to_string(i);
            if (array)
                (s += "[") += array, s += "]";
            s += ";\n";
            use += " v" + std::to_string(i) + (array ? "[0]" : "") + ";";
        }
        return s + use + " }";
    };
    // The space is 8 rows of 4 columns. A mat2 takes two whole rows, so four fill it and a fifth
    // does not fit, although four hold just 16 of the 32 components. Two vec2 share a row (16
    // fit), and four floats do (32 fit), but two vec3 cannot, so the ninth fails. Two mat3 use
    // three columns of 6 rows and leave the fourth column free over all 8 rows for f[8]; a third
    // mat3 would need 9 rows. The last row's 20 unused vectors cost nothing.
    const struct {
        std::string source;
        bool fits;
    } cases[] = {
        {shader("vec4", 8), true},
        {shader("vec4", 9), false},
        {shader("vec4", 1, "9"), false},
        {shader("mat2", 4), true},
        {shader("mat2", 5), false},
        {shader("vec2", 16), true},
        {shader("vec2", 17), false},
        {shader("float", 32), true},
        {shader("float", 33), false},
        {shader("vec3", 8), true},
        {shader("vec3", 9), false},
        {"varying mat3 a, b;\nvarying float f[8];\nvoid main() { a; b; f[0]; }", true},
        {"varying mat3 a, b, c;\nvarying float f[8];\nvoid main() { a; b; c; f[0]; }", false},
        {"varying vec4 unused[20];\nvarying vec4 v;\nvoid main() { v; }", true},
    };
    for (const auto& c : cases) {
        // The fourth argument is the number of varying vectors available, matching the 8 rows the
        // table is worked out for.
        const nimbo::ShaderRewrite r = nimbo::applyShaderVariableRules(c.source, 100, true, 8);
        EXPECT_EQ(r.refusal.empty(), c.fits) << c.source;
    }
}

// Uniforms pack as varyings do, into the stage's 8 vectors here: every
// scalar and vector type, a structure's fields each on their own (an array
// of structures' for each element); samplers take none, and a uniform in a
// conditional block is left to the driver.
TEST(ShaderVariableRules, UniformsPackAsVaryingsDo) {
    // An array stays in one run of consecutive rows: vec2 a[9] is refused at 18 components because
    // it needs 9 rows, while a[8] and b[8] sit side by side. ivec3 a[8] with bool b[8] fills all
    // 32 places, so one more int is too many. For the structure with a mat2 and vec4 v[2], each
    // element costs 2 + 2 = 4 rows: two elements fill the 8, three would need 12.
    const struct {
        const char* source;
        bool fits;
    } cases[] = {
        {"uniform ivec3 a[8];\nuniform bool b[8];\nvoid main() { a; b; }", true},
        {"uniform ivec3 a[8];\nuniform bool b[8];\nuniform int c;\nvoid main() { a; b; c; }", false},
        {"uniform bvec2 a[8], b[8];\nuniform sampler2D s[40];\nvoid main() { a; b; s; }", true},
        {"uniform vec2 a[8], b[8];\nuniform float f;\nvoid main() { a; b; f; }", false},
        {"uniform vec2 a[9];\nvoid main() { a; }", false},
        {"struct S { vec3 v; float f; };\nuniform S s[8];\nvoid main() { s; }", true},
        {"struct S { vec3 v; float f; };\nuniform S s[8];\nuniform float g;\nvoid main() { s; g; }", false},
        {"struct S { mat2 m; vec4 v[2]; };\nuniform S s[2];\nvoid main() { s; }", true},
        {"struct S { mat2 m; vec4 v[2]; };\nuniform S s[3];\nvoid main() { s; }", false},
        {"uniform vec4 a[8];\n#ifdef MORE\nuniform vec4 b[8];\n#endif\nvoid main() { a; b; }", true},
        {"uniform vec4 a[8];\nuniform vec4 unused[8];\nvoid main() { a; }", true},
    };
    for (const auto& c : cases) {
        // The same answer is expected for both stages, because the limit passed in is the same 8
        // vectors each time.
        for (const bool vertex : {true, false}) {
            // The uniform limit is the fifth argument; the fourth, for varyings, is 0 here, and
            // these sources declare none.
            const nimbo::ShaderRewrite r = nimbo::applyShaderVariableRules(c.source, 100, vertex, 0, 8);
            EXPECT_EQ(r.refusal.empty(), c.fits) << c.source;
        }
        // GLSL ES 3.00's uniforms are the driver's.
        EXPECT_TRUE(nimbo::applyShaderVariableRules(c.source, 300, true, 0, 8).refusal.empty()) << c.source;
    }
}

} // namespace
