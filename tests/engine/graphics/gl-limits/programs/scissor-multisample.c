/* A plain OpenGL ES 3 program on EGL (surfaceless, no window, no engine code)
 * that does what a WebGL page with an antialiased canvas does when it
 * scissors a draw to one pixel: a 16 x 16 framebuffer with a 4x multisampled
 * colour renderbuffer, the scissor box moved along the diagonal, one pixel at
 * a time, each time either a clear or a quad drawn over the whole viewport,
 * then a resolve with glBlitFramebuffer into a single-sampled renderbuffer
 * and a read-back of every pixel.
 *
 * Usage: scissor-multisample clear|draw
 *
 * Prints "renderer <GL_RENDERER>", then one line per pixel that is not what
 * the scissor box allows (green on the diagonal, transparent black beside
 * it): "pixel X Y R G B A", then "wrong N" (the count of such pixels) and
 * "samples S" (the samples GL gave the renderbuffer). Exit status 0 when it
 * ran, 1 when GL could not be set up (the reason on standard error). */
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <stdio.h>
#include <string.h>

enum { SIZE = 16 };

static int fail(const char* what) {
    fprintf(stderr, "scissor-multisample: %s (EGL 0x%x, GL 0x%x)\n", what, (unsigned)eglGetError(),
            (unsigned)glGetError());
    return 1;
}

static EGLDisplay openDisplay(void) {
    PFNEGLGETPLATFORMDISPLAYEXTPROC platformDisplay =
        (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    EGLDisplay display = EGL_NO_DISPLAY;
    if (platformDisplay)
        display = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, NULL);
    if (display == EGL_NO_DISPLAY)
        display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    return display;
}

static GLuint compile(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, NULL);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    return ok ? shader : 0;
}

int main(int argc, char** argv) {
    const int draw = argc > 1 && strcmp(argv[1], "draw") == 0;
    if (argc < 2 || (!draw && strcmp(argv[1], "clear") != 0)) {
        fprintf(stderr, "usage: scissor-multisample clear|draw\n");
        return 2;
    }
    EGLDisplay display = openDisplay();
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, NULL, NULL))
        return fail("no EGL display");
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE,
                                       EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1)
        return fail("no OpenGL ES 3 config");
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT)
        return fail("no OpenGL ES 3 context");
    /* Everything is drawn into framebuffer objects: no surface is needed. */
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
        return fail("context not made current");
    printf("renderer %s\n", (const char*)glGetString(GL_RENDERER));

    GLuint renderbuffers[2], framebuffers[2];
    glGenRenderbuffers(2, renderbuffers);
    glGenFramebuffers(2, framebuffers);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_RGBA8, SIZE, SIZE);
    GLint samples = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &samples);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers[0]);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return fail("multisampled framebuffer incomplete");
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, SIZE, SIZE);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[1]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers[1]);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return fail("resolve framebuffer incomplete");

    /* A quad over the whole viewport in one colour, as the page draws. */
    const GLuint vertexShader =
        compile(GL_VERTEX_SHADER, "#version 300 es\n"
                                  "in vec2 position;\n"
                                  "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n");
    const GLuint fragmentShader = compile(GL_FRAGMENT_SHADER, "#version 300 es\n"
                                                              "precision mediump float;\n"
                                                              "uniform vec4 color;\n"
                                                              "out vec4 fragColor;\n"
                                                              "void main() { fragColor = color; }\n");
    if (!vertexShader || !fragmentShader)
        return fail("shaders refused");
    GLuint program = glCreateProgram();
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    glBindAttribLocation(program, 0, "position");
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked)
        return fail("program not linked");
    glUseProgram(program);
    glUniform4f(glGetUniformLocation(program, "color"), 0, 1, 0, 1);
    static const GLfloat quad[] = {1, 1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1};
    GLuint buffer;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, NULL);

    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[0]);
    glViewport(0, 0, SIZE, SIZE);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    for (int i = 0; i < SIZE; ++i) {
        glScissor(i, i, 1, 1);
        if (draw) {
            glDrawArrays(GL_TRIANGLES, 0, 6);
        } else {
            glClearColor(0, 1, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
    }
    glDisable(GL_SCISSOR_TEST);

    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[0]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[1]);
    glBlitFramebuffer(0, 0, SIZE, SIZE, 0, 0, SIZE, SIZE, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[1]);
    static unsigned char pixels[SIZE * SIZE * 4];
    glReadPixels(0, 0, SIZE, SIZE, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    if (glGetError() != GL_NO_ERROR)
        return fail("GL error");

    int wrong = 0;
    for (int y = 0; y < SIZE; ++y) {
        for (int x = 0; x < SIZE; ++x) {
            const unsigned char* p = pixels + (y * SIZE + x) * 4;
            const int inBox = x == y;
            const int right = inBox ? p[0] == 0 && p[1] == 255 && p[2] == 0 && p[3] == 255
                                    : p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0;
            if (!right) {
                ++wrong;
                printf("pixel %d %d %d %d %d %d\n", x, y, p[0], p[1], p[2], p[3]);
            }
        }
    }
    printf("wrong %d\nsamples %d\n", wrong, samples);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    eglTerminate(display);
    return 0;
}
