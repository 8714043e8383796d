#pragma once
// Base of every native object that game script can reach. It couples the
// native object with at most one script wrapper (a JavaScriptCore object
// whose private data points back here), counts native references, protects
// the wrapper while strong references exist, and keeps a wrapper that was
// just handed to script alive for a few presented frames so that script has
// time to store it somewhere. Main thread only.
#include "engine/runtime/script/JSForward.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct OpaqueJSWeak;

namespace nimbo {

class CoreFunction;
struct NativeValue;

class ScriptObject {
public:
    ScriptObject() = default;
    virtual ~ScriptObject();
    ScriptObject(const ScriptObject&) = delete;
    ScriptObject& operator=(const ScriptObject&) = delete;

    // Makes the wrapper of this object in the given context. Script classes
    // override it with one call of makeJSObject and their own class.
    virtual void createJSObject(JSContextRef ctx);

    // Reference count (native owners + the wrapper); 0 deletes.
    void addRef() { ++refCount_; }
    void decRef();
    // Strong reference: keeps the wrapper protected as well.
    void retain();
    void release();
    void protect();
    void unprotect();

    // The wrapper, or null once the collector has found it unreachable. A
    // wrapper the collector has condemned is only destroyed (and finalized)
    // when its memory is swept, which may be much later; handing it back to
    // script in between would let script hold memory about to be reused.
    JSObjectRef jsObject() const;
    // Whether `object`, which the caller holds (so it is alive), is this
    // object's wrapper.
    bool isWrappedBy(JSObjectRef object) const { return object && jsObject_ == object; }
    JSGlobalContextRef jsContext() const { return jsContext_; }
    std::int32_t refCount() const { return refCount_; }
    std::int32_t protectCount() const { return protectCount_; }
    std::uint32_t frameStamp() const { return frameStamp_; }

    // Records a wrapper made elsewhere (script constructors).
    static void bind(JSContextRef ctx, ScriptObject* object, JSObjectRef wrapper);
    static void makeJSObject(JSContextRef ctx, JSClassRef scriptClass, ScriptObject* object);
    // The finalizer every script class registers.
    static void finalize(JSObjectRef wrapper);
    static void detach(ScriptObject* object);
    static void detachAll();
    // The one way native code hands an object to script.
    static JSObjectRef getJSObject(JSContextRef ctx, ScriptObject* object);

    // Presented-frame counter and pins. advanceFrame must run once after
    // every presented frame (not after a tick that presents nothing).
    static void advanceFrame();
    static void releaseOldPins();
    static void releasePins();
    static std::uint32_t frameCounter();
    static void setFrameCounter(std::uint32_t value);
    static bool isPinned(const ScriptObject* object);
    static std::size_t pinCount();
    static std::size_t liveCount();
    // Whether the pointer is an object that currently has a wrapper. Safe on
    // any pointer value (never dereferences a non-member).
    static bool isLive(const void* object);

protected:
    // A subclass starts with the creator's reference; holders set both to 1.
    std::int32_t refCount_ = 1;
    std::int32_t protectCount_ = 0;
    JSObjectRef jsObject_ = nullptr;
    JSGlobalContextRef jsContext_ = nullptr;
    std::uint32_t frameStamp_ = 0;
    // Cleared by the collector when the wrapper dies (wrappers made by bind
    // only; values held through protection have none and need none).
    OpaqueJSWeak* weak_ = nullptr;

private:
    // Position in the pin list, -1 when not pinned.
    std::int32_t pinIndex_ = -1;
    static void detachImpl(ScriptObject* object, bool wrapperDead, bool deleting);
    static void unpin(ScriptObject* object);
    friend class CoreObject;
};

// Holds one refCount reference: keeps the native object alive, not its wrapper.
template <class T> class ObjectRef {
public:
    ObjectRef() = default;
    ObjectRef(T* p) : ptr_(p) {
        if (ptr_)
            ptr_->addRef();
    }
    ObjectRef(const ObjectRef& o) : ObjectRef(o.ptr_) {}
    ObjectRef(ObjectRef&& o) noexcept : ptr_(std::exchange(o.ptr_, nullptr)) {}
    ~ObjectRef() { reset(); }
    ObjectRef& operator=(T* p) {
        if (p)
            p->addRef();
        T* old = std::exchange(ptr_, p);
        if (old)
            old->decRef();
        return *this;
    }
    ObjectRef& operator=(const ObjectRef& o) { return *this = o.ptr_; }
    ObjectRef& operator=(ObjectRef&& o) noexcept {
        if (this != &o) {
            T* old = std::exchange(ptr_, std::exchange(o.ptr_, nullptr));
            if (old)
                old->decRef();
        }
        return *this;
    }
    // Takes over a reference the caller already owns.
    void adopt(T* p) {
        T* old = std::exchange(ptr_, p);
        if (old)
            old->decRef();
    }
    void reset() { *this = static_cast<T*>(nullptr); }
    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    T& operator*() const { return *ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

private:
    T* ptr_ = nullptr;
};

// Holds one strong reference: keeps the native object and its wrapper (with
// any script properties on it) alive.
template <class T> class ScriptRef {
public:
    ScriptRef() = default;
    ScriptRef(T* p) : ptr_(p) {
        if (ptr_)
            ptr_->retain();
    }
    ScriptRef(const ScriptRef& o) : ScriptRef(o.ptr_) {}
    ~ScriptRef() { reset(); }
    ScriptRef& operator=(T* p) {
        if (p == ptr_)
            return *this;
        if (p)
            p->retain();
        T* old = std::exchange(ptr_, p);
        if (old)
            old->release();
        return *this;
    }
    ScriptRef& operator=(const ScriptRef& o) { return *this = o.ptr_; }
    void reset() { *this = static_cast<T*>(nullptr); }
    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    T& operator*() const { return *ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

private:
    T* ptr_ = nullptr;
};

// Script listeners (function, optional this-object), each member strongly held.
class ScriptListenerList {
public:
    ScriptListenerList() = default;
    ~ScriptListenerList() { clear(); }
    ScriptListenerList(const ScriptListenerList&) = delete;
    ScriptListenerList& operator=(const ScriptListenerList&) = delete;

    void add(CoreFunction* function, ScriptObject* thisObject);
    void remove(CoreFunction* function, ScriptObject* thisObject);
    void clear();
    void dispatch(std::size_t count, const NativeValue* args);
    std::size_t size() const { return list_.size(); }
    bool empty() const { return list_.empty(); }

private:
    std::vector<std::pair<CoreFunction*, ScriptObject*>> list_;
};

} // namespace nimbo
