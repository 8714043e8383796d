#pragma once
// Shadow record of one GL context's state. Every state change the engine makes
// goes through the recording wrappers below, which call GL and write what they
// set into the current record. Reading a binding back is then a field read
// instead of a pipeline-stalling glGet, code that borrows the context (the
// drawing buffer, the splash) can save and restore exactly what it touched,
// and a record can be pushed to GL by difference when two records take turns
// on one GL context.
//
// Main thread only. The current-record pointer and the draw-call counters are
// plain process-wide values.
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace nimbo {

class WebGLTexture;

class GLStateCache {
public:
    // Texture targets a unit remembers, in table order.
    enum TextureSlot { SLOT_2D = 0, SLOT_CUBE_MAP = 1, SLOT_3D = 2, SLOT_2D_ARRAY = 3, SLOT_COUNT = 4 };
    // Capability flags, in table order.
    enum Capability {
        CAP_BLEND = 0,
        CAP_CULL_FACE,
        CAP_DEPTH_TEST,
        CAP_DITHER,
        CAP_POLYGON_OFFSET_FILL,
        CAP_SAMPLE_ALPHA_TO_COVERAGE,
        CAP_SAMPLE_COVERAGE,
        CAP_SCISSOR_TEST,
        CAP_STENCIL_TEST,
        CAP_COUNT
    };
    static constexpr GLenum kTexture3D = 0x806F;      // TEXTURE_3D(_OES)
    static constexpr GLenum kTexture2DArray = 0x8C1A; // TEXTURE_2D_ARRAY

    struct TextureUnit {
        GLuint names[SLOT_COUNT] = {0, 0, 0, 0};
        WebGLTexture* objects[SLOT_COUNT] = {nullptr, nullptr, nullptr, nullptr};
        // The sampler object bound to the unit (WebGL 2), 0 for none.
        GLuint sampler = 0;
    };
    struct VertexAttrib {
        bool enabled = false;
        GLint size = 4;
        GLenum type = GL_FLOAT;
        bool normalized = false;
        GLsizei stride = 0;
        const void* pointer = nullptr;
        // ARRAY_BUFFER bound when the pointer was set: the pointer is an
        // offset into it, so re-pointing must happen against the same buffer.
        GLuint buffer = 0;
        // Instances per attribute value; 0 reads one value per vertex.
        GLuint divisor = 0;
        // Set with vertexAttribIPointer (WebGL 2): the values reach the
        // shader as integers.
        bool integer = false;
    };

    // Initial values; reads GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, so a GL
    // context must be current.
    GLStateCache();
    ~GLStateCache();
    GLStateCache(const GLStateCache&) = delete;
    GLStateCache& operator=(const GLStateCache&) = delete;

    // Reads GL_MAX_VERTEX_ATTRIBS and sizes the attribute table.
    void initVertexAttribs();

    // Records whose contexts share objects (textures, renderbuffers, buffers)
    // carry the same key; deleting a shared name forgets it in all of them.
    void setShareGroup(const void* key) { shareGroup_ = key; }
    const void* shareGroup() const { return shareGroup_; }

    // --- record management -------------------------------------------------
    static GLStateCache* current() { return current_; }
    // Makes `record` current; with apply, pushes its differences from the old
    // current record to GL first.
    static void makeCurrent(GLStateCache* record, bool apply);
    // Pushes `n` to GL where it differs from `o`. With `o` null nothing is
    // known about GL and every recorded value is pushed (the naive path).
    static void apply(const GLStateCache* n, const GLStateCache* o);

    // --- GL errors around the engine's own work (current record) ----------
    // GL's error flags belong to the page that draws in the context. Before
    // the engine works in such a context its pending errors are set aside on
    // the record; after the work, whatever GL reports is the engine's own:
    // it is logged and taken off GL, and never reaches the page. The page's
    // getError answers the set-aside errors before asking GL again.
    static void setAsidePageErrors();
    static void dropEngineErrors(const char* work);
    // One set-aside error (GL_NO_ERROR when there is none), as GL would
    // answer it: each kind once.
    static GLenum takePageError();

    // --- texture bookkeeping (current record) --------------------------------
    static GLenum normalizeTextureTarget(GLenum target);
    // `unit` is TEXTURE0 + i or i.
    static GLuint getBoundTexture(GLenum unit, GLenum target);
    static void recordBoundTexture(GLenum target, GLuint name);
    static void recordBoundTextureObject(GLenum target, WebGLTexture* texture);
    static void forgetTexture(WebGLTexture* texture);
    static void recordCapability(GLenum capability, bool flag);
    static void recordStencilFuncSeparate(GLenum face, GLenum func, GLint ref, GLuint mask);
    static void recordStencilOpSeparate(GLenum face, GLenum fail, GLenum zfail, GLenum zpass);

    // --- recording wrappers --------------------------------------------------
    static void bindFramebuffer(GLenum target, GLuint framebuffer);
    static void bindRenderbuffer(GLenum target, GLuint renderbuffer);
    static void bindBuffer(GLenum target, GLuint buffer);
    static void useProgram(GLuint program);
    static void activeTexture(GLenum unit);
    static void bindTexture(GLenum target, GLuint texture);
    static void enable(GLenum capability);
    static void disable(GLenum capability);
    static void blendFunc(GLenum sfactor, GLenum dfactor);
    static void blendFuncSeparate(GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha);
    static void colorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a);
    static void clearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
    static void cullFace(GLenum mode);
    static void frontFace(GLenum mode);
    static void pixelStorei(GLenum pname, GLint param);
    static void scissor(GLint x, GLint y, GLsizei width, GLsizei height);
    static void viewport(GLint x, GLint y, GLsizei width, GLsizei height);
    static void stencilFunc(GLenum func, GLint ref, GLuint mask);
    static void stencilFuncSeparate(GLenum face, GLenum func, GLint ref, GLuint mask);
    static void stencilMask(GLuint mask);
    static void stencilMaskSeparate(GLenum face, GLuint mask);
    static void stencilOp(GLenum fail, GLenum zfail, GLenum zpass);
    static void stencilOpSeparate(GLenum face, GLenum fail, GLenum zfail, GLenum zpass);
    static void vertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized,
                                    GLsizei stride, const void* pointer);
    static void vertexAttribIPointer(GLuint index, GLint size, GLenum type, GLsizei stride,
                                     const void* pointer);
    // Points an attribute as its record says (float or integer).
    static void pointAttrib(GLuint index, const VertexAttrib& a);
    static void enableVertexAttribArray(GLuint index);
    static void disableVertexAttribArray(GLuint index);
    // Vertex array objects: the record's attribute table and index buffer are
    // those of the bound vertex array; binding another one swaps in the
    // table kept for it (a new name starts with GL's initial values), so
    // every reader of the record sees what GL draws with.
    static void bindVertexArray(GLuint vertexArray);
    static GLuint genVertexArray();
    // GL binds the default vertex array when the bound one is deleted.
    static void deleteVertexArray(GLuint vertexArray);
    static void vertexAttribDivisor(GLuint index, GLuint divisor);
    static void drawArraysInstanced(GLenum mode, GLint first, GLsizei count, GLsizei instances);
    static void drawElementsInstanced(GLenum mode, GLsizei count, GLenum type, const void* indices,
                                      GLsizei instances);
    static void drawArrays(GLenum mode, GLint first, GLsizei count);
    static void drawElements(GLenum mode, GLsizei count, GLenum type, const void* indices);
    // Clears the buffer bindings of the current record that equal the name.
    static void deleteBuffer(GLuint buffer);

    // --- WebGL 2 state that reaches any draw on the GL context ------------------
    // A sampler object on a unit overrides the texture's own sampling for
    // every program; rasterizer discard drops every primitive; a transform
    // feedback that runs captures every draw (and refuses another program);
    // a read framebuffer apart from the draw one is where copies and
    // read-back read. The engine's own drawing and another WebGL context on
    // the same GL context must see none of it (see Saved, parkWebGL2State).
    // `unit` is the unit's index.
    static void bindSampler(GLuint unit, GLuint sampler);
    static void deleteSampler(GLuint sampler);
    static void setRasterizerDiscard(bool on);
    // The page's transform feedback began or resumed (true), or paused or
    // ended (false).
    static void setFeedbackRunning(bool running) {
        if (current_)
            current_->feedbackRunning_ = running;
    }
    // Unbinds every sampler, turns rasterizer discard off and pauses a
    // running transform feedback, recording it all: the GL context is then
    // as a WebGL 1 context or the engine expects it. The WebGL 2 context that
    // set them puts them back when it is current again.
    static void parkWebGL2State();
    bool rasterizerDiscard() const { return rasterizerDiscard_; }
    bool feedbackRunning() const { return feedbackRunning_; }
    GLuint readFramebuffer() const { return readFramebuffer_; }

    // Single-name helpers: one new name, 0 when GL gave none (logged ERROR).
    static GLuint genFramebuffer();
    static GLuint genRenderbuffer();
    static GLuint genTexture();
    static GLuint genBuffer();
    // Deleting a name also forgets it in the records, so that no later
    // re-application binds a dead (or reused) name.
    static void deleteFramebuffer(GLuint framebuffer);
    static void deleteRenderbuffer(GLuint renderbuffer);
    static void deleteTexture(GLuint texture);

    // Query helpers.
    static bool getActiveAttrib(GLuint program, GLuint index, std::string& name, GLint& size, GLenum& type);
    static bool getActiveUniform(GLuint program, GLuint index, std::string& name, GLint& size, GLenum& type);
    static std::string getProgramInfoLog(GLuint program);
    static std::string getShaderInfoLog(GLuint shader);
    static void readPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                           void* pixels);

    // --- draw-call counters ----------------------------------------------------
    static std::uint32_t frameDrawCalls() { return frameDrawCalls_; }
    static std::uint32_t lastFrameDrawCalls() { return lastFrameDrawCalls_; }
    static void addDrawCall() { ++frameDrawCalls_; }
    // Moves the frame's count to the last-frame count and restarts counting.
    static void endFrameDrawCalls();
    static void resetDrawCalls();

    // --- read access to a record -----------------------------------------------
    std::int32_t unitsUsed() const { return unitsUsed_; }
    std::int32_t activeUnit() const { return activeUnit_; }
    std::int32_t textureUnitCount() const { return unitCount_; }
    const TextureUnit& unit(int i) const { return units_[static_cast<std::size_t>(i)]; }
    GLuint arrayBuffer() const { return arrayBuffer_; }
    GLuint elementArrayBuffer() const { return elementArrayBuffer_; }
    GLuint framebuffer() const { return framebuffer_; }
    GLuint renderbuffer() const { return renderbuffer_; }
    GLuint program() const { return program_; }
    GLuint vertexArray() const { return vertexArray_; }
    // The WebGL context whose vertex arrays are bound on this GL context
    // (contexts sharing one GL context take turns); compared, never used.
    const void* vertexArrayUser() const { return vertexArrayUser_; }
    void setVertexArrayUser(const void* user) { vertexArrayUser_ = user; }
    bool capability(Capability c) const { return caps_[c]; }
    // -1 when the capability is not one of the nine.
    static int capabilityIndex(GLenum capability);
    GLenum blendSrcRGB() const { return blend_[0]; }
    GLenum blendSrcAlpha() const { return blend_[1]; }
    GLenum blendDstRGB() const { return blend_[2]; }
    GLenum blendDstAlpha() const { return blend_[3]; }
    GLenum stencilFuncOf(int face) const { return stencilFunc_[face]; }
    GLint stencilRefOf(int face) const { return stencilRef_[face]; }
    GLuint stencilValueMaskOf(int face) const { return stencilValueMask_[face]; }
    GLuint stencilWriteMaskOf(int face) const { return stencilWriteMask_[face]; }
    GLenum stencilFailOf(int face) const { return stencilFail_[face]; }
    GLenum stencilZFailOf(int face) const { return stencilZFail_[face]; }
    GLenum stencilZPassOf(int face) const { return stencilZPass_[face]; }
    const GLfloat* clearColorValue() const { return clearColor_; }
    const bool* colorMaskValue() const { return colorMask_; }
    const GLint* scissorBox() const { return scissor_; }
    const GLint* viewportBox() const { return viewport_; }
    GLenum cullFaceMode() const { return cullFace_; }
    GLenum frontFaceMode() const { return frontFace_; }
    GLint packAlignment() const { return packAlignment_; }
    GLint unpackAlignment() const { return unpackAlignment_; }
    std::int32_t vertexAttribCount() const { return static_cast<std::int32_t>(attribs_.size()); }
    const VertexAttrib& vertexAttrib(int i) const { return attribs_[static_cast<std::size_t>(i)]; }

    // Saves what a foreign draw touches on the current record (bindings, the
    // unit-0 2D texture, capabilities, viewport, attributes) and puts exactly
    // that back. This is the one place the engine's own drawing borrows a GL
    // context a page draws on: the page's vertex array is unbound and the
    // default one's divisors are 0 until restore, so neither the page's
    // instancing nor its vertex arrays reach the engine's draw, and the
    // engine's attribute pointers never land in the page's vertex array.
    // A WebGL 2 page's samplers, rasterizer discard and running transform
    // feedback are parked the same way, and its read framebuffer kept.
    class Saved {
    public:
        Saved();
        void restore() const;

    private:
        bool valid_ = false;
        GLuint arrayBuffer_ = 0, elementArrayBuffer_ = 0, framebuffer_ = 0, renderbuffer_ = 0, program_ = 0;
        GLuint vertexArray_ = 0;
        std::int32_t activeUnit_ = 0;
        GLuint texture2D_ = 0;
        GLuint readFramebuffer_ = 0;
        // The units whose sampler was unbound for the draw, with the sampler.
        std::vector<std::pair<GLuint, GLuint>> samplers_;
        bool rasterizerDiscard_ = false, feedbackRunning_ = false;
        bool caps_[CAP_COUNT] = {};
        GLint viewport_[4] = {0, 0, -1, -1};
        std::vector<VertexAttrib> attribs_;
    };

