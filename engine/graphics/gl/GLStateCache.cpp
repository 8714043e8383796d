/*
 * Keeps a CPU copy of GL state beside the real one: each state wrapper sends its call to GL and
 * then writes the new value into the current record, if there is one. makeCurrent switches records
 * and can have apply send GL the differences between the old record and the new. Saved copies part
 * of the current record before a foreign draw and puts it back through the same wrappers, so GL
 * and record stay in step. Deleting a texture, renderbuffer or sampler walks the list of live
 * records, because such names are shared between contexts. Building a record and sizing its
 * attributes ask GL for limits, so a context must be current for both. State set by direct GL
 * calls elsewhere is unknown to the record.
 */
#include "engine/graphics/gl/GLStateCache.h"

#include <algorithm>
#include <cstring>

#include <GLES3/gl3.h>

#include "engine/graphics/webgl/WebGLObjects.h"
#include "engine/runtime/base/Logger.h"

namespace nimbo {

// Null means no recording: the wrappers still reach GL but leave no trace, and the lookups answer
// 0.
GLStateCache* GLStateCache::current_ = nullptr;
// Static, so the draws of all contexts add up in one pair of counters.
std::uint32_t GLStateCache::frameDrawCalls_ = 0;
std::uint32_t GLStateCache::lastFrameDrawCalls_ = 0;

namespace {

// Every live record, so that deleting a shared name can be forgotten in the
// records of all contexts of its share group.
std::vector<GLStateCache*>& liveRecords() {
    // Built on first use, so it exists before the first record is pushed, in whatever order
    // statics start. There is no lock; records belong to the main thread.
    static std::vector<GLStateCache*> records;
    return records;
}

// Answers -1 for a target that has no slot. Single cube map faces are among those, so a caller
// that may be given a face passes it through normalizeTextureTarget first.
int slotForTarget(GLenum target) {
    switch (target) {
    case GL_TEXTURE_2D:
        return GLStateCache::SLOT_2D;
    case GL_TEXTURE_CUBE_MAP:
        return GLStateCache::SLOT_CUBE_MAP;
    case GLStateCache::kTexture3D:
        return GLStateCache::SLOT_3D;
    case GLStateCache::kTexture2DArray:
        return GLStateCache::SLOT_2D_ARRAY;
    default:
        return -1;
    }
}

// The inverse of slotForTarget: entry s must be the target of slot s, because apply binds names[s]
// to kSlotTargets[s]. A new slot needs a change in both.
constexpr GLenum kSlotTargets[GLStateCache::SLOT_COUNT] = {
    GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, GLStateCache::kTexture3D, GLStateCache::kTexture2DArray};

// The position here is the index into caps_. capabilityIndex, apply and Saved::restore all go
// through this table, so its order must stay that of the CAP_ indices.
constexpr GLenum kCapabilities[GLStateCache::CAP_COUNT] = {
    GL_BLEND,           GL_CULL_FACE,           GL_DEPTH_TEST,
    GL_DITHER,          GL_POLYGON_OFFSET_FILL, GL_SAMPLE_ALPHA_TO_COVERAGE,
    GL_SAMPLE_COVERAGE, GL_SCISSOR_TEST,        GL_STENCIL_TEST};

void retainTexture(WebGLTexture* t) {
    if (t)
        t->addRef();
}
void releaseTexture(WebGLTexture* t) {
    if (t)
        t->decRef();
}

// Stencil state is recorded per face, front (0) then back (1); whether a face
// argument of the GL calls reaches record `f`.
bool namesFace(GLenum face, int f) {
    // GL_BACK answers false for record 0 and true for record 1; GL_FRONT_AND_BACK is true for
    // both. A value that names no face matches neither, so a call GL refuses for its face changes
    // no record.
    return face == GL_FRONT_AND_BACK || face == (f == 0 ? GL_FRONT : GL_BACK);
}

} // namespace

// Without an answer from GL the count stays 0 and is raised to 1. Unit 0 therefore exists in every
// record, which Saved relies on when it reads units_[0].
GLStateCache::GLStateCache() {
    GLint units = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    unitCount_ = units > 0 ? units : 1;
    units_.resize(static_cast<std::size_t>(unitCount_));
    liveRecords().push_back(this);
}

// Makes no GL calls of its own. The record first stops being current and leaves the live list, so
// that nothing run by the releases below can find it.
GLStateCache::~GLStateCache() {
    if (current_ == this)
        current_ = nullptr;
    auto& records = liveRecords();
    records.erase(std::remove(records.begin(), records.end(), this), records.end());
    // Release last: a texture's destructor may reach back into the records.
    std::vector<TextureUnit> units;
    // The units move to a local vector, which leaves units_ empty while the textures are released.
    units.swap(units_);
    for (auto& u : units) {
        for (auto*& obj : u.objects)
            releaseTexture(std::exchange(obj, nullptr));
    }
}

// The wrappers ignore attribute indices beyond this size, so attributes go unrecorded until this
// has run. A second call resets the records to their defaults without telling GL.
void GLStateCache::initVertexAttribs() {
    GLint count = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &count);
    attribs_.assign(static_cast<std::size_t>(std::max(count, 0)), VertexAttrib{});
}

// --- record management -------------------------------------------------------

void GLStateCache::makeCurrent(GLStateCache* record, bool doApply) {
    // Sending a record over itself would repeat the unconditional bindings for nothing.
    if (record == current_)
        return;
    // Must come before current_ changes: the outgoing record tells apply what GL holds now. With
    // doApply false GL hears nothing, which is right only when GL already has the state of the new
    // record.
    if (doApply && record)
        apply(record, current_);
    current_ = record;
}

