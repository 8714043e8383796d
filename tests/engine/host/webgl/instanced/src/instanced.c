// A compiled game drawing as Emscripten's own games do on WebGL 1: it enables
// OES_vertex_array_object, ANGLE_instanced_arrays and WEBGL_depth_texture
// through emscripten_webgl_enable_extension, draws nine overlapping squares
// in one instanced draw from a vertex array into a framebuffer with a depth
// texture (the nearer square wins where they overlap), shows that picture on
// its canvas, and prints what it enabled and the colours of probe points.
#define GL_GLEXT_PROTOTYPES
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <emscripten/html5.h>
#include <stdio.h>

// The NULL length array makes GL read the source up to its terminating zero, so one C string
// literal is enough.
static GLuint shader(GLenum type, const char* source) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &source, NULL);
    glCompileShader(s);
    return s;
}

// Attribute locations take effect at link time, so both are bound before glLinkProgram. Fixing
// a_corner at 0 lets the two programs read the same corner buffer; the program without a_place
// simply leaves location 1 unused.
static GLuint program(const char* vs, const char* fs) {
    GLuint p = glCreateProgram();
    glAttachShader(p, shader(GL_VERTEX_SHADER, vs));
    glAttachShader(p, shader(GL_FRAGMENT_SHADER, fs));
    glBindAttribLocation(p, 0, "a_corner");
    glBindAttribLocation(p, 1, "a_place");
    glLinkProgram(p);
    return p;
}

int main(void) {
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.majorVersion = 1;
    // Without multisampling a pixel at a square's edge is either covered or not, which keeps
    // blended edge colours out of the picture that is summed below.
    attributes.antialias = 0;
    attributes.preserveDrawingBuffer = 1;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_create_context("#canvas", &attributes);
    if (context <= 0) {
        printf("no context\n");
        return 0;
    }
    emscripten_webgl_make_context_current(context);
    // These have to be enabled before the code below uses them: WebGL 1 refuses a
    // GL_DEPTH_COMPONENT texture, vertex array objects and instanced draws until their extension
    // is on.
    const char* names[] = {"OES_vertex_array_object", "ANGLE_instanced_arrays", "WEBGL_depth_texture"};
    for (int i = 0; i < 3; i++)
        printf("%s %s\n", names[i],
               emscripten_webgl_enable_extension(context, names[i]) ? "enabled" : "refused");

    const int size = 64;
    GLuint colour, depth, framebuffer;
    glGenTextures(1, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, NULL);
    // The default minifying filter wants mipmaps. This texture has only level 0, so without
    // GL_NEAREST it would be incomplete and sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glGenTextures(1, &depth);
    glBindTexture(GL_TEXTURE_2D, depth);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, size, size, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT,
                 NULL);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
    printf("framebuffer %s\n",
           glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE ? "complete" : "incomplete");

    // Nine squares: x, y, depth and a grey level each; later ones are
    // nearer where odd, farther where even.
    GLuint squares = program("attribute vec2 a_corner; attribute vec4 a_place; varying float v_level;"
                             "void main() { v_level = a_place.w; gl_Position = vec4(a_corner * 0.3 + "
                             "a_place.xy, a_place.z, 1.0); }",
                             "precision mediump float; varying float v_level;"
                             "void main() { gl_FragColor = vec4(v_level, 1.0 - v_level, 0.5, 1.0); }");
    const float corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    float places[9 * 4];
    for (int i = 0; i < 9; i++) {
        places[i * 4 + 0] = -0.5f + 0.25f * (i % 3) + 0.05f * i;
        places[i * 4 + 1] = -0.5f + 0.25f * (i / 3);
        // Odd squares get negative depths and even ones positive, so odd ones win. Square 3 is
        // centred at x -0.35 with depth -0.35, square 4 at x -0.05 with depth 0.3; in the strip
        // they share, from -0.35 to -0.05, square 3 stays although 4 is drawn later.
        places[i * 4 + 2] = (i % 2) ? -0.5f + 0.05f * i : 0.5f - 0.05f * i;
        places[i * 4 + 3] = i / 8.0f;
    }
    GLuint array, buffers[2];
    glGenVertexArraysOES(1, &array);
    glBindVertexArrayOES(array);
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, 0);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ARRAY_BUFFER, sizeof places, places, GL_STATIC_DRAW);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 0, 0);
    // A divisor of 1 moves a_place on once per instance, while a_corner still runs through its
    // four corners for each square.
    glVertexAttribDivisorANGLE(1, 1);
    // Unbound so that later attribute calls do not change the recorded array. The buffer binding
    // is not part of it.
    glBindVertexArrayOES(0);

    glViewport(0, 0, size, size);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glUseProgram(squares);
    glBindVertexArrayOES(array);
    glDrawArraysInstancedANGLE(GL_TRIANGLE_STRIP, 0, 4, 9);
    glBindVertexArrayOES(0);
    glDisable(GL_DEPTH_TEST);

    // The picture on the canvas: the colour texture over the whole canvas.
    GLuint show =
        program("attribute vec2 a_corner; varying vec2 v_uv;"
                "void main() { v_uv = a_corner * 0.5 + 0.5; gl_Position = vec4(a_corner, 0.0, 1.0); }",
                "precision mediump float; varying vec2 v_uv; uniform sampler2D u_picture;"
                "void main() { gl_FragColor = texture2D(u_picture, v_uv); }");
    // Leaving the framebuffer comes before sampling its colour texture, since drawing into a
    // texture while reading it is not allowed.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, 128, 128);
    glUseProgram(show);
    // The depth texture was bound last. u_picture is never set and keeps its default 0, which is
    // the texture unit in use here.
    glBindTexture(GL_TEXTURE_2D, colour);
    // The default vertex array has none of the attributes recorded above, so the corners are set
    // up again for it.
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, 0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

    unsigned char pixels[128 * 128 * 4];
    glReadPixels(0, 0, 128, 128, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    unsigned long sum = 0;
    // The sum depends on order as well as values: bytes 1, 2 give 33 and bytes 2, 1 give 63, so a
    // shifted picture changes it too.
    for (int i = 0; i < 128 * 128 * 4; i++)
        sum = (sum * 31 + pixels[i]) % 1000000007UL;
    printf("picture %lu\n", sum);
    printf("error %d\n", glGetError());
    return 0;
}
