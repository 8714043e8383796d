// Particle emitters: emission over time, the physics of one particle against
// values worked out by hand, completion and "oncomplete" seen from a real
// script context, stopping, bad parameters, the statistics of the random
// spread, and particles drawn on a real GL context.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "RendererFixture.h"
#include "engine/display/DisplayList.h"
#include "engine/display/NodeHandle.h"
#include "engine/display/ParticleNode.h"
#include "engine/runtime/script/JSUtil.h"

using namespace nimbo;

namespace {

std::int32_t bits(float f) {
    std::int32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

// The words of a parameter command: pairs (index, value) as float bits.
std::vector<std::int32_t> words(std::initializer_list<std::pair<float, float>> pairs) {
    std::vector<std::int32_t> out;
    for (const auto& [index, value] : pairs) {
        out.push_back(bits(index));
        out.push_back(bits(value));
    }
    return out;
}

void setParams(ParticleNode& n, std::initializer_list<std::pair<float, float>> pairs) {
    const auto w = words(pairs);
    n.setParameters(static_cast<int>(w.size()), w.data());
}

// A plain emitter: no spread, no motion, sizes equal to a 10-unit frame.
void basicEmitter(ParticleNode& n, float duration, float maxCount, float lifespan) {
    setParams(n, {{2, duration}, {3, maxCount}, {10, lifespan}, {14, 10}, {16, 10}, {26, 1}, {28, 1}});
}

void setFrame(ParticleNode& n, float w, float h) {
    const float region[11] = {0, 0, w, h, 0, 0, w, h, w, h, 0};
    n.setRegion(region);
}

class ParticleNodeTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_TRUE(DisplayList::tickers().empty()) << "a node left its ticker behind";
        DisplayList::tickers().clear();
        DisplayList::destroy();
    }
    // Ticks every registered ticker `n` times with `dt`.
    static void run(int n, float dt) {
        for (int i = 0; i < n; i++)
            DisplayList::tickAll(dt);
    }
};

TEST_F(ParticleNodeTest, FactoryMakesAParticleNodeWithItsStartState) {
    std::unique_ptr<DisplayNode> made(NodeFactory::createNode(10));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->kind, DisplayNode::KIND_PARTICLE);
    auto* n = static_cast<ParticleNode*>(made.get());
    EXPECT_EQ(n->maxCount, 200);
    EXPECT_EQ(n->remainingDuration, -1);
    EXPECT_FALSE(n->finite);
    EXPECT_FALSE(n->isRunning());
    EXPECT_TRUE(n->particles().empty());
}

TEST_F(ParticleNodeTest, EmitsOneParticleEveryIntervalAndNeverMoreThanTheMaximum) {
    // Ten particles living 1000 ms: one every 100 ms.
    ParticleNode n;
    basicEmitter(n, -1, 10, 1000);
    EXPECT_FLOAT_EQ(n.emissionInterval, 100);
    n.start();
    ASSERT_TRUE(n.isTicking());
    struct Step {
        int ticks;
        int expectedLive;
    } steps[] = {{1, 1}, {9, 1}, {1, 2}, {39, 5}, {50, 10}};
    for (const Step& s : steps) {
        run(s.ticks, 10);
        EXPECT_EQ(n.liveCount, s.expectedLive);
    }
    int most = 0, least = 1000;
    for (int i = 0; i < 300; i++) {
        run(1, 10);
        most = std::max(most, n.liveCount);
        least = std::min(least, n.liveCount);
        ASSERT_EQ(static_cast<std::size_t>(n.liveCount), n.particles().size());
    }
    EXPECT_EQ(most, 10);
    EXPECT_GE(least, 9) << "the emitter keeps itself full";
    // Dead particles are recycled, not made anew.
    EXPECT_LE(n.particles().size() + n.pooledCount(), 11u);
    n.stop(true);
}

