// EXT_shader_texture_lod on WebGL 1, on the real GL underneath. Mesa's GL
// ES has no GL_EXT_shader_texture_lod in GLSL ES 1.00: a program whose
// fragment shader names it reaches the driver in GLSL ES 3.00, both of its
// shaders, while the page keeps seeing GLSL ES 1.00 shaders and its names.
#include <GLES3/gl3.h>

#include <array>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/webgl/WebGLExtension.h"
#include "engine/graphics/webgl/WebGLTestFixture.h"

namespace webgltest {
namespace {

// The colour of each mip level of the textures drawn from (16 x 16: five).
const std::array<Pixels, 5> kLevelColour = {rgba(255, 0, 0, 255), rgba(0, 255, 0, 255), rgba(0, 0, 255, 255),
                                            rgba(255, 255, 0, 255), rgba(255, 0, 255, 255)};

const std::string kVertexHead = "attribute vec2 a_position; attribute vec2 a_uv;\n"
                                "varying vec2 uv; varying vec4 fromVertex;\n"
                                "uniform sampler2D vt; uniform samplerCube vc;\n";
const std::string kFragmentHead = "#extension GL_EXT_shader_texture_lod : enable\n"
                                  "precision mediump float;\n"
                                  "uniform sampler2D t; uniform samplerCube c;\n"
                                  "varying vec2 uv; varying vec4 fromVertex;\n";

class ShaderTextureLodTest : public WebGLApiTest {
protected:
    void SetUp() override {
        WebGLApiTest::SetUp();
        const char* device = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        translated_ = !GLContext::hasExtension(device, "GL_EXT_shader_texture_lod");
    }
    void enable(const char* name) {
        WebGLExtensionObject* e = gl_->getExtension(name);
        ASSERT_NE(e, nullptr) << name;
        e->decRef();
    }
    // The info log, empty when the shader compiled.
    std::string compile(GLenum type, const std::string& source) {
        Owned<WebGLShader> s(gl_->newShader(type));
        gl_->shaderSource(s.get(), source);
        gl_->compileShader(s.get());
        if (gl_->getShaderParameter(s.get(), GL_COMPILE_STATUS) == 1)
            return {};
        const std::string log = gl_->getShaderInfoLog(s.get());
        return log.empty() ? "(no log)" : log;
    }
    // The program linked, and where the GL lacks the extension in GLSL ES
    // 1.00, it took the GLSL ES 3.00 way (both shaders) or not.
    void expectWay(WebGLProgram* p, bool lod) {
        ASSERT_EQ(gl_->getProgramParameter(p, GL_LINK_STATUS), 1) << gl_->getProgramInfoLog(p);
        if (!translated_)
            return;
        const WebGLShader* f = p->fragmentShader();
        const WebGLShader* v = p->vertexShader();
        EXPECT_EQ(f->compiledSource.rfind("#version 300 es\n", 0) == 0, lod) << f->compiledSource;
        EXPECT_EQ(v->twinSource.rfind("#version 300 es\n", 0) == 0, lod) << v->twinSource;
        // The page's vertex shader stays GLSL ES 1.00 for other programs.
        EXPECT_EQ(v->compiledSource.find("#version 300 es"), std::string::npos);
    }
    // A texture of kLevelColour's levels on `target` (each face alike for a
    // cube map), sampled nearest from the nearest level.
    Owned<WebGLTexture> levels(GLenum target) {
        Owned<WebGLTexture> t(gl_->newTexture());
        gl_->bindTexture(target, t.get());
        for (int level = 0, size = 16; size >= 1; ++level, size /= 2) {
            std::vector<std::uint8_t> texels;
            for (int i = 0; i < size * size; ++i)
                texels.insert(texels.end(), kLevelColour[level].begin(), kLevelColour[level].end());
            for (int face = 0; face < (target == GL_TEXTURE_CUBE_MAP ? 6 : 1); ++face)
                gl_->texImage2DFromArray(target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face
                                                                       : GL_TEXTURE_2D,
                                         level, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                         WebGLArrayView(texels.data(), texels.size()));
        }
        gl_->texParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
        gl_->texParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return t;
    }
    // A 16 x 16 colour target (one texel a pixel for a_uv's 0 to 1: level
    // 0 without a bias), bound.
    Owned<WebGLFramebuffer> target(Owned<WebGLTexture>& colour) {
        colour = emptyTexture(16, 16);
        Owned<WebGLFramebuffer> fbo(gl_->newFramebuffer());
        gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
        gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour.get(), 0);
        gl_->viewport(0, 0, 16, 16);
        return fbo;
    }

