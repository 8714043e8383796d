// WebGL 2's transform feedback, queries and fences. The results of queries
// and the state of fences reach the page only once it is back in the event
// loop after asking, as WebGL requires: a page cannot spin on them.
#include <GLES3/gl3.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/webgl/ShaderSourceCheck.h"
#include "engine/graphics/webgl/WebGL2RenderingContext.h"
#include "engine/runtime/core/AsyncTaskPool.h"

namespace nimbo {

// Tracked objects can outlive the context, so each is told to drop its owner before the set is
// emptied. Otherwise its back pointer would dangle and a later release could call into a destroyed
// context.
WebGL2RenderingContext::~WebGL2RenderingContext() {
    for (WebGLContainerObject* object : containers_)
        object->detachOwner();
    // Its GL names go with the GL context, or with the context's own teardown.
    containers_.clear();
    // The default feedback object is not one that createTransformFeedback puts into containers_,
    // so the loop above does not reach it and it is detached on its own.
    defaultFeedback_->detachOwner();
}

// Drops one tracked object from the set and deletes its GL name, if it still has one. Only
// transform feedbacks and queries are told apart here: whatever is not a feedback is deleted as a
// query, so a third kind of object in containers_ would need its own branch.
void WebGL2RenderingContext::forgetContainer(WebGLContainerObject* object) {
    containers_.erase(object);
    const bool feedback = dynamic_cast<WebGLTransformFeedback*>(object) != nullptr;
    // A zero name means there is nothing left to delete, as after deleteQuery or
    // deleteTransformFeedback has already taken it. Taking the name rather than reading it keeps
    // the GL object from being deleted twice.
    if (const GLuint name = object->takeName()) {
        makeCurrent();
        if (feedback)
            glDeleteTransformFeedbacks(1, &name);
        else
            glDeleteQueries(1, &name);
    }
}

// Gives the capture state that applies now. With nothing bound by the page it falls back to the
// default object, so callers read active and paused without a null check.
WebGLTransformFeedback& WebGL2RenderingContext::boundFeedback() {
    return boundFeedback_ ? *boundFeedback_ : *defaultFeedback_;
}

// --- transform feedback -----------------------------------------------------------------------

WebGLTransformFeedback* WebGL2RenderingContext::createTransformFeedback() {
    makeCurrent();
    GLuint name = 0;
    glGenTransformFeedbacks(1, &name);
    // The object is given this context as its owner and recorded in containers_, which lets the
    // destructor detach it later. The two must stay together: an owner pointer without an entry in
    // the set would never be cleared.
    auto* feedback = new WebGLTransformFeedback(name, this);
    feedback->setContextId(objectsId());
    containers_.insert(feedback);
    return feedback;
}

void WebGL2RenderingContext::deleteTransformFeedback(WebGLTransformFeedback* feedback) {
    makeCurrent();
    if (!feedback || feedback->isDeleted())
        return;
    // A paused capture still has active set, so it is refused here too; the page has to end it
    // before the object can go.
    if (feedback->active) {
        error("deleteTransformFeedback", "GL_INVALID_OPERATION", "the transform feedback is active");
        return;
    }
    // Unbinding comes first, while the object still has its name, so that the context falls back
    // to the default object instead of keeping a deleted one bound. The bind cannot be refused for
    // a running capture, since an active object was turned away above.
    if (boundFeedback_.get() == feedback)
        bindTransformFeedback(GL_TRANSFORM_FEEDBACK, nullptr);
    containers_.erase(feedback);
    if (const GLuint name = feedback->takeName())
        glDeleteTransformFeedbacks(1, &name);
    // Clearing the buffers and the program gives up the references the deleted object held, even
    // if the page keeps the wrapper itself.
    feedback->buffers.clear();
    feedback->program.reset();
}

// A name from glGenTransformFeedbacks becomes an object only at its first bind, so one that was
// created but never bound answers false.
bool WebGL2RenderingContext::isTransformFeedback(WebGLTransformFeedback* feedback) {
    makeCurrent();
    return feedback && !feedback->isDeleted() && feedback->everBound && feedback->name() != 0;
}

void WebGL2RenderingContext::bindTransformFeedback(GLenum target, WebGLTransformFeedback* feedback) {
    makeCurrent();
    const char* op = "bindTransformFeedback";
    if (target != GL_TRANSFORM_FEEDBACK) {
        error(op, "GL_INVALID_ENUM", "invalid target");
        return;
    }
    if (!usable(op, feedback))
        return;
    // A paused capture may be switched away from, as its state stays with its object; a running
    // one may not. This also means the running flag in GLStateCache is already false whenever the
    // binding changes, so it needs no update here.
    if (boundFeedback().active && !boundFeedback().paused) {
        error(op, "GL_INVALID_OPERATION", "the bound transform feedback is active");
        return;
    }
    glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, feedback ? feedback->name() : 0);
    boundFeedback_ = feedback;
    if (feedback)
        feedback->everBound = true;
}

