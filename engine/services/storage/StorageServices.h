#pragma once
// Wires local and session storage and indexedDB into the engine: the storage
// functions of nimbo_native, the script class "indexedDB" on nimbo_native,
// and the context-stop hook that closes every database and the local-storage
// back-end. Called once by the host before the first context starts.
#include "engine/runtime/script/JSForward.h"

namespace nimbo {

void installStorageServices();
// The "indexedDB" constructor object (open, deleteDatabase, cmp) and its
// class, set on `target`.
void installIndexedDBClass(JSContextRef ctx, JSObjectRef target);
JSClassRef indexedDBClassRef();

} // namespace nimbo