// Brings GL from the state in `o` to the state in `n`. It calls GL directly and not through the
// wrappers, because makeCurrent still has the old record as current here and a wrapper would write
// the new values into it.
void GLStateCache::apply(const GLStateCache* n, const GLStateCache* o) {
    if (!n)
        return;
    // With no old record nothing is known of what GL holds, so the values that are otherwise
    // compared are all sent.
    const bool all = (o == nullptr);

    // 1. Bindings, unconditionally (the vertex array first: the index
    // buffer and the attributes below are its own).
    if (n->vertexArray_ != 0 || (o && o->vertexArray_ != 0))
        glBindVertexArray(n->vertexArray_);
    glBindBuffer(GL_ARRAY_BUFFER, n->arrayBuffer_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, n->elementArrayBuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, n->framebuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, n->renderbuffer_);

    // 2. Texture units whose names differ. A name of 0 in the new record is
    //    taken as "nothing to bind".
    int lastSelected = -1;
    // unitsUsed_ is one more than the highest unit ever selected, so units beyond it have had
    // nothing bound through the wrappers. After selecting unit 3 it is 4, and units 0 to 3 are
    // looked at.
    for (int i = 0; i < n->unitsUsed_ && i < n->unitCount_; ++i) {
        const TextureUnit& nu = n->units_[static_cast<std::size_t>(i)];
        bool differs = false;
        for (int s = 0; s < SLOT_COUNT; ++s) {
            if (nu.names[s] == 0)
                continue;
            // A unit the old record does not have counts as different. One differing slot is
            // enough, as the unit is then bound as a whole.
            if (all || i >= o->unitCount_ || o->units_[static_cast<std::size_t>(i)].names[s] != nu.names[s]) {
                differs = true;
                break;
            }
        }
        if (!differs)
            continue;
        // glBindTexture acts on the selected unit, so the unit must be selected first.
        // lastSelected remembers where that leaves GL.
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        lastSelected = i;
        for (int s = 0; s < SLOT_COUNT; ++s) {
            if (nu.names[s] != 0)
                glBindTexture(kSlotTargets[s], nu.names[s]);
        }
    }
    // The unit GL has selected now: the last one bound above, or the old record's if none was.
    // With no old record it is -1, which equals no real unit and so forces the call. Example: unit
    // 2 was rebound and the new record has unit 0 active, so 2 differs from 0 and unit 0 is
    // selected again.
    const int activeNow = lastSelected >= 0 ? lastSelected : (all ? -1 : o->activeUnit_);
    if (activeNow != n->activeUnit_)
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(n->activeUnit_));

    // 3. Program, unconditionally.
    glUseProgram(n->program_);

    // 4. Capabilities.
    for (int c = 0; c < CAP_COUNT; ++c) {
        // One call for each capability that differs: two records that disagree only on blending
        // cost a single glEnable or glDisable.
        if (all || n->caps_[c] != o->caps_[c]) {
            if (n->caps_[c])
                glEnable(kCapabilities[c]);
            else
                glDisable(kCapabilities[c]);
        }
    }

    // 5. Blend.
    if (all || std::memcmp(n->blend_, o->blend_, sizeof n->blend_) != 0)
        glBlendFuncSeparate(n->blend_[0], n->blend_[2], n->blend_[1], n->blend_[3]);

    // 6-8. Stencil, front then back.
    static constexpr GLenum faces[2] = {GL_FRONT, GL_BACK};
    // The faces are compared one by one, so a change to the back face alone sends nothing for the
    // front.
    for (int f = 0; f < 2; ++f) {
        if (all || n->stencilFunc_[f] != o->stencilFunc_[f] || n->stencilRef_[f] != o->stencilRef_[f] ||
            n->stencilValueMask_[f] != o->stencilValueMask_[f])
            glStencilFuncSeparate(faces[f], n->stencilFunc_[f], n->stencilRef_[f], n->stencilValueMask_[f]);
    }
    for (int f = 0; f < 2; ++f) {
        if (all || n->stencilWriteMask_[f] != o->stencilWriteMask_[f])
            glStencilMaskSeparate(faces[f], n->stencilWriteMask_[f]);
    }
    for (int f = 0; f < 2; ++f) {
        if (all || n->stencilFail_[f] != o->stencilFail_[f] || n->stencilZFail_[f] != o->stencilZFail_[f] ||
            n->stencilZPass_[f] != o->stencilZPass_[f])
            glStencilOpSeparate(faces[f], n->stencilFail_[f], n->stencilZFail_[f], n->stencilZPass_[f]);
    }

    // 9. Clear colour, compared bytewise.
    if (all || std::memcmp(n->clearColor_, o->clearColor_, sizeof n->clearColor_) != 0)
        glClearColor(n->clearColor_[0], n->clearColor_[1], n->clearColor_[2], n->clearColor_[3]);

    // 10. Colour mask.
    if (all || std::memcmp(n->colorMask_, o->colorMask_, sizeof n->colorMask_) != 0)
        glColorMask(n->colorMask_[0], n->colorMask_[1], n->colorMask_[2], n->colorMask_[3]);

    // 11. Scissor and viewport whenever known.
    if (n->scissor_[2] >= 0 && n->scissor_[3] >= 0)
        glScissor(n->scissor_[0], n->scissor_[1], n->scissor_[2], n->scissor_[3]);
    // A negative width or height stands for a rectangle not yet known, and GL would refuse it. A
    // size of 0 is valid and is sent.
    if (n->viewport_[2] >= 0 && n->viewport_[3] >= 0)
        glViewport(n->viewport_[0], n->viewport_[1], n->viewport_[2], n->viewport_[3]);

    // 12. Face culling.
    if (all || n->cullFace_ != o->cullFace_)
        glCullFace(n->cullFace_);
    if (all || n->frontFace_ != o->frontFace_)
        glFrontFace(n->frontFace_);

    // 13. Pixel-store alignments.
    if (all || n->packAlignment_ != o->packAlignment_)
        glPixelStorei(GL_PACK_ALIGNMENT, n->packAlignment_);
    if (all || n->unpackAlignment_ != o->unpackAlignment_)
        glPixelStorei(GL_UNPACK_ALIGNMENT, n->unpackAlignment_);

    // 14. Vertex attributes, each pointed into the buffer it was set with.
    GLuint boundArray = n->arrayBuffer_;
    // GL ties an attribute to the buffer bound to GL_ARRAY_BUFFER when it is pointed, so that
    // buffer is bound first. boundArray follows GL's binding to save repeated binds: with buffer 3
    // recorded and attributes 0 and 1 both in buffer 7, buffer 7 is bound once, both are pointed,
    // and 3 is bound again after the loop.
    for (std::size_t i = 0; i < n->attribs_.size(); ++i) {
        const VertexAttrib& a = n->attribs_[i];
        if (a.enabled) {
            glEnableVertexAttribArray(static_cast<GLuint>(i));
            if (a.buffer != boundArray)
                glBindBuffer(GL_ARRAY_BUFFER, boundArray = a.buffer);
            pointAttrib(static_cast<GLuint>(i), a);
        } else if (all || (i < o->attribs_.size() && o->attribs_[i].enabled)) {
            // Reached only for an attribute that is off in the new record, and sent only if it was
            // on in the old one or the old state is unknown.
            glDisableVertexAttribArray(static_cast<GLuint>(i));
        }
    }
    if (boundArray != n->arrayBuffer_)
        glBindBuffer(GL_ARRAY_BUFFER, n->arrayBuffer_);
}

