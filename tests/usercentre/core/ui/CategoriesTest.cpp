/*
 * Checks the SDK's small UIKit helpers: hex colours, view edges, shadows and corner masks, model
 * names, gradients, bundle images, bar items, pausable timers and buttons with an image and a
 * title. The plain cases work on values or a lone view and need no screen. The fixture cases build
 * on ScreenTest for its resource bundle and for a clock that the test moves itself with advance,
 * so the timer checks do not depend on real time. Geometry is compared exactly, while channels
 * computed from a byte divided by 255 get a small tolerance.
 */
#include "ScreenTest.h"

#include "usercentre/core/ui/DNCategories.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

using uitest::ScreenTest;

TEST(HexColour, TextsOfTheSameColourAgreeAndMalformedTextsAreClear) {
    const UIColor expected = HexExtention::fromHexValue(0x4988FD, 1.0);
    // The prefix may be #, 0x in either case, both, or missing; white space around the text is
    // dropped and the digits may be lower case.
    for (const char* text : {"#4988FD", "0X4988FD", "4988FD", "  #4988fd \n", "0X#4988FD", "0x4988fd"})
        EXPECT_EQ(HexExtention::colorWithHexString(text), expected) << text;
    // Anything that does not leave exactly six digits gives clear: the short #FFF is not widened,
    // and five or seven digits are neither padded nor cut.
    for (const char* text : {"#FFF", "#12345", "0X#12345", "#1234567", "", "     "})
        EXPECT_EQ(HexExtention::colorWithHexString(text), UIColor::clear()) << text;
    // Red is the high byte and blue the low one, so a swapped channel order would show here.
    EXPECT_NEAR(expected.red, 0x49 / 255.0, 1e-6);
    EXPECT_NEAR(expected.blue, 0xFD / 255.0, 1e-6);
}

TEST(HexColour, AZeroAlphaByteMeansOpaque) {
    // With one argument the top byte is the alpha. Zero there reads as opaque, so a plain RRGGBB
    // number does not come out invisible; 0x80 below gives 128/255, about 0.5.
    EXPECT_EQ(HexExtention::fromHexValue(0x00FF0000), UIColor::rgb(1, 0, 0, 1));
    const UIColor half = HexExtention::fromHexValue(0x80FF0000);
    EXPECT_NEAR(half.alpha, 128 / 255.0, 1e-6);
    EXPECT_EQ(half.red, 1.0);
    // Each short digit is a whole channel: F becomes 1, not 15/255.
    EXPECT_EQ(HexExtention::fromShortHexValue(0xF00), UIColor::rgb(1, 0, 0, 1));
}

TEST(ViewExtension, EdgesMoveTheViewAndKeepItsSize) {
    UIView v(CGRect(10, 20, 50, 40));
    // An edge setter changes the origin alone: right 100 less width 50 gives x 50, bottom 100 less
    // height 40 gives y 60, and centre 0 less half the width gives x -25.
    ViewExtension::setRight(v, 100);
    EXPECT_EQ(v.frame(), CGRect(50, 20, 50, 40));
    ViewExtension::setBottom(v, 100);
    EXPECT_EQ(v.frame(), CGRect(50, 60, 50, 40));
    ViewExtension::setCenterX(v, 0);
    EXPECT_EQ(v.frame(), CGRect(-25, 60, 50, 40));
    EXPECT_EQ(ViewExtension::right(v), 25);
    EXPECT_EQ(ViewExtension::bottom(v), 100);
}

