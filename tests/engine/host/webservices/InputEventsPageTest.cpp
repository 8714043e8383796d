// The input event classes a page makes and tests for (UIEvent, MouseEvent,
// PointerEvent, WheelEvent, FocusEvent, InputEvent, Touch, TouchEvent) with
// their init dictionaries' members and defaults, events of them dispatched
// by the page, and pointer capture asked for with no button held or for a
// pointer that does not exist. Every expected text is what headless
// Chromium (with touch events on, as a touch-screen desktop has them)
// answers to the same script.
#include "WebPageFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace nimbotest {
namespace {

// Rows of kCases fill these members by position, so their order here is part of the table's
// format. All three have the same type, so two strings swapped in a row still compile and show up
// only as a failed comparison. The pointers refer to string literals, which last as long as the
// program, so nothing is owned or freed.
struct Case {
    // Goes only into the failure message and never reaches the page. A repeated label would still
    // run, but a failure could then not be traced to its row.
    const char* name;
    // Has to be a function expression with no trailing semicolon, because the test wraps it in
    // parentheses and calls it without arguments. Most rows join an array, and join() writes null
    // and undefined as nothing, so rows where an empty string must be told from null pass the
    // member through JSON.stringify.
    const char* script;
    // The whole text, prefix included, compared exactly. In "ui" the null d.view leaves a gap
    // between two commas: "ok 3,true,0,,0,false". Values that look inconsistent are deliberate: a
    // mouse clientX of 10 also gives pageX 10, while a Touch made with clientX 5 keeps pageX 0,
    // and button 2 reads as which 3.
    const char* chromium;
};

// Each script is a function whose value is recorded as "ok value", or
// "threw Name" when it throws.
const Case kCases[] = {
    {"pointer",
     "function () { var e = new PointerEvent('pointerdown'); return [e.type, e.bubbles, e.cancelable, "
     "e.composed, e.pointerId, e.width, e.height, e.pressure, JSON.stringify(e.pointerType), e.isPrimary, "
     "e.button, e.buttons, e.clientX, e.which, e.detail, e.view, e.tiltX, e.twist, e.tangentialPressure, e "
     "instanceof MouseEvent, e instanceof UIEvent, e instanceof Event, e.getCoalescedEvents().length, "
     "e.getPredictedEvents().length].join(); }",
     "ok pointerdown,false,false,false,0,1,1,0,\"\",false,0,0,0,1,0,,0,0,0,true,true,true,0,0"},
    {"pointerInit",
     "function () { var c = new PointerEvent('pointermove', {clientX: 3}); var e = new "
     "PointerEvent('pointermove', {bubbles: true, pointerId: 7, pointerType: 'pen', isPrimary: true, "
     "pressure: 0.25, width: 4, height: 5, clientX: 10, clientY: 20, buttons: 1, coalescedEvents: [c]}); "
     "return [e.bubbles, e.pointerId, e.pointerType, e.isPrimary, e.pressure, e.width, e.height, e.clientX, "
     "e.pageX, e.x, e.offsetX, e.buttons, e.which, e.getCoalescedEvents().length, "
     "e.getCoalescedEvents()[0].clientX].join(); }",
     "ok true,7,pen,true,0.25,4,5,10,10,10,10,1,1,1,3"},
    {"mouse",
     "function () { var e = new MouseEvent('click', {bubbles: true, cancelable: true, clientX: 10, clientY: "
     "20, screenX: 30, screenY: 40, button: 2, buttons: 2, shiftKey: true, metaKey: true, detail: 2, "
     "movementX: 5, relatedTarget: document.body, view: window}); return [e.type, e.bubbles, e.cancelable, "
     "e.composed, e.clientX, e.clientY, e.pageX, e.pageY, e.x, e.y, e.offsetX, e.offsetY, e.screenX, "
     "e.screenY, e.button, e.buttons, e.which, e.shiftKey, e.ctrlKey, e.metaKey, "
     "e.getModifierState('Shift'), e.getModifierState('Control'), e.detail, e.movementX, e.relatedTarget === "
     "document.body, e.view === window].join(); }",
     "ok click,true,true,false,10,20,10,20,10,20,10,20,30,40,2,2,3,true,false,true,true,false,2,5,true,true"},
    {"mouseDefaults",
     "function () { var e = new MouseEvent('mousemove'); return [e.bubbles, e.cancelable, e.button, "
     "e.buttons, e.which, e.relatedTarget, e.detail, e.view, e.clientX, e.movementY].join(); }",
     "ok false,false,0,0,1,,0,,0,0"},
    {"wheel",
     "function () { var e = new WheelEvent('wheel', {deltaY: 120, deltaX: -3, deltaMode: 1, clientX: 4}); "
     "return [e.deltaX, e.deltaY, e.deltaZ, e.deltaMode, WheelEvent.DOM_DELTA_PIXEL, "
     "WheelEvent.DOM_DELTA_LINE, WheelEvent.DOM_DELTA_PAGE, e.clientX, e instanceof MouseEvent, "
     "e.bubbles].join(); }",
     "ok -3,120,0,1,0,1,2,4,true,false"},
    {"focus",
     "function () { var e = new FocusEvent('focus', {relatedTarget: document.body}); return [e.type, "
     "e.relatedTarget === document.body, e.bubbles, e instanceof UIEvent, new "
     "FocusEvent('blur').relatedTarget].join(); }",
     "ok focus,true,false,true,"},
    {"input",
     "function () { var e = new InputEvent('input', {data: 'a', inputType: 'insertText', bubbles: true}); "
     "var d = new InputEvent('beforeinput'); return [e.data, e.inputType, e.isComposing, e.bubbles, d.data, "
     "JSON.stringify(d.inputType), d.isComposing, d.dataTransfer, e instanceof UIEvent].join(); }",
     "ok a,insertText,false,true,,\"\",false,,true"},
    {"ui",
     "function () { var e = new UIEvent('x', {detail: 3, view: window}); var d = new UIEvent('y'); return "
     "[e.detail, e.view === window, e.which, d.view, d.detail, d.bubbles].join(); }",
     "ok 3,true,0,,0,false"},
    {"uiNoType", "function () { return new UIEvent(); }", "threw TypeError"},
    {"touch",
     "function () { var touch = new Touch({identifier: 4, target: document.body, clientX: 5, clientY: 6, "
     "screenX: 7, radiusX: 2}); return [touch.identifier, touch.target === document.body, touch.clientX, "
     "touch.clientY, touch.pageX, touch.pageY, touch.screenX, touch.screenY, touch.radiusX, touch.radiusY, "
     "touch.rotationAngle, touch.force].join(); }",
     "ok 4,true,5,6,0,0,7,0,2,0,0,0"},
    {"touchNoTarget", "function () { return new Touch({identifier: 1}); }", "threw TypeError"},
    {"touchEvent",
     "function () { var touch = new Touch({identifier: 4, target: document.body}); var e = new "
     "TouchEvent('touchstart', {touches: [touch], changedTouches: [touch], bubbles: true, cancelable: true, "
     "ctrlKey: true}); var d = new TouchEvent('touchend'); return [e.type, e.touches.length, "
     "e.touches[0].identifier, e.targetTouches.length, e.changedTouches.length, e.ctrlKey, e.shiftKey, "
     "e.bubbles, e.cancelable, d.touches.length, e instanceof UIEvent].join(); }",
     "ok touchstart,1,4,0,1,true,false,true,true,0,true"},
    {"dispatched",
     "function () { var seen = []; var b = document.body.appendChild(document.createElement('div')); "
     "function l(e) { seen.push(e.type + ':' + (e.target === b) + ':' + e.eventPhase + ':' + e.clientX); } "
     "b.addEventListener('pointerdown', l); b.addEventListener('wheel', l); var r1 = b.dispatchEvent(new "
     "PointerEvent('pointerdown', {clientX: 9, bubbles: true, cancelable: true})); var w = new "
     "WheelEvent('wheel', {cancelable: true, deltaY: 1}); b.addEventListener('wheel', function (e) { "
     "e.preventDefault(); }); var r2 = b.dispatchEvent(w); return seen.join(' ') + ' ' + r1 + ' ' + r2 + ' ' "
     "+ w.defaultPrevented; }",
     "ok pointerdown:true:2:9 wheel:true:2:0 true false true"},
    {"capture",
     "function () { var c = document.createElement('canvas'); document.body.appendChild(c); var r = []; "
     "c.setPointerCapture(1); r.push(c.hasPointerCapture(1)); c.releasePointerCapture(1); try { "
     "c.setPointerCapture(9); r.push('no'); } catch (e) { r.push(e.name); } try { "
     "c.releasePointerCapture(9); r.push('no'); } catch (e) { r.push(e.name); } "
     "r.push(c.hasPointerCapture(9)); return r.join(); }",
     "ok false,NotFoundError,NotFoundError,false"},
    {"detect",
     "function () { return [typeof window.PointerEvent, typeof window.MouseEvent, typeof window.WheelEvent, "
     "typeof window.TouchEvent, typeof window.Touch, typeof window.FocusEvent, typeof window.InputEvent, "
     "typeof window.UIEvent].join(); }",
     "ok function,function,function,function,function,function,function,function"},
};

// Adds nothing to the fixture; it gives the tests here a suite name of their own, while starting
// the page and evaluating scripts are inherited.
class InputEvents : public WebPage {};

// One page serves the whole table, which saves a page start per row but lets rows see what earlier
// ones left in the document. Scripts keep their variables inside their own function, so names do
// not clash.
TEST_F(InputEvents, ClassesTheirInitMembersAndPointerCaptureAnswerAsInChromium) {
    // A fatal assertion inside a called function leaves only that function. The macro ends this
    // test too, so no script is evaluated on a page that failed to start.
    ASSERT_NO_FATAL_FAILURE(startPage());
    // Rows run in table order. "dispatched" and "capture" append a div and a canvas to the body
    // and leave them there, so a new row should not count on an empty body.
    for (const Case& c : kCases) {
        // For "uiNoType" the constructor throws inside the try, and the catch turns the error into
        // "threw TypeError". Joining the value to 'ok ' also happens inside the try, so an error
        // while converting it to text is recorded the same way. A syntax error in a script is not
        // caught, since then the whole expression fails to parse.
        const std::string got = eval(std::string("(function () { try { return 'ok ' + (") + c.script +
                                     ")(); } catch (e) { return 'threw ' + e.name; } })()");
        // A mismatch is recorded without ending the loop, so one run reports every differing row.
        // Since got is a std::string, the characters are compared, not the pointers.
        EXPECT_EQ(got, c.chromium) << c.name;
    }
}

} // namespace
} // namespace nimbotest