// Starts a capture on the bound feedback object. All checks run before the GL call and the
// recorded state changes only after it, so a refused begin leaves the object as it was.
void WebGL2RenderingContext::beginTransformFeedback(GLenum primitiveMode) {
    makeCurrent();
    const char* op = "beginTransformFeedback";
    if (primitiveMode != GL_POINTS && primitiveMode != GL_LINES && primitiveMode != GL_TRIANGLES) {
        error(op, "GL_INVALID_ENUM", "invalid primitive mode");
        return;
    }
    WebGLTransformFeedback& feedback = boundFeedback();
    if (feedback.active) {
        error(op, "GL_INVALID_OPERATION", "transform feedback is already active");
        return;
    }
    if (!currentProgram || !currentProgram->isLinked()) {
        error(op, "GL_INVALID_OPERATION", "no program in use");
        return;
    }
    const GLuint program = currentProgram->name();
    GLint varyings = 0, mode = 0;
    // The count and mode are read from the linked program, not from program->feedbackVaryings,
    // because varyings set since the last link have no effect until the next one.
    glGetProgramiv(program, GL_TRANSFORM_FEEDBACK_VARYINGS, &varyings);
    glGetProgramiv(program, GL_TRANSFORM_FEEDBACK_BUFFER_MODE, &mode);
    if (varyings <= 0) {
        error(op, "GL_INVALID_OPERATION", "the program captures no varyings");
        return;
    }
    // Every buffer the program writes must be bound.
    const std::vector<WebGLIndexedBinding>& buffers = indexedBindings(GL_TRANSFORM_FEEDBACK_BUFFER);
    // Separate mode writes each varying to its own binding point, interleaved mode writes them all
    // to the first. With three varyings, separate needs indices 0, 1 and 2 bound, interleaved only
    // index 0.
    const std::size_t needed = mode == GL_SEPARATE_ATTRIBS ? static_cast<std::size_t>(varyings) : 1;
    for (std::size_t i = 0; i < needed; ++i) {
        if (i >= buffers.size() || !buffers[i].buffer || buffers[i].buffer->isDeleted()) {
            error(op, "GL_INVALID_OPERATION", "a buffer the program captures into is not bound");
            return;
        }
    }
    glBeginTransformFeedback(primitiveMode);
    feedback.active = true;
    feedback.paused = false;
    feedback.primitiveMode = primitiveMode;
    // The program is remembered for the length of the capture: resumeTransformFeedback compares
    // the current one with it, and programChangeRefused uses it to refuse a relink.
    feedback.program = currentProgram;
    // The cache's flag follows whether GL is capturing at this moment, not whether a capture is
    // open: begin and resume set it, pause and end clear it.
    GLStateCache::setFeedbackRunning(true);
}

