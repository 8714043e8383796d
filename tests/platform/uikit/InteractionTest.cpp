#include "UIKitTestSupport.h"

#include "platform/foundation/Notification.h"
#include "platform/uikit/NSTimer.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITestDriver.h"
#include "platform/uikit/UITextField.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace platform;
using namespace uikittest;

namespace {

struct Rows : UITableViewDataSource, UITableViewDelegate {
    std::vector<std::string> rows;
    std::map<int, double> heights;
    std::vector<NSIndexPath> asked, selected;
    int made = 0;
    int numberOfRows(UITableView&, int) override { return static_cast<int>(rows.size()); }
    std::shared_ptr<UITableViewCell> cellForRow(UITableView& t, NSIndexPath p) override {
        asked.push_back(p);
        auto cell = t.dequeueReusableCell("row");
        if (!cell) {
            cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "row");
            ++made;
        }
        cell->textLabel().setText(rows[static_cast<std::size_t>(p.row)]);
        return cell;
    }
    double heightForRow(UITableView&, NSIndexPath p) override {
        auto it = heights.find(p.row);
        return it == heights.end() ? -1 : it->second;
    }
    void didSelectRow(UITableView&, NSIndexPath p) override { selected.push_back(p); }
};

struct FieldDelegate : UITextFieldDelegate {
    std::vector<std::pair<NSRange, std::string>> changes;
    int returns = 0;
    std::size_t maxLength = 100;
    bool textFieldShouldChangeCharacters(UITextField& f, NSRange r, const std::string& s) override {
        changes.push_back({r, s});
        return utf16Length(f.text()) - r.length + utf16Length(s) <= maxLength;
    }
    bool textFieldShouldReturn(UITextField& f) override {
        ++returns;
        f.resignFirstResponder();
        return false;
    }
};

class Page : public UIViewController {
public:
    explicit Page(std::string t) { setTitle(std::move(t)); }
    std::vector<std::string> log;
    void viewWillAppear(bool) override { log.push_back("willAppear"); }
    void viewDidAppear(bool) override { log.push_back("didAppear"); }
    void viewWillDisappear(bool) override { log.push_back("willDisappear"); }
    void viewDidDisappear(bool) override { log.push_back("didDisappear"); }
};

} // namespace

TEST(UIControl, TapsReachTargetsThroughHitTestingOnly) {
    UITestDriver driver;
    ShownWindow w;
    auto button = std::make_shared<UIButton>(CGRect(10, 10, 100, 40));
    button->setTitle("OK");
    int ups = 0, outside = 0;
    button->addTarget(UIControlEventTouchUpInside, [&](UIControl&) { ++ups; });
    button->addTarget(UIControlEventTouchUpOutside, [&](UIControl&) { ++outside; });
    w.view().addSubview(button);
    EXPECT_TRUE(driver.tapText("OK"));
    EXPECT_EQ(ups, 1);

    // Dragged far away before lifting: touch-up-outside.
    driver.drag(w.window.get(), {50, 30}, {300, 400});
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(outside, 1);

    button->setEnabled(false);
    driver.tap(button.get());
    EXPECT_EQ(ups, 1);
    button->setEnabled(true);

    // A view on top takes the touch: the button cannot be tapped through it.
    auto cover = std::make_shared<UIView>(CGRect(0, 0, 320, 480));
    w.view().addSubview(cover);
    EXPECT_FALSE(driver.tap(button.get()));
    EXPECT_EQ(ups, 1);

    // The switch flips on tap and says so.
    cover->removeFromSuperview();
    auto sw = std::make_shared<UISwitch>(CGRect(10, 100, 0, 0));
    int changes = 0;
    sw->addTarget(UIControlEventValueChanged, [&](UIControl&) { ++changes; });
    w.view().addSubview(sw);
    driver.tap(sw.get());
    EXPECT_TRUE(sw->isOn());
    EXPECT_EQ(changes, 1);
}

TEST(UIGestureRecognizer, TapAndPanOnViewsButNotOverControls) {
    UITestDriver driver;
    ShownWindow w;
    int taps = 0;
    auto tap = std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer&) { ++taps; });
    w.view().addGestureRecognizer(tap);
    auto button = std::make_shared<UIButton>(CGRect(0, 0, 50, 50));
    int presses = 0;
    button->addTarget(UIControlEventTouchUpInside, [&](UIControl&) { ++presses; });
    w.view().addSubview(button);
    driver.tapAt(w.window.get(), {200, 200});
    EXPECT_EQ(taps, 1);
    driver.tap(button.get());
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(presses, 1);
    // Moving too far is no tap.
    driver.drag(w.window.get(), {200, 200}, {200, 300});
    EXPECT_EQ(taps, 1);

    // A paged scroll view follows the drag and settles on a page.
    auto scroll = std::make_shared<UIScrollView>(CGRect(0, 100, 320, 200));
    scroll->setContentSize({960, 200});
    scroll->setPagingEnabled(true);
    w.view().addSubview(scroll);
    driver.drag(w.window.get(), {300, 200}, {100, 200}, 10);
    EXPECT_EQ(scroll->contentOffset().x, 320);
    driver.drag(w.window.get(), {300, 200}, {0, 200}, 10);
    EXPECT_EQ(scroll->contentOffset().x, 640);
    // Never past the content.
    driver.drag(w.window.get(), {310, 200}, {0, 200}, 10);
    EXPECT_EQ(scroll->contentOffset().x, 640);
}

