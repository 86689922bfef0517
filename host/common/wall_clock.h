#pragma once
// Keeps the machine's virtual ticks in step with the monotonic wall clock.

#include <cstdint>
#include <ctime>

namespace rosette {

class WallClock {
public:
    WallClock();
    // Sleeps until the wall time of the given tick. A host that has fallen far
    // behind (stopped, suspended) is re-based instead of bursting to catch up.
    void sleep_until(std::uint64_t ticks);
    // From now on, the wall clock's present moment is this tick.
    void rebase(std::uint64_t ticks);

private:
    std::int64_t origin_ns_ = 0;  // wall time of tick 0
};

std::int64_t monotonic_ns();

}  // namespace rosette
