// The X11 back-end, checked against a private Xvfb server that the test
// starts on a free display number and stops afterwards.
#include "platform/gl/EAGL.h"
#include "support/RequiredTool.h"
#include "support/Xvfb.h"

#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace platform;

TEST(X11Backend, PresentsIntoAWindowOnTheXServer) {
    nimbotest::XvfbServer server;
    NIMBO_REQUIRE_TOOL(server.start(), "Xvfb");
    setenv("DISPLAY", server.display().c_str(), 1);
    ASSERT_TRUE(GLDisplay::preferBackend(GLBackendKind::X11));
    GLDisplay* display = GLDisplay::shared();
    ASSERT_NE(display, nullptr) << GLDisplay::lastError();
    ASSERT_EQ(display->kind(), GLBackendKind::X11);

    auto ctx = EAGLContext::create(kEAGLRenderingAPIOpenGLES2);
    ASSERT_TRUE(ctx);
    ASSERT_TRUE(EAGLContext::setCurrentContext(ctx));
    {
        EAGLLayer layer;
        layer.setBounds(32, 24);
        layer.setContentsScale(2);
        GLuint fbo = 0, color = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glGenRenderbuffers(1, &color);
        glBindRenderbuffer(GL_RENDERBUFFER, color);
        ASSERT_TRUE(ctx->renderbufferStorage(GL_RENDERBUFFER, &layer));
        EXPECT_NE(layer.x11Window(), 0u);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

        glViewport(0, 0, 64, 48);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 24, 64, 24);  // upper half in GL coordinates
        glClearColor(1, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        ASSERT_TRUE(ctx->presentRenderbuffer(GL_RENDERBUFFER));

        std::vector<std::uint8_t> px;
        int w = 0, h = 0;
        ASSERT_TRUE(layer.readPresentedPixels(px, w, h));
        ASSERT_EQ(w, 64);
        ASSERT_EQ(h, 48);
        auto at = [&](int x, int y) { return &px[(static_cast<std::size_t>(y) * w + x) * 4]; };
        EXPECT_EQ(at(5, 5)[0], 255);  // top of the window: yellow
        EXPECT_EQ(at(5, 5)[1], 255);
        EXPECT_EQ(at(5, 5)[2], 0);
        EXPECT_EQ(at(5, 40)[0], 0);  // bottom: blue
        EXPECT_EQ(at(5, 40)[2], 255);

        if (const char* shot = std::getenv("NIMBO_X11_SCREENSHOT_HOLD")) {
            // Manual check: keeps the window up so a screenshot can be taken.
            sleep(static_cast<unsigned>(std::atoi(shot)));
        }
    }
    EAGLContext::setCurrentContext(nullptr);
}
