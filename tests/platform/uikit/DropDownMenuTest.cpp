/*
 * Runs scroll views and drop-down menus in a shown window, with a test driver that taps, drags and
 * lets pending work settle, and then checks which callbacks were called and with what. Both
 * controls report through function members that the tests fill in before acting. The last test
 * needs no window: it renders stretched images and reads their edge pixels.
 */
#include "UIKitTestSupport.h"

#include "platform/uikit/UIDropDownMenu.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIRenderer.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITestDriver.h"

#include <gtest/gtest.h>

using namespace platform;
using uikittest::ShownWindow;

TEST(UIScrollView, ReportsTheEndOfAnimatedAndPagingScrolls) {
    UITestDriver driver;
    ShownWindow w;
    auto scroll = std::make_shared<UIScrollView>(CGRect(0, 100, 320, 200));
    scroll->setContentSize({960, 200});
    scroll->setPagingEnabled(true);
    w.view().addSubview(scroll);
    std::vector<double> animationEnds, decelerationEnds;
    // Recording the offset at the moment of the call, not just a count, shows that the end is
    // reported once the view has reached its target.
    scroll->didEndScrollingAnimation = [&](UIScrollView& s) { animationEnds.push_back(s.contentOffset().x); };
    scroll->didEndDecelerating = [&](UIScrollView& s) { decelerationEnds.push_back(s.contentOffset().x); };

    // An animated move ends on a later turn; a plain one reports nothing.
    scroll->setContentOffset({640, 0}, true);
    EXPECT_TRUE(animationEnds.empty());
    driver.settle();
    EXPECT_EQ(animationEnds, std::vector<double>{640});
    scroll->setContentOffset({0, 0});
    driver.settle();
    EXPECT_EQ(animationEnds.size(), 1u);

    // The drag moves the content by 200 points, more than half of the 320-point page, so paging
    // carries it on to offset 320 and reports the end there.
    driver.drag(w.window.get(), {300, 200}, {100, 200}, 10);
    EXPECT_EQ(decelerationEnds, std::vector<double>{320});
    scroll->setPagingEnabled(false);
    driver.drag(w.window.get(), {300, 200}, {200, 200}, 10);
    // The count stays at 1: without paging, this drag leaves no movement running after the finger
    // lifts.
    EXPECT_EQ(decelerationEnds.size(), 1u);
}

TEST(UIDropDownMenu, OpensItsOptionsAndReportsTheChoice) {
    UITestDriver driver;
    ShownWindow w;
    auto menu = std::make_shared<UIDropDownMenu>(CGRect(10, 50, 100, 30));
    std::vector<std::string> options{"后台代充", "金币兑换", "渠道代充"};
    std::vector<int> chosen;
    // The functions capture the options by reference, so the menu sees the list as it is at the
    // moment it asks. The emptied list at the end of the test depends on this.
    menu->numberOfOptions = [&] { return static_cast<int>(options.size()); };
    menu->heightOfOptions = [] { return 30.0; };
    menu->titleOfOption = [&](int i) { return options[static_cast<std::size_t>(i)]; };
    menu->didSelectOption = [&](int i) { chosen.push_back(i); };
    menu->setTitle(options[0]);
    w.view().addSubview(menu);
    driver.settle();

    ASSERT_TRUE(driver.tap(menu.get()));
    ASSERT_TRUE(menu->isOpen());
    // The list hangs directly below the menu, at y 50 + 30 = 80, with the menu's width and a
    // height of 3 options times 30.
    EXPECT_EQ(menu->optionsView()->frame(), CGRect(10, 80, 100, 90));
    ASSERT_TRUE(driver.tapText("渠道代充"));
    driver.settle();
    EXPECT_FALSE(menu->isOpen());
    EXPECT_EQ(chosen, std::vector<int>{2});
    EXPECT_EQ(menu->title(), "渠道代充");
    // Looks for an option that was not chosen, because the chosen text is still on screen as the
    // menu's title.
    EXPECT_FALSE(driver.findByText("金币兑换"));

    // A tap outside closes the list without a choice; so does hiding the menu.
    ASSERT_TRUE(driver.tap(menu.get()));
    driver.tapAt(w.window.get(), {300, 400});
    driver.settle();
    EXPECT_FALSE(menu->isOpen());
    ASSERT_TRUE(driver.tap(menu.get()));
    menu->setHidden(true);
    // There is no settle in between: hiding the menu must close the list within the call itself.
    EXPECT_FALSE(menu->isOpen());
    EXPECT_EQ(chosen.size(), 1u);

    // Options read anew each time: an empty source opens an empty list.
    menu->setHidden(false);
    options.clear();
    ASSERT_TRUE(driver.tap(menu.get()));
    EXPECT_EQ(menu->optionsView()->frame().size.height, 0);
}

TEST(UIImage, AStretchedOnePixelImageFillsItsAreaToTheEdges) {
    auto root = std::make_shared<UIView>(CGRect(0, 0, 100, 60));
    root->setBackgroundColor(UIColor::whiteColor());
    auto button = std::make_shared<UIButton>(CGRect(10, 10, 80, 36));
    // One pixel is stretched over 80 by 36 points, where smoothing could blend the borders with
    // what lies around them. The button covers x 10 to 89 and y 10 to 45, so the corners read
    // below are its outermost pixels.
    button->setBackgroundImage(UIImage::imageWithColor(UIColor::rgb(0, 0, 1), {1, 1}));
    root->addSubview(button);
    auto fit = std::make_shared<UIImageView>(CGRect(0, 50, 100, 10));
    // In an area of 100 by 10 the square image becomes 10 by 10 and sits at x 45 to 55, so x 50 is
    // red and x 20 shows the white root.
    fit->setContentMode(UIViewContentMode::ScaleAspectFit);
    fit->setImage(UIImage::imageWithColor(UIColor::rgb(1, 0, 0), {1, 1}));
    root->addSubview(fit);
    UIRenderer r(root);
    ASSERT_TRUE(r.render(1));
    // Solid up to the last pixel row and column inside the button, white outside.
    for (auto [x, y] : {std::pair{10, 10}, {89, 10}, {10, 45}, {89, 45}, {50, 28}}) {
        const auto p = uikittest::pixelAt(r, x, y);
        EXPECT_EQ(p.b, 255) << x << "," << y;
        EXPECT_EQ(p.r, 0) << x << "," << y;
    }
    EXPECT_EQ(uikittest::pixelAt(r, 9, 28).b, 255);
    // White and the button's blue both have full blue, so only the red channel shows that this
    // pixel lies outside the button.
    EXPECT_EQ(uikittest::pixelAt(r, 9, 28).r, 255);
    // An aspect-fit image keeps to its own square: no smear into the margins.
    EXPECT_EQ(uikittest::pixelAt(r, 50, 55).g, 0);
    EXPECT_EQ(uikittest::pixelAt(r, 20, 55).g, 255);
}
