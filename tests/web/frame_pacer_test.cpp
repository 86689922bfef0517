// The page's pacing: the program's 70 Hz against animation frames at the
// rates monitors run at, and after a pause in animation frames.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "machine/timing.h"
#include "web/frame_pacer.h"

using namespace rosette;
using namespace rosette::web;

namespace {

constexpr double modelled_hz = 25'175'000.0 / (800.0 * 449.0);

std::uint64_t retrace_ticks(std::uint64_t n) { return timing::retrace_start_ticks + n * timing::frame_ticks; }

// Animation frames at these time stamps; how many retraces each one lets pass.
std::vector<int> run(FramePacer& pacer, std::uint64_t& next_retrace, const std::vector<double>& frames_ms) {
    std::vector<int> passed;
    for (const double t : frames_ms) {
        pacer.animation_frame(t);
        int n = 0;
        // Bounded, so that a pacer that never waits fails rather than hangs.
        while (n < 1000 && pacer.ready(retrace_ticks(next_retrace))) {
            ++next_retrace;
            ++n;
        }
        passed.push_back(n);
    }
    return passed;
}

std::vector<double> animation_frames(double start_ms, double hz, double seconds) {
    std::vector<double> t;
    for (int i = 0; i < static_cast<int>(seconds * hz); ++i) t.push_back(start_ms + i * 1000.0 / hz);
    return t;
}

TEST(FramePacer, WaitsForTheFirstAnimationFrame) {
    FramePacer pacer;
    EXPECT_FALSE(pacer.ready(retrace_ticks(0)));
    pacer.animation_frame(5000.0);
    EXPECT_TRUE(pacer.ready(retrace_ticks(0)));
    EXPECT_FALSE(pacer.ready(retrace_ticks(1)));  // 14.3 ms later than this frame
}

TEST(FramePacer, KeepsTheModelledRateAtEveryMonitorRate) {
    for (const double hz : {30.0, 59.94, 60.0, 75.0, 90.0, 120.0, 144.0, 165.0, 240.0}) {
        SCOPED_TRACE(testing::Message() << hz << " Hz");
        FramePacer pacer;
        std::uint64_t retraces = 0;
        const double seconds = 10.0;
        const std::vector<int> passed = run(pacer, retraces, animation_frames(123456.7, hz, seconds));
        // Ten seconds of frames: 701, give or take the last animation frame's share.
        EXPECT_NEAR(static_cast<double>(retraces), modelled_hz * seconds, modelled_hz / hz + 1.0);
        // Spread evenly: each animation frame passes the retraces that fell due in it, never a burst.
        const int most = static_cast<int>(std::ceil(modelled_hz / hz));
        for (const int n : passed) EXPECT_LE(n, most);
    }
}

TEST(FramePacer, NeverLetsARetracePassBeforeItsMoment) {
    FramePacer pacer;
    std::uint64_t retraces = 0;
    const std::vector<double> frames = animation_frames(1000.0, 144.0, 5.0);
    const std::vector<int> passed = run(pacer, retraces, frames);
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        n += static_cast<std::uint64_t>(passed[i]);
        if (n == 0) continue;
        // The last retrace passed by this frame is due no later than the frame.
        const double due_ms = 1000.0 + ticks_to_ms(retrace_ticks(n - 1) - retrace_ticks(0));
        EXPECT_LE(due_ms, frames[i] + 1e-9) << "frame " << i;
    }
}

TEST(FramePacer, ResumesWithoutCatchingUpAfterAPause) {
    FramePacer pacer;
    std::uint64_t retraces = 0;
    (void)run(pacer, retraces, animation_frames(0.0, 60.0, 2.0));
    // Five seconds without animation frames (a hidden tab), then 60 Hz again.
    const std::vector<int> after = run(pacer, retraces, animation_frames(7000.0, 60.0, 3.0));
    EXPECT_LE(after.front(), 1);
    int total = 0;
    for (const int n : after) {
        EXPECT_LE(n, 2);
        total += n;
    }
    EXPECT_NEAR(total, modelled_hz * 3.0, 2.0);
}

TEST(FramePacer, ShortStallsAreMadeUpToKeepTime) {
    FramePacer pacer;
    std::uint64_t retraces = 0;
    (void)run(pacer, retraces, animation_frames(0.0, 60.0, 1.0));
    // A 50 ms hitch (under the re-basing limit): the frames it held up follow at once.
    const std::vector<int> after = run(pacer, retraces, animation_frames(1050.0, 60.0, 1.0));
    EXPECT_GE(after.front(), 3);
    EXPECT_NEAR(static_cast<double>(retraces), modelled_hz * (1050.0 + 59 * 1000.0 / 60) / 1000.0, 2.0);
}

TEST(FramePacer, KeepsTimeWhenTheMainThreadIsBusyBetweenFrames) {
    // A page kept busy 150 ms of every 160 gets an animation frame every 160
    // ms: each one runs the retraces due since the last, and the model keeps
    // its rate instead of slowing to one frame a paint.
    FramePacer pacer;
    std::uint64_t retraces = 0;
    const std::vector<int> passed = run(pacer, retraces, animation_frames(0.0, 1000.0 / 160.0, 10.0));
    // 62 animation frames, the last at 9 760 ms.
    EXPECT_NEAR(static_cast<double>(retraces), modelled_hz * 9.76, 2.0);
    for (std::size_t i = 1; i < passed.size(); ++i) EXPECT_LE(passed[i], 12) << "animation frame " << i;
}

TEST(TicksToMs, ExactOverLongRuns) {
    struct Case {
        std::uint64_t ticks;
        double ms;
    };
    for (const auto c : std::to_array<Case>({
             {0, 0.0},
             {timing::ticks_per_second, 1000.0},
             {timing::frame_ticks, 359200.0 * 1000.0 / 25'175'000.0},
             {timing::ticks_per_second * 86'400 * 365, 86'400'000.0 * 365},  // a year on
             {timing::ticks_per_second * 86'400 * 365 + 25'175, 86'400'000.0 * 365 + 1.0},
         })) {
        SCOPED_TRACE(c.ticks);
        EXPECT_DOUBLE_EQ(ticks_to_ms(c.ticks), c.ms);
    }
}

}  // namespace