// --- texture bookkeeping -------------------------------------------------------

GLenum GLStateCache::normalizeTextureTarget(GLenum target) {
    // The six face targets have consecutive values, so a range test finds them.
    // GL_TEXTURE_CUBE_MAP_NEGATIVE_X becomes GL_TEXTURE_CUBE_MAP, since a texture is bound to the
    // whole cube and not to a face.
    if (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z)
        return GL_TEXTURE_CUBE_MAP;
    return target;
}

// Answers from the record without asking GL, which could stall. An answer of 0 can mean nothing
// bound, no current record, a unit out of range or a target without a slot.
GLuint GLStateCache::getBoundTexture(GLenum unit, GLenum target) {
    GLStateCache* c = current_;
    if (!c)
        return 0;
    // The unit may come as an enum or as a plain index: GL_TEXTURE0 + 2 and 2 both give index 2.
    const std::int64_t index = unit >= GL_TEXTURE0 ? std::int64_t(unit) - GL_TEXTURE0 : std::int64_t(unit);
    if (index < 0 || index >= c->unitCount_)
        return 0;
    const int slot = slotForTarget(normalizeTextureTarget(target));
    if (slot < 0)
        return 0;
    return c->units_[static_cast<std::size_t>(index)].names[slot];
}

// Writes the name into the active unit and leaves the texture object held for that slot as it is.
// Expects a bind target, since a cube face has no slot.
void GLStateCache::recordBoundTexture(GLenum target, GLuint name) {
    GLStateCache* c = current_;
    const int slot = slotForTarget(target);
    if (!c || slot < 0)
        return;
    c->units_[static_cast<std::size_t>(c->activeUnit_)].names[slot] = name;
}

// Records the object as well as its name and holds a reference to it while it sits in the slot. No
// GL call is made here; the caller does the binding.
void GLStateCache::recordBoundTextureObject(GLenum target, WebGLTexture* texture) {
    GLStateCache* c = current_;
    const int slot = slotForTarget(target);
    if (!c || slot < 0)
        return;
    TextureUnit& u = c->units_[static_cast<std::size_t>(c->activeUnit_)];
    // Retained before the old one is released: when the same texture is bound again and the slot
    // holds its last reference, the other order would destroy it.
    retainTexture(texture);
    releaseTexture(std::exchange(u.objects[slot], texture));
    // Written after the release, so that whatever the old texture's destructor does to this slot,
    // it ends with the new name.
    u.names[slot] = texture ? texture->name() : 0;
}

// Drops the current record's references to the texture. Each slot holds its own reference, so a
// texture in two slots is released twice, and the last release may destroy it. The recorded names
// are left alone; deleteTexture clears those.
void GLStateCache::forgetTexture(WebGLTexture* texture) {
    GLStateCache* c = current_;
    if (!c || !texture)
        return;
    for (auto& u : c->units_) {
        for (auto*& obj : u.objects) {
            // The slot is emptied before the release, so a destructor that comes back here does
            // not find the pointer and release it again.
            if (obj == texture)
                releaseTexture(std::exchange(obj, nullptr));
        }
    }
}

// Answers -1 for a capability the table does not hold, and recordCapability then ignores it.
// GL_RASTERIZER_DISCARD is one of these and has its own flag through setRasterizerDiscard.
int GLStateCache::capabilityIndex(GLenum capability) {
    for (int i = 0; i < CAP_COUNT; ++i) {
        if (kCapabilities[i] == capability)
            return i;
    }
    return -1;
}

void GLStateCache::recordCapability(GLenum capability, bool flag) {
    GLStateCache* c = current_;
    const int i = capabilityIndex(capability);
    if (c && i >= 0)
        c->caps_[i] = flag;
}

// Shared by both stencil function wrappers; stencilFunc passes GL_FRONT_AND_BACK to reach both
// records.
void GLStateCache::recordStencilFuncSeparate(GLenum face, GLenum func, GLint ref, GLuint mask) {
    GLStateCache* c = current_;
    if (!c)
        return;
    for (int f = 0; f < 2; ++f) {
        if (!namesFace(face, f))
            continue;
        c->stencilFunc_[f] = func;
        c->stencilRef_[f] = ref;
        c->stencilValueMask_[f] = mask;
    }
}

void GLStateCache::recordStencilOpSeparate(GLenum face, GLenum fail, GLenum zfail, GLenum zpass) {
    GLStateCache* c = current_;
    if (!c)
        return;
    for (int f = 0; f < 2; ++f) {
        if (!namesFace(face, f))
            continue;
        c->stencilFail_[f] = fail;
        c->stencilZFail_[f] = zfail;
        c->stencilZPass_[f] = zpass;
    }
}

