#pragma once
// What the rendering contexts need of the canvas element that owns them: its
// size, whether it is the screen canvas, and the back-pointer to clear when a
// context goes. The page's canvas element implements it; the element itself
// belongs to the page tree.
#include <cstdint>

namespace nimbo {

class RenderingContext;
class ScriptObject;

class CanvasElement {
public:
    // The element as a script object (the context holds a reference on it).
    virtual ScriptObject* canvasObject() = 0;
    virtual bool isScreenCanvas() const = 0;
    // Whether the page's document holds the element, so that frames show it.
    virtual bool inDocument() const { return true; }
    virtual std::uint32_t canvasWidth() const = 0;
    virtual std::uint32_t canvasHeight() const = 0;
    // Called by a context's destructor: the element forgets `context` when it
    // is its rendering context.
    virtual void clearRenderingContext(RenderingContext* context) = 0;
    // Changes the element's width or height, which resizes its context in
    // turn. False when the element cannot be resized from here: the context
    // then resizes itself.
    virtual bool setCanvasWidth(std::uint32_t /*width*/) { return false; }
    virtual bool setCanvasHeight(std::uint32_t /*height*/) { return false; }
    // The element's rendering context, or null when it has none yet.
    virtual RenderingContext* renderingContext() const { return nullptr; }

protected:
    ~CanvasElement() = default;
};

} // namespace nimbo
