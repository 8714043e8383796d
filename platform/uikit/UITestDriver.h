#pragma once
// The test facade of the view layer, for every screen test: a virtual clock
// on the main run loop, finding views by what they show or by accessibility
// id, tapping them through the real touch path (hit-testing included, so a
// covered view cannot be tapped), typing into the focused field, the
// presented and pushed stacks, the current alert, opened URLs and a
// window's pixels as PNG.
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace platform {

class UITestDriver {
public:
    // Installs the virtual clock and runs animations at once; both are
    // restored when the driver goes.
    UITestDriver();
    ~UITestDriver();
    UITestDriver(const UITestDriver&) = delete;
    UITestDriver& operator=(const UITestDriver&) = delete;

    // Moves the clock forward, running every timer and task that falls due
    // on the way, in order; then settles.
    void advance(double seconds);
    // Runs the queued tasks and the pending layout.
    void settle();

    // Windows that are shown, front-most last.
    std::vector<UIWindow*> windows() const;
    // The first visible view (front-most window first, later subviews
    // first) showing exactly `text`, or with that accessibility id.
    UIView* findByText(const std::string& text) const;
    UIView* findByAccessibilityId(const std::string& id) const;
    UIView* find(const std::function<bool(UIView&)>& match) const;
    // Every text shown on screen, front-most window first.
    std::vector<std::string> visibleTexts() const;
    bool isVisible(const UIView* view) const;

    // A finger down and up at the view's centre. False when the view is not
    // visible or something else is hit there.
    bool tap(UIView* view);
    bool tapText(const std::string& text);
    // A tap at a point of a window.
    void tapAt(UIWindow* window, CGPoint point);
    void drag(UIWindow* window, CGPoint from, CGPoint to, int steps = 5);
    // Typing into the first responder ("\n" is the return key).
    bool type(const std::string& text);
    bool backspace();
    std::string labelText(const std::string& accessibilityId) const;

    // The chain of controllers presented from the key window's root.
    std::vector<UIViewController*> presentedStack() const;
    UIViewController* topViewController() const;
    // Titles of the navigation stack of the top-most navigation controller.
    std::vector<std::string> navigationTitles() const;
    UINavigationController* topNavigationController() const;
    UIAlertController* currentAlert() const;
    std::vector<std::string> alertActionTitles() const;
    bool tapAlertAction(const std::string& title);

    std::vector<std::string> openedURLs() const;
    bool writePNG(UIWindow* window, const std::filesystem::path& path, double scale = 1) const;

private:
    SteadyClock::time_point now_;
    bool animationsWere_ = true;
    std::uint64_t nextPointer_ = 1000;
};

} // namespace platform
