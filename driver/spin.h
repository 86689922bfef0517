#pragma once
// The figure's spin: a 16-bit angle whose speed swings between random limits.

#include <cstdint>

#include "figure/random.h"

namespace rosette {

struct Spin {
    std::int16_t spin_angle = 0;  // 16 units per table step; wraps through 16 bits
    std::int16_t spin_speed = 0;  // |spin_speed| <= 81
    std::int16_t spin_accel = 1;  // +1 or -1
};

// Bits 4 to 11 of spin_angle, offset by half a turn.
constexpr std::uint8_t frame_angle(const Spin& spin) {
    return static_cast<std::uint8_t>(((spin.spin_angle >> 4) + 128) & 255);
}

void spin_step(Spin& spin, Random& random);

}  // namespace rosette
