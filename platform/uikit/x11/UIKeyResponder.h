#pragma once
// A view that takes the keyboard's keys beside the text fields (a game's
// view): it hears the keys typed in the X window while no field edits and
// nothing covers its window, and the releases of the keys it heard pressed.
// Main thread only.
#include "platform/gl/X11Pointer.h"

namespace platform {

class UIKeyResponder {
public:
    virtual ~UIKeyResponder() = default;
    virtual void keyEvent(const X11KeyEvent& key) = 0;
};

} // namespace platform
