// Layout of the engine views, resizes reaching the script, and touches
// travelling from pointer events through the view tree to onTouch.
#include "engine/host/NimboEAGLView.h"
#include "engine/host/NimboRTRootView.h"
#include "engine/host/views/NimboConsoleButton.h"
#include "engine/host/views/NimboConsoleView.h"
#include "engine/host/views/ScreenAdapter.h"
#include "engine/runtime/api/RuntimeApi.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "engine/runtime/touch/TouchSystem.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/gl/GLDisplay.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIWindow.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

using namespace nimbo;
using platform::CGPoint;
using platform::CGRect;

namespace {

// Real GL, headless, for the contexts made here.
const bool kHeadless = platform::GLDisplay::preferBackend(platform::GLBackendKind::Headless);

// A portrait 375 x 812 screen at scale 2 in a window with the given insets.
class ViewsFixture : public ::testing::Test {
protected:
    // The screen and the application object are shared by the whole process. Bounds and scale are
    // saved before they are overwritten so that TearDown() can put them back for other tests.
    void SetUp() override {
        platform::RunLoop::main().bindToCurrentThread();
        auto& screen = platform::UIScreen::mainScreen();
        savedBounds_ = screen.bounds();
        savedScale_ = screen.scale();
        screen.setBounds(CGRect(0, 0, 375, 812));
        screen.setScale(2);
        platform::UIApplication::sharedApplication().setStatusBarOrientation(
            platform::UIInterfaceOrientationPortrait);
        // ScreenAdapter keeps its facts statically, so without a reset the cutout or size found by
        // an earlier test could show up here.
        ScreenAdapter::resetScreenFacts();
        window = std::make_shared<platform::UIWindow>(CGRect(0, 0, 375, 812));
        window->makeKeyAndVisible();
    }

    void TearDown() override {
        // root is null if a test stopped before makeRoot(). A test may also have destroyed it
        // already, so destroy() has to bear a second call.
        if (root)
            root->destroy();
        root.reset();
        window->setHidden(true);
        window.reset();
        platform::UIApplication::sharedApplication().setStatusBarOrientation(
            platform::UIInterfaceOrientationPortrait);
        platform::UIScreen::mainScreen().setBounds(savedBounds_);
        platform::UIScreen::mainScreen().setScale(savedScale_);
        ScreenAdapter::resetScreenFacts();
    }

    // Insets, window size and orientation must be set before this call if the first layout is to
    // use them. The notch flag is likewise set before the root joins the window. With notch false
    // the container keeps clear of the notch; with true it extends under it.
    void makeRoot(bool notch = false) {
        root = std::make_shared<NimboRTRootView>();
        root->init();
        root->setNotch(notch);
        window->addSubview(root);
        // Runs the waiting layout now, so the caller can read frames straight away.
        platform::UIView::runPendingLayout();
    }

