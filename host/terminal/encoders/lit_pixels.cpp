#include "host/terminal/encoders/lit_pixels.h"

#include <array>
#include <bit>
#include <cstring>
#include <cstdint>

namespace rosette::terminal {

void LitPixels::take(const Frame& frame) {
    pixels_.clear();
    pixels_.reserve(std::size_t{screen_width} * screen_height);
    const Vga::PixelColours colours = frame.pixel_colours();
    std::array<std::uint32_t, 16> rgb{};
    for (std::size_t v = 0; v < rgb.size(); ++v) {
        rgb[v] = std::uint32_t{colours[v][0]} << 16 | std::uint32_t{colours[v][1]} << 8 | colours[v][2];
    }
    for (std::size_t n = 0; n < PixelBlock::count; ++n) {
        const PixelBlock block = frame.pixel_block(n);
        const auto first = static_cast<std::uint32_t>(n * PixelBlock::pixels);
        if (rgb[0] != 0) {
            // Pixel value 0 is not black (the program never does this): every pixel may be lit.
            for (std::size_t byte = 0; byte < PixelBlock::plane_bytes; ++byte) {
                const std::array<std::uint8_t, 8> values = block.eight(byte);
                for (std::size_t i = 0; i < values.size(); ++i) {
                    if (const std::uint32_t c = rgb[values[i]]; c != 0) {
                        pixels_.push_back({first + static_cast<std::uint32_t>(8 * byte + i), c});
                    }
                }
            }
            continue;
        }
        for (std::uint64_t in_order = block.lit_in_pixel_order(); in_order != 0; in_order &= in_order - 1) {
            const auto pixel = static_cast<unsigned>(std::countr_zero(in_order));
            if (const std::uint32_t c = rgb[block.value(PixelBlock::bit_of(pixel))]; c != 0) pixels_.push_back({first + pixel, c});
        }
    }
}

void LitPixels::take(const RgbPicture& picture) {
    pixels_.clear();
    // Mostly black: skip 64 pixels at a time, read in place in wide ORs.
    constexpr std::size_t block = 64 * 3;
    static_assert(screen_rgb_bytes % block == 0 && block % 16 == 0);
    const std::uint8_t* data = picture.data();
    for (std::size_t start = 0; start < screen_rgb_bytes; start += block) {
        std::uint64_t any = 0;
        for (std::size_t k = 0; k < block / 16; ++k) {
            std::uint64_t w[2];
            std::memcpy(w, data + start + 16 * k, sizeof w);
            any |= w[0] | w[1];
        }
        if (any == 0) continue;
        for (std::size_t at = start; at < start + block; at += 3) {
            const std::uint32_t c = std::uint32_t{data[at]} << 16 | std::uint32_t{data[at + 1]} << 8 | data[at + 2];
            if (c != 0) pixels_.push_back({static_cast<std::uint32_t>(at / 3), c});
        }
    }
}

}  // namespace rosette::terminal
