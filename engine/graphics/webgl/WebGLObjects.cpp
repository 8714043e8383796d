#include "engine/graphics/webgl/WebGLObjects.h"

#include <utility>

#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/webgl/WebGLClasses.h"

namespace nimbo {

WebGLObject::WebGLObject(GLuint name) : runtime_(WebGLClasses::currentRuntime()), name_(name) {}

void WebGLObject::createJSObject(JSContextRef ctx) { makeJSObject(ctx, WebGLClasses::object, this); }

WebGLBuffer::~WebGLBuffer() {
    if (name_) GLStateCache::deleteBuffer(name_);
}
void WebGLBuffer::createJSObject(JSContextRef ctx) { makeJSObject(ctx, WebGLClasses::buffer, this); }

WebGLFramebuffer::~WebGLFramebuffer() {
    if (name_) GLStateCache::deleteFramebuffer(name_);
}
void WebGLFramebuffer::createJSObject(JSContextRef ctx) { makeJSObject(ctx, WebGLClasses::framebuffer, this); }

WebGLRenderbuffer::~WebGLRenderbuffer() {
    if (name_) GLStateCache::deleteRenderbuffer(name_);
}
void WebGLRenderbuffer::createJSObject(JSContextRef ctx) { makeJSObject(ctx, WebGLClasses::renderbuffer, this); }

WebGLShader::~WebGLShader() {
    if (name_ && !deleted_) glDeleteShader(name_);
}
void WebGLShader::createJSObject(JSContextRef ctx) { makeJSObject(ctx, WebGLClasses::shader, this); }

WebGLProgram::~WebGLProgram() {
    if (name_ && !deleted_) glDeleteProgram(name_);
    releaseShaders();
}

void WebGLProgram::releaseShaders() {
    for (ObjectRef<WebGLShader>* slot : {&vertex_, &fragment_}) {
        if (*slot) (*slot)->detachedFromProgram();
        slot->reset();
    }
}
void WebGLProgram::createJSObject(JSContextRef ctx) { makeJSObject(ctx, WebGLClasses::program, this); }

void WebGLUniformLocation::createJSObject(JSContextRef ctx) {
    makeJSObject(ctx, WebGLClasses::uniformLocation, this);
}

bool WebGLProgram::attachShader(WebGLShader* shader) {
    if (!shader || shader->name() == 0) return false;
    ObjectRef<WebGLShader>* slot = nullptr;
    if (shader->type() == GL_VERTEX_SHADER) slot = &vertex_;
    else if (shader->type() == GL_FRAGMENT_SHADER) slot = &fragment_;
    if (!slot || *slot) return false;
    *slot = shader;
    shader->attachedToProgram();
    return true;
}

bool WebGLProgram::detachShader(WebGLShader* shader) {
    if (!shader) return false;
    ObjectRef<WebGLShader>* slot = shader->type() == GL_VERTEX_SHADER     ? &vertex_
                                   : shader->type() == GL_FRAGMENT_SHADER ? &fragment_
                                                                          : nullptr;
    if (!slot || slot->get() != shader) return false;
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
void WebGLTexture::createJSObject(JSContextRef ctx) { makeJSObject(ctx, WebGLClasses::texture, this); }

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
    if (mask == alphaMask_) return;
    if (mask) mask->addRef();
    if (WebGLTexture* old = std::exchange(alphaMask_, mask)) old->decRef();
}

} // namespace nimbo

namespace nimbo {

void WebGLFramebuffer::attach(GLenum attachment, WebGLObject* object) {
    for (auto it = attachments_.begin(); it != attachments_.end(); ++it) {
        if (it->first == attachment) {
            attachments_.erase(it);
            break;
        }
    }
    if (object) attachments_.emplace_back(attachment, ObjectRef<WebGLObject>(object));
}

WebGLObject* WebGLFramebuffer::attached(GLenum attachment) const {
    for (const auto& [point, object] : attachments_)
        if (point == attachment) return object.get();
    return nullptr;
}

void WebGLFramebuffer::detach(const WebGLObject* object) {
    for (auto it = attachments_.begin(); it != attachments_.end();) {
        if (it->second.get() == object) it = attachments_.erase(it);
        else ++it;
    }
}

} // namespace nimbo
