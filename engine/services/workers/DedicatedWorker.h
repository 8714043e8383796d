#pragma once
// Dedicated workers, each on a thread of its own with a script context of
// its own group (its own virtual machine), so that a worker's script runs
// beside the page's. The page's thread keeps every engine service: what a
// worker asks of them (fetch, createImageBitmap, importScripts) and what it
// posts go to the page's thread as main-thread tasks; what the page sends
// back waits in the worker's queue. Values cross as trees of plain values,
// arrays, objects and buffers, which each side's script makes from and into
// its structured-clone records.
//
// The script class DedicatedWorker of nimbo_native: new (scope, source, url)
// starts the thread, which evaluates `scope` (a function's text, called
// with the worker's global object and its native functions) and then the
// worker's `source`. post(value), reply(id, ok, value), terminate(). The
// wrapper's `onevent(kind, ...)` hears, always in a later turn of the page's
// thread: ("message", value), ("request", id, kind, value) and ("error",
// message, filename, line, column).
namespace nimbo {

void registerWorkerScriptClass();

} // namespace nimbo
