// The mouse in nimbo-run's window (a private Xvfb with openbox, driven by
// XTest): moves with and without a button, clicks of each button, a
// double-click, wheel turns, a drag that captures the pointer, a click with
// Shift and Control held and leaving the window give the page the pointer,
// mouse and wheel events desktop Chromium gives under the same actions,
// with the same fields (mouse-records.chromium.txt, made by
// make-mouse-records.py from mouse-records.html and mouse-actions.txt). A
// page listening to the touches too hears the left button as a finger, and
// no mouse events for a press whose touchstart it cancelled; all of them
// are trusted, as the browser's own events are. A page that
// takes its body away, and games of Phaser and PixiJS, answer as in Chromium.
#include "PageInWindow.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using nimbotest::readFile;
using nimbotest::recorded;

// One action of the records' file and the records it gave.
struct Step {
    std::string action;
    std::vector<std::string> records;
};

std::vector<Step> chromiumSteps(const char* file = "mouse-records.chromium.txt") {
    std::vector<Step> steps;
    std::istringstream in(readFile(std::string(MOUSE_RECORDS_DIR) + "/" + file));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("> ", 0) == 0)
            steps.push_back({line.substr(2), {}});
        else if (!line.empty() && line[0] != '#' && !steps.empty())
            steps.back().records.push_back(line);
    }
    return steps;
}

class MouseInWindow : public nimbotest::PageInWindow {
protected:
    // Does the steps' actions, adding their records to `expected`; after
    // each that adds records the page has heard them all before the next:
    // moves one frame apart are not one coalesced move. The presses and
    // releases of a double-click (marked fast) go to the server together, as
    // a person's quick clicks: waiting for the page between them (long on a
    // busy machine) would part them by more than the double-click time.
    ::testing::AssertionResult play(const std::vector<Step>& steps, std::vector<std::string>& expected) {
        std::size_t waited = 0;
        for (const Step& step : steps) {
            const bool fast = step.action.find("fast") != std::string::npos;
            act(step.action, !fast);
            expected.insert(expected.end(), step.records.begin(), step.records.end());
            if (fast || expected.size() == waited)
                continue;
            waited = expected.size();
            if (!heard(waited))
                return ::testing::AssertionFailure()
                       << "after " << step.action << ": "
                       << ::testing::PrintToString(nimbotest::recorded(run)) << run.err();
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(MouseInWindow, MovesClicksWheelAndDragsGiveThePageChromiumsEvents) {
    const std::vector<Step> steps = chromiumSteps();
    ASSERT_FALSE(steps.empty());
    ASSERT_NO_FATAL_FAILURE(open(readFile(std::string(MOUSE_RECORDS_DIR) + "/mouse-records.html")));
    if (IsSkipped())
        return;
    std::vector<std::string> expected;
    ASSERT_TRUE(play(steps, expected));
    // The one difference left: Chromium's first move over the page stands
    // for three (it takes X's crossing into the window, the motion and a
    // move of its own as moves), the engine's for the one motion X made.
    const std::string chromiumFirst = "coalesced=3", engineFirst = "coalesced=1";
    for (std::string& record : expected)
        if (record.rfind("pointermove ", 0) == 0) {
            if (const auto at = record.find(chromiumFirst); at != std::string::npos)
                record.replace(at, chromiumFirst.size(), engineFirst);
            break;
        }
    const std::vector<std::string> got = recorded(run);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], expected[i]) << "record " << i;
    run.terminate();
}

// A page made for phones and desktops listens to the touches, the pointer
// and the mouse: the press whose touchstart it cancels gives it no mouse
// events, so it acts once for it; the next press, not cancelled, gives all
// three, and each gives one click.
const char* kBothPage = R"(
var presses = 0;
['pointerdown', 'touchstart', 'mousedown', 'pointerup', 'touchend', 'mouseup', 'click', 'touchmove',
 'mousemove'].forEach(function (type) {
  stage.addEventListener(type, function (e) {
    if (type === 'touchstart' && presses++ === 0) e.preventDefault();
    send('event', type + (e.touches ? ' ' + e.touches.length + ' ' + e.changedTouches[0].clientX : '') +
        ' ' + e.constructor.name + (e.isTrusted ? '' : ' untrusted'));
  });
});
)";

