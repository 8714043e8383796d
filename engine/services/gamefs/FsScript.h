#pragma once
// The script object `fs` on nimbo_native: the game's file operations on game
// paths (see GamePath), and its downloads and uploads over the context's
// network manager.
#include "engine/runtime/script/JSForward.h"

namespace nimbo {

// Makes `fs` with its functions and stores it on `target` (nimbo_native).
// Also sets the roots from the current work directory, so that web games
// get roots anchored there as mini-games do, never the process's current
// directory.
void installFsObject(JSContextRef ctx, JSObjectRef target);

// Registers the installer for every script set-up and the roots for the
// mini-game modes' start.
void registerFsScriptObject();

} // namespace nimbo
