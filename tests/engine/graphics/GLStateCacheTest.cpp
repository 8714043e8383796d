// The GL state record against a real GL ES context: recording, by-difference
// re-application between two records (checked with glGet*), save/restore,
// and names forgotten when deleted.
#include <gtest/gtest.h>

#include <functional>

#include "GLTestContext.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/webgl/WebGLObjects.h"

using nimbo::GLStateCache;
using namespace gfxtest;

namespace {

// Two GL names of each kind, indexed by the variant number v (0 or 1). The two variants of a row
// bind different objects, so a binding that a switch failed to push shows up as the other
// variant's name.
struct Names {
    GLuint fb[2], rb[2], buf[2], ebuf[2], prog[2], tex[2], cube[2];
};

// One piece of state in two variants. set goes through the GLStateCache wrappers, so the current
// record learns the value; expectGL asks GL itself, so a wrong record cannot hide a wrong GL
// value. expectGL must leave GL as it found it, because the record is not told of its raw calls.
struct StateRow {
    const char* name;
    std::function<void(int v, const Names&)> set;
    std::function<void(int v, const Names&)> expectGL;
};

// Twenty-odd pieces of state, each with two variants, set through the
// recording wrappers and checked against GL itself.
std::vector<StateRow> stateTable() {
    // Rows are set in table order and checked only after the whole table has run, so a row that
    // touches another row's state must leave it at the value that other row expects for the same
    // v.
    return {
        {"framebuffer", [](int v, const Names& n) { GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, n.fb[v]); },
         [](int v, const Names& n) { EXPECT_EQ(getInt(GL_FRAMEBUFFER_BINDING), GLint(n.fb[v])); }},
        {"renderbuffer",
         [](int v, const Names& n) { GLStateCache::bindRenderbuffer(GL_RENDERBUFFER, n.rb[v]); },
         [](int v, const Names& n) { EXPECT_EQ(getInt(GL_RENDERBUFFER_BINDING), GLint(n.rb[v])); }},
        {"array buffer", [](int v, const Names& n) { GLStateCache::bindBuffer(GL_ARRAY_BUFFER, n.buf[v]); },
         [](int v, const Names& n) { EXPECT_EQ(getInt(GL_ARRAY_BUFFER_BINDING), GLint(n.buf[v])); }},
        {"element buffer",
         [](int v, const Names& n) { GLStateCache::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, n.ebuf[v]); },
         [](int v, const Names& n) { EXPECT_EQ(getInt(GL_ELEMENT_ARRAY_BUFFER_BINDING), GLint(n.ebuf[v])); }},
        {"program", [](int v, const Names& n) { GLStateCache::useProgram(n.prog[v]); },
         [](int v, const Names& n) { EXPECT_EQ(getInt(GL_CURRENT_PROGRAM), GLint(n.prog[v])); }},
        {"textures on unit 2, active unit",
         [](int v, const Names& n) {
             // The textures go on unit 2, and then another unit is made active: 3 for v = 0, 1 for
             // v = 1. A switch therefore has to bind textures on a unit that is not the one it
             // must leave active.
             GLStateCache::activeTexture(GL_TEXTURE2);
             GLStateCache::bindTexture(GL_TEXTURE_2D, n.tex[v]);
             GLStateCache::bindTexture(GL_TEXTURE_CUBE_MAP, n.cube[v]);
             GLStateCache::activeTexture(v ? GL_TEXTURE1 : GL_TEXTURE3);
         },
         [](int v, const Names& n) {
             EXPECT_EQ(getInt(GL_ACTIVE_TEXTURE), GLint(v ? GL_TEXTURE1 : GL_TEXTURE3));
             // Texture binding queries answer for the active unit, so unit 2 is selected with a
             // raw call. The same raw route puts the unit back below, or the rows and switches
             // that follow would find GL and the record disagreeing.
             glActiveTexture(GL_TEXTURE2);
             EXPECT_EQ(getInt(GL_TEXTURE_BINDING_2D), GLint(n.tex[v]));
             EXPECT_EQ(getInt(GL_TEXTURE_BINDING_CUBE_MAP), GLint(n.cube[v]));
             glActiveTexture(v ? GL_TEXTURE1 : GL_TEXTURE3);
         }},
        {"blend",
         [](int v, const Names&) { v ? GLStateCache::disable(GL_BLEND) : GLStateCache::enable(GL_BLEND); },
         [](int v, const Names&) { EXPECT_EQ(isEnabled(GL_BLEND), v == 0); }},
        {"cull face",
         [](int v, const Names&) {
             // On for v = 1, the reverse of the blend row. With polarities mixed across the
             // capability rows, one switch has to enable some capabilities and disable others.
             v ? GLStateCache::enable(GL_CULL_FACE) : GLStateCache::disable(GL_CULL_FACE);
         },
         [](int v, const Names&) { EXPECT_EQ(isEnabled(GL_CULL_FACE), v == 1); }},
        {"depth test",
         [](int v, const Names&) {
             v ? GLStateCache::disable(GL_DEPTH_TEST) : GLStateCache::enable(GL_DEPTH_TEST);
         },
         [](int v, const Names&) { EXPECT_EQ(isEnabled(GL_DEPTH_TEST), v == 0); }},
        {"dither",
         [](int v, const Names&) { v ? GLStateCache::disable(GL_DITHER) : GLStateCache::enable(GL_DITHER); },
         [](int v, const Names&) { EXPECT_EQ(isEnabled(GL_DITHER), v == 0); }},
        {"scissor test",
         [](int v, const Names&) {
             v ? GLStateCache::enable(GL_SCISSOR_TEST) : GLStateCache::disable(GL_SCISSOR_TEST);
         },
         [](int v, const Names&) { EXPECT_EQ(isEnabled(GL_SCISSOR_TEST), v == 1); }},
        {"stencil test",
         [](int v, const Names&) {
             v ? GLStateCache::disable(GL_STENCIL_TEST) : GLStateCache::enable(GL_STENCIL_TEST);
         },
         [](int v, const Names&) { EXPECT_EQ(isEnabled(GL_STENCIL_TEST), v == 0); }},
        {"blend func",
         [](int v, const Names&) {
             // Variant 1 uses the two-argument form, which sets the colour and alpha factors
             // together; variant 0 sets them apart. The colour destination and the alpha source
             // come out the same in both, so the checks also cover factors that must survive a
             // switch unchanged.
             if (v)
                 GLStateCache::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
             else
                 GLStateCache::blendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
         },
         [](int v, const Names&) {
             EXPECT_EQ(getInt(GL_BLEND_SRC_RGB), GLint(v ? GL_ONE : GL_SRC_ALPHA));
             EXPECT_EQ(getInt(GL_BLEND_DST_RGB), GLint(GL_ONE_MINUS_SRC_ALPHA));
             EXPECT_EQ(getInt(GL_BLEND_SRC_ALPHA), GLint(GL_ONE));
             EXPECT_EQ(getInt(GL_BLEND_DST_ALPHA), GLint(v ? GL_ONE_MINUS_SRC_ALPHA : GL_ZERO));
         }},
        {"stencil func",
         [](int v, const Names&) {
             // Variant 0 sets the back face alone and leaves the front at its initial GL_ALWAYS
             // with reference 0. Coming back from variant 1, which sets both faces, a switch must
             // also restore a front face that this variant never set.
             if (v)
                 GLStateCache::stencilFunc(GL_EQUAL, 3, 0x0F);
             else
                 GLStateCache::stencilFuncSeparate(GL_BACK, GL_LESS, 7, 0xF0);
         },
         [](int v, const Names&) {
             EXPECT_EQ(getInt(GL_STENCIL_FUNC), GLint(v ? GL_EQUAL : GL_ALWAYS));
             EXPECT_EQ(getInt(GL_STENCIL_REF), v ? 3 : 0);
             EXPECT_EQ(getInt(GL_STENCIL_BACK_FUNC), GLint(v ? GL_EQUAL : GL_LESS));
             EXPECT_EQ(getInt(GL_STENCIL_BACK_REF), v ? 3 : 7);
             EXPECT_EQ(getInt(GL_STENCIL_BACK_VALUE_MASK), v ? 0x0F : 0xF0);
         }},
        {"stencil write mask",
         [](int v, const Names&) {
             if (v)
                 GLStateCache::stencilMask(0x3C);
             else
                 GLStateCache::stencilMaskSeparate(GL_FRONT, 0x81);
         },
         [](int v, const Names&) {
             // The initial mask is all ones, wider than eight bits, so the low byte alone is
             // compared: the untouched back mask of variant 0 gives 0xFF, and the front gives
             // 0x81.
             EXPECT_EQ(getInt(GL_STENCIL_WRITEMASK) & 0xFF, v ? 0x3C : 0x81);
             EXPECT_EQ(getInt(GL_STENCIL_BACK_WRITEMASK) & 0xFF, v ? 0x3C : 0xFF);
         }},
        {"stencil op",
         [](int v, const Names&) {
             // As with the stencil function, variant 0 changes one face, here the front. The back
             // face must read GL_KEEP again after variant 1 has set both.
             if (v)
                 GLStateCache::stencilOp(GL_ZERO, GL_INCR, GL_REPLACE);
             else
                 GLStateCache::stencilOpSeparate(GL_FRONT, GL_INVERT, GL_DECR, GL_INCR_WRAP);
         },
         [](int v, const Names&) {
             EXPECT_EQ(getInt(GL_STENCIL_FAIL), GLint(v ? GL_ZERO : GL_INVERT));
             EXPECT_EQ(getInt(GL_STENCIL_PASS_DEPTH_FAIL), GLint(v ? GL_INCR : GL_DECR));
             EXPECT_EQ(getInt(GL_STENCIL_PASS_DEPTH_PASS), GLint(v ? GL_REPLACE : GL_INCR_WRAP));
             EXPECT_EQ(getInt(GL_STENCIL_BACK_FAIL), GLint(v ? GL_ZERO : GL_KEEP));
         }},
        {"clear colour",
         [](int v, const Names&) { GLStateCache::clearColor(v ? 0.25f : 1.f, 0.5f, v ? 0.f : 0.75f, 1.f); },
         [](int v, const Names&) {
             GLfloat c[4];
             glGetFloatv(GL_COLOR_CLEAR_VALUE, c);
             // Red and blue are compared because they differ between the variants; green and alpha
             // are the same in both and would prove nothing about a switch.
             EXPECT_FLOAT_EQ(c[0], v ? 0.25f : 1.f);
             EXPECT_FLOAT_EQ(c[2], v ? 0.f : 0.75f);
         }},
        {"colour mask", [](int v, const Names&) { GLStateCache::colorMask(v, GL_TRUE, !v, GL_FALSE); },
         [](int v, const Names&) {
             // The mask is (0, 1, 1, 0) for v = 0 and (1, 1, 0, 0) for v = 1, so red and blue swap
             // while alpha stays off, away from its initial GL_TRUE.
             GLboolean m[4];
             glGetBooleanv(GL_COLOR_WRITEMASK, m);
             EXPECT_EQ(m[0], v ? GL_TRUE : GL_FALSE);
             EXPECT_EQ(m[2], v ? GL_FALSE : GL_TRUE);
             EXPECT_EQ(m[3], GL_FALSE);
         }},
        {"scissor box", [](int v, const Names&) { GLStateCache::scissor(v, 2 * v, 10 + v, 20 + v); },
         [](int v, const Names&) {
             // The box is {0, 0, 10, 20} for v = 0 and {1, 2, 11, 21} for v = 1. All four numbers
             // differ, so a partly applied box is caught.
             EXPECT_EQ(getInts(GL_SCISSOR_BOX, 4), (std::vector<GLint>{v, 2 * v, 10 + v, 20 + v}));
         }},
        {"viewport", [](int v, const Names&) { GLStateCache::viewport(3 * v, v, 30 + v, 40 + v); },
         [](int v, const Names&) {
             EXPECT_EQ(getInts(GL_VIEWPORT, 4), (std::vector<GLint>{3 * v, v, 30 + v, 40 + v}));
         }},
        {"cull mode", [](int v, const Names&) { GLStateCache::cullFace(v ? GL_FRONT : GL_FRONT_AND_BACK); },
         [](int v, const Names&) {
             // Neither variant is the initial GL_BACK, so a value that was never pushed cannot
             // pass by chance.
             EXPECT_EQ(getInt(GL_CULL_FACE_MODE), GLint(v ? GL_FRONT : GL_FRONT_AND_BACK));
         }},
        {"front face", [](int v, const Names&) { GLStateCache::frontFace(v ? GL_CW : GL_CCW); },
         [](int v, const Names&) { EXPECT_EQ(getInt(GL_FRONT_FACE), GLint(v ? GL_CW : GL_CCW)); }},
        {"alignments",
         [](int v, const Names&) {
             // Pack goes 8 to 1 and unpack 1 to 2 between the variants. None of these is the
             // initial 4, and the two alignments differ within a variant, so mixing them up fails
             // too.
             GLStateCache::pixelStorei(GL_PACK_ALIGNMENT, v ? 1 : 8);
             GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, v ? 2 : 1);
         },
         [](int v, const Names&) {
             EXPECT_EQ(getInt(GL_PACK_ALIGNMENT), v ? 1 : 8);
             EXPECT_EQ(getInt(GL_UNPACK_ALIGNMENT), v ? 2 : 1);
         }},
        // Last: the pointer is taken in whichever buffer it was set with, which
        // differs from the final ARRAY_BUFFER binding.
        {"vertex attribute",
         [](int v, const Names& n) {
             // For v = 0 the attribute reads buf[1] with size 3, stride 8 and offset 4; for v = 1
             // it reads buf[0] with size 2, stride 12 and offset 20. GL stores the buffer bound at
             // the time of the pointer call, so this bind must come before it.
             GLStateCache::bindBuffer(GL_ARRAY_BUFFER, n.buf[1 - v]);
             GLStateCache::vertexAttribPointer(1, v ? 2 : 3, GL_FLOAT, GLboolean(v), 8 + 4 * v,
                                               reinterpret_cast<const void*>(std::uintptr_t(16 * v + 4)));
             GLStateCache::enableVertexAttribArray(1);
             // Attribute 2 is enabled in variant 1 alone, so a switch to variant 0 must disable an
             // array that the other record never touched.
             if (v)
                 GLStateCache::enableVertexAttribArray(2);
             // Puts the binding back to what the array buffer row expects for the same v, and does
             // not alter the buffer already stored in attribute 1.
             GLStateCache::bindBuffer(GL_ARRAY_BUFFER, n.buf[v]);
         },
         [](int v, const Names& n) {
             GLint size = 0, stride = 0, enabled = 0, buffer = 0, enabled2 = 0;
             void* ptr = nullptr;
             glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
             glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
             glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
             glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buffer);
             glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled2);
             glGetVertexAttribPointerv(1, GL_VERTEX_ATTRIB_ARRAY_POINTER, &ptr);
             EXPECT_EQ(size, v ? 2 : 3);
             EXPECT_EQ(stride, 8 + 4 * v);
             EXPECT_EQ(enabled, 1);
             EXPECT_EQ(enabled2, v);
             EXPECT_EQ(buffer, GLint(n.buf[1 - v]));
             EXPECT_EQ(ptr, reinterpret_cast<void*>(std::uintptr_t(16 * v + 4)));
             // Pointing an attribute at a buffer needs an ARRAY_BUFFER bind of its own, so this
             // checks that re-applying the attributes does not leave that temporary binding
             // behind.
             EXPECT_EQ(getInt(GL_ARRAY_BUFFER_BINDING), GLint(n.buf[v]));
         }},
    };
}

