/*
 * Checks the shared view layer on a real window: toasts, the tab strip, navigation with its back
 * buttons and swipe, the return key, the loading bar, the loading caption and a self-measuring
 * label. The tests add views to the fixture's window or present on its root controller, then read
 * frames, colours and text back. Time passes only as the tests advance the driver, so fades and
 * timers are checked at chosen moments. Each test follows one sequence of steps, and later
 * expectations depend on the time already advanced.
 */
#include "ScreenTest.h"

#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIPhotoAlbum.h"
#include "platform/uikit/UIText.h"
#include "platform/uikit/UITextField.h"
#include "usercentre/core/ui/DNBaseVC.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/DNProgressViews.h"
#include "usercentre/core/ui/DNTab.h"
#include "usercentre/core/ui/HVNMessage.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace platform;

namespace {

// Adds a lookup of the toasts now on the window. The pointers it returns are not owning, so one
// must not be used after an advance long enough to remove its toast.
class UIBase : public uitest::ScreenTest {
protected:
    // Goes through the window's direct subviews in their order, so a later toast comes after an
    // earlier one: the tests take the newest with back() or by index.
    std::vector<UIView*> toasts() {
        std::vector<UIView*> out;
        for (const auto& sub : window->subviews())
            if (sub->accessibilityIdentifier() == HVNMessage::kToastId)
                out.push_back(sub.get());
        return out;
    }
};

TEST_F(UIBase, TopWindowIsTheFullScreenKeyWindowElseTheFrontMostFullScreenOne) {
    EXPECT_EQ(HVNWindowManager::topWindow(), window.get());
    // A small key window (a panel) is passed over for the full-screen one.
    auto panel = std::make_shared<UIWindow>(CGRect(0, 0, 100, 100));
    panel->makeKeyAndVisible();
    EXPECT_EQ(HVNWindowManager::topWindow(), window.get());
    // With the full-screen window hidden, the small key panel is the one left to find, so the same
    // call now gives the panel.
    window->setHidden(true);
    EXPECT_EQ(HVNWindowManager::topWindow(), panel.get());
    // Hides the panel and makes the fixture's window key again, so the panel does not remain the
    // key window when the test ends.
    panel->setHidden(true);
    window->makeKeyAndVisible();
}

TEST_F(UIBase, ShortToastIsOneLineTwentyWiderThanItsTextAndFadesAway) {
    HVNMessage::showMessage(std::string("登录成功"));
    ui->settle();
    auto boxes = toasts();
    ASSERT_EQ(boxes.size(), 1u);
    UIView* box = boxes[0];
    ASSERT_EQ(box->subviews().size(), 1u);
    auto* label = static_cast<UILabel*>(box->subviews()[0].get());
    EXPECT_EQ(label->text(), "登录成功");
    // Measured apart from the label, hence the tolerance of a whole point below; the box and label
    // sizes are compared with each other almost exactly.
    const double textWidth = HVNMessage::getWidthWithText(std::string("登录成功"), 0, 16);
    EXPECT_NEAR(box->frame().size.width, label->frame().size.width + 20, 1e-9);
    EXPECT_NEAR(label->frame().size.width, textWidth, 1.0);
    EXPECT_NEAR(box->frame().size.height, label->frame().size.height + 20, 1e-9);
    const CGRect w = window->bounds();
    EXPECT_NEAR(box->frame().origin.x, (w.size.width - box->frame().size.width) / 2, 1e-9);
    // Two thirds of the free height lie above the box. In a window 667 high, a box 40 high leaves
    // 627, so its top is at 418 and 209 remain below.
    EXPECT_NEAR(box->frame().origin.y, (w.size.height - box->frame().size.height) * 2 / 3, 1e-9);
    EXPECT_TRUE(ui->findByText("登录成功"));
    // At 1.3 s the toast is still in the window but already partly faded; at 2.4 s, after the next
    // advance, it is gone. The alpha must be read before that second advance, while the box still
    // exists.
    ui->advance(0.3 + 1.0);
    EXPECT_EQ(toasts().size(), 1u);
    EXPECT_LT(box->alpha(), 1.0);
    ui->advance(1.1);
    EXPECT_TRUE(toasts().empty());
}

TEST_F(UIBase, AOneLineToastIsWideEnoughForItsBoldText) {
    // Digits and Latin letters are wider in the toast's bold face than in
    // the regular one the width is first measured in.
    for (const char* text : {"密码不能少于6位", "用户名不少于6位", "Network 404 WWW"}) {
        SCOPED_TRACE(text);
        HVNMessage::showMessage(std::string(text));
        ui->settle();
        auto boxes = toasts();
        ASSERT_FALSE(boxes.empty());
        auto* label = static_cast<UILabel*>(boxes.back()->subviews()[0].get());
        EXPECT_EQ(label->numberOfLines(), 1);
        // A separate label in the toast's own font gives the width the text really needs; the
        // toast's label may be wider but not narrower.
        UILabel bold;
        bold.setFont(UIFont::boldSystemFont(16));
        bold.setText(text);
        EXPECT_GE(label->frame().size.width, bold.sizeThatFits({0, 0}).width);
        EXPECT_NEAR(boxes.back()->frame().size.width, label->frame().size.width + 20, 1e-9);
        // Longer than the 2.4 s a short toast lasts, so the next text starts on a window without
        // the last one.
        ui->advance(2.5);
    }
}

TEST_F(UIBase, LongToastWrapsInsideTheViewAndToastsOverlapWithoutQueueing) {
    // One run of 180 letters without a blank, so it can only wrap by breaking inside the word.
    const std::string longText(60 * 3, 'x');
    HVNMessage::showMessage(std::string("第一条"));
    HVNMessage::showMessage(longText);
    ui->settle();
    auto boxes = toasts();
    ASSERT_EQ(boxes.size(), 2u);
    auto* label = static_cast<UILabel*>(boxes[1]->subviews()[0].get());
    const double width = window->bounds().size.width;
    // The box stays 20 narrower than the window and the label 20 narrower than the box: in a
    // window 375 wide, 355 and 335.
    EXPECT_EQ(label->frame().size.width, width - 40);
    EXPECT_EQ(boxes[1]->frame().size.width, width - 20);
    EXPECT_GT(label->frame().size.height, 2 * UIFont::boldSystemFont(16).lineHeight());
    // No text: nothing; the empty text: a box measured as "无".
    HVNMessage::showMessage(std::nullopt);
    EXPECT_EQ(toasts().size(), 2u);
    HVNMessage::showMessage(std::string());
    EXPECT_EQ(toasts().size(), 3u);
    EXPECT_EQ(HVNMessage::getWidthWithText(std::string(), 20, 0),
              HVNMessage::getWidthWithText(std::string("无"), 20, 13));
    // Three toasts are up. After 2.5 s the first and the empty one have run out, while the long
    // one, shown between them, needs the further 8 s.
    ui->advance(2.5);
    EXPECT_EQ(toasts().size(), 1u) << "the short ones have gone, the long one is still being read";
    ui->advance(8);
    EXPECT_TRUE(toasts().empty());
}

// A long toast (a saved picture's whole path) over a form: it leaves the
// form's controls and spinner uncovered, its text lies on its own opaque box
// where nothing of what is under it shows, and it stays whole long enough to
// be read before it fades.
TEST_F(UIBase, ALongToastLeavesControlsUncoveredOnAnOpaqueBoxAndStaysToBeRead) {
    const CGRect w = window->bounds();
    window->setBackgroundColor(UIColor::redColor());
    // A form in the middle: fields, a wide blue button where the toast
    // would usually lie (two thirds down), a link below it, and a spinner.
    std::vector<std::shared_ptr<UIView>> controls;
    // The vector shares ownership of the views, so their frames can be compared later and the same
    // views taken off the window at the end.
    auto add = [&](std::shared_ptr<UIView> v) {
        window->addSubview(v);
        controls.push_back(v);
    };
    auto field = std::make_shared<UITextField>(CGRect(40, w.size.height * 0.30, w.size.width - 80, 40));
    field->setBackgroundColor(UIColor::whiteColor());
    add(field);
    // In a window 667 high the button spans about 367 to 411. A toast 80 high at the usual place
    // would start at 587 * 2 / 3, about 391, and so cover it; the toast has to move to pass.
    auto button = std::make_shared<UIButton>(CGRect(40, w.size.height * 0.55, w.size.width - 80, 44));
    button->setBackgroundColor(UIColor::blueColor());
    button->setTitle("注册并登录", UIControlStateNormal);
    add(button);
    auto link = std::make_shared<UIButton>(CGRect(100, w.size.height * 0.72, w.size.width - 200, 24));
    link->setTitle("盒子App快捷登录 >", UIControlStateNormal);
    add(link);
    auto spinner = std::make_shared<UIActivityIndicatorView>(
        CGRect(w.size.width / 2 - 20, w.size.height * 0.45, 40, 40));
    spinner->startAnimating();
    add(spinner);
    ui->settle();

    const std::string text =
        "注册成功，已截图，保存在 /home/player/.local/share/nimbo/Pictures/Registrations/"
        "2026/december/account-pictures/IMG_1797338053534_1.png";
    HVNMessage::showMessage(text);
    ui->settle();
    auto boxes = toasts();
    ASSERT_EQ(boxes.size(), 1u);
    UIView* box = boxes[0];
    auto* label = static_cast<UILabel*>(box->subviews()[0].get());
    EXPECT_GE(label->frame().size.height, 3 * UIFont::boldSystemFont(16).lineHeight()) << "it wraps";
    EXPECT_LE(box->frame().size.width, w.size.width - 20);
    const CGRect b = box->frame();
    EXPECT_GE(b.origin.y, 0);
    EXPECT_LE(b.origin.y + b.size.height, w.size.height);
    // Two rectangles meet when they overlap in both directions. The comparisons are strict, so a
    // toast ending at y 300 does not meet a control starting at 300.
    auto meets = [](const CGRect& a, const CGRect& c) {
        return a.origin.x < c.origin.x + c.size.width && c.origin.x < a.origin.x + a.size.width &&
               a.origin.y < c.origin.y + c.size.height && c.origin.y < a.origin.y + a.size.height;
    };
    for (const auto& c : controls)
        EXPECT_FALSE(meets(b, c->frame())) << "the toast covers a control at y " << c->frame().origin.y;

    // The picture: inside the box (its rounded corners aside) only the
    // box's black and the text's white and greys, nothing of the red ground
    // or of a control. Tolerance: 6 of 255 between the channels.
    EXPECT_TRUE(ui->writePNG(window.get(), artefact("long-toast-over-form.png")));
    // At scale 1 one point is one pixel, so the box's frame can be used directly as pixel
    // coordinates in the loops below.
    const auto picture = UIGraphicsImageOfViews({window.get()}, w.size, 1);
    ASSERT_TRUE(picture);
    cairo_surface_t* shot = picture->surface();
    // Cairo requires a flush before the pixel memory is read directly, or drawing still pending
    // may be absent from it.
    cairo_surface_flush(shot);
    const unsigned char* data = cairo_image_surface_get_data(shot);
    const int stride = cairo_image_surface_get_stride(shot);
    int coloured = 0, white = 0;
    for (int y = static_cast<int>(b.origin.y) + 5; y < static_cast<int>(b.origin.y + b.size.height) - 5; ++y)
        for (int x = static_cast<int>(b.origin.x) + 5; x < static_cast<int>(b.origin.x + b.size.width) - 5;
             ++x) {
            // Rows are found by the stride, which may be larger than four times the width. Each
            // pixel is read as blue, green, red from its lowest byte up.
            const unsigned char* p = data + y * stride + x * 4;
            const int r = p[2], g = p[1], bl = p[0];
            // Black, white and grey have nearly equal channels. If a tenth of the red ground
            // showed through black, red would be about 25 and green 0, far over the limit of 6.
            coloured += std::abs(r - g) > 6 || std::abs(g - bl) > 6;
            white += r > 200 && g > 200 && bl > 200;
        }
    EXPECT_EQ(coloured, 0) << "what is under the toast shows through it";
    // Guards the check before it: a plain black box without any text would also count no coloured
    // pixels.
    EXPECT_GT(white, 200) << "the text is drawn";

    // Whole for longer than a short toast: it is still unfaded when a short
    // one would be half gone; then it fades and goes.
    ui->advance(0.3 + 1.0);
    EXPECT_EQ(box->alpha(), 1.0);
    // Brings the total to 6.3 s, with the toast still in the window; the next advance takes it to
    // 14.3 s, by when it must have gone.
    ui->advance(5);
    EXPECT_EQ(toasts().size(), 1u);
    ui->advance(8);
    EXPECT_TRUE(toasts().empty());
    for (const auto& c : controls)
        c->removeFromSuperview();
    window->setBackgroundColor(UIColor::clear());
}

// Records the reported indexes in order, repeats included, so a test can tell two taps on one tab
// from a single tap.
class Delegate : public DNTabDelegate {
public:
    std::vector<int> picked;
    void tabDidSelectedItemNumber(DNTab&, int index) override { picked.push_back(index); }
};

TEST_F(UIBase, TabStripHasSeparatorsOnButtonBoundariesAndReportsEveryTap) {
    const UIColor normalItem = UIColor::whiteColor(), selectItem = UIColor::rgb(0, 0, 1);
    const UIColor normalTitle = UIColor::black(), selectTitle = UIColor::whiteColor();
    struct Case {
        std::vector<std::string> titles;
        int separators;
    };
    // Separators stand only between buttons, so one title has none and three titles have two.
    for (const Case& c : {Case{{"全部"}, 0}, Case{{"全部", "充值", "消费"}, 2}}) {
        auto tab = DNTab::create(CGRect(0, 100, 300, 40), 2, UIColor::gray());
        tab->setItemsWithTitle(c.titles, normalItem, selectItem, normalTitle, selectTitle, 14, 0);
        int separators = 0;
        for (const auto& sub : tab->subviews())
            if (sub->tag() <= 999) {
                ++separators;
                const double boundary = 300.0 / c.titles.size() * separators;
                EXPECT_EQ(sub->center().x, boundary);
                EXPECT_EQ(sub->frame().size.width, 2);
            }
        EXPECT_EQ(separators, c.separators);
    }

    auto tab = DNTab::create(CGRect(0, 100, 300, 40), 1, UIColor::gray());
    auto delegate = std::make_shared<Delegate>();
    tab->delegate = delegate;
    tab->setItemsWithTitle({"全部", "充值", "消费"}, normalItem, selectItem, normalTitle, selectTitle, 14, 0);
    root->view()->addSubview(tab);
    ui->settle();
    // Relies on the strip holding its buttons, in title order, ahead of the separators among its
    // subviews. The cast is unchecked, so a change to that order breaks this helper.
    auto button = [&](int i) {
        return static_cast<UIButton*>(tab->subviews()[static_cast<std::size_t>(i)].get());
    };
    EXPECT_EQ(button(0)->tag(), 1000);
    EXPECT_EQ(button(0)->backgroundColor(), selectItem);
    ASSERT_TRUE(ui->tapText("消费"));
    // The second tap hits the tab already selected and is still reported, which gives the two
    // entries of 2.
    ASSERT_TRUE(ui->tapText("消费"));
    EXPECT_EQ(delegate->picked, (std::vector<int>{2, 2}));
    EXPECT_EQ(button(2)->backgroundColor(), selectItem);
    EXPECT_EQ(button(2)->titleColorForState(UIControlStateNormal), selectTitle);
    EXPECT_EQ(button(0)->backgroundColor(), normalItem);
    // Selecting by code moves the highlight but does not call the delegate: the list keeps its two
    // entries.
    tab->setTabStateIndex(1);
    EXPECT_EQ(button(1)->backgroundColor(), selectItem);
    EXPECT_EQ(delegate->picked.size(), 2u);
    // An index past the last tab is neither clamped nor ignored: it leaves no button highlighted.
    tab->setTabStateIndex(7);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(button(i)->backgroundColor(), normalItem);
}

// The smallest page built on DNBaseVC; it takes its title from the constructor, but sets it only
// when the view loads, after the base class has done its own set-up.
class Page : public DNBaseVC {
public:
    explicit Page(std::string t) : name(std::move(t)) {}
    std::string name;

protected:
    void viewDidLoad() override {
        DNBaseVC::viewDidLoad();
        setTitle(name);
    }
};

TEST_F(UIBase, PushedPagesGetABackButtonAndRootBackDismissesTheNavigation) {
    auto first = std::make_shared<Page>("第一页");
    auto nav = DNNavigationController::withRoot(first);
    ASSERT_TRUE(root->presentViewController(nav, false));
    ui->settle();
    // The root keeps the back item of DNBaseVC, not the navigation's.
    EXPECT_FALSE(first->hidesBottomBarWhenPushed());
    // A plain page gets the navigation's 25 x 25 back button.
    auto plain = std::make_shared<UIViewController>();
    nav->pushViewController(plain, false);
    ui->advance(1);
    EXPECT_TRUE(plain->hidesBottomBarWhenPushed());
    ASSERT_TRUE(plain->navigationItem().leftBarButtonItem());
    auto* back = plain->navigationItem().leftBarButtonItem()->customView().get();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->frame().size, (CGSize{25, 25}));
    ASSERT_TRUE(ui->tap(back));
    ui->advance(1);
    EXPECT_EQ(nav->viewControllers().size(), 1u);

