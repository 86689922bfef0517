#include "web/frame_pacer.h"

#include "machine/timing.h"

namespace rosette::web {

double ticks_to_ms(std::uint64_t ticks) {
    // Whole seconds apart, so that hours of ticks keep their fraction exact.
    const std::uint64_t seconds = ticks / timing::ticks_per_second;
    const std::uint64_t rest = ticks % timing::ticks_per_second;
    return static_cast<double>(seconds) * 1000.0 +
           static_cast<double>(rest) * 1000.0 / static_cast<double>(timing::ticks_per_second);
}

void FramePacer::animation_frame(double frame_ms) {
    have_frame_ = true;
    frame_ms_ = frame_ms;
}

bool FramePacer::ready(std::uint64_t ticks) {
    if (!have_frame_) return false;
    const double tick_ms = ticks_to_ms(ticks);
    if (!started_) {  // the first retrace is shown by the first animation frame
        origin_ms_ = frame_ms_ - tick_ms;
        started_ = true;
    }
    const double due_ms = origin_ms_ + tick_ms;
    if (frame_ms_ - due_ms > max_lag_ms) origin_ms_ = frame_ms_ - tick_ms;
    return origin_ms_ + tick_ms <= frame_ms_;
}

}  // namespace rosette::web
