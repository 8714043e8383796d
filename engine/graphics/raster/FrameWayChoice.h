// Whether a frame that both ways could draw goes to the CPU or to GL, by
// the processor time each way has taken on this machine, as this canvas's
// frames were drawn. How fast a software GL runs depends on the processor's vector units
// and on how many of its threads are free, how fast the CPU's spans are on
// the memory and the caches: no count of processors foretells which wins.
//
// A way's cost is kept per pixel of drawing (its rectangles', sprites' and
// labels' area, a quad's setup counted as some pixels), GL's with one pass
// over the picture more for its showing. Until both ways have
// been timed, a frame whose drawing covers a tenth of the picture goes to
// the CPU. After so many frames big enough to time well, one goes the other
// way; from then on the cheaper way draws, and every so many frames the
// other draws one again, so that a change in what the frames hold, or in
// how busy the machine is, is seen.
#pragma once

#include <ctime>

namespace nimbo {

class FrameWayChoice {
public:
    enum Way { WAY_CPU = 0, WAY_GL = 1 };
    struct Choice {
        Way way;
        // Whether the frame is to be timed and given to `timed`.
        bool timed;
    };
    // The frames timed one way before the other draws one: two seconds of a
    // game's frames.
    static constexpr int kRetryEvery = 120;

    // For a frame of `work` pixels' worth of drawing on a picture of `area`
    // pixels.
    Choice choose(double work, double area) {
        const bool bothKnown = known(WAY_CPU) && known(WAY_GL);
        // A frame GL draws is shown by one more pass over the picture than
        // one drawn on the CPU, which goes from memory: GL is charged it.
        const Way usual =
            bothKnown ? (perPixel_[WAY_CPU] * work <= perPixel_[WAY_GL] * (work + area) ? WAY_CPU : WAY_GL)
                      : (work >= kPriorShare * area ? WAY_CPU : WAY_GL);
        // A frame of little drawing is timed mostly by what every frame
        // costs (its clear, the calls' setup), which says little of the way.
        if (work < kTimeableShare * area)
            return {usual, false};
        if (++sinceOther_ >= kRetryEvery) {
            sinceOther_ = 0;
            return {usual == WAY_CPU ? WAY_GL : WAY_CPU, true};
        }
        // The CPU's frames are timed by two readings of the clock; GL's
        // wait for the software GL to finish, which only a few of them do.
        return {usual, usual == WAY_CPU || sinceOther_ % kGlTimedEvery == 1};
    }

    // A frame chosen to be timed took `seconds`.
    void timed(Way way, double work, double seconds) {
        if (!(work > 0) || !(seconds >= 0))
            return;
        const double now = seconds / work;
        double& kept = perPixel_[way];
        // The first timing stands alone; later ones move the figure part of
        // the way, so that one frame disturbed by the machine does not turn
        // the choice on its own.
        kept = kept > 0 ? kept + (now - kept) * kWeight : now;
        if (kept <= 0)
            kept = 1e-12;
    }

    double perPixel(Way way) const { return perPixel_[way]; }
    // Whether a frame drawn that way has been timed.
    bool known(Way way) const { return perPixel_[way] > 0; }

    // What the whole process has spent so far, every thread's time: GL's
    // own threads draw its frames, and a way that finishes sooner by
    // keeping six of them busy costs the machine more, not less.
    static double processSeconds() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }

private:
    static constexpr double kPriorShare = 0.1;
    static constexpr double kTimeableShare = 0.05;
    static constexpr double kWeight = 0.3;
    static constexpr int kGlTimedEvery = 30;
    double perPixel_[2] = {0, 0};
    int sinceOther_ = 0;
};

} // namespace nimbo