void WebGL2RenderingContext::endTransformFeedback() {
    makeCurrent();
    WebGLTransformFeedback& feedback = boundFeedback();
    if (!feedback.active) {
        error("endTransformFeedback", "GL_INVALID_OPERATION", "transform feedback is not active");
        return;
    }
    glEndTransformFeedback();
    // Ending is allowed from the paused state as well, so both flags are cleared together and no
    // ended object is left marked as paused.
    feedback.active = feedback.paused = false;
    feedback.program.reset();
    GLStateCache::setFeedbackRunning(false);
}

void WebGL2RenderingContext::pauseTransformFeedback() {
    makeCurrent();
    WebGLTransformFeedback& feedback = boundFeedback();
    if (!feedback.active || feedback.paused) {
        error("pauseTransformFeedback", "GL_INVALID_OPERATION", "transform feedback is not running");
        return;
    }
    glPauseTransformFeedback();
    feedback.paused = true;
    GLStateCache::setFeedbackRunning(false);
}

void WebGL2RenderingContext::resumeTransformFeedback() {
    makeCurrent();
    WebGLTransformFeedback& feedback = boundFeedback();
    if (!feedback.active || !feedback.paused) {
        error("resumeTransformFeedback", "GL_INVALID_OPERATION", "transform feedback is not paused");
        return;
    }
    // Programs may be switched while a capture is paused, so the one in use has to be compared
    // again here. The page must put back the program it began with before resuming.
    if (feedback.program.get() != currentProgram.get()) {
        error("resumeTransformFeedback", "GL_INVALID_OPERATION",
              "another program is in use than at its begin");
        return;
    }
    glResumeTransformFeedback();
    feedback.paused = false;
    GLStateCache::setFeedbackRunning(true);
}

// Records which outputs the program will capture. GL applies the list at the program's next link,
// so getTransformFeedbackVarying goes on answering from the last link until then.
void WebGL2RenderingContext::transformFeedbackVaryings(WebGLProgram* program,
                                                       const std::vector<std::string>& varyings,
                                                       GLenum bufferMode) {
    makeCurrent();
    const char* op = "transformFeedbackVaryings";
    if (!programUsable(op, program))
        return;
    if (bufferMode != GL_INTERLEAVED_ATTRIBS && bufferMode != GL_SEPARATE_ATTRIBS) {
        error(op, "GL_INVALID_ENUM", "invalid buffer mode");
        return;
    }
    GLint separate = 0;
    glGetIntegerv(GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_ATTRIBS, &separate);
    // The limit counts separate buffers and so applies to separate mode alone. If it is 4, five
    // varyings are refused in separate mode but pass this check when interleaved.
    if (bufferMode == GL_SEPARATE_ATTRIBS &&
        varyings.size() > static_cast<std::size_t>(std::max(separate, 0))) {
        error(op, "GL_INVALID_VALUE", "more varyings than separate buffers");
        return;
    }
    // The pointers borrow from the caller's strings, which must stay unchanged until the GL call
    // below returns.
    std::vector<const char*> names;
    for (const std::string& v : varyings)
        names.push_back(v.c_str());
    glTransformFeedbackVaryings(program->name(), static_cast<GLsizei>(names.size()), names.data(),
                                bufferMode);
    program->feedbackVaryings = varyings;
    program->feedbackMode = bufferMode;
}

std::optional<WebGLActiveInfo> WebGL2RenderingContext::getTransformFeedbackVarying(WebGLProgram* program,
                                                                                   GLuint index) {
    makeCurrent();
    const char* op = "getTransformFeedbackVarying";
    if (!programUsable(op, program))
        return std::nullopt;
    GLint count = 0, length = 0;
    glGetProgramiv(program->name(), GL_TRANSFORM_FEEDBACK_VARYINGS, &count);
    // Clamping the count to zero keeps a negative value from turning into a huge unsigned one,
    // which would let any index through.
    if (!program->isLinked() || index >= static_cast<GLuint>(std::max(count, 0))) {
        error(op, "GL_INVALID_VALUE", "no such varying");
        return std::nullopt;
    }
    glGetProgramiv(program->name(), GL_TRANSFORM_FEEDBACK_VARYING_MAX_LENGTH, &length);
    // The reported length includes the terminating zero, while the written count does not. For a
    // varying named vPos the buffer holds 5 characters and is cut to 4 below. The minimum of 1
    // keeps the buffer from being empty.
    std::string name(static_cast<std::size_t>(std::max(length, 1)), '\0');
    GLsizei written = 0, size = 0;
    GLenum type = 0;
    glGetTransformFeedbackVarying(program->name(), index, static_cast<GLsizei>(name.size()), &written, &size,
                                  &type, name.data());
    name.resize(static_cast<std::size_t>(std::max(written, 0)));
    return WebGLActiveInfo{pageShaderName(name), size, type};
}

