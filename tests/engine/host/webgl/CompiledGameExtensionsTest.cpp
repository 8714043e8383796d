// A program compiled by Debian's emcc (instanced/src/instanced.c) enables
// OES_vertex_array_object, ANGLE_instanced_arrays and WEBGL_depth_texture
// through emscripten_webgl_enable_extension and draws nine squares in one
// instanced draw from a vertex array into a framebuffer with a depth
// texture, then shows that picture on its canvas. Emscripten makes the
// context in the promise job of its WebAssembly instantiation, work the
// script library finishes outside the host's calls into the engine, where
// the engine's GL context was no longer current: every extension was
// refused. The lines it prints (a checksum of its canvas's pixels among
// them) are those Chromium printed for the same page.
#include <gtest/gtest.h>

#include <string>

#include "WebGLPageFixture.h"

namespace {

class CompiledGameExtensions : public webgltest::WebGLPage {};

TEST_F(CompiledGameExtensions, DrawInstancedFromAVertexArrayWithADepthTexture) {
    server.put("/instanced.js", webgltest::readFile(NIMBO_INSTANCED_GAME), 200, "application/javascript");
    ASSERT_NO_FATAL_FAILURE(startPage(
        "<!DOCTYPE html><html><head><style>html, body { margin: 0 }</style></head><body>"
        "<canvas id=\"canvas\" width=\"128\" height=\"128\"></canvas><script>var printed = [];"
        "var Module = { canvas: document.getElementById('canvas'), print: function (t) { printed.push(t); } "
        "};</script><script src=\"instanced.js\"></script></body></html>"));
    ASSERT_TRUE(runUntil("printed.length >= 6")) << scriptErrors();
    EXPECT_EQ(
        evalInEngine("printed.join(' | ')"),
        "OES_vertex_array_object enabled | ANGLE_instanced_arrays enabled | WEBGL_depth_texture enabled | "
        "framebuffer complete | picture 60553113 | error 0");
    EXPECT_EQ(scriptErrors(), "");
}

} // namespace
