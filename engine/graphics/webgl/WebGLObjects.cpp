/*
 * Ties the life of GL objects to the native objects that script holds, and keeps the records WebGL
 * rules are judged by. Destructors delete a GL name only if it is still held; vertex arrays,
 * queries and transform feedbacks go through their owning context instead. Programs count
 * themselves on their shaders, so a deleted shader keeps its name until the last program lets go.
 * Framebuffers keep a list of attachments, and textures a table of levels per face, which setLevel
 * and fillMipmaps write and samplable and float32Base read. Apart from the deletions, these
 * methods make no GL calls, so callers must keep the records in step with GL.
 */
#include "engine/graphics/webgl/WebGLObjects.h"

#include <algorithm>
#include <utility>

#include <GLES3/gl3.h>

#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/webgl/WebGL2Formats.h"
#include "engine/graphics/webgl/WebGL2RenderingContext.h"
#include "engine/graphics/webgl/WebGLClasses.h"
#include "engine/graphics/webgl/WebGLRenderingContext.h"

namespace nimbo {

// The runtime is taken from whatever is current now, so the right one must be current when an
// object is made.
WebGLObject::WebGLObject(GLuint name) : runtime_(WebGLClasses::currentRuntime()), name_(name) {}

void WebGLObject::createJSObject(JSContextRef ctx) {
    makeJSObject(ctx, WebGLClasses::object, this);
}

// The name is 0 after takeName or dropName, and then there is nothing left to delete.
WebGLBuffer::~WebGLBuffer() {
    if (name_)
        GLStateCache::deleteBuffer(name_);
}
void WebGLBuffer::createJSObject(JSContextRef ctx) {
    makeJSObject(ctx, WebGLClasses::buffer, this);
}

// The owner is null once the context has gone and detached its objects.
WebGLVertexArrayObject::~WebGLVertexArrayObject() {
    if (owner_)
        owner_->forgetVertexArray(this);
}
void WebGLVertexArrayObject::createJSObject(JSContextRef ctx) {
    makeJSObject(ctx, WebGLClasses::vertexArray, this);
}

WebGLSampler::~WebGLSampler() {
    if (name_)
        GLStateCache::deleteSampler(name_);
}
void WebGLSampler::createJSObject(JSContextRef ctx) {
    makeJSObject(ctx, WebGLClasses::sampler, this);
}

// The query or transform feedback part is already destroyed when this runs, so forgetContainer may
// use only the base part of `this`.
WebGLContainerObject::~WebGLContainerObject() {
    if (owner_)
        owner_->forgetContainer(this);
}
void WebGLTransformFeedback::createJSObject(JSContextRef ctx) {
    makeJSObject(ctx, WebGLClasses::transformFeedback, this);
}
void WebGLQuery::createJSObject(JSContextRef ctx) {
    makeJSObject(ctx, WebGLClasses::query, this);
}

// The base name is 0 for a fence; its handle is sync_, which takeSync leaves null so that it is
// not deleted twice.
WebGLSync::~WebGLSync() {
    if (sync_)
        glDeleteSync(static_cast<GLsync>(sync_));
}
void WebGLSync::createJSObject(JSContextRef ctx) {
    makeJSObject(ctx, WebGLClasses::sync, this);
}

WebGLFramebuffer::~WebGLFramebuffer() {
    if (name_)
        GLStateCache::deleteFramebuffer(name_);
}
void WebGLFramebuffer::createJSObject(JSContextRef ctx) {
    makeJSObject(ctx, WebGLClasses::framebuffer, this);
}

WebGLRenderbuffer::~WebGLRenderbuffer() {
    if (name_)
        GLStateCache::deleteRenderbuffer(name_);
}
void WebGLRenderbuffer::createJSObject(JSContextRef ctx) {
    makeJSObject(ctx, WebGLClasses::renderbuffer, this);
}

// A shader deleted by script while attached still has its name, but GL was already told to delete
// it; deleted_ prevents a second call. The twin is tested apart from that flag.
WebGLShader::~WebGLShader() {
    if (name_ && !deleted_)
        glDeleteShader(name_);
    if (twin)
        glDeleteShader(twin);
}
void WebGLShader::createJSObject(JSContextRef ctx) {
    makeJSObject(ctx, WebGLClasses::shader, this);
}

WebGLProgram::~WebGLProgram() {
    if (name_ && !deleted_)
        glDeleteProgram(name_);
    // Without this the shaders' attach counts would stay too high, and a deleted shader would
    // never drop its name.
    releaseShaders();
}

void WebGLProgram::releaseShaders() {
    for (ObjectRef<WebGLShader>* slot : {&vertex_, &fragment_}) {
        // The shader is told before the slot is reset, as the reset may free it. A deleted shader
        // with a count of 1 goes to 0 here and drops its name.
        if (*slot)
            (*slot)->detachedFromProgram();
        slot->reset();
    }
}
void WebGLProgram::createJSObject(JSContextRef ctx) {
    makeJSObject(ctx, WebGLClasses::program, this);
}

void WebGLUniformLocation::createJSObject(JSContextRef ctx) {
    makeJSObject(ctx, WebGLClasses::uniformLocation, this);
}

bool WebGLProgram::attachShader(WebGLShader* shader) {
    if (!shader || shader->name() == 0)
        return false;
    ObjectRef<WebGLShader>* slot = nullptr;
    if (shader->type() == GL_VERTEX_SHADER)
        slot = &vertex_;
    else if (shader->type() == GL_FRAGMENT_SHADER)
        slot = &fragment_;
    // A taken slot is refused even for the same shader, so each filled slot stands for exactly one
    // count on its shader.
    if (!slot || *slot)
        return false;
    *slot = shader;
    shader->attachedToProgram();
    return true;
}

bool WebGLProgram::detachShader(WebGLShader* shader) {
    if (!shader)
        return false;
    ObjectRef<WebGLShader>* slot = shader->type() == GL_VERTEX_SHADER     ? &vertex_
                                   : shader->type() == GL_FRAGMENT_SHADER ? &fragment_
                                                                          : nullptr;
    if (!slot || slot->get() != shader)
        return false;
    // The slot may hold the last reference; this one keeps the shader alive for the call after the
    // reset. The caller's pointer may be dangling once this returns.
    ObjectRef<WebGLShader> hold(shader);
    slot->reset();
    shader->detachedFromProgram();
    return true;
}

WebGLTexture::~WebGLTexture() {
    setAlphaMask(nullptr);
    if (name_) {
        GLStateCache::deleteTexture(name_);
        WebGLClasses::textureDeleted(this);
    }
}
void WebGLTexture::createJSObject(JSContextRef ctx) {
    makeJSObject(ctx, WebGLClasses::texture, this);
}

// Describes the last upload only; the per-level table is not touched and needs its own setLevel.
void WebGLTexture::setUploadInfo(GLenum target, GLint level, GLenum internalFormat, GLenum type, bool flipY,
                                 bool premultiplyAlpha, GLsizei width, GLsizei height) {
    target_ = target;
    level_ = level;
    internalFormat_ = internalFormat;
    type_ = type;
    flipY_ = flipY;
    premultiplyAlpha_ = premultiplyAlpha;
    width_ = width;
    height_ = height;
    texFrameStamp_ = 0;
    queued_ = lost_ = placeholder_ = false;
}

void WebGLTexture::setAlphaMask(WebGLTexture* mask) {
    if (mask == alphaMask_)
        return;
    // The new mask is retained before the old one is released, because the old one may hold the
    // last reference to it as its own mask.
    if (mask)
        mask->addRef();
    if (WebGLTexture* old = std::exchange(alphaMask_, mask))
        old->decRef();
}

} // namespace nimbo

