#include "engine/runtime/api/ContextAccess.h"

#include "engine/runtime/core/AsyncTaskPool.h"
#include "engine/runtime/core/NativeContext.h"

namespace nimbo::context_access {

NativeContext* current() {
    return NativeContext::current();
}

bool debugMode(NativeContext* context) {
    return context && context->debugMode;
}

CoreObject* nimboNative(NativeContext* context) {
    return context ? context->nimboNative.get() : nullptr;
}

bool postToMainThread(NativeContext* context, std::function<void()> task) {
    // The queue belongs to the context's task system: without it (a context
    // that is stopped or not yet set up) a task would never run.
    if (!context || !context->asyncTaskSystem || !AsyncTaskPool::exists())
        return false;
    AsyncTaskPool::postToMainThread(std::move(task));
    return true;
}

void requestReload(NativeContext* context, const std::string& url) {
    if (context)
        context->requestReload(url);
}

void enableConsole(NativeContext* context, bool on) {
    if (context)
        context->enableConsole(on);
}

double performanceNow(NativeContext* context) {
    return context ? context->performance.now() : 0.0;
}

} // namespace nimbo::context_access
