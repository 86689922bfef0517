#include "web/rgba.h"

#include <bit>
#include <cstring>

namespace rosette::web {

// Four pixels at a time, as three words in and four out: a byte at a time,
// this copy cost the page more than the frame's own work.
static_assert(std::endian::native == std::endian::little, "words are read as WebAssembly lays them out");
static_assert(screen_rgb_bytes % 12 == 0);

void rgb_to_rgba(std::span<const std::uint8_t, screen_rgb_bytes> rgb, std::span<std::uint8_t, screen_rgba_bytes> rgba) {
    constexpr std::uint32_t opaque = 0xFF00'0000;
    const std::uint8_t* in = rgb.data();
    std::uint8_t* out = rgba.data();
    for (std::size_t i = 0; i < screen_rgb_bytes; i += 12, in += 12, out += 16) {
        std::uint32_t w[3];  // r0 g0 b0 r1 | g1 b1 r2 g2 | b2 r3 g3 b3, lowest byte first
        std::memcpy(w, in, sizeof w);
        const std::uint32_t p[4] = {
            (w[0] & 0x00FF'FFFF) | opaque,
            (w[0] >> 24) | ((w[1] & 0xFFFF) << 8) | opaque,
            (w[1] >> 16) | ((w[2] & 0xFF) << 16) | opaque,
            (w[2] >> 8) | opaque,
        };
        std::memcpy(out, p, sizeof p);
    }
}

}  // namespace rosette::web
