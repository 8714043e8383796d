#include "engine/runtime/api/ContextAccess.h"

namespace nimbo::context_access {

// Bound to the runtime context once it exists.
NativeContext* current() { return nullptr; }
bool debugMode(NativeContext*) { return false; }
CoreObject* nimboNative(NativeContext*) { return nullptr; }
bool postToMainThread(NativeContext*, std::function<void()>) { return false; }
void requestReload(NativeContext*, const std::string&) {}
void enableConsole(NativeContext*, bool) {}
double performanceNow(NativeContext*) { return 0; }

} // namespace nimbo::context_access
