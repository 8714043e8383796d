/*
 * Batches of platform touches are scaled to canvas points, matched by key to slots in records_ and
 * sent to script under the slot's id. Input is ignored until init() has enabled the system. Moves
 * draw on a time budget; once it is spent, positions wait in the records until update() refills it
 * and sends them together. The desktop mouse enters through pointer_, and when the context answers
 * a pointer event with a negative number, the left button is replayed through the same touch
 * calls.
 */
#include "engine/runtime/touch/TouchSystem.h"

#include "engine/runtime/core/NativeContext.h"

#include <chrono>
#include <cmath>

namespace nimbo {

// Up to 10 touches need no allocation; 11 or more get zeroed heap arrays. The public pointers are
// re-aimed here, so one copied before a resize must not be used after it.
void TouchBatch::resize(int n) {
    if (n < 0)
        n = 0;
    count = n;
    if (n <= kInline) {
        keys = inlineKeys_;
        xs = inlineXs_;
        ys = inlineYs_;
        timestamps = inlineTimes_;
        return;
    }
    heapKeys_.reset(new std::int64_t[n]());
    heapXs_.reset(new float[n]());
    heapYs_.reset(new float[n]());
    heapTimes_.reset(new double[n]());
    keys = heapKeys_.get();
    xs = heapXs_.get();
    ys = heapYs_.get();
    timestamps = heapTimes_.get();
}

namespace {
TouchSystem::PixelRatio& pixelRatioSource() {
    static TouchSystem::PixelRatio source;
    return source;
}
} // namespace

void TouchSystem::setPixelRatioSource(PixelRatio source) {
    pixelRatioSource() = std::move(source);
}

// The ratio source is looked up at each call, so one set after construction takes effect. A
// negative answer reports "not prevented", so mousedown and the like still follow, and
// mouseAsFinger() ignores them.
TouchSystem::TouchSystem(NativeContext* context)
    : context_(context),
      dispatch_([context](int type, int count, const std::int64_t* ids, const float* xs, const float* ys) {
          context->dispatchTouch(type, count, ids, xs, ys);
      }),
      pixelRatio_([] { return pixelRatioSource() ? pixelRatioSource()() : 1.0f; }),
      pointer_([this, context](const PagePointer& event) {
          const int answer = context->dispatchPointer(event);
          if (answer < 0)
              mouseAsFinger(event);
          return answer > 0;
      }) {}

TouchSystem::TouchSystem(Dispatch dispatch, PixelRatio pixelRatio, Clock clock)
    : dispatch_(std::move(dispatch)), pixelRatio_(std::move(pixelRatio)), clock_(std::move(clock)) {}

TouchSystem::~TouchSystem() = default;

// Touches are dropped until this has run. Clearing the records forgets fingers still down without
// a cancel.
bool TouchSystem::init() {
    moveBudget_ = kMoveBudgetMs;
    enabled_ = true;
    activeCount_ = 0;
    singleTouch_ = false;
    movesPending_ = false;
    records_.clear();
    return true;
}

std::int64_t TouchSystem::nowMicros() const {
    if (clock_)
        return clock_();
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

float TouchSystem::ratio() const {
    float ratio = pixelRatio_ ? pixelRatio_() : 1.0f;
    // A ratio that is not a positive number would turn every position into
    // infinity or NaN; the positions are then taken as they are.
    if (!(ratio > 0.0f) || !std::isfinite(ratio))
        ratio = 1.0f;
    return ratio;
}

// The touch calls expect pixels and seconds, so the ratio is multiplied in here and divided out
// again by toCanvas(): at ratio 2, x 100 goes in as 200 and reaches script as 100. A time of 1500
// ms becomes 1.5.
void TouchSystem::mouseAsFinger(const PagePointer& event) {
    // No platform touch object has this key.
    constexpr std::int64_t kMouseKey = -1;
    const float r = ratio();
    TouchBatch batch(1);
    batch.set(0, kMouseKey, static_cast<float>(event.x) * r, static_cast<float>(event.y) * r,
              event.time / 1000.0);
    if (event.type == "touchstart")
        touchesBegan(batch);
    else if (event.type == "touchmove")
        touchesMoved(batch);
    else if (event.type == "touchend")
        touchesEnded(batch);
}

void TouchSystem::toCanvas(TouchBatch& batch) const {
    float scale = 1.0f / ratio();
    for (int i = 0; i < batch.count; ++i) {
        batch.xs[i] *= scale;
        batch.ys[i] *= scale;
    }
}

// Notes the lowest free slot while looking for the key; freeSlot equal to the size means none.
// With slots 0 to 2 in use and 1 released, the next finger gets id 1. Adding a slot may move the
// storage, so earlier pointers to records are then invalid.
TouchRecord* TouchSystem::find(std::int64_t key, bool create, bool* isNew) {
    if (isNew)
        *isNew = false;
    std::size_t freeSlot = records_.size();
    for (std::size_t i = 0; i < records_.size(); ++i) {
        TouchRecord& r = records_[i];
        if (r.active) {
            if (r.key == key)
                return &r;
        } else if (freeSlot == records_.size()) {
            freeSlot = i;
        }
    }
    if (!create)
        return nullptr;
    if (freeSlot == records_.size()) {
        TouchRecord r;
        r.id = static_cast<std::int64_t>(records_.size());
        records_.push_back(r);
    }
    // Position and extent are still those of the slot's last finger until the caller runs
    // beginRecord().
    TouchRecord& r = records_[freeSlot];
    r.key = key;
    r.active = true;
    r.pending = false;
    ++activeCount_;
    if (isNew)
        *isNew = true;
    return &r;
}

void TouchSystem::beginRecord(TouchRecord& r, float x, float y, double timestamp) {
    r.x = r.minX = r.maxX = x;
    r.y = r.minY = r.maxY = y;
    r.pending = false;
    r.beginTime = timestamp;
}

void TouchSystem::send(int type, int count, const std::int64_t* ids, const float* xs, const float* ys) {
    if (dispatch_)
        dispatch_(type, count, ids, xs, ys);
}

void TouchSystem::sendOne(int type, std::int64_t id, float x, float y) {
    send(type, 1, &id, &x, &y);
}

// The budget pays for the time the handler takes: from 10 ms, handlers of 4 and 7 ms leave -1, and
// later moves are held.
void TouchSystem::sendMoves(int count, const std::int64_t* ids, const float* xs, const float* ys) {
    std::int64_t start = nowMicros();
    send(TOUCH_MOVE, count, ids, xs, ys);
    moveBudget_ -= static_cast<double>(nowMicros() - start) / 1000.0;
}

static void widen(TouchRecord& r, float x, float y) {
    if (x < r.minX)
        r.minX = x;
    else if (x > r.maxX)
        r.maxX = x;
    if (y < r.minY)
        r.minY = y;
    else if (y > r.maxY)
        r.maxY = y;
}

void TouchSystem::touchesBegan(TouchBatch& batch) {
    if (!enabled_)
        return;
    toCanvas(batch);
    for (int i = 0; i < batch.count; ++i) {
        TouchRecord* r = find(batch.keys[i], true, nullptr);
        beginRecord(*r, batch.xs[i], batch.ys[i], batch.timestamps[i]);
        batch.keys[i] = r->id;
        sendOne(TOUCH_BEGIN, r->id, batch.xs[i], batch.ys[i]);
    }
    // Judged after the whole batch, so two fingers landing together are not single. Lifting one
    // does not set it back; the next begin judges again.
    singleTouch_ = activeCount_ == 1;
}

void TouchSystem::touchesMoved(TouchBatch& batch) {
    if (!enabled_)
        return;
    toCanvas(batch);
    // Once moves are held, later ones are held too until update(), so a newer position cannot
    // overtake an older one.
    bool deferring = movesPending_ || moveBudget_ <= 0;
    movesPending_ = deferring;
    int n = 0;
    for (int i = 0; i < batch.count; ++i) {
        float x = batch.xs[i], y = batch.ys[i];
        bool isNew = false;
        TouchRecord* r = find(batch.keys[i], true, &isNew);
        if (isNew) {
            // A finger whose begin was never seen begins here.
            beginRecord(*r, x, y, batch.timestamps[i]);
            sendOne(TOUCH_BEGIN, r->id, x, y);
            continue;
        }
        if (deferring) {
            r->pending = true;
            r->x = x;
            r->y = y;
        } else if (std::fabs(x - r->x) >= kMoveThreshold || std::fabs(y - r->y) >= kMoveThreshold) {
            // Packed in place, as n is at most i. The record keeps the last position sent, so slow
            // drift adds up: steps of 0.004 go out at the third, 0.012 away.
            batch.keys[n] = r->id;
            batch.xs[n] = x;
            batch.ys[n] = y;
            ++n;
            r->x = x;
            r->y = y;
        }
        widen(*r, x, y);
    }
    if (!deferring && n > 0)
        sendMoves(n, batch.keys, batch.xs, batch.ys);
}

void TouchSystem::update() {
    if (!enabled_)
        return;
    // Refilled before the early return, so a tick with nothing held also starts with the full
    // budget.
    moveBudget_ = kMoveBudgetMs;
    if (!movesPending_)
        return;
    movesPending_ = false;
    // Sized for the most that can be held. These positions are canvas points already and are not
    // scaled again.
    TouchBatch held(static_cast<int>(records_.size()));
    int n = 0;
    for (TouchRecord& r : records_) {
        if (!r.active || !r.pending)
            continue;
        r.pending = false;
        held.keys[n] = r.id;
        held.xs[n] = r.x;
        held.ys[n] = r.y;
        ++n;
    }
    if (n > 0)
        sendMoves(n, held.keys, held.xs, held.ys);
}

void TouchSystem::touchesEnded(TouchBatch& batch) {
    if (!enabled_)
        return;
    toCanvas(batch);
    for (int i = 0; i < batch.count; ++i) {
        TouchRecord* r = find(batch.keys[i], false, nullptr);
        if (!r)
            continue;
        float x = batch.xs[i], y = batch.ys[i];
        widen(*r, x, y);
        // Copied, because a handler that starts a touch may move the records.
        std::int64_t id = r->id;
        // The limits are strict: down at x 100, out to 106 and back to 97 spans 9 and can be a
        // tap; reaching 107 would span 10 and cannot.
        bool tap = (batch.timestamps[i] - r->beginTime) < kTapMaxSeconds && singleTouch_ &&
                   (r->maxX - r->minX) < kTapMaxExtent && (r->maxY - r->minY) < kTapMaxExtent;
        // The record is released before the script hears of it, so a handler
        // that feeds new touches finds the slot free and the count right.
        r->active = false;
        r->pending = false;
        --activeCount_;
        sendOne(TOUCH_END, id, x, y);
        if (tap)
            sendOne(TOUCH_TAP, id, x, y);
    }
}

void TouchSystem::touchesCancelled(TouchBatch& batch) {
    if (!enabled_)
        return;
    toCanvas(batch);
    for (int i = 0; i < batch.count; ++i) {
        TouchRecord* r = find(batch.keys[i], false, nullptr);
        if (!r)
            continue;
        std::int64_t id = r->id;
        r->active = false;
        r->pending = false;
        --activeCount_;
        sendOne(TOUCH_CANCEL, id, batch.xs[i], batch.ys[i]);
    }
}

// Held moves are dropped; each cancel carries the position stored in its record. The copies keep
// the loop independent of handlers that change records_.
void TouchSystem::cancelAll() {
    // Collected first: the script hears each cancel after every finger is
    // already released.
    std::vector<TouchRecord> cancelled;
    for (TouchRecord& r : records_) {
        if (!r.active)
            continue;
        r.active = false;
        r.pending = false;
        cancelled.push_back(r);
    }
    movesPending_ = false;
    activeCount_ = 0;
    for (const TouchRecord& r : cancelled)
        sendOne(TOUCH_CANCEL, r.id, r.x, r.y);
}

} // namespace nimbo
