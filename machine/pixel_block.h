#pragma once
// The planes read 64 pixels at a time, for every picture made of them.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "machine/screen.h"

namespace rosette {

// 64 pixels of the screen as the CRT scans them out of the planes: start
// address 0, 40 bytes a row, bit 7 of a byte the leftmost pixel, plane p bit p
// of the pixel value. Every picture made of the planes is decoded by this.
class PixelBlock {
public:
    static constexpr std::size_t pixels = 64;
    static constexpr std::size_t count = std::size_t{screen_width} * screen_height / pixels;  // five a row
    static constexpr std::size_t plane_bytes = pixels / 8;

    // Block n: the pixels from 64 * n in row order.
    PixelBlock(const std::array<const std::uint8_t*, 4>& planes, std::size_t n) {
        for (std::size_t p = 0; p < 4; ++p) std::memcpy(&word_[p], planes[p] + n * plane_bytes, 8);
    }

    // A bit for each pixel whose value is not 0; its index names the pixel to
    // pixel() and value().
    std::uint64_t lit() const { return word_[0] | word_[1] | word_[2] | word_[3]; }
    // Where that bit's pixel is in the block, 0..63 from the left.
    static std::size_t pixel(unsigned bit) {
        // The words hold the bytes in memory order, bit 7 of each the leftmost.
        return std::endian::native == std::endian::little ? bit ^ 7u : 63u - bit;
    }
    // The lit bits again with bit x standing for pixel x, on any host, so that
    // counting trailing zeros visits the pixels from the left: each byte's
    // bits reversed, and on a big-endian host the bytes too.
    std::uint64_t lit_in_pixel_order() const {
        std::uint64_t bits = lit();
        bits = (bits >> 1 & 0x5555'5555'5555'5555u) | (bits & 0x5555'5555'5555'5555u) << 1;
        bits = (bits >> 2 & 0x3333'3333'3333'3333u) | (bits & 0x3333'3333'3333'3333u) << 2;
        bits = (bits >> 4 & 0x0F0F'0F0F'0F0F'0F0Fu) | (bits & 0x0F0F'0F0F'0F0F'0F0Fu) << 4;
        if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap64(bits);
        return bits;
    }
    // The bit of lit() and value() for pixel x: pixel()'s inverse.
    static unsigned bit_of(std::size_t x) {
        return static_cast<unsigned>(std::endian::native == std::endian::little ? x ^ 7u : 63u - x);
    }
    unsigned value(unsigned bit) const {
        return static_cast<unsigned>((word_[0] >> bit & 1) | (word_[1] >> bit & 1) << 1 | (word_[2] >> bit & 1) << 2 |
                                     (word_[3] >> bit & 1) << 3);
    }
    // The values of the eight pixels from 8 * byte, the leftmost first.
    std::array<std::uint8_t, 8> eight(std::size_t byte) const {
        const unsigned shift = 8 * static_cast<unsigned>(std::endian::native == std::endian::little ? byte : 7 - byte);
        const std::uint64_t values = spread_[word_[0] >> shift & 0xFF] | spread_[word_[1] >> shift & 0xFF] << 1 |
                                     spread_[word_[2] >> shift & 0xFF] << 2 | spread_[word_[3] >> shift & 0xFF] << 3;
        std::array<std::uint8_t, 8> out{};
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out.data(), &values, 8);  // pixel i is byte i
        } else {
            for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(values >> (8 * i));
        }
        return out;
    }

private:
    // Byte i of spread_[b] holds bit 7 - i of b: pixel i of a plane byte.
    static constexpr std::array<std::uint64_t, 256> spread_ = [] {
        std::array<std::uint64_t, 256> t{};
        for (unsigned b = 0; b < 256; ++b)
            for (unsigned i = 0; i < 8; ++i) t[b] |= std::uint64_t{(b >> (7 - i)) & 1u} << (8 * i);
        return t;
    }();
    std::array<std::uint64_t, 4> word_{};
};

}  // namespace rosette
