#pragma once
// Turns the touches of the engine's GL view into the script's touch events
// (nimbo_native.onTouch(type, ids, xs, ys)).
//
// Every finger gets a small integer id that holds while it is down (the index
// of its slot; slots are reused). Positions arrive in drawable pixels and go
// to script in canvas points. Begin, end and cancel are sent at once; moves
// are sent at once while the per-tick budget of 10 ms lasts, and otherwise
// merged into one move event at the start of the next tick. A short, still,
// single-finger touch also gives a tap. Main thread only.
#include "engine/runtime/core/ContextMembers.h"
#include "engine/runtime/touch/PointerSystem.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace nimbo {

class NativeContext;

enum TouchEventType : int {
    TOUCH_BEGIN = 0,
    TOUCH_END = 1,
    TOUCH_MOVE = 2,
    TOUCH_CANCEL = 3,
    TOUCH_TAP = 4,
};

// The touches of one platform touch callback. Keys identify the platform's
// touch objects; the touch system overwrites them with the touch ids while it
// builds events. Up to kInline touches live inside the batch.
class TouchBatch {
public:
    static constexpr int kInline = 10;

    explicit TouchBatch(int count = 0) { resize(count); }
    TouchBatch(const TouchBatch&) = delete;
    TouchBatch& operator=(const TouchBatch&) = delete;

    // Storage for `count` touches (contents not kept). Negative counts give 0.
    void resize(int count);
    void set(int i, std::int64_t key, float x, float y, double timestamp) {
        keys[i] = key;
        xs[i] = x;
        ys[i] = y;
        timestamps[i] = timestamp;
    }

    int count = 0;
    std::int64_t* keys = inlineKeys_;
    float* xs = inlineXs_;
    float* ys = inlineYs_;
    double* timestamps = inlineTimes_;

private:
    std::int64_t inlineKeys_[kInline] = {};
    float inlineXs_[kInline] = {};
    float inlineYs_[kInline] = {};
    double inlineTimes_[kInline] = {};
    std::unique_ptr<std::int64_t[]> heapKeys_;
    std::unique_ptr<float[]> heapXs_;
    std::unique_ptr<float[]> heapYs_;
    std::unique_ptr<double[]> heapTimes_;
};

struct TouchRecord {
    std::int64_t key = 0;
    std::int64_t id = 0;
    float x = 0, y = 0;
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    bool pending = false;
    bool active = false;
    double beginTime = 0;
};

class TouchSystem : public RuntimeTouch {
public:
    // Receives one event: type, touch count, ids, xs, ys (canvas points).
    using Dispatch =
        std::function<void(int type, int count, const std::int64_t* ids, const float* xs, const float* ys)>;
    // Device pixel ratio: pixels per canvas point.
    using PixelRatio = std::function<float()>;
    // Steady time in microseconds, for the move budget.
    using Clock = std::function<std::int64_t()>;

    static constexpr double kMoveBudgetMs = 10.0;
    static constexpr float kMoveThreshold = 0.01f;
    static constexpr double kTapMaxSeconds = 0.5;
    static constexpr float kTapMaxExtent = 10.0f;

    // Events go to the context's script engine (NativeContext::dispatchTouch)
    // and positions are scaled by the device pixel ratio of the screen
    // metrics (set by the layer that owns them, setPixelRatioSource).
    explicit TouchSystem(NativeContext* context);
    static void setPixelRatioSource(PixelRatio source);
    // A free-standing touch system (tools and tests).
    TouchSystem(Dispatch dispatch, PixelRatio pixelRatio, Clock clock = {});
    ~TouchSystem() override;
    TouchSystem(const TouchSystem&) = delete;
    TouchSystem& operator=(const TouchSystem&) = delete;

    bool init() override;
    void touchesBegan(TouchBatch& batch);
    void touchesMoved(TouchBatch& batch);
    void touchesEnded(TouchBatch& batch);
    void touchesCancelled(TouchBatch& batch);
    // The application went to the background: every finger is cancelled.
    void cancelAll();
    // Start of every tick: budget refilled, held moves sent.
    void update();
    using RuntimeTouch::update;
    // Held mouse moves go out after the touches' (once per frame).
    void frameStep() override {
        update();
        pointer_.frame();
    }
    // The desktop's mouse: the page's pointer events, or, for a script
    // that takes none (a mini-game's), its left button as a finger of this
    // system. Nothing dispatches it in a free-standing system.
    PointerSystem& pointer() { return pointer_; }
    // The mouse's finger event (touchstart, touchmove, touchend) as a
    // touch of this system, with its tap.
    void mouseAsFinger(const PagePointer& event);
    void cancelAllTouches() override { cancelAll(); }

    bool isEnabled() const { return enabled_; }
    int activeCount() const { return activeCount_; }
    bool isSingleTouch() const { return singleTouch_; }
    bool hasPendingMoves() const { return movesPending_; }
    double moveBudget() const { return moveBudget_; }
    const std::vector<TouchRecord>& records() const { return records_; }
    NativeContext* context() const { return context_; }

private:
    TouchRecord* find(std::int64_t key, bool create, bool* isNew);
    void beginRecord(TouchRecord& record, float x, float y, double timestamp);
    void send(int type, int count, const std::int64_t* ids, const float* xs, const float* ys);
    void sendOne(int type, std::int64_t id, float x, float y);
    void sendMoves(int count, const std::int64_t* ids, const float* xs, const float* ys);
    void toCanvas(TouchBatch& batch) const;
    float ratio() const;
    std::int64_t nowMicros() const;

    bool enabled_ = false;
    NativeContext* context_ = nullptr;
    std::vector<TouchRecord> records_;
    int activeCount_ = 0;
    bool singleTouch_ = false;
    bool movesPending_ = false;
    double moveBudget_ = 0;
    Dispatch dispatch_;
    PixelRatio pixelRatio_;
    Clock clock_;
    PointerSystem pointer_{nullptr};
};

} // namespace nimbo
