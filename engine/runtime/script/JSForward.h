#pragma once
// JavaScriptCore's handle types, for headers that only pass handles along.
// The library's own headers are large and reach nearly every unit through
// the script classes, though most units never call into the library: a .cpp
// that does includes <JavaScriptCore/JavaScript.h> itself. Repeating a
// typedef of the same type is allowed, so both may be seen in one unit.

typedef const struct OpaqueJSContextGroup* JSContextGroupRef;
typedef const struct OpaqueJSContext* JSContextRef;
typedef struct OpaqueJSContext* JSGlobalContextRef;
typedef struct OpaqueJSString* JSStringRef;
typedef struct OpaqueJSClass* JSClassRef;
typedef struct OpaqueJSPropertyNameArray* JSPropertyNameArrayRef;
typedef struct OpaqueJSPropertyNameAccumulator* JSPropertyNameAccumulatorRef;
typedef const struct OpaqueJSValue* JSValueRef;
typedef struct OpaqueJSValue* JSObjectRef;
