#pragma once
// Connects the script's engine object and the external interface to the
// runtime: the nimbo_native installer of the script engine, the host events
// of the context and the script engine ("@onState", "@onError",
// "@onJSError", "@enableConsole"), the timers and touch system of every new
// context with nimbo_native's addTimer and removeTimer, and the
// once-per-process "@nimboGameStarted". Called once by the host layer
// before the first context is made; calling it again changes nothing.
// Slots that another subsystem has already filled are left as they are.
namespace nimbo {

class NativeContext;

void installRuntimeApi();

// The per-frame check behind "@nimboGameStarted": sent once per process, at
// the first update that sees at least one presented frame per second, with
// the update rate in debug mode and "-1" otherwise. The frame-rate board's
// update calls it; installRuntimeApi makes it the board's update while there
// is no board.
void reportGameStartedOnce(NativeContext& context);
// Tests: sends it again in this process.
void resetGameStartedForTesting();

} // namespace nimbo
