/*
 * Feeds hand-built touch batches to a TouchSystem and compares the events it sends out with
 * expected text lines. The fixture's handler writes each event to a list and moves a fake clock
 * on, so a test decides how long a handler seems to take. A test makes its calls, drains the list
 * and compares; the type numbers are 0 for begin, 1 for end, 2 for move, 3 for cancel and 4 for
 * tap. Finger keys may be any number, while the events carry small slot ids counted from 0.
 */
#include "engine/runtime/touch/TouchSystem.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace nimbo;

namespace {

// Records what the script would receive, one line per event:
// "<type> id:x,y id:x,y".
class TouchFixture : public ::testing::Test {
protected:
    void SetUp() override { make(2.0f); }

    // Replaces the system under test with a fresh, initialised one. The lambdas read ratio_ and
    // clockUs through this, so the system sees the fixture's current values whenever it asks.
    void make(float ratio) {
        ratio_ = ratio;
        touch_ = std::make_unique<TouchSystem>(
            [this](int type, int count, const std::int64_t* ids, const float* xs, const float* ys) {
                std::ostringstream line;
                line << type;
                for (int i = 0; i < count; ++i)
                    line << ' ' << ids[i] << ':' << xs[i] << ',' << ys[i];
                events.push_back(line.str());
                // The fake clock moves only here, so time passes for the system only while its
                // handler runs.
                clockUs += handlerCostUs;
            },
            [this]() { return ratio_; }, [this]() { return clockUs; });
        touch_->init();
    }

    // Positions are given in drawable pixels (ratio 2): x = 2 * canvas x.
    void call(char phase, std::vector<std::tuple<std::int64_t, float, float>> touches, double t = 0) {
        TouchBatch batch(static_cast<int>(touches.size()));
        for (std::size_t i = 0; i < touches.size(); ++i) {
            auto [key, x, y] = touches[i];
            // Scales up by the ratio so that events come back in the units the test wrote: at
            // ratio 2, the point 10,20 goes in as 20,40 and is expected out as 10,20.
            batch.set(static_cast<int>(i), key, x * ratio_, y * ratio_, t);
        }
        switch (phase) {
        case 'b':
            touch_->touchesBegan(batch);
            break;
        case 'm':
            touch_->touchesMoved(batch);
            break;
        case 'e':
            touch_->touchesEnded(batch);
            break;
        case 'c':
            touch_->touchesCancelled(batch);
            break;
        }
    }

    // Hands over the events since the last call. The clear() is needed because a moved-from vector
    // is not guaranteed to be empty.
    std::vector<std::string> take() {
        auto out = std::move(events);
        events.clear();
        return out;
    }