TEST(UITextField, TypingEditingDelegateAndKeyboardNotifications) {
    UITestDriver driver;
    ShownWindow w;
    auto field = std::make_shared<UITextField>(CGRect(10, 10, 200, 30));
    auto delegate = std::make_shared<FieldDelegate>();
    delegate->maxLength = 6;
    field->setDelegate(delegate);
    w.view().addSubview(field);
    std::vector<std::string> names;
    std::vector<nlohmann::json> ends;
    auto id = NotificationCenter::defaultCenter().addObserver("", nullptr, [&](const Notification& n) {
        if (n.name.rfind("UIKeyboard", 0) == 0) {
            names.push_back(n.name);
            ends.push_back(n.userInfo.value(kKeyboardFrameEndKey, nlohmann::json()));
        }
    });
    int edits = 0;
    field->addTarget(UIControlEventEditingChanged, [&](UIControl&) { ++edits; });

    EXPECT_FALSE(driver.type("x")); // nothing focused yet
    ASSERT_TRUE(driver.tap(field.get()));
    EXPECT_TRUE(field->isFirstResponder());
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[1], kKeyboardWillShow);
    EXPECT_EQ(ends[1][3].get<double>(), UITextInputView::keyboardFrame().height());
    // The desktop's keyboard takes no room: its frame is an empty strip along
    // the screen's bottom, so nothing makes way for it.
    const CGRect screen = UIScreen::mainScreen().bounds();
    EXPECT_EQ(ends[1], nlohmann::json::array({0.0, screen.height(), screen.width(), 0.0}));

    driver.type("ab");
    driver.type("中文");
    EXPECT_EQ(field->text(), "ab中文");
    // The limit refuses what would pass it.
    driver.type("xyz");
    EXPECT_EQ(field->text(), "ab中文");
    driver.backspace();
    EXPECT_EQ(field->text(), "ab中");
    EXPECT_EQ(delegate->changes.back().first, (NSRange{3, 1}));
    EXPECT_EQ(edits, 3);

    // An emoji is two UTF-16 units and goes in one backspace.
    driver.type("😀");
    EXPECT_EQ(delegate->changes.back().first, (NSRange{3, 0}));
    driver.backspace();
    EXPECT_EQ(delegate->changes.back().first, (NSRange{3, 2}));
    EXPECT_EQ(field->text(), "ab中");

    // Marked text shows in the text and is replaced by the committed text.
    field->setMarkedText("zh");
    EXPECT_EQ(field->text(), "ab中zh");
    field->insertText("字");
    EXPECT_EQ(field->text(), "ab中字");

    // A decimal keyboard has no letters.
    field->setKeyboardType(UIKeyboardType::DecimalPad);
    driver.type("x");
    EXPECT_EQ(field->text(), "ab中字");
    field->setKeyboardType(UIKeyboardType::Default);

    // Secure entry hides the text on screen only; the field still holds it.
    field->setSecureTextEntry(true);
    EXPECT_EQ(field->displayedText(), "ab中字");

    // Return asks the delegate, which closes the keyboard.
    names.clear();
    driver.type("\n");
    EXPECT_EQ(delegate->returns, 1);
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(field->text(), "ab中字");
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[1], kKeyboardWillHide);
    EXPECT_FALSE(UITextInputView::isKeyboardVisible());

    // Moving from one field to another keeps the keyboard up.
    auto second = std::make_shared<UITextField>(CGRect(10, 50, 200, 30));
    w.view().addSubview(second);
    driver.tap(field.get());
    names.clear();
    driver.tap(second.get());
    EXPECT_TRUE(second->isFirstResponder());
    EXPECT_TRUE(names.empty());
    // Removing the edited field ends editing.
    second->removeFromSuperview();
    EXPECT_EQ(UIView::firstResponder(), nullptr);
    EXPECT_FALSE(UITextInputView::isKeyboardVisible());
    NotificationCenter::defaultCenter().removeObserver(id);
}

TEST(UITableView, MakesOnlyVisibleCellsReusesThemAndSelects) {
    UITestDriver driver;
    ShownWindow w;
    auto rows = std::make_shared<Rows>();
    for (int i = 0; i < 1000; ++i)
        rows->rows.push_back("Row " + std::to_string(i));
    rows->heights[1] = 0;
    auto table = std::make_shared<UITableView>(CGRect(0, 0, 320, 440));
    w.view().addSubview(table);
    table->setDataSource(rows);
    table->setDelegate(rows);
    driver.settle();
    // 440 points of 44-point rows, row 1 with no height: rows 0 and 2..10.
    EXPECT_EQ(rows->asked.size(), 10u);
    EXPECT_EQ(std::count(rows->asked.begin(), rows->asked.end(), NSIndexPath{0, 1}), 0);
    EXPECT_EQ(table->contentSize().height, 999 * 44);
    EXPECT_NE(driver.findByText("Row 10"), nullptr);
    EXPECT_EQ(driver.findByText("Row 1"), nullptr);

    // Scrolling far reuses the cells that left.
    const int made = rows->made;
    table->setContentOffset({0, 44 * 500});
    driver.settle();
    EXPECT_EQ(rows->made, made);
    EXPECT_NE(driver.findByText("Row 501"), nullptr);

    ASSERT_TRUE(driver.tapText("Row 502"));
    ASSERT_EQ(rows->selected.size(), 1u);
    EXPECT_EQ(rows->selected[0], (NSIndexPath{0, 502}));
    EXPECT_TRUE(table->cellForRow({0, 502})->isSelected());

    // A reload with fewer rows drops the selection's cell and the content.
    rows->rows.resize(3);
    table->reloadData();
    table->setContentOffset({0, 0});
    driver.settle();
    EXPECT_EQ(table->contentSize().height, 2 * 44);
    EXPECT_EQ(table->indexPathsForVisibleRows().size(), 2u);
}

