#pragma once
// A request to end the process (SIGINT, SIGTERM, the window's close
// button), noted from the signal handler or the window's events and read
// wherever long work can stop early: the run loops, and the script engine,
// whose watchdog ends a script that loops without end.
namespace platform {

// Async-signal-safe: only stores a lock-free flag.
void requestTermination() noexcept;
bool terminationRequested() noexcept;
// A new run of the application (tests run several in one process).
void clearTerminationRequest() noexcept;

// SIGINT and SIGTERM call requestTermination (and nothing else).
void installTerminationHandlers();

} // namespace platform
