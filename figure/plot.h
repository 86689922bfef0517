#pragma once
// Draws the whole ring rotated about the screen centre into the plane that
// is enabled for writing, one read-modify-write of video memory per point.

#include <array>
#include <cstdint>

#include "figure/points.h"
#include "figure/sin_table.h"
#include "pc/pc.h"

namespace rosette {

namespace plot {

constexpr int bytes_per_row = 40;
constexpr std::int16_t centre_column = 160;
constexpr std::int16_t centre_row = 100;

constexpr auto row_offsets = [] {
    std::array<std::uint16_t, 200> offsets{};
    for (std::size_t r = 0; r < offsets.size(); ++r) offsets[r] = static_cast<std::uint16_t>(r * bytes_per_row);
    return offsets;
}();

constexpr std::array<std::uint8_t, 8> bit_masks{0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

}  // namespace plot

template <PcPort P>
void draw_points(P& pc, const Points& points, const SinTable& sin_table, std::uint8_t angle) {
    const std::int32_t s = sin_table[angle];
    const std::int32_t c = sin_table[angle + 64u];
    for (const Point& p : points) {
        // Rotation by +angle in screen coordinates (y down); 32-bit sums wrap.
        const Fixed xr = wrapping_sub(fixed_mul(p.x, c), fixed_mul(p.y, s));
        const Fixed yr = wrapping_add(fixed_mul(p.y, c), fixed_mul(p.x, s));
        const auto row = static_cast<std::uint16_t>(to_pixel(yr) + plot::centre_row);
        const auto column = static_cast<std::uint16_t>(to_pixel(xr) + plot::centre_column);
        // No clipping: the pen keeps every point within 100 pixels and the
        // table never reaches 65536, so rows stay in 0..199, columns in 60..259.
        const auto offset = static_cast<std::uint16_t>(plot::row_offsets[row] + (column >> 3));
        const std::uint8_t mask = plot::bit_masks[column & 7u];
        // The read returns plane 0's byte (read map 0); the write replaces the
        // enabled plane's byte with it.
        pc.video_write8(offset, static_cast<std::uint8_t>(pc.video_read8(offset) | mask));
    }
}

}  // namespace rosette