TEST_F(MouseInWindow, APressWhoseTouchstartIsCancelledGivesNoMouseEvents) {
    ASSERT_NO_FATAL_FAILURE(open(nimbotest::stagePage(kBothPage)));
    if (IsSkipped())
        return;
    act("move 40 50");
    ASSERT_TRUE(heard(1));
    act("press 1");
    act("move 60 50");
    ASSERT_TRUE(heard(4));
    act("release 1");
    ASSERT_TRUE(heard(7));
    act("move 150 50");
    act("press 1");
    act("release 1");
    ASSERT_TRUE(heard(15));
    EXPECT_EQ(recorded(run),
              (std::vector<std::string>{
                  "mousemove MouseEvent", "pointerdown PointerEvent", "touchstart 1 40 TouchEvent",
                  "touchmove 1 60 TouchEvent", "pointerup PointerEvent", "touchend 0 60 TouchEvent",
                  "click PointerEvent", "mousemove MouseEvent", "pointerdown PointerEvent",
                  "touchstart 1 150 TouchEvent", "mousedown MouseEvent", "pointerup PointerEvent",
                  "touchend 0 150 TouchEvent", "mouseup MouseEvent", "click PointerEvent"}));
    run.terminate();
}

// A page whose click handler takes its body (with the canvas under the
// pointer) away: the pointer is over the root element at once, which then
// has every button's events and the wheel, as in Chromium
// (bodiless-records.chromium.txt, made by make-mouse-records.py from
// bodiless-records.html and bodiless-actions.txt).
TEST_F(MouseInWindow, APageWhoseBodyIsTakenAwayGivesTheRootChromiumsEvents) {
    const std::vector<Step> steps = chromiumSteps("bodiless-records.chromium.txt");
    ASSERT_FALSE(steps.empty());
    ASSERT_NO_FATAL_FAILURE(open(readFile(std::string(MOUSE_RECORDS_DIR) + "/bodiless-records.html")));
    if (IsSkipped())
        return;
    std::vector<std::string> expected;
    ASSERT_TRUE(play(steps, expected));
    EXPECT_EQ(recorded(run), expected);
    EXPECT_EQ(run.err().find("TypeError"), std::string::npos) << run.err();
    run.terminate();
}

// A game of Phaser 3.80 and one of PixiJS 8.22 (their unchanged builds),
// whose box lights up under the pointer, hears the wheel and takes the right
// button: each answers the window's moves, wheel turns and clicks as in
// Chromium (NAME-records.chromium.txt, made by make-mouse-records.py from
// NAME-mouse.html and NAME-actions.txt).
struct Framework {
    const char* name;
    const char* build;
    const char* served;
};

class FrameworkInWindow : public MouseInWindow, public ::testing::WithParamInterface<Framework> {};

TEST_P(FrameworkInWindow, HoversScrollsAndRightClicksAsInChromium) {
    const Framework& f = GetParam();
    const std::string build = readFile(f.build);
    if (build.empty())
        GTEST_SKIP() << "the framework's build is not installed (npm): " << f.build;
    const std::vector<Step> steps = chromiumSteps((std::string(f.name) + "-records.chromium.txt").c_str());
    ASSERT_FALSE(steps.empty());
    site.put(std::string("/") + f.served, build, 200, "text/javascript");
    ASSERT_NO_FATAL_FAILURE(open(readFile(std::string(MOUSE_RECORDS_DIR) + "/" + f.name + "-mouse.html")));
    if (IsSkipped())
        return;
    // The page's first move says where it lies (the records' tool reads it
    // before its actions): one record more here.
    std::vector<std::string> expected{"origin client=20,20"};
    ASSERT_TRUE(play(steps, expected));
    EXPECT_EQ(recorded(run), expected);
    run.terminate();
}

INSTANTIATE_TEST_SUITE_P(Games, FrameworkInWindow,
                         ::testing::Values(Framework{"phaser", NIMBO_PHASER_FILE, "phaser.min.js"},
                                           Framework{"pixi", NIMBO_PIXI8_FILE, "pixi.min.js"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
