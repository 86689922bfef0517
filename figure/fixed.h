#pragma once
// 16.16 fixed point: the figure's only number type inside the frame loop.

#include <cstdint>

namespace rosette {

using Fixed = std::int32_t;  // one integer unit is one pixel
constexpr int fraction_bits = 16;

// Rotation product: full 64-bit product, bits 16 to 47 (floor).
constexpr Fixed fixed_mul(Fixed a, std::int32_t b) {
    return static_cast<Fixed>((std::int64_t{a} * b) >> fraction_bits);
}

// The integer part is the upper 16 bits, so negative values round toward -inf.
constexpr std::int16_t to_pixel(Fixed v) { return static_cast<std::int16_t>(v >> fraction_bits); }

// Two's-complement wrap without signed overflow.
constexpr std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrapping_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
constexpr std::int16_t wrapping_add16(std::int16_t a, std::int16_t b) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(a) + static_cast<std::uint16_t>(b));
}

}  // namespace rosette