private:
    static void setPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                           const void* pointer, bool integer);
    static void forgetName(GLuint name, bool texture, bool renderbuffer, bool framebuffer);
    static GLuint genOne(void (*gen)(GLsizei, GLuint*), const char* what);

    std::vector<GLenum> pageErrors_;
    std::int32_t unitsUsed_ = 1;
    std::int32_t activeUnit_ = 0;
    GLuint arrayBuffer_ = 0;
    GLuint elementArrayBuffer_ = 0;
    GLuint framebuffer_ = 0;
    GLuint readFramebuffer_ = 0;
    bool rasterizerDiscard_ = false;
    bool feedbackRunning_ = false;
    GLuint renderbuffer_ = 0;
    GLuint program_ = 0;
    GLuint vertexArray_ = 0;
    const void* vertexArrayUser_ = nullptr;
    // The attribute tables and index buffers of the vertex arrays not bound now.
    struct VertexArrayState {
        std::vector<VertexAttrib> attribs;
        GLuint elementArrayBuffer = 0;
    };
    std::map<GLuint, VertexArrayState> vertexArrays_;
    bool caps_[CAP_COUNT] = {false, false, false, true, false, false, false, false, false};
    // source RGB, source alpha, destination RGB, destination alpha
    GLenum blend_[4] = {GL_ONE, GL_ONE, GL_ZERO, GL_ZERO};
    GLenum stencilFunc_[2] = {GL_ALWAYS, GL_ALWAYS};
    GLint stencilRef_[2] = {0, 0};
    GLuint stencilValueMask_[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    GLuint stencilWriteMask_[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    GLenum stencilFail_[2] = {GL_KEEP, GL_KEEP};
    GLenum stencilZFail_[2] = {GL_KEEP, GL_KEEP};
    GLenum stencilZPass_[2] = {GL_KEEP, GL_KEEP};
    GLfloat clearColor_[4] = {0, 0, 0, 0};
    bool colorMask_[4] = {true, true, true, true};
    GLint scissor_[4] = {0, 0, -1, -1};
    GLint viewport_[4] = {0, 0, -1, -1};
    std::vector<VertexAttrib> attribs_;
    GLenum cullFace_ = GL_BACK;
    GLenum frontFace_ = GL_CCW;
    GLint packAlignment_ = 4;
    GLint unpackAlignment_ = 4;
    std::int32_t unitCount_ = 1;
    std::vector<TextureUnit> units_;
    const void* shareGroup_ = nullptr;

    static GLStateCache* current_;
    static std::uint32_t frameDrawCalls_;
    static std::uint32_t lastFrameDrawCalls_;
};

} // namespace nimbo