    std::shared_ptr<platform::UIWindow> window;
    std::shared_ptr<NimboRTRootView> root;
    CGRect savedBounds_;
    double savedScale_ = 2;
};

struct LayoutCase {
    const char* name;
    // The raw orientation value; in UIKit's numbering 1 is portrait, 3 landscape right and 4
    // landscape left.
    int orientation;
    platform::UIEdgeInsets insets;
    // Passed to setNotch(): true lets the container lie under the notch.
    bool notch;
    // Expected container frame in points, after the insets have been applied.
    CGRect container;
    bool cutout;
    double cutoutHeight;
};

class Layout : public ViewsFixture, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Layout, ContainerFollowsTheSafeArea) {
    const LayoutCase& c = GetParam();
    bool landscape = c.orientation == platform::UIInterfaceOrientationLandscapeLeft ||
                     c.orientation == platform::UIInterfaceOrientationLandscapeRight;
    // The fixture starts out portrait, so screen and window are both turned to 812 x 375 before
    // the root exists.
    if (landscape) {
        platform::UIScreen::mainScreen().setBounds(CGRect(0, 0, 812, 375));
        window->setFrame(CGRect(0, 0, 812, 375));
    }
    platform::UIApplication::sharedApplication().setStatusBarOrientation(c.orientation);
    window->setSafeAreaInsets(c.insets);
    makeRoot(c.notch);
    EXPECT_EQ(root->containerViewFrame(), c.container);
    EXPECT_EQ(root->containerView()->frame(), c.container);
    // The GL view fills the container and is placed in the container's own coordinates, so its
    // origin stays at 0,0 even when the container starts at 44.
    EXPECT_EQ(root->getGLView()->frame(), CGRect(0, 0, c.container.size.width, c.container.size.height));
    EXPECT_EQ(ScreenAdapter::hasCutout(), c.cutout);
    EXPECT_DOUBLE_EQ(ScreenAdapter::getCutoutHeight(), c.cutoutHeight);
    EXPECT_DOUBLE_EQ(ScreenAdapter::getCutoutWidth(), 0);
    // Expected in the landscape cases too: the reported width is the short side and the height the
    // long side, whatever the orientation.
    EXPECT_DOUBLE_EQ(ScreenAdapter::getScreenWidth(), 375);
    EXPECT_DOUBLE_EQ(ScreenAdapter::getScreenHeight(), 812);
}

// Insets are top, left, bottom, right. Avoiding the notch in portrait moves the top to 44 and
// leaves 812 - 44 = 768; the bottom 34 is not taken off. In landscape one side alone gives way:
// orientation 3 starts at x = 44, orientation 4 stays at 0, and both are 812 - 44 = 768 wide with
// the bottom 21 ignored. A top inset of 20 with no bottom inset leaves the full screen. A cutout
// is reported only in the case where the container lies under the notch.
INSTANTIATE_TEST_SUITE_P(
    Screens, Layout,
    ::testing::Values(
        LayoutCase{"no_insets", 1, {}, false, CGRect(0, 0, 375, 812), false, 0},
        LayoutCase{"portrait_notch_avoided", 1, {44, 0, 34, 0}, false, CGRect(0, 44, 375, 768), false, 0},
        LayoutCase{"portrait_under_notch", 1, {44, 0, 34, 0}, true, CGRect(0, 0, 375, 812), true, 44},
        LayoutCase{"top_inset_only_is_no_notch", 1, {20, 0, 0, 0}, false, CGRect(0, 0, 375, 812), false, 0},
        LayoutCase{"landscape_notch_left", 3, {0, 44, 21, 44}, false, CGRect(44, 0, 768, 375), false, 0},
        LayoutCase{"landscape_notch_right", 4, {0, 44, 21, 44}, false, CGRect(0, 0, 768, 375), false, 0}),
    [](const auto& info) { return info.param.name; });

TEST_F(ViewsFixture, ChildViewsFollowTheContainer) {
    window->setSafeAreaInsets({44, 0, 34, 0});
    makeRoot(false);
    auto early = std::make_shared<platform::UIView>();
    root->addChildView(early);
    // The child takes the container's size, 812 - 44 = 768 high, but sits at 0,0 because its frame
    // is relative to the container.
    EXPECT_EQ(early->frame(), CGRect(0, 0, 375, 768));
    // No runPendingLayout() follows, so the new frames must be in place without it, for the child
    // added earlier as well as for the later one.
    root->setNotch(true); // the container grows under the notch
    auto late = std::make_shared<platform::UIView>();
    root->addChildView(late);
    EXPECT_EQ(early->frame(), CGRect(0, 0, 375, 812));
    EXPECT_EQ(late->frame(), CGRect(0, 0, 375, 812));
    // The GL view plus the two children. Index 0 is the bottom of the stack, so a child must never
    // be inserted below the GL view.
    ASSERT_EQ(root->containerView()->subviews().size(), 3u);
    EXPECT_EQ(root->containerView()->subviews()[0].get(),
              root->getGLView().get()); // children above the GL view
}

