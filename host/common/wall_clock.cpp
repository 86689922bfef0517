#include "host/common/wall_clock.h"

#include <cerrno>

#include "machine/timing.h"

namespace {

// 1 tick = 10^9 / 25 175 000 ns = 40000 / 1007 ns, split to stay in 64 bits.
std::int64_t ticks_to_ns(std::uint64_t ticks) {
    static_assert(timing::ticks_per_second == 25'175'000);
    return static_cast<std::int64_t>(ticks / 1007 * 40000 + ticks % 1007 * 40000 / 1007);
}

constexpr std::int64_t late_limit_ns = 250'000'000;

}  // namespace

std::int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

WallClock::WallClock() : origin_ns_(monotonic_ns()) {}

void WallClock::rebase(std::uint64_t ticks) { origin_ns_ = monotonic_ns() - ticks_to_ns(ticks); }

void WallClock::sleep_until(std::uint64_t ticks) {
    const std::int64_t target = origin_ns_ + ticks_to_ns(ticks);
    if (monotonic_ns() - target > late_limit_ns) {
        rebase(ticks);
        return;
    }
    const timespec ts{static_cast<time_t>(target / 1'000'000'000), static_cast<long>(target % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}
