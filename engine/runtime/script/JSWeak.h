#pragma once
// JavaScriptCore's weak handles: exported by the library, though its
// installed headers leave them out. Unlike a finalizer, which runs when the
// dead object's memory is swept, a weak handle is cleared when the
// collection that finds the object dead ends.
#include <JavaScriptCore/JavaScript.h>

extern "C" {
typedef struct OpaqueJSWeak* JSWeakRef;
JSWeakRef JSWeakCreate(JSContextGroupRef, JSObjectRef);
void JSWeakRelease(JSContextGroupRef, JSWeakRef);
JSObjectRef JSWeakGetObject(JSWeakRef);
}
