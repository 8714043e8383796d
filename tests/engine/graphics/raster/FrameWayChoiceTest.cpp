// The choice between the CPU and GL follows what each way costs, as frames
// are timed: fed the costs of a machine where one way is the cheaper, then
// of one where the other is, the frames go to the cheaper way within a few
// retries, and little frames are never timed.
#include "engine/graphics/raster/FrameWayChoice.h"

#include <gtest/gtest.h>

namespace {

using nimbo::FrameWayChoice;

struct Machine {
    double cpuPerPixel, glPerPixel;
};

// Draws `frames` frames of `work` pixels on a picture of `area`, each way
// costing what `m` says; the count that went to the CPU.
int drawOn(FrameWayChoice& ways, const Machine& m, int frames, double work, double area,
           int* timed = nullptr) {
    int cpu = 0;
    for (int i = 0; i < frames; i++) {
        const FrameWayChoice::Choice c = ways.choose(work, area);
        cpu += c.way == FrameWayChoice::WAY_CPU;
        if (c.timed) {
            if (timed)
                ++*timed;
            ways.timed(c.way, work, work * (c.way == FrameWayChoice::WAY_CPU ? m.cpuPerPixel : m.glPerPixel));
        }
    }
    return cpu;
}

TEST(FrameWayChoice, FramesGoTheWayThatCostsLessOnTheMachine) {
    constexpr double area = 800 * 600;
    constexpr int n = FrameWayChoice::kRetryEvery;
    // GL pays one more pass over the picture to show its frame: it wins
    // where it draws much faster.
    const Machine cpuFaster{1e-9, 3e-9}, glFaster{10e-9, 1e-9}, glFarFaster{30e-9, 1e-9};
    struct Case {
        const char* what;
        double work;
        Machine first, then;
        // Frames on the CPU among the first `n - 1`, among the next `4 n`
        // on the first machine, and among `4 n` once the second is settled.
        int firstCpu, steadyCpu, afterCpu;
    };
    const Case cases[] = {
        // Before any timing, half the picture goes to the CPU, six hundredths
        // to GL.
        {"big frames, the CPU cheaper, then GL", 0.5 * area, cpuFaster, glFaster, n - 1, 4 * n - 4, 4},
        // (The first of the 4 n is GL's first timing, which leaves three
        // retries on the CPU.)
        {"big frames, GL cheaper, then the CPU", 0.5 * area, glFaster, cpuFaster, n - 1, 3, 4 * n - 4},
        {"small frames, GL cheaper, then the CPU", 0.06 * area, glFarFaster, cpuFaster, 0, 4, 4 * n - 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameWayChoice ways;
        EXPECT_EQ(drawOn(ways, c.first, n - 1, c.work, area), c.firstCpu);
        EXPECT_EQ(drawOn(ways, c.first, 4 * n, c.work, area), c.steadyCpu);
        // The machine changes (another program takes its cores): after a
        // few retries the other way is the usual one.
        drawOn(ways, c.then, 4 * n, c.work, area);
        EXPECT_EQ(drawOn(ways, c.then, 4 * n, c.work, area), c.afterCpu);
    }
}

TEST(FrameWayChoice, LittleFramesAreNotTimedAndFollowTheChoice) {
    constexpr double area = 1000 * 1000;
    FrameWayChoice ways;
    int timed = 0;
    EXPECT_EQ(drawOn(ways, {3e-9, 1e-9}, 500, 0.01 * area, area, &timed), 0) << "GL before any timing";
    EXPECT_EQ(timed, 0);
    // Timed on big frames, the CPU is cheaper: the little ones go there too.
    drawOn(ways, {1e-9, 3e-9}, 2 * FrameWayChoice::kRetryEvery, 0.5 * area, area);
    EXPECT_EQ(drawOn(ways, {1e-9, 3e-9}, 500, 0.01 * area, area, &timed), 500);
    EXPECT_EQ(timed, 0);
}

} // namespace
