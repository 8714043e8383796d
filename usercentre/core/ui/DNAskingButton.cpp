/*
 * Disables the button and returns a callback that enables it once; copies of the callback share
 * one flag, and the button is held weakly.
 */
#include "usercentre/core/ui/DNAskingButton.h"

std::function<void()> DNHoldUntilAnswered(const std::shared_ptr<platform::UIControl>& button) {
    if (!button)
        return [] {};
    button->setEnabled(false);
    std::weak_ptr<platform::UIControl> weak = button;
    auto released = std::make_shared<bool>(false);
    return [weak, released] {
        if (*released)
            return;
        *released = true;
        if (auto b = weak.lock())
            b->setEnabled(true);
    };
}