// --- recording wrappers -----------------------------------------------------------

void GLStateCache::bindFramebuffer(GLenum target, GLuint framebuffer) {
    glBindFramebuffer(target, framebuffer);
    if (!current_)
        return;
    // GL_FRAMEBUFFER matches both tests, as GL sets the draw and the read binding with it. Binding
    // 2 to GL_FRAMEBUFFER and then 4 to GL_DRAW_FRAMEBUFFER leaves draw 4 and read 2.
    if (target == GL_FRAMEBUFFER || target == GL_DRAW_FRAMEBUFFER)
        current_->framebuffer_ = framebuffer;
    if (target == GL_FRAMEBUFFER || target == GL_READ_FRAMEBUFFER)
        current_->readFramebuffer_ = framebuffer;
}

// The unit is a plain index here, as in glBindSampler, and not GL_TEXTURE0 plus an index as
// activeTexture takes it.
void GLStateCache::bindSampler(GLuint unit, GLuint sampler) {
    glBindSampler(unit, sampler);
    if (current_ && unit < current_->units_.size())
        current_->units_[unit].sampler = sampler;
}

void GLStateCache::deleteSampler(GLuint sampler) {
    glDeleteSamplers(1, &sampler);
    // Samplers are shared by the group: GL unbinds it in this context only,
    // and another context's binding of the name is gone with it.
    const void* group = current_ ? current_->shareGroup_ : nullptr;
    for (GLStateCache* r : liveRecords()) {
        // The current record is always cleaned. Others are cleaned only when a share group is
        // known and is the same, because the same number in another group names another sampler.
        if (r != current_ && (group == nullptr || r->shareGroup_ != group))
            continue;
        for (auto& u : r->units_)
            if (u.sampler == sampler)
                u.sampler = 0;
    }
}

void GLStateCache::setRasterizerDiscard(bool on) {
    if (on)
        glEnable(GL_RASTERIZER_DISCARD);
    else
        glDisable(GL_RASTERIZER_DISCARD);
    if (current_)
        current_->rasterizerDiscard_ = on;
}

// Switches off three kinds of state that would distort a draw unaware of them: samplers override a
// texture's own filtering, discard drops all primitives, and running feedback captures vertices.
// apply sends none of the three. The records are cleared too, so whoever wants the state back must
// copy it first, as Saved does.
void GLStateCache::parkWebGL2State() {
    GLStateCache* c = current_;
    if (!c)
        return;
    for (std::size_t i = 0; i < c->units_.size(); ++i)
        if (c->units_[i].sampler != 0)
            bindSampler(static_cast<GLuint>(i), 0);
    if (c->rasterizerDiscard_)
        setRasterizerDiscard(false);
    // Pausing when no feedback is running is a GL error, hence the flag. Clearing it makes a
    // second call harmless.
    if (c->feedbackRunning_) {
        glPauseTransformFeedback();
        c->feedbackRunning_ = false;
    }
}

void GLStateCache::bindRenderbuffer(GLenum target, GLuint renderbuffer) {
    glBindRenderbuffer(target, renderbuffer);
    if (current_ && target == GL_RENDERBUFFER)
        current_->renderbuffer_ = renderbuffer;
}

void GLStateCache::bindBuffer(GLenum target, GLuint buffer) {
    glBindBuffer(target, buffer);
    if (!current_)
        return;
    // Other targets reach GL but are not recorded. The index buffer belongs to the bound vertex
    // array, so bindVertexArray swaps this value along with the attributes.
    if (target == GL_ARRAY_BUFFER)
        current_->arrayBuffer_ = buffer;
    else if (target == GL_ELEMENT_ARRAY_BUFFER)
        current_->elementArrayBuffer_ = buffer;
}

void GLStateCache::useProgram(GLuint program) {
    glUseProgram(program);
    if (current_)
        current_->program_ = program;
}

void GLStateCache::activeTexture(GLenum unit) {
    glActiveTexture(unit);
    GLStateCache* c = current_;
    if (!c || unit < GL_TEXTURE0)
        return;
    const std::int64_t i = std::int64_t(unit) - GL_TEXTURE0;
    // GL refuses a unit beyond its limit and keeps the old one, and so does the record.
    // activeUnit_ therefore stays a valid index into units_, which the recording methods use
    // without a check.
    if (i >= c->unitCount_)
        return;
    c->activeUnit_ = static_cast<std::int32_t>(i);
    // Only grows: going back to a lower unit does not unbind what the higher ones hold.
    c->unitsUsed_ = std::max(c->unitsUsed_, static_cast<std::int32_t>(i + 1));
}

void GLStateCache::bindTexture(GLenum target, GLuint texture) {
    glBindTexture(target, texture);
    recordBoundTexture(target, texture);
}

void GLStateCache::enable(GLenum capability) {
    glEnable(capability);
    recordCapability(capability, true);
}

void GLStateCache::disable(GLenum capability) {
    glDisable(capability);
    recordCapability(capability, false);
}

void GLStateCache::blendFunc(GLenum sfactor, GLenum dfactor) {
    glBlendFunc(sfactor, dfactor);
    if (!current_)
        return;
    // Both sources come first in blend_, then both destinations, each as RGB and alpha.
    current_->blend_[0] = current_->blend_[1] = sfactor;
    current_->blend_[2] = current_->blend_[3] = dfactor;
}

void GLStateCache::blendFuncSeparate(GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha) {
    glBlendFuncSeparate(srcRGB, dstRGB, srcAlpha, dstAlpha);
    if (!current_)
        return;
    // The record's order differs from the argument order: source RGB, source alpha, destination
    // RGB, destination alpha. apply swaps the middle two back when it calls GL, so the two places
    // must change together.
    current_->blend_[0] = srcRGB;
    current_->blend_[1] = srcAlpha;
    current_->blend_[2] = dstRGB;
    current_->blend_[3] = dstAlpha;
}