TEST_F(ParticleNodeTest, BurstParameterEmitsAtOnceEvenBeforeStart) {
    ParticleNode n;
    setParams(n, {{3, 20}, {10, 1000}, {35, 5}});
    EXPECT_EQ(n.liveCount, 5);
    EXPECT_FALSE(n.isRunning());
    // A burst never passes the maximum count.
    ParticleNode small;
    setParams(small, {{3, 3}, {10, 1000}, {35, 50}});
    EXPECT_EQ(small.liveCount, 3);
}

TEST_F(ParticleNodeTest, OneParticleFollowsGravityAndRadialAndTangentialAcceleration) {
    ParticleNode n;
    setFrame(n, 10, 10);
    // Speed 100 to the right, gravity (0, 50), radial 20, tangential 10;
    // size 20 -> 40, rotation 0 -> 90, alpha 1 -> 0 over 1000 ms.
    setParams(n, {{3, 1},
                  {10, 1000},
                  {8, 100},
                  {12, 0},
                  {6, 0},
                  {7, 50},
                  {22, 20},
                  {24, 10},
                  {14, 20},
                  {16, 40},
                  {18, 0},
                  {20, 90},
                  {26, 1},
                  {28, 0},
                  {35, 1}});
    ASSERT_EQ(n.liveCount, 1);
    n.start();
    const Particle& p = *n.particles()[0];
    EXPECT_FLOAT_EQ(p.scale, 2.0f); // 20 units on a 10-unit frame

    // First 100 ms: the particle sits on the emitter, so there is no radial
    // direction yet. v = (100, 0 + 0.1 * 50); x = 0.1 * v.
    run(1, 100);
    EXPECT_EQ(n.liveCount, 1) << "full: no second particle";
    EXPECT_NEAR(p.velocityX, 100.0, 1e-4);
    EXPECT_NEAR(p.velocityY, 5.0, 1e-4);
    EXPECT_NEAR(p.x, 10.0, 1e-4);
    EXPECT_NEAR(p.y, 0.5, 1e-4);
    EXPECT_NEAR(p.scale, 2.2, 1e-5);
    EXPECT_NEAR(p.rotation, 9.0, 1e-4);
    EXPECT_NEAR(p.alpha, 0.9, 1e-5);
    EXPECT_FLOAT_EQ(p.age, 100.0f);

    // Second 100 ms: d = (10, 0.5), |d| = 10.012492, n = (0.998752, 0.049938).
    // vx += 0.1 * (20 * 0.998752 - 10 * 0.049938) = 1.947566
    // vy += 0.1 * (50 + 20 * 0.049938 + 10 * 0.998752) = 6.098627
    run(1, 100);
    EXPECT_NEAR(p.velocityX, 101.947566, 1e-3);
    EXPECT_NEAR(p.velocityY, 11.098627, 1e-3);
    EXPECT_NEAR(p.x, 20.194757, 1e-3);
    EXPECT_NEAR(p.y, 1.609863, 1e-3);
    EXPECT_FLOAT_EQ(p.age, 200.0f) << "a tick ages a particle by its dt, nothing more";
    n.stop(true);
}

TEST_F(ParticleNodeTest, AParticleEndsItsLifeAtItsEndValuesAfterExactlyItsLifespan) {
    ParticleNode n;
    setFrame(n, 10, 10);
    setParams(n, {{3, 1}, {10, 1000}, {14, 10}, {16, 30}, {26, 1}, {28, 0.25f}, {35, 1}});
    n.start();
    Particle* p = n.particles()[0];
    // 16 ms frames: 62 frames make 992 ms, the 63rd is cut to the last 8 ms.
    run(62, 16);
    EXPECT_FLOAT_EQ(p->age, 992.0f);
    EXPECT_GT(p->alpha, 0.25f);
    run(1, 16);
    EXPECT_NEAR(p->alpha, 0.25, 1e-5) << "alpha ends at the end alpha, not beyond";
    EXPECT_NEAR(p->scale, 3.0, 1e-5);
    // The next frame finds it dead (and emits its successor: max count 1).
    run(1, 16);
    EXPECT_EQ(n.pooledCount() + n.particles().size(), 1u);
    n.stop(true);
}

