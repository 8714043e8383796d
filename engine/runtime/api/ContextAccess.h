#pragma once
// The few things the script's engine object needs of the running context,
// gathered in one place.
#include <functional>
#include <string>

namespace nimbo {

class NativeContext;
class CoreObject;

namespace context_access {

// The current runtime context, or null.
NativeContext* current();
bool debugMode(NativeContext* context);
// The holder of nimbo_native, or null before the script engine set it up.
CoreObject* nimboNative(NativeContext* context);
// Queues a task on the context's main-thread task queue (run in the next
// tick); false when the context has no queue.
bool postToMainThread(NativeContext* context, std::function<void()> task);
// The context's reload request; an empty url keeps the current entry.
void requestReload(NativeContext* context, const std::string& url);
void enableConsole(NativeContext* context, bool on);
// Milliseconds of the game clock (0 before it starts or without a context).
double performanceNow(NativeContext* context);

} // namespace context_access
} // namespace nimbo