// A null program stands for useProgram, any other for linking that program. Switching is refused
// only while the capture runs; relinking the captured program is refused even when it is paused,
// because the capture still depends on it.
bool WebGL2RenderingContext::programChangeRefused(const char* op, WebGLProgram* program) {
    const WebGLTransformFeedback& feedback = boundFeedback();
    if (!feedback.active)
        return false;
    // useProgram while capturing; linking the program captured from.
    const bool linking = program != nullptr;
    if ((!linking && !feedback.paused) || (linking && feedback.program.get() == program)) {
        error(op, "GL_INVALID_OPERATION", "transform feedback is active");
        return true;
    }
    return false;
}

// The kind of draw is told from the call's name: drawElements, drawElementsInstanced and
// drawRangeElements all contain "Elements", drawArrays does not. A new indexed draw has to pass a
// name with that word or it slips past this check.
bool WebGL2RenderingContext::feedbackDrawRefused(const char* op) {
    const WebGLTransformFeedback& feedback = boundFeedback();
    if (!feedback.active || feedback.paused)
        return false;
    // GL ES 3.0 captures from array draws alone.
    if (std::string(op).find("Elements") != std::string::npos) {
        error(op, "GL_INVALID_OPERATION", "transform feedback captures array draws only");
        return true;
    }
    return false;
}

// --- queries ----------------------------------------------------------------------------------

namespace {

// Occlusion queries of both kinds take one slot.
int querySlot(GLenum target) {
    // The slot indexes activeQueries_, which has two places. Callers must test for -1, the answer
    // to an unknown target, before using it as an index.
    switch (target) {
    case GL_ANY_SAMPLES_PASSED:
    case GL_ANY_SAMPLES_PASSED_CONSERVATIVE:
        return 0;
    case GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN:
        return 1;
    default:
        return -1;
    }
}

} // namespace

WebGLQuery* WebGL2RenderingContext::createQuery() {
    makeCurrent();
    GLuint name = 0;
    glGenQueries(1, &name);
    auto* query = new WebGLQuery(name, this);
    query->setContextId(objectsId());
    containers_.insert(query);
    return query;
}

void WebGL2RenderingContext::deleteQuery(WebGLQuery* query) {
    makeCurrent();
    if (!query || query->isDeleted())
        return;
    // An active query ends with it.
    for (auto& slot : activeQueries_)
        if (slot.get() == query)
            slot.reset();
    containers_.erase(query);
    if (const GLuint name = query->takeName())
        glDeleteQueries(1, &name);
}

bool WebGL2RenderingContext::isQuery(WebGLQuery* query) {
    makeCurrent();
    // The target stays 0 until the first beginQuery, so a query that was created but never begun
    // is not yet one.
    return query && !query->isDeleted() && query->target != 0 && query->name() != 0;
}