TEST_F(ParticleNodeTest, EndSizeBelowTheMinimumEndsAtATenthOfAUnit) {
    ParticleNode n;
    setFrame(n, 10, 10);
    setParams(n, {{3, 1}, {10, 100}, {14, 10}, {16, -5}, {17, 0}, {35, 1}});
    n.start();
    const Particle* p = n.particles()[0];
    run(10, 10);
    EXPECT_NEAR(p->scale * 10, 0.1, 1e-5);
    n.stop(true);
}

TEST_F(ParticleNodeTest, ScaleStaysFiniteWithoutAFrameWidth) {
    // Parameters (with a burst) may come before the region.
    ParticleNode n;
    setParams(n, {{3, 4}, {10, 1000}, {14, 20}, {16, 40}, {35, 2}});
    ASSERT_EQ(n.liveCount, 2);
    for (const Particle* p : n.particles()) {
        EXPECT_TRUE(std::isfinite(p->scale));
        EXPECT_TRUE(std::isfinite(p->scaleDelta));
    }
    // A region with a zero frame width but a source width sizes against that.
    const float region[11] = {0, 0, 8, 8, 0, 0, 0, 0, 8, 8, 0};
    n.setRegion(region);
    setParams(n, {{35, 3}});
    EXPECT_FLOAT_EQ(n.particles()[2]->scale, 20.0f / 8.0f);
    n.start();
    run(5, 16);
    for (const Particle* p : n.particles())
        EXPECT_TRUE(std::isfinite(p->scale) && std::isfinite(p->x));
    n.stop(true);
}

TEST_F(ParticleNodeTest, EndlessEmitterNeverCompletes) {
    ParticleNode n;
    basicEmitter(n, -1, 10, 100);
    n.start();
    run(1000, 16);
    EXPECT_TRUE(n.isRunning());
    EXPECT_TRUE(n.isTicking());
    n.stop(false);
    EXPECT_FALSE(n.isTicking());
}

TEST_F(ParticleNodeTest, StopFreezesOrClearsTheParticles) {
    ParticleNode frozen, cleared;
    for (ParticleNode* n : {&frozen, &cleared}) {
        setParams(*n, {{3, 10}, {10, 1000}, {8, 50}, {31, 0}, {32, 0}, {33, 64}, {34, 64}});
        n->start();
    }
    run(30, 16);
    ASSERT_GT(frozen.liveCount, 0);
    EXPECT_EQ(cleared.clipRect.width, 64);

    frozen.stop(false);
    std::vector<float> xs;
    for (const Particle* p : frozen.particles())
        xs.push_back(p->x);
    run(10, 16);
    ASSERT_EQ(frozen.particles().size(), xs.size());
    for (std::size_t i = 0; i < xs.size(); i++)
        EXPECT_EQ(frozen.particles()[i]->x, xs[i]) << "a stopped node is no longer moved";
    EXPECT_EQ(frozen.remainingDuration, 0);
    EXPECT_FALSE(frozen.isRunning());

    cleared.stop(true);
    EXPECT_EQ(cleared.liveCount, 0);
    EXPECT_TRUE(cleared.particles().empty());
    EXPECT_EQ(cleared.pooledCount(), 0u);
    EXPECT_EQ(cleared.clipRect.width, 0);
    EXPECT_EQ(cleared.clipRect.height, 0);
    EXPECT_FALSE(cleared.isTicking());
}

