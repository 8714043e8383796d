/*
 * Keeps one process-wide lock-free flag that signal handlers and ordinary code both set through
 * requestTermination(); any thread may poll it with terminationRequested(), and it stays set until
 * clearTerminationRequest() lowers it.
 */
#include "platform/foundation/TerminationRequest.h"

#include <atomic>
#include <csignal>

namespace platform {

namespace {
std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

void onSignal(int) {
    requestTermination();
}
} // namespace

void requestTermination() noexcept {
    requested.store(true);
}

bool terminationRequested() noexcept {
    return requested.load();
}

void clearTerminationRequest() noexcept {
    requested.store(false);
}

void installTerminationHandlers() {
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

} // namespace platform
