#pragma once
// Native objects behind the script's WebGL objects. Each holds one GL name of
// the share group of its context; the script wrapper holds one reference and
// the last reference deletes the GL object.
#include <GLES3/gl3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/runtime/script/ScriptObject.h"

namespace nimbo {

class NativeContext;

class WebGLObject : public ScriptObject {
public:
    GLuint name() const { return name_; }
    NativeContext* runtimeContext() const { return runtime_; }
    void createJSObject(JSContextRef ctx) override;
    // Hands the GL name to the caller, which deletes the GL object; the
    // native object lives on with name 0 (binds then bind 0, queries say no).
    GLuint takeName() {
        deleted_ = true;
        return std::exchange(name_, 0u);
    }
    // The script deleted the object. Shaders and programs that GL keeps
    // while they are attached or in use keep their name until GL lets them go.
    bool isDeleted() const { return deleted_; }
    void markDeleted() { deleted_ = true; }
    // Forgets the GL name without deleting it (GL deleted it).
    void dropName() { name_ = 0; }
    // The id of the rendering context that made the object (-1: made
    // natively, usable anywhere in the share group).
    std::int32_t contextId() const { return contextId_; }
    void setContextId(std::int32_t id) { contextId_ = id; }
    // Made by a context other than the one whose objects carry `objectsId`
    // (or by one of them before it was lost and restored).
    bool foreignTo(std::int32_t objectsId) const { return contextId_ >= 0 && contextId_ != objectsId; }

protected:
    explicit WebGLObject(GLuint name);

    NativeContext* runtime_ = nullptr;
    GLuint name_ = 0;
    std::int32_t contextId_ = -1;
    bool deleted_ = false;
};

class WebGLBuffer : public WebGLObject {
public:
    explicit WebGLBuffer(GLuint name) : WebGLObject(name) {}
    ~WebGLBuffer() override;
    void createJSObject(JSContextRef ctx) override;
    // The target it was first bound to (0 before): WebGL keeps a buffer to
    // one kind of data.
    GLenum target() const { return target_; }
    void setTarget(GLenum target) { target_ = target; }

private:
    GLenum target_ = 0;
};

// What a vertex array holds beside GL's own record of it: the buffers its
// index binding and its attributes point into (getParameter and
// getVertexAttrib answer the objects; the references keep them alive).
struct WebGLVertexArrayState {
    ObjectRef<WebGLBuffer> elementArrayBuffer;
    std::vector<ObjectRef<WebGLBuffer>> attribBuffers;
};

class WebGLRenderingContext;

// A vertex array object. Vertex arrays are not shared between GL contexts:
// the object deletes its GL name through the context that made it, and that
// context detaches its objects when it goes first.
class WebGLVertexArrayObject : public WebGLObject {
public:
    WebGLVertexArrayObject(GLuint name, WebGLRenderingContext* context)
        : WebGLObject(name), owner_(context) {}
    ~WebGLVertexArrayObject() override;
    void createJSObject(JSContextRef ctx) override;
    WebGLVertexArrayState state;
    // Bound at least once: only then is it a vertex array to isVertexArray.
    bool everBound = false;
    WebGLRenderingContext* owner() const { return owner_; }
    void detachOwner() { owner_ = nullptr; }

private:
    WebGLRenderingContext* owner_;
};

// A sampler object (WebGL 2), shared in the GL share group as textures are.
class WebGLSampler : public WebGLObject {
public:
    explicit WebGLSampler(GLuint name) : WebGLObject(name) {}
    ~WebGLSampler() override;
    void createJSObject(JSContextRef ctx) override;
};

class WebGLFramebuffer : public WebGLObject {
public:
    explicit WebGLFramebuffer(GLuint name) : WebGLObject(name) {}
    ~WebGLFramebuffer() override;
    void createJSObject(JSContextRef ctx) override;