TEST_F(ParticleNodeTest, StartRefusesANonPositiveIntervalAndRunningNodesSurviveOne) {
    ParticleNode zeroLife, zeroCount;
    setParams(zeroLife, {{3, 10}, {10, 0}});
    setParams(zeroCount, {{3, 0}, {10, 1000}});
    zeroLife.start();
    zeroCount.start();
    EXPECT_FALSE(zeroLife.isRunning());
    EXPECT_FALSE(zeroCount.isRunning());
    EXPECT_TRUE(DisplayList::tickers().empty());

    // Parameters changed while running: an interval of 0 or below stops the
    // emission instead of looping for ever; the duration still runs out.
    for (float lifespan : {0.0f, -100.0f}) {
        ParticleNode n;
        basicEmitter(n, 200, 10, 1000);
        n.start();
        run(5, 16);
        const int before = n.liveCount;
        setParams(n, {{10, lifespan}});
        run(20, 16);
        EXPECT_EQ(n.liveCount, before) << "lifespan " << lifespan;
        EXPECT_EQ(n.remainingDuration, 0) << "lifespan " << lifespan;
        n.stop(true);
    }
}

TEST_F(ParticleNodeTest, HugeCountsAreLimitedAndLongFramesEndQuickly) {
    ParticleNode n;
    setParams(n, {{3, 5e6f}, {10, 1000}, {35, 1e9f}});
    EXPECT_EQ(n.maxCount, ParticleNode::kMaxParticles);
    EXPECT_EQ(n.liveCount, ParticleNode::kMaxParticles);
    EXPECT_FLOAT_EQ(n.emissionInterval, 1000.0f / ParticleNode::kMaxParticles);
    n.stop(true);
    n.start();
    // A frame of three hours would be 10^8 emission slots: full after the
    // first 10000, the rest is skipped at once.
    run(1, 1.08e7f);
    EXPECT_EQ(n.liveCount, ParticleNode::kMaxParticles);
    EXPECT_LE(n.accumulator, 0);
    EXPECT_GT(n.accumulator, -n.emissionInterval - 1e-3f);
    run(1, 16);
    EXPECT_LE(n.liveCount, ParticleNode::kMaxParticles);
    // Frame times that are no time at all change nothing.
    const float before = n.accumulator;
    run(1, std::nanf(""));
    run(1, -1000);
    EXPECT_EQ(n.accumulator, before);
    n.stop(true);
}

TEST_F(ParticleNodeTest, BadParameterIndicesAreIgnored) {
    ParticleNode n;
    const float nan = std::nanf("");
    setParams(n, {{36, 5}, {-1, 5}, {nan, 5}, {1e30f, 5}, {3.9f, 7}});
    EXPECT_EQ(n.maxCount, 7) << "3.9 is index 3";
    for (int i = 0; i < ParticleNode::kParameterCount; i++)
        if (i != 3)
            EXPECT_EQ(n.parameter(i), 0) << i;
    // An odd word count leaves the last index without a value.
    const auto w = words({{10, 500}, {11, 20}});
    n.setParameters(3, w.data());
    EXPECT_EQ(n.parameter(10), 500);
    EXPECT_EQ(n.parameter(11), 0);
    // Blend mode is kept as an integer.
    setParams(n, {{30, 2}});
    EXPECT_EQ(n.parameters[30], 2);
}

