#pragma once
// The modelled screen as the terminal encoders take it: 320 x 200 pixels of
// RGB24, row after row, as the VGA scans it out.

#include <array>
#include <cstdint>

#include "machine/vga.h"

namespace rosette::terminal {

using RgbPicture = std::array<std::uint8_t, screen_rgb_bytes>;

// One pixel packed as 0xRRGGBB.
inline std::uint32_t pixel_at(const RgbPicture& p, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * screen_width + static_cast<std::size_t>(x)) * 3;
    return std::uint32_t{p[i]} << 16 | std::uint32_t{p[i + 1]} << 8 | p[i + 2];
}

// How bright a pixel looks: its strongest component (the figure is grey).
constexpr std::uint8_t level_of(std::uint32_t rgb) {
    const auto r = static_cast<std::uint8_t>(rgb >> 16), g = static_cast<std::uint8_t>(rgb >> 8),
               b = static_cast<std::uint8_t>(rgb);
    return r > g ? (r > b ? r : b) : (g > b ? g : b);
}

}  // namespace rosette::terminal