    // The object attached at each attachment point (getFramebufferAttachment-
    // Parameter answers it); null detaches. A texture is attached with its
    // face (or TEXTURE_2D) and level.
    void attach(GLenum attachment, WebGLObject* object, GLenum texTarget = 0, GLint level = 0,
                GLint layer = 0);
    WebGLObject* attached(GLenum attachment) const;
    // The face or TEXTURE_2D a texture is attached with (0 when none is).
    GLenum attachedTexTarget(GLenum attachment) const;
    // The level a texture is attached with (0 when none is).
    GLint attachedLevel(GLenum attachment) const;
    // The layer of a 3D or 2D array texture attached (WebGL 2), else 0.
    GLint attachedLayer(GLenum attachment) const;
    // Where read-back and blits read (WebGL 2's readBuffer).
    GLenum readBuffer = GL_COLOR_ATTACHMENT0;
    // Deleting an object detaches it from the framebuffer bound then.
    void detach(const WebGLObject* object);
    // Where fragment output i goes (WEBGL_draw_buffers): COLOR_ATTACHMENTi or
    // NONE; outputs beyond the list go nowhere.
    std::vector<GLenum> drawBuffers{GL_COLOR_ATTACHMENT0};
    GLenum drawBuffer(std::size_t i) const {
        return i < drawBuffers.size() ? drawBuffers[i] : GLenum(GL_NONE);
    }

private:
    struct Attachment {
        GLenum point;
        ObjectRef<WebGLObject> object;
        GLenum texTarget;
        GLint level;
        GLint layer;
    };
    std::vector<Attachment> attachments_;
};

class WebGLRenderbuffer : public WebGLObject {
public:
    explicit WebGLRenderbuffer(GLuint name) : WebGLObject(name) {}
    ~WebGLRenderbuffer() override;
    void createJSObject(JSContextRef ctx) override;

    // The storage as WebGL names it (DEPTH_STENCIL stays DEPTH_STENCIL
    // whatever GL stores it as); 0 before renderbufferStorage.
    GLenum internalFormat = 0;
    GLsizei width = 0;
    GLsizei height = 0;
    // The samples renderbufferStorageMultisample asked for (0: one).
    GLsizei samples = 0;
    // A renderbuffer exists for GL only from its first bind.
    bool everBound = false;
};

class WebGLShader : public WebGLObject {
public:
    WebGLShader(GLuint name, GLenum type) : WebGLObject(name), type_(type) {}
    ~WebGLShader() override;
    void createJSObject(JSContextRef ctx) override;
    GLenum type() const { return type_; }
    // The text last given to shaderSource (getShaderSource answers it).
    const std::string& source() const { return source_; }
    void setSource(std::string source) { source_ = std::move(source); }
    // The text GL compiled last (empty before the first compile), which
    // WEBGL_debug_shaders answers.
    std::string compiledSource;
    // The last compile enabled GL_EXT_draw_buffers: its gl_FragColor goes to
    // every draw buffer.
    bool drawBuffersEnabled = false;
    // The info log of the last compile when WebGL refused the shader before
    // the driver saw it (empty otherwise).
    std::string refusal;
    // The last compile gave the driver the GLSL ES 1.00 shader in GLSL ES
    // 3.00 (a fragment shader using shader texture LOD on a GL that has it
    // only there): a program linking it links its vertex shader's twin.
    bool es300 = false;
    // A vertex shader's twin in GLSL ES 3.00 for such programs, compiled
    // from `twinSource` (made at the first link that needs it).
    GLuint twin = 0;
    std::string twinSource;
    // Programs it is attached to. GL deletes a deleted shader when the last
    // one lets it go, and the name is dropped then.
    int attachCount() const { return attachCount_; }
    void attachedToProgram() { ++attachCount_; }
    void detachedFromProgram() {
        if (--attachCount_ <= 0 && deleted_)
            dropName();
    }

private:
    GLenum type_;
    std::string source_;
    int attachCount_ = 0;
};

class WebGLProgram : public WebGLObject {
public:
    explicit WebGLProgram(GLuint name) : WebGLObject(name) {}
    ~WebGLProgram() override;
    void createJSObject(JSContextRef ctx) override;

