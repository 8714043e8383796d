// The views composited over the game's drawable on the headless back-end
// (Mesa's surfaceless platform), as the pixels of each present show them.
#include "platform/uikit/UILabel.h"
#include "platform/uikit/x11/UIOverlayHost.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(UIOverlayHost, HeadlessPresentsShowTheViewsOverTheGameAndUploadOnlyChanges) {
    ASSERT_TRUE(GLDisplay::preferBackend(GLBackendKind::Headless));
    ASSERT_NE(GLDisplay::shared(), nullptr) << GLDisplay::lastError();
    auto window = std::make_shared<UIWindow>(CGRect(0, 0, 100, 50));
    window->makeKeyAndVisible();
    auto badge = std::make_shared<UIView>(CGRect(0, 0, 50, 25));
    badge->setBackgroundColor(UIColor::rgb(1, 0, 0, 0.5));
    window->addSubview(badge);

    auto ctx = EAGLContext::create(kEAGLRenderingAPIOpenGLES2);
    ASSERT_TRUE(ctx);
    ASSERT_TRUE(EAGLContext::setCurrentContext(ctx));
    EAGLLayer layer;
    layer.setBounds(100, 50);
    layer.setContentsScale(2);
    UIOverlayHost host(window, &layer, false);
    EXPECT_DOUBLE_EQ(host.pointsPerPixel(), 0.5);
    host.pump();
    EXPECT_FALSE(host.isAttached());
    GLuint fbo = 0, color = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGenRenderbuffers(1, &color);
    glBindRenderbuffer(GL_RENDERBUFFER, color);
    ASSERT_TRUE(ctx->renderbufferStorage(GL_RENDERBUFFER, &layer));
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    auto frame = [&] {
        glViewport(0, 0, 200, 100);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ASSERT_TRUE(ctx->presentRenderbuffer(GL_RENDERBUFFER));
        ASSERT_TRUE(layer.readPresentedPixels(px, w, h));
    };
    auto at = [&](int x, int y) { return &px[(static_cast<std::size_t>(y) * w + x) * 4]; };
    frame();
    ASSERT_EQ(w, 200);
    // Half-transparent red over blue in the top-left quarter (top row first),
    // the game alone elsewhere; a tolerance of 2 levels for rounding.
    EXPECT_NEAR(at(10, 10)[0], 128, 2);
    EXPECT_NEAR(at(10, 10)[2], 127, 2);
    EXPECT_EQ(at(150, 80)[0], 0);
    EXPECT_EQ(at(150, 80)[2], 255);
    EXPECT_EQ(layer.overlayUploads(), 1u);
    frame();
    EXPECT_EQ(layer.overlayUploads(), 1u);

    badge->setFrame(CGRect(50, 25, 50, 25));
    frame();
    EXPECT_EQ(layer.overlayUploads(), 2u);
    EXPECT_EQ(at(10, 10)[0], 0);
    EXPECT_NEAR(at(150, 80)[0], 128, 2);

    // A hidden window shows no overlay at all.
    window->setHidden(true);
    frame();
    EXPECT_EQ(at(150, 80)[0], 0);
    EAGLContext::setCurrentContext(nullptr);
}
