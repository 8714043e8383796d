// Built-in mini-game adapter (runtime modes 1 and 2).
//
// Gives a mini-game package the global `wx` on top of the engine: the
// package's code is loaded through a module loader from "game.js", the
// engine's media, network, storage and file functions are offered as `wx`
// services, and everything that needs the hosting application (login,
// payment, sharing, advertising, dialogs) goes to the host as plug-in objects
// over the external interface. In mode 1 it also installs the script runtime
// it shares with the web-game script (timers, animation frames, promises,
// console, canvas, WebGL and 2D wrappers); in mode 2 that script has already
// done so.
