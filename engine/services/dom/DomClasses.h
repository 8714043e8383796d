#pragma once
// The script classes of the page parser and the DOM nodes: DomParser, Node,
// Text, HTMLElement and the element classes. Script never constructs them;
// the engine hands their objects out. Main thread only.
#include "engine/runtime/script/JSForward.h"

#include "engine/services/dom/DomElements.h"

namespace nimbo {

// Registers DomParser and sets its constructor on `target` ("DomParser").
void installDomParserClass(JSContextRef ctx, JSObjectRef target);
// Registers Node, Text, HTMLElement and the element classes (a parent before
// its children), each constructor set on `target` under its class name.
void installDomClasses(JSContextRef ctx, JSObjectRef target);
// Registers both installers with the script engine.
void registerDomScriptClasses();

// The class of each kind (made on first use).
JSClassRef domParserClassRef();
JSClassRef domClassRef(DomClass cls);

} // namespace nimbo
