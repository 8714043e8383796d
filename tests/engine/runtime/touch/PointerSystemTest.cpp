#include "engine/runtime/touch/PointerSystem.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace nimbo;

namespace {

// What the page would be asked to fire, one line per event: "type x,y
// button/buttons detail" (and the movement and coalesced count of moves,
// the deltas of wheels); `prevent` names the types whose default the page
// prevents.
class PointerFixture : public ::testing::Test {
protected:
    PointerSystem pointer{[this](const PagePointer& p) {
        if (p.type == "boundary")
            return false;
        std::ostringstream line;
        line << p.type << ' ' << p.x << ',' << p.y << ' ' << p.button << '/' << p.buttons << ' ' << p.detail;
        if (p.type == "pointermove")
            line << " m" << p.movementX << ',' << p.movementY << " c" << p.coalesced.size() / 6;
        if (p.type == "wheel")
            line << " d" << p.deltaX << ',' << p.deltaY;
        events.push_back(line.str());
        return prevent.count(p.type) > 0;
    }};
    std::vector<std::string> events;
    std::set<std::string> prevent;

    void in(MouseInput::Kind kind, double x, double y, unsigned button = 0, double time = 0) {
        MouseInput m;
        m.kind = kind;
        m.x = m.screenX = x;
        m.y = m.screenY = y;
        m.button = button;
        m.time = time;
        pointer.input(m);
    }
    void click(double x, double y, unsigned button, double time) {
        in(MouseInput::Press, x, y, button, time);
        in(MouseInput::Release, x, y, button, time + 50);
    }
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
};

using Lines = std::vector<std::string>;

TEST_F(PointerFixture, MovesWaitForTheFrameAndComeAsOneWithTheirCoalescedMoves) {
    in(MouseInput::Enter, 10, 10);
    in(MouseInput::Move, 10, 10);
    in(MouseInput::Move, 14, 13);
    in(MouseInput::Move, 20, 15);
    EXPECT_TRUE(take().empty());
    pointer.frame();
    EXPECT_EQ(take(), (Lines{"pointermove 20,15 -1/0 0 m10,5 c3", "mousemove 20,15 -1/0 0"}));
    pointer.frame();
    EXPECT_TRUE(take().empty());
    // A press sends the held move first; moves with the left button held
    // are the finger's too.
    in(MouseInput::Move, 22, 15);
    in(MouseInput::Press, 22, 15, 1);
    in(MouseInput::Move, 30, 20);
    pointer.frame();
    EXPECT_EQ(take(),
              (Lines{"pointermove 22,15 -1/0 0 m2,0 c1", "mousemove 22,15 -1/0 0", "pointerdown 22,15 0/1 0",
                     "touchstart 22,15 0/1 0", "mousedown 22,15 0/1 1", "pointermove 30,20 -1/1 0 m8,5 c1",
                     "touchmove 30,20 -1/1 0", "mousemove 30,20 0/1 0"}));
}

TEST_F(PointerFixture, ClicksOfEachButtonAndADoubleClickAtTheDesktopsTime) {
    pointer.setDoubleClick(300, 4);
    click(5, 5, 1, 1000);
    click(6, 7, 1, 1200);  // within 300 ms and 4 points: the second click
    click(6, 7, 1, 1600);  // too late: a first click again
    click(20, 7, 1, 1700); // too far
    EXPECT_EQ(take(), (Lines{"pointerdown 5,5 0/1 0", "touchstart 5,5 0/1 0",   "mousedown 5,5 0/1 1",
                             "pointerup 5,5 0/0 0",   "touchend 5,5 0/0 0",     "mouseup 5,5 0/0 1",
                             "click 5,5 0/0 1",       "pointerdown 6,7 0/1 0",  "touchstart 6,7 0/1 0",
                             "mousedown 6,7 0/1 2",   "pointerup 6,7 0/0 0",    "touchend 6,7 0/0 0",
                             "mouseup 6,7 0/0 2",     "click 6,7 0/0 2",        "dblclick 6,7 0/0 2",
                             "pointerdown 6,7 0/1 0", "touchstart 6,7 0/1 0",   "mousedown 6,7 0/1 1",
                             "pointerup 6,7 0/0 0",   "touchend 6,7 0/0 0",     "mouseup 6,7 0/0 1",
                             "click 6,7 0/0 1",       "pointerdown 20,7 0/1 0", "touchstart 20,7 0/1 0",
                             "mousedown 20,7 0/1 1",  "pointerup 20,7 0/0 0",   "touchend 20,7 0/0 0",
                             "mouseup 20,7 0/0 1",    "click 20,7 0/0 1"}));
    // Right: the menu's event with the press (as on Linux); middle; back.
    click(5, 5, 3, 5000);
    click(5, 5, 2, 6000);
    click(5, 5, 8, 7000);
    EXPECT_EQ(
        take(),
        (Lines{"pointerdown 5,5 2/2 0", "mousedown 5,5 2/2 1", "contextmenu 5,5 2/2 0", "pointerup 5,5 2/0 0",
               "mouseup 5,5 2/0 1", "auxclick 5,5 2/0 1", "pointerdown 5,5 1/4 0", "mousedown 5,5 1/4 1",
               "pointerup 5,5 1/0 0", "mouseup 5,5 1/0 1", "auxclick 5,5 1/0 1", "pointerdown 5,5 3/8 0",
               "mousedown 5,5 3/8 1", "pointerup 5,5 3/0 0", "mouseup 5,5 3/0 1", "auxclick 5,5 3/0 1"}));
    // A second button while one is held is a move of the pointer, not a
    // second pointerdown.
    in(MouseInput::Press, 5, 5, 1, 9000);
    in(MouseInput::Press, 5, 5, 3, 9010);
    in(MouseInput::Release, 5, 5, 1, 9020);
    in(MouseInput::Release, 5, 5, 3, 9030);
    EXPECT_EQ(take(),
              (Lines{"pointerdown 5,5 0/1 0", "touchstart 5,5 0/1 0", "mousedown 5,5 0/1 1",
                     "pointermove 5,5 2/3 0 m0,0 c0", "mousedown 5,5 2/3 1", "contextmenu 5,5 2/3 0",
                     "pointermove 5,5 0/2 0 m0,0 c0", "touchend 5,5 0/2 0", "mouseup 5,5 0/2 1",
                     "click 5,5 0/2 1", "pointerup 5,5 2/0 0", "mouseup 5,5 2/0 1", "auxclick 5,5 2/0 1"}));
}

// A press whose pointerdown or touchstart the page cancelled gives no mouse
// events up to its release (a page listening to both acts once); the click
// still comes, as for a mouse in Chromium.
TEST_F(PointerFixture, ACancelledPressGivesNoMouseEvents) {
    for (const char* cancelled : {"pointerdown", "touchstart"}) {
        prevent = {cancelled};
        in(MouseInput::Press, 5, 5, 1, 0);
        in(MouseInput::Move, 9, 5);
        pointer.frame();
        in(MouseInput::Release, 9, 5, 1, 100);
        EXPECT_EQ(take(), (Lines{"pointerdown 5,5 0/1 0", "touchstart 5,5 0/1 0",
                                 "pointermove 9,5 -1/1 0 m4,0 c1", "touchmove 9,5 -1/1 0",
                                 "pointerup 9,5 0/0 0", "touchend 9,5 0/0 0", "click 9,5 0/0 1"}))
            << cancelled;
        // The next press is the page's mouse again.
        prevent.clear();
        click(9, 5, 3, 5000);
        EXPECT_EQ(take().size(), 6u);
    }
}

TEST_F(PointerFixture, WheelStepsAndLeaving) {
    in(MouseInput::Move, 3, 4);
    for (unsigned button : {4u, 5u, 6u, 7u})
        in(MouseInput::Press, 3, 4, button);
    in(MouseInput::Release, 3, 4, 5); // a wheel's release says nothing
    EXPECT_EQ(take(),
              (Lines{"pointermove 3,4 -1/0 0 m0,0 c1", "mousemove 3,4 -1/0 0", "wheel 3,4 -1/0 0 d0,-120",
                     "wheel 3,4 -1/0 0 d0,120", "wheel 3,4 -1/0 0 d-120,0", "wheel 3,4 -1/0 0 d120,0"}));
    // Leaving with a button held waits for its release (the window keeps
    // the pointer until then).
    in(MouseInput::Press, 3, 4, 1);
    in(MouseInput::Leave, -5, 4);
    EXPECT_EQ(take().size(), 3u);
    in(MouseInput::Move, -9, 4);
    in(MouseInput::Release, -9, 4, 1);
    EXPECT_EQ(take(), (Lines{"pointermove -9,4 -1/1 0 m-12,0 c1", "touchmove -9,4 -1/1 0",
                             "mousemove -9,4 0/1 0", "pointerup -9,4 0/0 0", "touchend -9,4 0/0 0",
                             "mouseup -9,4 0/0 1", "click -9,4 0/0 1", "leave -9,4 -1/0 0"}));
    // Coming back, the first move has no movement.
    in(MouseInput::Enter, 40, 4);
    pointer.frame();
    EXPECT_EQ(take(), (Lines{"pointermove 40,4 -1/0 0 m0,0 c1", "mousemove 40,4 -1/0 0"}));
}

} // namespace
