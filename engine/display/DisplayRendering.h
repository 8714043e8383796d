#pragma once
// The display list's frame, size, pixel and render-buffer operations behind
// the script's nr* functions, on the one OpenGLRenderer that the display
// list's init creates. Main thread only.
#include <cstddef>
#include <cstdint>

namespace nimbo {

class OpenGLRenderer;

namespace DisplayRendering {

// Sets the display list's renderer hooks: its init creates the renderer,
// its teardown destroys it.
void install();
OpenGLRenderer* renderer();

void render();
void resize(float width, float height);
void renderDisplayObject(std::int32_t id, bool useOffset, float scale, float offsetX, float offsetY);
void renderDisplayObject2(std::int32_t id, float x, float y);
void getPixels(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, void* pixels,
               std::size_t length);
void activeBuffer(std::int32_t id, std::int32_t w, std::int32_t h);

} // namespace DisplayRendering
} // namespace nimbo