void GLStateCache::colorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
    glColorMask(r, g, b, a);
    if (!current_)
        return;
    current_->colorMask_[0] = r;
    current_->colorMask_[1] = g;
    current_->colorMask_[2] = b;
    current_->colorMask_[3] = a;
}

void GLStateCache::clearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    glClearColor(r, g, b, a);
    if (!current_)
        return;
    current_->clearColor_[0] = r;
    current_->clearColor_[1] = g;
    current_->clearColor_[2] = b;
    current_->clearColor_[3] = a;
}

void GLStateCache::cullFace(GLenum mode) {
    glCullFace(mode);
    if (current_)
        current_->cullFace_ = mode;
}

void GLStateCache::frontFace(GLenum mode) {
    glFrontFace(mode);
    if (current_)
        current_->frontFace_ = mode;
}

void GLStateCache::pixelStorei(GLenum pname, GLint param) {
    glPixelStorei(pname, param);
    if (!current_)
        return;
    // Only the two alignments are recorded; other pixel-store parameters go to GL and do not
    // follow a switch of records.
    if (pname == GL_PACK_ALIGNMENT)
        current_->packAlignment_ = param;
    else if (pname == GL_UNPACK_ALIGNMENT)
        current_->unpackAlignment_ = param;
}

void GLStateCache::scissor(GLint x, GLint y, GLsizei width, GLsizei height) {
    glScissor(x, y, width, height);
    if (!current_)
        return;
    // Stored as given, before any mapping back from drawable pixels, so apply can send the same
    // rectangle again.
    current_->scissor_[0] = x;
    current_->scissor_[1] = y;
    current_->scissor_[2] = width;
    current_->scissor_[3] = height;
}

void GLStateCache::viewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    glViewport(x, y, width, height);
    if (!current_)
        return;
    current_->viewport_[0] = x;
    current_->viewport_[1] = y;
    current_->viewport_[2] = width;
    current_->viewport_[3] = height;
}

void GLStateCache::stencilFunc(GLenum func, GLint ref, GLuint mask) {
    glStencilFunc(func, ref, mask);
    recordStencilFuncSeparate(GL_FRONT_AND_BACK, func, ref, mask);
}

void GLStateCache::stencilFuncSeparate(GLenum face, GLenum func, GLint ref, GLuint mask) {
    glStencilFuncSeparate(face, func, ref, mask);
    recordStencilFuncSeparate(face, func, ref, mask);
}

void GLStateCache::stencilMask(GLuint mask) {
    glStencilMask(mask);
    if (!current_)
        return;
    current_->stencilWriteMask_[0] = current_->stencilWriteMask_[1] = mask;
}

void GLStateCache::stencilMaskSeparate(GLenum face, GLuint mask) {
    glStencilMaskSeparate(face, mask);
    if (!current_)
        return;
    for (int f = 0; f < 2; ++f) {
        if (namesFace(face, f))
            current_->stencilWriteMask_[f] = mask;
    }
}

void GLStateCache::stencilOp(GLenum fail, GLenum zfail, GLenum zpass) {
    glStencilOp(fail, zfail, zpass);
    recordStencilOpSeparate(GL_FRONT_AND_BACK, fail, zfail, zpass);
}

void GLStateCache::stencilOpSeparate(GLenum face, GLenum fail, GLenum zfail, GLenum zpass) {
    glStencilOpSeparate(face, fail, zfail, zpass);
    recordStencilOpSeparate(face, fail, zfail, zpass);
}

void GLStateCache::vertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized,
                                       GLsizei stride, const void* pointer) {
    setPointer(index, size, type, normalized, stride, pointer, false);
}

// Integer attributes reach the shader without conversion to float, so normalisation does not apply
// and is recorded as GL_FALSE.
void GLStateCache::vertexAttribIPointer(GLuint index, GLint size, GLenum type, GLsizei stride,
                                        const void* pointer) {
    setPointer(index, size, type, GL_FALSE, stride, pointer, true);
}

// Points the attribute in GL, then replaces its record. An index beyond the recorded attributes
// still goes to GL, which reports the error.
void GLStateCache::setPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                              const void* pointer, bool integer) {
    VertexAttrib a;
    a.size = size;
    a.type = type;
    a.normalized = normalized;
    a.stride = stride;
    a.pointer = pointer;
    a.integer = integer;
    pointAttrib(index, a);
    if (!current_ || index >= current_->attribs_.size())
        return;
    VertexAttrib& recorded = current_->attribs_[index];
    // Pointing an attribute changes neither its enabled flag nor its divisor in GL, so both are
    // carried over from the old record.
    a.enabled = recorded.enabled;
    a.divisor = recorded.divisor;
    // GL keeps the buffer bound at this moment. With buffer 7 bound now and buffer 3 bound
    // afterwards, the attribute still reads from 7, so the record needs the name for itself.
    a.buffer = current_->arrayBuffer_;
    recorded = a;
}

// Sends without recording, so apply can use it for a record that is not yet current. The right
// buffer must already be bound to GL_ARRAY_BUFFER.
void GLStateCache::pointAttrib(GLuint index, const VertexAttrib& a) {
    if (a.integer)
        glVertexAttribIPointer(index, a.size, a.type, a.stride, a.pointer);
    else
        glVertexAttribPointer(index, a.size, a.type, a.normalized, a.stride, a.pointer);
}

void GLStateCache::enableVertexAttribArray(GLuint index) {
    glEnableVertexAttribArray(index);
    if (current_ && index < current_->attribs_.size())
        current_->attribs_[index].enabled = true;
}

void GLStateCache::disableVertexAttribArray(GLuint index) {
    glDisableVertexAttribArray(index);
    if (current_ && index < current_->attribs_.size())
        current_->attribs_[index].enabled = false;
}

