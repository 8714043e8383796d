/*
 * Gives script integer ids for WebGL objects and rendering contexts, and answers the GL queries
 * that need a result at once. Batch objects start empty and are given their native object later
 * through fill, while entries tie a context to an id. Both register in the batch's tables and hold
 * a reference on the batch, so it outlives them. Queries name no context: they go to the one
 * behind current_, and give an empty, false or -1 answer when there is no usable WebGL context.
 * bindBuffer instead finds its context by id.
 */
#include "engine/graphics/batch/GLBatch.h"

#include "engine/graphics/canvas2d/CanvasRenderingContext2D.h"
#include "engine/graphics/webgl/WebGLRenderingContext.h"
#include "engine/runtime/base/Logger.h"

namespace nimbo {

// --- BatchObject -----------------------------------------------------------------

BatchObject::BatchObject(GLBatch* owner) : owner_(owner) {
    owner_->addRef();
    id_ = owner_->objects_.add(this);
}

// Clears object_ before releasing it, so nothing reached from that release can find the dying
// pointer here.
BatchObject::~BatchObject() {
    WebGLObject* object = object_;
    object_ = nullptr;
    if (object)
        object->decRef();
    // The id leaves the table before the batch's reference is dropped: that decRef may be the last
    // one, and owner_ must not be touched after it.
    owner_->objectDestroyed(this);
    owner_->decRef();
}

// Takes over one reference from the caller: none is added here, yet the destructor and the next
// fill each release one. A null object just empties the slot.
void BatchObject::fill(std::int32_t type, WebGLObject* object) {
    // Released after the swap: the last reference may delete GL objects.
    WebGLObject* old = object_;
    object_ = object;
    type_ = type;
    if (old)
        old->decRef();
}

// --- GLBatchContextEntry -----------------------------------------------------------

GLBatchContextEntry::GLBatchContextEntry(GLBatch* owner, RenderingContext* context) : owner_(owner) {
    owner_->addRef();
    // The kind decides the static_cast. Any other context is kept in context2d_, and canvas2d_
    // stays null unless it really is a CanvasRenderingContext2D. With webgl_ null, GL calls
    // through such an entry do nothing.
    if (context->kind() == RenderingContext::KIND_WEBGL)
        webgl_ = static_cast<WebGLRenderingContext*>(context);
    else {
        context2d_ = context;
        canvas2d_ = dynamic_cast<CanvasRenderingContext2D*>(context);
    }
    id_ = owner_->entries_.add(this);
}

GLBatchContextEntry::~GLBatchContextEntry() {
    owner_->entryDestroyed(this);
    owner_->decRef();
}

// --- GLBatch ------------------------------------------------------------------------

GLBatch::GLBatch() = default;

// Needs no clean-up of the tables: every live object and entry holds a reference, so the count
// cannot reach zero before they are gone.
GLBatch::~GLBatch() = default;

void GLBatch::objectDestroyed(BatchObject* object) {
    // Removes the id only if the table still maps it to this very object, so a slot that holds
    // something else is left alone.
    if (object->id_ > 0 && objects_.lookup(object->id_) == object)
        objects_.remove(object->id_);
    object->id_ = -1;
}

void GLBatch::entryDestroyed(GLBatchContextEntry* entry) {
    if (entry->id_ > 0 && entries_.lookup(entry->id_) == entry)
        entries_.remove(entry->id_);
    entry->id_ = -1;
    // queryContext dereferences current_, so it must not outlive its entry. Queries then answer
    // with nothing until another entry becomes current.
    if (current_ == entry)
        current_ = nullptr;
}

// All or nothing: a refused count gives an empty list, never a shorter one. The objects come back
// as raw pointers that the batch does not delete here.
std::vector<BatchObject*> GLBatch::nativeCreateBatchObj(std::int32_t count) {
    std::vector<BatchObject*> list;
    if (count < 1)
        return list;
    // The scripts take their objects 50 at a time; a page asking for millions
    // would hold the main thread and memory without end.
    if (count > kMaxBatchObjectsPerCall || liveObjects() + count > kMaxLiveBatchObjects) {
        Logger::log(LOG_ERROR, "glbatch: nativeCreateBatchObj(%d) refused: at most %d per call and %d in all",
                    count, kMaxBatchObjectsPerCall, kMaxLiveBatchObjects);
        return list;
    }
    list.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i)
        list.push_back(new BatchObject(this));
    return list;
}

std::int32_t GLBatch::getContextBatchId(RenderingContext* context) {
    if (!context)
        return 0;
    auto* entry = new GLBatchContextEntry(this, context);
    // Read before the entry is handed over, as the context owns it from then on. The new entry
    // registers while the older one is still in the table, so the two ids differ. If the older one
    // was current, its deletion clears current_.
    const std::int32_t id = entry->id_;
    // The context keeps only this entry; an older one is deleted now and its
    // id dies with it.
    context->setBatchEntry(std::unique_ptr<RenderingContextEntry>(entry));
    return id;
}

void GLBatch::bindBuffer(std::int32_t contextId, GLenum target, BatchObject* buffer) {
    GLBatchContextEntry* entry = findEntry(contextId);
    if (!entry) {
        Logger::log(LOG_ERROR, "get context failed: context lost");
        return;
    }
    // Null for an entry of a 2D context, whose call is dropped without a log line. A null buffer
    // is passed on and unbinds the target.
    WebGLRenderingContext* gl = entry->webgl_;
    if (!gl)
        return;
    // bindBuffer makes the entry's context current itself (attaching a GL
    // context first when it has none).
    gl->bindBuffer(target, buffer ? buffer->as<WebGLBuffer>(BatchObject::kBuffer) : nullptr);
}

