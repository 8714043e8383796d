// The shader front end between a page and the GL driver, on the real GL
// underneath: shaders the driver takes but WebGL refuses fail compileShader
// with the front end's log and never reach the driver; shaders browsers
// take still compile.
#include <GLES3/gl3.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/graphics/webgl/WebGL2RenderingContext.h"
#include "engine/graphics/webgl/WebGLTestFixture.h"

namespace webgltest {
namespace {

// Feeds shader text through a WebGL context and judges the answer by compile status and log, by
// link status, by the names reported back and by pixels drawn. The tests share one piece of state,
// the fixture's context gl_, which starts as the WebGL 1 side of a comparison until useWebGL2
// replaces it for the rest of that test. Loops over versions therefore run 1 before 2, and
// programs and buffers made inside a round go out of scope before the next round swaps the
// context. The helpers build source text of an exact identifier length or call depth, so that
// cases can sit right at a limit or far past it.
class ShaderValidationTest : public WebGLApiTest {
protected:
    // The info log, empty when the shader compiled.
    static std::string compile(WebGLRenderingContext& gl, GLenum type, const std::string& source) {
        // The shader lives only for this call, so a case leaves no shader object behind for the
        // next one.
        Owned<WebGLShader> s(gl.newShader(type));
        gl.shaderSource(s.get(), source);
        gl.compileShader(s.get());
        // Success is decided by the compile status and not by the log, so whatever the log of a
        // compiled shader holds is dropped here.
        if (gl.getShaderParameter(s.get(), GL_COMPILE_STATUS) == 1)
            return {};
        // A refusal without a log becomes "(no log)": an empty return has to mean "compiled" and
        // nothing else, since callers test log.empty() for the verdict.
        const std::string log = gl.getShaderInfoLog(s.get());
        return log.empty() ? "(no log)" : log;
    }
    // Replaces the context under test. Shaders, programs and buffers made from the earlier context
    // belong to it, so callers let them go before calling this.
    void useWebGL2() {
        // The old context is destroyed before the new one is built. With the second reset alone,
        // the new expression would run first and two contexts would exist at the same moment.
        gl_.reset();
        gl_.reset(new WebGL2RenderingContext(nullptr, 7));
    }
};

// Shared opening of the GLSL ES 1.00 fragment cases. It declares v, a varying and so never a
// constant expression, and a two-element sampler array, which the indexing cases need.
const std::string kFragmentHead = "precision mediump float;\nvarying vec2 v;\nuniform sampler2D s[2];\n";

// Gives a name of exactly the asked length: identifier(3) is "abb", one 'a' and two 'b'. The
// length must be at least 1, because length - 1 is unsigned and would wrap round at 0.
std::string identifier(std::size_t length) {
    return "a" + std::string(length - 1, 'b');
}

// A vertex shader whose main calls f0, which calls f1, ... down to f<n-1>.
std::string callChain(int n) {
    // The deepest function is written first because GLSL wants a function declared before it is
    // called. For n = 3 the text defines f2 returning 1.0, then f1 calling f2, then f0 calling f1.
    // n must be at least 1, as main calls f0 whatever n is.
    std::string text = "float f" + std::to_string(n - 1) + "() { return 1.0; }\n";
    // Counts down from n - 2 to 0, so each function written here calls the one written just before
    // it. With n = 1 the loop does not run and f0 itself returns 1.0.
    for (int i = n - 2; i >= 0; --i)
        text += "float f" + std::to_string(i) + "() { return f" + std::to_string(i + 1) + "(); }\n";
    // main adds one more level on top: callChain(255) puts 255 functions below main, which is
    // still accepted, while 5000 is refused.
    return text + "void main() { gl_Position = vec4(f0()); }";
}

// Each case the GL driver compiles; whether WebGL 1 and WebGL 2 do (-1:
// not asked here), and a word the refusal's log holds.
struct Case {
    // Printed with the WebGL version when an expectation fails; it is what tells the rows of the
    // table apart in the output.
    const char* what;
    GLenum type;
    std::string source;
    // Integers and not bools, to leave room for the third state. The table writes true and false,
    // which turn into 1 and 0, and -1 makes the loop skip that version.
    int webgl1, webgl2;
    // Looked at only where the case is refused. A case that one version takes and the other
    // refuses fills it for the refusing one: the GLSL ES 3.00 shaders hold "#version" for WebGL
    // 1's log. An empty string would be found in whatever the log says, so it is left for cases
    // with no refusal to check.
    const char* logHolds;
};

// Runs one table of sources through WebGL 1 and then WebGL 2. The same text is compiled in both,
// so a difference in the result comes from the version's rules and not from the source.
TEST_F(ShaderValidationTest, WhatTheDriverTakesAndWebGLRefusesFailsWithTheFrontEndsLog) {
    // Opens main and declares c but leaves the brace open. Each case that starts from it has to
    // add the rest of the body and the closing brace.
    const std::string fragment = kFragmentHead + "void main() { vec4 c = vec4(0.0);\n";
    // Uniforms filling each stage's vectors as GLSL ES 1.00 packs them (the
    // vec3s three columns of every row, the floats the fourth), and one more.
    const auto uniforms = [this](GLenum stage, bool over) {
        // The row count is asked of the driver's context and not fixed, so the text lands exactly
        // on this machine's limit. The lambda runs while the table is being filled, when gl_ is
        // still the WebGL 1 context, and the same text is used again for WebGL 2; the cases count
        // on both contexts reporting the same number.
        const int rows =
            static_cast<int>(gl_->getParameter(stage == GL_VERTEX_SHADER ? GL_MAX_VERTEX_UNIFORM_VECTORS
                                                                         : GL_MAX_FRAGMENT_UNIFORM_VECTORS)
                                 .toNumber());
        const std::string n = std::to_string(rows);
        // A fragment shader in GLSL ES has no default precision for float, so the text has to set
        // one before its first uniform; a vertex shader has one already.
        std::string text = stage == GL_VERTEX_SHADER ? "" : "precision mediump float;\n";
        // With 128 rows, v takes 3 x 128 = 384 components and f the remaining 128, which is all
        // 512 of the 128 vectors. The float named one then finds no free column. main reads from
        // each uniform, one included, so that none of them is merely declared and unused.
        text += "uniform vec3 v[" + n + "];\nuniform float f[" + n + "];\n" +
                (over ? "uniform float one;\n" : "") + "void main() { vec4 c = vec4(v[0], f[0]" +
                (over ? " + one" : "") + ");\n";
        // Only the built-in output differs between the stages; both forms write c and close main.
        return text + (stage == GL_VERTEX_SHADER ? "gl_Position = c; }" : "gl_FragColor = c; }");
    };
    // Many rows come in pairs on either side of a rule: 256 characters against 257, structures
    // four deep (D down to A) against five (E down to A), a sequence of constants against one that
    // reads a variable. The accepted partner shows that the refusal comes from the rule and not
    // from something else in the text. In the accepted sequence case (2, 3) has the value of its
    // last operand, so b has three elements and b[2] is its last.
    const Case cases[] = {
        // GLSL ES 1.00's Appendix A, which WebGL keeps for 1.00 shaders.
        {"a for loop with a sampler indexed by its counter", GL_FRAGMENT_SHADER,
         fragment + "for (int i = 0; i < 2; i++) c += texture2D(s[i], v); gl_FragColor = c; }", true, true,
         ""},
        {"the prefix update browsers take", GL_FRAGMENT_SHADER,
         fragment + "for (int i = 0; i < 2; ++i) c += texture2D(s[i], v); gl_FragColor = c; }", true, true,
         ""},
        {"a while loop", GL_FRAGMENT_SHADER, fragment + "while (c.x < 1.0) c.x += 0.5; gl_FragColor = c; }",
         false, false, "while"},
        {"a loop bound that is not constant", GL_FRAGMENT_SHADER,
         fragment + "for (int i = 0; i < int(v.x); i++) c.x += 1.0; gl_FragColor = c; }", false, false,
         "limitations"},
        {"a local array indexed by a varying", GL_FRAGMENT_SHADER,
         fragment + "float a[2]; a[0] = 1.0; a[1] = 0.0; gl_FragColor = vec4(a[int(v.x)]); }", false, false,
         "constant-index-expression"},
        {"gl_FragData indexed past its end", GL_FRAGMENT_SHADER,
         kFragmentHead + "void main() { gl_FragData[0] = vec4(1.0); gl_FragData[1] = vec4(1.0); }", false, -1,
         "out of range"},
        // WebGL 2's GLSL ES 1.00 shaders see its draw buffer count, but write
        // one output without the extension, which WebGL 2 does not offer.
        {"gl_FragData past its first on WebGL 2", GL_FRAGMENT_SHADER,
         kFragmentHead + "void main() { gl_FragData[0] = vec4(1.0); gl_FragData[1] = vec4(1.0); }", -1, false,
         "without GL_EXT_draw_buffers"},
        {"a fragment uniform indexed by a varying", GL_FRAGMENT_SHADER,
         fragment + "gl_FragColor = texture2D(s[int(v.x)], v); }", false, false, "constant-index-expression"},
        // The built-in input declared invariant stays itself however the
        // line is laid out (the engine reads gl_FragCoord through a map).
        {"gl_FragCoord declared invariant after code on its line", GL_FRAGMENT_SHADER,
         kFragmentHead + "vec4 k; invariant gl_FragCoord;\nvoid main() { gl_FragColor = gl_FragCoord; }",
         true, true, ""},
        // GLSL ES 3.00 has none of those limits.
        {"a while loop in GLSL ES 3.00", GL_FRAGMENT_SHADER,
         "#version 300 es\nprecision mediump float; out vec4 o; in vec2 v;\n"
         "void main() { vec4 c = vec4(0.0); while (c.x < v.x) c.x += 0.5; o = c; }",
         false, true, "#version"},
        // Names WebGL keeps for itself, and its identifier lengths.
        {"a variable named webgl_", GL_VERTEX_SHADER,
         "void main() { float webgl_x = 1.0; gl_Position = vec4(webgl_x); }", false, false, "webgl_x"},
        {"a function named _webgl_", GL_VERTEX_SHADER,
         "float _webgl_f() { return 1.0; }\nvoid main() { gl_Position = vec4(_webgl_f()); }", false, false,
         "reserved"},
        {"a 256-character identifier", GL_VERTEX_SHADER,
         "void main() { float " + identifier(256) + " = 1.0; gl_Position = vec4(" + identifier(256) + "); }",
         true, true, ""},
        {"a 257-character identifier", GL_VERTEX_SHADER,
         "void main() { float " + identifier(257) + " = 1.0; gl_Position = vec4(" + identifier(257) + "); }",
         false, true, "longer than 256"},
        {"a 257-character macro name", GL_VERTEX_SHADER,
         "#define " + identifier(257) + " 1.0\nvoid main() { gl_Position = vec4(" + identifier(257) + "); }",
         false, true, "longer than 256"},
        {"a 1025-character identifier", GL_VERTEX_SHADER,
         "void main() { float " + identifier(1025) + " = 1.0; gl_Position = vec4(" + identifier(1025) +
             "); }",
         false, false, "longer than"},
        {"long names in a comment", GL_VERTEX_SHADER,
         "// " + identifier(2000) + " webgl_comment\nvoid main() { gl_Position = vec4(0.0); }", true, true,
         ""},
        // Extensions the page has not enabled.
        {"an extension required but not enabled", GL_FRAGMENT_SHADER,
         "#extension GL_OES_standard_derivatives : require\n" + fragment +
             "gl_FragColor = vec4(dFdx(v.x)); }",
         false, -1, "GL_OES_standard_derivatives"},
        {"a built-in of an extension not enabled", GL_FRAGMENT_SHADER,
         fragment + "gl_FragColor = vec4(dFdx(v.x)); }", false, false, "dFdx"},
        // The driver's later languages.
        {"GLSL ES 3.10", GL_VERTEX_SHADER, "#version 310 es\nvoid main() { gl_Position = vec4(0.0); }", false,
         false, "#version"},
        // Characters outside the language.
        {"a dollar sign", GL_VERTEX_SHADER, "void main() { float a$b = 1.0; gl_Position = vec4(0.0); }",
         false, false, "$"},
        {"a quotation mark in a block the preprocessor skips", GL_VERTEX_SHADER,
         "#if 0\n#line 4 \"a.glsl\"\n#endif\nvoid main() { gl_Position = vec4(0.0); }", true, true, ""},
        {"a quotation mark", GL_VERTEX_SHADER, "#line 4 \"a.glsl\"\nvoid main() { gl_Position = vec4(0.0); }",
         false, false, "ERROR"},
        // Words later versions keep for themselves are free names in 1.00.
        {"names GLSL ES 1.00 does not reserve", GL_FRAGMENT_SHADER,
         kFragmentHead + "struct partition { vec4 uint; vec4 length; };\nuniform partition mat2x2;\n"
                         "void main() { vec4 case = mat2x2.uint + mat2x2 . length; gl_FragColor = case; }",
         true, true, ""},
        {"length through a macro", GL_VERTEX_SHADER,
         "#define LEN length\nvoid main() { gl_Position = vec4(LEN(vec2(1.0))); }", true, true, ""},
        // In 3.00 a global, an output or a uniform may take a built-in
        // function's name (as browsers take it), the other built-ins still
        // called; a function of that name is still refused.
        {"globals named after built-in functions in GLSL ES 3.00", GL_FRAGMENT_SHADER,
         "#version 300 es\nprecision mediump float;\nuniform float step; uniform vec2 length;\n"
         "struct S { float mix; };\nuniform S distance;\nout vec4 inverse;\n"
         "void main() { float sign = step + distance.mix + length.x + smoothstep(0.0, 1.0, step);\n"
         "  inverse = vec4(sign, mix(0.0, 1.0, step), vec2(length)); }",
         false, true, "#version"},
        {"a macro that aliases a built-in function in GLSL ES 3.00", GL_FRAGMENT_SHADER,
         "#version 300 es\n#define texture2D texture\n#define SAMPLE(s, uv) \\\n  texture(s, uv)\n"
         "#define TEX \\\n texture\nprecision mediump float;\nuniform sampler2D map; uniform float step;\n"
         "in vec2 v; out vec4 o;\n"
         "void main() { o = texture2D(map, v) + SAMPLE(map, v) + TEX(map, v) * step; }",
         false, true, "#version"},
        {"a function named after a built-in in GLSL ES 3.00", GL_FRAGMENT_SHADER,
         "#version 300 es\nprecision mediump float;\nout vec4 o;\nfloat step(float a) { return a; }\n"
         "void main() { o = vec4(step(1.0)); }",
         false, false, "ERROR"},
        {"a type GLSL ES 1.00 does not have", GL_VERTEX_SHADER,
         "void main() { uint a = 1u; gl_Position = vec4(float(a)); }", false, false, "ERROR"},
        // Names GLSL ES leaves free that the front end's own tables hold as
        // built-ins of extensions no page can enable: three.js's shaders
        // define average.
        {"functions of names GLSL ES 3.00 leaves free", GL_FRAGMENT_SHADER,
         "#version 300 es\nprecision highp float; out vec4 o; in vec2 v;\n"
         "float average(const in vec3 c) { return dot(c, vec3(0.3333333)); }\n"
         "vec2 textureGather(vec2 a) { return a; }\nfloat countLeadingZeros(float a) { return a; }\n"
         "void imageLoad() {}\nvoid memoryBarrier() {}\nvoid debugPrintfEXT() {}\n"
         "void main() { imageLoad(); memoryBarrier(); debugPrintfEXT();\n"
         "o = vec4(average(vec3(v, 1.0)), textureGather(v).x, countLeadingZeros(v.y), 1.0); }",
         false, true, "#version"},
        {"a function of a name GLSL ES 1.00 leaves free", GL_VERTEX_SHADER,
         "void debugPrintfEXT(float a) {}\nvoid main() { debugPrintfEXT(1.0); gl_Position = vec4(0.0); }",
         true, true, ""},
        {"a built-in glslang has of an extension WebGL has not", GL_FRAGMENT_SHADER,
         "#version 300 es\nprecision highp float; out vec4 o; flat in ivec2 v;\n"
         "void main() { o = vec4(float(average(v.x, v.y))); }",
         -1, false, "average"},
        {"a line continued in a comment", GL_VERTEX_SHADER,
         "// a comment \\\ngoing on\nvoid main() { gl_Position = vec4(0.0); }", true, true, ""},
        // What glslang cannot read safely is left to the driver.
        {"a macro named inside an invocation it leaves open", GL_FRAGMENT_SHADER,
         "#define m(a)\n#define a m((a)\na)\nprecision mediump float;\nvoid main() { gl_FragColor = "
         "vec4(0.0); }",
         true, true, ""},
        {"other characters in a comment", GL_VERTEX_SHADER,
         "// caf\xc3\xa9 $ @ `\nvoid main() { gl_Position = vec4(0.0); }", true, true, ""},
        // GLSL ES 1.00 counts a sequence of constants as a constant (3.00
        // does not); WebGL 2 refuses the sequence operator on void and
        // arrays and the ternary one on arrays and void.
        {"a sequence of constants as a constant", GL_FRAGMENT_SHADER,
         fragment + "const float a = (0.0, 1.0); float b[(2, 3)]; b[2] = a; gl_FragColor = vec4(b[2]); }",
         true, true, ""},
        {"a sequence reading a variable as a constant", GL_FRAGMENT_SHADER,
         fragment + "float x = 1.0; const float a = (x, 1.0); gl_FragColor = c; }", false, false, "ERROR"},
        {"the ternary operator on arrays", GL_FRAGMENT_SHADER,
         "#version 300 es\nprecision mediump float;\nvoid main() { float a[3]; float b[3]; float c[3] = true "
         "? "
         "a : b; }",
         -1, false, "ternary"},
        {"the ternary operator on structures holding arrays", GL_FRAGMENT_SHADER,
         "#version 300 es\nprecision mediump float;\nstruct S { bool a[3]; };\nvoid main() { S b; S c; S d = "
         "true ? b : c; }",
         -1, false, "ternary"},
        {"the ternary operator on void", GL_FRAGMENT_SHADER,
         "#version 300 es\nprecision mediump float;\nvoid foo() {}\nvoid main() {\n  true ? foo() : "
         "foo();\n}",
         -1, false, "ternary"},
        {"the sequence operator on arrays", GL_FRAGMENT_SHADER,
         "#version 300 es\nprecision mediump float;\nvoid main() { float a[3]; float b[3] = (true, a); }", -1,
         false, "sequence"},
        {"the sequence operator on void", GL_FRAGMENT_SHADER,
         "#version 300 es\nprecision mediump float;\nvoid foo() {}\nvoid main() { (foo(), foo()); }", -1,
         false, "sequence"},
        {"the two operators on what WebGL 2 takes them on, and an if of void calls", GL_FRAGMENT_SHADER,
         "#version 300 es\nprecision mediump float;\nstruct S { float f; };\nvoid foo() {}\nout vec4 o;\n"
         "void main() { S b; S c; S d = true ? b : c; float x = (d.f, 2.0);\n  if (x > 0.0) foo(); else "
         "foo();\n  o = vec4(x); }",
         -1, true, ""},
        // Rules of WebGL for variables and structures.
        {"structures nested five deep", GL_VERTEX_SHADER,
         "struct A { float x; };\nstruct B { A a; };\nstruct C { B b; };\nstruct D { C c; };\nstruct E { D "
         "d; };\n"
         "void main() { E e; gl_Position = vec4(e.d.c.b.a.x); }",
         false, false, "nest"},
        {"structures nested four deep", GL_VERTEX_SHADER,
         "struct A { float x; };\nstruct B { A a; };\nstruct C { B b; };\nstruct D { C c; };\n"
         "void main() { D d; gl_Position = vec4(d.c.b.a.x); }",
         true, true, ""},
        {"a global starting from a uniform and another global", GL_VERTEX_SHADER,
         "uniform float u;\nfloat c = 1.0;\nfloat f = c + u, g;\nvoid main() { gl_Position = vec4(f + g); }",
         true, true, ""},
        {"a global starting from an attribute", GL_VERTEX_SHADER,
         "attribute vec4 p;\nfloat f = p.x;\nvoid main() { gl_Position = vec4(f); }", false, false, "input"},
        {"a global starting from a texture", GL_FRAGMENT_SHADER,
         kFragmentHead + "vec4 t = texture2D(s[0], vec2(0.5));\nvoid main() { gl_FragColor = t; }", false,
         false, "texture2D"},
        // Calls nested thousands deep keep the driver inlining for minutes.
        {"calls nested 255 deep under main", GL_VERTEX_SHADER, callChain(255), true, true, ""},
        {"calls nested 5000 deep under main", GL_VERTEX_SHADER, callChain(5000), false, false, "nest deeper"},
        {"a function calling itself", GL_VERTEX_SHADER,
         "float f(float x);\nfloat f(float x) { return x > 0.0 ? f(x - 1.0) : 0.0; }\n"
         "void main() { gl_Position = vec4(f(2.0)); }",
         false, false, "ERROR"},
        {"a packed uniform block", GL_FRAGMENT_SHADER,
         "#version 300 es\nprecision mediump float;\nout vec4 o;\nlayout(packed) uniform B { vec4 v; "
         "};\nvoid "
         "main() { o = v; }",
         -1, false, "packed"},
        {"vertex uniforms filling every vector", GL_VERTEX_SHADER, uniforms(GL_VERTEX_SHADER, false), true,
         true, ""},
        {"vertex uniforms one over", GL_VERTEX_SHADER, uniforms(GL_VERTEX_SHADER, true), false, false,
         "GLSL ES 1.00 packs"},
        {"fragment uniforms filling every vector", GL_FRAGMENT_SHADER, uniforms(GL_FRAGMENT_SHADER, false),
         true, true, ""},
        {"fragment uniforms one over", GL_FRAGMENT_SHADER, uniforms(GL_FRAGMENT_SHADER, true), false, false,
         "GLSL ES 1.00 packs"},
        // matrixCompMult of constants is a constant (glslang folds no call
        // of it); operands of two types are still refused.
        {"a const from matrixCompMult of constants", GL_VERTEX_SHADER,
         "const mat2 m = matrixCompMult(mat2(0.5), matrixCompMult(mat2(2.0), mat2(1.0)));\n"
         "void main() { const mat3 n = matrixCompMult(mat3(m), mat3(1.0)); gl_Position = vec4(n[0][0]); }",
         true, true, ""},
        {"a const from matrixCompMult in GLSL ES 3.00", GL_VERTEX_SHADER,
         "#version 300 es\nconst mat2x3 m = matrixCompMult(mat2x3(0.5), mat2x3(2.0));\n"
         "void main() { gl_Position = vec4(m[0][0]); }",
         -1, true, ""},
        {"matrixCompMult of two matrix types", GL_VERTEX_SHADER,
         "void main() { mat2 m = matrixCompMult(mat2(0.5), mat3(2.0)); gl_Position = vec4(m[0][0]); }", false,
         false, "ERROR"},
        {"a const from matrixCompMult of a uniform", GL_VERTEX_SHADER,
         "uniform mat2 u;\nvoid main() { const mat2 m = matrixCompMult(u, mat2(2.0)); gl_Position = "
         "vec4(m[0][0]); }",
         false, false, "ERROR"},
        // Names GLSL ES 1.00 leaves free though the driver keeps them.
        {"a structure, field, function and local named dmat", GL_VERTEX_SHADER,
         "struct dmat2 { vec4 dmat2; };\nstruct F { dmat2 dmat3x4; };\nvec4 dmat4(vec4 dmat4x2) { return "
         "dmat4x2; }\n"
         "void main() { F f; f.dmat3x4.dmat2 = vec4(1.0); gl_Position = dmat4(f.dmat3x4.dmat2); }",
         true, true, ""},
        {"a shared uniform block", GL_FRAGMENT_SHADER,
         "#version 300 es\nprecision mediump float;\nout vec4 o;\nlayout(shared) uniform B { vec4 v; "
         "};\nvoid "
         "main() { o = v; }",
         -1, false, "shared"},
    };
    // The order matters: useWebGL2 swaps the context for good, so WebGL 1 has to be finished
    // first. The table stays as it is, since it holds only text and numbers and no GL objects.
    for (int version : {1, 2}) {
        if (version == 2)
            useWebGL2();
        for (const Case& c : cases) {
            // Picks the column for this round. The 257-character identifier has 0 in the first
            // round and 1 in the second, so it must fail with "longer than 256" on WebGL 1 and
            // compile on WebGL 2.
            const int expected = version == 1 ? c.webgl1 : c.webgl2;
            // Has to come before the conversion to bool below, where -1 would count as true and
            // demand that the shader compile.
            if (expected < 0)
                continue;
            const bool accepted = expected != 0;
            const std::string log = compile(*gl_, c.type, c.source);
            // Expectations and not assertions, so one wrong case does not hide the others; the log
            // is printed because it names the rule that was applied.
            EXPECT_EQ(log.empty(), accepted) << "WebGL " << version << ", " << c.what << ": " << log;
            // Checks that the refusal has the right cause. Without it, a typing slip in a case's
            // source would pass as a refusal too.
            if (!accepted)
                EXPECT_NE(log.find(c.logHolds), std::string::npos)
                    << "WebGL " << version << ", " << c.what << ": " << log;
        }
    }
}

// Takes one fragment shader object, attached to one program throughout, from a good source to a
// refused one and back to the good one, and links after each step. Nothing is detached or attached
// again, so the link result follows the shader's latest compile alone.
TEST_F(ShaderValidationTest, ARefusedShaderNeverReachesTheDriverAndItsProgramDoesNotLink) {
    const std::string vs = "attribute vec4 a_position; void main() { gl_Position = a_position; }";
    const std::string good = "precision mediump float; void main() { gl_FragColor = vec4(1.0); }";
    // The loop over c.x is what WebGL refuses in GLSL ES 1.00. The word "while" is also the mark
    // searched for in the driver's copy further down, and the whole source is one line, which
    // fixes the line number expected in the log.
    const std::string refused = "precision mediump float; void main() { vec4 c = vec4(0.0); while (c.x < "
                                "1.0) c.x += 0.5; gl_FragColor = c; }";
    Owned<WebGLShader> v(gl_->newShader(GL_VERTEX_SHADER));
    Owned<WebGLShader> f(gl_->newShader(GL_FRAGMENT_SHADER));
    gl_->shaderSource(v.get(), vs);
    gl_->compileShader(v.get());
    gl_->shaderSource(f.get(), good);
    gl_->compileShader(f.get());
    // An assertion, as the rest means nothing without a good start: a program that never linked
    // would also fail to link after the refusal.
    ASSERT_EQ(gl_->getShaderParameter(f.get(), GL_COMPILE_STATUS), 1);
    Owned<WebGLProgram> p(gl_->newProgram());
    gl_->attachShader(p.get(), v.get());
    gl_->attachShader(p.get(), f.get());
    gl_->linkProgram(p.get());
    // Establishes the linked state that the refused source must later take away.
    ASSERT_EQ(gl_->getProgramParameter(p.get(), GL_LINK_STATUS), 1);

    // The same shader object given a source WebGL refuses: the driver's copy
    // of it is not the last good one, so the program no longer links.
    gl_->shaderSource(f.get(), refused);
    // The refusal happens here, at the compile; shaderSource before it only hands over the text.
    gl_->compileShader(f.get());
    EXPECT_EQ(gl_->getShaderParameter(f.get(), GL_COMPILE_STATUS), 0);
    EXPECT_NE(gl_->getShaderInfoLog(f.get()).find("ERROR: 0:1:"), std::string::npos)
        << gl_->getShaderInfoLog(f.get());
    // The wrapper's own record is checked first, and the driver's copy is then read separately
    // below, so the two cannot vouch for each other.
    EXPECT_EQ(f->compiledSource, "") << "what the driver was given of the page's text";
    GLint length = 0;
    // Raw GL calls on the shader's driver name from here, going round the context to see what the
    // driver itself holds. The length counts the terminating null and is 0 when the driver has no
    // source.
    glGetShaderiv(f->name(), GL_SHADER_SOURCE_LENGTH, &length);
    // At least one character, so the buffer is never empty even for a length of 0. In that case
    // the call below is given room for nothing and the text stays a single null, in which "while"
    // is not found.
    std::string driverText(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetShaderSource(f->name(), length, nullptr, driverText.data());
    EXPECT_EQ(driverText.find("while"), std::string::npos) << driverText;
    // The driver is asked to link again because a program keeps its earlier successful link until
    // the next linkProgram; the status read without this call would still be 1.
    gl_->linkProgram(p.get());
    EXPECT_EQ(gl_->getProgramParameter(p.get(), GL_LINK_STATUS), 0);
    // A refused compile and a failed link are reported through their status and log and must not
    // raise a GL error as well.
    EXPECT_EQ(gl_->getError(), static_cast<GLenum>(GL_NO_ERROR));

    // Given a good source again, it compiles and links as before.
    gl_->shaderSource(f.get(), good);
    // The same object is used again, so this also shows that a refusal leaves no lasting mark on
    // the shader.
    gl_->compileShader(f.get());
    EXPECT_EQ(gl_->getShaderParameter(f.get(), GL_COMPILE_STATUS), 1);
    // Only "ERROR" is ruled out, not a log as such. It catches the earlier refusal's text being
    // left in place after a good compile.
    EXPECT_EQ(gl_->getShaderInfoLog(f.get()).find("ERROR"), std::string::npos);
    gl_->linkProgram(p.get());
    EXPECT_EQ(gl_->getProgramParameter(p.get(), GL_LINK_STATUS), 1);
}

// What a shader leaves without a value reads zero, as in browsers, and a
// GLSL ES 1.00 global starting from a uniform starts so: drawn on the GL
// underneath and read back (green, each channel exact: 0 or 255).
TEST_F(ShaderValidationTest, VariablesWithoutAValueReadZero) {
    const std::string vs =
        "attribute vec2 a_position; void main() { gl_Position = vec4(a_position, 0.0, 1.0); }";
    // Every fragment shader in the table starts with these two constants. Red is the answer of the
    // cases that compare variables with zero and find something else, green the one all cases must
    // give.
    const std::string head = "precision mediump float;\nconst vec4 red = vec4(1.0, 0.0, 0.0, 1.0), green = "
                             "vec4(0.0, 1.0, 0.0, 1.0);\n";
    // The cases either compare with zero and choose a colour, or let the value flow into it. In
    // the third, u is never set and a uniform is 0 after linking, so g = 0 + 1 = 1 and the pixel
    // is (0, 1, 0, 1). In the fourth, u = 0 keeps the branch from running, so w is written in the
    // text but never in fact; it has to arrive as zero for w + green to stay green.
    struct Drawn {
        const char* what;
        std::string vs, fs;
    } cases[] = {
        {"locals: a bool array, a bool, a structure", vs,
         head + "struct S { vec3 v[2]; int i; };\nvoid main() { bool b[4]; bool r; S s;\n"
                "for (int i = 0; i < 4; i++) r = r || b[i];\n"
                "gl_FragColor = r || s.i != 0 || s.v[1] != vec3(0.0) ? red : green; }"},
        {"globals: a bool array, a vector, a structure without a name", vs,
         head + "bool b[4]; vec4 v; struct { ivec2 i; float f[3]; } n;\nvoid main() { bool r = false;\n"
                "for (int i = 0; i < 4; i++) r = r || b[i];\n"
                "gl_FragColor = r || v != vec4(0.0) || n.i != ivec2(0) || n.f[2] != 0.0 ? red : green; }"},
        {"a global starting from a uniform", vs,
         head +
             "uniform float u;\nfloat g = u + 1.0;\nvoid main() { gl_FragColor = vec4(0.0, g, 0.0, 1.0); }"},
        {"a varying the vertex shader leaves unwritten",
         "attribute vec2 a_position; uniform float u; varying vec4 w;\n"
         "void main() { if (u > 0.5) w = vec4(1.0); gl_Position = vec4(a_position, 0.0, 1.0); }",
         head + "varying vec4 w;\nvoid main() { gl_FragColor = w + green; }"},
    };
    // Made once before the loop and held until the test ends, because the draw in every round
    // takes its vertices from it.
    Owned<WebGLBuffer> b = quad(-1, -1, 1, 1);
    gl_->viewport(0, 0, 20, 10);
    for (const Drawn& c : cases) {
        Owned<WebGLProgram> p = program(c.vs, c.fs);
        gl_->useProgram(p.get());
        // Blue is neither of the colours the shaders choose between, so a draw that leaves no
        // pixels shows up as blue and cannot pass for green.
        gl_->clearColor(0, 0, 1, 1);
        gl_->clear(GL_COLOR_BUFFER_BIT);
        gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // One pixel well inside the 20 x 10 viewport is enough, since the quad covers the whole of
        // it and the colour is the same everywhere.
        EXPECT_EQ(pixel(2, 2), (Pixels{0, 255, 0, 255})) << c.what;
    }
}

// WebGL 2 lays every uniform block out as std140: a block without a layout
// in one shader links with the same block given std140 in the other; a
// member of two precisions does not link (the GL underneath links it).
TEST_F(ShaderValidationTest, UniformBlocksLinkAsWebGL2LaysThemOut) {
    // Needed before the first compile: the sources are GLSL ES 3.00, which a WebGL 1 context
    // refuses at the #version line.
    useWebGL2();
    const std::string vs = "#version 300 es\nlayout(std140) uniform B { mediump vec4 v; };\n"
                           "void main() { gl_Position = v; }";
    // Both fragment shaders leave the layout out, so only the precision differs. In the first, v
    // takes mediump from the default precision line and matches the vertex shader's mediump vec4;
    // in the second it is highp, and the link must fail.
    const struct {
        const char* fs;
        bool links;
    } cases[] = {
        {"#version 300 es\nprecision mediump float;\nuniform B { vec4 v; };\nout vec4 o;\nvoid main() { o = "
         "v; }",
         true},
        {"#version 300 es\nprecision mediump float;\nuniform B { highp vec4 v; };\nout vec4 o;\nvoid main() "
         "{ o = "
         "v; }",
         false},
    };
    for (const auto& c : cases) {
        Owned<WebGLShader> v(gl_->newShader(GL_VERTEX_SHADER));
        Owned<WebGLShader> f(gl_->newShader(GL_FRAGMENT_SHADER));
        gl_->shaderSource(v.get(), vs);
        gl_->shaderSource(f.get(), c.fs);
        gl_->compileShader(v.get());
        gl_->compileShader(f.get());
        // Makes sure that a failed link is about the block and not about a fragment shader that
        // never compiled. The vertex shader is the same in both cases, so the case that links
        // vouches for it.
        ASSERT_EQ(gl_->getShaderParameter(f.get(), GL_COMPILE_STATUS), 1) << gl_->getShaderInfoLog(f.get());
        Owned<WebGLProgram> p(gl_->newProgram());
        gl_->attachShader(p.get(), v.get());
        gl_->attachShader(p.get(), f.get());
        gl_->linkProgram(p.get());
        // The status is read as a number and compared with 1 or 0; the program's log is printed so
        // that an unexpected failure gives its reason.
        EXPECT_EQ(gl_->getProgramParameter(p.get(), GL_LINK_STATUS), c.links ? 1 : 0)
            << c.fs << "\n"
            << gl_->getProgramInfoLog(p.get());
    }
}

// A GLSL ES 1.00 attribute, uniform and varying named as the driver's own
// words (dmat2 ...) keep the page's names in every call that takes or gives
// one, and a const from matrixCompMult has the driver's value: drawn and
// read back (each channel exact).
TEST_F(ShaderValidationTest, NamesTheDriverKeepsForItselfKeepThePagesNames) {
    // Uses the driver's words in each place where a name can be asked for: an attribute, a
    // varying, a structure type with its field, and a uniform of that type. The uniform is then
    // known to the page as dmat4x4.dmat2x2.
    const std::string vs = "attribute vec4 dmat2;\nvarying vec4 dmat3;\nstruct dmat4 { vec4 dmat2x2; };\n"
                           "uniform dmat4 dmat4x4;\n"
                           "void main() { dmat3 = dmat4x4.dmat2x2; gl_Position = dmat2; }";
    // Each channel carries one check. Red is dmat3.x + dmat3x3[1] = 0.25 + 0.75 = 1, which needs
    // both uniforms to arrive. Green is m[0][0] = 0.5 x 2.0 = 1 and blue is m[1][0] = 0 x 0 = 0,
    // which give the value of the constant matrix.
    const std::string fs =
        "precision mediump float;\nvarying vec4 dmat3;\nuniform float dmat3x3[2];\n"
        "const mat2 m = matrixCompMult(mat2(0.5), mat2(2.0));\n"
        "void main() { gl_FragColor = vec4(dmat3.x + dmat3x3[1], m[0][0], m[1][0], 1.0); }";
    for (int version : {1, 2}) {
        if (version == 2)
            useWebGL2();
        // Asks for dmat2 at location 3, a place chosen by the test, so that finding it there below
        // proves the binding was made under the page's name.
        Owned<WebGLProgram> p = program(vs, fs, {{3, "dmat2"}});
        ASSERT_EQ(gl_->getProgramParameter(p.get(), GL_LINK_STATUS), 1);
        EXPECT_EQ(gl_->getAttribLocation(p.get(), "dmat2"), 3) << "WebGL " << version;
        // Index 0 is enough, as dmat2 is the vertex shader's one attribute.
        const std::optional<WebGLActiveInfo> attribute = gl_->getActiveAttrib(p.get(), 0);
        ASSERT_TRUE(attribute);
        EXPECT_EQ(attribute->name, "dmat2");
        // Collected in a set because GL leaves the order of active uniforms open. An array is
        // reported once, under its first element's name, even though the shader reads only element
        // 1.
        std::set<std::string> uniforms;
        for (GLuint i = 0; i < 2; ++i)
            if (const std::optional<WebGLActiveInfo> u = gl_->getActiveUniform(p.get(), i))
                uniforms.insert(u->name);
        EXPECT_EQ(uniforms, (std::set<std::string>{"dmat3x3[0]", "dmat4x4.dmat2x2"})) << "WebGL " << version;
        // The cast below holds only in this round, when gl_ really is a WebGL 2 context.
        if (version == 2) {
            // The array is asked for here without "[0]", the other spelling GL takes for the same
            // uniform.
            const std::optional<std::vector<GLuint>> indices =
                static_cast<WebGL2RenderingContext&>(*gl_).getUniformIndices(p.get(),
                                                                             {"dmat3x3", "dmat4x4.dmat2x2"});
            ASSERT_TRUE(indices);
            EXPECT_NE((*indices)[0], GL_INVALID_INDEX);
            EXPECT_NE((*indices)[1], GL_INVALID_INDEX);
        }
        // The driver's spelling is no name of the page's.
        EXPECT_EQ(gl_->getUniformLocationByName(p.get(), "webgl_dmat3x3"), -1);
        // The array has two elements, 0 and 1, so 2 is past its end and has no location.
        EXPECT_EQ(gl_->getUniformLocationByName(p.get(), "dmat3x3[2]"), -1);
        // Must come before the uniform calls, which write to the program in use.
        gl_->useProgram(p.get());
        // Only x matters to the shader. 0.25 and 0.75 are exact in binary and add up to exactly 1,
        // so the red channel does not depend on rounding.
        gl_->uniform4f(gl_->getUniformLocationByName(p.get(), "dmat4x4.dmat2x2"), 0.25f, 0, 0, 0);
        gl_->uniform1f(gl_->getUniformLocationByName(p.get(), "dmat3x3[1]"), 0.75f);
        Owned<WebGLBuffer> b(gl_->newBuffer());
        // Four corners of clip space in strip order, each a whole vec4 of x, y, 0, 1, because the
        // vertex shader passes dmat2 on as the position unchanged.
        const float corners[] = {-1, -1, 0, 1, 1, -1, 0, 1, -1, 1, 0, 1, 1, 1, 0, 1};
        gl_->bindBuffer(GL_ARRAY_BUFFER, b.get());
        gl_->bufferData(GL_ARRAY_BUFFER, corners, sizeof corners, GL_STATIC_DRAW);
        gl_->enableVertexAttribArray(3);
        // The buffer has to be bound by now, as the attribute remembers the one bound at this
        // call. The stride of 16 is four floats of 4 bytes, so the corners follow each other
        // without gaps.
        gl_->vertexAttribPointer(3, 4, GL_FLOAT, false, 16, 0);
        gl_->viewport(0, 0, 20, 10);
        gl_->clearColor(0, 0, 1, 1);
        gl_->clear(GL_COLOR_BUFFER_BIT);
        gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // Red and green at 255 and blue at 0 show the uniforms and the matrix constant together;
        // the clear colour (0, 0, 255) differs in all three channels.
        EXPECT_EQ(pixel(2, 2), (Pixels{255, 255, 0, 255})) << "WebGL " << version;
        // Covers the whole round, including the lookups that were meant to find nothing: a missing
        // name gives -1 and no error.
        EXPECT_EQ(gl_->getError(), static_cast<GLenum>(GL_NO_ERROR)) << "WebGL " << version;
        // The buffer goes out of scope at the end of this round, so the array that reads from it
        // is switched off first.
        gl_->disableVertexAttribArray(3);
    }
    // WebGL 2 captures such a varying by the page's name.
    auto& gl2 = static_cast<WebGL2RenderingContext&>(*gl_);
    Owned<WebGLShader> v(gl_->newShader(GL_VERTEX_SHADER));
    Owned<WebGLShader> f(gl_->newShader(GL_FRAGMENT_SHADER));
    gl_->shaderSource(v.get(), vs);
    gl_->compileShader(v.get());
    // This fragment shader does not read dmat3, so the capture is the one thing that uses the
    // varying.
    gl_->shaderSource(f.get(), "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }");
    gl_->compileShader(f.get());
    Owned<WebGLProgram> p(gl_->newProgram());
    gl_->attachShader(p.get(), v.get());
    gl_->attachShader(p.get(), f.get());
    // The names take effect at the next link, so this has to stand before linkProgram. That is why
    // the program is put together step by step here.
    gl2.transformFeedbackVaryings(p.get(), {"dmat3"}, GL_INTERLEAVED_ATTRIBS);
    gl_->linkProgram(p.get());
    ASSERT_EQ(gl_->getProgramParameter(p.get(), GL_LINK_STATUS), 1) << gl_->getProgramInfoLog(p.get());
    // Index 0 is the single name given above. It must come back as the page wrote it, although the
    // driver knows the varying by another spelling.
    const std::optional<WebGLActiveInfo> captured = gl2.getTransformFeedbackVarying(p.get(), 0);
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->name, "dmat3");
}

// Asks for attributes that do not exist, by names exactly at the limit and one character past it.
// Both calls return -1, so the GL error alone tells an unknown name from one that is too long.
TEST_F(ShaderValidationTest, NamesGivenToCallsTakeTheVersionsIdentifierLength) {
    const std::string vs = "attribute vec4 a_position; void main() { gl_Position = a_position; }";
    const std::string fs = "precision mediump float; void main() { gl_FragColor = vec4(1.0); }";
    for (int version : {1, 2}) {
        if (version == 2)
            useWebGL2();
        // A linked program is needed for the lookup; asking one that has not been linked is an
        // error of its own and would hide the one looked for here.
        Owned<WebGLProgram> p = program(vs, fs);
        const std::size_t limit = version == 1 ? 256 : 1024;
        EXPECT_EQ(gl_->getAttribLocation(p.get(), identifier(limit)), -1);
        // Reading the error also clears it, so the check after the next lookup sees that lookup's
        // error and not an earlier one.
        EXPECT_EQ(gl_->getError(), static_cast<GLenum>(GL_NO_ERROR)) << "WebGL " << version;
        // 257 characters on WebGL 1 and 1025 on WebGL 2. The 257-character name that fails in the
        // first round is well within the limit of the second.
        EXPECT_EQ(gl_->getAttribLocation(p.get(), identifier(limit + 1)), -1);
        EXPECT_EQ(gl_->getError(), static_cast<GLenum>(GL_INVALID_VALUE)) << "WebGL " << version;
    }
}

} // namespace
} // namespace webgltest
