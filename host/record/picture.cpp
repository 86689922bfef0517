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
    const std::size_t plane_bytes = row_bytes * screen_height;
    const bool fresh = picture.width != geometry.width() || picture.height != geometry.height() ||
                       picture.planes_seen[0].size() != plane_bytes;
    picture.width = geometry.width();
    picture.height = geometry.height();
    picture.colours = colours;
    picture.values.resize(width * height);
    if (fresh)
        for (auto& seen : picture.planes_seen) seen.assign(plane_bytes, 0);
    ++picture.generation;
    // Runs are listed where one plane byte makes one run of 8 values.
    picture.runs_known = !fresh && geometry.scale == 1 && height == screen_height;
    picture.changed_runs.clear();

    const std::array<const std::uint8_t*, 4> planes{vga.plane(0).data(), vga.plane(1).data(), vga.plane(2).data(),
                                                    vga.plane(3).data()};
    // Most frames rewrite one plane: the others need no comparing at all.
    std::array<std::size_t, 4> changed_planes{};
    std::size_t changed_count = 0;
    for (std::size_t p = 0; p < 4; ++p)
        if (fresh || std::memcmp(planes[p], picture.planes_seen[p].data(), plane_bytes) != 0) changed_planes[changed_count++] = p;
    std::size_t source_row = ~std::size_t{0};
    for (std::size_t y = 0; y < height; ++y) {
        std::uint8_t* out = picture.values.data() + y * width;
        const std::size_t r = y * screen_height / height;
        if (r == source_row) {  // a repeated row
            std::memcpy(out, out - width, width);
            continue;
        }
        source_row = r;
        // 64 pixels at a time, and within them only the bytes where a plane changed since the last capture.
        for (std::size_t block = 0; block < row_bytes; block += 8) {
            const std::size_t at = r * row_bytes + block;
            std::uint64_t differ = 0;
            for (std::size_t c = 0; c < changed_count; ++c) {
                const std::size_t p = changed_planes[c];
                std::uint64_t now = 0, then = 0;
                std::memcpy(&now, planes[p] + at, 8);
                std::memcpy(&then, picture.planes_seen[p].data() + at, 8);
                if (now == then) continue;
                differ |= now ^ then;
                std::memcpy(picture.planes_seen[p].data() + at, &now, 8);
            }
            if (!fresh && differ == 0) continue;
            // One bit, the lowest of its byte, for each byte that differs.
            std::uint64_t lanes = fresh ? ~std::uint64_t{0} : differ;
            lanes |= lanes >> 4;
            lanes |= lanes >> 2;
            lanes |= lanes >> 1;
            lanes &= 0x0101'0101'0101'0101u;
            for (; lanes != 0; lanes &= lanes - 1) {
                const auto lane = static_cast<std::size_t>(std::countr_zero(lanes)) / 8;
                const std::size_t b = block + (std::endian::native == std::endian::little ? lane : 7 - lane);
                const std::size_t o = r * row_bytes + b;
                const std::uint8_t p0 = planes[0][o], p1 = planes[1][o], p2 = planes[2][o], p3 = planes[3][o];
                if (picture.runs_known) picture.changed_runs.push_back(static_cast<std::uint32_t>(o * 8));
                std::array<std::uint8_t, 8> eight{};
                if ((p0 | p1 | p2 | p3) != 0) {  // most of this sparse figure is not
                    const std::uint64_t pixels = spread[p0] | spread[p1] << 1 | spread[p2] << 2 | spread[p3] << 3;
                    if constexpr (std::endian::native == std::endian::little) {
                        std::memcpy(eight.data(), &pixels, 8);  // pixel i is byte i
                    } else {
                        for (std::size_t i = 0; i < 8; ++i) eight[i] = static_cast<std::uint8_t>(pixels >> (8 * i));
                    }
                }
                if (geometry.scale == 1) {
                    std::memcpy(out + b * 8, eight.data(), 8);
                } else {
                    for (std::size_t i = 0; i < 8; ++i) std::memset(out + (b * 8 + i) * geometry.scale, eight[i], geometry.scale);
                }
            }
        }
    }
}
