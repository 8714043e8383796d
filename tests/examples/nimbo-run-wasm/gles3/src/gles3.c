// A small OpenGL ES 3 program as games compiled for the web are: it asks its
// canvas for a WebGL 2 context, draws sixteen squares in one instanced draw
// from a vertex array, each square coloured by one slice of a 3D texture
// under a tint from a uniform block, into a framebuffer with two colour
// attachments at once (glDrawBuffers), and shows both attachments side by
// side on its canvas, every frame. It prints what a test compares: the GL
// version the context reports, the framebuffer's state, texels of both
// attachments read back and the GL error; "drawn" once the picture stands.
#include <GLES3/gl3.h>
#include <emscripten.h>
#include <emscripten/html5.h>
#include <stdio.h>

enum { kTarget = 256, kVolume = 4, kInstances = 16 };

static GLuint sceneProgram, showProgram, sceneVao, showVao, target, attachments[2], volume, blocks;
static int frames;

static const char* kSceneVertex = "#version 300 es\n"
                                  "layout(location = 0) in vec2 corner;\n"
                                  "layout(location = 1) in vec2 offset;\n"
                                  "layout(location = 2) in float slice;\n"
                                  "layout(std140) uniform Scene { vec4 tint; vec2 size; float slices; };\n"
                                  "out vec3 uvw;\n"
                                  "void main() {\n"
                                  "  uvw = vec3(corner, (slice + 0.5) / slices);\n"
                                  "  gl_Position = vec4(offset + corner * size, 0.0, 1.0);\n"
                                  "}\n";
static const char* kSceneFragment = "#version 300 es\n"
                                    "precision highp float;\n"
                                    "precision highp sampler3D;\n"
                                    "uniform sampler3D volume;\n"
                                    "layout(std140) uniform Scene { vec4 tint; vec2 size; float slices; };\n"
                                    "in vec3 uvw;\n"
                                    "layout(location = 0) out vec4 colour;\n"
                                    "layout(location = 1) out vec4 negative;\n"
                                    "void main() {\n"
                                    "  vec4 texel = texture(volume, uvw);\n"
                                    "  colour = texel * tint;\n"
                                    "  negative = vec4(vec3(1.0) - texel.rgb, 1.0);\n"
                                    "}\n";
// The canvas shows one attachment in each half, each framed by the border
// the second uniform block (a range of the same buffer) sets.
static const char* kShowVertex = "#version 300 es\n"
                                 "layout(location = 0) in vec2 corner;\n"
                                 "out vec2 uv;\n"
                                 "void main() {\n"
                                 "  uv = corner;\n"
                                 "  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);\n"
                                 "}\n";
static const char* kShowFragment = "#version 300 es\n"
                                   "precision highp float;\n"
                                   "uniform sampler2D picture;\n"
                                   "layout(std140) uniform Show { vec4 border; float width; };\n"
                                   "in vec2 uv;\n"
                                   "out vec4 colour;\n"
                                   "void main() {\n"
                                   "  vec2 edge = min(uv, vec2(1.0) - uv);\n"
                                   "  colour = min(edge.x, edge.y) < width ? border : texture(picture, uv);\n"
                                   "}\n";

static GLuint compile(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, NULL);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[512];
        glGetShaderInfoLog(shader, sizeof log, NULL, log);
        printf("shader: %s\n", log);
    }
    return shader;
}

static GLuint link(const char* vertex, const char* fragment) {
    GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, vertex));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, fragment));
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[512];
        glGetProgramInfoLog(program, sizeof log, NULL, log);
        printf("program: %s\n", log);
    }
    return program;
}