// Holds two records over one GL context, with a pair of objects of each kind for them to bind. The
// objects are made with raw GL calls before the records exist, and the bindings return to 0 before
// a test starts.
class GLStateCacheTest : public RawGLTest {
protected:
    void SetUp() override {
        RawGLTest::SetUp();
        // A fatal assertion in the base SetUp leaves that function alone, not this one, so without
        // the check the GL calls below would run after a failed setup.
        if (HasFatalFailure())
            return;
        glGenFramebuffers(2, names_.fb);
        glGenRenderbuffers(2, names_.rb);
        glGenBuffers(2, names_.buf);
        glGenBuffers(2, names_.ebuf);
        glGenTextures(2, names_.tex);
        glGenTextures(2, names_.cube);
        for (int i = 0; i < 2; ++i) {
            // A stencil buffer, so that stencil reference values read back unclamped.
            glBindRenderbuffer(GL_RENDERBUFFER, names_.rb[i]);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, 4, 4);
            glBindFramebuffer(GL_FRAMEBUFFER, names_.fb[i]);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, names_.rb[i]);
            glBindBuffer(GL_ARRAY_BUFFER, names_.buf[i]);
            glBufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
            // A texture name takes its target from its first bind. Binding here fixes tex as 2D
            // and cube as cube map, and makes them real textures as far as glIsTexture is
            // concerned.
            glBindTexture(GL_TEXTURE_2D, names_.tex[i]);
            glBindTexture(GL_TEXTURE_CUBE_MAP, names_.cube[i]);
            names_.prog[i] = makeProgram(i ? "a_one" : "a_two");
            // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a zero
            // program or with the records still null. TearDown still runs and copes with null
            // records.
            ASSERT_NE(names_.prog[i], 0u);
        }
        // Clears what the loop left bound. The tests make their first record current without
        // applying it, so nothing else would remove these bindings.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        a_ = std::make_unique<GLStateCache>();
        // Attribute setup is a separate step after construction. Both records get it because tests
        // set and compare attributes; the extra record in DeletedNamesAreForgotten binds just a
        // texture and goes without it.
        a_->initVertexAttribs();
        b_ = std::make_unique<GLStateCache>();
        b_->initVertexAttribs();
    }
    void TearDown() override {
        // The wrappers are static and write to the current record, so the record is detached
        // before either one is destroyed, and all of this happens before the base class tears
        // down.
        GLStateCache::makeCurrent(nullptr, false);
        a_.reset();
        b_.reset();
        RawGLTest::TearDown();
    }

    Names names_{};
    // In the switching test a_ carries variant 0 and b_ variant 1.
    std::unique_ptr<GLStateCache> a_, b_;
};

} // namespace