void GLStateCache::bindVertexArray(GLuint vertexArray) {
    glBindVertexArray(vertexArray);
    GLStateCache* c = current_;
    if (!c || c->vertexArray_ == vertexArray)
        return;
    // attribs_ and elementArrayBuffer_ describe the bound vertex array; the map holds those of the
    // arrays that are away. Example: leaving array 0 for a new array 5 parks 0's attributes under
    // key 0 and gives 5 fresh ones. Going back to 0 parks 5, swaps 0's attributes in and erases
    // key 0.
    VertexArrayState& away = c->vertexArrays_[c->vertexArray_];
    away.attribs.swap(c->attribs_);
    away.elementArrayBuffer = c->elementArrayBuffer_;
    auto it = c->vertexArrays_.find(vertexArray);
    if (it != c->vertexArrays_.end()) {
        c->attribs_.swap(it->second.attribs);
        c->elementArrayBuffer_ = it->second.elementArrayBuffer;
        // The bound array must not stay in the map: the next switch away swaps attribs_ with its
        // entry and would bring old attributes back.
        c->vertexArrays_.erase(it);
    } else {
        // First bind of this array: in GL it starts with default attributes and no index buffer.
        // The count comes from the attributes just parked, as attribs_ itself was swapped out.
        c->attribs_.assign(away.attribs.size(), VertexAttrib{});
        c->elementArrayBuffer_ = 0;
    }
    c->vertexArray_ = vertexArray;
}

GLuint GLStateCache::genVertexArray() {
    return genOne(glGenVertexArrays, "vertex array");
}

void GLStateCache::deleteVertexArray(GLuint vertexArray) {
    if (vertexArray == 0)
        return;
    // GL falls back to array 0 when the bound one is deleted. Binding 0 first brings the record of
    // array 0 back as well.
    if (current_ && current_->vertexArray_ == vertexArray)
        bindVertexArray(0);
    glDeleteVertexArrays(1, &vertexArray);
    // After the rebind above, since that has just parked the deleted array under its name. GL may
    // hand out the same name again, and the new array must not inherit these attributes.
    if (current_)
        current_->vertexArrays_.erase(vertexArray);
}

void GLStateCache::vertexAttribDivisor(GLuint index, GLuint divisor) {
    glVertexAttribDivisor(index, divisor);
    if (current_ && index < current_->attribs_.size())
        current_->attribs_[index].divisor = divisor;
}

void GLStateCache::drawArraysInstanced(GLenum mode, GLint first, GLsizei count, GLsizei instances) {
    glDrawArraysInstanced(mode, first, count, instances);
    // Counts calls and not instances: drawing 100 instances adds 1.
    ++frameDrawCalls_;
}

void GLStateCache::drawElementsInstanced(GLenum mode, GLsizei count, GLenum type, const void* indices,
                                         GLsizei instances) {
    glDrawElementsInstanced(mode, count, type, indices, instances);
    ++frameDrawCalls_;
}

void GLStateCache::drawArrays(GLenum mode, GLint first, GLsizei count) {
    glDrawArrays(mode, first, count);
    ++frameDrawCalls_;
}

void GLStateCache::drawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    glDrawElements(mode, count, type, indices);
    ++frameDrawCalls_;
}

void GLStateCache::deleteBuffer(GLuint buffer) {
    glDeleteBuffers(1, &buffer);
    if (!current_ || buffer == 0)
        return;
    // GL unbinds a deleted buffer from the current context. The record must follow, or a later
    // apply or restore would bind the dead name and so bring an empty buffer into being.
    if (current_->arrayBuffer_ == buffer)
        current_->arrayBuffer_ = 0;
    if (current_->elementArrayBuffer_ == buffer)
        current_->elementArrayBuffer_ = 0;
    // GL resets the attribute bindings of the deleted buffer too: those
    // attributes would now read client memory.
    for (VertexAttrib& a : current_->attribs_) {
        if (a.buffer == buffer)
            a.buffer = 0;
    }
}

// --- names ----------------------------------------------------------------------

GLuint GLStateCache::genOne(void (*gen)(GLsizei, GLuint*), const char* what) {
    // Starts at 0 because GL leaves it untouched when the call fails. The failure is logged and 0
    // goes back to the caller, who has to check for it.
    GLuint name = 0;
    gen(1, &name);
    if (name == 0)
        Logger::log(LOG_ERROR, "GLStateCache: %s name generation failed (GL error 0x%X)", what, glGetError());
    return name;
}

GLuint GLStateCache::genFramebuffer() {
    return genOne(glGenFramebuffers, "framebuffer");
}
GLuint GLStateCache::genRenderbuffer() {
    return genOne(glGenRenderbuffers, "renderbuffer");
}
GLuint GLStateCache::genTexture() {
    return genOne(glGenTextures, "texture");
}
GLuint GLStateCache::genBuffer() {
    return genOne(glGenBuffers, "buffer");
}

// Clears a deleted name from the records, as GL may hand the same number out again for a new
// object. The flags say which kind the name is, since each kind has its own numbering and texture
// 5 is unrelated to renderbuffer 5.
void GLStateCache::forgetName(GLuint name, bool texture, bool renderbuffer, bool framebuffer) {
    if (name == 0)
        return;
    // Framebuffers belong to one context; textures and renderbuffers are
    // shared by every context of the group.
    if (framebuffer) {
        if (current_ && current_->framebuffer_ == name)
            current_->framebuffer_ = 0;
        if (current_ && current_->readFramebuffer_ == name)
            current_->readFramebuffer_ = 0;
        return;
    }
    const void* group = current_ ? current_->shareGroup_ : nullptr;
    for (GLStateCache* r : liveRecords()) {
        // With no group known only the current record is cleaned; with no current record either,
        // none is.
        if (r != current_ && (group == nullptr || r->shareGroup_ != group))
            continue;
        if (renderbuffer && r->renderbuffer_ == name)
            r->renderbuffer_ = 0;
        if (texture) {
            for (auto& u : r->units_) {
                for (GLuint& n : u.names) {
                    if (n == name)
                        n = 0;
                }
            }
        }
    }
}

void GLStateCache::deleteFramebuffer(GLuint framebuffer) {
    glDeleteFramebuffers(1, &framebuffer);
    forgetName(framebuffer, false, false, true);
}

