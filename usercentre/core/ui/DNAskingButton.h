#pragma once
// A button whose tap sends a request takes no second tap until the answer
// has come: a player's double-click, or a second tap while the server is
// slow, must not send the request twice. Main thread only.
#include "platform/uikit/UIControl.h"

#include <functional>
#include <memory>

// Disables `button` and gives back what enables it again: to be called with
// the answer or the failure (more calls, or a button gone, do nothing).
std::function<void()> DNHoldUntilAnswered(const std::shared_ptr<platform::UIControl>& button);