    // A DNBaseVC page puts its own back item over it when its view loads.
    auto second = std::make_shared<Page>("第二页");
    nav->pushViewController(second, false);
    ui->advance(1);
    EXPECT_TRUE(second->hidesBottomBarWhenPushed());
    // The size tells the two back buttons apart: 70 x 30 is the page's own, 25 x 25 the
    // navigation's.
    EXPECT_EQ(second->navigationItem().leftBarButtonItem()->customView()->frame().size, (CGSize{70, 30}));
    EXPECT_EQ(nav->viewControllers().size(), 2u);

    // On a pushed page the action goes back one page and leaves the navigation presented. The same
    // call on the root page further down dismisses the whole navigation and also clears the title
    // view.
    second->popAction();
    ui->advance(1);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(root->presentedViewController(), nav);
    first->SetBarTitleViewWithTitle("标题", DNColor::sdkImageNamed("DN_nav_back"));
    ASSERT_TRUE(first->navigationItem().titleView());
    EXPECT_EQ(first->navigationItem().titleView()->tag(), DNBaseVC::kTitleViewTag);
    first->popAction();
    ui->advance(1);
    EXPECT_FALSE(first->navigationItem().titleView());
    EXPECT_FALSE(root->presentedViewController());
}

TEST_F(UIBase, SwipeBackStartsAnywhereAboveTheRootOnly) {
    auto nav = DNBaseNav::withRoot(std::make_shared<Page>("支付"));
    ASSERT_TRUE(root->presentViewController(nav, false));
    nav->overrideGesture();
    nav->overrideGesture(); // once only
    ui->settle();
    // Two calls to overrideGesture still leave a single recognizer, so one swipe cannot be handled
    // twice.
    EXPECT_EQ(nav->view()->gestureRecognizers().size(), 1u);
    EXPECT_FALSE(nav->gestureRecognizerShouldBegin());
    // A drag of 280 points would be long enough to go back, but with only the root page there is
    // nothing to return to, and the navigation must not close either.
    ui->drag(window.get(), {20, 300}, {300, 300}, 10);
    EXPECT_EQ(root->presentedViewController(), nav);
    EXPECT_EQ(nav->viewControllers().size(), 1u);

    nav->pushViewController(std::make_shared<Page>("网页支付"), false);
    ui->advance(1);
    EXPECT_TRUE(nav->gestureRecognizerShouldBegin());
    // A short swipe does nothing; one across a third of the page goes back.
    ui->drag(window.get(), {150, 400}, {200, 400}, 10);
    ui->advance(1);
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    // Starts at x 150, well away from the edge. On a page 375 wide a third is 125: the earlier 50
    // points fall short, these 190 are enough.
    ui->drag(window.get(), {150, 400}, {340, 400}, 10);
    ui->advance(1);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(UIBase, ReturnKeyClosesTheKeyboardInsteadOfTyping) {
    auto page = std::make_shared<Page>("表单");
    // The answer false keeps the line break out of the field, while an ordinary letter gets true.
    // Only the answers are checked here, not the keyboard.
    EXPECT_FALSE(page->textFieldShouldChangeCharacters(*std::make_shared<UITextField>(), {}, "\n"));
    EXPECT_TRUE(page->textFieldShouldChangeCharacters(*std::make_shared<UITextField>(), {}, "a"));
}

TEST_F(UIBase, WebLoadingBarCreepsStopsNearTheEndAndCompletes) {
    auto bar = DNWebProgressLayer::layerWithFrame(CGRect(0, 64, 375, 4));
    root->view()->addSubview(bar);
    ui->advance(1);
    EXPECT_EQ(bar->strokeEnd(), 0);
    bar->startLoad();
    // Forty ticks of 0.03 s at 0.01 each give 0.4. The extra 0.001 s makes sure that rounding does
    // not leave the fortieth tick out.
    ui->advance(0.03 * 40 + 0.001);
    EXPECT_NEAR(bar->strokeEnd(), 0.4, 1e-9);
    ui->advance(20);
    EXPECT_GE(bar->strokeEnd(), 0.97);
    // The bar stops at the first step that reaches 0.97, and may pass it by about 0.001 at most, a
    // tenth of an early step.
    EXPECT_LT(bar->strokeEnd(), 0.97 + 0.001 + 1e-9);
    EXPECT_FALSE(bar->isRunning());
    const double held = bar->strokeEnd();
    // Starting again after the bar has stopped near the end neither resets it nor moves it on.
    bar->startLoad();
    ui->advance(1);
    EXPECT_EQ(bar->strokeEnd(), held);
    bar->finishedLoad();
    // Completion fills the bar at once, but the view stays up for a moment so that the full bar
    // can be seen, and is removed within 0.3 s.
    EXPECT_EQ(bar->strokeEnd(), 1);
    EXPECT_TRUE(bar->superview());
    ui->advance(0.3);
    EXPECT_FALSE(bar->superview());
    EXPECT_TRUE(bar->isHidden());
}

TEST_F(UIBase, LoadingCaptionCyclesItsTrailingDotsAndDismissRemovesTheRing) {
    auto dp = std::make_shared<DNProgressDP>(CGRect(100, 200, 100, 100));
    root->view()->addSubview(dp);
    dp->showWithTitle("加载中");
    // The view's label member is locked into a shared pointer here, so the caption can still be
    // examined after dismiss has taken it off the view.
    auto caption = dp->label.lock();
    ASSERT_TRUE(caption);
    std::vector<std::string> seen{caption->text()};
    for (int i = 0; i < 4; ++i) {
        ui->advance(0.2);
        seen.push_back(caption->text());
    }
    // The first entry is read before any time passes. The first tick writes three dots again, then
    // come two, one and three: the caption does not drop to zero dots.
    EXPECT_EQ(seen, (std::vector<std::string>{"加载中...", "加载中...", "加载中..", "加载中.", "加载中..."}));
    EXPECT_TRUE(dp->isAnimating());
    dp->dismiss();
    EXPECT_FALSE(caption->superview());
    EXPECT_FALSE(dp->hasRing());
    // After dismiss there is no ring left, so a bare show does not start the animation again.
    dp->show();
    EXPECT_FALSE(dp->isAnimating());
}

TEST_F(UIBase, ShowLabelMeasuresRowsAndFullHeightForItsWidth) {
    auto label = std::make_shared<DNShowLabel>();
    label->setFont(UIFont::systemFont(14));
    label->setFrame(CGRect(10, 20, 200, 100));
    label->w = 200;
    // Each run of 40 letters is wider than 200 points even at 6 points a letter (240), so it
    // cannot fit one row; at least three rows follow whatever the font's exact widths.
    label->setText(std::string(40, 'w') + " " + std::string(40, 'w') + " " + std::string(40, 'w'));
    const double line = UIFont::systemFont(14).lineHeight();
    // Setting the text shrinks the frame from 100 high to a single line, while the height for all
    // the rows is kept apart in maxHeight.
    EXPECT_EQ(label->frame(), CGRect(10, 20, 200, line));
    EXPECT_GE(label->rows, 3);
    // The product is cut to a whole number, so a fraction of a point lost in measuring does not
    // fail the test.
    EXPECT_GE(label->maxHeight, static_cast<int>(label->rows * line));
    EXPECT_NEAR(label->textHeight(), label->maxHeight, 1.0);
}

} // namespace