// Reads a record that has never been current or set, so the values are those from construction and
// initVertexAttribs. They should match the initial state of a GL ES context, since switches work
// by comparing records.
TEST_F(GLStateCacheTest, NewRecordHasInitialValues) {
    const GLStateCache& r = *a_;
    // Dithering is the one capability that GL starts with enabled.
    for (int c = 0; c < GLStateCache::CAP_COUNT; ++c)
        EXPECT_EQ(r.capability(GLStateCache::Capability(c)), c == GLStateCache::CAP_DITHER) << c;
    EXPECT_EQ(r.blendSrcRGB(), GLenum(GL_ONE));
    EXPECT_EQ(r.blendDstAlpha(), GLenum(GL_ZERO));
    EXPECT_EQ(r.stencilFuncOf(1), GLenum(GL_ALWAYS));
    EXPECT_EQ(r.stencilValueMaskOf(0), 0xFFFFFFFFu);
    EXPECT_EQ(r.stencilZPassOf(1), GLenum(GL_KEEP));
    EXPECT_TRUE(r.colorMaskValue()[0] && r.colorMaskValue()[3]);
    EXPECT_EQ(r.cullFaceMode(), GLenum(GL_BACK));
    EXPECT_EQ(r.frontFaceMode(), GLenum(GL_CCW));
    EXPECT_EQ(r.packAlignment(), 4);
    EXPECT_EQ(r.unpackAlignment(), 4);
    // A width or height of -1 marks a box as unknown. GL takes its initial boxes from the surface,
    // so no constant would be right, and applying a record skips such a box.
    EXPECT_EQ(r.viewportBox()[2], -1);
    EXPECT_EQ(r.scissorBox()[3], -1);
    // The count is the highest unit made active plus one, and unit 0 is active from the start.
    EXPECT_EQ(r.unitsUsed(), 1);
    EXPECT_EQ(r.textureUnitCount(), getInt(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS));
    EXPECT_EQ(r.vertexAttribCount(), getInt(GL_MAX_VERTEX_ATTRIBS));
    EXPECT_EQ(r.vertexAttrib(0).size, 4);
    EXPECT_EQ(r.vertexAttrib(0).type, GLenum(GL_FLOAT));
}

