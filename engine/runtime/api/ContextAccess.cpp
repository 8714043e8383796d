#include "engine/runtime/api/ContextAccess.h"

namespace nimbo::context_access {

// Bound to the runtime context once it exists.
NativeContext* current() { return nullptr; }
bool debugMode(NativeContext*) { return false; }
CoreObject* nimboNative(NativeContext*) { return nullptr; }
bool postToMainThread(NativeContext*, std::function<void()>) { return false; }

} // namespace nimbo::context_access
