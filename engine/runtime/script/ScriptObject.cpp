#include "engine/runtime/script/ScriptObject.h"

#include <unordered_set>

#include "engine/runtime/script/CoreObject.h"
#include "engine/runtime/script/JSWeak.h"
#include "platform/foundation/RunLoop.h"

namespace nimbo {

namespace {

struct ObjectState {
    std::unordered_set<const void*> live;
    std::vector<ScriptObject*> pins;
    std::uint32_t frameCounter = 0;
    ObjectState() { live.max_load_factor(1.0f); }
};

ObjectState& state() {
    static ObjectState* s = new ObjectState(); // outlives static destructors of users
    return *s;
}

} // namespace

ScriptObject::~ScriptObject() {
    // A direct deletion while a wrapper exists: the wrapper must never point
    // at freed memory. The wrapper's reference is not dropped here (we are
    // already being deleted).
    if (jsObject_)
        detachImpl(this, jsObject() == nullptr, true);
    else if (pinIndex_ >= 0)
        unpin(this);
}

void ScriptObject::createJSObject(JSContextRef) {}

JSObjectRef ScriptObject::jsObject() const {
    if (!jsObject_ || !weak_ || protectCount_ > 0)
        return jsObject_;
    return JSWeakGetObject(weak_) ? jsObject_ : nullptr;
}

void ScriptObject::decRef() {
    if (refCount_ <= 0)
        return;
    if (--refCount_ == 0)
        delete this;
}

void ScriptObject::retain() {
    if (protectCount_++ == 0 && jsObject_ && jsContext_)
        JSValueProtect(jsContext_, jsObject_);
    ++refCount_;
}

void ScriptObject::release() {
    if (protectCount_ <= 0)
        return; // releasing past zero does nothing
    if (protectCount_-- == 1 && jsObject_ && jsContext_)
        JSValueUnprotect(jsContext_, jsObject_);
    decRef();
}

void ScriptObject::protect() {
    if (jsObject_ && jsContext_)
        JSValueProtect(jsContext_, jsObject_);
}

void ScriptObject::unprotect() {
    if (jsObject_ && jsContext_)
        JSValueUnprotect(jsContext_, jsObject_);
}

void ScriptObject::bind(JSContextRef ctx, ScriptObject* object, JSObjectRef wrapper) {
    if (!object || !wrapper || !ctx)
        return;
    object->jsObject_ = wrapper;
    object->jsContext_ = JSContextGetGlobalContext(ctx);
    if (object->weak_)
        JSWeakRelease(JSContextGetGroup(ctx), object->weak_);
    object->weak_ = JSWeakCreate(JSContextGetGroup(ctx), wrapper);
    ++object->refCount_;
    if (object->protectCount_ > 0)
        JSValueProtect(object->jsContext_, wrapper);
    state().live.insert(object);
}

void ScriptObject::makeJSObject(JSContextRef ctx, JSClassRef scriptClass, ScriptObject* object) {
    if (!object || object->jsObject_ || !ctx || !scriptClass)
        return;
    JSObjectRef wrapper = JSObjectMake(ctx, scriptClass, object);
    if (wrapper)
        bind(ctx, object, wrapper);
}

void ScriptObject::finalize(JSObjectRef wrapper) {
    void* data = JSObjectGetPrivate(wrapper);
    if (!data)
        return;
    if (!platform::isMainThread()) {
        // The collector may finalize on another thread. Neither the live set
        // nor the object may be read here: the main thread changes both at
        // any moment. Only the two addresses travel; the main thread checks
        // them against its own state. The wrapper's reference keeps a live
        // object alive until then.
        platform::dispatchMainAsync([data, wrapper] {
            if (!isLive(data))
                return;
            auto* object = static_cast<ScriptObject*>(data);
            if (object->jsObject_ == wrapper)
                detachImpl(object, true, false);
        });
        return;
    }
    if (!isLive(data))
        return;
    auto* object = static_cast<ScriptObject*>(data);
    if (object->jsObject_ != wrapper)
        return;
    detachImpl(object, true, false);
}

void ScriptObject::detach(ScriptObject* object) {
    if (object && object->jsObject_)
        detachImpl(object, false, false);
}

void ScriptObject::unpin(ScriptObject* object) {
    auto& pins = state().pins;
    auto index = static_cast<std::size_t>(object->pinIndex_);
    if (index < pins.size() && pins[index] == object) {
        pins[index] = pins.back();
        pins[index]->pinIndex_ = static_cast<std::int32_t>(index);
        pins.pop_back();
    }
    object->pinIndex_ = -1;
}

void ScriptObject::detachImpl(ScriptObject* object, bool wrapperDead, bool deleting) {
    JSObjectRef wrapper = object->jsObject_;
    JSGlobalContextRef ctx = object->jsContext_;
    if (!wrapper)
        return;
    // A wrapper being finalized must not be touched through the API.
    if (!wrapperDead) {
        JSObjectSetPrivate(wrapper, nullptr);
        if (object->protectCount_ != 0 && ctx)
            JSValueUnprotect(ctx, wrapper);
    }
    if (object->weak_ && ctx) {
        JSWeakRelease(JSContextGetGroup(ctx), object->weak_);
        object->weak_ = nullptr;
    }
    object->jsObject_ = nullptr;
    object->jsContext_ = nullptr;
    state().live.erase(object);
    if (deleting) {
        if (object->pinIndex_ >= 0)
            unpin(object);
        return;
    }
    // The pin's strong reference goes first (the wrapper is already cleared,
    // so only the counts move), the wrapper's reference last.
    if (object->pinIndex_ >= 0) {
        unpin(object);
        object->release();
    }
    object->decRef();
}

void ScriptObject::detachAll() {
    auto& live = state().live;
    while (!live.empty()) {
        auto* object = static_cast<ScriptObject*>(const_cast<void*>(*live.begin()));
        if (object->jsObject_) {
            detachImpl(object, false, false);
        } else {
            live.erase(live.begin());
        }
    }
}

JSObjectRef ScriptObject::getJSObject(JSContextRef ctx, ScriptObject* object) {
    if (!object)
        return nullptr;
    auto& s = state();
    if (object->jsObject_ && !object->jsObject()) {
        // Condemned but not yet finalized: the object gets a new wrapper. Its
        // finalizer, when it comes, sees another wrapper and does nothing.
        // The old wrapper's reference passes to the new one (the count is
        // not allowed to reach zero on the way).
        object->addRef();
        detachImpl(object, true, false);
        object->refCount_--;
    }
    if (object->jsObject_) {
        object->frameStamp_ = s.frameCounter;
        return object->jsObject_;
    }
    if (!ctx)
        return nullptr;
    object->createJSObject(ctx);
    if (!object->jsObject_) {
        object->frameStamp_ = s.frameCounter;
        return nullptr;
    }
    if (object->pinIndex_ < 0) {
        object->retain();
        object->pinIndex_ = static_cast<std::int32_t>(s.pins.size());
        s.pins.push_back(object);
    }
    object->frameStamp_ = s.frameCounter;
    return object->jsObject_;
}

void ScriptObject::advanceFrame() {
    releaseOldPins();
    ++state().frameCounter;
}

void ScriptObject::releaseOldPins() {
    auto& s = state();
    std::vector<ScriptObject*> keep;
    std::vector<ScriptObject*> expired;
    keep.reserve(s.pins.size());
    for (ScriptObject* object : s.pins) {
        if (static_cast<std::uint32_t>(s.frameCounter - object->frameStamp_) > 4) {
            object->pinIndex_ = -1;
            expired.push_back(object);
        } else {
            object->pinIndex_ = static_cast<std::int32_t>(keep.size());
            keep.push_back(object);
        }
    }
    s.pins.swap(keep);
    // Released after the list is consistent: a release may delete objects
    // whose destructors touch the list.
    for (ScriptObject* object : expired)
        object->release();
}

void ScriptObject::releasePins() {
    auto& s = state();
    std::vector<ScriptObject*> all;
    all.swap(s.pins);
    for (ScriptObject* object : all)
        object->pinIndex_ = -1;
    for (ScriptObject* object : all)
        object->release();
}

std::uint32_t ScriptObject::frameCounter() {
    return state().frameCounter;
}
void ScriptObject::setFrameCounter(std::uint32_t value) {
    state().frameCounter = value;
}
bool ScriptObject::isPinned(const ScriptObject* object) {
    return object && object->pinIndex_ >= 0;
}
std::size_t ScriptObject::pinCount() {
    return state().pins.size();
}
std::size_t ScriptObject::liveCount() {
    return state().live.size();
}
bool ScriptObject::isLive(const void* object) {
    return object && state().live.count(object) != 0;
}

// ScriptListenerList

void ScriptListenerList::add(CoreFunction* function, ScriptObject* thisObject) {
    if (!function)
        return;
    for (auto& entry : list_)
        if (entry.first == function && entry.second == thisObject)
            return;
    if (thisObject)
        thisObject->retain();
    function->retain();
    list_.emplace_back(function, thisObject);
}

void ScriptListenerList::remove(CoreFunction* function, ScriptObject* thisObject) {
    if (!function)
        return;
    for (auto it = list_.begin(); it != list_.end(); ++it) {
        if (it->first == function && it->second == thisObject) {
            list_.erase(it);
            function->release();
            if (thisObject)
                thisObject->release();
            return;
        }
    }
}

void ScriptListenerList::clear() {
    std::vector<std::pair<CoreFunction*, ScriptObject*>> old;
    old.swap(list_);
    for (auto& entry : old) {
        entry.first->release();
        if (entry.second)
            entry.second->release();
    }
}

void ScriptListenerList::dispatch(std::size_t count, const NativeValue* args) {
    auto copy = list_;
    // The copy's members stay alive through the dispatch even when a
    // listener removes them.
    for (auto& entry : copy) {
        entry.first->addRef();
        if (entry.second)
            entry.second->addRef();
    }
    for (auto& entry : copy) {
        bool present = false;
        for (auto& live : list_)
            if (live == entry) {
                present = true;
                break;
            }
        if (!present)
            continue;
        NativeValue result = entry.first->call(RESULT_IGNORE, entry.second, count, args);
        result.destroy();
    }
    for (auto& entry : copy) {
        entry.first->decRef();
        if (entry.second)
            entry.second->decRef();
    }
}

} // namespace nimbo