TEST_F(ParticleNodeTest, SpreadIsUniformAroundTheValueAndRepeatableBySeed) {
    // Life 1000 +- 400, angle 90 +- 30, speed 50 +- 10, start x 0 +- 20:
    // each uniform, so mean = value and variance = var^2 / 3.
    auto burst = [](std::uint32_t seed) {
        auto n = std::make_unique<ParticleNode>();
        n->seedRandom(seed);
        setParams(
            *n,
            {{3, 8000}, {10, 1000}, {11, 400}, {12, 90}, {13, 30}, {8, 50}, {9, 10}, {4, 20}, {35, 8000}});
        return n;
    };
    auto n = burst(7);
    ASSERT_EQ(n->liveCount, 8000);
    struct Stat {
        const char* what;
        double mean, var;
        std::function<double(const Particle&)> get;
    } stats[] = {
        {"life", 1000, 400, [](const Particle& p) { return p.life; }},
        {"angle", 90, 30,
         [](const Particle& p) { return std::atan2(p.velocityY, p.velocityX) * 180 / 3.14159265358979; }},
        {"speed", 50, 10, [](const Particle& p) { return std::hypot(p.velocityX, p.velocityY); }},
        {"x", 0, 20, [](const Particle& p) { return p.x; }},
    };
    const double N = 8000;
    for (const Stat& s : stats) {
        double sum = 0, sq = 0, lo = 1e30, hi = -1e30;
        for (const Particle* p : n->particles()) {
            const double v = s.get(*p);
            sum += v;
            sq += v * v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        const double mean = sum / N, variance = sq / N - mean * mean;
        const double expectedVariance = s.var * s.var / 3;
        // Five standard errors of the mean; the variance within 6 %.
        EXPECT_NEAR(mean, s.mean, 5 * std::sqrt(expectedVariance / N)) << s.what;
        EXPECT_NEAR(variance, expectedVariance, 0.06 * expectedVariance) << s.what;
        EXPECT_GE(lo, s.mean - s.var - 1e-3) << s.what;
        EXPECT_LE(hi, s.mean + s.var + 1e-3) << s.what;
        EXPECT_LT(lo, s.mean - 0.95 * s.var) << s.what << ": the whole range is used";
        EXPECT_GT(hi, s.mean + 0.95 * s.var) << s.what;
    }
    auto same = burst(7), other = burst(8);
    int equal = 0;
    for (int i = 0; i < 100; i++) {
        EXPECT_EQ(same->particles()[i]->life, n->particles()[i]->life);
        equal += other->particles()[i]->life == n->particles()[i]->life;
    }
    EXPECT_LT(equal, 5) << "another seed gives another sequence";
}

TEST_F(ParticleNodeTest, NonPositiveLifeLeavesAResetParticleThatDiesAtOnce) {
    ParticleNode n;
    n.seedRandom(1);
    setParams(n, {{3, 5}, {10, -50}, {8, 100}, {0, 30}, {35, 1}});
    ASSERT_EQ(n.liveCount, 1);
    const Particle& p = *n.particles()[0];
    EXPECT_EQ(p.life, 0);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.scale, 1);
    EXPECT_EQ(p.alpha, 1);
    EXPECT_EQ(p.velocityX, 0);
}

TEST_F(ParticleNodeTest, MeasuresItsBoundsRectOrItsParticles) {
    DisplayList::init();
    BitmapDataRef* ref = DisplayList::current()->createBitmapData();
    {
        ParticleNode boxed;
        setParams(boxed, {{31, -10}, {32, -20}, {33, 100}, {34, 50}});
        const DisplayRect r = boxed.measure();
        EXPECT_EQ(r.x, -10);
        EXPECT_EQ(r.y, -20);
        EXPECT_EQ(r.width, 100);
        EXPECT_EQ(r.height, 50);
        EXPECT_EQ(boxed.clipRect.width, 100);

        // Two unrotated particles of 8 x 8 at scale 1 whose pivots are at
        // (10, 10) and (40, 30): boxes (6..14, 6..14) and (36..44, 26..34),
        // each padded by one unit.
        ParticleNode n;
        setFrame(n, 8, 8);
        n.setBitmapData(ref->entry->id);
        ASSERT_EQ(n.entry(), ref->entry);
        setParams(n, {{3, 2}, {10, 1000}, {14, 8}, {16, 8}, {0, 10}, {1, 10}, {35, 1}});
        setParams(n, {{0, 40}, {1, 30}, {35, 2}});
        ASSERT_EQ(n.liveCount, 2);
        DisplayRect r2 = n.measure();
        EXPECT_FLOAT_EQ(r2.x, 5);
        EXPECT_FLOAT_EQ(r2.y, 5);
        EXPECT_FLOAT_EQ(r2.width, 40);
        EXPECT_FLOAT_EQ(r2.height, 30);
        // Once the particles are gone the last bounds are given once more.
        n.stop(true);
        r2 = n.measure();
        EXPECT_FLOAT_EQ(r2.width, 40);
        r2 = n.measure();
        EXPECT_EQ(r2.width, 0);
    }
    ref->release();
}

