#pragma once
// The game pads for a web page: nimbo_native.gamepads starts the reading
// (the page asked for the pads or listens for them), reads the pads' state
// and runs a pad's motors; the pads are read once a frame, at the start of
// the tick, and the page is told (nimbo_native.onGamepads) when they came,
// went or changed. Nothing is opened before a page asks. Main thread only.

namespace nimbo {

// Registers the script object and the tick's reading.
void installGamepadReading();

} // namespace nimbo
