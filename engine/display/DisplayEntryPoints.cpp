/*
 * Connects the display slots of the native service table to DisplayList and DisplayRendering. The
 * slots are filled before a display list has to exist, so the lambdas that need one check for it
 * at each call and log an error instead of going on. The queries turn an id into a node and answer
 * with a fixed fallback when that fails. A size that arrives while there is no renderer waits in
 * gPendingSize, which the init slot reads after DisplayList::init has run.
 */
#include "engine/display/DisplayEntryPoints.h"

#include <cstdio>

#include "engine/display/DisplayList.h"
#include "engine/display/DisplayNode.h"
#include "engine/display/DisplayRendering.h"
#include "engine/display/TextNode.h"
#include "engine/runtime/api/NimboNativeServices.h"
#include "engine/runtime/base/Logger.h"

namespace nimbo {

namespace {

// A script that skips nrInit would otherwise fail silently frame after frame.
bool ready(const char* function) {
    if (DisplayList::current())
        return true;
    Logger::log(LOG_ERROR, "%s: the display list does not exist (nrInit first)", function);
    return false;
}

std::string point(float x, float y) {
    // The largest float prints as 39 digits, so with sign, point and six decimals a value takes at
    // most 47 characters; two of them, the comma and the terminator need 96 bytes.
    char text[128];
    std::snprintf(text, sizeof text, "%.6f,%.6f", static_cast<double>(x), static_cast<double>(y));
    return text;
}

const char* const kMetricNames[] = {"getTextFieldWidth", "getTextFieldHeight", "getTextWidth",
                                    "getTextHeight"};

// A size given before nrInit: the canvas takes it at once, the renderer
// made by nrInit takes it then.
struct PendingSize {
    bool set = false;
    float width = 0, height = 0;
};
PendingSize gPendingSize;

} // namespace

namespace DisplayEntryPoints {

std::string localToGlobal(int id, float x, float y) {
    if (!DisplayList::current()) {
        Logger::log(LOG_WARNING, "%s no displaylist!", "localToGlobal");
        return "0,0";
    }
    DisplayNode* n = DisplayList::node(id);
    if (!n)
        return "0,0";
    // With a = d = 2, b = c = 0, tx = 10 and ty = 5, the point (3, 4) becomes
    // "16.000000,13.000000".
    const Matrix& g = n->getGlobalMatrix();
    return point(g.a * x + g.c * y + g.tx, g.b * x + g.d * y + g.ty);
}

std::string globalToLocal(int id, float x, float y) {
    if (!DisplayList::current()) {
        Logger::log(LOG_WARNING, "%s no displaylist!", "globalToLocal");
        return "0,0";
    }
    DisplayNode* n = DisplayList::node(id);
    if (!n)
        return "0,0";
    float ox = 0, oy = 0;
    n->globalToLocalPoint(x, y, ox, oy);
    return point(ox, oy);
}

float textMetric(int which, int id) {
    // The range check comes first because `which` also indexes kMetricNames in the warning below.
    if (which < 0 || which > 3)
        return -1;
    if (!DisplayList::current()) {
        Logger::log(LOG_WARNING, "%s no displaylist!", kMetricNames[which]);
        return -1;
    }
    DisplayNode* n = DisplayList::node(id);
    // The kind must be checked before the static_cast, which does no check of its own.
    if (!n || n->kind != DisplayNode::KIND_TEXT)
        return -1;
    auto* t = static_cast<TextNode*>(n);
    switch (which) {
    case 0:
        return t->getWidth();
    case 1:
        return t->getHeight();
    case 2:
        return t->textWidth();
    default:
        return t->textHeight();
    }
}

} // namespace DisplayEntryPoints

void installDisplayEntryPoints(std::function<void()> onRenderInitialized) {
    auto& display = NimboNativeServices::instance().displayList;
    // The renderer comes and goes with the display list.
    DisplayRendering::install();
    // The slot keeps its own copy of the callback. An empty one is skipped, since calling an empty
    // std::function throws.
    display.init = [onRenderInitialized] {
        if (onRenderInitialized)
            onRenderInitialized();
        DisplayList::init();
        if (gPendingSize.set) {
            gPendingSize.set = false;
            DisplayRendering::resize(gPendingSize.width, gPendingSize.height);
        }
    };
    display.setRenderMode = [](int) {};
    display.resize = [](float w, float h) {
        // Only the latest early size is kept, as each call overwrites the one before.
        if (!DisplayRendering::renderer())
            gPendingSize = PendingSize{true, w, h};
        DisplayRendering::resize(w, h);
    };
    display.update = [](const void* bytes, std::size_t length) {
        if (ready("nrUpdate"))
            DisplayList::executeCommands(DisplayList::current(), bytes, length);
    };
    // Needs no display list: the tickers live in a process-wide list, which may be empty.
    display.tickCallbacks = [](float dt) { DisplayList::tickAll(dt); };
    display.render = [] {
        if (ready("nrRender"))
            DisplayRendering::render();
    };
    // The last two floats are accepted to fit the slot's signature and ignored.
    display.renderDisplayObject = [](int id, bool useOffset, float scale, float x, float y, float, float) {
        if (ready("nrRenderDisplayObject"))
            DisplayRendering::renderDisplayObject(id, useOffset, scale, x, y);
    };
    display.renderDisplayObject2 = [](int id, bool, float x, float y) {
        if (ready("nrRenderDisplayObject2"))
            DisplayRendering::renderDisplayObject2(id, x, y);
    };
    display.sendTextFieldData = [](int, const std::string&) {
        Logger::log(LOG_ERROR, "%s DEPRECATE TEXTFIELD INTERFACE !! ", "sendTextFieldData");
    };
    display.localToGlobal = DisplayEntryPoints::localToGlobal;
    display.globalToLocal = DisplayEntryPoints::globalToLocal;
    display.getPixels = [](int x, int y, int w, int h, void* target, std::size_t length) {
        if (ready("nrGetPixels"))
            DisplayRendering::getPixels(x, y, w, h, target, length);
    };
    display.activeBuffer = [](int id, int w, int h) {
        if (ready("nrActiveBuffer"))
            DisplayRendering::activeBuffer(id, w, h);
    };
    // The font map is process-wide, so names may be registered before init. A repeated name
    // replaces its path, and DisplayList::destroy empties the map.
    display.setCustomFont = [](const std::string& name, const std::string& path) {
        DisplayList::customFonts()[name] = path;
    };
    display.textMetric = DisplayEntryPoints::textMetric;
}

} // namespace nimbo