    // False for a null shader, GL name 0, a type other than vertex or
    // fragment, or a slot of that type already taken.
    bool attachShader(WebGLShader* shader);
    // True (and the slot cleared) only when the slot holds this shader.
    bool detachShader(WebGLShader* shader);
    WebGLShader* vertexShader() const { return vertex_.get(); }
    WebGLShader* fragmentShader() const { return fragment_.get(); }
    // GL detached both shaders (the program was deleted).
    void releaseShaders();
    // Set when GL linked the program but WebGL does not accept the link (two
    // attributes bound to overlapping locations).
    const std::string& refusedLink() const { return refusedLink_; }
    void setRefusedLink(std::string reason) { refusedLink_ = std::move(reason); }
    // Counts the links: uniform locations hold the count of the link that
    // made them, and a later link makes them unusable.
    std::uint32_t linkCount() const { return linkCount_; }
    void countLink() { ++linkCount_; }
    // The last link succeeded (WebGL draws only with such a program).
    bool isLinked() const { return linked_; }
    void setLinked(bool linked) { linked_ = linked; }

    // The attribute locations the last link gave its active attributes
    // (bit n: location n).
    std::uint64_t attributeLocations() const { return attributeLocations_; }
    void setAttributeLocations(std::uint64_t mask) { attributeLocations_ = mask; }
    // The fragment outputs the last link writes (bit i: draw buffer i).
    std::uint32_t fragmentOutputs = 0;
    // The uniform standing for gl_DrawID (WEBGL_multi_draw): its location,
    // -1 when the program has none.
    GLint drawIdLocation = -1;
    // The uniform mapping gl_FragCoord to the canvas's pixels, and the value
    // it was last given (GL keeps it with the program); -1 when none.
    GLint fragCoordLocation = -1;
    std::array<float, 4> fragCoordMap{};
    // The varyings the page last named for transform feedback, and their
    // mode: the next link gives them to the driver again, renamed where its
    // GLSL ES 1.00 vertex shader's text renamed them (renameDriverWords).
    std::vector<std::string> feedbackVaryings;
    GLenum feedbackMode = 0;
    // GL's indices of the engine's own uniforms among the active ones, in
    // order: the page sees the others, numbered without these.
    std::vector<GLuint> hiddenUniforms;
    // The page's count and index of a uniform from GL's (GL_INVALID_INDEX
    // for one of the engine's), and GL's index of the page's.
    GLint pageUniformCount(GLint glCount) const {
        return isLinked() ? glCount - static_cast<GLint>(hiddenUniforms.size()) : glCount;
    }
    GLuint pageUniformIndex(GLuint glIndex) const {
        GLuint before = 0;
        for (GLuint h : hiddenUniforms) {
            if (h == glIndex)
                return GL_INVALID_INDEX;
            before += h < glIndex;
        }
        return glIndex - before;
    }
    GLuint glUniformIndex(GLuint pageIndex) const {
        for (GLuint h : hiddenUniforms)
            pageIndex += pageIndex >= h;
        return pageIndex;
    }
    // WebGL 2, read from GL once per link (`interfaceLink` is the link they
    // are of): each uniform block's binding and data size, and each active
    // attribute's location and base kind (0 float, 1 int, 2 unsigned).
    std::uint32_t interfaceLink = UINT32_MAX;
    std::vector<std::pair<GLuint, GLint>> uniformBlocks;
    std::vector<std::pair<GLint, std::uint8_t>> attribKinds;

private:
    std::uint64_t attributeLocations_ = 0;
    bool linked_ = false;
    std::string refusedLink_;
    std::uint32_t linkCount_ = 0;
    // Retained: an attached shader lives while it is attached, whether the
    // script keeps it or not.
    ObjectRef<WebGLShader> vertex_;
    ObjectRef<WebGLShader> fragment_;
};

// A uniform location as script holds it: tied to its program and to the
// link that made it, so that a location is never applied to another program
// or after a new link (the same GL number may mean another uniform then).
class WebGLUniformLocation : public ScriptObject {
public:
    WebGLUniformLocation(WebGLProgram* program, GLint location)
        : program_(program), location_(location), linkCount_(program ? program->linkCount() : 0) {}
    void createJSObject(JSContextRef ctx) override;
    WebGLProgram* program() const { return program_.get(); }
    GLint location() const { return location_; }
    // Still the location of `program` as it is linked now.
    bool belongsTo(const WebGLProgram* program) const {
        return program && program_.get() == program && program->linkCount() == linkCount_;
    }

private:
    ObjectRef<WebGLProgram> program_;
    GLint location_;
    std::uint32_t linkCount_;
};

class WebGLTexture : public WebGLObject {
public:
    explicit WebGLTexture(GLuint name) : WebGLObject(name) {}
    ~WebGLTexture() override;
    void createJSObject(JSContextRef ctx) override;