TEST_F(ViewsFixture, RotationLaysOutAgain) {
    makeRoot();
    // The bounds change first, so they are already landscape when the orientation change is
    // announced. Unlike in the Layout test the window's frame is left alone; the root still has to
    // become 812 x 375.
    platform::UIScreen::mainScreen().setBounds(CGRect(0, 0, 812, 375));
    platform::UIApplication::sharedApplication().setStatusBarOrientation(
        platform::UIInterfaceOrientationLandscapeRight);
    EXPECT_EQ(root->frame(), CGRect(0, 0, 812, 375));
    EXPECT_EQ(root->containerViewFrame(), CGRect(0, 0, 812, 375));
    EXPECT_EQ(root->getGLView()->frame(), CGRect(0, 0, 812, 375));
}

TEST_F(ViewsFixture, KeyboardOffsetMovesContainerAndRestores) {
    makeRoot();
    // The container starts at y = 0 here, so an offset of -100 is also its expected position.
    root->offsetForKeyBoard(-100, true);
    EXPECT_EQ(root->containerView()->frame().origin.y, -100);
    // The flag decides, not the number: the same -100 with false brings back the laid-out frame
    // instead of moving the container again.
    root->offsetForKeyBoard(-100, false);
    EXPECT_EQ(root->containerView()->frame(), root->containerViewFrame());
}

TEST_F(ViewsFixture, ConsoleButtonOnceInTheCornerTogglesAndDrags) {
    makeRoot();
    auto console = std::make_shared<NimboConsoleView>();
    root->jsConsoleCreateButton(console);
    auto button = root->jsConsoleButton();
    ASSERT_TRUE(button);
    root->jsConsoleCreateButton(std::make_shared<NimboConsoleView>()); // second time: nothing
    EXPECT_EQ(root->jsConsoleButton(), button);
    EXPECT_EQ(root->jsConsoleView(), console);
    EXPECT_TRUE(console->isHidden());
    EXPECT_EQ(console->frame(), root->bounds());
    EXPECT_EQ(button->title(), "JSConsole");
    // The button's own size is read from its frame, so the checks fix just the margins: 25 from
    // the right edge and 15 from the bottom of the 375 x 812 screen.
    const CGRect f = button->frame();
    EXPECT_DOUBLE_EQ(f.origin.x, 375 - f.size.width - 25);
    EXPECT_DOUBLE_EQ(f.origin.y, 812 - f.size.height - 15);

    // A tap on the button shows the console; the game never hears of it.
    auto& input = platform::UITouchInput::shared();
    // Without insets the container starts at the window's origin, so the button's frame can be
    // used as window points. The point lies 5 in from the button's top left corner.
    CGPoint inside{f.origin.x + 5, f.origin.y + 5};
    input.pointerDown(1, window.get(), inside, 1.0);
    input.pointerUp(1, inside, 1.1);
    EXPECT_FALSE(console->isHidden());
    // A drag moves it and does not toggle.
    input.pointerDown(1, window.get(), inside, 2.0);
    // The drag starts on the button, which has not moved yet, and the button must follow by the
    // same -30, -40. The console was opened by the tap before, so a wrong toggle at the end of the
    // drag would hide it and be noticed.
    input.pointerMoved(1, {inside.x - 30, inside.y - 40}, 2.1);
    input.pointerUp(1, {inside.x - 30, inside.y - 40}, 2.2);
    EXPECT_DOUBLE_EQ(button->frame().origin.x, f.origin.x - 30);
    EXPECT_DOUBLE_EQ(button->frame().origin.y, f.origin.y - 40);
    EXPECT_FALSE(console->isHidden());

    // Two posts under the same name, one from this console and one without a sender. Only the
    // first may be recorded, and its value is kept as the text it came in.
    platform::NotificationCenter::defaultCenter().postText(
        NimboConsoleView::kNotification, console.get(), {{"op", "addLog"}, {"value", "{\"type\":\"log\"}"}});
    platform::NotificationCenter::defaultCenter().postText(NimboConsoleView::kNotification, nullptr,
                                                           {{"op", "addLog"}, {"value", "other sender"}});
    ASSERT_EQ(console->records().size(), 1u);
    EXPECT_EQ(console->records()[0], "{\"type\":\"log\"}");
}

