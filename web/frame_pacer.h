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
    // Behind by more than this (a hidden tab gets no animation frames), the
    // clock is re-based instead of bursting through the missed frames.
    static constexpr double max_lag_ms = timing::page_late_limit_ms;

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

using timing::ticks_to_ms;  // wall milliseconds of a count of dot-clock ticks

}  // namespace rosette::web
