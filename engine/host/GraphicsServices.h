#pragma once
// The canvas and screen side of nimbo_native and of the page's canvas
// element, joined to the graphics classes. The runtime's binding and the
// page's canvas reach graphics only through their service slots
// (NimboNativeServices, CanvasHooks); this fills them, since only the host
// may name the classes of both sides. Main thread only.

namespace nimbo {

class CanvasElement;
class HTMLCanvasElement;
class NativeContext;

// Fills the canvas, screen-metric and picture services of nimbo_native and
// the canvas element's hooks (once).
void installGraphicsServices();

// A new canvas element (one reference for the caller), 300 x 150, without
// rendering context. As a screen canvas it replaces the context's screen
// canvas (the old one loses its flag) and counts as in the document.
HTMLCanvasElement* newCanvas(NativeContext* context, bool isScreen);

// Makes `canvas` the context's screen canvas when the context has none and
// the native display list is not active. True when it was attached.
bool attachScreenCanvas(NativeContext* context, HTMLCanvasElement* canvas);

// The canvas as the rendering contexts see it; kept with the canvas.
CanvasElement* graphicsCanvasOf(HTMLCanvasElement* canvas);

} // namespace nimbo
