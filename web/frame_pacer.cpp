#include "web/frame_pacer.h"

#include "machine/timing.h"

namespace rosette::web {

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
