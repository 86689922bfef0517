#include "display/planes.h"

#include <bit>

namespace rosette {

DacPalette make_palette(std::int16_t red, std::int16_t green, std::int16_t blue) {
    DacPalette palette{};
    const std::array<std::int16_t, 3> maxima{red, green, blue};
    for (unsigned i = 0; i < 16; ++i) {
        // Bit 3 is ignored: plane 3 is never drawn, so 8..15 repeat 0..7.
        const int n = std::popcount(i & 7u);
        for (unsigned k = 0; k < 3; ++k)
            palette[i * 3 + k] = static_cast<std::uint8_t>(static_cast<std::int16_t>(maxima[k] * n) / 3);
    }
    return palette;
}

}  // namespace rosette