// A cell as tall as its wrapped text plus a margin of 10 above and below.
struct WrappingCell : UITableViewCell {
    std::shared_ptr<UILabel> label = std::make_shared<UILabel>();
    WrappingCell() : UITableViewCell(UITableViewCellStyle::Default, "wrap") {
        label->setNumberOfLines(0);
        contentView().addSubview(label);
    }
    CGSize sizeThatFits(CGSize size) const override {
        return {size.width, label->sizeThatFits({size.width - 20, 1e6}).height + 20};
    }
    void layoutSubviews() override {
        UITableViewCell::layoutSubviews();
        label->setFrame(CGRect(10, 10, bounds().width() - 20, bounds().height() - 20));
    }
};

struct WrappingRows : UITableViewDataSource, UITableViewDelegate {
    std::vector<std::string> rows;
    int made = 0;
    int numberOfRows(UITableView&, int) override { return static_cast<int>(rows.size()); }
    std::shared_ptr<UITableViewCell> cellForRow(UITableView& t, NSIndexPath p) override {
        auto cell = std::dynamic_pointer_cast<WrappingCell>(t.dequeueReusableCell("wrap"));
        if (!cell) {
            cell = std::make_shared<WrappingCell>();
            ++made;
        }
        cell->label->setText(rows[static_cast<std::size_t>(p.row)]);
        return cell;
    }
};

TEST(UITableView, AutomaticRowsAreAsTallAsTheirCellsContentAtTheTablesWidth) {
    UITestDriver driver;
    ShownWindow w;
    auto rows = std::make_shared<WrappingRows>();
    std::string longText;
    for (int i = 0; i < 40; ++i)
        longText += "many words ";
    rows->rows = {"short", longText, "short"};
    auto table = std::make_shared<UITableView>(CGRect(0, 0, 320, 440));
    table->setRowHeight(UITableViewAutomaticDimension);
    w.view().addSubview(table);
    table->setDataSource(rows);
    table->setDelegate(rows);
    driver.settle();

    const CGRect a = table->rectForRow({0, 0}), b = table->rectForRow({0, 1}), c = table->rectForRow({0, 2});
    UILabel probe;
    probe.setNumberOfLines(0);
    probe.setText(longText);
    EXPECT_EQ(b.height(), probe.sizeThatFits({300, 1e6}).height + 20);
    EXPECT_GT(b.height(), 3 * a.height());
    EXPECT_EQ(a.height(), c.height());
    EXPECT_EQ(c.minY(), b.maxY());
    EXPECT_EQ(table->contentSize().height, c.maxY());
    // The cell shown has the measured height; measuring borrowed cells
    // from the reuse pool rather than making one per row.
    EXPECT_EQ(table->cellForRow({0, 1})->frame().height(), b.height());
    EXPECT_LE(rows->made, 3);

    // A narrower table wraps more and measures again.
    table->setFrame(CGRect(0, 0, 160, 440));
    table->reloadData();
    driver.settle();
    EXPECT_GT(table->rectForRow({0, 1}).height(), b.height());
}

TEST(UINavigationController, PushPopBackButtonAndAppearanceOrder) {
    UITestDriver driver;
    auto root = std::make_shared<Page>("首页");
    auto nav = std::make_shared<UINavigationController>(root);
    ShownWindow w(CGRect(0, 0, 320, 480), nav);
    driver.settle();
    EXPECT_EQ(root->log, (std::vector<std::string>{"willAppear", "didAppear"}));
    EXPECT_EQ(nav->navigationBar().backButton(), nullptr);
    // The root given to the constructor finds its navigation controller.
    EXPECT_EQ(root->navigationController(), nav.get());

    auto second = std::make_shared<Page>("Second");
    nav->pushViewController(second, true);
    driver.advance(0.5);
    EXPECT_EQ(driver.navigationTitles(), (std::vector<std::string>{"首页", "Second"}));
    EXPECT_EQ(root->log.back(), "didDisappear");
    EXPECT_EQ(second->log, (std::vector<std::string>{"willAppear", "didAppear"}));
    EXPECT_EQ(second->navigationController(), nav.get());
    ASSERT_NE(nav->navigationBar().backButton(), nullptr);
    EXPECT_EQ(driver.findByText("Second"), nav->navigationBar().titleLabel());

    // Bar items follow the item's changes.
    int saves = 0;
    second->navigationItem().setRightBarButtonItem(
        std::make_shared<UIBarButtonItem>("Save", [&] { ++saves; }));
    EXPECT_TRUE(driver.tapText("Save"));
    EXPECT_EQ(saves, 1);

    ASSERT_TRUE(driver.tap(driver.findByAccessibilityId("navigation.back")));
    driver.advance(0.5);
    EXPECT_EQ(driver.navigationTitles(), (std::vector<std::string>{"首页"}));
    EXPECT_EQ(second->log.back(), "didDisappear");
    EXPECT_EQ(root->log.back(), "didAppear");
    EXPECT_EQ(nav->popViewController(false), nullptr);
}

