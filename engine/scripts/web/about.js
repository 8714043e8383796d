// Built-in web-game shim (runtime modes 0 and 2).
//
// Runs after the XML parser script and before the page's own scripts. It turns
// the engine into enough of a browser for an HTML5 game page: the global object
// becomes `window`, the page parsed by the engine becomes `document`, and the
// browser classes are built on the engine's native classes (nimbo_native and
// its DOM, canvas and WebGL classes). It also installs the script runtime the
// engine calls back into every tick: timers, animation frames, promises,
// console, canvas and 2D wrappers, colour parsing and console-argument
// encoding.
//
// Classes built on the engine's media and network objects (Image, Audio,
// XMLHttpRequest, WebSocket) have a section of their own below.