void WebGL2RenderingContext::beginQuery(GLenum target, WebGLQuery* query) {
    makeCurrent();
    const char* op = "beginQuery";
    const int slot = querySlot(target);
    if (slot < 0) {
        error(op, "GL_INVALID_ENUM", "invalid target");
        return;
    }
    if (!query || query->isDeleted()) {
        error(op, "GL_INVALID_OPERATION", "the query was deleted");
        return;
    }
    if (activeQueries_[slot]) {
        error(op, "GL_INVALID_OPERATION", "a query of the target is active");
        return;
    }
    // With only two slots, 1 - slot is the other one, which catches a query already running there.
    // The first begin fixes a query's target for good: one begun as ANY_SAMPLES_PASSED cannot be
    // begun later as its conservative form, though both use slot 0.
    if (activeQueries_[1 - slot].get() == query || (query->target != 0 && query->target != target)) {
        error(op, "GL_INVALID_OPERATION", "the query is of another target or active");
        return;
    }
    glBeginQuery(target, query->name());
    query->target = target;
    // A query can be begun again, so the result kept from its last run is marked stale.
    query->resultAvailable = false;
    activeQueries_[slot] = query;
}

void WebGL2RenderingContext::endQuery(GLenum target) {
    makeCurrent();
    const char* op = "endQuery";
    const int slot = querySlot(target);
    if (slot < 0) {
        error(op, "GL_INVALID_ENUM", "invalid target");
        return;
    }
    WebGLQuery* query = activeQueries_[slot].get();
    // The two occlusion targets share a slot, so a filled slot is not enough: ending
    // ANY_SAMPLES_PASSED while the conservative query runs is an error.
    if (!query || query->target != target) {
        error(op, "GL_INVALID_OPERATION", "no query of the target is active");
        return;
    }
    glEndQuery(target);
    // Notes the count of ended tasks as the moment of asking; getQueryParameter looks for a result
    // only once that count has grown.
    query->endedAt = AsyncTaskPool::tasksEnded();
    activeQueries_[slot].reset();
}

WebGLQuery* WebGL2RenderingContext::getQuery(GLenum target, GLenum pname) {
    makeCurrent();
    const int slot = querySlot(target);
    if (slot < 0 || pname != GL_CURRENT_QUERY) {
        error("getQuery", "GL_INVALID_ENUM", "invalid target or parameter name");
        return nullptr;
    }
    WebGLQuery* query = activeQueries_[slot].get();
    // The slot may hold the other occlusion kind, in which case the target asked about has no
    // current query and the answer is null.
    return query && query->target == target ? query : nullptr;
}

WebGLValue WebGL2RenderingContext::getQueryParameter(WebGLQuery* query, GLenum pname) {
    makeCurrent();
    const char* op = "getQueryParameter";
    if (pname != GL_QUERY_RESULT && pname != GL_QUERY_RESULT_AVAILABLE) {
        error(op, "GL_INVALID_ENUM", "invalid parameter name");
        return WebGLValue::null();
    }
    if (!query || query->isDeleted() || query->target == 0 || activeQueries_[0].get() == query ||
        activeQueries_[1].get() == query) {
        error(op, "GL_INVALID_OPERATION", "the query was deleted, never begun or is active");
        return WebGLValue::null();
    }
    // If the query ended at count 41, calls in the same task still see 41 and do not ask GL; once
    // a task has ended the count is 42 and they do. A result once fetched is kept, so later calls
    // skip GL.
    if (!query->resultAvailable && AsyncTaskPool::tasksEnded() > query->endedAt) {
        GLuint available = 0;
        glGetQueryObjectuiv(query->name(), GL_QUERY_RESULT_AVAILABLE, &available);
        // Reading the result before it is available would make the driver wait for the GPU, so it
        // is fetched only after GL says it is there.
        if (available) {
            glGetQueryObjectuiv(query->name(), GL_QUERY_RESULT, &query->result);
            query->resultAvailable = true;
        }
    }
    if (pname == GL_QUERY_RESULT_AVAILABLE)
        return WebGLValue::boolean(query->resultAvailable);
    // Until the result is in, the page reads 0. It has to check QUERY_RESULT_AVAILABLE to tell
    // that from a real zero.
    return WebGLValue::number(query->resultAvailable ? query->result : 0);
}

// --- fences -----------------------------------------------------------------------------------