// --- completion seen from script ---------------------------------------------------------------------------

JSContextGroupRef sharedGroup() {
    static JSContextGroupRef group = JSContextGroupCreate();
    return group;
}

class ParticleScriptTest : public ParticleNodeTest {
protected:
    void SetUp() override {
        ctx_ = JSGlobalContextCreateInGroup(sharedGroup(), nullptr);
        installDisplayClasses(ctx_, JSContextGetGlobalObject(ctx_));
    }
    void TearDown() override {
        JSGlobalContextRelease(ctx_);
        ParticleNodeTest::TearDown();
    }
    std::string eval(const std::string& source) {
        JSStringRef s = JSStringCreateWithUTF8CString(source.c_str());
        JSValueRef exception = nullptr;
        JSValueRef v = JSEvaluateScript(ctx_, s, nullptr, nullptr, 1, &exception);
        JSStringRelease(s);
        std::string out = JSUtil::toStdString(ctx_, exception ? exception : v);
        return exception ? "EXCEPTION: " + out : out;
    }
    ParticleNode* node(const std::string& var) {
        auto* n = DisplayList::node(std::stoi(eval(var + ".nativeId")));
        return n && n->kind == DisplayNode::KIND_PARTICLE ? static_cast<ParticleNode*>(n) : nullptr;
    }

    JSGlobalContextRef ctx_ = nullptr;
};

TEST_F(ParticleScriptTest, FiniteEmitterCallsOncompleteOnceWhenItsLastParticleDies) {
    eval(
        "var done = []; var p = new NrNode(10); p.oncomplete = function() { done.push(arguments.length); };");
    ParticleNode* n = node("p");
    ASSERT_NE(n, nullptr);
    // Emits for 500 ms; every particle lives 1000 ms.
    basicEmitter(*n, 500, 20, 1000);
    n->start();
    int t = 0, emittedUntil = 0, lastLive = 0;
    while (n->isRunning() && t < 5000) {
        const int before = n->liveCount;
        run(1, 10);
        t += 10;
        if (n->liveCount > before)
            emittedUntil = t;
        lastLive = n->liveCount ? t : lastLive;
    }
    EXPECT_EQ(emittedUntil, 460) << "the last slot before 500 ms";
    // Born in the tick that ends at 460 ms (and aged by it), the last
    // particle is 1000 ms old at 1450 ms and leaves in the next tick.
    EXPECT_EQ(lastLive, 1450);
    EXPECT_EQ(t, 1460);
    EXPECT_EQ(eval("JSON.stringify(done)"), "[0]") << "called once, without arguments";
    EXPECT_FALSE(n->isTicking());
    run(100, 10);
    EXPECT_EQ(eval("done.length"), "1");
}

// Runs one display-list command buffer of (opcode, id, operand words).
void command(std::int32_t op, std::int32_t id, const std::vector<std::int32_t>& operands) {
    std::vector<std::int32_t> w{0, 0, op, id};
    w.insert(w.end(), operands.begin(), operands.end());
    w[1] = static_cast<std::int32_t>(w.size());
    DisplayList::executeCommands(DisplayList::current(), w.data(), w.size() * 4);
}

std::vector<std::int32_t> counted(const std::vector<std::int32_t>& pairs) {
    std::vector<std::int32_t> out{static_cast<std::int32_t>(pairs.size())};
    out.insert(out.end(), pairs.begin(), pairs.end());
    return out;
}

