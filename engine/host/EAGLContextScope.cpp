/*
 * Saves the outgoing side's current context at each switch, then makes the other side's saved one
 * current.
 */
#include "engine/host/EAGLContextScope.h"

namespace nimbo {

void EAGLContextScope::enterNativeContext() {
    otherContext = platform::EAGLContext::currentContext();
    if (otherContext != myContext)
        platform::EAGLContext::setCurrentContext(myContext);
}

void EAGLContextScope::exitNativeContext() {
    // Read before the switch below, so the next enter resumes whichever context the engine left
    // current.
    myContext = platform::EAGLContext::currentContext();
    platform::EAGLContext::setCurrentContext(otherContext);
}

} // namespace nimbo