    bool translated_ = false;
};

// Each look-up draws the level it asks for: the *LodEXT and *GradEXT of the
// extension, the bias forms beside them and a vertex shader's *Lod, in one
// program each, read back exactly.
TEST_F(ShaderTextureLodTest, EachLookUpDrawsTheLevelItAsksFor) {
    enable("EXT_shader_texture_lod");
    struct Case {
        const char* vertex;   // fromVertex
        const char* fragment; // gl_FragColor
        int level;
    };
    const Case cases[] = {
        {"vec4(0.0)", "texture2DLodEXT(t, uv, 2.0)", 2},
        {"vec4(0.0)", "texture2DProjLodEXT(t, vec3(uv * 2.0, 2.0), 3.0)", 3},
        {"vec4(0.0)", "texture2DProjLodEXT(t, vec4(uv * 2.0, 0.5, 2.0), 1.0)", 1},
        {"vec4(0.0)", "textureCubeLodEXT(c, vec3(1.0, uv.y - 0.5, uv.x - 0.5), 4.0)", 4},
        // Four texels a pixel: level 2; eight: 3; two: 1.
        {"vec4(0.0)", "texture2DGradEXT(t, uv, vec2(0.25, 0.0), vec2(0.0, 0.25))", 2},
        {"vec4(0.0)", "texture2DProjGradEXT(t, vec3(uv, 1.0), vec2(0.5, 0.0), vec2(0.0, 0.5))", 3},
        {"vec4(0.0)", "texture2DProjGradEXT(t, vec4(uv, 0.0, 1.0), vec2(0.125, 0.0), vec2(0.0, 0.125))", 1},
        {"vec4(0.0)", "textureCubeGradEXT(c, vec3(1.0, uv.y - 0.5, uv.x - 0.5), vec3(0.0), vec3(0.0))", 0},
        {"vec4(0.0)",
         "textureCubeGradEXT(c, vec3(1.0, uv.y - 0.5, uv.x - 0.5), vec3(0.0, 4.0, 4.0), vec3(0.0, 4.0, 4.0))",
         4},
        {"vec4(0.0)", "texture2D(t, uv, 2.0)", 2},
        {"vec4(0.0)", "texture2DProj(t, vec3(uv, 1.0), 1.0)", 1},
        {"vec4(0.0)", "texture2D(t, uv)", 0},
        {"vec4(0.0)", "textureCube(c, vec3(1.0, uv.y - 0.5, uv.x - 0.5), 8.0)", 4},
        {"texture2DLod(vt, vec2(0.5), 3.0)", "fromVertex + texture2DLodEXT(t, uv, 0.0) * 0.0", 3},
        {"texture2DProjLod(vt, vec3(1.0, 1.0, 2.0), 2.0)", "fromVertex", 2},
        {"texture2DProjLod(vt, vec4(1.0, 1.0, 0.0, 2.0), 4.0)", "fromVertex", 4},
        {"textureCubeLod(vc, vec3(1.0, 0.0, 0.0), 1.0)", "fromVertex", 1},
    };
    Owned<WebGLTexture> colour;
    Owned<WebGLFramebuffer> fbo = target(colour);
    gl_->activeTexture(GL_TEXTURE0);
    Owned<WebGLTexture> flat = levels(GL_TEXTURE_2D);
    gl_->activeTexture(GL_TEXTURE1);
    Owned<WebGLTexture> cube = levels(GL_TEXTURE_CUBE_MAP);
    gl_->activeTexture(GL_TEXTURE2);
    gl_->bindTexture(GL_TEXTURE_2D, flat.get());
    gl_->activeTexture(GL_TEXTURE3);
    gl_->bindTexture(GL_TEXTURE_CUBE_MAP, cube.get());
    Owned<WebGLBuffer> b = quad(-1, -1, 1, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.vertex) + " / " + c.fragment);
        Owned<WebGLProgram> p = program(kVertexHead + "void main() { uv = a_uv; fromVertex = " + c.vertex +
                                            "; gl_Position = vec4(a_position, 0.0, 1.0); }",
                                        kFragmentHead + "void main() { gl_FragColor = " + c.fragment + "; }");
        expectWay(p.get(), true);
        gl_->useProgram(p.get());
        int unit = 0;
        for (const char* sampler : {"t", "c", "vt", "vc"})
            gl_->uniform1i(gl_->getUniformLocationByName(p.get(), sampler), unit++);
        gl_->clearColor(0, 0, 0, 0);
        gl_->clear(GL_COLOR_BUFFER_BIT);
        gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
        EXPECT_EQ(pixel(8, 8), kLevelColour[c.level]);
        EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    }
}