namespace nimbo {

// Any entry at the point is removed first, so a point has at most one entry and the lookups below
// can stop at the first match.
void WebGLFramebuffer::attach(GLenum attachment, WebGLObject* object, GLenum texTarget, GLint level,
                              GLint layer) {
    for (auto it = attachments_.begin(); it != attachments_.end(); ++it) {
        if (it->point == attachment) {
            attachments_.erase(it);
            break;
        }
    }
    if (object)
        attachments_.push_back(
            Attachment{attachment, ObjectRef<WebGLObject>(object), texTarget, level, layer});
}

// Points are compared exactly: an object stored under DEPTH_STENCIL_ATTACHMENT is not found by
// asking for DEPTH_ATTACHMENT.
WebGLObject* WebGLFramebuffer::attached(GLenum attachment) const {
    for (const auto& a : attachments_)
        if (a.point == attachment)
            return a.object.get();
    return nullptr;
}

GLenum WebGLFramebuffer::attachedTexTarget(GLenum attachment) const {
    for (const auto& a : attachments_)
        if (a.point == attachment)
            return a.texTarget;
    return 0;
}

// 0 is also a real level, so only attached() tells an empty point from level 0.
GLint WebGLFramebuffer::attachedLevel(GLenum attachment) const {
    for (const auto& a : attachments_)
        if (a.point == attachment)
            return a.level;
    return 0;
}

GLint WebGLFramebuffer::attachedLayer(GLenum attachment) const {
    for (const auto& a : attachments_)
        if (a.point == attachment)
            return a.layer;
    return 0;
}

// Goes through the whole list, as one object can be attached at several points.
void WebGLFramebuffer::detach(const WebGLObject* object) {
    for (auto it = attachments_.begin(); it != attachments_.end();) {
        if (it->object.get() == object)
            it = attachments_.erase(it);
        else
            ++it;
    }
}

namespace {

// The six cube face enums are consecutive: POSITIVE_X gives 0, NEGATIVE_Y 3, NEGATIVE_Z 5. Any
// other target shares index 0.
int faceIndex(GLenum target) {
    if (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z)
        return static_cast<int>(target - GL_TEXTURE_CUBE_MAP_POSITIVE_X);
    return 0;
}

} // namespace

const WebGLTexture::Level* WebGLTexture::levelOf(GLenum target, GLint level) const {
    const auto& face = levels_[faceIndex(target)];
    if (level < 0 || static_cast<std::size_t>(level) >= face.size())
        return nullptr;
    const Level& l = face[static_cast<std::size_t>(level)];
    // A zero internalFormat marks a gap that a resize left below a higher level. The pointer is
    // good only until the face's vector grows.
    return l.internalFormat ? &l : nullptr;
}

// Levels outside 0 to 31 are ignored, which bounds the table. Setting level 3 on an empty face
// makes four entries, and 0 to 2 stay undefined.
void WebGLTexture::setLevel(GLenum target, GLint level, const Level& info) {
    if (level < 0 || level > 31)
        return;
    auto& face = levels_[faceIndex(target)];
    if (face.size() <= static_cast<std::size_t>(level))
        face.resize(static_cast<std::size_t>(level) + 1);
    face[static_cast<std::size_t>(level)] = info;
}

void WebGLTexture::fillMipmaps(GLint base, GLint max) {
    const int faces = bindTarget == GL_TEXTURE_CUBE_MAP ? 6 : 1;
    const auto first = static_cast<std::size_t>(std::max(base, 0));
    for (int f = 0; f < faces; ++f) {
        auto& face = levels_[f];
        if (face.size() <= first || !face[first].internalFormat)
            continue;
        // Levels past the 1 x 1 one (or `max`) stay as they were, as GL leaves them.
        Level l = face[first];
        // Works on a copy, since resizing may move the base entry. An 8 x 2 base gives 4 x 1, 2 x
        // 1 and 1 x 1, with its format and type.
        for (std::size_t level = first + 1;
             (l.width > 1 || l.height > 1) && level <= static_cast<std::size_t>(std::max(max, 0)); ++level) {
            l.width = std::max(1, l.width / 2);
            l.height = std::max(1, l.height / 2);
            if (face.size() <= level)
                face.resize(level + 1);
            face[level] = l;
        }
    }
}

bool WebGLTexture::samplable(bool floatFiltering, bool halfFiltering) const {
    // Filled only by engine code that keeps no level record (a 2D canvas's
    // copy, say): GL judges it alone.
    bool recorded = false;
    for (const auto& face : levels_)
        recorded = recorded || !face.empty();
    if (!recorded)
        return true;
    const int faces = bindTarget == GL_TEXTURE_CUBE_MAP ? 6 : 1;
    const GLenum first = bindTarget == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : GL_TEXTURE_2D;
    const Level* base = levelOf(first, 0);
    if (!base || base->width <= 0 || base->height <= 0)
        return false;
    // The other four minification filters all read mipmaps, the default among them: a new texture
    // larger than 1 x 1 with only level 0 is not samplable until its filter changes or its chain
    // is filled.
    const bool mipmapped = minFilter != GL_NEAREST && minFilter != GL_LINEAR;
    if (((base->type == GL_FLOAT && !floatFiltering) ||
         (base->type == GL_HALF_FLOAT_OES && !halfFiltering)) &&
        filtersLinearly(minFilter, magFilter))
        return false;
    const bool npot = !powerOfTwo(base->width) || !powerOfTwo(base->height);
    if (npot && (mipmapped || wrapS != GL_CLAMP_TO_EDGE || wrapT != GL_CLAMP_TO_EDGE))
        return false;
    for (int f = 0; f < faces; ++f) {
        const Level* l = levelOf(first + static_cast<GLenum>(f), 0);
        // Every face must match the first one's level 0; for f = 0 this compares the base with
        // itself.
        if (!l || l->width != base->width || l->height != base->height ||
            l->internalFormat != base->internalFormat || l->type != base->type)
            return false;
        if (faces == 6 && l->width != l->height)
            return false;
        if (!mipmapped)
            continue;
        // Follows the same halving as fillMipmaps: an 8 x 2 face needs levels 1 to 3, a 1 x 1 face
        // none.
        GLsizei w = l->width, h = l->height;
        for (GLint level = 1; w > 1 || h > 1; ++level) {
            w = std::max(1, w / 2);
            h = std::max(1, h / 2);
            const Level* m = levelOf(first + static_cast<GLenum>(f), level);
            if (!m || m->width != w || m->height != h || m->internalFormat != base->internalFormat ||
                m->type != base->type)
                return false;
        }
    }
    return true;
}

bool WebGLTexture::float32Base() const {
    GLint base = 0, max = 0;
    // An immutable texture of 4 levels with baseLevel 10 is judged by level 3.
    effectiveLevels(base, max);
    // The positive X face stands for the whole cube.
    const Level* l = levelOf(
        bindTarget == GL_TEXTURE_CUBE_MAP ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X) : bindTarget, base);
    // Every 32-bit float format takes FLOAT texels only (and WebGL 2 gives
    // none of the unsized ones FLOAT).
    if (!l || l->type != GL_FLOAT)
        return false;
    const WebGL2Format* f = webgl2Format(l->internalFormat);
    return f && f->has(WebGL2Format::kFloat32);
}

} // namespace nimbo