    // What the last upload was; clears the frame stamp and the state flags.
    void setUploadInfo(GLenum target, GLint level, GLenum internalFormat, GLenum type, bool flipY,
                       bool premultiplyAlpha, GLsizei width, GLsizei height);
    GLenum target() const { return target_; }
    GLint level() const { return level_; }
    GLenum internalFormat() const { return internalFormat_; }
    GLenum type() const { return type_; }
    bool flipY() const { return flipY_; }
    bool premultiplyAlpha() const { return premultiplyAlpha_; }
    GLsizei width() const { return width_; }
    GLsizei height() const { return height_; }

    void setFrameStamp(std::int32_t stamp) { texFrameStamp_ = stamp; }
    std::int32_t texFrameStamp() const { return texFrameStamp_; }
    void setQueued(bool v) { queued_ = v; }
    bool isQueued() const { return queued_; }
    void setLost(bool v) { lost_ = v; }
    bool isLost() const { return lost_; }
    void setPlaceholder(bool v) { placeholder_ = v; }
    bool isPlaceholder() const { return placeholder_; }
    void setSourcePath(const std::string& path) {
        sourcePath_ = path;
        hasSource_ = !path.empty();
    }
    bool hasSource() const { return hasSource_; }
    const std::string& sourcePath() const { return sourcePath_; }
    void setSmoothing(bool v) { smoothing_ = v; }
    bool smoothing() const { return smoothing_; }
    // Retains the new mask and releases the previous one.
    void setAlphaMask(WebGLTexture* mask);
    WebGLTexture* alphaMask() const { return alphaMask_; }