TEST_F(ParticleScriptTest, ScriptStartsAgainFromOncompleteThroughTheCommandBuffer) {
    DisplayList::init();
    eval("var rounds = 0; var p = new NrNode(10);");
    const std::int32_t id = std::stoi(eval("p.nativeId"));
    static std::vector<std::int32_t> startWords;
    startWords = counted(words({{2, 50}, {3, 5}, {10, 100}}));
    command(904, id, startWords);
    ParticleNode* n = node("p");
    ASSERT_NE(n, nullptr);
    ASSERT_TRUE(n->isTicking());
    // nrUpdate stands in as a native function taking the node id.
    JSObjectRef restart = JSObjectMakeFunctionWithCallback(
        ctx_, nullptr,
        [](JSContextRef c, JSObjectRef, JSObjectRef, std::size_t argc, const JSValueRef argv[], JSValueRef*) {
            if (argc == 1)
                command(904, static_cast<std::int32_t>(JSValueToNumber(c, argv[0], nullptr)), startWords);
            return JSValueMakeUndefined(c);
        });
    JSStringRef name = JSStringCreateWithUTF8CString("restart");
    JSObjectSetProperty(ctx_, JSContextGetGlobalObject(ctx_), name, restart, 0, nullptr);
    JSStringRelease(name);
    eval("p.oncomplete = function() { if (++rounds < 3) restart(p.nativeId); };");
    run(200, 10);
    EXPECT_EQ(eval("rounds"), "3");
    EXPECT_FALSE(n->isRunning());
    EXPECT_FALSE(n->isTicking());

    // A stop command ends an endless emitter at once: it never completes.
    command(904, id, counted(words({{2, -1}})));
    run(10, 10);
    ASSERT_GT(n->liveCount, 0);
    command(903, id, {1});
    EXPECT_EQ(n->liveCount, 0);
    EXPECT_FALSE(n->isTicking());
    run(10, 10);
    EXPECT_EQ(eval("rounds"), "3");
}

TEST_F(ParticleScriptTest, NodeWithoutScriptObjectCompletesQuietly) {
    ParticleNode n;
    basicEmitter(n, 30, 5, 50);
    n.start();
    run(20, 10);
    EXPECT_FALSE(n.isRunning());
    EXPECT_FALSE(n.isTicking());
}

TEST_F(ParticleNodeTest, DestroyedNodeLeavesTheTickerList) {
    auto* n = new ParticleNode();
    basicEmitter(*n, -1, 10, 1000);
    n->start();
    ParticleNode other;
    basicEmitter(other, -1, 10, 1000);
    other.start();
    ASSERT_EQ(DisplayList::tickers().size(), 2u);
    DisplayList::destroyNode(n->id, nullptr);
    EXPECT_EQ(DisplayList::tickers().size(), 1u);
    run(3, 16);
    EXPECT_GT(other.liveCount, 0);
    other.stop(true);
}

} // namespace

// --- drawing
// ------------------------------------------------------------------------------------------------