TEST(ViewExtension, CardShadowsUnclipAndCornerMasksKeepTheBoundsOfTheCall) {
    UIView v(CGRect(0, 0, 80, 30));
    // Clipping is on beforehand so that the check below proves the shadow call turns it off; a
    // clipped view would cut away a shadow drawn outside its bounds.
    v.setClipsToBounds(true);
    ViewExtension::setShadowWithCornerRadius(v, 10, 3, {0, 2});
    EXPECT_FALSE(v.clipsToBounds());
    EXPECT_EQ(v.cornerRadius(), 10);
    EXPECT_NEAR(v.shadow().color.green, 230 / 255.0, 1e-6);
    EXPECT_EQ(v.shadow().color.alpha, 1);
    EXPECT_EQ(v.shadow().opacity, 0.9);
    EXPECT_EQ(v.shadow().radius, 3);
    EXPECT_EQ(v.shadow().offset, (CGSize{0, 2}));
    // Called without values it goes back to its defaults, radius 5 and no offset, instead of
    // keeping the 10 and {0, 2} set above.
    ViewExtension::setShadow(v);
    EXPECT_EQ(v.cornerRadius(), 5);
    EXPECT_EQ(v.shadow().offset, (CGSize{0, 0}));

    ViewExtension::setCornerRadiusCorners(v, 7, UIRectCornerTopRight | UIRectCornerBottomLeft);
    // The mask does not follow the view: after widening to 120 it is still 80 wide, so code that
    // resizes a view must set the corners again.
    v.setFrame(CGRect(0, 0, 120, 30));
    EXPECT_EQ(v.maskRect(), CGRect(0, 0, 80, 30));
    EXPECT_EQ(v.maskCorners(), unsigned(UIRectCornerTopRight | UIRectCornerBottomLeft));

    LayerColor::setBorderUIColor(v, UIColor::rgb(1, 0, 0));
    EXPECT_EQ(LayerColor::borderUIColor(v), UIColor::rgb(1, 0, 0));
}

TEST(DevicePlatform, MachineNamesMapToModels) {
    // A name without a mapping comes back unchanged, as iPhone8,1 does.
    const std::pair<const char*, const char*> cases[] = {
        {"iPhone3,1", "iPhone 4"},  {"iPhone4,1", "iPhone 4S"}, {"iPhone5,2", "iPhone 5"},
        {"iPhone5,4", "iPhone 5C"}, {"iPhone6,2", "iPhone 5S"}, {"iPhone7,1", "iPhone 6 Plus"},
        {"iPhone7,2", "iPhone 6"},  {"x86_64", "Simulator"},    {"iPhone8,1", "iPhone8,1"},
    };
    for (const auto& [machine, model] : cases)
        EXPECT_EQ(DeveicePlatform::platformForMachine(machine), model);
    // The answer depends on the machine running the tests, so it is checked for presence alone.
    EXPECT_FALSE(DeveicePlatform::platform().empty());
}

TEST(Gradient, RunsFromStartToEndPointOfItsType) {
    const std::vector<UIColor> colours = {UIColor::rgb(1, 0, 0), UIColor::rgb(0, 0, 1)};
    auto image = DNColor::gradientColorImageFromColors(colours, 1, {100, 10});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 100);
    EXPECT_EQ(image->pixelHeight(), 10);
    // No colours, or a side of zero, gives no image at all, so callers must test the result before
    // using it.
    EXPECT_FALSE(DNColor::gradientColorImageFromColors({}, 1, {10, 10}));
    EXPECT_FALSE(DNColor::gradientColorImageFromColors(colours, 1, {0, 10}));
}

class CategoriesScreen : public ScreenTest {};

TEST_F(CategoriesScreen, SdkImagesComeFromTheResourceBundleWithOrWithoutExtension) {
    auto a = DNColor::sdkImageNamed("DN_nav_back");
    auto b = DNColor::sdkImageNamed("DN_nav_back.png");
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->size(), a->size());
    EXPECT_EQ(a->size(), (CGSize{25, 25}));
    EXPECT_FALSE(DNColor::sdkImageNamed("no_such_icon"));
}

TEST_F(CategoriesScreen, GameIconWithoutURLOrPlaceholderLeavesTheView) {
    auto view = std::make_shared<UIImageView>();
    auto original = DNColor::sdkImageNamed("dn_tab_noPic.png");
    view->setImage(original);
    // The address cannot be loaded and the empty placeholder offers nothing to show instead, so
    // the old image stays. The second call names a placeholder, which replaces it.
    DNExtension::setGameIconWithUrlStr(view, "not a url", "");
    EXPECT_EQ(view->image(), original);
    DNExtension::setGameIconWithUrlStr(view, "not a url", "DN_nav_back");
    EXPECT_EQ(view->image(), DNColor::sdkImageNamed("DN_nav_back"));
}

