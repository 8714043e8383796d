// The playback-rate stretcher on its own: a second of 440 Hz played at
// other speeds lasts 1 / speed seconds, its pitch kept or moved by the
// speed; and a program that loads it still computes with denormal numbers
// (the library turns on flush-to-zero as it loads).
#include "engine/services/media/TimeStretch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

TEST(TimeStretch, PlaysFasterOrSlowerWithItsPitchKeptOrMoved) {
    constexpr int kRate = 48000;
    struct Case {
        double speed;
        bool keepPitch;
        double hz;
    };
    for (const Case& c :
         {Case{2, true, 440}, Case{2, false, 880}, Case{0.5, true, 440}, Case{0.5, false, 220}}) {
        nimbo::TimeStretch stretch(1, kRate);
        stretch.setRate(c.speed, c.keepPitch);
        int fed = 0;
        std::vector<float> out;
        std::vector<float> block(128);
        for (;;) {
            const int n = stretch.pull(block.data(), 128, [&](float* into, int room) {
                int take = std::min(room, kRate - fed);
                for (int i = 0; i < take; i++)
                    into[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440 * (fed + i) / kRate));
                fed += take;
                return take;
            });
            out.insert(out.end(), block.begin(), block.begin() + n);
            if (n < 128)
                break;
        }
        // The padding the stretcher flushes out at the end is silence.
        while (!out.empty() && std::fabs(out.back()) < 1e-4f)
            out.pop_back();
        EXPECT_NEAR(static_cast<double>(out.size()), kRate / c.speed, kRate / c.speed * 0.02)
            << c.speed << " " << c.keepPitch;
        // The middle half, clear of the start and the end.
        int rises = 0;
        const std::size_t from = out.size() / 4, to = out.size() * 3 / 4;
        for (std::size_t i = from + 1; i < to; i++)
            rises += out[i - 1] < 0 && out[i] >= 0;
        EXPECT_NEAR(rises * static_cast<double>(kRate) / static_cast<double>(to - from), c.hz, c.hz * 0.02)
            << c.speed << " " << c.keepPitch;
    }
    volatile double tiny = std::numeric_limits<double>::denorm_min();
    EXPECT_GT(tiny, 0.0);
    EXPECT_GT(tiny * 2, tiny);
}

} // namespace
