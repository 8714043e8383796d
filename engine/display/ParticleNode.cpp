#include "engine/display/ParticleNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/display/DisplayResources.h"
#include "engine/display/NodeHandle.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/script/CoreObject.h"

namespace nimbo {

namespace {

float wordToFloat(std::int32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

// Every node draws its own sequence; a test seeds the one it watches.
std::uint32_t nextSeed() {
    static std::mt19937 seeder{std::random_device{}()};
    return seeder();
}

constexpr float kPi = 3.1415927f;

} // namespace

// --- the abstract emitter -------------------------------------------------------------------------------

ParticleSystem::~ParticleSystem() {
    deleteAll();
}

void ParticleSystem::emitOne() {
    Particle* p;
    if (!pool_.empty()) {
        p = pool_.back();
        pool_.pop_back();
        p->reset();
    } else {
        p = createParticle();
    }
    initParticle(*p);
    live_.push_back(p);
}

void ParticleSystem::deleteAll() {
    for (Particle* p : live_)
        delete p;
    for (Particle* p : pool_)
        delete p;
    live_.clear();
    pool_.clear();
}

// --- the node ----------------------------------------------------------------------------------------------

ParticleNode::ParticleNode() : rng_(nextSeed()) {}

ParticleNode::~ParticleNode() {
    removeTicker();
    deleteAll();
}

float ParticleNode::parameter(int index) const {
    if (index < 0 || index >= kParameterCount)
        return 0;
    if (index == 30)
        return static_cast<float>(parameters[30]);
    return wordToFloat(parameters[index]);
}

void ParticleNode::setParameters(int count, const std::int32_t* words) {
    if (!words || count <= 0)
        return;
    for (int i = 0; i + 1 < count; i += 2) {
        const float at = wordToFloat(words[i]);
        // Truncated like an int conversion; NaN and far-off values are refused
        // before they are converted.
        if (!(at > -1.0f && at < static_cast<float>(kParameterCount)))
            continue;
        const int index = static_cast<int>(at);
        const float value = wordToFloat(words[i + 1]);
        if (index == 30) {
            parameters[30] = saturateToInt(value);
            continue;
        }
        parameters[index] = words[i + 1];
        if (index == 2) {
            remainingDuration = value;
            finite = std::fabs(value + 1.0f) > 1e-7f;
        }
    }
    emitterX = param(0);
    emitterY = param(1);
    std::int32_t requested = saturateToInt(param(3));
    if (requested > kMaxParticles) {
        if (maxCount != kMaxParticles) // once, not at every parameter change
            Logger::log(LOG_WARNING, "particle node %d: maximum count %d limited to %d", id, requested,
                        kMaxParticles);
        requested = kMaxParticles;
    }
    const bool limited = requested != saturateToInt(param(3));
    maxCount = requested;
    // A limited emitter keeps the rate of the count it actually keeps, so
    // that it still fills its life span evenly.
    emissionInterval = param(10) / (limited ? static_cast<float>(requested) : param(3));
    if (param(33) > 0 && param(34) > 0) {
        boundsRect = DisplayRect{param(31), param(32), param(33), param(34)};
        setClipRect(param(31), param(32), param(33), param(34));
    }
    if (param(35) > 0) {
        const std::int32_t burst = saturateToInt(param(35));
        while (liveCount < burst && liveCount < maxCount) {
            emitOne();
            liveCount++;
        }
    }
}

void ParticleNode::setBitmapData(std::int32_t dataId) {
    DisplayList* list = DisplayList::current();
    BitmapDataEntry* e = list ? list->bitmapData(dataId) : nullptr;
    if (!e) {
        bitmap.reset(nullptr);
        return;
    }
    e->ref->retain();
    bitmap.reset(e->ref);
}

bool ParticleNode::isTicking() const {
    const auto& list = DisplayList::tickers();
    return std::find(list.begin(), list.end(), static_cast<const DisplayTicker*>(this)) != list.end();
}

void ParticleNode::removeTicker() {
    auto& list = DisplayList::tickers();
    list.erase(std::remove(list.begin(), list.end(), static_cast<DisplayTicker*>(this)), list.end());
}

void ParticleNode::start() {
    // A maximum count of 0 makes the interval infinite: nothing could ever
    // be emitted, so that is refused like an interval of 0.
    if (running || !(emissionInterval > 0) || !std::isfinite(emissionInterval))
        return;
    running = true;
    DisplayList::tickers().push_back(this);
}

void ParticleNode::stop(bool clearParticles) {
    remainingDuration = 0;
    if (clearParticles) {
        deleteAll();
        liveCount = 0;
        setClipRect(0, 0, 0, 0);
    }
    removeTicker();
    running = false;
}

float ParticleNode::spread(float v, float var) {
    // 31 random bits, the range of the C library's rand().
    const double u = static_cast<double>(rng_() >> 1) / 2147483647.0;
    return static_cast<float>(static_cast<double>(v) + static_cast<double>(var) * (u * 2.0 - 1.0));
}

Particle* ParticleNode::createParticle() {
    return new Particle();
}

void ParticleNode::initParticle(Particle& p) {
    p.life = std::max(spread(param(10), param(11)), 0.0f);
    p.age = 0;
    if (!(p.life > 0))
        return; // keeps its reset values and leaves at the next tick
    p.x = spread(emitterX, param(4));
    p.y = spread(emitterY, param(5));
    p.startX = emitterX;
    p.startY = emitterY;
    const float angle = spread(param(12), param(13)) * kPi / 180.0f;
    const float speed = spread(param(8), param(9));
    p.velocityX = std::cos(angle) * speed;
    p.velocityY = std::sin(angle) * speed;
    p.radialAccel = spread(param(22), param(23));
    p.tangentialAccel = spread(param(24), param(25));
    const float startSize = std::max(spread(param(14), param(15)), 0.1f);
    const float endSize = std::max(spread(param(16), param(17)), 0.1f);
    // Sizes are in units, the scale is against the region's frame; a region
    // not sent yet (or an empty one) gives no size to scale against.
    float frame = region.frameWidth();
    if (!(frame > 0))
        frame = region.sourceWidth();
    if (frame > 0) {
        p.scale = startSize / frame;
        p.scaleDelta = (endSize - startSize) / p.life / frame;
    } else {
        p.scale = 0;
        p.scaleDelta = 0;
    }
    p.rotation = spread(param(18), param(19));
    p.rotationDelta = (spread(param(20), param(21)) - p.rotation) / p.life;
    p.alpha = spread(param(26), param(27));
    p.alphaDelta = (spread(param(28), param(29)) - p.alpha) / p.life;
    p.blend = static_cast<float>(parameters[30]);
    blendMode = parameters[30];
}

void ParticleNode::updateParticle(Particle& p, float dt) {
    // The last step of a life is cut to what is left of it, so that size,
    // rotation and alpha end at their end values and not beyond.
    const float stepMs = std::max(std::min(dt, p.life - p.age), 0.0f);
    const float step = stepMs / 1000.0f;
    const float dx = p.x - p.startX, dy = p.y - p.startY;
    const float length = std::max(std::sqrt(dx * dx + dy * dy), 0.01f);
    const float nx = dx / length, ny = dy / length;
    p.velocityX += step * (param(6) + p.radialAccel * nx - p.tangentialAccel * ny);
    p.velocityY += step * (param(7) + p.radialAccel * ny + p.tangentialAccel * nx);
    p.x += step * p.velocityX;
    p.y += step * p.velocityY;
    p.scale = std::max(p.scale + stepMs * p.scaleDelta, 0.0f);
    p.rotation += stepMs * p.rotationDelta;
    p.alpha += stepMs * p.alphaDelta;
}

void ParticleNode::tick(float dt) {
    if (!running)
        return;
    if (!std::isfinite(dt) || dt < 0)
        dt = 0;
    // 1. Emission.
    if (!finite || remainingDuration > 0) {
        // A non-positive (or unusable) interval emits nothing rather than
        // looping for ever; parameters may change while the node runs.
        if (emissionInterval > 0 && std::isfinite(emissionInterval)) {
            accumulator += dt;
            while (accumulator > 0) {
                if (liveCount >= maxCount) {
                    // Full: the remaining slots of this tick are skipped in
                    // one step, so a long frame cannot spin here.
                    const double interval = emissionInterval;
                    double rest = accumulator - std::ceil(accumulator / interval) * interval;
                    if (rest > 0) // rounding of a very long frame
                        rest -= interval;
                    accumulator = static_cast<float>(rest);
                    break;
                }
                emitOne();
                liveCount++;
                accumulator -= emissionInterval;
            }
        }
        if (remainingDuration > 0)
            remainingDuration = std::max(remainingDuration - dt, 0.0f);
    }
    // 2. Update; dead particles go back to the pool.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < live_.size(); i++) {
        Particle* p = live_[i];
        if (p->age < p->life) {
            updateParticle(*p, dt);
            p->age += dt;
            live_[kept++] = p;
        } else {
            p->reset();
            pool_.push_back(p);
            liveCount--;
        }
    }
    live_.resize(kept);
    // 3. Completion of a finite emitter. The node is off the ticker list and
    // no longer running before the script hears of it: the script may start
    // it again, or destroy it, from inside the call.
    if (liveCount == 0 && std::fabs(remainingDuration) <= 1e-7f) {
        removeTicker();
        running = false;
        if (handle)
            CoreObject::callMethod(handle, RESULT_IGNORE, "oncomplete", 0, nullptr);
    }
}

void ParticleNode::measureContent(DisplayRect& r) {
    if (boundsRect.width > 0 && boundsRect.height > 0) {
        r = boundsRect;
        return;
    }
    if (liveCount > 0 && entry()) {
        const float sw = std::ceil(region.sourceWidth()), sh = std::ceil(region.sourceHeight());
        const float px = static_cast<float>(saturateToInt(sw) / 2),
                    py = static_cast<float>(saturateToInt(sh) / 2);
        const DisplayRect box{0, 0, sw, sh};
        bool any = false;
        float left = 0, top = 0, right = 0, bottom = 0;
        for (const Particle* p : live_) {
            const float rad = p->rotation * kDegToRad;
            const float c = std::cos(rad), s = std::sin(rad);
            Matrix m{c * p->scale, s * p->scale, -s * p->scale, c * p->scale, p->x, p->y};
            m.tx -= m.a * px + m.c * py;
            m.ty -= m.b * px + m.d * py;
            const PaddedBounds b = m.transformBoundsPadded(box);
            if (!(b.width > 0 && b.height > 0))
                continue;
            if (!any) {
                left = b.left, top = b.top, right = b.right, bottom = b.bottom;
                any = true;
            } else {
                left = std::min(left, b.left);
                top = std::min(top, b.top);
                right = std::max(right, b.right);
                bottom = std::max(bottom, b.bottom);
            }
        }
        r = any ? DisplayRect{left, top, right - left, bottom - top} : DisplayRect{};
        lastMeasured = r;
        return;
    }
    if (lastMeasured.width > 0 && lastMeasured.height > 0) {
        r = lastMeasured;
        lastMeasured = DisplayRect{};
        return;
    }
    r = DisplayRect{};
}

} // namespace nimbo