static void setUp(void) {
    sceneProgram = link(kSceneVertex, kSceneFragment);
    showProgram = link(kShowVertex, kShowFragment);

    // Texel (x, y, z) of the volume: x, y and z in thirds of red, green
    // and blue.
    unsigned char texels[kVolume * kVolume * kVolume * 4];
    for (int z = 0; z < kVolume; z++)
        for (int y = 0; y < kVolume; y++)
            for (int x = 0; x < kVolume; x++) {
                unsigned char* t = &texels[((z * kVolume + y) * kVolume + x) * 4];
                t[0] = (unsigned char)(x * 85);
                t[1] = (unsigned char)(y * 85);
                t[2] = (unsigned char)(z * 85);
                t[3] = 255;
            }
    glGenTextures(1, &volume);
    glBindTexture(GL_TEXTURE_3D, volume);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, kVolume, kVolume, kVolume, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);

    // The squares: a unit square drawn through indices, placed by each
    // instance's offset (on whole pixels of the target) and coloured by its
    // slice of the volume.
    static const GLfloat corners[] = {0, 0, 1, 0, 1, 1, 0, 1};
    static const GLushort indices[] = {0, 1, 2, 0, 2, 3};
    GLfloat instances[kInstances * 3];
    for (int i = 0; i < kInstances; i++) {
        instances[i * 3 + 0] = -1.0f + 0.5f * (float)(i % 4) + 0.0625f;
        instances[i * 3 + 1] = -1.0f + 0.5f * (float)(i / 4) + 0.0625f;
        instances[i * 3 + 2] = (float)((i + i / 4) % kVolume);
    }
    GLuint buffers[4];
    glGenBuffers(4, buffers);
    glGenVertexArrays(1, &sceneVao);
    glBindVertexArray(sceneVao);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, 0);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ARRAY_BUFFER, sizeof instances, instances, GL_STATIC_DRAW);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 3 * sizeof(GLfloat), 0);
    glVertexAttribDivisor(1, 1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, 3 * sizeof(GLfloat), (const void*)(2 * sizeof(GLfloat)));
    glVertexAttribDivisor(2, 1);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);

    // The whole-screen square of the second pass, in a vertex array of its
    // own (the first keeps its state).
    glGenVertexArrays(1, &showVao);
    glBindVertexArray(showVao);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2]);
    glBindVertexArray(0);

    // Both blocks in one buffer: the scene's at its start, the showing
    // pass's at the first offset past it that a range may start at.
    GLint blockAlign = 0;
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &blockAlign);
    const GLfloat scene[8] = {1.0f, 0.8f, 1.0f, 1.0f, 0.375f, 0.375f, (GLfloat)kVolume, 0};
    const GLfloat border[8] = {1.0f, 0.75f, 0.25f, 1.0f, 0.03125f, 0, 0, 0};
    const GLint showAt = ((GLint)sizeof scene + blockAlign - 1) / blockAlign * blockAlign;
    unsigned char data[1024] = {0};
    __builtin_memcpy(data, scene, sizeof scene);
    __builtin_memcpy(data + showAt, border, sizeof border);
    blocks = buffers[3];
    glBindBuffer(GL_UNIFORM_BUFFER, blocks);
    glBufferData(GL_UNIFORM_BUFFER, showAt + sizeof border, data, GL_STATIC_DRAW);
    glUniformBlockBinding(sceneProgram, glGetUniformBlockIndex(sceneProgram, "Scene"), 0);
    glUniformBlockBinding(showProgram, glGetUniformBlockIndex(showProgram, "Show"), 1);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, blocks);
    glBindBufferRange(GL_UNIFORM_BUFFER, 1, blocks, showAt, sizeof border);

    glUseProgram(sceneProgram);
    glUniform1i(glGetUniformLocation(sceneProgram, "volume"), 0);
    glUseProgram(showProgram);
    glUniform1i(glGetUniformLocation(showProgram, "picture"), 1);

    glGenTextures(2, attachments);
    glGenFramebuffers(1, &target);
    glBindFramebuffer(GL_FRAMEBUFFER, target);
    for (int i = 0; i < 2; i++) {
        glBindTexture(GL_TEXTURE_2D, attachments[i]);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kTarget, kTarget);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, attachments[i], 0);
    }
    const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(2, both);
    printf("framebuffer %s\n",
           glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE ? "complete" : "incomplete");
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

static void drawScene(void) {
    glBindFramebuffer(GL_FRAMEBUFFER, target);
    glViewport(0, 0, kTarget, kTarget);
    const GLfloat ground[4] = {0.2f, 0.2f, 0.4f, 1.0f}, dark[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glClearBufferfv(GL_COLOR, 0, ground);
    glClearBufferfv(GL_COLOR, 1, dark);
    glUseProgram(sceneProgram);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_3D, volume);
    glBindVertexArray(sceneVao);
    glDrawElementsInstanced(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, 0, kInstances);
    glBindVertexArray(0);
}

// Texel (x, y) of attachment `which`, read back from the target.
static void printTexel(int which, int x, int y) {
    unsigned char px[4] = {0};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target);
    glReadBuffer(GL_COLOR_ATTACHMENT0 + which);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    printf("attachment %d at %d,%d: %d %d %d %d\n", which, x, y, px[0], px[1], px[2], px[3]);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

static void show(void) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(showProgram);
    glActiveTexture(GL_TEXTURE1);
    glBindVertexArray(showVao);
    for (int i = 0; i < 2; i++) {
        glViewport(i * kTarget, 0, kTarget, kTarget);
        glBindTexture(GL_TEXTURE_2D, attachments[i]);
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, 0);
    }
    glBindVertexArray(0);
}

static void frame(void) {
    drawScene();
    if (frames == 0) {
        // The first square (slice 0) at its lower left and upper right
        // texels, the third (slice 2) in its middle, and the ground.
        printTexel(0, 20, 20);
        printTexel(0, 52, 52);
        printTexel(1, 20, 20);
        printTexel(1, 160, 40);
        printTexel(0, 4, 4);
        printTexel(1, 4, 4);
    }
    show();
    if (++frames == 3) {
        printf("error %d\n", (int)glGetError());
        printf("drawn\n");
    }
}

int main(void) {
    EmscriptenWebGLContextAttributes attrs;
    emscripten_webgl_init_context_attributes(&attrs);
    attrs.majorVersion = 2;
    attrs.minorVersion = 0;
    attrs.antialias = EM_FALSE;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_create_context("#canvas", &attrs);
    if (context <= 0) {
        printf("no WebGL 2 context (%d)\n", (int)context);
        return 0;
    }
    emscripten_webgl_make_context_current(context);
    printf("version %s\n", (const char*)glGetString(GL_VERSION));
    printf("shading %s\n", (const char*)glGetString(GL_SHADING_LANGUAGE_VERSION));
    setUp();
    emscripten_set_main_loop(frame, 0, 0);
    return 0;
}
