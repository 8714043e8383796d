#pragma once
// The display list behind nimbo_native's nr* functions: fills the display
// slots of NimboNativeServices. Functions that need the display list (or its
// renderer) and come before nrInit or after the teardown do nothing and log
// an error; the text-size queries answer -1 with a warning, the coordinate
// queries "0,0". A size given by nrResize before nrInit is kept for the
// renderer that nrInit makes. Main thread only.
#include <functional>
#include <string>

namespace nimbo {

// `onRenderInitialized` runs at every nrInit (the frame-rate board's hook).
void installDisplayEntryPoints(std::function<void()> onRenderInitialized);

namespace DisplayEntryPoints {
// nrLocalToGlobal / nrGlobalToLocal: "x,y" with six decimals; "0,0" for an
// unknown id.
std::string localToGlobal(int id, float x, float y);
std::string globalToLocal(int id, float x, float y);
// 0 field width, 1 field height, 2 text width, 3 text height; -1 when the
// id is no text node or there is no display list.
float textMetric(int which, int id);
} // namespace DisplayEntryPoints

} // namespace nimbo
