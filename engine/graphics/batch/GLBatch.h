#pragma once
// The command batch: the game script writes WebGL and 2D canvas calls as
// 32-bit words into one buffer and hands it over with one native call,
// instead of crossing into native code once per call. WebGL objects are named in the words by the small
// ids of batch objects that script takes from pools in advance (so that even
// creating an object needs no answer), rendering contexts by the ids of their
// context entries. Calls that answer something are not batched: the script
// flushes and asks the batch's query operations directly.
//
// Failures are logged and cost only the command they hit; only a command whose
// length cannot be known stops a batch. Main thread only.
#include <GLES2/gl2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/graphics/RenderingContext.h"
#include "engine/graphics/batch/GLBatchOpcodes.h"
#include "engine/runtime/base/HandleTable.h"
#include "engine/runtime/script/ScriptObject.h"

namespace nimbo {

class CanvasRenderingContext2D;
class GLBatch;
class WebGLObject;
class WebGLRenderingContext;

// The slot of one WebGL object named by a batch. Filled once by a create
// command; releases its object, its id and its batch when it goes.
class BatchObject : public ScriptObject {
public:
    enum Type : std::int32_t {
        kBuffer = 0,
        kFramebuffer = 1,
        kProgram = 2,
        kRenderbuffer = 3,
        kShader = 4,
        kTexture = 5,
        kEmpty = 6,
    };

    explicit BatchObject(GLBatch* owner);
    ~BatchObject() override;
    void createJSObject(JSContextRef ctx) override;

    std::int32_t getId() const { return id_; }
    std::int32_t type() const { return type_; }
    WebGLObject* object() const { return object_; }
    GLBatch* owner() const { return owner_; }
    // The object when it is of `type`, else null.
    template <class T> T* as(std::int32_t type) const {
        return type_ == type ? static_cast<T*>(object_) : nullptr;
    }
    // Takes over the caller's reference; the previous object is released.
    void fill(std::int32_t type, WebGLObject* object);

private:
    friend class GLBatch;
    GLBatch* owner_;
    std::int32_t type_ = kEmpty;
    WebGLObject* object_ = nullptr;
    std::int32_t id_ = -1;
};

// The id under which one rendering context is selected in batches. Owned by
// the context (deleted with it or when the context gets a newer entry); its
// deletion frees the id, so a stale id names nothing.
class GLBatchContextEntry : public RenderingContextEntry {
public:
    GLBatchContextEntry(GLBatch* owner, RenderingContext* context);
    ~GLBatchContextEntry() override;

    std::int32_t id() const { return id_; }
    GLBatch* owner() const { return owner_; }
    WebGLRenderingContext* webgl() const { return webgl_; }
    RenderingContext* context2d() const { return context2d_; }
    // The 2D context when it is the engine's own (the only kind 2D commands
    // run on), found once when the entry is made.
    CanvasRenderingContext2D* canvas2d() const { return canvas2d_; }

private:
    friend class GLBatch;
    GLBatch* owner_;
    std::int32_t id_ = -1;
    WebGLRenderingContext* webgl_ = nullptr;
    RenderingContext* context2d_ = nullptr;
    CanvasRenderingContext2D* canvas2d_ = nullptr;
};

// Result of the active-attribute and active-uniform queries.
struct BatchActiveInfo {
    std::string name;
    GLint size = 0;
    GLenum type = 0;
};

class GLBatch : public ScriptObject {
public:
    GLBatch();
    ~GLBatch() override;
    void createJSObject(JSContextRef ctx) override;

    // Executes the first `count` words of `words` (which holds `available`
    // words) in order. A count beyond the buffer is cut to it; a command cut
    // short by the end stops the batch, like an unknown opcode.
    void nativeFlushCmd(const std::uint32_t* words, std::size_t available, std::int64_t count);
    // `count` new empty batch objects, one reference each for the caller;
    // none for a count below 1.
    std::vector<BatchObject*> nativeCreateBatchObj(std::int32_t count);
    // A new entry for the context (which takes it over, replacing an older
    // one) and its id; 0, and no entry, without a context.
    std::int32_t getContextBatchId(RenderingContext* context);
    // Binds the batch object's buffer (null unless it is a buffer) on the
    // named context, outside the stream; the current entry is kept.
    void bindBuffer(std::int32_t contextId, GLenum target, BatchObject* buffer);

    // Runs the words the script has written but not yet sent, through the
    // flush it sets on its batch object ("flushPending"): a context that is
    // changed outside the stream (a canvas resized) first gets the calls
    // made before the change. Nothing happens without one, or when called
    // again from within.
    void flushScriptWords(JSContextRef ctx);

    // Queries on the current entry's WebGL context. A batch object of the
    // wrong type stands for null; without a WebGL context the answers are
    // those of a null object.
    BatchActiveInfo getActiveAttrib(BatchObject* program, GLuint index);
    BatchActiveInfo getActiveUniform(BatchObject* program, GLuint index);
    GLint getAttribLocation(BatchObject* program, const std::string& name);
    std::string getProgramInfoLog(BatchObject* program);
    GLint getProgramParameter(BatchObject* program, GLenum pname);
    std::string getShaderInfoLog(BatchObject* shader);
    GLint getShaderParameter(BatchObject* shader, GLenum pname);
    GLint getUniformLocation(BatchObject* program, const std::string& name);
    bool isBuffer(BatchObject* object);
    bool isFramebuffer(BatchObject* object);
    bool isProgram(BatchObject* object);
    bool isRenderbuffer(BatchObject* object);
    bool isShader(BatchObject* object);
    bool isTexture(BatchObject* object);
    void shaderSource(BatchObject* shader, const std::string& source);

    GLBatchContextEntry* currentEntry() const { return current_; }
    BatchObject* findObject(std::int32_t id) const { return objects_.get<BatchObject>(id); }
    GLBatchContextEntry* findEntry(std::int32_t id) const { return entries_.get<GLBatchContextEntry>(id); }
    std::int64_t liveObjects() const { return objects_.live(); }
    // Bounds of nativeCreateBatchObj: more is refused (logged) with no objects.
    static constexpr std::int32_t kMaxBatchObjectsPerCall = 4096;
    static constexpr std::int32_t kMaxLiveBatchObjects = 1 << 18;
    std::int64_t liveEntries() const { return entries_.live(); }

private:
    friend class BatchObject;
    friend class GLBatchContextEntry;
    void objectDestroyed(BatchObject* object);
    void entryDestroyed(GLBatchContextEntry* entry);
    WebGLRenderingContext* queryContext() const;

    GLBatchContextEntry* current_ = nullptr;
    bool flushingScriptWords_ = false;
    HandleTable objects_;
    HandleTable entries_;
};

// Creates the `BatchObject` and `GLBatch` script classes (once per process)
// and, with a target, sets their constructors on it; only `GLBatch` can be
// constructed.
void installBatchClasses(JSContextRef ctx, JSObjectRef target);
// The WebGL classes followed by the batch classes, in the order script sees
// them; what the host registers for the WebGL family.
void installWebGLAndBatchClasses(JSContextRef ctx, JSObjectRef target);

} // namespace nimbo