    // What each level of each face holds, as WebGL judges uploads, copies,
    // mipmaps and sampling by it.
    struct Level {
        GLenum internalFormat = 0;
        GLenum type = 0;
        GLsizei width = 0;
        GLsizei height = 0;
        // Layers of a 3D or 2D array texture's level (1 for the others).
        GLsizei depth = 1;
    };
    // Null for a level never given; `target` is TEXTURE_2D or a cube face.
    const Level* levelOf(GLenum target, GLint level) const;
    void setLevel(GLenum target, GLint level, const Level& info);
    // generateMipmap: every level below `base` down to 1 x 1 (or to `max`), like it.
    void fillMipmaps(GLint base = 0, GLint max = 1000);
    // TEXTURE_BASE_LEVEL and TEXTURE_MAX_LEVEL (WebGL 2) as last set.
    GLint baseLevel = 0;
    GLint maxLevel = 1000;
    // Both as GL takes them: an immutable texture clamps them to its levels.
    void effectiveLevels(GLint& base, GLint& max) const {
        base = baseLevel;
        max = maxLevel;
        if (immutable) {
            base = std::min(base, immutableLevels - 1);
            max = std::clamp(max, base, immutableLevels - 1);
        }
    }
    // The target of the first bind, kept for life (0 before it).
    GLenum bindTarget = 0;
    // Given storage by texStorage2D/3D: its levels are defined for life.
    bool immutable = false;
    GLint immutableLevels = 0;
    // Sampling parameters as last set.
    GLenum minFilter = GL_NEAREST_MIPMAP_LINEAR;
    GLenum magFilter = GL_LINEAR;
    GLenum wrapS = GL_REPEAT;
    GLenum wrapT = GL_REPEAT;
    // False when WebGL samples it as opaque black: no level 0, a mipmap chain
    // it needs and lacks, a cube with unlike faces, or a size that is not a
    // power of two with mipmaps or repeat asked for, or float texels filtered
    // linearly without `floatFiltering` (OES_texture_float_linear), half
    // floats without `halfFiltering` (OES_texture_half_float_linear).
    bool samplable(bool floatFiltering = true, bool halfFiltering = true) const;
    // True when filters `minFilter` and `magFilter` (the texture's own or a
    // sampler's) blend texels: anything but NEAREST and NEAREST_MIPMAP_NEAREST.
    static bool filtersLinearly(GLenum minFilter, GLenum magFilter) {
        return magFilter != GL_NEAREST || (minFilter != GL_NEAREST && minFilter != GL_NEAREST_MIPMAP_NEAREST);
    }
    // True when the base level (WebGL 2's TEXTURE_BASE_LEVEL) holds 32-bit
    // float texels, which WebGL 2 filters only with OES_texture_float_linear.
    bool float32Base() const;

private:
    std::vector<Level> levels_[6];
    GLenum target_ = 0;
    GLint level_ = 0;
    GLenum internalFormat_ = 0;
    GLenum type_ = 0;
    bool flipY_ = false;
    bool premultiplyAlpha_ = false;
    GLsizei width_ = -1;
    GLsizei height_ = -1;
    std::int32_t texFrameStamp_ = 0;
    bool queued_ = false;
    bool lost_ = false;
    bool placeholder_ = false;
    bool hasSource_ = false;
    std::string sourcePath_;
    bool smoothing_ = true;
    WebGLTexture* alphaMask_ = nullptr;
};

// A buffer bound at one index of UNIFORM_BUFFER or TRANSFORM_FEEDBACK_BUFFER
// (WebGL 2), with the range bindBufferRange gave (0 and 0: the whole buffer).
struct WebGLIndexedBinding {
    ObjectRef<WebGLBuffer> buffer;
    std::int64_t offset = 0, size = 0;
};

class WebGL2RenderingContext;

// A transform feedback or query object (WebGL 2). Neither is shared between
// GL contexts: the object deletes its GL name through the context that made
// it, and that context detaches its objects when it goes first.
class WebGLContainerObject : public WebGLObject {
public:
    ~WebGLContainerObject() override;
    WebGL2RenderingContext* owner() const { return owner_; }
    void detachOwner() { owner_ = nullptr; }

protected:
    WebGLContainerObject(GLuint name, WebGL2RenderingContext* context) : WebGLObject(name), owner_(context) {}

private:
    WebGL2RenderingContext* owner_;
};

class WebGLTransformFeedback : public WebGLContainerObject {
public:
    WebGLTransformFeedback(GLuint name, WebGL2RenderingContext* context)
        : WebGLContainerObject(name, context) {}
    void createJSObject(JSContextRef ctx) override;
    // Its TRANSFORM_FEEDBACK_BUFFER bindings, by index.
    std::vector<WebGLIndexedBinding> buffers;
    // Bound at least once: only then is it one to isTransformFeedback.
    bool everBound = false;
    // Begun and not ended; paused while begun.
    bool active = false, paused = false;
    GLenum primitiveMode = 0;
    // The program it captures from while active.
    ObjectRef<WebGLProgram> program;
};

class WebGLQuery : public WebGLContainerObject {
public:
    WebGLQuery(GLuint name, WebGL2RenderingContext* context) : WebGLContainerObject(name, context) {}
    void createJSObject(JSContextRef ctx) override;
    // The target it was first begun on (0 before).
    GLenum target = 0;
    // The result may be read: set when the page is back in the event loop
    // after the query ended.
    bool resultAvailable = false;
    std::uint64_t endedAt = 0;
    GLuint result = 0;
};

// A fence (WebGL 2), shared in the GL share group. Its state is read once
// the page is back in the event loop, as for queries.
class WebGLSync : public WebGLObject {
public:
    explicit WebGLSync(void* sync) : WebGLObject(0), sync_(sync) {}
    ~WebGLSync() override;
    void createJSObject(JSContextRef ctx) override;
    void* sync() const { return sync_; }
    void* takeSync() {
        markDeleted();
        return std::exchange(sync_, nullptr);
    }
    bool signaled = false;
    std::uint64_t madeAt = 0;

private:
    void* sync_;
};

} // namespace nimbo
