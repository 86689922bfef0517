#include "host/common/wall_clock.h"

#include <cerrno>

#include "machine/timing.h"

namespace rosette {

namespace {

// Behind by more than this, the clock is re-based instead of running through
// the frames missed (a stop, a suspend). The program has a thread of its own
// and the display skips what it cannot take, so a stall of a loaded machine
// shorter than this is caught up unseen.
constexpr std::int64_t late_limit_ns = 250'000'000;

}  // namespace

std::int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

WallClock::WallClock() : origin_ns_(monotonic_ns()) {}

void WallClock::rebase(std::uint64_t ticks) { origin_ns_ = monotonic_ns() - timing::ticks_to_ns(ticks); }

void WallClock::sleep_until(std::uint64_t ticks) {
    const std::int64_t target = origin_ns_ + timing::ticks_to_ns(ticks);
    if (monotonic_ns() - target > late_limit_ns) {
        rebase(ticks);
        return;
    }
    const timespec ts{static_cast<time_t>(target / 1'000'000'000), static_cast<long>(target % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

}  // namespace rosette
