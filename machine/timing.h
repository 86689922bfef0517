#pragma once
// Time in the model is counted in ticks of mode 0Dh's 25.175 MHz dot clock
// (one tick is about 39.7 ns), never read from the wall.

#include <cstdint>

namespace rosette {

namespace timing {

constexpr std::uint64_t ticks_per_second = 25'175'000;

// 800 dots by 449 lines: 359 200 ticks, 14.268 ms, 70.09 Hz.
constexpr std::uint64_t dots_per_line = 800;
constexpr std::uint64_t lines_per_frame = 449;
constexpr std::uint64_t frame_ticks = dots_per_line * lines_per_frame;

// The 400 scanned lines (200 doubled) come first; vertical sync starts at
// line 412 and lasts two lines, the standard 400-line timing.
constexpr std::uint64_t retrace_start_ticks = 412 * dots_per_line;
constexpr std::uint64_t retrace_end_ticks = 414 * dots_per_line;

// Bus costs of an ISA VGA card. An 8-bit ISA I/O cycle at 8.33 MHz is
// 4 bus clocks plus wait states, 600-720 ns, and VGA decoding adds to it:
// about 1 us. A 16-bit memory cycle with the card's wait state is 3 bus
// clocks, 360 ns. A 32-bit store is split into two 16-bit cycles.
// These are typical figures, not one card's measured timings.
constexpr std::uint64_t io_access_ticks = 25;     // 0.99 us
constexpr std::uint64_t memory_cycle_ticks = 9;   // 357 ns
constexpr std::uint64_t store32_ticks = 2 * memory_cycle_ticks;

// Mode 0Dh's 320 pixels fill the first 640 dots of each of the first 400
// lines; the rest of a line is its horizontal blank.
constexpr std::uint64_t display_dots = 640;
constexpr std::uint64_t display_lines = 400;

constexpr bool in_vertical_retrace(std::uint64_t now_ticks) {
    const std::uint64_t t = now_ticks % frame_ticks;
    return t >= retrace_start_ticks && t < retrace_end_ticks;
}

// Input Status #1 bit 0: no pixel is being shown, in every horizontal blank
// and all through the vertical one, retrace included.
constexpr bool display_inactive(std::uint64_t now_ticks) {
    const std::uint64_t t = now_ticks % frame_ticks;
    return t >= display_lines * dots_per_line || t % dots_per_line >= display_dots;
}

// Input Status #1's bit 3 and bit 0 as the machine answers a read of 3DAh.
constexpr std::uint8_t crt_status(std::uint64_t now_ticks) {
    return static_cast<std::uint8_t>((in_vertical_retrace(now_ticks) ? 0x08 : 0x00) |
                                     (display_inactive(now_ticks) ? 0x01 : 0x00));
}

// The first tick after now at which bit 0 or bit 3 of Input Status #1 may change.
constexpr std::uint64_t next_status_change(std::uint64_t now_ticks) {
    const std::uint64_t frame_start = now_ticks - now_ticks % frame_ticks;
    const std::uint64_t t = now_ticks - frame_start;
    if (t < display_lines * dots_per_line) {
        const std::uint64_t line_start = t - t % dots_per_line;
        return frame_start + line_start + (t - line_start < display_dots ? display_dots : dots_per_line);
    }
    if (t < retrace_start_ticks) return frame_start + retrace_start_ticks;
    if (t < retrace_end_ticks) return frame_start + retrace_end_ticks;
    return frame_start + frame_ticks;
}

// Wall time of a count of ticks, for the hosts that keep the model in step
// with a real clock. 1 tick = 10^9 / 25 175 000 ns = 40000 / 1007 ns, split
// so that the product stays in 64 bits for any run.
constexpr std::int64_t ticks_to_ns(std::uint64_t ticks) {
    static_assert(ticks_per_second == 25'175'000);
    return static_cast<std::int64_t>(ticks / 1007 * 40000 + ticks % 1007 * 40000 / 1007);
}
static_assert(ticks_to_ns(ticks_per_second) == 1'000'000'000);
static_assert(ticks_to_ns(frame_ticks) == 14'268'123);  // floored

// The first retrace start at or after now.
constexpr std::uint64_t next_retrace_start(std::uint64_t now_ticks) {
    const std::uint64_t frame_start = now_ticks - now_ticks % frame_ticks;
    const std::uint64_t start = frame_start + retrace_start_ticks;
    return start >= now_ticks ? start : start + frame_ticks;
}

}  // namespace timing

}  // namespace rosette
