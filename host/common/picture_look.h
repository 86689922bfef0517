#pragma once
// How the picture's light is shaped, the same in every host. plain shows each
// pixel's colour as it is; crt shows what the VGA monitor showed a person:
// each of the 200 rows scanned twice (400 lines at 31.5 kHz) with dark gaps
// between the lines, a beam spot with soft edges, a gentle glow, and no
// curvature. Each frame's content is the model's frame; only the light is shaped.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

namespace rosette {

enum class Look { plain, crt };

constexpr std::optional<Look> look_named(std::string_view name) {
    if (name == "plain") return Look::plain;
    if (name == "crt") return Look::crt;
    return std::nullopt;
}

namespace crt_look {

constexpr int scan_lines = 400;
// The spot's height, as the standard deviation of its light in line pitches:
// midway between two lines a twentieth of a line's light is left.
constexpr double spot_sigma = 0.2;
// The glow: a soft copy of the picture added at this share of its light.
constexpr std::uint8_t glow = 32;  // of 255

// The output row that line k's centre falls in, for a picture h rows tall.
// Each line is centred on a row of its own, so that every line is as bright
// as the next; where the pitch is not whole, lines are a row closer or
// further apart.
constexpr int centre_row(int k, int picture_h) {
    return static_cast<int>((2LL * k + 1) * picture_h / (2LL * scan_lines));
}

// The beam's light at output row v of a picture h rows tall, 255 at a line's
// centre, falling off as the spot's profile to the dark gap between lines:
// the light of the lines either side added, at most full.
inline std::uint8_t beam(int v, int picture_h) {
    const double pitch = static_cast<double>(picture_h) / scan_lines;
    const int k = static_cast<int>((v + 0.5) / pitch);
    double light = 0;
    for (int line = k - 1; line <= k + 1; ++line) {
        const double d = (v - centre_row(line, picture_h)) / (spot_sigma * pitch);
        light += std::exp(-0.5 * d * d);
    }
    return static_cast<std::uint8_t>(std::lround(255.0 * std::min(light, 1.0)));
}

}  // namespace crt_look

}  // namespace rosette