struct HitCase {
    const char* name;
    CGPoint point;
    const char* hit; // tag name of the expected view
};

class HitTest : public ::testing::TestWithParam<HitCase> {};

TEST_P(HitTest, DeepestTouchableView) {
    auto rootView = std::make_shared<platform::UIView>(CGRect(0, 0, 100, 100));
    auto a = std::make_shared<platform::UIView>(CGRect(10, 10, 50, 50));
    // The frame is relative to its parent: 5,5 inside a view at 10,10 covers 15 to 25 in root
    // coordinates, so the point 17,17 lands in it.
    auto aa = std::make_shared<platform::UIView>(CGRect(5, 5, 10, 10));
    auto hidden = std::make_shared<platform::UIView>(CGRect(0, 0, 100, 20));
    auto inert = std::make_shared<platform::UIView>(CGRect(70, 70, 20, 20));
    rootView->setTag(1);
    a->setTag(2);
    aa->setTag(3);
    hidden->setTag(4);
    inert->setTag(5);
    hidden->setHidden(true);
    inert->setUserInteractionEnabled(false);
    rootView->addSubview(a);
    a->addSubview(aa);
    // Added after the view with tag 2, and therefore above it. Its area includes 12,12, so that
    // point reaches tag 2 only if hidden views are passed over.
    rootView->addSubview(hidden);
    rootView->addSubview(inert);
    platform::UIView* hit = platform::hitTest(rootView.get(), GetParam().point);
    std::string got = hit ? std::to_string(hit->tag()) : "none";
    EXPECT_EQ(got, GetParam().hit);
}

// At 40,40 the point is inside tag 2 but outside its child, so the parent is hit. At 75,75 the
// view with interaction turned off is skipped and the root behind it, tag 1, answers. Points
// beyond the root's 100 x 100 area give a null result, shown as "none".
INSTANTIATE_TEST_SUITE_P(Views, HitTest,
                         ::testing::Values(HitCase{"nested", {17, 17}, "3"}, HitCase{"parent", {40, 40}, "2"},
                                           HitCase{"hidden_skipped", {12, 12}, "2"},
                                           HitCase{"inert_skipped", {75, 75}, "1"},
                                           HitCase{"outside", {150, 5}, "none"},
                                           HitCase{"negative", {-1, 5}, "none"}),
                         [](const auto& info) { return info.param.name; });

// The views with a running context and script.
class ViewsWithScript : public ViewsFixture {
protected:
    // The API, the pixel ratio and the home directory are in place before the context is made and
    // initialised. The root comes after the context, and its GL view is linked to the context
    // last.
    void SetUp() override {
        (void)kHeadless;
        ViewsFixture::SetUp();
        installRuntimeApi();
        TouchSystem::setPixelRatioSource([] { return 2.0f; });
        platform::Sandbox::setHome(home.path());
        context = std::make_unique<iOSNativeContext>();
        context->init();
        makeRoot();
        // The view is given a raw pointer while the fixture keeps ownership, so the link has to be
        // cut before the context is released.
        root->getGLView()->setCtx(context.get());
    }
    void TearDown() override {
        // The context is released before the base TearDown() destroys the root, so the view must
        // let go of it first.
        root->getGLView()->setCtx(nullptr);
        // The touch input is shared between tests, so pointers left down by a test that stopped
        // halfway are ended here. The view is already detached from the context by now.
        platform::UITouchInput::shared().cancelAll(0);
        context->stop(false);
        context.reset();
        TouchSystem::setPixelRatioSource(nullptr);
        RuntimeOptions::clear();
        // Comes last because it destroys the root and the window, which the steps above still use.
        ViewsFixture::TearDown();
    }
    // Every result comes back as text, so a script number such as 7 is compared with "7". The
    // holder stays in scope until the string has been built, and a null value is returned as
    // "undefined".
    std::string eval(const std::string& source) {
        auto* engine = context->scriptEngine.get();
        NativeValueHolder result(engine->evaluateScript(source.c_str(), "views.js"));
        JSValueRef v = NativeValue::toJSValue(engine->context(), result.value);
        return v ? JSUtil::toStdString(engine->context(), v) : "undefined";
    }
    nimbotest::TempDir home;
    std::unique_ptr<iOSNativeContext> context;
};

