#pragma once
// Particle emitters of the display list. A node is driven by 36 numeric
// parameters sent by the game script; while it runs, the per-frame ticker
// list advances it with the elapsed milliseconds: it emits at a steady rate,
// moves particles under gravity and radial and tangential acceleration,
// interpolates size, rotation and alpha over each particle's life and
// recycles dead particles. An emitter with a finite duration that has no
// particles left calls "oncomplete" on its script object. Main thread only.
#include <cstdint>
#include <random>
#include <vector>

#include "engine/display/DisplayList.h"
#include "engine/display/DisplayNode.h"
#include "engine/display/NodeTypes.h"

namespace nimbo {

struct Particle {
    float x = 0, y = 0;
    float scale = 1;
    float rotation = 0; // degrees
    float alpha = 1;
    float age = 0;     // milliseconds
    float life = 1000; // milliseconds
    float blend = 0;
    Matrix matrix; // drawing matrix, filled by the renderer
    float startX = 0, startY = 0;
    float velocityX = 0, velocityY = 0; // units per second
    float radialAccel = 0, tangentialAccel = 0;
    float rotationDelta = 0, scaleDelta = 0, alphaDelta = 0; // per millisecond

    void reset() { *this = Particle{}; }
};

// The abstract emitter: owns the particles and the pool they are recycled
// through; the concrete kind decides what the parameters mean.
class ParticleSystem : public DisplayNode {
public:
    ~ParticleSystem() override;

    // `count` words read as pairs (parameter index as a float, value).
    virtual void setParameters(int count, const std::int32_t* words) = 0;
    virtual void updateParticle(Particle& p, float dt) = 0;
    virtual void initParticle(Particle& p) = 0;
    virtual Particle* createParticle() = 0;

    const std::vector<Particle*>& particles() const { return live_; }
    std::size_t pooledCount() const { return pool_.size(); }

protected:
    ParticleSystem() : DisplayNode(KIND_PARTICLE) {}
    // One particle from the pool (reset) or newly made, initialised and live.
    void emitOne();
    // Deletes every particle, live and pooled.
    void deleteAll();

    std::vector<Particle*> pool_;
    std::vector<Particle*> live_;
};

class ParticleNode : public ParticleSystem, public DisplayTicker {
public:
    static constexpr int kParameterCount = 36;
    // Most particles one node keeps alive; larger requested counts are
    // clamped (and logged) so that a bad value cannot exhaust memory or time.
    static constexpr std::int32_t kMaxParticles = 10000;

    ParticleNode();
    ~ParticleNode() override;

    // --- commands -------------------------------------------------------------------------------
    void setParameters(int count, const std::int32_t* words) override;
    // Appends the node to the ticker list unless it is already running or its
    // emission interval is not a positive number.
    void start();
    // Ends emission and takes the node off the ticker list; with
    // `clearParticles` every particle goes at once, else they stay frozen.
    void stop(bool clearParticles);
    void setRegion(const float values[11]) { std::copy(values, values + 11, region.v.begin()); }
    // An id without bitmap data clears the reference.
    void setBitmapData(std::int32_t id);
    BitmapDataEntry* entry() const { return bitmap.entry(); }

    // --- per frame ------------------------------------------------------------------------------
    void tick(float dt) override;
    void measureContent(DisplayRect& r) override;

    void updateParticle(Particle& p, float dt) override;
    void initParticle(Particle& p) override;
    Particle* createParticle() override;

    // The spread generator; seeding makes a run repeatable.
    void seedRandom(std::uint32_t seed) { rng_.seed(seed); }
    // v + var x (a uniform number in [-1, 1]).
    float spread(float v, float var);

    float parameter(int index) const;
    bool isRunning() const { return running; }
    bool isTicking() const;

    TextureRegion region;
    std::int32_t maxCount = 200;
    std::int32_t liveCount = 0;
    float accumulator = 0;
    float emissionInterval = 0;
    float emitterX = 0, emitterY = 0;
    float remainingDuration = -1;
    bool finite = false;
    bool running = false;
    DisplayRect boundsRect;
    DisplayRect lastMeasured;
    BitmapDataHolder bitmap;
    std::int32_t parameters[kParameterCount] = {};

private:
    void removeTicker();
    float param(int index) const { return parameter(index); }

    std::mt19937 rng_;
};

} // namespace nimbo
