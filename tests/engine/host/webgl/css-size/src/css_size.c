// A compiled game's start as Emscripten's own games make it: it reads its
// canvas's CSS size (to size its drawing buffer by it), then makes its
// WebGL context, and reads the size again.
#include <emscripten/html5.h>
#include <stdio.h>

static void printSize(const char* when) {
    double width = 0, height = 0;
    EMSCRIPTEN_RESULT result = emscripten_get_element_css_size("#canvas", &width, &height);
    printf("css size %s: %gx%g (%d)\n", when, width, height, result);
}

int main(void) {
    printSize("before context");
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_create_context("#canvas", &attributes);
    printf("context %s\n", context > 0 ? "made" : "refused");
    printSize("after context");
    return 0;
}