    float ratio_ = 2.0f;
    std::int64_t clockUs = 0;
    std::int64_t handlerCostUs = 0;
    std::vector<std::string> events;
    std::unique_ptr<TouchSystem> touch_;
};

using Events = std::vector<std::string>;

TEST_F(TouchFixture, BeginMoveEndInCanvasPoints) {
    call('b', {{0xA, 10, 20}}, 1.0);
    call('m', {{0xA, 15, 20}}, 1.1);
    call('e', {{0xA, 30, 20}}, 2.0);
    EXPECT_EQ(take(), (Events{"0 0:10,20", "2 0:15,20", "1 0:30,20"}));
    EXPECT_EQ(touch_->activeCount(), 0);
}

// The tap rule: duration under 0.5 s, one finger, extent under 10 x 10.
struct TapCase {
    const char* name;
    // Seconds after the begin, which the test puts at 10.0.
    double endTime;
    // Canvas x of the end. The begin is at 100, so 109 means an extent of 9.
    float endX;
    bool tap;
};

class TapTable : public TouchFixture, public ::testing::WithParamInterface<TapCase> {};

TEST_P(TapTable, TapNeedsShortStillSingleTouch) {
    call('b', {{1, 100, 100}}, 10.0);
    call('e', {{1, GetParam().endX, 100}}, 10.0 + GetParam().endTime);
    // The cast to int matters: std::to_string on a float would give "109.000000", while the
    // handler's stream writes "109".
    Events expected{"0 0:100,100", "1 0:" + std::to_string(static_cast<int>(GetParam().endX)) + ",100"};
    if (GetParam().tap)
        expected.push_back("4 0:" + std::to_string(static_cast<int>(GetParam().endX)) + ",100");
    EXPECT_EQ(take(), expected);
}

// Both limits are exclusive: exactly 0.5 s and exactly 10 wide are no taps. 91 is 9 to the left,
// so the extent counts in either direction.
INSTANTIATE_TEST_SUITE_P(Taps, TapTable,
                         ::testing::Values(TapCase{"quick_still", 0.4, 109, true},
                                           TapCase{"half_second", 0.5, 100, false},
                                           TapCase{"ten_wide", 0.1, 110, false},
                                           TapCase{"moved_left", 0.1, 91, true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(TouchFixture, TwoFingersInOneBatchNeverTap) {
    call('b', {{1, 0, 0}, {2, 50, 50}}, 0.0);
    EXPECT_FALSE(touch_->isSingleTouch());
    // Both fingers lift after 0.1 s without moving, so only the finger count rules out a tap.
    call('e', {{1, 0, 0}}, 0.1);
    call('e', {{2, 50, 50}}, 0.1);
    EXPECT_EQ(take(), (Events{"0 0:0,0", "0 1:50,50", "1 0:0,0", "1 1:50,50"}));
}

TEST_F(TouchFixture, FreedSlotIdIsReused) {
    call('b', {{1, 0, 0}});
    call('b', {{2, 5, 5}});
    call('e', {{1, 0, 0}});
    call('b', {{3, 7, 7}});
    auto ev = take();
    EXPECT_EQ(ev.back(), "0 0:7,7"); // the third finger takes the first one's id
    EXPECT_EQ(touch_->activeCount(), 2);
}

TEST_F(TouchFixture, TinyMovesAreDroppedAndKeepThePosition) {
    call('b', {{1, 10, 10}});
    take();
    call('m', {{1, 10.005f, 10.005f}});
    EXPECT_TRUE(take().empty());
    // The stored position must stay 10 and not creep to 10.005, or a slow drag made of tiny steps
    // could go unreported for good.
    EXPECT_FLOAT_EQ(touch_->records()[0].x, 10.0f);
    call('m', {{1, 10.5f, 10}});
    EXPECT_EQ(take(), (Events{"2 0:10.5,10"}));
}

TEST_F(TouchFixture, MoveOfUnseenFingerBeginsIt) {
    call('m', {{9, 4, 4}});
    EXPECT_EQ(take(), (Events{"0 0:4,4"}));
    EXPECT_EQ(touch_->activeCount(), 1);
}

TEST_F(TouchFixture, SpentBudgetHoldsMovesUntilNextTick) {
    call('b', {{1, 0, 0}, {2, 100, 100}});
    take();
    handlerCostUs = 12000; // the script's move handler takes 12 ms
    call('m', {{1, 1, 1}});
    EXPECT_EQ(take(), (Events{"2 0:1,1"}));
    EXPECT_LE(touch_->moveBudget(), 0.0);
    handlerCostUs = 0;
    // The budget is already spent, so these moves are held even though the handler now costs
    // nothing. Finger 1 goes to 2,2 and then 3,3, and only the last position is sent.
    call('m', {{1, 2, 2}, {2, 101, 101}});
    call('m', {{1, 3, 3}});
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(touch_->hasPendingMoves());
    touch_->update(); // next tick: one merged move with the latest positions
    EXPECT_EQ(take(), (Events{"2 0:3,3 1:101,101"}));
    // The merged move cost no time, so the refilled budget is still whole.
    EXPECT_DOUBLE_EQ(touch_->moveBudget(), TouchSystem::kMoveBudgetMs);
    call('m', {{1, 4, 4}});
    EXPECT_EQ(take(), (Events{"2 0:4,4"}));
}

TEST_F(TouchFixture, CancelAllReleasesEveryFinger) {
    call('b', {{1, 1, 1}, {2, 2, 2}});
    take();
    touch_->cancelAll();
    EXPECT_EQ(take(), (Events{"3 0:1,1", "3 1:2,2"}));
    EXPECT_EQ(touch_->activeCount(), 0);
}

TEST_F(TouchFixture, RepeatedBeginReusesActiveRecord) {
    call('b', {{1, 1, 1}});
    call('b', {{1, 2, 2}});
    // The second begin is reported under the same id, with no end or cancel in between.
    EXPECT_EQ(take(), (Events{"0 0:1,1", "0 0:2,2"}));
    EXPECT_EQ(touch_->activeCount(), 1);
}

TEST_F(TouchFixture, UnknownKeysInEndAndCancelAreIgnored) {
    call('e', {{77, 1, 1}});
    call('c', {{78, 1, 1}});
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(touch_->activeCount(), 0);
}

TEST_F(TouchFixture, DisabledBeforeInitAndLargeBatches) {
    // init() is not called on this one, so the batch below must produce no event.
    TouchSystem idle(
        [this](int, int, const std::int64_t*, const float*, const float*) { events.push_back("x"); },
        [] { return 1.0f; });
    TouchBatch one(1);
    one.set(0, 1, 0, 0, 0);
    idle.touchesBegan(one);
    EXPECT_TRUE(events.empty());

    // More fingers than fit inline.
    std::vector<std::tuple<std::int64_t, float, float>> many;
    for (int i = 0; i < 15; ++i)
        many.emplace_back(100 + i, static_cast<float>(i), 0.0f);
    call('b', many);
    EXPECT_EQ(take().size(), 15u);
    EXPECT_EQ(touch_->activeCount(), 15);
}

TEST_F(TouchFixture, ZeroPixelRatioLeavesPositionsFinite) {
    make(0.0f);
    // The batch is filled by hand because call() would multiply the positions by the zero ratio
    // and lose them.
    TouchBatch b(1);
    b.set(0, 1, 8, 6, 0);
    touch_->touchesBegan(b);
    EXPECT_EQ(take(), (Events{"0 0:8,6"}));
}

} // namespace
