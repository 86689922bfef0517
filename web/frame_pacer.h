#pragma once
// Paces the program's frames by the modelled clock against the browser's
// animation frames, whatever the monitor's rate: a retrace may pass once its
// moment of wall time has come by the animation frame being drawn; until then
// the program waits for a later one. Plain arithmetic, so it is tested natively.

#include <cstdint>

#include "machine/timing.h"

namespace rosette::web {

class FramePacer {
public:
    // Behind by more than this (a stop, a suspend, a hidden tab that gets no
    // animation frames), the clock is re-based instead of running through the
    // missed frames. Anything shorter is caught up, the newest frame winning,
    // as the native hosts do: the missed frames are computed inside one
    // animation frame, at most 17 of them, a few milliseconds, so a main thread
    // kept busy between its animation frames still keeps the modelled time.
    static constexpr double max_lag_ms = 250.0;

    // An animation frame has begun; its time stamp in milliseconds.
    void animation_frame(double frame_ms);
    // At a retrace at this tick: true when its moment has come by the present
    // animation frame, so the program goes on; false when it must wait.
    bool ready(std::uint64_t ticks);

private:
    bool have_frame_ = false;
    bool started_ = false;
    double frame_ms_ = 0.0;
    double origin_ms_ = 0.0;  // wall time of tick 0
};

// Wall milliseconds of a count of dot-clock ticks, whole seconds apart so that
// hours of ticks keep their fraction exact.
constexpr double ticks_to_ms(std::uint64_t ticks) {
    constexpr std::uint64_t per_second = timing::ticks_per_second;
    return static_cast<double>(ticks / per_second) * 1000.0 +
           static_cast<double>(ticks % per_second) * 1000.0 / static_cast<double>(per_second);
}

}  // namespace rosette::web