namespace rendertest {
namespace {

class ParticleDrawTest : public RendererGLTest {
protected:
    void TearDown() override {
        DisplayList::tickers().clear();
        RendererGLTest::TearDown();
    }
    // A particle node drawing a solid 8 x 8 picture; particles sized 16
    // units, unmoving, fully opaque unless told.
    ParticleNode* emitter(std::int32_t data) {
        auto* n = new ParticleNode();
        n->setBitmapData(data);
        const float region[11] = {0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0};
        n->setRegion(region);
        setParams(*n, {{3, 10}, {10, 1000}, {14, 16}, {16, 16}, {26, 1}, {28, 1}});
        return n;
    }
    static void at(ParticleNode* n, float x, float y, float alpha = 1, float rotation = 0) {
        setParams(*n, {{0, x},
                       {1, y},
                       {26, alpha},
                       {28, alpha},
                       {18, rotation},
                       {20, rotation},
                       {35, static_cast<float>(n->liveCount + 1)}});
    }
    void savePicture(const char* envName) {
        const char* path = std::getenv(envName);
        if (!path)
            return;
        writePicture(screenPixels(), path);
    }
};

TEST_F(ParticleDrawTest, ParticlesAreDrawnAroundTheirPositionsWithTheirAlphaWithinTheNode) {
    ContainerNode* s = stage();
    auto* sprites = emitter(bitmapData(solidImage(8, 8, 255, 0, 0)));
    // Opaque at (24, 24); rotated by 45 degrees at (64, 24); half alpha at
    // (104, 24).
    at(sprites, 24, 24);
    at(sprites, 64, 24, 1, 45);
    at(sprites, 104, 24, 0.5f);
    add(s, sprites);
    // Half-alpha particles in a node of alpha 0.2 show at 0.1.
    auto* faint = emitter(bitmapData(solidImage(8, 8, 0, 255, 0)));
    at(faint, 24, 80, 0.5f);
    faint->setAlpha(0.2f);
    add(s, faint);
    // The node's position moves its particles.
    auto* moved = emitter(bitmapData(solidImage(8, 8, 0, 0, 255)));
    at(moved, 0, 0);
    moved->setX(80);
    moved->setY(90);
    add(s, moved);

    render();
    ASSERT_TRUE(renderer_->lastExecutionOk());
    savePicture("NIMBO_PARTICLE_PNG");

    const Pixels none = rgba(0, 0, 0, 0);
    struct Case {
        const char* what;
        int x, y;
        Pixels expected;
        int tolerance;
    } cases[] = {
        {"opaque particle centre", 24, 24, rgba(255, 0, 0, 255), 2},
        {"opaque particle inside its top-left corner", 17, 17, rgba(255, 0, 0, 255), 2},
        {"left of the opaque particle", 14, 24, none, 0},
        {"below the opaque particle", 24, 34, none, 0},
        // The rotated square reaches 11.3 units from its centre along the
        // axes and leaves its former corners empty.
        {"rotated particle, along the axis", 64, 14, rgba(255, 0, 0, 255), 2},
        {"rotated particle, former corner", 57, 17, none, 0},
        {"half-alpha particle", 104, 24, rgba(128, 0, 0, 128), 3},
        {"particle at 0.5 in a node at 0.2", 24, 80, rgba(0, 26, 0, 26), 3},
        {"particle of a moved node", 80, 90, rgba(0, 0, 255, 255), 2},
        {"where the moved node's particle would be unmoved", 2, 2, none, 0},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(near(pixel(c.x, c.y), c.expected, c.tolerance))
            << c.what << ": " << str(pixel(c.x, c.y)) << " expected " << str(c.expected);
}

TEST_F(ParticleDrawTest, NodeWithoutBitmapDataDrawsNothingAndTickedParticlesMove) {
    ContainerNode* s = stage();
    auto* bare = new ParticleNode();
    setParams(*bare, {{3, 10}, {10, 1000}, {35, 3}});
    add(s, bare);
    auto* n = emitter(bitmapData(solidImage(8, 8, 255, 255, 255)));
    // One particle moving right at 100 units per second from (20, 64).
    setParams(*n, {{3, 1}, {8, 100}, {12, 0}});
    at(n, 20, 64);
    add(s, n);
    n->start();
    render();
    EXPECT_TRUE(near(pixel(20, 64), rgba(255, 255, 255, 255), 2));
    for (int i = 0; i < 4; i++)
        DisplayList::tickAll(100); // 400 ms: 40 units
    render();
    EXPECT_TRUE(near(pixel(60, 64), rgba(255, 255, 255, 255), 2)) << str(pixel(60, 64));
    EXPECT_TRUE(near(pixel(20, 64), rgba(0, 0, 0, 0), 0)) << str(pixel(20, 64));
    n->stop(true);
}

} // namespace
} // namespace rendertest