// A root page that hides the bar while it shows and gives it back to the
// pages it pushes, as the user centre's account page does. On a slow
// machine the next push or pop can come before the last one's animation
// has ended, so the ends of two transitions interleave; whatever the order,
// the bar must end as the top page asks and every page must end in the
// appearance it is in.
TEST(UINavigationController, TheBarFollowsTheTopPageWhenTransitionsOverlap) {
    class BarHider : public Page {
    public:
        BarHider() : Page("Account") {}
        void viewWillAppear(bool a) override {
            Page::viewWillAppear(a);
            navigationController()->setNavigationBarHidden(true);
        }
        void viewWillDisappear(bool a) override {
            Page::viewWillDisappear(a);
            navigationController()->setNavigationBarHidden(false);
        }
    };
    // Each step pushes a new page (or pops), then the clock moves on by
    // `after` seconds; the animations last 0.3 s.
    struct Step {
        bool push;
        double after;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"each transition ends before the next", {{true, 0.5}, {false, 0.5}, {true, 0.5}}},
        // The pop comes before the push has ended; the push ends before
        // the next push, the pop after it.
        {"a push ends between a pop and the next push", {{true, 0.1}, {false, 0.25}, {true, 0.5}}},
        {"three transitions under way at once", {{true, 0.1}, {false, 0.1}, {true, 0.5}}},
        {"back to the root while two are under way", {{true, 0.1}, {false, 0.25}, {true, 0.1}, {false, 0.5}}},
        {"two pages deep and back", {{true, 0.1}, {true, 0.1}, {false, 0.25}, {false, 0.05}, {true, 0.5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UITestDriver driver;
        UIView::setAnimationsEnabled(true);
        auto root = std::make_shared<BarHider>();
        auto nav = std::make_shared<UINavigationController>(root);
        ShownWindow w(CGRect(0, 0, 320, 480), nav);
        driver.settle();
        ASSERT_TRUE(nav->isNavigationBarHidden());
        std::vector<std::shared_ptr<Page>> pages;
        for (const auto& s : c.steps) {
            if (s.push) {
                pages.push_back(std::make_shared<Page>("Page " + std::to_string(pages.size() + 1)));
                nav->pushViewController(pages.back(), true);
            } else {
                nav->popViewController(true);
            }
            driver.advance(s.after);
        }
        auto top = nav->topViewController();
        const bool atRoot = top == root;
        EXPECT_EQ(nav->isNavigationBarHidden(), atRoot);
        EXPECT_EQ(driver.isVisible(&nav->navigationBar()), !atRoot);
        // A page on top has last been told it appeared, every other page
        // that ever showed that it disappeared.
        EXPECT_EQ(root->log.back(), atRoot ? "didAppear" : "didDisappear");
        for (const auto& p : pages)
            EXPECT_EQ(p->log.back(), p == top ? "didAppear" : "didDisappear") << p->title();
    }

    // Another tab chosen while a push is under way: the pushed page has
    // gone with its tab, and the push's end, due later, does not bring it
    // back to life.
    UITestDriver driver;
    UIView::setAnimationsEnabled(true);
    auto nav = std::make_shared<UINavigationController>(std::make_shared<Page>("A"));
    auto other = std::make_shared<Page>("B");
    nav->tabBarItem().title = "Tab A";
    other->tabBarItem().title = "Tab B";
    auto tabs = std::make_shared<UITabBarController>();
    tabs->setViewControllers({nav, other});
    ShownWindow w(CGRect(0, 0, 320, 480), tabs);
    auto pushed = std::make_shared<Page>("Pushed");
    nav->pushViewController(pushed, true);
    driver.advance(0.1);
    ASSERT_TRUE(driver.tapText("Tab B"));
    driver.advance(0.5);
    EXPECT_EQ(pushed->log,
              (std::vector<std::string>{"willAppear", "didAppear", "willDisappear", "didDisappear"}));

    // A page pushed while the navigation controller is still being
    // presented (a player's quick tap on the user centre's first page): the
    // root gives the bar back and the pushed page is told it appears.
    UITestDriver presenting;
    UIView::setAnimationsEnabled(true);
    auto game = std::make_shared<Page>("Game");
    ShownWindow gameWindow(CGRect(0, 0, 320, 480), game);
    presenting.settle();
    auto account = std::make_shared<BarHider>();
    auto centre = std::make_shared<UINavigationController>(account);
    ASSERT_TRUE(game->presentViewController(centre, true));
    presenting.advance(0.1);
    auto bills = std::make_shared<Page>("Bills");
    centre->pushViewController(bills, true);
    presenting.advance(0.5);
    EXPECT_FALSE(centre->isNavigationBarHidden());
    EXPECT_TRUE(presenting.isVisible(&centre->navigationBar()));
    EXPECT_EQ(account->log.back(), "didDisappear");
    EXPECT_EQ(bills->log, (std::vector<std::string>{"willAppear", "didAppear"}));
}

// A page presented and dismissed, or presented again, before the last
// transition's animation has ended (a slow machine, or a quick second tap):
// whatever order the ends come in, every page ends told the appearance it
// is in, and every completion runs once.
TEST(UIViewController, OverlappingPresentationsEndEachPageInTheAppearanceItIsIn) {
    struct Step {
        bool present, animated;
        double after;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"each transition ends before the next", {{true, true, 0.5}, {false, true, 0.5}}},
        {"dismissed at once while it is presented", {{true, true, 0.1}, {false, false, 0.5}}},
        {"dismissed animated while it is presented", {{true, true, 0.1}, {false, true, 0.5}}},
        {"presented again while the last is dismissed",
         {{true, true, 0.5}, {false, true, 0.1}, {true, true, 0.5}}},
        {"presented again and dismissed at once",
         {{true, true, 0.5}, {false, true, 0.1}, {true, true, 0.05}, {false, false, 0.5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UITestDriver driver;
        UIView::setAnimationsEnabled(true);
        auto root = std::make_shared<Page>("Root");
        ShownWindow w(CGRect(0, 0, 320, 480), root);
        driver.settle();
        std::vector<std::shared_ptr<Page>> pages;
        int completions = 0;
        for (const auto& s : c.steps) {
            if (s.present) {
                pages.push_back(std::make_shared<Page>("Shown " + std::to_string(pages.size() + 1)));
                ASSERT_TRUE(root->presentViewController(pages.back(), s.animated, [&] { ++completions; }));
            } else {
                root->dismissViewController(s.animated, [&] { ++completions; });
            }
            driver.advance(s.after);
        }
        EXPECT_EQ(completions, static_cast<int>(c.steps.size()));
        const auto shown = root->presentedViewController();
        EXPECT_EQ(root->log.back(), shown ? "didDisappear" : "didAppear");
        for (const auto& p : pages)
            EXPECT_EQ(p->log.back(), p == shown ? "didAppear" : "didDisappear") << p->title();
    }
}

TEST(UITabBarController, SelectsTabsAndHidesTheBarBelowPushedPages) {
    UITestDriver driver;
    auto a = std::make_shared<UINavigationController>(std::make_shared<Page>("A"));
    auto b = std::make_shared<Page>("B");
    a->tabBarItem().title = "Tab A";
    b->tabBarItem().title = "Tab B";
    auto tabs = std::make_shared<UITabBarController>();
    tabs->setViewControllers({a, b});
    ShownWindow w(CGRect(0, 0, 320, 480), tabs);
    int selected = 0;
    tabs->didSelectViewController = [&](UIViewController&) { ++selected; };
    ASSERT_TRUE(driver.tapText("Tab B"));
    EXPECT_EQ(tabs->selectedIndex(), 1u);
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(b->log, (std::vector<std::string>{"willAppear", "didAppear"}));
    tabs->setSelectedIndex(7);
    EXPECT_EQ(tabs->selectedIndex(), 1u);

    ASSERT_TRUE(driver.tapText("Tab A"));
    auto pushed = std::make_shared<Page>("Pushed");
    pushed->setHidesBottomBarWhenPushed(true);
    a->pushViewController(pushed, false);
    driver.settle();
    EXPECT_TRUE(tabs->tabBar().isHidden());
    EXPECT_EQ(pushed->tabBarController(), tabs.get());
    a->popViewController(false);
    driver.settle();
    EXPECT_FALSE(tabs->tabBar().isHidden());
}

TEST(UIAlertController, PresentsOverTheWindowAndRunsActionsAfterDismissal) {
    UITestDriver driver;
    ShownWindow w;
    auto alert = UIAlertController::make("提示", "Delete it?");
    std::vector<std::string> log;
    alert->addAction(UIAlertAction::make("Cancel", UIAlertActionStyle::Cancel,
                                         [&](UIAlertAction&) { log.push_back("cancel"); }));
    alert->addAction(UIAlertAction::make("Delete", UIAlertActionStyle::Destructive, [&](UIAlertAction&) {
        // The alert is gone when the handler runs.
        log.push_back(driver.currentAlert() ? "delete over alert" : "delete");
    }));
    ASSERT_TRUE(alert->addTextField([](UITextField& f) { f.setPlaceholder("Name"); }));
    ASSERT_TRUE(w.root->presentViewController(alert, true));
    driver.settle();
    EXPECT_EQ(driver.currentAlert(), alert.get());
    EXPECT_EQ(driver.alertActionTitles(), (std::vector<std::string>{"Delete", "Cancel"}));
    EXPECT_EQ(driver.presentedStack(), (std::vector<UIViewController*>{alert.get()}));
    // Presenting again from the same controller is refused.
    EXPECT_FALSE(w.root->presentViewController(std::make_shared<UIViewController>(), false));

    // The alert's field takes text; the page behind cannot be tapped.
    ASSERT_TRUE(driver.tap(alert->textFields()[0].get()));
    driver.type("Bob");
    EXPECT_EQ(alert->textFields()[0]->text(), "Bob");
    auto behind = std::make_shared<UIButton>(CGRect(0, 0, 320, 40));
    behind->setTitle("Behind");
    w.view().addSubview(behind);
    EXPECT_FALSE(driver.tapText("Behind"));

    ASSERT_TRUE(driver.tapAlertAction("Delete"));
    driver.advance(0.5);
    EXPECT_EQ(log, (std::vector<std::string>{"delete"}));
    EXPECT_EQ(driver.currentAlert(), nullptr);
    EXPECT_FALSE(UITextInputView::isKeyboardVisible());

    // Action sheets have no fields; presenting from a controller out of any
    // window is refused.
    auto sheet = UIAlertController::make("", "", UIAlertControllerStyle::ActionSheet);
    EXPECT_FALSE(sheet->addTextField());
    auto loose = std::make_shared<UIViewController>();
    EXPECT_FALSE(loose->presentViewController(sheet, false));
}

TEST(UIKitClock, TimersIndicatorsAndAnimationsFollowTheVirtualClock) {
    UITestDriver driver;
    int ticks = 0;
    auto timer = NSTimer::scheduledTimer(0.2, true, [&](NSTimer&) { ++ticks; });
    driver.advance(1.0);
    EXPECT_EQ(ticks, 5);
    timer->pause();
    driver.advance(1.0);
    EXPECT_EQ(ticks, 5);
    timer->resumeAfter(0.03);
    driver.advance(0.05);
    EXPECT_EQ(ticks, 6);
    timer->invalidate();
    driver.advance(1.0);
    EXPECT_EQ(ticks, 6);

    int once = 0;
    NSTimer::scheduledTimer(0.5, false, [&](NSTimer&) { ++once; });
    driver.advance(2);
    EXPECT_EQ(once, 1);

    auto spinner = std::make_shared<UIActivityIndicatorView>();
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    driver.advance(0.25);
    EXPECT_EQ(spinner->phase(), 3);
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());

    // With animations on, a completion waits for delay plus duration.
    UIView::setAnimationsEnabled(true);
    bool done = false;
    UIView::animate(
        2.0, 0.3, [] {}, [&](bool) { done = true; });
    driver.advance(2.2);
    EXPECT_FALSE(done);
    driver.advance(0.2);
    EXPECT_TRUE(done);
}

// Without a desktop session nothing outside the application opens; the
// desktop's handlers are walked in the X11 tests.
TEST(UIApplication, OpensRegisteredSchemesRefusesTheRestAndRecordsEveryRequest) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    auto& app = UIApplication::sharedApplication();
    app.clearOpenedURLs();
    std::vector<std::string> handled;
    app.registerURLScheme("durnel", [&](const std::string& u) {
        handled.push_back(u);
        return true;
    });
    struct Case {
        std::string url;
        bool expected;
    } cases[] = {
        {"durnel://pay?result=1", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://example.com/a", false},
        {"https://example.com/a b", false},
        {"http:-oops", false},
        {"", false},
    };
    for (const auto& c : cases) {
        bool reported = !c.expected;
        EXPECT_EQ(app.openURL(c.url, [&](bool ok) { reported = ok; }), c.expected) << c.url;
        EXPECT_EQ(reported, c.expected) << c.url;
    }
    EXPECT_EQ(app.openedURLs().size(), std::size(cases));
    EXPECT_EQ(handled, (std::vector<std::string>{"durnel://pay?result=1"}));
    EXPECT_TRUE(app.canOpenURL("DURNEL://x"));
    EXPECT_FALSE(app.canOpenURL("https://example.com"));
}

TEST(UICollectionView, FlowsItemsInRowsMakesVisibleCellsOnlyAndSelects) {
    struct Items : UICollectionViewDataSource, UICollectionViewDelegate {
        int asked = 0;
        std::vector<NSIndexPath> selected;
        int numberOfItems(UICollectionView&, int) override { return 30; }
        std::shared_ptr<UICollectionViewCell> cellForItem(UICollectionView& v, NSIndexPath p) override {
            ++asked;
            return v.dequeueReusableCell("item", p);
        }
        CGSize sizeForItem(UICollectionView&, NSIndexPath p) override {
            return p.row == 29 ? CGSize{320, 40} : CGSize{-1, -1};
        }
        void didSelectItem(UICollectionView&, NSIndexPath p) override { selected.push_back(p); }
    };
    UITestDriver driver;
    ShownWindow w;
    UICollectionViewFlowLayout layout;
    layout.itemSize = {100, 100};
    auto view = std::make_shared<UICollectionView>(CGRect(0, 0, 320, 220), layout);
    int made = 0;
    view->registerCell("item", [&] {
        ++made;
        return std::make_shared<UICollectionViewCell>();
    });
    EXPECT_FALSE(view->dequeueReusableCell("unknown", {}));
    auto items = std::make_shared<Items>();
    w.view().addSubview(view);
    view->setDataSource(items);
    view->setDelegate(items);
    driver.settle();
    // Three to a row, rows of 100 with 10 between; the last item is too wide
    // to join the two before it and starts a row of its own.
    EXPECT_EQ(view->frameForItem({0, 4}), CGRect(110, 110, 100, 100));
    EXPECT_EQ(view->frameForItem({0, 28}), CGRect(110, 990, 100, 100));
    EXPECT_EQ(view->frameForItem({0, 29}), CGRect(0, 1100, 320, 40));
    EXPECT_EQ(view->contentSize().height, 1140);
    EXPECT_EQ(items->asked, 6);

    view->setContentOffset({0, 920});
    driver.settle();
    EXPECT_EQ(made, 6); // the cells that left came back
    ASSERT_NE(view->cellForItem({0, 29}), nullptr);
    ASSERT_TRUE(driver.tap(view->cellForItem({0, 25}).get()));
    EXPECT_EQ(items->selected, (std::vector<NSIndexPath>{{0, 25}}));
    EXPECT_TRUE(view->cellForItem({0, 25})->isSelected());
}

TEST(UITextView, ReturnBreaksLinesAndTheDelegateSeesEveryChange) {
    struct Notes : UITextViewDelegate {
        std::vector<std::string> log;
        bool textViewShouldChangeText(UITextView&, NSRange r, const std::string& s) override {
            log.push_back("change " + std::to_string(r.location) + "+" + std::to_string(r.length) + " " + s);
            return s != "!";
        }
        void textViewDidChange(UITextView& v) override { log.push_back("did " + v.text()); }
        void textViewDidEndEditing(UITextView&) override { log.push_back("end"); }
    };
    UITestDriver driver;
    ShownWindow w;
    auto view = std::make_shared<UITextView>(CGRect(10, 10, 200, 100));
    auto notes = std::make_shared<Notes>();
    view->setDelegate(notes);
    w.view().addSubview(view);
    ASSERT_TRUE(driver.tap(view.get()));
    driver.type("a\nb");
    driver.type("!");
    EXPECT_EQ(view->text(), "a\nb");
    driver.backspace();
    // A tap outside any field ends editing through the page.
    w.view().endEditing(true);
    EXPECT_EQ(notes->log,
              (std::vector<std::string>{"change 0+0 a", "did a", "change 1+0 \n", "did a\n", "change 2+0 b",
                                        "did a\nb", "change 3+0 !", "change 2+1 ", "did a\n", "end"}));
}

TEST(UIStoryboard, ScenesAndNibsComeFromTheirRegisteredBuilders) {
    class Awake : public UIView {
    public:
        int awoken = 0;
        void awakeFromNib() override { ++awoken; }
    };
    std::shared_ptr<Awake> inner;
    UINib::registerNib("HVNCell", [&](void* owner) {
        auto outer = std::make_shared<Awake>();
        inner = std::make_shared<Awake>();
        outer->addSubview(inner);
        *static_cast<int*>(owner) = 7; // an outlet of the file's owner
        return std::vector<std::shared_ptr<UIView>>{outer};
    });
    int owner = 0;
    auto views = UINib::loadNibNamed("HVNCell", &owner);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(std::static_pointer_cast<Awake>(views[0])->awoken, 1);
    EXPECT_EQ(inner->awoken, 1);
    EXPECT_EQ(owner, 7);
    EXPECT_TRUE(UINib::loadNibNamed("Missing").empty());

    UIStoryboard::registerScene("DNUserShow", "login", [] { return std::make_shared<Page>("登录"); });
    UIStoryboard::setInitialScene("DNUserShow", "login");
    auto board = UIStoryboard::storyboardWithName("DNUserShow");
    ASSERT_TRUE(board);
    EXPECT_EQ(board->instantiateInitialViewController()->title(), "登录");
    EXPECT_NE(board->instantiateViewControllerWithIdentifier("login"),
              board->instantiateViewControllerWithIdentifier("login"));
    EXPECT_FALSE(board->instantiateViewControllerWithIdentifier("nope"));
    EXPECT_FALSE(UIStoryboard::storyboardWithName("Nothing"));
}

TEST(UIViewController, APageInsidePresentedContainersClosesTheirPresentation) {
    UITestDriver driver;
    ShownWindow w;
    auto page = std::make_shared<Page>("P");
    auto nav = std::make_shared<UINavigationController>();
    nav->setViewControllers({page}, false);
    auto tabs = std::make_shared<UITabBarController>();
    tabs->setViewControllers({nav});
    ASSERT_TRUE(w.root->presentViewController(tabs, false));
    driver.settle();
    ASSERT_EQ(driver.presentedStack(), (std::vector<UIViewController*>{tabs.get()}));
    bool done = false;
    page->dismissViewController(false, [&] { done = true; });
    driver.advance(0.5);
    EXPECT_TRUE(done);
    EXPECT_TRUE(driver.presentedStack().empty());
    EXPECT_EQ(page->log.back(), "didDisappear");

    // A controller in no presentation only runs the completion.
    auto loose = std::make_shared<UIViewController>();
    done = false;
    loose->dismissViewController(false, [&] { done = true; });
    EXPECT_TRUE(done);
}

TEST(UIScrollView, DragsFromControlsScrollTapsStillTapAndTheWheelScrolls) {
    UITestDriver driver;
    ShownWindow w;
    auto scroll = std::make_shared<UIScrollView>(CGRect(0, 0, 320, 400));
    scroll->setContentSize({320, 1000});
    w.view().addSubview(scroll);
    auto row = std::make_shared<UIButton>(CGRect(0, 100, 320, 44));
    int presses = 0, cancels = 0;
    row->addTarget(UIControlEventTouchUpInside, [&](UIControl&) { ++presses; });
    row->addTarget(UIControlEventTouchCancel, [&](UIControl&) { ++cancels; });
    scroll->addSubview(row);
    // An ancestor's tap recogniser still never sees a control's touches.
    int taps = 0;
    w.view().addGestureRecognizer(
        std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer&) { ++taps; }));

    ASSERT_TRUE(driver.tap(row.get()));
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(scroll->contentOffset().y, 0);
    // A drag that starts on the row scrolls once it passes the slop; the
    // row is told its touch was taken and is not pressed.
    driver.drag(w.window.get(), {160, 122}, {160, 22}, 10);
    EXPECT_EQ(scroll->contentOffset().y, 100);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(row->isHighlighted());
    // A scroll view with nothing to scroll leaves its controls their touches.
    auto still = std::make_shared<UIScrollView>(CGRect(0, 420, 320, 60));
    still->setContentSize({320, 60});
    w.view().addSubview(still);
    auto button = std::make_shared<UIButton>(CGRect(0, 0, 320, 60));
    int stillPresses = 0;
    button->addTarget(UIControlEventTouchUpInside, [&](UIControl&) { ++stillPresses; });
    still->addSubview(button);
    driver.drag(w.window.get(), {160, 440}, {160, 460}, 4);
    EXPECT_EQ(stillPresses, 1);

    // The wheel: steps over any view inside, never past the content.
    EXPECT_TRUE(UIScrollView::scrollByWheel(row.get(), {0, 1}));
    EXPECT_EQ(scroll->contentOffset().y, 100 + UIScrollView::kWheelStep);
    EXPECT_TRUE(UIScrollView::scrollByWheel(row.get(), {0, -1}));
    EXPECT_TRUE(UIScrollView::scrollByWheel(row.get(), {0, -1}));
    EXPECT_EQ(scroll->contentOffset().y, 100 - UIScrollView::kWheelStep);
    for (int i = 0; i < 30; ++i)
        UIScrollView::scrollByWheel(row.get(), {0, 1});
    EXPECT_EQ(scroll->contentOffset().y, 600);
    EXPECT_FALSE(UIScrollView::scrollByWheel(row.get(), {0, 1})) << "nothing left to scroll";
    // A sideways strip inside passes a vertical step on to the page.
    auto strip = std::make_shared<UIScrollView>(CGRect(0, 700, 320, 100));
    strip->setContentSize({960, 100});
    strip->setPagingEnabled(true);
    scroll->addSubview(strip);
    EXPECT_TRUE(UIScrollView::scrollByWheel(strip.get(), {0, -1}));
    EXPECT_EQ(scroll->contentOffset().y, 600 - UIScrollView::kWheelStep);
    EXPECT_EQ(strip->contentOffset().x, 0);
    // A sideways step turns its page.
    EXPECT_TRUE(UIScrollView::scrollByWheel(strip.get(), {1, 0}));
    EXPECT_EQ(strip->contentOffset().x, 320);
    EXPECT_FALSE(UIScrollView::scrollByWheel(&w.view(), {0, 1})) << "outside every scroll view";
}

TEST(UITextField, CaretKeysSelectAllLengthLimitReturnAndScrolling) {
    UITestDriver driver;
    ShownWindow w;
    auto field = std::make_shared<UITextField>(CGRect(10, 10, 120, 30));
    auto delegate = std::make_shared<FieldDelegate>();
    field->setDelegate(delegate);
    w.view().addSubview(field);
    ASSERT_TRUE(driver.tap(field.get()));
    driver.type("hello");
    field->editKey(UITextEditKey::Home);
    driver.type("X");
    EXPECT_EQ(field->text(), "Xhello");
    EXPECT_EQ(delegate->changes.back().first, (NSRange{0, 0}));
    field->editKey(UITextEditKey::End);
    driver.type("!");
    EXPECT_EQ(field->text(), "Xhello!");
    field->editKey(UITextEditKey::Left);
    field->editKey(UITextEditKey::Left);
    field->editKey(UITextEditKey::DeleteForward);
    EXPECT_EQ(field->text(), "Xhell!");
    driver.backspace();
    EXPECT_EQ(field->text(), "Xhel!");
    EXPECT_EQ(field->caretPosition(), 4u);
    // Composing happens at the caret.
    field->setMarkedText("zh");
    EXPECT_EQ(field->text(), "Xhelzh!");
    field->insertText("字");
    EXPECT_EQ(field->text(), "Xhel字!");
    // Ctrl+A: typing replaces everything, as the delegate is told.
    field->editKey(UITextEditKey::SelectAll);
    EXPECT_TRUE(field->isAllSelected());
    driver.type("new");
    EXPECT_EQ(field->text(), "new");
    EXPECT_EQ(delegate->changes.back().first, (NSRange{0, 6}));
    field->editKey(UITextEditKey::SelectAll);
    driver.backspace();
    EXPECT_EQ(field->text(), "");
    // A length limit of the field itself.
    field->setMaxLength(4);
    for (const char* key : {"a", "b", "c", "d", "e", "f"})
        driver.type(key);
    EXPECT_EQ(field->text(), "abcd");

    // A long text scrolls to the caret: at the end the caret (the tint
    // colour) stands at the field's right edge, after Home at its left.
    field->setMaxLength(0);
    driver.type(std::string(40, 'W'));
    UIRenderer r(w.window);
    auto caretColumns = [&] {
        r.render(1);
        std::vector<int> xs;
        for (int x = 10; x < 130; ++x) {
            const Pixel p = pixelAt(r, x, 25);
            if (p.b > 200 && p.r < 60 && p.g > 90 && p.g < 150)
                xs.push_back(x);
        }
        return xs;
    };
    auto xs = caretColumns();
    ASSERT_FALSE(xs.empty());
    EXPECT_GE(xs.front(), 120) << "caret at the right edge";
    field->editKey(UITextEditKey::Home);
    xs = caretColumns();
    ASSERT_FALSE(xs.empty());
    EXPECT_LE(xs.back(), 14) << "caret at the left edge";

    // Return without a delegate that moves the focus ends the editing.
    field->setDelegate(std::weak_ptr<UITextFieldDelegate>());
    driver.type("\n");
    EXPECT_FALSE(field->isFirstResponder());

    // An empty field being edited: the caret stands before the
    // placeholder's first letter, not over it.
    auto named = std::make_shared<UITextField>(CGRect(10, 60, 120, 30));
    named->setPlaceholder("Name");
    w.view().addSubview(named);
    ASSERT_TRUE(driver.tap(named.get()));
    r.render(1);
    int caretRight = -1, inkLeft = -1;
    for (int x = 10; x < 130; ++x) {
        const Pixel p = pixelAt(r, x, 75);
        const bool tint = p.b > 200 && p.r < 60;
        const bool grey = p.a > 0 && !tint && p.r < 230 && p.r > 100;
        if (tint)
            caretRight = x;
        if (grey && inkLeft < 0 && caretRight >= 0)
            inkLeft = x;
    }
    ASSERT_GE(caretRight, 0);
    EXPECT_LE(caretRight, 14);
    ASSERT_GE(inkLeft, 0);
    EXPECT_GT(inkLeft, caretRight + 1) << "a gap between the caret and the placeholder";
}
