#pragma once
// Native objects behind the script's WebGL objects. Each holds one GL name of
// the share group of its context; the script wrapper holds one reference and
// the last reference deletes the GL object.
#include <GLES2/gl2.h>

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
    GLuint takeName() { return std::exchange(name_, 0u); }
    // The id of the rendering context that made the object (-1: made
    // natively, usable anywhere in the share group).
    std::int32_t contextId() const { return contextId_; }
    void setContextId(std::int32_t id) { contextId_ = id; }

protected:
    explicit WebGLObject(GLuint name);
    // Forgets the GL name without deleting it (the owner deleted it).
    void dropName() { name_ = 0; }

    NativeContext* runtime_ = nullptr;
    GLuint name_ = 0;
    std::int32_t contextId_ = -1;
};

class WebGLBuffer : public WebGLObject {
public:
    explicit WebGLBuffer(GLuint name) : WebGLObject(name) {}
    ~WebGLBuffer() override;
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
    void attach(GLenum attachment, WebGLObject* object, GLenum texTarget = 0, GLint level = 0);
    WebGLObject* attached(GLenum attachment) const;
    // The face or TEXTURE_2D a texture is attached with (0 when none is).
    GLenum attachedTexTarget(GLenum attachment) const;
    // Deleting an object detaches it from the framebuffer bound then.
    void detach(const WebGLObject* object);

private:
    struct Attachment {
        GLenum point;
        ObjectRef<WebGLObject> object;
        GLenum texTarget;
        GLint level;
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

private:
    GLenum type_;
    std::string source_;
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
    WebGLShader* vertexShader() const { return vertex_; }
    WebGLShader* fragmentShader() const { return fragment_; }
    // Set when GL linked the program but WebGL does not accept the link (two
    // attributes bound to overlapping locations).
    const std::string& refusedLink() const { return refusedLink_; }
    void setRefusedLink(std::string reason) { refusedLink_ = std::move(reason); }

private:
    std::string refusedLink_;
    // Not retained: the script keeps its shaders.
    WebGLShader* vertex_ = nullptr;
    WebGLShader* fragment_ = nullptr;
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
    };
    // Null for a level never given; `target` is TEXTURE_2D or a cube face.
    const Level* levelOf(GLenum target, GLint level) const;
    void setLevel(GLenum target, GLint level, const Level& info);
    // generateMipmap: every level below level 0 down to 1 x 1, like it.
    void fillMipmaps();
    // The target of the first bind, kept for life (0 before it).
    GLenum bindTarget = 0;
    // Sampling parameters as last set.
    GLenum minFilter = GL_NEAREST_MIPMAP_LINEAR;
    GLenum magFilter = GL_LINEAR;
    GLenum wrapS = GL_REPEAT;
    GLenum wrapT = GL_REPEAT;
    // False when WebGL samples it as opaque black: no level 0, a mipmap chain
    // it needs and lacks, a cube with unlike faces, or a size that is not a
    // power of two with mipmaps or repeat asked for.
    bool samplable() const;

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

} // namespace nimbo
