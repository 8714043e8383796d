/*
 * Feeds finger events into the TouchSystem of a live script context and compares what the script's
 * onTouch handler received. The handler appends a text record per call to a script array, which
 * the test reads back joined by "|". Sequences come from a table, and a last test covers
 * cancelling two fingers at once.
 */
#include "ApiFixture.h"

#include "engine/runtime/touch/TouchSystem.h"

using namespace nimbo;
using apitest::ApiFixture;

namespace {

// Touch sequences arriving at nimbo_native.onTouch as the script sees them.
struct Step {
    char phase; // b, m, e, c, t (= tick)
    // The finger's key on the native side. The script gets a small id instead: key 7 alone arrives
    // as id 0, and keys 1 and 2 together as 0 and 1.
    std::int64_t key;
    float x, y; // drawable pixels
    double time;
};

struct Sequence {
    const char* name;
    std::vector<Step> steps;
    const char* seen; // "type:ids:xs:ys" joined by "|"
};

class TouchSequences : public ApiFixture, public ::testing::WithParamInterface<Sequence> {};

TEST_P(TouchSequences, ReachOnTouch) {
    // With a ratio of 2 the script sees halved coordinates: pixels 20,40 arrive as 10,20. The
    // source is static, so it is set back to null after the steps.
    TouchSystem::setPixelRatioSource([] { return 2.0f; });
    eval(R"(var seen = [];
        nimbo_native.onTouch = function (type, ids, xs, ys) {
            seen.push(type + ':' + ids.join(',') + ':' + xs.join(',') + ':' + ys.join(','));
        };)");
    auto* touch = dynamic_cast<TouchSystem*>(context->touchSystem.get());
    ASSERT_NE(touch, nullptr);
    for (const Step& s : GetParam().steps) {
        if (s.phase == 't') {
            // A tick carries no touch, so the step's other fields are unused.
            tick();
            continue;
        }
        TouchBatch batch(1);
        batch.set(0, s.key, s.x, s.y, s.time);
        switch (s.phase) {
        case 'b':
            touch->touchesBegan(batch);
            break;
        case 'm':
            touch->touchesMoved(batch);
            break;
        case 'e':
            touch->touchesEnded(batch);
            break;
        case 'c':
            touch->touchesCancelled(batch);
            break;
        }
    }
    TouchSystem::setPixelRatioSource(nullptr);
    EXPECT_EQ(eval("seen.join('|')"), GetParam().seen);
}

// In the expected text type 0 is a begin, 1 an end, 2 a move and 3 a cancel. Type 4 follows the
// end in the tap case, but not after the one-second drag or the two-finger case. An end or cancel
// for an unknown key reports nothing, while a move for one reaches the script as a begin.
INSTANTIATE_TEST_SUITE_P(
    Script, TouchSequences,
    ::testing::Values(
        Sequence{"tap", {{'b', 7, 20, 40, 1.0}, {'e', 7, 22, 40, 1.2}}, "0:0:10:20|1:0:11:20|4:0:11:20"},
        Sequence{"drag",
                 {{'b', 7, 0, 0, 1.0}, {'m', 7, 40, 0, 1.1}, {'e', 7, 80, 0, 2.0}},
                 "0:0:0:0|2:0:20:0|1:0:40:0"},
        Sequence{"two_fingers",
                 {{'b', 1, 0, 0, 0}, {'b', 2, 10, 10, 0}, {'e', 1, 0, 0, 0.1}, {'e', 2, 10, 10, 0.1}},
                 "0:0:0:0|0:1:5:5|1:0:0:0|1:1:5:5"},
        Sequence{"cancel", {{'b', 1, 2, 2, 0}, {'c', 1, 4, 4, 0.1}}, "0:0:1:1|3:0:2:2"},
        Sequence{"unknown_end", {{'e', 9, 2, 2, 0}, {'c', 9, 2, 2, 0}}, ""},
        Sequence{
            "outside_view", {{'b', 1, -50, 9000, 0}, {'e', 1, -60, 9000, 5}}, "0:0:-25:4500|1:0:-30:4500"},
        Sequence{"unseen_move", {{'m', 3, 6, 6, 0}, {'t', 0, 0, 0, 0}}, "0:0:3:3"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ApiFixture, BackgroundCancelsEveryFinger) {
    eval("var seen = []; nimbo_native.onTouch = function (t, ids) { seen.push(t + ':' + ids[0]); };");
    auto* touch = dynamic_cast<TouchSystem*>(context->touchSystem.get());
    ASSERT_NE(touch, nullptr);
    TouchBatch two(2);
    two.set(0, 1, 0, 0, 0);
    two.set(1, 2, 0, 0, 0);
    touch->touchesBegan(two);
    context->touchSystem->cancelAllTouches();
    // Both begins come first, then both cancels, with one finger per call.
    EXPECT_EQ(eval("seen.join()"), "0:0,0:1,3:0,3:1");
    // Cancelling also forgets the fingers, besides telling the script.
    EXPECT_EQ(touch->activeCount(), 0);
}

} // namespace