// Two records take turns on one GL context: each switch pushes exactly the
// other record's state, whatever the previous one had set.
TEST_F(GLStateCacheTest, SwitchingRecordsReappliesStateByDifference) {
    auto table = stateTable();
    // No push is asked for: the record is new, and the rows about to be set bring GL and the
    // record to variant 0 together.
    GLStateCache::makeCurrent(a_.get(), false);
    for (auto& row : table)
        row.set(0, names_);
    // Here the push matters: B's initial values replace variant 0 where they differ, and the rows
    // then set variant 1 on top.
    GLStateCache::makeCurrent(b_.get(), true);
    for (auto& row : table)
        row.set(1, names_);
    // Checked before any comparison, so that an error raised while setting the rows is not taken
    // for a fault in switching.
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // B is current on entry, so each call in the loop is a real change of record. The second round
    // repeats both directions after states that were themselves produced by a switch.
    for (int round = 0; round < 2; ++round) {
        GLStateCache::makeCurrent(a_.get(), true);
        EXPECT_EQ(GLStateCache::current(), a_.get());
        for (auto& row : table) {
            SCOPED_TRACE(std::string("A: ") + row.name);
            row.expectGL(0, names_);
        }
        GLStateCache::makeCurrent(b_.get(), true);
        for (auto& row : table) {
            SCOPED_TRACE(std::string("B: ") + row.name);
            row.expectGL(1, names_);
        }
    }
    // The naive path (nothing known about GL) reaches the same state.
    GLStateCache::apply(a_.get(), nullptr);
    // The loop ended on B, so GL held variant 1 when the full push began, and a value it left out
    // would show here as B's.
    for (auto& row : table) {
        SCOPED_TRACE(std::string("A full: ") + row.name);
        row.expectGL(0, names_);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Pins down what a switch does not do: push unknown boxes, unbind for a zero name, touch GL when
// apply is false, or do anything when the record is already current.
TEST_F(GLStateCacheTest, ApplyLeavesUnknownAndZeroEntriesAlone) {
    // A's viewport and unit-0 texture are set; B's are unknown / zero.
    GLStateCache::makeCurrent(a_.get(), false);
    GLStateCache::viewport(1, 2, 3, 4);
    GLStateCache::bindTexture(GL_TEXTURE_2D, names_.tex[0]);
    GLStateCache::makeCurrent(b_.get(), true);
    EXPECT_EQ(getInts(GL_VIEWPORT, 4), (std::vector<GLint>{1, 2, 3, 4})); // no glViewport for width -1
    EXPECT_EQ(getInt(GL_TEXTURE_BINDING_2D), GLint(names_.tex[0]));       // a 0 name is never unbound
    // Without apply nothing reaches GL.
    GLStateCache::viewport(5, 6, 7, 8);
    GLStateCache::makeCurrent(a_.get(), false);
    // A's record still says {1, 2, 3, 4}, but with apply false GL keeps what B set. The caller
    // then has a record and a context that disagree.
    EXPECT_EQ(getInts(GL_VIEWPORT, 4), (std::vector<GLint>{5, 6, 7, 8}));
    // makeCurrent of the current record does nothing.
    GLStateCache::makeCurrent(a_.get(), true);
    // The box is still B's even though apply was true, because the record was already current. To
    // force a push, call apply directly with a null previous record, as the switching test does.
    EXPECT_EQ(getInts(GL_VIEWPORT, 4), (std::vector<GLint>{5, 6, 7, 8}));
}

// Follows texture names and texture objects through the unit slots. A slot keeps a GL name and may
// also hold a counted reference to an object, and the two are dropped at different times.
TEST_F(GLStateCacheTest, TextureUnitBookkeeping) {
    GLStateCache::makeCurrent(a_.get(), false);
    GLStateCache::activeTexture(GL_TEXTURE3);
    EXPECT_EQ(a_->activeUnit(), 3);
    EXPECT_EQ(a_->unitsUsed(), 4);
    // Beyond the unit count: GL is asked, the record is left alone.
    GLStateCache::activeTexture(GL_TEXTURE0 + GLenum(a_->textureUnitCount()));
    // Valid units run from 0 to the count minus 1, so the unit just asked for is the first invalid
    // one. GL refuses it and stays on unit 3, and the record must do the same.
    EXPECT_EQ(a_->activeUnit(), 3);
    EXPECT_EQ(a_->unitsUsed(), 4);
    // Takes the expected GL_INVALID_ENUM off the error flag, so that a later check does not read
    // it.
    glGetError();

    GLStateCache::activeTexture(GL_TEXTURE3);
    GLStateCache::bindTexture(GL_TEXTURE_2D, names_.tex[0]);
    GLStateCache::bindTexture(GL_TEXTURE_CUBE_MAP, names_.cube[0]);
    // The unit may be given as an enum such as GL_TEXTURE3 or as the plain index 3, and a cube
    // face target is looked up in the cube map slot.
    EXPECT_EQ(GLStateCache::getBoundTexture(GL_TEXTURE3, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z), names_.cube[0]);
    EXPECT_EQ(GLStateCache::getBoundTexture(3, GL_TEXTURE_2D), names_.tex[0]);
    EXPECT_EQ(GLStateCache::getBoundTexture(3, GL_TEXTURE_BINDING_2D), 0u); // not a target
    EXPECT_EQ(GLStateCache::normalizeTextureTarget(GL_TEXTURE_CUBE_MAP_POSITIVE_Y),
              GLenum(GL_TEXTURE_CUBE_MAP));
    EXPECT_EQ(GLStateCache::normalizeTextureTarget(GL_TEXTURE_2D), GLenum(GL_TEXTURE_2D));

    // Texture objects: recorded with a reference, released per slot.
    auto* tex = new nimbo::WebGLTexture(names_.cube[1]);
    // This one reference belongs to the test, which gives it up with decRef at the end.
    EXPECT_EQ(tex->refCount(), 1);
    GLStateCache::recordBoundTextureObject(GL_TEXTURE_CUBE_MAP, tex);
    EXPECT_EQ(GLStateCache::getBoundTexture(3, GL_TEXTURE_CUBE_MAP), names_.cube[1]);
    EXPECT_EQ(GLStateCache::getBoundTexture(3, GL_TEXTURE_2D), names_.tex[0]); // 2D slot untouched
    GLStateCache::activeTexture(GL_TEXTURE5);
    GLStateCache::recordBoundTextureObject(GL_TEXTURE_CUBE_MAP, tex);
    // The test's own reference plus one for the cube slot of unit 3 and one for that of unit 5.
    EXPECT_EQ(tex->refCount(), 3);
    // Releases the references of both slots, 3 down to 1, whichever unit is active. The test's
    // reference keeps the object alive, so using tex afterwards is valid.
    GLStateCache::forgetTexture(tex);
    EXPECT_EQ(tex->refCount(), 1);
    EXPECT_EQ(GLStateCache::getBoundTexture(5, GL_TEXTURE_CUBE_MAP), names_.cube[1]); // name slot stays
    tex->decRef(); // deletes the GL texture too
    EXPECT_EQ(GLStateCache::getBoundTexture(5, GL_TEXTURE_CUBE_MAP), 0u);
    // The name was bound in SetUp and so was a real texture; GL_FALSE here shows that the last
    // decRef deleted it.
    EXPECT_EQ(glIsTexture(names_.cube[1]), GL_FALSE);
}

// Deleted names are forgotten, so that no later switch binds a dead or reused
// name; deleted buffers leave the buffer bindings.
TEST_F(GLStateCacheTest, DeletedNamesAreForgotten) {
    // The group is a pointer used as an identity: records with the same value share GL names, so a
    // deletion made through one must reach the other. The fixture's address serves as the common
    // value.
    a_->setShareGroup(this);
    b_->setShareGroup(this);
    // B records the texture and renderbuffer first and then stops being current, so the checks
    // below can tell whether deletion also reaches a record that is not current.
    GLStateCache::makeCurrent(b_.get(), false);
    GLStateCache::bindTexture(GL_TEXTURE_2D, names_.tex[1]);
    GLStateCache::bindRenderbuffer(GL_RENDERBUFFER, names_.rb[1]);
    GLStateCache::makeCurrent(a_.get(), false);
    GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, names_.fb[0]);
    GLStateCache::bindRenderbuffer(GL_RENDERBUFFER, names_.rb[1]);
    GLStateCache::bindTexture(GL_TEXTURE_2D, names_.tex[1]);
    GLStateCache::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, names_.ebuf[0]);
    GLStateCache::bindBuffer(GL_ARRAY_BUFFER, names_.buf[0]);

    GLStateCache::deleteBuffer(names_.ebuf[0]);
    EXPECT_EQ(a_->elementArrayBuffer(), 0u);
    // Deleting the element buffer must clear the binding that held it and leave the array buffer
    // binding alone.
    EXPECT_EQ(a_->arrayBuffer(), names_.buf[0]);
    GLStateCache::deleteTexture(names_.tex[1]);
    GLStateCache::deleteRenderbuffer(names_.rb[1]);
    GLStateCache::deleteFramebuffer(names_.fb[0]);
    EXPECT_EQ(a_->unit(0).names[GLStateCache::SLOT_2D], 0u);
    EXPECT_EQ(b_->unit(0).names[GLStateCache::SLOT_2D], 0u);
    EXPECT_EQ(a_->renderbuffer(), 0u);
    EXPECT_EQ(b_->renderbuffer(), 0u);
    EXPECT_EQ(a_->framebuffer(), 0u);
    // The record agrees with GL.
    EXPECT_EQ(getInt(GL_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(getInt(GL_TEXTURE_BINDING_2D), 0);
    EXPECT_EQ(getInt(GL_RENDERBUFFER_BINDING), 0);

    // A record of another group keeps its own name.
    GLStateCache other;
    // Its own address makes a group of one. GL names are separate between share groups, so the
    // same number there may be a different object and must outlive a deletion made here.
    other.setShareGroup(&other);
    GLStateCache::makeCurrent(&other, false);
    GLStateCache::bindTexture(GL_TEXTURE_2D, names_.tex[0]);
    GLStateCache::makeCurrent(a_.get(), false);
    GLStateCache::deleteTexture(names_.tex[0]);
    EXPECT_EQ(other.unit(0).names[GLStateCache::SLOT_2D], names_.tex[0]);
    GLStateCache::makeCurrent(nullptr, false);
}

// Sets up state through the wrappers, changes it inside a block as an unrelated draw would, and
// checks GL after restore. The block alters things the outer state set and also attribute 1, which
// it did not.
TEST_F(GLStateCacheTest, SavedStateRestoresAroundAForeignDraw) {
    GLStateCache::makeCurrent(a_.get(), false);
    GLStateCache::bindBuffer(GL_ARRAY_BUFFER, names_.buf[0]);
    GLStateCache::vertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    GLStateCache::enableVertexAttribArray(0);
    // Attribute 0 has already stored buf[0], so the current binding and the attribute's buffer now
    // differ, and restoring must bring back both.
    GLStateCache::bindBuffer(GL_ARRAY_BUFFER, names_.buf[1]);
    GLStateCache::useProgram(names_.prog[0]);
    GLStateCache::enable(GL_BLEND);
    GLStateCache::viewport(0, 0, 11, 12);
    GLStateCache::bindTexture(GL_TEXTURE_2D, names_.tex[0]);
    // The texture was bound on unit 0 and the active unit is now 2, so restoring has to return to
    // unit 0 for the binding and still finish on unit 2.
    GLStateCache::activeTexture(GL_TEXTURE2);

    {
        GLStateCache::Saved saved;
        GLStateCache::bindBuffer(GL_ARRAY_BUFFER, names_.ebuf[1]);
        GLStateCache::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));
        GLStateCache::enableVertexAttribArray(1);
        GLStateCache::useProgram(names_.prog[1]);
        GLStateCache::disable(GL_BLEND);
        GLStateCache::viewport(1, 1, 2, 2);
        GLStateCache::activeTexture(GL_TEXTURE0);
        GLStateCache::bindTexture(GL_TEXTURE_2D, names_.tex[1]);
        // The state is put back by this explicit call, while the inner changes are still in force.
        saved.restore();
    }
    EXPECT_EQ(getInt(GL_ARRAY_BUFFER_BINDING), GLint(names_.buf[1]));
    EXPECT_EQ(getInt(GL_CURRENT_PROGRAM), GLint(names_.prog[0]));
    EXPECT_TRUE(isEnabled(GL_BLEND));
    EXPECT_EQ(getInts(GL_VIEWPORT, 4), (std::vector<GLint>{0, 0, 11, 12}));
    EXPECT_EQ(getInt(GL_ACTIVE_TEXTURE), GLint(GL_TEXTURE2));
    // Raw calls again: they look at unit 0 and then return to the unit that the record holds.
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(getInt(GL_TEXTURE_BINDING_2D), GLint(names_.tex[0]));
    glActiveTexture(GL_TEXTURE2);
    // The starting values are all wrong answers, so a query that wrote nothing would fail the
    // checks below.
    GLint size = 0, buffer = 0, enabled1 = 1;
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buffer);
    glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled1);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(buffer, GLint(names_.buf[0]));
    EXPECT_EQ(enabled1, 0);
}