void GLStateCache::deleteRenderbuffer(GLuint renderbuffer) {
    glDeleteRenderbuffers(1, &renderbuffer);
    forgetName(renderbuffer, false, true, false);
}

// Clears the names in the records but not the texture objects held there; those references go
// through forgetTexture.
void GLStateCache::deleteTexture(GLuint texture) {
    glDeleteTextures(1, &texture);
    forgetName(texture, true, false, false);
}

// --- queries -------------------------------------------------------------------------

namespace {

// Reads one active attribute or uniform of a program. The name is emptied even when the answer is
// false; size and type mean something only when it is true.
bool activeInfo(GLuint program, GLuint index, GLenum lengthQuery, bool attrib, std::string& name, GLint& size,
                GLenum& type) {
    name.clear();
    if (attrib && program == 0)
        return false;
    GLint maxLength = 0;
    glGetProgramiv(program, lengthQuery, &maxLength);
    // The length is 0 when the program has no active variables of this kind, so there is nothing
    // to ask for.
    if (maxLength <= 0)
        return false;
    std::vector<char> buf(static_cast<std::size_t>(maxLength) + 1, '\0');
    GLsizei length = 0;
    // A mark to detect failure: GL leaves the outputs alone on an error, such as an index past the
    // last variable, so size is still -1 afterwards.
    size = -1;
    type = 0;
    if (attrib)
        glGetActiveAttrib(program, index, maxLength, &length, &size, &type, buf.data());
    else
        glGetActiveUniform(program, index, maxLength, &length, &size, &type, buf.data());
    if (size == -1)
        return false;
    // The maximum length counts the closing zero and `length` does not. If the longest name is
    // \"position\", the maximum is 9, the buffer has 10 bytes and length comes back as 8. The
    // clamp keeps the copy within what GL was allowed to write.
    name.assign(buf.data(), static_cast<std::size_t>(std::clamp<GLsizei>(length, 0, maxLength)));
    return true;
}

// Programs and shaders keep their logs alike; only the entry points differ.
std::string infoLog(GLuint object, void (*getiv)(GLuint, GLenum, GLint*),
                    void (*getLog)(GLuint, GLsizei, GLsizei*, GLchar*)) {
    // The reported length includes the closing zero, the written count does not. A log of 20
    // characters reports 21, writes 20 and is cut to 20, so the string carries no trailing zero.
    GLint length = 0;
    getiv(object, GL_INFO_LOG_LENGTH, &length);
    if (length < 1)
        return {};
    std::string log(static_cast<std::size_t>(length), '\0');
    GLsizei written = 0;
    getLog(object, length, &written, log.data());
    log.resize(static_cast<std::size_t>(std::clamp<GLsizei>(written, 0, length)));
    return log;
}

} // namespace

bool GLStateCache::getActiveAttrib(GLuint program, GLuint index, std::string& name, GLint& size,
                                   GLenum& type) {
    return activeInfo(program, index, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, true, name, size, type);
}

bool GLStateCache::getActiveUniform(GLuint program, GLuint index, std::string& name, GLint& size,
                                    GLenum& type) {
    return activeInfo(program, index, GL_ACTIVE_UNIFORM_MAX_LENGTH, false, name, size, type);
}

std::string GLStateCache::getProgramInfoLog(GLuint program) {
    return infoLog(program, glGetProgramiv, glGetProgramInfoLog);
}

std::string GLStateCache::getShaderInfoLog(GLuint shader) {
    return infoLog(shader, glGetShaderiv, glGetShaderInfoLog);
}

void GLStateCache::readPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                              void* pixels) {
    if (!pixels)
        return;
    glReadPixels(x, y, width, height, format, type, pixels);
}

// --- draw calls ---------------------------------------------------------------------------

void GLStateCache::endFrameDrawCalls() {
    // Copied before the reset: after a frame of 12 draws the last-frame count is 12 and the
    // running count starts again at 0.
    lastFrameDrawCalls_ = frameDrawCalls_;
    frameDrawCalls_ = 0;
}

void GLStateCache::resetDrawCalls() {
    frameDrawCalls_ = 0;
    lastFrameDrawCalls_ = 0;
}

// --- save / restore around a foreign draw -----------------------------------------------------

namespace {
// GL keeps one flag per kind of error; a few rounds read them all, and a
// lost context that answers errors for ever does not hold the loop.
constexpr int kErrorKinds = 8;
} // namespace

// Reading an error clears it in GL, so errors the page caused are moved into its record before
// engine calls can add their own. takePageError hands them out later.
void GLStateCache::setAsidePageErrors() {
    if (!current_)
        return;
    for (int i = 0; i < kErrorKinds; ++i) {
        const GLenum e = glGetError();
        if (e == GL_NO_ERROR)
            break;
        // Each kind is kept once, as GL itself does: two rounds that both find GL_INVALID_ENUM
        // leave one entry.
        if (std::find(current_->pageErrors_.begin(), current_->pageErrors_.end(), e) ==
            current_->pageErrors_.end())
            current_->pageErrors_.push_back(e);
    }
}

// Empties GL's error flags and logs what was there. Page errors must have been set aside before
// the engine's work began, or they would be logged here as the engine's and lost to the page.
void GLStateCache::dropEngineErrors(const char* work) {
    for (int i = 0; i < kErrorKinds; ++i) {
        const GLenum e = glGetError();
        if (e == GL_NO_ERROR)
            break;
        Logger::log(LOG_WARNING, "GLStateCache: the engine's %s left GL error 0x%X (kept from the page)",
                    work, e);
    }
}

// Hands out the oldest kept error and removes it, one for each call, as glGetError would. It does
// not ask GL itself.
GLenum GLStateCache::takePageError() {
    if (!current_ || current_->pageErrors_.empty())
        return GL_NO_ERROR;
    const GLenum e = current_->pageErrors_.front();
    current_->pageErrors_.erase(current_->pageErrors_.begin());
    return e;
}

