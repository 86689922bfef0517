/*
 * Turns the planes of a modelled screen into enlarged 4-bit pixel values, redoing only the screen
 * bytes that differ from the capture before. The Picture carries the state from call to call: its
 * copy of the plane bytes tells what changed, and its values still hold where nothing did. So the
 * same Picture must be passed each time, with its contents left alone in between. A new size, or a
 * Picture not yet captured into, has everything redone.
 */
#include "host/record/picture.h"

#include <bit>
#include <cstring>

namespace rosette::record {

namespace {

constexpr std::size_t row_bytes = screen_width / 8;

}  // namespace

// Value 5 has planes 0 and 2 set and gives 255, 0, 255. Bit 3 is ignored, so values 8 to 15 repeat
// 0 to 7.
Colours plane_colours() {
    Colours c{};
    for (unsigned v = 0; v < 16; ++v)
        c[v] = {static_cast<std::uint8_t>(v & 1u ? 255 : 0), static_cast<std::uint8_t>(v & 2u ? 255 : 0),
                static_cast<std::uint8_t>(v & 4u ? 255 : 0)};
    return c;
}

void capture(const Frame& frame, const Geometry& geometry, const Colours& colours, Picture& picture) {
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

    const std::array<const std::uint8_t*, 4> planes{frame.plane(0).data(), frame.plane(1).data(), frame.plane(2).data(),
                                                    frame.plane(3).data()};
    // Most frames rewrite one plane: the others need no comparing at all.
    std::array<std::size_t, 4> changed_planes{};
    std::size_t changed_count = 0;
    for (std::size_t p = 0; p < 4; ++p)
        if (fresh || std::memcmp(planes[p], picture.planes_seen[p].data(), plane_bytes) != 0) changed_planes[changed_count++] = p;
    // No row has this number, so row 0 is decoded and never copied from before the buffer.
    std::size_t source_row = ~std::size_t{0};
    for (std::size_t y = 0; y < height; ++y) {
        std::uint8_t* out = picture.values.data() + y * width;
        // With 240 rows, y = 0 and 1 both give 0, y = 2 gives 1, and y = 6 and 7 both give 5.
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
            // The folds bring bits 0 to 7 of each byte down to its bit 0, a byte of 0x20 becoming
            // 0x22, 0x2A, then 0x3F. Bits that spill in from the byte above stop short of bit 0.
            lanes |= lanes >> 4;
            lanes |= lanes >> 2;
            lanes |= lanes >> 1;
            lanes &= 0x0101'0101'0101'0101u;
            const PixelBlock pixels = frame.pixel_block(at / PixelBlock::plane_bytes);
            for (; lanes != 0; lanes &= lanes - 1) {
                const std::size_t byte = PixelBlock::pixel(static_cast<unsigned>(std::countr_zero(lanes))) / 8;
                const std::size_t b = block + byte;
                // At scale 1 with 200 rows a screen position is also an index into values: row 2,
                // byte 3 gives (80 + 3) * 8 = 664.
                if (picture.runs_known) picture.changed_runs.push_back(static_cast<std::uint32_t>((r * row_bytes + b) * 8));
                const std::array<std::uint8_t, 8> eight = pixels.eight(byte);
                if (geometry.scale == 1) {
                    std::memcpy(out + b * 8, eight.data(), 8);
                } else {
                    for (std::size_t i = 0; i < 8; ++i) std::memset(out + (b * 8 + i) * geometry.scale, eight[i], geometry.scale);
                }
            }
        }
    }
}

}  // namespace rosette::record
