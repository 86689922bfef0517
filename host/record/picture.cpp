#include "host/record/picture.h"

#include <bit>
#include <cstring>

namespace {

constexpr std::size_t row_bytes = screen_width / 8;

// Byte i of spread[b] holds bit 7 - i of b: pixel i of a plane byte.
constexpr auto spread = [] {
    std::array<std::uint64_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned i = 0; i < 8; ++i) t[b] |= std::uint64_t{(b >> (7 - i)) & 1u} << (8 * i);
    return t;
}();

}  // namespace

Colours plane_colours() {
    Colours c{};
    for (unsigned v = 0; v < 16; ++v)
        c[v] = {static_cast<std::uint8_t>(v & 1u ? 255 : 0), static_cast<std::uint8_t>(v & 2u ? 255 : 0),
                static_cast<std::uint8_t>(v & 4u ? 255 : 0)};
    return c;
}

void capture(const Vga& vga, const Geometry& geometry, const Colours& colours, Picture& picture) {
    const auto width = static_cast<std::size_t>(geometry.width());
    const auto height = static_cast<std::size_t>(geometry.height());
    picture.width = geometry.width();
    picture.height = geometry.height();
    picture.colours = colours;
    picture.values.resize(width * height);

    const std::uint8_t* p0 = vga.plane(0).data();
    const std::uint8_t* p1 = vga.plane(1).data();
    const std::uint8_t* p2 = vga.plane(2).data();
    const std::uint8_t* p3 = vga.plane(3).data();
    std::array<std::uint8_t, screen_width> row{};
    std::size_t source_row = ~std::size_t{0};
    for (std::size_t y = 0; y < height; ++y) {
        std::uint8_t* out = picture.values.data() + y * width;
        const std::size_t r = y * screen_height / height;
        if (r == source_row) {  // a repeated row
            std::memcpy(out, out - width, width);
            continue;
        }
        source_row = r;
        for (std::size_t b = 0; b < row_bytes; ++b) {
            const std::size_t o = r * row_bytes + b;
            std::uint8_t* eight = &row[b * 8];
            if ((p0[o] | p1[o] | p2[o] | p3[o]) == 0) {  // most of this sparse figure
                std::memset(eight, 0, 8);
                continue;
            }
            const std::uint64_t pixels = spread[p0[o]] | spread[p1[o]] << 1 | spread[p2[o]] << 2 | spread[p3[o]] << 3;
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(eight, &pixels, 8);  // pixel i is byte i
            } else {
                for (std::size_t i = 0; i < 8; ++i) eight[i] = static_cast<std::uint8_t>(pixels >> (8 * i));
            }
        }
        if (geometry.scale == 1) {
            std::memcpy(out, row.data(), width);
        } else {
            for (std::size_t x = 0; x < screen_width; ++x) std::memset(out + x * geometry.scale, row[x], geometry.scale);
        }
    }
}