// The look-ups and the macro are the page's only once it enabled the
// extension, and in a shader only with the directive; errors a GLSL ES 1.00
// shader must give still come from the front end, at the page's line.
TEST_F(ShaderTextureLodTest, TheExtensionIsRefusedUntilEnabledAndWithoutTheDirective) {
    const std::string body = "precision mediump float;\nuniform sampler2D t;\n"
                             "void main() { gl_FragColor = texture2DLodEXT(t, vec2(0.5), 1.0); }";
    const std::string macro = "precision mediump float;\nvoid main() {\n#ifdef GL_EXT_shader_texture_lod\n"
                              "gl_FragColor = vec4(1.0);\n#else\n#error no\n#endif\n}";
    struct Case {
        const char* what;
        GLenum type;
        std::string source;
        bool before, after;
    };
    const Case cases[] = {
        {"the directive and a look-up", GL_FRAGMENT_SHADER,
         "#extension GL_EXT_shader_texture_lod : enable\n" + body, false, true},
        {"required", GL_FRAGMENT_SHADER, "#extension GL_EXT_shader_texture_lod : require\n" + body, false,
         true},
        {"a look-up without the directive", GL_FRAGMENT_SHADER, body, false, false},
        {"the macro", GL_FRAGMENT_SHADER, macro, false, true},
        {"a fragment shader's texture2DLod", GL_FRAGMENT_SHADER,
         "#extension GL_EXT_shader_texture_lod : enable\nprecision mediump float;\nuniform sampler2D t;\n"
         "void main() { gl_FragColor = texture2DLod(t, vec2(0.5), 1.0); }",
         false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compile(c.type, c.source).empty(), c.before) << c.what;
    enable("EXT_shader_texture_lod");
    for (const Case& c : cases)
        EXPECT_EQ(compile(c.type, c.source).empty(), c.after) << c.what;
    const std::string log =
        compile(GL_FRAGMENT_SHADER, "#extension GL_EXT_shader_texture_lod : enable\n"
                                    "precision mediump float;\nuniform sampler2D t;\n\n"
                                    "void main() { gl_FragColor = texture2DLodEXT(t, 1.0); }");
    EXPECT_NE(log.find("0:5:"), std::string::npos) << log;
    EXPECT_NE(log.find("texture2DLodEXT"), std::string::npos) << log;
}

// A GLSL ES 1.00 shader may name attributes, uniforms, structures, fields,
// functions and varyings as GLSL ES 3.00 keeps words for itself; the page's
// calls take and give its names, whichever way the program reached the
// driver, and it draws from each uniform (the sampler's texture is
// missing: black). gl_MaxVaryingVectors, which GLSL ES 3.00 lacks, is
// there either way.
TEST_F(ShaderTextureLodTest, NamesGLSLES300KeepsStayThePages) {
    enable("EXT_shader_texture_lod");
    const std::string vs =
        "attribute vec4 layout; attribute vec2 sample; varying vec4 centroid;\n"
        "uniform vec4 texture;\nstruct uint { vec4 inverse; };\nuniform uint transpose;\n"
        "vec4 trunc(vec4 smooth) { vec4 image2DMS = smooth; return image2DMS; }\n"
        "void main() { centroid = trunc(texture) + transpose.inverse;\n"
        "gl_Position = layout + vec4(step(2.0, sample.x) * float(gl_MaxVaryingVectors)); }";
    for (bool lod : {false, true}) {
        SCOPED_TRACE(lod ? "GLSL ES 3.00 way" : "GLSL ES 1.00 way");
        const std::string fs =
            std::string(lod ? "#extension GL_EXT_shader_texture_lod : enable\n" : "") +
            "#if __VERSION__ != 100\n#error the page's language\n#endif\n"
            "precision mediump float;\nvarying vec4 centroid;\nuniform float round[2];\n"
            "uniform sampler2D filter;\nvoid main() { gl_FragColor = max(centroid + vec4(0.0, 0.0, "
            "round[1] * float(gl_MaxVaryingVectors >= 8), 0.0), " +
            (lod ? "texture2DLodEXT" : "texture2D") + "(filter, vec2(0.5), 0.0)); }";
        Owned<WebGLProgram> p = program(vs, fs, {{0, "layout"}, {1, "sample"}});
        expectWay(p.get(), lod);
        EXPECT_EQ(gl_->getAttribLocation(p.get(), "layout"), 0);
        EXPECT_EQ(gl_->getAttribLocation(p.get(), "sample"), 1);
        std::set<std::string> attributes, uniforms;
        for (GLuint i = 0; i < 2; ++i)
            if (const std::optional<WebGLActiveInfo> a = gl_->getActiveAttrib(p.get(), i))
                attributes.insert(a->name);
        for (GLuint i = 0; i < 4; ++i)
            if (const std::optional<WebGLActiveInfo> u = gl_->getActiveUniform(p.get(), i))
                uniforms.insert(u->name);
        EXPECT_EQ(attributes, (std::set<std::string>{"layout", "sample"}));
        EXPECT_EQ(uniforms, (std::set<std::string>{"texture", "transpose.inverse", "round[0]", "filter"}));
        EXPECT_EQ(gl_->getUniformLocationByName(p.get(), "webgl_texture"), -1);
        gl_->useProgram(p.get());
        gl_->uniform4f(gl_->getUniformLocationByName(p.get(), "texture"), 1, 0, 0, 0);
        gl_->uniform4f(gl_->getUniformLocationByName(p.get(), "transpose.inverse"), 0, 1, 0, 1);
        gl_->uniform1f(gl_->getUniformLocationByName(p.get(), "round[1]"), 1);
        Owned<WebGLBuffer> b = quad(-1, -1, 1, 1);
        gl_->viewport(0, 0, 20, 10);
        gl_->clearColor(0, 0, 0, 0);
        gl_->clear(GL_COLOR_BUFFER_BIT);
        gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
        EXPECT_EQ(pixel(2, 2), rgba(255, 255, 255, 255));
        EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    }
}

// Shaders the page deleted once attached (GL keeps them for the program
// alone) still link into a program given to the driver in GLSL ES 3.00,
// for which the vertex shader's twin takes its place, stay attached and
// detach without a GL error.
TEST_F(ShaderTextureLodTest, ShadersDeletedBeforeTheLinkStillLink) {
    enable("EXT_shader_texture_lod");
    Owned<WebGLShader> v(gl_->newShader(GL_VERTEX_SHADER));
    Owned<WebGLShader> f(gl_->newShader(GL_FRAGMENT_SHADER));
    gl_->shaderSource(v.get(), "attribute vec2 a_position; varying vec2 uv;\n"
                               "void main() { uv = a_position; gl_Position = vec4(a_position, 0.0, 1.0); }");
    gl_->shaderSource(f.get(), kFragmentHead + "void main() { gl_FragColor = texture2DLodEXT(t, uv, 2.0); }");
    gl_->compileShader(v.get());
    gl_->compileShader(f.get());
    Owned<WebGLProgram> p(gl_->newProgram());
    gl_->attachShader(p.get(), v.get());
    gl_->attachShader(p.get(), f.get());
    gl_->deleteShader(v.get());
    gl_->deleteShader(f.get());
    for (int link = 0; link < 2; ++link) {
        gl_->linkProgram(p.get());
        expectWay(p.get(), true);
        EXPECT_EQ(gl_->getAttachedShaders(p.get()).size(), 2u);
    }
    Owned<WebGLTexture> mip = levels(GL_TEXTURE_2D);
    Owned<WebGLBuffer> b = quad(-1, -1, 1, 1);
    gl_->useProgram(p.get());
    gl_->viewport(0, 0, 20, 10);
    gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_EQ(pixel(5, 5), kLevelColour[2]);
    gl_->detachShader(p.get(), v.get());
    gl_->detachShader(p.get(), f.get());
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
}

// GLSL ES 1.00's rules of invariance hold for a program given to the driver
// in GLSL ES 3.00 (whose fragment inputs are never invariant): a varying
// is invariant in both shaders or neither, and gl_FragCoord only with
// gl_Position; gl_FrontFacing never is.
TEST_F(ShaderTextureLodTest, InvarianceLinksAsInGLSLES100) {
    enable("EXT_shader_texture_lod");
    struct Case {
        const char* vertex;   // before main
        const char* fragment; // before main
        bool links;
    };
    const Case cases[] = {
        {"invariant varying vec4 v;", "invariant varying vec4 v;", true},
        {"varying vec4 v;\ninvariant v;", "invariant varying vec4 v;", true},
        {"varying vec4 v;", "varying vec4 v;", true},
        {"varying vec4 v;", "invariant varying vec4 v;", false},
        {"invariant varying vec4 v;", "varying vec4 v;", false},
        {"#pragma STDGL invariant(all)\nvarying vec4 v;", "varying vec4 v;", false},
        {"#pragma STDGL invariant(all)\nvarying vec4 v;", "invariant varying vec4 v;", true},
        // The pragma makes outputs invariant: a fragment shader's inputs
        // stay as declared.
        {"varying vec4 v;", "#pragma STDGL invariant(all)\nvarying vec4 v;", true},
        {"invariant varying vec4 v;", "#pragma STDGL invariant(all)\nvarying vec4 v;", false},
        {"varying vec4 v;", "varying vec4 v;\ninvariant gl_FragCoord;", false},
        {"varying vec4 v;\ninvariant gl_Position;", "varying vec4 v;\ninvariant gl_FragCoord;", true},
        {"varying vec4 v;", "varying vec4 v;\ninvariant gl_FrontFacing;", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.vertex) + " / " + c.fragment);
        Owned<WebGLShader> v(gl_->newShader(GL_VERTEX_SHADER));
        Owned<WebGLShader> f(gl_->newShader(GL_FRAGMENT_SHADER));
        gl_->shaderSource(v.get(), std::string(c.vertex) +
                                       "\nattribute vec4 a_position;\n"
                                       "void main() { v = a_position; gl_Position = a_position; }");
        gl_->shaderSource(f.get(),
                          "#extension GL_EXT_shader_texture_lod : enable\nprecision mediump float;\n" +
                              std::string(c.fragment) +
                              "\nuniform sampler2D t;\n"
                              "void main() { gl_FragColor = v + texture2DLodEXT(t, v.xy, 0.0); }");
        gl_->compileShader(v.get());
        gl_->compileShader(f.get());
        Owned<WebGLProgram> p(gl_->newProgram());
        gl_->attachShader(p.get(), v.get());
        gl_->attachShader(p.get(), f.get());
        gl_->linkProgram(p.get());
        EXPECT_EQ(gl_->getProgramParameter(p.get(), GL_LINK_STATUS), c.links ? 1 : 0)
            << gl_->getProgramInfoLog(p.get());
        if (c.links)
            expectWay(p.get(), true);
    }
}

