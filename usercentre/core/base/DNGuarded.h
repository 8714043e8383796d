#pragma once
// Blocks that outlive a call (request replies, button actions, timers) hold
// their screen weakly: a block made by `guarded` runs its body with the
// screen while the screen is still there, and does nothing once it is gone.
#include <memory>
#include <utility>

// `body` gets the screen, as a Self, followed by the block's own arguments.
template <typename Self, typename Base, typename F> auto guarded(const std::weak_ptr<Base>& weak, F body) {
    return [weak, body = std::move(body)](auto&&... args) {
        if (auto locked = weak.lock())
            body(static_cast<Self&>(*locked), std::forward<decltype(args)>(args)...);
    };
}

// The same for the screen `self` points to.
template <typename Self, typename F> auto guarded(Self* self, F body) {
    return guarded<Self>(self->weak_from_this(), std::move(body));
}