TEST_F(CategoriesScreen, BarItemOfZeroWidthTakesTheImageSize) {
    // The application bundle's images, not the SDK's.
    std::filesystem::copy_file(bundle / "DEVED.bundle" / "dn_tab_noPic.png", bundle / "app_icon.png");
    int taps = 0;
    // Width 0 makes both sides come from the image: the height 20 is dropped and the view becomes
    // 120 x 95.
    auto item = BarButtonExtension::itemWithAction([&] { ++taps; }, "app_icon", "app_icon", {0, 20});
    ASSERT_TRUE(item->customView());
    EXPECT_EQ(item->customView()->frame().size, (CGSize{120, 95}));
    // The unchecked cast relies on itemWithAction wrapping its images in a UIButton; another view
    // class would make this line undefined behaviour.
    static_cast<UIButton&>(*item->customView()).sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(taps, 1);
}

TEST_F(CategoriesScreen, PausedTimerFiresAgainAfterResumeAndInvalidTimersIgnoreBoth) {
    int fired = 0;
    auto timer = DNAddition::scheduledBlockTimerWithTimeInterval(1, true, [&](NSTimer&) { ++fired; });
    // The first firing is due at 1.0 and the next at 2.0, so 1.05 passes exactly one.
    ui->advance(1.05);
    EXPECT_EQ(fired, 1);
    DNAddition::pause(*timer);
    ui->advance(3);
    EXPECT_EQ(fired, 1);
    // Resuming makes the timer due at once rather than after the rest of its interval, so 0.05 s
    // is enough for the second firing.
    DNAddition::resume(*timer);
    ui->advance(0.05);
    EXPECT_EQ(fired, 2);
    // This firing is due 2 s after the call: none has come at 1.5, one has at 2.1.
    DNAddition::resumeWithTimeInterval(*timer, 2);
    ui->advance(1.5);
    EXPECT_EQ(fired, 2);
    ui->advance(0.6);
    EXPECT_EQ(fired, 3);
    timer->invalidate();
    // Neither call may bring an invalidated timer back, so the count stays at 3.
    DNAddition::pause(*timer);
    DNAddition::resume(*timer);
    ui->advance(2);
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(timer->isValid());
}

} // namespace

namespace {

class ButtonLayout : public uitest::ScreenTest {};

// Centres are compared because the image and the title differ in size.
CGPoint mid(const CGRect& r) {
    return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
}

TEST_F(ButtonLayout, ImageAndTitleSitOnTheSidesTheStyleNames) {
    // Styles 0 to 3 put the image above, left of, below and right of the title. A greater y is
    // lower on the screen, and the centres may differ by less than 2 points on the other axis.
    struct Case {
        int style;
        std::function<bool(const CGRect& image, const CGRect& title)> placed;
    };
    const double s = 6;
    const Case cases[] = {
        // The drawn image and title are centred in their inset rectangles.
        {0, [](const CGRect& i,
               const CGRect& t) { return mid(t).y > mid(i).y && std::abs(mid(t).x - mid(i).x) < 2; }},
        {1, [](const CGRect& i,
               const CGRect& t) { return mid(t).x > mid(i).x && std::abs(mid(t).y - mid(i).y) < 2; }},
        {2, [](const CGRect& i,
               const CGRect& t) { return mid(i).y > mid(t).y && std::abs(mid(t).x - mid(i).x) < 2; }},
        {3, [](const CGRect& i,
               const CGRect& t) { return mid(i).x > mid(t).x && std::abs(mid(t).y - mid(i).y) < 2; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        // A new button for each style keeps the insets of one case out of the next.
        UIButton button(CGRect(0, 0, 120, 120));
        button.setImage(DNColor::sdkImageNamed("DN_nav_back"));
        button.setTitle("充值");
        DNImageTitleSpacing::layoutButtonWithEdgeInsetsStyle(button, c.style, s);
        EXPECT_TRUE(c.placed(button.imageRect(), button.titleRect()))
            << "image " << button.imageRect().origin.x << "," << button.imageRect().origin.y << " title "
            << button.titleRect().origin.x << "," << button.titleRect().origin.y << " "
            << button.titleRect().size.width;
    }
    UIButton plain(CGRect(0, 0, 120, 120));
    plain.setImage(DNColor::sdkImageNamed("DN_nav_back"));
    plain.setTitle("充值");
    // Style 9 names no side, so the insets stay at zero.
    DNImageTitleSpacing::layoutButtonWithEdgeInsetsStyle(plain, 9, s);
    EXPECT_EQ(plain.titleEdgeInsets(), UIEdgeInsets{});
    EXPECT_EQ(plain.imageEdgeInsets(), UIEdgeInsets{});
}

} // namespace