TEST_F(GLStateCacheTest, DrawCallsAndQueryHelpers) {
    GLStateCache::makeCurrent(a_.get(), false);
    // The counters are static, not part of a record, so calls counted earlier are cleared first.
    GLStateCache::resetDrawCalls();
    GLStateCache::useProgram(names_.prog[0]);
    // A count of zero vertices draws nothing but still counts as one call, so two of these give 2.
    GLStateCache::drawArrays(GL_TRIANGLES, 0, 0);
    GLStateCache::drawArrays(GL_TRIANGLES, 0, 0);
    EXPECT_EQ(GLStateCache::frameDrawCalls(), 2u);
    // Closes the frame: the running count, 2, becomes the last frame's count and the running count
    // starts again from 0.
    GLStateCache::endFrameDrawCalls();
    EXPECT_EQ(GLStateCache::frameDrawCalls(), 0u);
    EXPECT_EQ(GLStateCache::lastFrameDrawCalls(), 2u);

    std::string name;
    GLint size = 0;
    GLenum type = 0;
    ASSERT_TRUE(GLStateCache::getActiveAttrib(names_.prog[0], 0, name, size, type));
    EXPECT_FALSE(name.empty());
    // Program 0 is no program, so the helper reports failure through its return value; callers
    // must check that before using the outputs.
    EXPECT_FALSE(GLStateCache::getActiveAttrib(0, 0, name, size, type));
    ASSERT_TRUE(GLStateCache::getActiveUniform(names_.prog[0], 0, name, size, type));
    EXPECT_EQ(name, "u_color");
    EXPECT_EQ(type, GLenum(GL_FLOAT_VEC4));
    // GL counts the terminating NUL in the log length it reports, so a string sized from it must
    // be trimmed or it would end in '\0'.
    EXPECT_EQ(GLStateCache::getProgramInfoLog(names_.prog[0]).find('\0'), std::string::npos);
    const GLuint broken = glCreateShader(GL_FRAGMENT_SHADER);
    const char* source = "not a shader";
    glShaderSource(broken, 1, &source, nullptr);
    glCompileShader(broken);
    const std::string log = GLStateCache::getShaderInfoLog(broken);
    EXPECT_FALSE(log.empty());
    // The same check on a log that is known to hold text, since this compile must fail.
    EXPECT_EQ(log.find('\0'), std::string::npos);
    glDeleteShader(broken);
    GLStateCache::readPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); // skipped, no crash
}