// gl_FragData of WEBGL_draw_buffers and gl_FragDepthEXT of EXT_frag_depth
// in a program that reached the driver in GLSL ES 3.00: each output lands
// in its attachment and the depth written decides the depth test; and
// gl_FragColor of a shader enabling draw buffers lands in every one.
TEST_F(ShaderTextureLodTest, FragDataAndFragDepthInATranslatedProgram) {
    constexpr GLenum kAttachment1 = 0x8CE1;
    for (const char* name : {"EXT_shader_texture_lod", "WEBGL_draw_buffers", "EXT_frag_depth"})
        enable(name);
    const std::string fs =
        "#extension GL_EXT_shader_texture_lod : enable\n"
        "#extension GL_EXT_draw_buffers : require\n"
        "#extension GL_EXT_frag_depth : enable\n"
        "#if !defined(GL_EXT_draw_buffers) || !defined(GL_EXT_frag_depth)\n#error no\n#endif\n"
        "precision mediump float;\nuniform sampler2D t; uniform float depth; uniform vec4 "
        "colour;\n"
        "void main() { gl_FragData[0] = colour; gl_FragData[1] = texture2DLodEXT(t, "
        "vec2(0.5), 1.0);\n"
        "gl_FragDepthEXT = depth; }";
    Owned<WebGLProgram> p =
        program("attribute vec2 a_position; void main() { gl_Position = vec4(a_position, 0.0, 1.0); }", fs);
    expectWay(p.get(), true);
    Owned<WebGLTexture> mip = levels(GL_TEXTURE_2D);
    Owned<WebGLTexture> t0 = emptyTexture(4, 4), t1 = emptyTexture(4, 4);
    Owned<WebGLRenderbuffer> depth(gl_->newRenderbuffer());
    gl_->bindRenderbuffer(GL_RENDERBUFFER, depth.get());
    gl_->renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 4, 4);
    Owned<WebGLFramebuffer> fbo(gl_->newFramebuffer());
    gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t0.get(), 0);
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, kAttachment1, GL_TEXTURE_2D, t1.get(), 0);
    gl_->framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth.get());
    ASSERT_EQ(gl_->checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl_->drawBuffers({GL_COLOR_ATTACHMENT0, kAttachment1});
    gl_->bindTexture(GL_TEXTURE_2D, mip.get());
    gl_->useProgram(p.get());
    Owned<WebGLBuffer> b = quad(-1, -1, 1, 1);
    gl_->viewport(0, 0, 4, 4);
    gl_->enable(GL_DEPTH_TEST);
    gl_->depthFunc(GL_LESS);
    gl_->clear(GL_DEPTH_BUFFER_BIT);
    // Without the depth written, all three lie at 0.5 and the first stays.
    struct Draw {
        float depth;
        Pixels colour;
    };
    for (const Draw& d : {Draw{0.75f, rgba(0, 255, 0, 255)}, Draw{0.25f, rgba(0, 0, 255, 255)},
                          Draw{0.5f, rgba(255, 0, 0, 255)}}) {
        gl_->uniform1f(gl_->getUniformLocationByName(p.get(), "depth"), d.depth);
        gl_->uniform4f(gl_->getUniformLocationByName(p.get(), "colour"), d.colour[0] / 255.0f,
                       d.colour[1] / 255.0f, d.colour[2] / 255.0f, 1);
        gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(pixel(1, 1), rgba(0, 0, 255, 255)) << "the nearest depth written";
    Owned<WebGLFramebuffer> reader(gl_->newFramebuffer());
    gl_->bindFramebuffer(GL_FRAMEBUFFER, reader.get());
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t1.get(), 0);
    EXPECT_EQ(pixel(1, 1), kLevelColour[1]) << "the second output";
    gl_->disable(GL_DEPTH_TEST);

    // gl_FragColor with the directive goes to both, however main ends.
    Owned<WebGLProgram> all =
        program("attribute vec2 a_position; void main() { gl_Position = vec4(a_position, 0.0, 1.0); }",
                "#extension GL_EXT_shader_texture_lod : enable\n"
                "#extension GL_EXT_draw_buffers : require\n"
                "precision mediump float;\nuniform sampler2D t;\n"
                "void main() { gl_FragColor = texture2DLodEXT(t, vec2(0.5), 3.0);\n"
                "if (gl_FragCoord.x > 0.0) return;\ngl_FragColor = vec4(0.0); }");
    expectWay(all.get(), true);
    gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    gl_->useProgram(all.get());
    gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(pixel(1, 1), kLevelColour[3]) << "the first output";
    gl_->bindFramebuffer(GL_FRAMEBUFFER, reader.get());
    EXPECT_EQ(pixel(1, 1), kLevelColour[3]) << "the second output";
}

} // namespace
} // namespace webgltest