// Copies the state a foreign draw may disturb and leaves GL neutral for it: no samplers, discard,
// feedback, vertex array or divisors. Blending factors, colour mask, stencil, scissor box and
// clear colour are not copied, so a draw that changes them has to put them back. With no current
// record valid_ is not set and restore does nothing.
GLStateCache::Saved::Saved() {
    const GLStateCache* c = current_;
    if (!c)
        return;
    // First, before any call below could add an error of its own.
    setAsidePageErrors();
    valid_ = true;
    arrayBuffer_ = c->arrayBuffer_;
    framebuffer_ = c->framebuffer_;
    readFramebuffer_ = c->readFramebuffer_;
    // Samplers, discard and feedback are copied before parkWebGL2State, which clears them in the
    // record.
    for (std::size_t i = 0; i < c->units_.size(); ++i)
        if (c->units_[i].sampler != 0)
            samplers_.emplace_back(static_cast<GLuint>(i), c->units_[i].sampler);
    rasterizerDiscard_ = c->rasterizerDiscard_;
    feedbackRunning_ = c->feedbackRunning_;
    parkWebGL2State();
    renderbuffer_ = c->renderbuffer_;
    program_ = c->program_;
    activeUnit_ = c->activeUnit_;
    // Only the 2D texture of unit 0 is kept, so the draw in between should bind its textures there
    // and nowhere else.
    texture2D_ = c->units_[0].names[SLOT_2D];
    std::memcpy(caps_, c->caps_, sizeof caps_);
    std::memcpy(viewport_, c->viewport_, sizeof viewport_);
    vertexArray_ = c->vertexArray_;
    // Array 0 takes the draw's attribute changes, while the page's own array stays parked and
    // untouched. The index buffer and attributes copied next are therefore those of array 0.
    if (vertexArray_ != 0)
        bindVertexArray(0);
    elementArrayBuffer_ = c->elementArrayBuffer_;
    attribs_ = c->attribs_;
    for (std::size_t i = 0; i < c->attribs_.size(); ++i) {
        // A divisor left over would make a plain draw advance that attribute per instance and not
        // per vertex. attribs_ was copied just before and still has the old values for restore.
        if (c->attribs_[i].divisor != 0)
            vertexAttribDivisor(static_cast<GLuint>(i), 0);
    }
}

// Goes through the wrappers, so the record returns to the saved state together with GL. The record
// that was current at the save must be current again, with vertex array 0 bound, since the saved
// index buffer and attributes are that array's.
void GLStateCache::Saved::restore() const {
    if (!valid_ || !current_)
        return;
    GLStateCache* c = current_;
    bindBuffer(GL_ARRAY_BUFFER, arrayBuffer_);
    bindBuffer(GL_ELEMENT_ARRAY_BUFFER, elementArrayBuffer_);
    bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    // The bind above set the read binding too, so a separate read framebuffer has to be bound
    // after it.
    if (readFramebuffer_ != framebuffer_)
        bindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
    bindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
    useProgram(program_);
    for (const auto& [unit, sampler] : samplers_)
        bindSampler(unit, sampler);
    if (rasterizerDiscard_)
        setRasterizerDiscard(true);
    // The texture belongs to unit 0, so that unit is selected for the bind, and only then the unit
    // the page had active.
    activeTexture(GL_TEXTURE0);
    bindTexture(GL_TEXTURE_2D, texture2D_);
    if (activeUnit_ != 0)
        activeTexture(GL_TEXTURE0 + static_cast<GLenum>(activeUnit_));
    for (int i = 0; i < CAP_COUNT; ++i) {
        if (c->caps_[i] != caps_[i]) {
            if (caps_[i])
                enable(kCapabilities[i]);
            else
                disable(kCapabilities[i]);
        }
    }
    if (viewport_[2] >= 0 && viewport_[3] >= 0)
        viewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    // Attributes the draw changed are re-pointed into the buffers they were
    // set with, then the saved ARRAY_BUFFER is bound again.
    const std::size_t n = std::min(attribs_.size(), c->attribs_.size());
    bool rebound = false;
    for (std::size_t i = 0; i < n; ++i) {
        const VertexAttrib& a = attribs_[i];
        const VertexAttrib& now = c->attribs_[i];
        // The buffer is part of the comparison: the same offset into another buffer reads other
        // data.
        if (a.size != now.size || a.type != now.type || a.normalized != now.normalized ||
            a.stride != now.stride || a.pointer != now.pointer || a.buffer != now.buffer ||
            a.integer != now.integer) {
            bindBuffer(GL_ARRAY_BUFFER, a.buffer);
            rebound = true;
            if (a.integer)
                vertexAttribIPointer(static_cast<GLuint>(i), a.size, a.type, a.stride, a.pointer);
            else
                vertexAttribPointer(static_cast<GLuint>(i), a.size, a.type, a.normalized, a.stride,
                                    a.pointer);
        }
        // Separate from the pointer, because a draw often just switches an attribute on and leaves
        // its layout alone.
        if (a.enabled != now.enabled) {
            if (a.enabled)
                enableVertexAttribArray(static_cast<GLuint>(i));
            else
                disableVertexAttribArray(static_cast<GLuint>(i));
        }
        if (a.divisor != now.divisor)
            vertexAttribDivisor(static_cast<GLuint>(i), a.divisor);
    }
    if (rebound)
        bindBuffer(GL_ARRAY_BUFFER, arrayBuffer_);
    // Only after the attributes and the index buffer are back in array 0; bound earlier, the
    // page's array would receive them.
    if (vertexArray_ != 0)
        bindVertexArray(vertexArray_);
    // Last: a running transform feedback refuses another program.
    if (feedbackRunning_) {
        glResumeTransformFeedback();
        c->feedbackRunning_ = true;
    }
    // Anything GL reports by now comes from the draw or from this restore, because the page's own
    // errors were set aside at the save.
    dropEngineErrors("drawing");
}

} // namespace nimbo
