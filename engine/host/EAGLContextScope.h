#pragma once
// Switches between the host's current EAGL context and the engine's around
// every engine entry. Not reentrant: one enter, then one exit.
#include "platform/gl/EAGL.h"

#include <memory>

namespace nimbo {

class EAGLContextScope {
public:
    EAGLContextScope() : otherContext(platform::EAGLContext::currentContext()) {}
    void enterNativeContext();
    void exitNativeContext();

    std::shared_ptr<platform::EAGLContext> otherContext;
    std::shared_ptr<platform::EAGLContext> myContext;
};

} // namespace nimbo