WebGLSync* WebGL2RenderingContext::fenceSync(GLenum condition, GLbitfield flags) {
    makeCurrent();
    if (condition != GL_SYNC_GPU_COMMANDS_COMPLETE) {
        error("fenceSync", "GL_INVALID_ENUM", "invalid condition");
        return nullptr;
    }
    if (flags != 0) {
        error("fenceSync", "GL_INVALID_VALUE", "flags must be 0");
        return nullptr;
    }
    GLsync made = glFenceSync(condition, flags);
    if (!made)
        return nullptr;
    // Unlike queries and feedbacks, a sync is given no owner and is not entered in containers_, so
    // the context's destructor does not touch it.
    auto* sync = new WebGLSync(made);
    sync->setContextId(objectsId());
    sync->madeAt = AsyncTaskPool::tasksEnded();
    return sync;
}

bool WebGL2RenderingContext::isSync(WebGLSync* sync) {
    makeCurrent();
    return sync && !sync->isDeleted() && sync->sync() && glIsSync(static_cast<GLsync>(sync->sync()));
}

void WebGL2RenderingContext::deleteSync(WebGLSync* sync) {
    makeCurrent();
    if (!sync || sync->isDeleted())
        return;
    // Taking the handle out of the object leaves nothing for a second delete to free. Null and
    // already deleted syncs are ignored without an error.
    if (void* made = sync->takeSync())
        glDeleteSync(static_cast<GLsync>(made));
}

// Asks GL for the fence's state at most until it is signaled, and not before a task has ended
// since fenceSync. The answer is remembered and never goes back. Both clientWaitSync and
// getSyncParameter go through here, so they cannot disagree within a task.
bool WebGL2RenderingContext::syncSignaled(WebGLSync& sync) {
    if (!sync.signaled && sync.sync() && AsyncTaskPool::tasksEnded() > sync.madeAt) {
        GLint status = 0;
        GLsizei length = 0;
        glGetSynciv(static_cast<GLsync>(sync.sync()), GL_SYNC_STATUS, 1, &length, &status);
        sync.signaled = status == GL_SIGNALED;
    }
    return sync.signaled;
}

GLenum WebGL2RenderingContext::clientWaitSync(WebGLSync* sync, GLbitfield flags, std::uint64_t timeout) {
    makeCurrent();
    const char* op = "clientWaitSync";
    if (!sync || sync->isDeleted() || !sync->sync()) {
        error(op, "GL_INVALID_VALUE", "the sync was deleted");
        return GL_WAIT_FAILED;
    }
    // Masking out the flush bit leaves any unknown flag standing, so a value with the flush bit
    // and one more is refused.
    if ((flags & ~GLbitfield{GL_SYNC_FLUSH_COMMANDS_BIT}) != 0) {
        error(op, "GL_INVALID_VALUE", "invalid flags");
        return GL_WAIT_FAILED;
    }
    // A page is never held up by the GPU (MAX_CLIENT_WAIT_TIMEOUT_WEBGL is 0).
    if (timeout > 0) {
        error(op, "GL_INVALID_OPERATION", "timeout beyond MAX_CLIENT_WAIT_TIMEOUT_WEBGL");
        return GL_WAIT_FAILED;
    }
    // Tested before syncSignaled so the two successes stay apart: the call that first finds the
    // fence signaled returns CONDITION_SATISFIED, later ones ALREADY_SIGNALED. If getSyncParameter
    // saw it first, even the first wait gives ALREADY_SIGNALED.
    if (sync->signaled)
        return GL_ALREADY_SIGNALED;
    // Without a flush the fence could sit in an unsent command queue and a polling page would
    // never see it signaled. No wait follows, the state is only read.
    if ((flags & GL_SYNC_FLUSH_COMMANDS_BIT) != 0)
        glFlush();
    return syncSignaled(*sync) ? GL_CONDITION_SATISFIED : GL_TIMEOUT_EXPIRED;
}