TEST_F(ViewsWithScript, ResizeReportedWhenEitherSideChanges) {
    // The handler is installed after makeRoot(), so the first layout at 375 x 812 is not in the
    // list. Sizes are reported in points: the screen scale of 2 does not double them.
    eval("var sizes = []; nimbo_native.onResize = function (w, h) { sizes.push(w + 'x' + h); };");
    auto gl = root->getGLView();
    gl->setFrame(CGRect(0, 0, 375, 700));     // height only
    gl->setFrame(CGRect(0, 0, 812, 375));     // both
    gl->setFrame(CGRect(0, 0, 812, 375));     // same: nothing
    // 812.4 x 375.2 comes to the same 812 x 375 in whole numbers, so the list stays at two
    // entries.
    gl->setFrame(CGRect(0, 0, 812.4, 375.2)); // same whole numbers: nothing
    EXPECT_EQ(eval("sizes.join()"), "375x700,812x375");
}

TEST_F(ViewsWithScript, PointerEventsReachOnTouchInCanvasPoints) {
    eval(R"(var seen = [];
        nimbo_native.onTouch = function (type, ids, xs, ys) { seen.push(type + ':' + ids + ':' + xs + ':' + ys); };)");
    auto& input = platform::UITouchInput::shared();
    input.pointerDown(7, window.get(), {100, 200}, 5.0);
    input.pointerMoved(7, {110, 200}, 5.1);
    input.pointerUp(7, {110, 201}, 5.2);
    input.pointerDown(8, window.get(), {10, 10}, 6.0);
    input.pointerDown(9, window.get(), {20, 20}, 6.0);
    input.cancelAll(6.1);
    // Types seen here are 0 for down, 2 for move, 1 for up and 3 for cancel. The second field is a
    // small touch id, not the pointer number: pointer 7 gets 0, and once it is up pointer 8 gets 0
    // again while 9, down at the same time, gets 1. cancelAll() reports each touch in a call of
    // its own, which makes seven calls in total.
    EXPECT_EQ(eval("seen.join('|')"),
              "0:0:100:200|2:0:110:200|1:0:110:201|0:0:10:10|0:1:20:20|3:0:10:10|3:1:20:20");
    // Moves and ups of pointers that are not down are ignored.
    input.pointerMoved(42, {1, 1}, 7.0);
    input.pointerUp(42, {1, 1}, 7.0);
    EXPECT_EQ(eval("seen.length"), "7");
}

TEST_F(ViewsWithScript, DestroyedViewTakesNoTouches) {
    eval("var seen = 0; nimbo_native.onTouch = function () { seen++; };");
    // The context and the handler stay alive, so a count of 0 shows that the destroyed view passes
    // nothing on, not that the script has gone. TearDown() still asks this root for its GL view,
    // so that has to remain available after destroy().
    root->destroy();
    auto& input = platform::UITouchInput::shared();
    input.pointerDown(1, window.get(), {50, 50}, 1.0);
    input.pointerUp(1, {50, 50}, 1.1);
    EXPECT_EQ(eval("seen"), "0");
}

} // namespace
