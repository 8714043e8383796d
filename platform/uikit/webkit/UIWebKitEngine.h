#pragma once
// Web views shown by WebKitGTK (the WebKit build the engine's JavaScriptCore
// comes from), for runs with an X display: each view gets a web view in an
// offscreen GTK window whose picture is drawn into the view. GLib's main
// context runs from our main run loop. GTK cannot start without a display,
// so headless runs keep the views' own fetching.
namespace platform {

// Installs WebKit as the engine of web views made from now on. False (and
// nothing installed) when GTK cannot start here. Call it on the main thread
// before the first script context is made: WebKit binds itself to the main
// thread's GLib context at its first use.
bool installWebKitEngine();

} // namespace platform