void WebGL2RenderingContext::waitSync(WebGLSync* sync, GLbitfield flags, std::int64_t timeout) {
    makeCurrent();
    const char* op = "waitSync";
    if (!sync || sync->isDeleted() || !sync->sync()) {
        error(op, "GL_INVALID_VALUE", "the sync was deleted");
        return;
    }
    // The page's -1 has the same bits as GL's unsigned GL_TIMEOUT_IGNORED, the one timeout
    // glWaitSync takes. The wait happens in the GL server's command stream and does not hold up
    // the calling thread.
    if (flags != 0 || timeout != -1) {
        error(op, "GL_INVALID_VALUE", "flags must be 0 and the timeout TIMEOUT_IGNORED");
        return;
    }
    glWaitSync(static_cast<GLsync>(sync->sync()), 0, GL_TIMEOUT_IGNORED);
}

WebGLValue WebGL2RenderingContext::getSyncParameter(WebGLSync* sync, GLenum pname) {
    makeCurrent();
    const char* op = "getSyncParameter";
    if (!sync || sync->isDeleted() || !sync->sync()) {
        error(op, "GL_INVALID_VALUE", "the sync was deleted");
        return WebGLValue::null();
    }
    switch (pname) {
    case GL_OBJECT_TYPE:
        return WebGLValue::number(GL_SYNC_FENCE);
    case GL_SYNC_STATUS:
        // This goes through syncSignaled rather than asking GL directly, so a page polling here is
        // held to the same rule of one ended task as in clientWaitSync.
        return WebGLValue::number(syncSignaled(*sync) ? GL_SIGNALED : GL_UNSIGNALED);
    case GL_SYNC_CONDITION:
        return WebGLValue::number(GL_SYNC_GPU_COMMANDS_COMPLETE);
    case GL_SYNC_FLAGS:
        return WebGLValue::number(0);
    default:
        error(op, "GL_INVALID_ENUM", "invalid parameter name");
        return WebGLValue::null();
    }
}

// --- getParameter and the GL context's turns --------------------------------------------------

bool WebGL2RenderingContext::programParameter2(GLenum pname, WebGLValue& out) {
    switch (pname) {
    case GL_TRANSFORM_FEEDBACK_BINDING:
        // The default object is not shown to the page: with nothing of its own bound, the answer
        // is null.
        out = WebGLValue::object(boundFeedback_ && !boundFeedback_->isDeleted() ? boundFeedback_.get()
                                                                                : nullptr);
        return true;
    case GL_TRANSFORM_FEEDBACK_ACTIVE:
        out = WebGLValue::boolean(boundFeedback().active);
        return true;
    case GL_TRANSFORM_FEEDBACK_PAUSED:
        out = WebGLValue::boolean(boundFeedback().paused);
        return true;
    default:
        return false;
    }
}

// Puts this context's indexed uniform buffers and feedback binding back into the GL context, from
// the state kept on this side. Every uniform slot is written, empty ones too, so nothing another
// context bound stays visible.
void WebGL2RenderingContext::adoptProgramState() {
    // Another WebGL 2 context on this GL context may have bound its own.
    for (std::size_t i = 0; i < uniformBindings_.size(); ++i) {
        const WebGLIndexedBinding& b = uniformBindings_[i];
        const GLuint name = b.buffer ? b.buffer->name() : 0;
        // A size above 0 marks a slot bound by range, for example offset 256 with size 64.
        // Otherwise the whole buffer is bound, or with name 0 the slot is cleared.
        if (name && b.size > 0)
            glBindBufferRange(GL_UNIFORM_BUFFER, static_cast<GLuint>(i), name, b.offset, b.size);
        else
            glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(i), name);
    }
    glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, boundFeedback_ ? boundFeedback_->name() : 0);
    // The paused flag holds only the page's own pauses. A capture the page considers running is
    // resumed in GL without changing that flag, and one the page paused is left paused. The resume
    // must follow the bind above, as it acts on the bound object.
    if (boundFeedback().active && !boundFeedback().paused) {
        glResumeTransformFeedback();
        GLStateCache::setFeedbackRunning(true);
    }
}

} // namespace nimbo