WebGLRenderingContext* GLBatch::queryContext() const {
    // A lost context answers its queries as it answers them directly: with
    // nothing.
    WebGLRenderingContext* gl = current_ ? current_->webgl_ : nullptr;
    return gl && !gl->isContextLost() ? gl : nullptr;
}

namespace {

// Null for an object of another context, as for no object.
template <class T> T* objectOf(const WebGLRenderingContext* gl, BatchObject* object, std::int32_t type) {
    // gl is dereferenced as soon as there is a native object, so callers must have checked
    // queryContext's result first.
    T* native = object ? object->as<T>(type) : nullptr;
    return native && !native->foreignTo(gl->objectsId()) ? native : nullptr;
}

// No info gives a default BatchActiveInfo, the same answer the callers give without a context.
BatchActiveInfo toInfo(const std::optional<WebGLActiveInfo>& info) {
    BatchActiveInfo out;
    if (info) {
        out.name = info->name;
        out.size = info->size;
        out.type = info->type;
    }
    return out;
}

} // namespace

BatchActiveInfo GLBatch::getActiveAttrib(BatchObject* program, GLuint index) {
    WebGLRenderingContext* gl = queryContext();
    if (!gl)
        return {};
    return toInfo(gl->getActiveAttrib(objectOf<WebGLProgram>(gl, program, BatchObject::kProgram), index));
}

BatchActiveInfo GLBatch::getActiveUniform(BatchObject* program, GLuint index) {
    WebGLRenderingContext* gl = queryContext();
    if (!gl)
        return {};
    return toInfo(gl->getActiveUniform(objectOf<WebGLProgram>(gl, program, BatchObject::kProgram), index));
}

// -1 is also GL's own answer for a name that is not an active attribute, so the two cases look
// alike to the caller.
GLint GLBatch::getAttribLocation(BatchObject* program, const std::string& name) {
    WebGLRenderingContext* gl = queryContext();
    if (!gl)
        return -1;
    return gl->getAttribLocation(objectOf<WebGLProgram>(gl, program, BatchObject::kProgram), name);
}

std::string GLBatch::getProgramInfoLog(BatchObject* program) {
    WebGLRenderingContext* gl = queryContext();
    if (!gl)
        return {};
    return gl->getProgramInfoLog(objectOf<WebGLProgram>(gl, program, BatchObject::kProgram));
}

// Without a context the answer is -1, which is neither GL_FALSE (0) nor GL_TRUE (1).
GLint GLBatch::getProgramParameter(BatchObject* program, GLenum pname) {
    WebGLRenderingContext* gl = queryContext();
    if (!gl)
        return -1;
    return gl->getProgramParameter(objectOf<WebGLProgram>(gl, program, BatchObject::kProgram), pname);
}

std::string GLBatch::getShaderInfoLog(BatchObject* shader) {
    WebGLRenderingContext* gl = queryContext();
    if (!gl)
        return {};
    return gl->getShaderInfoLog(objectOf<WebGLShader>(gl, shader, BatchObject::kShader));
}

GLint GLBatch::getShaderParameter(BatchObject* shader, GLenum pname) {
    WebGLRenderingContext* gl = queryContext();
    if (!gl)
        return -1;
    return gl->getShaderParameter(objectOf<WebGLShader>(gl, shader, BatchObject::kShader), pname);
}

GLint GLBatch::getUniformLocation(BatchObject* program, const std::string& name) {
    WebGLRenderingContext* gl = queryContext();
    if (!gl)
        return -1;
    // The raw GL location: the batch's uniform commands carry it unshifted.
    return gl->getUniformLocationByName(objectOf<WebGLProgram>(gl, program, BatchObject::kProgram), name);
}

// False without a context, and the && keeps objectOf from running with a null gl; the other is...
// queries work the same way.
bool GLBatch::isBuffer(BatchObject* object) {
    WebGLRenderingContext* gl = queryContext();
    return gl && gl->isBuffer(objectOf<WebGLBuffer>(gl, object, BatchObject::kBuffer));
}

bool GLBatch::isFramebuffer(BatchObject* object) {
    WebGLRenderingContext* gl = queryContext();
    return gl && gl->isFramebuffer(objectOf<WebGLFramebuffer>(gl, object, BatchObject::kFramebuffer));
}

bool GLBatch::isProgram(BatchObject* object) {
    WebGLRenderingContext* gl = queryContext();
    return gl && gl->isProgram(objectOf<WebGLProgram>(gl, object, BatchObject::kProgram));
}

bool GLBatch::isRenderbuffer(BatchObject* object) {
    WebGLRenderingContext* gl = queryContext();
    return gl && gl->isRenderbuffer(objectOf<WebGLRenderbuffer>(gl, object, BatchObject::kRenderbuffer));
}

bool GLBatch::isShader(BatchObject* object) {
    WebGLRenderingContext* gl = queryContext();
    return gl && gl->isShader(objectOf<WebGLShader>(gl, object, BatchObject::kShader));
}

bool GLBatch::isTexture(BatchObject* object) {
    WebGLRenderingContext* gl = queryContext();
    return gl && gl->isTexture(objectOf<WebGLTexture>(gl, object, BatchObject::kTexture));
}

// Goes straight to the current context at the time of the call, and is dropped silently when there
// is none.
void GLBatch::shaderSource(BatchObject* shader, const std::string& source) {
    WebGLRenderingContext* gl = queryContext();
    if (!gl)
        return;
    gl->shaderSource(objectOf<WebGLShader>(gl, shader, BatchObject::kShader), source);
}

} // namespace nimbo
